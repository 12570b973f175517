#pragma once
// The index buffer that draws quads as indexed triangle lists: "_quadRendering", two
// triangles (4q, 4q+1, 4q+2) and (4q, 4q+2, 4q+3) for each quad q, 16-bit indices. Kept by the
// application core from start-up to its shutdown.

#include <cstdint>

struct bdIndexBuffer;

class CQQuadIndexBuffer {
public:
    // Remembers the counts and makes the buffer; without a device (or with a failed lock) the
    // object stays without a buffer.
    explicit CQQuadIndexBuffer(int quadCount);
    ~CQQuadIndexBuffer();
    CQQuadIndexBuffer(const CQQuadIndexBuffer&) = delete;
    CQQuadIndexBuffer& operator=(const CQQuadIndexBuffer&) = delete;

    int QuadCount() const { return quadCount_; }
    int IndexCount() const { return indexCount_; }
    bdIndexBuffer* Buffer() const { return buffer_; }

private:
    int quadCount_;
    int indexCount_;
    bdIndexBuffer* buffer_ = nullptr;
};
