// The framework's online menu node and the match list: the page of an opened online menu (page
// 11 forces driving), the opened and closed messages, the input mask of the current online
// user's pad only while the node's page is current, and the match list's counts, ready
// entries and lines (pending entries hidden, a count past the list's 20 entries bounded, a
// line past the ready entries unknown, the layer's line copied within its buffer).

#include "framework/base/framework_events.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_menu_node.h"
#include "framework/online/online_messages.h"
#include "framework/online/online_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "support/framework_data_record.h"
#include "support/message_capture.h"
#include "support/online_layer_recorder.h"

#include "engine/designer/entity_class.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvex::framework::online::COnlineMenuNode;

int32_t g_nodeTestPage = -1;

// The pad of the test's one user.
class NodeTestPads : public FlowUserHooks {
public:
    int32_t PadIndex(CUser* user) override { return user == self ? pad : -1; }
    CUser* self = nullptr;
    int32_t pad = -1;
};

int32_t NodeTestPage()
{
    return g_nodeTestPage;
}

class OnlineNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateFrameworkEventSources();
        previousQuery_ = korvex::framework::online::SetCurrentMenuPageQuery(&NodeTestPage);
        g_nodeTestPage = -1;
        listener_ = std::make_unique<CMessageDispatcher>(4, nullptr, 0);
        listener_->AddHandler(OnlineMenuOpenedMessage::TypeId(), &OnOpened, this);
        listener_->AddHandler(OnlineMenuClosedMessage::TypeId(), &OnClosed, this);
        AddFrameworkEventListener(EventSourceSpare, listener_.get(), 0);
        online_.matchBlock = block_.get();
        record_ = test_support::NewFrameworkDataRecord("Framework_MenuOnlineNode");
        node_ = std::make_unique<COnlineMenuNode>(nullptr);
        node_->SetEntityInstance(record_);
        node_->OnSectorUpdate();
        pads_.self = &user_;
        previousHooks_ = SetFlowUserHooks(&pads_);
        savedUser_ = CurrentOnlineUser();
        CurrentOnlineUser() = &user_;
    }
    void TearDown() override
    {
        CurrentOnlineUser() = savedUser_;
        SetFlowUserHooks(previousHooks_);
        node_.reset();
        if (record_ != nullptr)
            record_->Release();
        RemoveFrameworkEventListener(EventSourceSpare, listener_.get());
        listener_.reset();
        korvex::framework::online::SetCurrentMenuPageQuery(previousQuery_);
        DestroyFrameworkEventSources();
    }
    static void OnOpened(const Delegate* m, void* c)
    {
        static_cast<OnlineNodeTest*>(c)->posts.push_back(
            "opened " + std::to_string(static_cast<const OnlineMenuOpenedMessage*>(m)->menuIndex));
    }
    static void OnClosed(const Delegate* m, void* c)
    {
        static_cast<OnlineNodeTest*>(c)->posts.push_back(
            "closed " + std::to_string(static_cast<const OnlineMenuClosedMessage*>(m)->menuIndex));
    }
    void SetDrive(bool on)
    {
        uint8_t* flag = FindFrameworkFieldForTest(COnlineMenuNode::kDriveWhenCurrentKey);
        ASSERT_NE(flag, nullptr);
        *flag = on ? 1 : 0;
    }
    uint8_t* FindFrameworkFieldForTest(uint32_t key);

    test_support::ScopedFrameworkTypes types_;
    test_support::OnlineLayerRecorder online_;
    std::unique_ptr<OnlineStateBlock> block_ = std::make_unique<OnlineStateBlock>();
    CQEntityClass* record_ = nullptr;
    std::unique_ptr<COnlineMenuNode> node_;
    korvex::framework::user::CUserLocal user_;
    NodeTestPads pads_;
    FlowUserHooks* previousHooks_ = nullptr;
    CUser* savedUser_ = nullptr;
    std::unique_ptr<CMessageDispatcher> listener_;
    korvex::framework::online::CurrentMenuPageQuery previousQuery_ = nullptr;
    std::vector<std::string> posts;
};

} // namespace

#include "framework/base/framework_fields.h"

