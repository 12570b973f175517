#pragma once
// The material front end's source (docs/content.md gives its statements): techniques by name
// hash, their passes with shaders and textures named by their records' names and render
// states, compiled into the MTRL record the package writer takes from a folder (".mtrl"
// files). The material-writer tool is its command-line front end.

#include "support/content_source.h"
#include "support/material_writer.h"

#include <string>
#include <vector>

namespace test_support {

// The most techniques, passes a technique, render states a pass a source gives.
constexpr size_t kSourceMaterialTechniques = 8;
constexpr size_t kSourceMaterialPasses = 8;
constexpr size_t kSourceMaterialStates = 64;

bool CompileMaterialSource(const std::string& path, const std::vector<SourceLine>& lines, StoredMaterial* out,
                           std::string* error);

// Command line: "input.material output.mtrl".
int RunMaterialWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
