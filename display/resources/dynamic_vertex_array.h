#pragma once
// A per-frame array of vertices drawn from user memory: callers ask for space, write their
// vertices and draw them; each batch starts on a 64-byte boundary of the memory. Reset every
// frame by its owner (the application, each world).

#include <cstdint>

class DynamicVertexArray {
public:
    // Keeps kind and capacity and takes the stride from the kind; with a capacity above 0
    // allocates capacity x stride bytes. 0 when that memory cannot be had.
    int Init(int kind, uint32_t capacity);
    void Release();
    void Clear();
    // The write position with room for `wanted` vertices (at least 1), and the free count;
    // null and a free count of 0 when there is no such room.
    void* GetSpace(uint32_t* freeCount, uint32_t wanted);
    // Draws `count` vertices from the write position and moves past them to the next 64-byte
    // boundary (never past the end).
    void Draw(uint32_t count, int type);
    void Reset() { position_ = 0; }

    uint32_t Capacity() const { return capacity_; }
    uint32_t Position() const { return position_; }
    uint32_t Stride() const { return stride_; }
    uint32_t HighWater() const { return highWater_; }
    const uint8_t* Memory() const { return memory_; }

private:
    uint32_t capacity_ = 0;
    uint32_t position_ = 0;
    uint32_t kind_ = 0;
    uint32_t stride_ = 0;
    uint32_t highWater_ = 0;
    uint32_t spare_ = 0;
    uint8_t* memory_ = nullptr;
};
