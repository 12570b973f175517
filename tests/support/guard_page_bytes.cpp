#include "support/guard_page_bytes.h"

#include <windows.h>

#include <cstring>

namespace test_support {

namespace {

constexpr size_t kPage = 4096;

} // namespace

GuardPageBytes::GuardPageBytes(const std::vector<uint8_t>& bytes) : size_(bytes.size())
{
    const size_t pages = (size_ + kPage - 1) / kPage;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, (pages + 1) * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr)
        return;
    DWORD old = 0;
    VirtualProtect(base_ + pages * kPage, kPage, PAGE_NOACCESS, &old);
    data_ = base_ + pages * kPage - size_;
    if (size_ != 0)
        std::memcpy(data_, bytes.data(), size_);
}

GuardPageBytes::~GuardPageBytes()
{
    if (base_ != nullptr)
        VirtualFree(base_, 0, MEM_RELEASE);
}

} // namespace test_support
