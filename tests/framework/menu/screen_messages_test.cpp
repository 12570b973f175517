// Screen messages over a menu scene: a root node whose children are text overlays carrying
// Framework_ScreenMessageString records with test lists (each list one tag, fired with its
// slot's node), built into groups of slots (copies of the node named from its signed name
// hash), shown on the dialogs' source, pushed aside, timed out once and reset.

#include "framework/menu/screen_messages.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_user_hooks.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuScene;
using test_support::TheMenuTestLog;

// Tags of a kind's lists: base + 0 reset, 1 show, 2 time-out, 3 pushed, 4 pushed further.
constexpr int32_t kMsgReset = 0, kMsgShow = 1, kMsgTimeOut = 2, kMsgPushed = 3, kMsgFurther = 4;
constexpr uint32_t kMsgListKeys[5] = {kScreenMessageResetListKey, kScreenMessageShowListKey,
                                      kScreenMessageTimeOutListKey, kScreenMessagePushedListKey,
                                      kScreenMessagePushedFurtherListKey};
constexpr uint32_t kMsgTable = 0x6601;

class MsgTableHooks : public MenuUserHooks {
public:
    ~MsgTableHooks() override
    {
        for (auto& [hash, table] : tables)
            table->Release();
    }
    CQResource* StringTable(uint32_t nameHash) override
    {
        auto found = tables.find(nameHash);
        return found != tables.end() ? found->second : nullptr;
    }
    std::map<uint32_t, StringTableResource*> tables;
};

class MsgScene {
public:
    MsgScene()
    {
        g_ticksBefore_ = test_support::g_testTicks;
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        if (GetFrameworkEventSource(EventSourceDialogs) == nullptr) {
            CreateFrameworkEventSource(EventSourceDialogs);
            madeSource_ = true;
        }
        hooks.tables[kMsgTable] = new StringTableResource(0, kMsgTable);
        previousHooks_ = SetMenuUserHooks(&hooks);
        // Copies of a message node are made by class name.
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        root = scene.Node(nullptr, "Messages");
    }
    ~MsgScene()
    {
        messages.reset();
        for (CQWorldNode* copy : copies_) {
            CQEntityClass* record = copy->EntityInstance();
            copy->EntityInstance() = nullptr;
            copy->Release();
            if (record != nullptr)
                record->Release();
        }
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        SetMenuUserHooks(previousHooks_);
        if (madeSource_)
            DestroyFrameworkEventSource(EventSourceDialogs);
        bSetTickSource(nullptr, 0);
        test_support::g_testTicks = g_ticksBefore_;
    }
    // A message node under the root with its overlay, key, copies and display time, and its
    // five lists tagged base + 0 to 4. The record is shared, so that copies hold the same one.
    BehaviourStringOverlay* Kind(const char* name, int32_t key, uint8_t copies, int32_t tagBase,
                                 float displayTime = 2.0f)
    {
        CQWorldNode* node = scene.Node(root, name, 0.0f, 0.0f, "Framework_ScreenMessageString");
        auto* overlay = new BehaviourStringOverlay(node);
        overlay->creationHash = HashName(BehaviourStringOverlay::kClassName);
        node->AddBehaviour(overlay);
        CQEntityClass* record = node->EntityInstance();
        record->flags |= CQEntityClass::kFlagShared;
        MenuScene::Set<int32_t>(record, kScreenMessageKeyKey, key);
        MenuScene::Set<uint8_t>(record, kScreenMessageCopiesKey, copies);
        MenuScene::Set<float>(record, kScreenMessageDisplayTimeKey, displayTime);
        for (int32_t l = 0; l < 5; ++l) {
            CQActionListEntry* list = test_support::MakeMenuTestList({test_support::Tag(tagBase + l)});
            lists_.push_back(list);
            MenuScene::Set<CQActionListEntry*>(record, kMsgListKeys[l], list);
        }
        return overlay;
    }
    void Build()
    {
        messages = std::make_unique<ScreenMessages>(root);
        for (uint32_t g = 0; g < messages->GroupCount(); ++g)
            for (uint32_t s = 1; s < messages->GroupAt(g).slots.Count(); ++s)
                copies_.push_back(messages->GroupAt(g).slots[s].node);
    }
    void Show(int32_t key, DialogTextRef text = {kMsgTable, 5}, CQResource* table = nullptr, uint32_t stringKey = 0)
    {
        SendFrameworkEvent(EventSourceDialogs, ShowScreenMessage(key, text, table, stringKey, nullptr, nullptr));
    }
    void ResetThrough(BehaviourStringOverlay* overlay)
    {
        SendFrameworkEvent(EventSourceDialogs, ResetScreenMessage(overlay));
    }
    // The fires since the last call, as {tag, slot}: a list takes its first step when it is
    // run, so most fire at once.
    std::vector<std::pair<int32_t, int32_t>> Fired()
    {
        std::vector<std::pair<int32_t, int32_t>> fired;
        for (const auto& fire : TheMenuTestLog().fires)
            fired.push_back({fire.tag, SlotOf(fire.node)});
        TheMenuTestLog().fires.clear();
        return fired;
    }
    // A frame of the messages' runner and time, after the clock moved on; what fired in it.
    std::vector<std::pair<int32_t, int32_t>> Frame(uint64_t ms = 50)
    {
        Fired();
        test_support::g_testTicks += ms;
        messages->Update();
        return Fired();
    }
    int32_t SlotOf(const CQWorldNode* node) const
    {
        for (uint32_t g = 0; g < messages->GroupCount(); ++g)
            for (uint32_t s = 0; s < messages->GroupAt(g).slots.Count(); ++s)
                if (messages->GroupAt(g).slots[s].node == node)
                    return int32_t(s);
        return -1;
    }
    uint8_t Flags(uint32_t group, uint32_t slot) const { return messages->GroupAt(group).slots[slot].flags; }

