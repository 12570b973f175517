#pragma once
// Stand-in fix-up and release handlers for package tests: each resource records its first
// data word, and records of the collision type describe a streamed section that the
// handler registers on its package.

#include <cstdint>
#include <vector>

#include "platform/kernel/files/decompression.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/package_writer.h"

namespace test_support {

struct TestResource {
    bkResource base;
    uint32_t firstWord;     // the record's first data word, 0 when shorter
    StreamedSection section;
    uint8_t* sectionData;   // the section's destination
};

// A section record's data: position (low, high), stored size, unpacked size.
constexpr uint32_t kSectionRecordBytes = 16;
// The record of a section placed by a package writer.
Bytes SectionRecord(const SectionPlacement& placement);
// The largest section the stand-in accepts.
constexpr uint32_t kMaxTestSection = 1u << 20;

struct HandlerLog {
    std::vector<int> fixedTypes;     // type index of each handler call, in call order
    std::vector<uint32_t> released;  // name hashes released
    int keepOnRelease = 0;           // release handler answers 0 while set
    int refuseFixup = 0;             // fix-up answers null while set
    int leaveUnregistered = 0;       // fix-up clears the register flag while set
};

// Installs the stand-ins for every type (sections for CMES) and returns the shared log;
// RemoveTestHandlers clears every type's handlers.
HandlerLog& InstallTestHandlers();
void RemoveTestHandlers();

} // namespace test_support
