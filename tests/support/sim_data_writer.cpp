#include "support/sim_data_writer.h"

namespace test_support {

namespace {

constexpr uint32_t kHeader = 96;
constexpr uint32_t kSizes[5] = {224, 96, 160, 160, 112};

} // namespace

void PutWord(std::vector<unsigned char>& bytes, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetWord(const std::vector<unsigned char>& bytes, uint32_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

std::vector<unsigned char> WriteSimData(const SimDataContent& content)
{
    const int32_t counts[5] = {int32_t(content.shapes.size()), content.nodes, content.joints, content.controllers,
                               content.nodePhysics};
    uint32_t at = kHeader;
    uint32_t offsets[5] = {};
    for (int t = 0; t < 5; ++t) {
        if (counts[t] == 0)
            continue;
        offsets[t] = at;
        at += uint32_t(counts[t]) * kSizes[t];
    }
    uint32_t total = at;
    for (const SimDataShape& shape : content.shapes)
        total += shape.triangleBytes;
    std::vector<unsigned char> bytes(total, 0);
    for (int t = 0; t < 5; ++t) {
        PutWord(bytes, 56 + 4 * t, uint32_t(counts[t]));
        PutWord(bytes, 76 + 4 * t, offsets[t]);
    }
    uint32_t list = at;
    for (size_t i = 0; i < content.shapes.size(); ++i) {
        const uint32_t record = offsets[0] + uint32_t(i) * kSizes[0];
        PutWord(bytes, record, content.shapes[i].kind);
        if (content.shapes[i].triangleBytes) {
            PutWord(bytes, record + 84, list - record);
            bytes[list] = static_cast<unsigned char>(0xA0 + i);  // marks whose list it is
            list += content.shapes[i].triangleBytes;
        }
    }
    return bytes;
}

} // namespace test_support
