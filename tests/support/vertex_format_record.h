#pragma once
// A vertex format as a package stores it (type 23): the resource header, the description,
// the kind code.

#include "display/vertex/vertex_format.h"
#include "support/package_writer.h"

#include <cstdint>

namespace test_support {

// The record's bytes, cut or padded to `size`.
Bytes VertexFormatRecord(const bdVertexFormatDesc& desc, uint32_t kind, uint32_t size = kVertexFormatRecordSize);

} // namespace test_support
