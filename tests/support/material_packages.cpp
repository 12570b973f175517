#include "support/material_packages.h"

#include "display/materials/material.h"
#include "display/materials/material_appearance.h"
#include "display/shaders/shader.h"
#include "platform/kernel/files/resource_registry.h"

#include <gtest/gtest.h>

namespace test_support {

NamedShaderRecord AssembledShader(bool vertex, const char* text, const char* name,
                                  std::vector<bdConstantDescriptor> descriptors)
{
    NamedShaderRecord s;
    s.vertex = vertex;
    s.record.name = name;
    s.record.bytecode = AssembleShader(text);
    s.record.registers.assign(descriptors.size(), {0.0f, 0.0f, 0.0f, 0.0f});
    s.record.descriptors = std::move(descriptors);
    return s;
}

std::vector<bdShader*> LoadShaders(DisplayPackages& packages, const std::vector<NamedShaderRecord>& shaders,
                                   const std::string& packageName)
{
    PackageWriter writer;
    for (const NamedShaderRecord& s : shaders)
        writer.Add(s.record.name, s.vertex ? "VSHR" : "PSHR", WriteShaderRecord(s.record).bytes);
    std::vector<bdShader*> found;
    if (packages.Load(writer.Build(), packageName) == nullptr)
        return std::vector<bdShader*>(shaders.size(), nullptr);
    for (const NamedShaderRecord& s : shaders) {
        auto* shader = reinterpret_cast<bdShader*>(
            bkFindResource(PackedNameHash(s.record.name), s.vertex ? kResourceVSHR : kResourcePSHR, 0));
        EXPECT_NE(shader, nullptr) << s.record.name << " did not load";
        found.push_back(shader);
    }
    return found;
}

bdMaterial* LoadMaterial(DisplayPackages& packages, const StoredMaterial& material, const std::string& name)
{
    PackageWriter writer;
    writer.Add(name, "MTRL", WriteMaterialRecord(material).bytes);
    if (packages.Load(writer.Build(), name + ".pc") == nullptr)
        return nullptr;
    auto* loaded = reinterpret_cast<bdMaterial*>(bkFindResource(PackedNameHash(name), kResourceMTRL, 0));
    EXPECT_NE(loaded, nullptr) << name << " was refused";
    return loaded;
}

void AppearanceRelease::operator()(bdMaterialAppearance* appearance) const
{
    bdReleaseMaterialAppearance(appearance);
}

LoadedAppearance LoadAppearance(DisplayPackages& packages, const StoredAppearance& appearance, const std::string& name)
{
    PackageWriter writer;
    writer.Add(name, "MAPP", WriteAppearance(appearance).bytes);
    Package* package = packages.Load(writer.Build(), name + ".pc");
    if (package == nullptr)
        return nullptr;
    LoadedAppearance loaded(bdFixupMaterialAppearanceResource(package, name.c_str(), PackedNameHash(name)));
    EXPECT_NE(loaded, nullptr) << name << " was refused";
    return loaded;
}

} // namespace test_support
