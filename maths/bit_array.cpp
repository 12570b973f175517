#include "maths/bit_array.h"

namespace {

constexpr uint32_t kBitsPerWord = 32;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
constexpr uint32_t kDeBruijn = 0x077CB531u;
constexpr uint32_t kDeBruijnShift = 27;
constexpr uint8_t kDeBruijnBit[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                      31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};

} // namespace

uint32_t LowestSetBit(uint32_t w)
{
    return kDeBruijnBit[((w & (0u - w)) * kDeBruijn) >> kDeBruijnShift];
}

void CQBitArray::Init(uint32_t bitCount)
{
    if (bitCount == 0)
        return;
    if (!storage) {
        capacity = 0;
        count = 0;
        return;
    }
    capacity = (bitCount + kBitsPerWord - 1) / kBitsPerWord * kBitsPerWord;
    count = bitCount;
    words = storage;
    for (uint32_t i = 0; i < capacity / kBitsPerWord; ++i)
        words[i] = 0;
}

void CQBitArray::MaskTail()
{
    if (capacity == 0)
        return;
    words[capacity / kBitsPerWord - 1] &= kAllBits >> ((capacity - count) % kBitsPerWord);
}

void CQBitIterator::Init(const CQBitArray* bits)
{
    count = bits->count;
    position = 0;
    lastWordIndex = count / kBitsPerWord;
    tailMask = kAllBits;
    if (lastWordIndex == 0)
        tailMask = kAllBits >> ((kBitsPerWord - count) % kBitsPerWord);
    // An empty array has no word to read and nothing to visit.
    if (count == 0 || !bits->words) {
        array = nullptr;
        currentWord = 0;
        return;
    }
    array = bits;
    currentWord = bits->words[0];
}

void CQBitIterator::MoveToNextWord(uint32_t wordBase)
{
    position = wordBase + kBitsPerWord;
    if (position >= count) {
        array = nullptr;
        return;
    }
    uint32_t index = position / kBitsPerWord;
    currentWord = array->words[index];
    if (index == lastWordIndex)
        tailMask = kAllBits >> ((kBitsPerWord - (count - position)) % kBitsPerWord);
}

int32_t CQBitIterator::Next(bool clear)
{
    while (array) {
        uint32_t base = position / kBitsPerWord * kBitsPerWord;
        uint32_t w = (clear ? ~currentWord : currentWord) & (kAllBits << (position % kBitsPerWord)) & tailMask;
        if (w == 0) {
            MoveToNextWord(base);
            continue;
        }
        uint32_t b = LowestSetBit(w);
        int32_t found = int32_t(base + b);
        position = base + b + 1;
        // The word is used up: the next call starts on the next word, not one beyond it.
        if (b == kBitsPerWord - 1)
            MoveToNextWord(base);
        return found;
    }
    return kEnded;
}
