#include "maths/typed_message.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct ModePushed : TypedDelegate<ModePushed> {
    uint32_t mode = 0;
    float weight = 0;
};

// The same layout as ModePushed, but another class.
struct ModePopped : TypedDelegate<ModePopped> {
    uint32_t mode = 0;
    float weight = 0;
};

struct Quit : TypedDelegate<Quit> {};

TEST(TypedMessage, ClassesWithSameLayoutHaveDifferentIds)
{
    ModePushed pushed;
    ModePopped popped;
    EXPECT_NE(ModePushed::TypeId(), ModePopped::TypeId());
    EXPECT_TRUE(pushed.IsType(ModePushed::TypeId()));
    EXPECT_FALSE(pushed.IsType(ModePopped::TypeId()));
    EXPECT_FALSE(popped.IsType(ModePushed::TypeId()));
    EXPECT_FALSE(pushed.IsType(nullptr));
    EXPECT_EQ(pushed.GetTypeId(), ModePushed::TypeId());
}

TEST(TypedMessage, SizeIsTheCompleteObject)
{
    Quit quit;
    ModePushed pushed;
    const Delegate& asBase = pushed;
    EXPECT_EQ(quit.GetSize(), sizeof(void*));
    EXPECT_EQ(asBase.GetSize(), sizeof(ModePushed));
}

TEST(TypedMessage, CloneCopiesPayloadAndIdentity)
{
    ModePushed pushed;
    pushed.mode = 0xABCD1234u;
    pushed.weight = 2.5f;
    const Delegate& asBase = pushed;

    alignas(16) unsigned char storage[64];
    ASSERT_LE(asBase.GetSize(), sizeof(storage));
    Delegate* clone = asBase.CloneInto(storage);
    ASSERT_EQ(static_cast<void*>(clone), static_cast<void*>(storage));
    EXPECT_TRUE(clone->IsType(ModePushed::TypeId()));
    EXPECT_EQ(clone->GetTypeId(), ModePushed::TypeId());
    auto* copy = static_cast<ModePushed*>(clone);
    EXPECT_EQ(copy->mode, 0xABCD1234u);
    EXPECT_EQ(copy->weight, 2.5f);
    clone->~Delegate();

    EXPECT_EQ(asBase.CloneInto(nullptr), nullptr);
}

} // namespace
