#include "support/material_writer.h"

#include "platform/kernel/base/byte_order.h"

namespace test_support {

namespace {

constexpr uint32_t kRecordSize = 100;
constexpr uint32_t kTechniqueSize = 16;
constexpr uint32_t kPassSize = 120;

uint32_t Append(std::vector<uint8_t>& bytes, size_t size)
{
    const size_t at = (bytes.size() + 3) / 4 * 4;
    bytes.resize(at + size, 0);
    return uint32_t(at);
}

uint32_t WriteValues(std::vector<uint8_t>& bytes, const std::vector<std::array<float, 4>>& values)
{
    if (values.empty())
        return 0;
    const uint32_t at = Append(bytes, values.size() * 16);
    for (size_t i = 0; i < values.size(); ++i)
        for (int c = 0; c < 4; ++c)
            bkWriteF32(bytes.data(), uint32_t(at + i * 16 + size_t(c) * 4), values[i][size_t(c)]);
    return at;
}

uint32_t WriteConstants(std::vector<uint8_t>& bytes, const std::vector<StoredMaterialConstant>& constants)
{
    if (constants.empty())
        return 0;
    const uint32_t at = Append(bytes, constants.size() * 8);
    for (size_t i = 0; i < constants.size(); ++i) {
        bkWriteU32(bytes.data(), at + i * 8, constants[i].nameHash);
        bkWriteU16(bytes.data(), at + i * 8 + 6, constants[i].offset);
    }
    return at;
}

void WritePass(std::vector<uint8_t>& bytes, uint32_t at, const StoredMaterialPass& pass)
{
    uint32_t slotsAt = 0;
    if (!pass.slots.empty()) {
        slotsAt = Append(bytes, pass.slots.size() * 28);
        for (size_t i = 0; i < pass.slots.size(); ++i) {
            const StoredMaterialSlot& s = pass.slots[i];
            const uint32_t o = uint32_t(slotsAt + i * 28);
            bkWriteU32(bytes.data(), o, s.textureHash);
            bkWriteU32(bytes.data(), o + 4, s.targetHash);
            bytes[o + 13] = s.stage;
            bytes[o + 14] = s.addressing;
            bytes[o + 15] = s.filter;
            bkWriteU16(bytes.data(), o + 16, s.surface);
            bkWriteU16(bytes.data(), o + 18, s.flags);
            bkWriteU32(bytes.data(), o + 20, s.extra);
            bkWriteU32(bytes.data(), o + 24, s.samplerHash);
        }
    }
    uint32_t statesAt = 0;
    if (!pass.states.empty()) {
        statesAt = Append(bytes, pass.states.size() * 12);
        for (size_t i = 0; i < pass.states.size(); ++i)
            for (size_t w = 0; w < 3; ++w)
                bkWriteU32(bytes.data(), uint32_t(statesAt + i * 12 + w * 4), uint32_t(pass.states[i][w]));
    }
    const uint32_t vertexConstantsAt = WriteConstants(bytes, pass.vertexConstants);
    const uint32_t pixelConstantsAt = WriteConstants(bytes, pass.pixelConstants);
    const uint32_t vertexValuesAt = WriteValues(bytes, pass.vertexValues);
    const uint32_t pixelValuesAt = WriteValues(bytes, pass.pixelValues);

    uint8_t* p = bytes.data();
    bkWriteU32(p, at + 0, pass.vertexShader);
    bkWriteU32(p, at + 8, pass.alternativeShader);
    bkWriteU32(p, at + 16, pass.pixelShader);
    bkWriteU32(p, at + 24, slotsAt);
    bkWriteU32(p, at + 28, statesAt);
    bkWriteU16(p, at + 32, uint16_t(pass.slots.size()));
    bkWriteU16(p, at + 34, uint16_t(pass.states.size()));
    bkWriteU16(p, at + 42, pass.flags);
    bkWriteU32(p, at + 44, vertexConstantsAt);
    bkWriteU32(p, at + 48, pixelConstantsAt);
    bkWriteU16(p, at + 52, uint16_t(pass.vertexConstants.size()));
    bkWriteU16(p, at + 54, uint16_t(pass.pixelConstants.size()));
    bkWriteU32(p, at + 64, pass.target);
    bkWriteF32(bytes.data(), at + 72, pass.clearDepth);
    bkWriteU32(p, at + 76, pass.clearColour);
    bkWriteU32(p, at + 80, vertexValuesAt);
    bkWriteU16(p, at + 84, uint16_t(pass.vertexValues.size()));
    bkWriteU32(p, at + 96, pixelValuesAt);
    bkWriteU16(p, at + 100, uint16_t(pass.pixelValues.size()));
    bkWriteU16(p, at + 114, pass.firstValue);
    bkWriteU16(p, at + 116, pass.repeatCount);
}

} // namespace

MaterialRecordBytes WriteMaterialRecord(const StoredMaterial& material)
{
    MaterialRecordBytes out;
    std::vector<uint8_t>& bytes = out.bytes;
    bytes.assign(kRecordSize, 0);
    const uint32_t techniquesAt = material.techniques.empty() ? 0 : Append(bytes, material.techniques.size() * kTechniqueSize);
    bkWriteU32(bytes.data(), 52, techniquesAt);
    bytes[60] = uint8_t(material.techniques.size());
    bytes[61] = material.technique;
    bkWriteU16(bytes.data(), 84, material.flags);
    for (size_t t = 0; t < material.techniques.size(); ++t) {
        const StoredMaterialTechnique& technique = material.techniques[t];
        const uint32_t passesAt = technique.passes.empty() ? 0 : Append(bytes, technique.passes.size() * kPassSize);
        const uint32_t at = uint32_t(techniquesAt + t * kTechniqueSize);
        bkWriteU32(bytes.data(), at, passesAt);
        bkWriteU32(bytes.data(), at + 4, technique.nameHash);
        bkWriteU16(bytes.data(), at + 8, uint16_t(technique.passes.size()));
        for (size_t p = 0; p < technique.passes.size(); ++p) {
            const uint32_t passAt = uint32_t(passesAt + p * kPassSize);
            out.passesAt.push_back(passAt);
            WritePass(bytes, passAt, technique.passes[p]);
        }
    }
    return out;
}

} // namespace test_support
