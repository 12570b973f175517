#pragma once
// Raw bytes of simulation state, appended one field after another, for runs that compare two
// recordings byte for byte (determinism across runs and processes).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

inline void PutBytes(std::vector<uint8_t>* out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace test_support
