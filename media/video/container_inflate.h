#pragma once
// Inflating one zlib stream (RFC 1950 around RFC 1951) whose whole output size is known, into
// a buffer of exactly that size: the container's frame records. Its own decoder rather than
// zlib's, for speed on frames that hardly compress (literals and short matches): a 64-bit
// bit buffer filled eight bytes at a time, one table look-up for most symbols, matches copied
// in words, and the check value summed sixteen bytes a step. Allocates nothing; its tables
// live on the caller's stack (about 56 KB).

#include <cstddef>
#include <cstdint>

// 1 when the stream at `source` (`sourceSize` bytes, any bytes after its check value ignored)
// is sound, carries no preset dictionary, and inflates to exactly `size` bytes matching its
// Adler-32 check value; 0 otherwise (what `out` then holds is undefined).
int bdContainerInflate(const uint8_t* source, size_t sourceSize, uint8_t* out, size_t size);
