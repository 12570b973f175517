#pragma once
// A copy of some bytes that ends exactly where a page that may not be touched begins, so that
// a reader going one byte past the end faults at once instead of reading stale memory.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

class GuardPageBytes {
public:
    explicit GuardPageBytes(const std::vector<uint8_t>& bytes);
    ~GuardPageBytes();
    GuardPageBytes(const GuardPageBytes&) = delete;
    GuardPageBytes& operator=(const GuardPageBytes&) = delete;

    // Null when the pages could not be had.
    uint8_t* data() const { return data_; }
    uint32_t size() const { return uint32_t(size_); }

private:
    size_t size_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

} // namespace test_support
