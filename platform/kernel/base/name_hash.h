#pragma once
// The 32-bit name hash that identifies classes, resources, packages, modes, events, settings
// and every other named thing: CRC-32 (polynomial 0x04C11DB7, MSB first, no reflection, no
// final inversion) over the text, with 'A'-'Z' folded to lower case.

#include <cstddef>
#include <cstdint>

// Passed as the limit by callers that hash up to the NUL.
constexpr size_t kHashNoLimit = ~size_t(0);

// The text ends at its NUL or after `limit` bytes; a limit that wraps past the end of the
// address space means no limit. A limit of 0 hashes nothing and returns `running`.
uint32_t HashName(const char* text, uint32_t running = 0, size_t limit = kHashNoLimit);
uint32_t HashNameExact(const char* text, uint32_t running = 0, size_t limit = kHashNoLimit);

// As HashName, with every (folded) `from` character hashed as the (folded) `to` character,
// so that '/' and '\' separators hash alike.
uint32_t HashPath(const char* text, char from, char to, uint32_t running = 0, size_t limit = kHashNoLimit);

// The same CRC over exactly `length` bytes, without folding.
uint32_t bkCrc32(const void* bytes, size_t length, uint32_t running = 0);
