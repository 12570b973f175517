#include "support/guarded_bytes.h"

#include <windows.h>

#include <cstring>

namespace test_support {

namespace {
constexpr size_t kPage = 4096;
} // namespace

GuardedBytes::GuardedBytes(const std::vector<uint8_t>& bytes) : size_(bytes.size())
{
    pages_ = (size_ + kPage - 1) / kPage + 1;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, (pages_ + 1) * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(base_ + pages_ * kPage, kPage, PAGE_NOACCESS, &old);
    data_ = base_ + pages_ * kPage - size_;
    if (size_ != 0)
        std::memcpy(data_, bytes.data(), size_);
}

GuardedBytes::~GuardedBytes()
{
    VirtualFree(base_, 0, MEM_RELEASE);
}

} // namespace test_support
