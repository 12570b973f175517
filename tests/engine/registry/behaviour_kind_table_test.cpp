// The behaviour kind table: short names of world data to behaviour classes and kinds.

#include "engine/registry/behaviour_kind_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/base/name_hash.h"

namespace {

class BehaviourKinds : public ::testing::Test {
protected:
    void SetUp() override { HashBehaviourKindTable(); }
};

TEST_F(BehaviourKinds, ShortNamesFindTheirClassAndKindIgnoringCase)
{
    struct Case {
        const char* shortName;
        const char* className;
        int32_t kind;
    };
    const Case cases[] = {
        {"trigger_plane", "CQBehaviourTriggerPlane", 47},
        {"PROP", "CQBehaviourProp", 28},
        {"joint", "korvex::engine::BehaviourJointBase", 16},
        {"videotextureoverlay", "korvex::overlay::BehaviourVideoTextureOverlay", 23},
        {"user", "CQBehaviour", 1},
    };
    for (const Case& c : cases) {
        const BehaviourKindRecord* record = FindBehaviourKindByName(c.shortName);
        ASSERT_NE(record, nullptr) << c.shortName;
        EXPECT_STREQ(record->className, c.className);
        EXPECT_EQ(record->classNameHash, HashName(c.className));
        EXPECT_EQ(record->kind, c.kind);
    }
    EXPECT_EQ(FindBehaviourKindByName("dummy"), nullptr);
    EXPECT_EQ(FindBehaviourKindByName("trigger"), nullptr);
}

TEST_F(BehaviourKinds, AKindFindsTheFirstRowOfThatKind)
{
    EXPECT_STREQ(FindBehaviourKindByKind(47)->className, "CQBehaviourTriggerBox");
    EXPECT_STREQ(FindBehaviourKindByKind(23)->shortName, "containeroverlay");
    EXPECT_STREQ(FindBehaviourKindByKind(3)->shortName, "audioeffect_emitter");
    for (int32_t kind : {0, 2, 12, 15, 20, 21, 22, 25, 27, 29, 30, 33, 34, 35, 36, 45, 46, 49, 50})
        EXPECT_EQ(FindBehaviourKindByKind(kind), nullptr) << kind;
}

TEST_F(BehaviourKinds, FortyRowsEndInTheEmptyKind)
{
    int rows = 0;
    while (BehaviourKindTable[rows].shortName != nullptr) {
        EXPECT_EQ(BehaviourKindTable[rows].shortNameHash, HashName(BehaviourKindTable[rows].shortName));
        ++rows;
    }
    EXPECT_EQ(rows, 40);
    EXPECT_EQ(BehaviourKindTable[40].kind, kEmptyBehaviourKind);
    EXPECT_EQ(BehaviourKindTable[40].className, nullptr);
}

} // namespace
