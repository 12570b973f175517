#include "support/designer_fuzz.h"

#include "platform/kernel/base/byte_order.h"
#include "support/designer_data_writer.h"

#include <string>

namespace test_support {

void DamageBytes(std::mt19937& random, std::vector<uint8_t>& bytes, int maxDamages, uint32_t entriesAt)
{
    const uint32_t words[] = {0, 1, 2, 3, 0xffff, 0x7fffffff, 0xffffffff, uint32_t(bytes.size()),
                              uint32_t(bytes.size()) - 1, entriesAt};
    const int damages = int(random() % uint32_t(maxDamages + 1));
    for (int i = 0; i < damages && !bytes.empty(); ++i) {
        switch (random() % 4) {
        case 0:
            bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            if (bytes.size() >= 4)
                bkWriteU32(bytes.data(), (random() % (bytes.size() - 3)) & ~3u, words[random() % 10]);
            break;
        case 2:
            bytes[random() % bytes.size()] = uint8_t(random());
            break;
        default:
            bytes.resize(random() % (bytes.size() + 16));
            break;
        }
    }
}

std::vector<uint8_t> RandomDesignerValues(std::mt19937& random, bool binary, int valueLimit, const char* text,
                                          int textLimit)
{
    DesignerDataWriter data(binary);
    const int values = int(random() % uint32_t(valueLimit));
    for (int i = 0; i < values; ++i) {
        switch (random() % 6) {
        case 0:
            data.Int(int32_t(random() % 9) - 2);
            break;
        case 1:
            data.Hash(random() % 3 == 0 ? 0 : uint32_t(random()));
            break;
        case 2:
            data.Float(float(random() % 1000) / 7.0f);
            break;
        case 3:
            data.String(random() % 2 == 0 ? std::string(text) : std::string(random() % uint32_t(textLimit), 'q'));
            break;
        case 4:
            data.Int(int32_t(random()));
            break;
        default:
            data.Raw(std::string(1, char(random())));
            break;
        }
    }
    std::vector<uint8_t> bytes = data.Bytes();
    if (random() % 3 == 0 && !bytes.empty())
        bytes[random() % bytes.size()] = uint8_t(random());
    return bytes;
}

} // namespace test_support
