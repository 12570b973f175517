#include "media/video/container_inflate.h"

#include <emmintrin.h>

#include <cstring>

namespace {

constexpr uint32_t kMaxCodeBits = 15;
constexpr uint32_t kLiteralLengthSymbols = 288;
constexpr uint32_t kDistanceSymbols = 32;
constexpr uint32_t kCodeLengthSymbols = 19;
constexpr uint32_t kEndOfBlock = 256;
// First-level index bits of each table. A longer code goes on through a second-level table
// of its prefix, at most 2^(15 - bits) entries, one per prefix: the capacities below.
constexpr uint32_t kLiteralBits = 11;
constexpr uint32_t kDistanceBits = 8;
constexpr uint32_t kCodeLengthBits = 7;
constexpr uint32_t kLiteralEntries = (1u << kLiteralBits) + kLiteralLengthSymbols * (1u << (kMaxCodeBits - kLiteralBits));
constexpr uint32_t kDistanceEntries = (1u << kDistanceBits) + kDistanceSymbols * (1u << (kMaxCodeBits - kDistanceBits));
constexpr uint32_t kCodeLengthEntries = 1u << kCodeLengthBits;

// A table entry: bits 0-4 the code's whole length, bits 5-8 the extra bits after it (for a
// link, the second-level table's index bits), bits 9-10 the kind, bit 11 set for a symbol no
// stream may use, bit 12 set for two literals, bits 16-31 the value (a literal, two literals
// the first in the low byte, a base, a code-length symbol, or a link's first entry).
constexpr uint32_t kKindLiteral = 0;
constexpr uint32_t kKindBase = 1;
constexpr uint32_t kKindEnd = 2;
constexpr uint32_t kKindLink = 3;
constexpr uint32_t kInvalid = 1u << 11;
constexpr uint32_t kPair = 1u << 12;
constexpr uint32_t kInvalidEntry = (kKindEnd << 9) | kInvalid;

constexpr uint32_t MakeEntry(uint32_t length, uint32_t extra, uint32_t kind, uint32_t value)
{
    return length | (extra << 5) | (kind << 9) | (value << 16);
}
inline uint32_t LengthOf(uint32_t e)
{
    return e & 31u;
}
inline uint32_t ExtraOf(uint32_t e)
{
    return (e >> 5) & 15u;
}
inline uint32_t KindOf(uint32_t e)
{
    return (e >> 9) & 3u;
}
inline uint32_t ValueOf(uint32_t e)
{
    return e >> 16;
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code-length code's lengths are sent in.
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class Alphabet { LiteralLength, Distance, CodeLength };

uint32_t SymbolEntry(Alphabet alphabet, uint32_t symbol, uint32_t length)
{
    switch (alphabet) {
    case Alphabet::LiteralLength:
        if (symbol < kEndOfBlock)
            return MakeEntry(length, 0, kKindLiteral, symbol);
        if (symbol == kEndOfBlock)
            return MakeEntry(length, 0, kKindEnd, 0);
        if (symbol - 257 < 29)
            return MakeEntry(length, kLengthExtra[symbol - 257], kKindBase, kLengthBase[symbol - 257]);
        return kInvalidEntry;
    case Alphabet::Distance:
        if (symbol < 30)
            return MakeEntry(length, kDistanceExtra[symbol], kKindBase, kDistanceBase[symbol]);
        return kInvalidEntry;
    case Alphabet::CodeLength:
        break;
    }
    return MakeEntry(length, 0, kKindLiteral, symbol);
}

struct ByteReversal {
    uint8_t of[256];
    constexpr ByteReversal() : of()
    {
        for (uint32_t i = 0; i < 256; ++i)
            for (uint32_t bit = 0; bit < 8; ++bit)
                of[i] |= uint8_t(((i >> bit) & 1u) << (7 - bit));
    }
};
constexpr ByteReversal kByteReversal;

// The low `length` bits of `code` (at most 16) in reverse order.
inline uint32_t ReverseBits(uint32_t code, uint32_t length)
{
    const uint32_t reversed = uint32_t(kByteReversal.of[code & 255u]) << 8 | kByteReversal.of[(code >> 8) & 255u];
    return reversed >> (16 - length);
}

// Where a literal's code leaves room in the first-level index for a second literal's whole
// code, the entry gives both: a detailed frame is mostly literals, and each look-up waits on
// the one before. The pairs are made from the literals sorted by length, so that only the
// entries that get one are visited.
void PairLiterals(uint32_t* table, uint32_t bits, const uint8_t* lengths, const uint16_t* codes)
{
    // upTo[length]: how many literals have codes of at most that length (and shorter than bits).
    uint32_t upTo[kLiteralBits] = {};
    for (uint32_t s = 0; s < kEndOfBlock; ++s)
        if (lengths[s] != 0 && lengths[s] < bits)
            ++upTo[lengths[s]];
    uint32_t place[kLiteralBits] = {};
    for (uint32_t length = 1; length < bits; ++length) {
        place[length] = upTo[length - 1];
        upTo[length] += upTo[length - 1];
    }
    uint16_t sorted[kEndOfBlock];
    for (uint32_t s = 0; s < kEndOfBlock; ++s)
        if (lengths[s] != 0 && lengths[s] < bits)
            sorted[place[lengths[s]]++] = uint16_t(s);
    const uint32_t total = upTo[bits - 1];
    if (total == 0)
        return;
    const uint32_t size = 1u << bits;
    const uint32_t shortest = lengths[sorted[0]];
    for (uint32_t i = 0; i < total; ++i) {
        const uint32_t a = sorted[i];
        const uint32_t la = lengths[a];
        if (la + shortest > bits)
            break;
        // Every literal whose code fits in the bits left after the first one's.
        for (uint32_t j = 0; j < upTo[bits - la]; ++j) {
            const uint32_t b = sorted[j];
            const uint32_t both = la + lengths[b];
            const uint32_t entry = MakeEntry(both, 0, kKindLiteral, a | b << 8) | kPair;
            for (uint32_t index = codes[a] | uint32_t(codes[b]) << la; index < size; index += 1u << both)
                table[index] = entry;
        }
    }
}

// Fills `table` (capacity entries) for the canonical code of the lengths. False for an
// over-subscribed code, or an incomplete one other than a single one-bit code (which the
// format allows for a block's distances or literals; a code-length code must be complete).
// No lengths at all give a table that refuses every code.
bool BuildTable(const uint8_t* lengths, uint32_t symbols, Alphabet alphabet, uint32_t bits, uint32_t* table,
                uint32_t capacity)
{
    uint32_t count[kMaxCodeBits + 1] = {};
    for (uint32_t s = 0; s < symbols; ++s)
        ++count[lengths[s]];
    count[0] = 0;
    uint32_t longest = 0;
    int32_t left = 1;
    for (uint32_t length = 1; length <= kMaxCodeBits; ++length) {
        if (count[length] != 0)
            longest = length;
        left = left * 2 - int32_t(count[length]);
        if (left < 0)
            return false;
    }
    const uint32_t size = 1u << bits;
    // A complete code covers every entry; only an incomplete one leaves entries to refuse.
    if (left > 0) {
        for (uint32_t i = 0; i < size; ++i)
            table[i] = kInvalidEntry;
    }
    if (longest == 0)
        return true;
    if (left > 0 && (alphabet == Alphabet::CodeLength || longest != 1))
        return false;
    uint32_t next[kMaxCodeBits + 1] = {};
    for (uint32_t length = 1, code = 0; length <= kMaxCodeBits; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    uint16_t codes[kLiteralLengthSymbols];
    // The prefixes of codes longer than the first level, each with its longest code's length.
    uint8_t deepest[1u << kLiteralBits];
    uint16_t prefixes[kLiteralLengthSymbols];
    uint32_t prefixCount = 0;
    if (longest > bits)
        std::memset(deepest, 0, size);
    for (uint32_t s = 0; s < symbols; ++s) {
        const uint32_t length = lengths[s];
        if (length == 0)
            continue;
        codes[s] = uint16_t(ReverseBits(next[length]++, length));
        if (length > bits) {
            const uint32_t prefix = codes[s] & (size - 1);
            if (deepest[prefix] == 0)
                prefixes[prefixCount++] = uint16_t(prefix);
            deepest[prefix] = deepest[prefix] > length ? deepest[prefix] : uint8_t(length);
        }
    }
    uint32_t used = size;
    for (uint32_t k = 0; k < prefixCount; ++k) {
        const uint32_t prefix = prefixes[k];
        const uint32_t subBits = deepest[prefix] - bits;
        if (used + (1u << subBits) > capacity)
            return false;
        table[prefix] = MakeEntry(0, subBits, kKindLink, used);
        for (uint32_t i = 0; left > 0 && i < (1u << subBits); ++i)
            table[used + i] = kInvalidEntry;
        used += 1u << subBits;
    }
    for (uint32_t s = 0; s < symbols; ++s) {
        const uint32_t length = lengths[s];
        if (length == 0)
            continue;
        const uint32_t entry = SymbolEntry(alphabet, s, length);
        if (length <= bits) {
            for (uint32_t i = codes[s]; i < size; i += 1u << length)
                table[i] = entry;
        } else {
            const uint32_t link = table[codes[s] & (size - 1)];
            const uint32_t span = 1u << ExtraOf(link);
            for (uint32_t i = codes[s] >> bits; i < span; i += 1u << (length - bits))
                table[ValueOf(link) + i] = entry;
        }
    }
    if (alphabet == Alphabet::LiteralLength)
        PairLiterals(table, bits, lengths, codes);
    return true;
}

struct Tables {
    uint32_t literal[kLiteralEntries];
    uint32_t distance[kDistanceEntries];
};

Tables MakeFixedTables()
{
    Tables tables;
    uint8_t lengths[kLiteralLengthSymbols];
    for (uint32_t s = 0; s < kLiteralLengthSymbols; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildTable(lengths, kLiteralLengthSymbols, Alphabet::LiteralLength, kLiteralBits, tables.literal, kLiteralEntries);
    std::memset(lengths, 5, kDistanceSymbols);
    BuildTable(lengths, kDistanceSymbols, Alphabet::Distance, kDistanceBits, tables.distance, kDistanceEntries);
    return tables;
}

inline uint32_t Decode(const uint32_t* table, uint32_t bits, uint64_t buffer)
{
    uint32_t e = table[buffer & ((1u << bits) - 1)];
    if (KindOf(e) == kKindLink)
        e = table[ValueOf(e) + ((buffer >> bits) & ((1u << ExtraOf(e)) - 1))];
    return e;
}

// Bits are taken from the low end. Past the input the buffer is filled with zero bytes, counted,
// so that a stream that reads into them is found out.
struct BitReader {
    const uint8_t* in;
    const uint8_t* end;
    uint64_t buffer = 0;
    uint32_t count = 0;
    uint32_t padded = 0;

    // At least 56 bits held afterwards. Bits above `count` are the next bytes' own, so a later
    // fill may lay the same bytes over them.
    void Fill()
    {
        if (end - in >= 8) {
            TopUp();
            return;
        }
        while (count <= 56) {
            uint64_t byte = 0;
            if (in < end)
                byte = *in++;
            else
                ++padded;
            buffer |= byte << count;
            count += 8;
        }
    }
    // Fill's own step, for a caller that knows eight input bytes lie ahead.
    void TopUp()
    {
        uint64_t word;
        std::memcpy(&word, in, 8);
        buffer |= word << count;
        in += (63 - count) >> 3;
        count |= 56;
    }
    // False once more zero bytes were taken than the buffer could still hold: the stream has
    // run past its input.
    bool Ensure(uint32_t bits)
    {
        if (count >= bits)
            return true;
        Fill();
        return padded <= 8;
    }
    void Drop(uint32_t bits)
    {
        buffer >>= bits;
        count -= bits;
    }
    uint32_t Take(uint32_t bits)
    {
        const uint32_t value = uint32_t(buffer & ((uint64_t(1) << bits) - 1));
        Drop(bits);
        return value;
    }
    // To the next byte boundary, giving back the whole bytes held; false when some of them
    // lay past the input.
    bool Align()
    {
        Drop(count & 7u);
        const uint32_t held = count >> 3;
        if (held < padded)
            return false;
        in -= held - padded;
        buffer = 0;
        count = 0;
        padded = 0;
        return true;
    }
};

inline void CopyMatch(uint8_t* out, uint32_t distance, uint32_t length, const uint8_t* end)
{
    const uint8_t* from = out - distance;
    const size_t room = size_t(end - out);
    if (distance >= 8 && room >= size_t(length) + 8) {
        // Whole words, the last one running on over bytes written later; most matches are
        // short, and two words at once cover them without a loop.
        const uint8_t* stop = out + length;
        if (room >= size_t(length) + 16) {
            uint64_t first, second;
            std::memcpy(&first, from, 8);
            std::memcpy(out, &first, 8);
            std::memcpy(&second, from + 8, 8);
            std::memcpy(out + 8, &second, 8);
            out += 16;
            from += 16;
        }
        while (out < stop) {
            uint64_t word;
            std::memcpy(&word, from, 8);
            std::memcpy(out, &word, 8);
            out += 8;
            from += 8;
        }
    } else if (distance >= 4 && room >= size_t(length) + 4) {
        // A pixel or so back.
        const uint8_t* stop = out + length;
        do {
            uint32_t word;
            std::memcpy(&word, from, 4);
            std::memcpy(out, &word, 4);
            out += 4;
            from += 4;
        } while (out < stop);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else {
        for (uint32_t i = 0; i < length; ++i)
            out[i] = from[i];
    }
}

// A match's copy where the output has room for it and sixteen bytes more: words written
// whole, the last ones running on over bytes written later. A match a pixel back repeats one
// word laid twice into eight bytes.
inline void CopyMatchWithRoom(uint8_t* out, uint32_t distance, uint32_t length)
{
    const uint8_t* from = out - distance;
    if (distance >= 8) {
        uint64_t word;
        std::memcpy(&word, from, 8);
        std::memcpy(out, &word, 8);
        std::memcpy(&word, from + 8, 8);
        std::memcpy(out + 8, &word, 8);
        for (uint32_t done = 16; done < length; done += 8) {
            std::memcpy(&word, from + done, 8);
            std::memcpy(out + done, &word, 8);
        }
    } else if (distance == 4) {
        uint32_t pixel;
        std::memcpy(&pixel, from, 4);
        const uint64_t twice = pixel | uint64_t(pixel) << 32;
        std::memcpy(out, &twice, 8);
        std::memcpy(out + 8, &twice, 8);
        for (uint32_t done = 16; done < length; done += 8)
            std::memcpy(out + done, &twice, 8);
    } else {
        CopyMatch(out, distance, length, out + length + 16);
    }
}

struct Output {
    uint8_t* start;
    uint8_t* at;
    uint8_t* end;
};

// Room the fast loop keeps: the longest match and the words its copy runs on over.
constexpr size_t kFastRoom = 258 + 16;

bool InflateCodes(BitReader& reader, const uint32_t* literal, const uint32_t* distance, Output& out)
{
    // A copy the compiler can keep in registers: every byte written could otherwise be the
    // reader's own state.
    BitReader bits = reader;
    uint8_t* at = out.at;
    uint8_t* const start = out.start;
    uint8_t* const end = out.end;
    bool ok = false;
    // While eight input bytes lie ahead and the output has room for any match, the buffer is
    // topped up every symbol without a test, which the processor would mispredict as often as
    // not, no length needs checking against the room left, and after a literal the next entry
    // is looked up before the top-up, so that the look-ups wait only on each other. An entry
    // looked up but not yet taken leaves the buffer as it was, for the careful loop below.
    if (bits.end - bits.in >= 8) {
        bits.Fill();
        uint32_t e = Decode(literal, kLiteralBits, bits.buffer);
        while (bits.end - bits.in >= 8 && size_t(end - at) >= kFastRoom) {
            bits.TopUp();
            if (KindOf(e) == kKindLiteral) {
                bits.Drop(LengthOf(e));
                const uint16_t pair = uint16_t(ValueOf(e));
                std::memcpy(at, &pair, 2);
                at += 1 + ((e & kPair) != 0);
                e = Decode(literal, kLiteralBits, bits.buffer);
                continue;
            }
            if (KindOf(e) == kKindEnd) {
                bits.Drop(LengthOf(e));
                reader = bits;
                out.at = at;
                return (e & kInvalid) == 0;
            }
            bits.Drop(LengthOf(e));
            const uint32_t length = ValueOf(e) + bits.Take(ExtraOf(e));
            e = Decode(distance, kDistanceBits, bits.buffer);
            if (KindOf(e) != kKindBase)
                return false;
            bits.Drop(LengthOf(e));
            const uint32_t back = ValueOf(e) + bits.Take(ExtraOf(e));
            if (back > size_t(at - start))
                return false;
            CopyMatchWithRoom(at, back, length);
            at += length;
            // Most matches leave a whole code in the buffer, to be looked up before the top-up
            // at the loop's head; the others top it up first.
            if (bits.count < kMaxCodeBits) {
                if (bits.end - bits.in < 8)
                    break;
                bits.TopUp();
            }
            e = Decode(literal, kLiteralBits, bits.buffer);
        }
    }
    for (;;) {
        // 48 bits cover a length code and its extra bits, then a distance code and its own.
        if (!bits.Ensure(48))
            break;
        uint32_t e = Decode(literal, kLiteralBits, bits.buffer);
        bits.Drop(LengthOf(e));
        if (KindOf(e) == kKindLiteral) {
            if (end - at >= 2) {
                // Two bytes whether one or two literals: a second one not yet due is written over.
                const uint16_t pair = uint16_t(ValueOf(e));
                std::memcpy(at, &pair, 2);
                at += 1 + ((e & kPair) != 0);
                continue;
            }
            if ((e & kPair) != 0 || at == end)
                break;
            *at++ = uint8_t(ValueOf(e));
            continue;
        }
        if (KindOf(e) == kKindEnd) {
            ok = (e & kInvalid) == 0;
            break;
        }
        const uint32_t length = ValueOf(e) + bits.Take(ExtraOf(e));
        e = Decode(distance, kDistanceBits, bits.buffer);
        if (KindOf(e) != kKindBase)
            break;
        bits.Drop(LengthOf(e));
        const uint32_t back = ValueOf(e) + bits.Take(ExtraOf(e));
        if (back > size_t(at - start) || length > size_t(end - at))
            break;
        CopyMatch(at, back, length, end);
        at += length;
    }
    reader = bits;
    out.at = at;
    return ok;
}

bool ReadDynamicTables(BitReader& bits, Tables& tables)
{
    if (!bits.Ensure(14))
        return false;
    const uint32_t literals = bits.Take(5) + 257;
    const uint32_t distances = bits.Take(5) + 1;
    const uint32_t codeLengths = bits.Take(4) + 4;
    if (literals > 286 || distances > 30)
        return false;
    uint8_t order[kCodeLengthSymbols] = {};
    for (uint32_t i = 0; i < codeLengths; ++i) {
        if (!bits.Ensure(3))
            return false;
        order[kCodeLengthOrder[i]] = uint8_t(bits.Take(3));
    }
    uint32_t codeTable[kCodeLengthEntries];
    if (!BuildTable(order, kCodeLengthSymbols, Alphabet::CodeLength, kCodeLengthBits, codeTable, kCodeLengthEntries))
        return false;
    uint8_t lengths[286 + 30] = {};
    const uint32_t total = literals + distances;
    for (uint32_t i = 0; i < total;) {
        if (!bits.Ensure(kCodeLengthBits + 7))
            return false;
        const uint32_t e = codeTable[bits.buffer & (kCodeLengthEntries - 1)];
        if ((e & kInvalid) != 0)
            return false;
        bits.Drop(LengthOf(e));
        const uint32_t symbol = ValueOf(e);
        if (symbol < 16) {
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + bits.Take(2);
        } else if (symbol == 17) {
            repeat = 3 + bits.Take(3);
        } else {
            repeat = 11 + bits.Take(7);
        }
        if (repeat > total - i)
            return false;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (lengths[kEndOfBlock] == 0)
        return false;
    return BuildTable(lengths, literals, Alphabet::LiteralLength, kLiteralBits, tables.literal, kLiteralEntries) &&
           BuildTable(lengths + literals, distances, Alphabet::Distance, kDistanceBits, tables.distance,
                      kDistanceEntries);
}

bool CopyStored(BitReader& bits, Output& out)
{
    if (!bits.Align() || bits.end - bits.in < 4)
        return false;
    const uint32_t length = uint32_t(bits.in[0]) | uint32_t(bits.in[1]) << 8;
    const uint32_t check = uint32_t(bits.in[2]) | uint32_t(bits.in[3]) << 8;
    bits.in += 4;
    if (length != (~check & 0xffffu) || size_t(bits.end - bits.in) < length || size_t(out.end - out.at) < length)
        return false;
    std::memcpy(out.at, bits.in, length);
    out.at += length;
    bits.in += length;
    return true;
}

// Adler-32 (RFC 1950) of the output, sixteen bytes a step: per block of at most kAdlerBlock
// bytes the byte sums, the sums of the sums before each step and the weighted sums within a
// step are kept in 32-bit lanes (which that block size keeps from overflowing), then folded.
constexpr uint32_t kAdlerModulus = 65521;
constexpr size_t kAdlerBlock = 5552 / 16 * 16;

uint32_t ContainerAdler32(const uint8_t* bytes, size_t size)
{
    uint64_t a = 1, b = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (size >= 16) {
        const size_t block = size < kAdlerBlock ? size / 16 * 16 : kAdlerBlock;
        __m128i sums = zero, earlier = zero, weighted = zero;
        for (size_t at = 0; at < block; at += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            earlier = _mm_add_epi32(earlier, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
        }
        alignas(16) uint32_t lanes[3][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), earlier);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
        const uint64_t byteSum = uint64_t(lanes[0][0]) + lanes[0][2];
        const uint64_t earlierSum = uint64_t(lanes[1][0]) + lanes[1][2];
        const uint64_t weightedSum = uint64_t(lanes[2][0]) + lanes[2][1] + lanes[2][2] + lanes[2][3];
        b = (b + block * a + 16 * earlierSum + weightedSum) % kAdlerModulus;
        a = (a + byteSum) % kAdlerModulus;
        bytes += block;
        size -= block;
    }
    for (size_t i = 0; i < size; ++i) {
        a += bytes[i];
        b += a;
    }
    return uint32_t((b % kAdlerModulus) << 16 | (a % kAdlerModulus));
}

} // namespace

int bdContainerInflate(const uint8_t* source, size_t sourceSize, uint8_t* out, size_t size)
{
    if (source == nullptr || out == nullptr || sourceSize < 2)
        return 0;
    // The zlib header: deflate with a window of at most 32 KB, its check, no preset dictionary.
    const uint32_t method = source[0], flags = source[1];
    if ((method & 15u) != 8 || (method >> 4) > 7 || ((method << 8) | flags) % 31 != 0 || (flags & 0x20u) != 0)
        return 0;
    static const Tables fixed = MakeFixedTables();
    Tables dynamic;
    BitReader bits{source + 2, source + sourceSize};
    Output output{out, out, out + size};
    for (bool last = false; !last;) {
        if (!bits.Ensure(3))
            return 0;
        last = bits.Take(1) != 0;
        const uint32_t type = bits.Take(2);
        bool ok = false;
        if (type == 0)
            ok = CopyStored(bits, output);
        else if (type == 1)
            ok = InflateCodes(bits, fixed.literal, fixed.distance, output);
        else if (type == 2)
            ok = ReadDynamicTables(bits, dynamic) && InflateCodes(bits, dynamic.literal, dynamic.distance, output);
        if (!ok)
            return 0;
    }
    if (output.at != output.end || !bits.Align() || bits.end - bits.in < 4)
        return 0;
    const uint32_t check = uint32_t(bits.in[0]) << 24 | uint32_t(bits.in[1]) << 16 | uint32_t(bits.in[2]) << 8 |
                           uint32_t(bits.in[3]);
    return ContainerAdler32(out, size) == check ? 1 : 0;
}
