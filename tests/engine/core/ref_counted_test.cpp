#include "engine/core/ref_counted.h"

#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

namespace {

struct Counted : CQRefCounted {
    explicit Counted(int* live) : live_(live) { ++*live_; }
    ~Counted() override { --*live_; }
    int* live_;
};

TEST(RefCounted, LastReleaseDestroysAndAnswersZero)
{
    int live = 0;
    Counted* once = new Counted(&live);
    EXPECT_EQ(once->RefCount(), 1);
    EXPECT_EQ(once->Release(), 0);
    EXPECT_EQ(live, 0);

    Counted* shared = new Counted(&live);
    shared->AddRef();
    EXPECT_EQ(shared->Release(), 1);
    EXPECT_EQ(live, 1) << "still referenced";
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_EQ(live, 0);
}

// An owner that keeps its objects in its own storage overrides Destroy.
struct Pooled : CQRefCounted {
    void Destroy() override { ++destroyed; }
    int destroyed = 0;
};

TEST(RefCounted, DestroyOverrideRunsInsteadOfDelete)
{
    Pooled pooled;
    pooled.AddRef();
    pooled.Release();
    EXPECT_EQ(pooled.destroyed, 0);
    EXPECT_EQ(pooled.Release(), 0);
    EXPECT_EQ(pooled.destroyed, 1);
}

TEST(NamedRefCounted, KeepsTheHashOfItsName)
{
    CQNamedRefCounted named("CQDisplayContext");
    EXPECT_EQ(named.NameHash(), HashName("cqdisplaycontext"));
    EXPECT_EQ(named.RefCount(), 1);
    CQNamedRefCounted unnamed(nullptr);
    EXPECT_EQ(unnamed.NameHash(), 0u);
}

} // namespace
