#include "support/vertex_format_record.h"

namespace test_support {

Bytes VertexFormatRecord(const bdVertexFormatDesc& d, uint32_t kind, uint32_t size)
{
    Bytes bytes(kVertexFormatRecordSize, 0);
    uint8_t* desc = bytes.data() + kVertexFormatRecordDesc;
    desc[0] = d.vertexSize;
    for (int s = 0; s < kVertexStreams; ++s)
        desc[1 + s] = d.strides[s];
    desc[9] = d.elementCount;
    for (int i = 0; i < d.elementCount && i < kVertexMaxElements; ++i) {
        uint8_t* e = desc + kVertexDescHeaderSize + i * kVertexDescElementSize;
        const bdVertexElementDesc& element = d.elements[i];
        e[0] = element.stream;
        e[1] = element.offset;
        e[2] = element.count;
        e[3] = element.flags;
        PutU32(bytes, size_t(e - bytes.data()) + 4, element.kind);
        PutU32(bytes, size_t(e - bytes.data()) + 8, element.usage);
        PutU32(bytes, size_t(e - bytes.data()) + 12, element.dataCode);
    }
    PutU32(bytes, kVertexFormatRecordKind, kind);
    bytes.resize(size);
    return bytes;
}

} // namespace test_support
