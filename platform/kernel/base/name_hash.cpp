#include "platform/kernel/base/name_hash.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
        table[i] = reg;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

inline uint32_t Step(uint32_t reg, uint8_t c)
{
    return (reg << 8) ^ kTable[(reg >> 24) ^ c];
}

inline uint8_t Fold(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? uint8_t(c + ('a' - 'A')) : c;
}

// Number of bytes the limit allows: a limit whose end wraps past the top of the address
// space means "no limit", as every caller passing the all-ones value expects.
inline size_t Span(const char* text, size_t limit)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(text);
    return (start + limit < start) ? kHashNoLimit : limit;
}

template <typename Map>
uint32_t HashWith(const char* text, uint32_t running, size_t limit, Map map)
{
    const size_t span = Span(text, limit);
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t reg = running;
    for (size_t i = 0; i < span && p[i] != 0; ++i)
        reg = Step(reg, map(p[i]));
    return reg;
}

} // namespace

uint32_t HashName(const char* text, uint32_t running, size_t limit)
{
    return HashWith(text, running, limit, Fold);
}

uint32_t HashNameExact(const char* text, uint32_t running, size_t limit)
{
    return HashWith(text, running, limit, [](uint8_t c) { return c; });
}

uint32_t HashPath(const char* text, char from, char to, uint32_t running, size_t limit)
{
    const uint8_t foldedFrom = Fold(uint8_t(from));
    const uint8_t foldedTo = Fold(uint8_t(to));
    return HashWith(text, running, limit, [=](uint8_t c) {
        const uint8_t folded = Fold(c);
        return folded == foldedFrom ? foldedTo : folded;
    });
}

uint32_t bkCrc32(const void* bytes, size_t length, uint32_t running)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t reg = running;
    for (size_t i = 0; i < length; ++i)
        reg = Step(reg, p[i]);
    return reg;
}
