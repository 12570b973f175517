#include "support/material_source.h"

#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "support/package_writer.h"

namespace test_support {
namespace {

bool Fail(const std::string& path, const SourceLine& line, const std::string& reason, std::string* error)
{
    *error = SourceError(path, line.number, reason);
    return false;
}

} // namespace

bool CompileMaterialSource(const std::string& path, const std::vector<SourceLine>& lines, StoredMaterial* out,
                           std::string* error)
{
    StoredMaterial material;
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        uint64_t n[3] = {};
        if (w[0] == "technique") {
            if (w.size() != 2 || !ParseWhole(w[1], 0, 0xFFFFFFFFu, &n[0]))
                return Fail(path, line, "technique takes its name hash, a number", error);
            if (material.techniques.size() == kSourceMaterialTechniques)
                return Fail(path, line, "a material has at most 8 techniques", error);
            StoredMaterialTechnique technique;
            technique.nameHash = uint32_t(n[0]);
            material.techniques.push_back(technique);
            continue;
        }
        if (material.techniques.empty())
            return Fail(path, line, "a technique comes first", error);
        std::vector<StoredMaterialPass>& passes = material.techniques.back().passes;
        if (w[0] == "pass") {
            if (w.size() != 1)
                return Fail(path, line, "pass takes nothing", error);
            if (passes.size() == kSourceMaterialPasses)
                return Fail(path, line, "a technique has at most 8 passes", error);
            passes.emplace_back();
            continue;
        }
        if (passes.empty())
            return Fail(path, line, "\"" + w[0] + "\" belongs to a pass: a pass statement comes first", error);
        StoredMaterialPass& pass = passes.back();
        if (w[0] == "vertex-shader" || w[0] == "pixel-shader") {
            if (w.size() != 2)
                return Fail(path, line, w[0] + " takes the shader record's name", error);
            uint32_t& shader = w[0] == "vertex-shader" ? pass.vertexShader : pass.pixelShader;
            if (shader != 0)
                return Fail(path, line, "the pass has its " + w[0] + " already", error);
            shader = FolderRecordHash(w[1]);
        } else if (w[0] == "texture") {
            if (w.size() < 3 || !ParseWhole(w[1], 0, kPixelTextureStages - 1, &n[0]))
                return Fail(path, line, "texture takes a stage from 0 to 15 and the texture record's name", error);
            for (const StoredMaterialSlot& slot : pass.slots)
                if (slot.stage == n[0])
                    return Fail(path, line, "the pass has a texture on stage " + w[1] + " already", error);
            StoredMaterialSlot slot;
            slot.stage = uint8_t(n[0]);
            slot.textureHash = FolderRecordHash(w[2]);
            for (size_t at = 3; at < w.size(); at += 2) {
                if (at + 1 == w.size())
                    return Fail(path, line, "\"" + w[at] + "\" has no value", error);
                if ((w[at] != "addressing" && w[at] != "filter") || !ParseWhole(w[at + 1], 0, 255, &n[1]))
                    return Fail(path, line, "a texture's settings are addressing and filter, each 0 to 255", error);
                (w[at] == "addressing" ? slot.addressing : slot.filter) = uint8_t(n[1]);
            }
            pass.slots.push_back(slot);
        } else if (w[0] == "state") {
            if (w.size() < 3 || w.size() > 4)
                return Fail(path, line, "state takes a render state, its value and an optional third word", error);
            int32_t words[3] = {0, 0, 0};
            for (size_t i = 1; i < w.size(); ++i) {
                const bool negative = w[i][0] == '-';
                if (!ParseWhole(negative ? w[i].substr(1) : w[i], 0, negative ? 0x80000000u : 0xFFFFFFFFu, &n[0]))
                    return Fail(path, line, "\"" + w[i] + "\" is no 32-bit number", error);
                words[i - 1] = negative ? int32_t(-int64_t(n[0])) : int32_t(uint32_t(n[0]));
            }
            if (words[0] < 0 || words[0] >= kRenderStateCount)
                return Fail(path, line, "a render state is 0 to 30", error);
            if (pass.states.size() == kSourceMaterialStates)
                return Fail(path, line, "a pass has at most 64 render states", error);
            pass.states.push_back({words[0], words[1], words[2]});
        } else {
            return Fail(path, line, "\"" + w[0] + "\" is no material statement", error);
        }
    }
    if (material.techniques.empty()) {
        *error = SourceError(path, 1, "the material has no technique");
        return false;
    }
    *out = std::move(material);
    return true;
}

int RunMaterialWriter(const std::vector<std::string>& args, std::string* error)
{
    return RunSourceCompiler("material-writer", args,
                             [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                std::string* why) {
                                 StoredMaterial material;
                                 if (!CompileMaterialSource(path, lines, &material, why))
                                     return false;
                                 *bytes = WriteMaterialRecord(material).bytes;
                                 return true;
                             },
                             error);
}

} // namespace test_support
