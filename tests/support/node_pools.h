#pragma once
// Collision node pools for a test that makes worlds or trees: made when none exist, and
// destroyed again at the end of the scope; pools that existed before are left as they are.

namespace test_support {

class ScopedNodePools {
public:
    ScopedNodePools();
    ~ScopedNodePools();
    ScopedNodePools(const ScopedNodePools&) = delete;
    ScopedNodePools& operator=(const ScopedNodePools&) = delete;

private:
    bool made_ = false;
};

} // namespace test_support
