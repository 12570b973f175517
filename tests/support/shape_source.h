#pragma once
// The collision shapes front end's source (docs/content.md gives its statements): boxes, quads
// and upright cylinders by centre and size, their triangles wound to face outwards, compiled
// into the CMES record the package writer takes from a folder (".cmes" files, the mesh inside
// the record). The collision-mesh-writer tool's "shapes" command is its front end.

#include "support/collision_mesh_writer.h"
#include "support/content_source.h"

#include <string>
#include <vector>

namespace test_support {

// The most sides a cylinder takes, and the largest coordinate or size of a shape.
constexpr uint32_t kSourceCylinderSides = 64;
constexpr double kSourceShapeExtent = 1.0e6;

bool CompileShapeSource(const std::string& path, const std::vector<SourceLine>& lines, CollisionMeshDesc* out,
                        std::string* error);

// Command line: "input.shapes output.cmes".
int RunShapeSourceWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
