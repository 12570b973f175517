#pragma once
// A fixed-size array of bits over storage its owner provides, and an iterator over the
// positions of its set (or clear) bits in ascending order, a word at a time. Bit i is bit
// i mod 32 of word i / 32.

#include <cstdint>

// Index of the lowest set bit of a nonzero word (de Bruijn multiply).
uint32_t LowestSetBit(uint32_t w);

struct CQBitArray {
    uint32_t* words = nullptr;
    uint32_t capacity = 0;  // bits, a multiple of 32
    uint32_t count = 0;     // bits in use
    uint32_t* storage = nullptr;  // capacity / 32 words, given by the owner

    // count 0: nothing. Without storage the array stays empty; otherwise every word is
    // cleared.
    void Init(uint32_t bitCount);
    // Clears the bits of the last word beyond count.
    void MaskTail();
};

struct CQBitIterator {
    uint32_t currentWord = 0;
    uint32_t position = 0;
    uint32_t count = 0;
    uint32_t lastWordIndex = 0;
    uint32_t tailMask = 0;
    const CQBitArray* array = nullptr;  // null once the iteration has ended

    static constexpr int32_t kEnded = -1;

    void Init(const CQBitArray* bits);
    // The next set bit's position (or clear bit's, when clear is true), or -1 at the end.
    int32_t Next(bool clear);

private:
    void MoveToNextWord(uint32_t wordBase);
};
