#pragma once
// Bytes for a reader under test that end where a page that may not be touched begins: a read
// past their end stops the test program at once instead of passing unseen.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<uint8_t>& bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* data() const { return data_; }
    uint32_t size() const { return uint32_t(size_); }

private:
    size_t size_;
    size_t pages_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

} // namespace test_support