    MsgTableHooks hooks;
    MenuScene scene;
    CQWorldNode* root = nullptr;
    std::unique_ptr<ScreenMessages> messages;

private:
    uint64_t g_ticksBefore_ = 0;
    bool madeSource_ = false;
    MenuUserHooks* previousHooks_ = nullptr;
    std::vector<CQWorldNode*> copies_;
    std::vector<CQActionListEntry*> lists_;
};

TEST(ScreenMessageNames, CopiesAreNamedFromTheSignedHashIntoABoundedBuffer)
{
    char name[32];
    EXPECT_EQ(FormatScreenMessageCopyName(name, sizeof name, 0x12345678u, 2), 11);
    EXPECT_STREQ(name, "305419896_2");
    EXPECT_EQ(FormatScreenMessageCopyName(name, sizeof name, 0x80000000u, 17), 14);
    EXPECT_STREQ(name, "-2147483648_17");
    EXPECT_EQ(FormatScreenMessageCopyName(name, sizeof name, 0xffffffffu, 1), 4);
    EXPECT_STREQ(name, "-1_1");
    char small[5];
    EXPECT_EQ(FormatScreenMessageCopyName(small, sizeof small, 0x80000000u, 1), 4) << "cut, terminated";
    EXPECT_STREQ(small, "-214");
    EXPECT_EQ(FormatScreenMessageCopyName(nullptr, 8, 1, 1), 0);
}

TEST(ScreenMessageBuild, FirstOfAKeyWinsAndEachSlotIsResetOnce)
{
    MsgScene s;
    BehaviourStringOverlay* first = s.Kind("First", 3, 2, 100);
    s.Kind("Duplicate", 3, 4, 200);
    BehaviourStringOverlay* fallback = s.Kind("Fallback", 0, 0, 300);
    // A node without the class and a class node whose overlay shows no text are not collected.
    CQWorldNode* plain = s.scene.Node(s.root, "Plain");
    plain->AddBehaviour(new BehaviourStringOverlay(plain));
    CQWorldNode* picture = s.scene.Node(s.root, "Picture", 0.0f, 0.0f, "Framework_ScreenMessageString");
    picture->AddBehaviour(new korvex::overlay::BehaviourTextureOverlay(picture));
    // A negative name hash names the copy with a minus sign.
    first->node->NameHashField() = 0x80000005u;
    s.Build();
    ASSERT_EQ(s.messages->GroupCount(), 2u);
    EXPECT_EQ(s.messages->GroupAt(0).key, 3);
    ASSERT_EQ(s.messages->GroupAt(0).slots.Count(), 2u);
    EXPECT_EQ(s.messages->GroupAt(0).slots[0].overlay, first);
    CQWorldNode* copy = s.messages->GroupAt(0).slots[1].node;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, first->node);
    EXPECT_EQ(copy->NameHash(), HashName("-2147483643_1"));
    EXPECT_EQ(copy->Sector(), first->node->Sector());
    EXPECT_EQ(s.messages->GroupAt(1).key, 0);
    ASSERT_EQ(s.messages->GroupAt(1).slots.Count(), 1u) << "Copies 0 still gives the one slot";
    EXPECT_EQ(s.messages->GroupAt(1).slots[0].overlay, fallback);
    EXPECT_EQ(s.Fired(), (std::vector<std::pair<int32_t, int32_t>>{{100, 0}, {100, 1}, {300, 0}}))
        << "the reset lists, nothing of the duplicate";
}

