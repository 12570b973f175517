#pragma once
// The model front end's sources (docs/content.md gives their statements). A model source gives
// boxes, quads and upright cylinders by centre and size, each drawn with the material named
// before it and coloured by the colour before it, compiled into the ACTR record of a one-node
// model whose rigid mesh is one part: a batch group (one triangle list) per run of shapes of
// one material, in the vertex format the source names. A vertex format source names a built-in
// vertex kind and becomes the VTXD record the model's part looks up while it loads. The
// model-writer tool's "model" and "format" commands are their front ends.

#include "support/actor_mesh_writer.h"
#include "support/content_source.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// The vertex layout the model writer writes (built-in kind 0: position, normal, colour, one
// texture coordinate pair), which the named format must have.
constexpr int kModelSourceVertexKind = 0;
constexpr size_t kModelSourceVertexSize = 36;
// The most sides a cylinder takes and the largest coordinate or size of a shape.
constexpr uint32_t kModelSourceCylinderSides = 64;
constexpr double kModelSourceExtent = 1.0e6;

// The shape statements a model and the meshes of an actor share (material, colour, box, quad,
// cylinder), gathered into one rigid part: a batch group per run of shapes of one material.
class ModelShapes {
public:
    ModelShapes();
    ~ModelShapes();
    ModelShapes(ModelShapes&&) noexcept;
    ModelShapes& operator=(ModelShapes&&) noexcept;

    static bool IsShapeStatement(const std::string& word);
    // Takes one shape statement. A shape met while `missing` is not null is refused with it as
    // the reason (the source has not yet given what a shape needs).
    bool Take(const std::string& path, const SourceLine& line, const char* missing, std::string* error);
    bool Empty() const;
    MeshPartDesc MakePart(uint32_t format) const;
    // The vertices' extent: min x, max x, min y, max y, min z, max z (all 0 without shapes).
    std::array<float, 6> Bounds() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct CompiledModel {
    ActorDataDesc actor;
    ActorMeshDesc meshes;
};

bool CompileModelSource(const std::string& path, const std::vector<SourceLine>& lines, CompiledModel* out,
                        std::string* error);
// The VTXD record of the built-in kind the source names.
bool CompileVertexFormatSource(const std::string& path, const std::vector<SourceLine>& lines, Bytes* out,
                               std::string* error);

// Command lines: "model input.model output.actr" and "format input.vertexformat output.vtxd".
int RunModelWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
