#pragma once
// Shaders (types 17 and 18), materials (type 16) and material appearances (type 36) that a
// test loads through the display's resource path: each set of records goes into a package of
// its own, made by our writers and fixed up as the loader does when it arrives, and the
// resources are then found by name as the game finds them.

#include "support/appearance_writer.h"
#include "support/display_packages.h"
#include "support/material_writer.h"
#include "support/shader_calls.h"

#include <memory>
#include <string>
#include <vector>

struct bdMaterial;
struct bdMaterialAppearance;
struct bdShader;

namespace test_support {

struct NamedShaderRecord {
    StoredShaderRecord record;  // its name is the package name
    bool vertex = true;
};

// A shader assembled from its text, named for its package, with one zeroed register per
// constant descriptor.
NamedShaderRecord AssembledShader(bool vertex, const char* text, const char* name,
                                  std::vector<bdConstantDescriptor> descriptors = {});

// The shaders, in one package, found by name in the order given (null, with a test failure,
// for one that did not load).
std::vector<bdShader*> LoadShaders(DisplayPackages& packages, const std::vector<NamedShaderRecord>& shaders,
                                   const std::string& packageName);

// The material, in a package of its own that arrives after its shaders; null (with a test
// failure) when it is refused.
bdMaterial* LoadMaterial(DisplayPackages& packages, const StoredMaterial& material, const std::string& name);

// An appearance read from a package of its own, released with its holder (before the
// package goes).
struct AppearanceRelease {
    void operator()(bdMaterialAppearance* appearance) const;
};
using LoadedAppearance = std::unique_ptr<bdMaterialAppearance, AppearanceRelease>;
LoadedAppearance LoadAppearance(DisplayPackages& packages, const StoredAppearance& appearance, const std::string& name);

} // namespace test_support