TEST(ScreenMessageShow, SlotsFillInOrderPushTheShownOnesAndDropWhenFull)
{
    MsgScene s;
    s.Kind("Kind", 4, 3, 100);
    s.Build();
    s.Frame();
    s.Show(4);
    EXPECT_EQ(s.Fired(), (std::vector<std::pair<int32_t, int32_t>>{{100 + kMsgShow, 0}}));
    s.Show(4);
    EXPECT_EQ(s.Fired(), (std::vector<std::pair<int32_t, int32_t>>{{100 + kMsgPushed, 0}, {100 + kMsgShow, 1}}));
    s.Show(4);
    EXPECT_EQ(s.Fired(), (std::vector<std::pair<int32_t, int32_t>>{
                             {100 + kMsgPushed, 1}, {100 + kMsgFurther, 0}, {100 + kMsgShow, 2}}));
    s.Show(4);
    EXPECT_TRUE(s.Fired().empty()) << "every slot shows: dropped";
    for (uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(s.Flags(0, slot), ScreenMessages::kShown);
    // The middle one is taken down; the next message goes there and pushes the others.
    s.ResetThrough(s.messages->GroupAt(0).slots[1].overlay);
    EXPECT_EQ(s.Flags(0, 1), 0);
    EXPECT_EQ(s.Fired(), (std::vector<std::pair<int32_t, int32_t>>{{100 + kMsgReset, 1}}));
    s.Show(4);
    EXPECT_EQ(s.Fired(), (std::vector<std::pair<int32_t, int32_t>>{
                             {100 + kMsgPushed, 2}, {100 + kMsgFurther, 0}, {100 + kMsgShow, 1}}));
}

TEST(ScreenMessageShow, AnUnknownKeyUsesGroupZeroAndWithoutItNothingShows)
{
    {
        MsgScene s;
        s.Kind("Kind", 4, 1, 100);
        s.Kind("Any", 0, 1, 200);
        s.Build();
        s.Frame();
        s.Show(77);
        EXPECT_EQ(s.Fired(), (std::vector<std::pair<int32_t, int32_t>>{{200 + kMsgShow, 0}}));
    }
    {
        MsgScene s;
        s.Kind("Kind", 4, 1, 100);
        s.Build();
        s.Frame();
        s.Show(77);
        EXPECT_TRUE(s.Fired().empty());
        EXPECT_EQ(s.Flags(0, 0), 0);
    }
}

TEST(ScreenMessageShow, TheTextComesFromTheGivenTableElseTheReferencesElseIsEmpty)
{
    MsgScene s;
    BehaviourStringOverlay* overlay = s.Kind("Kind", 4, 1, 100);
    s.Build();
    StringTableResource* given = s.hooks.tables.at(kMsgTable);
    StringTableResource other(0, 0x6602);
    s.Show(4, {kMsgTable, 5}, &other, 9);
    EXPECT_EQ(overlay->table, &other);
    EXPECT_EQ(overlay->stringId, 9u);
    s.ResetThrough(overlay);
    s.Show(4, {kMsgTable, 6}, &other, 0);
    EXPECT_EQ(overlay->table, given) << "no string key: the reference's table";
    EXPECT_EQ(overlay->stringId, 6u);
    s.ResetThrough(overlay);
    s.Show(4, {0x6699, 6});
    EXPECT_EQ(overlay->table, nullptr) << "a table that is not loaded leaves the text empty";
    s.ResetThrough(overlay);
}

TEST(ScreenMessageUpdate, TimesOutOnceAndStaysUntilReset)
{
    MsgScene s;
    BehaviourStringOverlay* overlay = s.Kind("Kind", 4, 1, 100, 1.0f);
    s.Build();
    s.Frame();
    s.Show(4);
    s.Frame();
    EXPECT_TRUE(s.Frame(900).empty()) << "0.95 s";
    EXPECT_EQ(s.Frame(100), (std::vector<std::pair<int32_t, int32_t>>{{100 + kMsgTimeOut, 0}})) << "1.05 s";
    EXPECT_EQ(s.Flags(0, 0), ScreenMessages::kShown | ScreenMessages::kTimedOut);
    EXPECT_TRUE(s.Frame(5000).empty()) << "once";
    s.Show(4);
    EXPECT_TRUE(s.Fired().empty()) << "a timed-out slot stays in use";
    s.ResetThrough(overlay);
    EXPECT_EQ(s.Flags(0, 0), 0);
    s.Show(4);
    s.Frame();
    EXPECT_EQ(s.Flags(0, 0), ScreenMessages::kShown);
}

} // namespace