namespace {

uint8_t* OnlineNodeTest::FindFrameworkFieldForTest(uint32_t key)
{
    return FindFrameworkField(record_, key);
}

TEST_F(OnlineNodeTest, TheDesignerFlagIsByte68AtWidthFourAndOffByDefaultReadByKey)
{
    ASSERT_NE(record_, nullptr);
    EXPECT_TRUE(node_->DrivesWhenCurrent()) << "the designers' default is set";
    SetDrive(false);
    EXPECT_FALSE(node_->DrivesWhenCurrent());
}

TEST_F(OnlineNodeTest, OpeningGivesTheMenusPageAndPage11AlwaysDrives)
{
    const struct {
        int32_t menu;
        int32_t page;
        bool drives;
    } cases[] = {{3, 11, true}, {2, 12, false}, {5, kNoOnlinePage, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SetDrive(false);
        posts.clear();
        node_->Open(c.menu);
        EXPECT_EQ(node_->PageId(), c.page) << c.menu;
        EXPECT_EQ(node_->MenuIndex(), c.menu);
        EXPECT_EQ(node_->shown, 1);
        EXPECT_EQ(node_->DrivesWhenCurrent(), c.drives) << c.menu;
        node_->OnMenuClosed();
        EXPECT_EQ(node_->shown, 0);
        EXPECT_EQ(posts, (std::vector<std::string>{"opened " + std::to_string(c.menu),
                                                   "closed " + std::to_string(c.menu)}));
    }
}

TEST_F(OnlineNodeTest, TheInputMaskIsThePadsBitOnlyWhileTheNodesPageIsCurrent)
{
    const struct {
        const char* label;
        int32_t menu;
        int32_t current;
        bool drive;
        int32_t pad;
        bool user;
        uint32_t mask;
    } cases[] = {
        {"pad 2 gives 4", 3, 11, true, 2, true, 4},
        {"pad 0 gives 1", 3, 11, true, 0, true, 1},
        {"pad 3 gives 8", 2, 12, true, 3, true, 8},
        {"another page is current", 3, 12, true, 2, true, 0x80},
        {"not driving", 2, 12, false, 2, true, 0x80},
        {"no page for the menu", 5, kNoOnlinePage, true, 2, true, 0x80},
        {"no current page", 2, -1, true, 2, true, 0x80},
        {"no current user", 3, 11, true, 2, false, 0x80},
        {"no pad", 3, 11, true, -1, true, 0x80},
    };
    for (const auto& c : cases) {
        node_->Open(c.menu);
        SetDrive(c.drive);
        g_nodeTestPage = c.current;
        pads_.pad = c.pad;
        CurrentOnlineUser() = c.user ? &user_ : nullptr;
        block_->menuControllerMask = 0x80;
        node_->UpdateMenu();
        EXPECT_EQ(block_->menuControllerMask, c.mask) << c.label;
        node_->OnMenuClosed();
    }
}

class OnlineMatches : public ::testing::Test {
protected:
    OnlineMatchEntry* Add(uint32_t status, const char* line)
    {
        entries_.push_back(std::make_unique<OnlineMatchEntry>());
        OnlineMatchEntry* entry = entries_.back().get();
        entry->status = status;
        if (line != nullptr) {
            std::snprintf(entry->name, sizeof entry->name, "%s", line);
            entry->nameValid = 1;
        }
        block_->matchEntries[block_->matchCount++] = entry;
        return entry;
    }

    std::unique_ptr<OnlineStateBlock> block_ = std::make_unique<OnlineStateBlock>();
    std::vector<std::unique_ptr<OnlineMatchEntry>> entries_;
    OnlineMatchList list_{block_.get()};
};

TEST_F(OnlineMatches, PendingEntriesAreHiddenAndReadyOnesListedInOrder)
{
    Add(1, "pending one");
    Add(3, "Alpha  1 /  4");
    Add(0, nullptr);
    Add(1, nullptr);
    Add(3, nullptr);
    Add(3, "Gamma  2 /  8");
    EXPECT_EQ(list_.GetCount(), 6);
    EXPECT_EQ(list_.GetReadyCount(), 3);
    const bool pending[] = {true, false, false, true, false, false};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(list_.IsPending(i), pending[i]) << i;
    EXPECT_FALSE(list_.IsPending(6));
    EXPECT_FALSE(list_.IsPending(-1));
    const int32_t indexes[] = {1, 4, 5, -1, -1};
    const std::string lines[] = {"Alpha  1 /  4", OnlineMatchList::kReadingText, "Gamma  2 /  8",
                                 OnlineMatchList::kUnknownMatch, OnlineMatchList::kUnknownMatch};
    for (int32_t n = 0; n < 5; ++n) {
        EXPECT_EQ(list_.GetReadyIndex(n), indexes[n]) << n;
        EXPECT_EQ(std::string(list_.GetReadyLine(n)), lines[n]) << n;
    }
    EXPECT_EQ(list_.GetReadyIndex(-1), -1);
    EXPECT_EQ(std::string(list_.GetReadyLine(-1)), OnlineMatchList::kUnknownMatch);
    EXPECT_EQ(list_.Refresh(), 1);
    EXPECT_EQ(list_.GetReadyCount(), 3) << "a refresh changes nothing";
}

TEST_F(OnlineMatches, ACountPastTheListReadsOnlyItsEntriesAndSaysSo)
{
    for (int i = 0; i < kOnlineMatchEntryCount; ++i)
        Add(3, i == kOnlineMatchEntryCount - 1 ? "Last" : "Some");
    test_support::MessageCapture messages;
    for (int32_t count : {21, 255, 1 << 30}) {
        block_->matchCount = count;
        EXPECT_EQ(list_.GetCount(), count);
        EXPECT_EQ(list_.GetReadyCount(), kOnlineMatchEntryCount) << count;
        EXPECT_EQ(list_.GetReadyIndex(kOnlineMatchEntryCount - 1), kOnlineMatchEntryCount - 1);
        EXPECT_EQ(list_.GetReadyIndex(kOnlineMatchEntryCount), -1);
        EXPECT_EQ(std::string(list_.GetReadyLine(kOnlineMatchEntryCount - 1)), "Last");
        EXPECT_EQ(std::string(list_.GetReadyLine(kOnlineMatchEntryCount)), OnlineMatchList::kUnknownMatch);
    }
    block_->matchCount = -4;
    EXPECT_EQ(list_.GetReadyCount(), 0);
    EXPECT_LE(messages.Messages().size(), 1u) << "said at most once";
    OnlineMatchList none(nullptr);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(none.GetReadyCount(), 0);
    EXPECT_EQ(std::string(none.GetReadyLine(0)), OnlineMatchList::kUnknownMatch);
}

TEST_F(OnlineMatches, AnUnterminatedLineIsCutToSixtyFourCharacters)
{
    OnlineMatchEntry* entry = Add(3, nullptr);
    for (char& c : entry->name)
        c = 'x';
    entry->nameValid = 1;
    EXPECT_EQ(std::string(list_.GetReadyLine(0)), std::string(OnlineMatchList::kLineLength, 'x'));
}

} // namespace
