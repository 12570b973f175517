// The cursor manager from a Framework_Controller_Properties record: the cursors it makes for the
// node set (a stand-in of one group and one node), whether they start hidden, the nested show
// counts, the state and visibility changes it reports, the filters it makes and the messages it
// takes on the framework event sources.

#include "framework/input/cursor_manager.h"

#include "engine/core/blend_curves.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/class_registry.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_schema.h"
#include "framework/base/framework_settings.h"
#include "framework/registration/framework_registration.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/cursor_node_set_stand_in.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::cursor;
using test_support::StandInCursorNodesPort;
using test_support::StandInCursorNodeSet;

constexpr uint16_t kShowCursors = 0x200;
constexpr uint16_t kDebugPass = 0x100;
constexpr uint16_t kScripted = 0x40;
constexpr int32_t kSources[] = {EventSourceUsers, EventSourceCursors, EventSourcePads};

int g_userA = 0;
CUser* const kUserA = reinterpret_cast<CUser*>(&g_userA);
int g_userB = 0;
CUser* const kUserB = reinterpret_cast<CUser*>(&g_userB);

class CursorManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterFrameworkTypeModule();
        savedProject_ = GetFrameworkProjectValues();
        for (int32_t source : kSources)
            ASSERT_NE(CreateFrameworkEventSource(source), nullptr);
        StandInCursorNodeSet::Log().clear();
        record_ = MakeRecord();
        port_.users = {kUserA};
    }
    void TearDown() override
    {
        manager_.reset();
        FreeRefCountedFactoryTable();
        for (int32_t source : kSources)
            DestroyFrameworkEventSource(source);
        if (record_ != nullptr)
            record_->Release();
        ClearTypeModules();
        GetFrameworkProjectValues() = savedProject_;
        SetCursorSystemActive(false);
        StandInCursorNodeSet::Log().clear();
    }

    // The record with its defaults and no node names (no world to find them in).
    static CQEntityClass* MakeRecord()
    {
        const TypeDescriptor* d = FindFrameworkDataClass(kControllerPropertiesClass);
        if (d == nullptr)
            return nullptr;
        CQEntityClass* e = d->factory(nullptr, alignof(CQEntityClass), uint32_t(sizeof(CQEntityClass) + d->size));
        e->InitDefaults(nullptr);
        for (uint32_t key : {kCursorControllerNodeField, kCursorRootNodeField, kCursorImageNodeField}) {
            uint8_t* field = FindFrameworkField(e, key);
            if (field != nullptr)
                std::memset(field, 0, 4);  // the name hash
        }
        return e;
    }
    template <class T>
    void Set(uint32_t key, T value)
    {
        uint8_t* field = FindFrameworkField(record_, key);
        ASSERT_NE(field, nullptr);
        std::memcpy(field, &value, sizeof value);
    }

    // Registers the cursor kind the project flags choose, then sets the manager up.
    void Start(uint16_t projectFlags, bool enabled = true)
    {
        GetFrameworkProjectValues().flags = projectFlags;
        AllocRefCountedFactoryTable(4);
        const ClassRows<RefCountedClassRow> rows = ControllerAndCursorRows(projectFlags);
        for (size_t i = 0; i < rows.count; ++i) {
            const RefCountedClassRow& row = rows.rows[i];
            if (std::strcmp(row.name, CCursor::kClassName) == 0)
                RegisterRefCountedType(row.name, row.alignment, 1, 0, row.size, row.create, row.construct);
        }
        Set<uint8_t>(kCursorsEnabledField, enabled ? 1 : 0);
        manager_ = std::make_unique<CursorManager>();
        manager_->Setup(record_, nullptr, StandInCursorNodesPort::Users());
    }
    CCursor* Cursor() const { return manager_->ListCount() > 0 ? manager_->List().cursors[0] : nullptr; }
    static int Count(const std::string& entry)
    {
        const auto& log = StandInCursorNodeSet::Log();
        return int(std::count(log.begin(), log.end(), entry));
    }
    static bool Logged(const std::string& prefix)
    {
        for (const std::string& e : StandInCursorNodeSet::Log())
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    StandInCursorNodesPort port_;
    CQEntityClass* record_ = nullptr;
    std::unique_ptr<CursorManager> manager_;
    FrameworkProjectValues savedProject_{};
};

TEST_F(CursorManagerTest, RecordWithCursorsOffMakesNothing)
{
    ASSERT_NE(record_, nullptr);
    Start(kShowCursors, false);
    EXPECT_EQ(manager_->ListCount(), 0);
    EXPECT_EQ(manager_->NodeSet(), nullptr);
    EXPECT_FALSE(IsCursorSystemActive());
    CursorList list;
    list.count = 5;
    manager_->GetCursorList(kUserA, &list);
    EXPECT_EQ(list.count, 0);
}

TEST_F(CursorManagerTest, SetupMakesOneCursorForTheNodeSetWithTheRecordsValues)
{
    ASSERT_NE(record_, nullptr);
    Set<float>(kCursorSpeedField, 5.5f);
    Start(kShowCursors);
    EXPECT_TRUE(IsCursorSystemActive());
    ASSERT_EQ(manager_->ListCount(), 1);
    ASSERT_EQ(manager_->List().count, 1);
    CCursor* cursor = Cursor();
    EXPECT_EQ(cursor->owner, kUserA);
    EXPECT_EQ(cursor->index, 0);
    EXPECT_FLOAT_EQ(cursor->speed, 5.5f);
    EXPECT_EQ(cursor->engineController, nullptr);  // no controller node
    EXPECT_FLOAT_EQ(cursor->bounds.width, 2);
    EXPECT_FLOAT_EQ(cursor->bounds.height, 2);
    EXPECT_FLOAT_EQ(cursor->bounds.centreX, 0);
    EXPECT_FLOAT_EQ(cursor->bounds.centreY, 0);
    EXPECT_EQ(port_.made->bound, cursor);
    CursorList list;
    manager_->GetCursorList(kUserB, &list);  // whatever the user
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.cursors[0], cursor);
}

// The node set decides how many cursors exist: none without groups or nodes, and never more
// than one.
struct NodeCountCase {
    const char* name;
    int32_t groups, nodes;
    int32_t cursors;
};

void PrintTo(const NodeCountCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorManagerNodesTest : public CursorManagerTest, public ::testing::WithParamInterface<NodeCountCase> {};

TEST_P(CursorManagerNodesTest, MakesACursorPerNodeUpToTheCapacity)
{
    const NodeCountCase& c = GetParam();
    port_.groups = c.groups;
    port_.nodes = c.nodes;
    Start(kShowCursors);
    EXPECT_EQ(manager_->List().count, c.cursors);
    EXPECT_TRUE(IsCursorSystemActive());
}

INSTANTIATE_TEST_SUITE_P(Sets, CursorManagerNodesTest,
                         ::testing::Values(NodeCountCase{"NoGroup", 0, 1, 0}, NodeCountCase{"NoNode", 1, 0, 0},
                                           NodeCountCase{"OneOfEach", 1, 1, 1},
                                           NodeCountCase{"MoreThanTheRoom", 3, 4, 1}),
                         test_support::CaseNameFrom(&NodeCountCase::name));

TEST_F(CursorManagerTest, WithoutCursorNodesThereIsNoCursor)
{
    // The real node set, of a record that names no cursor root: no group, no node.
    CursorNodesPort* stand = SetCursorNodesPort(nullptr);
    Start(kShowCursors);
    EXPECT_NE(manager_->NodeSet(), nullptr);
    EXPECT_EQ(manager_->List().count, 0);
    manager_->Update();
    SetCursorNodesPort(stand);
}

// Whether the cursors start shown, and which kind the registration chose.
struct StartCase {
    const char* name;
    uint16_t flags;
    bool shown;
    const char* kind;
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorManagerStartTest : public CursorManagerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(CursorManagerStartTest, StartsHiddenUnlessTheProjectShowsThem)
{
    const StartCase& c = GetParam();
    Start(c.flags);
    ASSERT_NE(Cursor(), nullptr);
    EXPECT_EQ(Cursor()->NameHash(), HashName(c.kind));
    EXPECT_EQ(Cursor()->IsVisible(), c.shown);
    EXPECT_EQ(manager_->ShowCount(0), c.shown ? 1 : 0);
    EXPECT_EQ((manager_->ShownByte(0) & CursorManager::kShown) != 0, c.shown);
    EXPECT_EQ((manager_->ShownByte(0) & CursorManager::kWasVisible) != 0, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CursorManagerStartTest,
    ::testing::Values(StartCase{"NoFlags", 0, false, "CCursorUser"},
                      StartCase{"ShowBit", kShowCursors, true, "CCursorUser"},
                      StartCase{"ShowBitWithDebugPass", kShowCursors | kDebugPass, false, "CCursorUser"},
                      StartCase{"DebugPassOnly", kDebugPass, false, "CCursorUser"},
                      StartCase{"ScriptedShown", kScripted | kShowCursors, true, "CCursorNull"},
                      StartCase{"ScriptedHidden", kScripted, false, "CCursorNull"}),
    test_support::CaseNameFrom(&StartCase::name));

TEST_F(CursorManagerTest, ShowCountsNest)
{
    Start(0);  // hidden: count 0
    ASSERT_NE(Cursor(), nullptr);
    SendFrameworkEvent(EventSourceCursors, ShowCursorsMessage(1));
    SendFrameworkEvent(EventSourceCursors, ShowCursorsMessage(1));
    SendFrameworkEvent(EventSourceCursors, ShowCursorsMessage(0));
    EXPECT_TRUE(Cursor()->IsVisible());
    EXPECT_EQ(manager_->ShowCount(0), 1);
    SendFrameworkEvent(EventSourceCursors, ShowCursorsMessage(0));
    EXPECT_FALSE(Cursor()->IsVisible());
    // One cursor by index: another index changes nothing.
    SendFrameworkEvent(EventSourceCursors, ShowCursorMessage(1, 3));
    EXPECT_EQ(manager_->ShowCount(0), 0);
    SendFrameworkEvent(EventSourceCursors, ShowCursorMessage(1, 0));
    EXPECT_EQ(manager_->ShowCount(0), 1);
    EXPECT_TRUE(Cursor()->IsVisible());
}

// A component raises state 2 once and nobody claims the cursor afterwards: one change 0 -> 2.
TEST_F(CursorManagerTest, AClaimedStateChangeIsReportedOnce)
{
    Start(kShowCursors);
    ASSERT_NE(Cursor(), nullptr);
    Cursor()->RaiseState(kCursorStateSelect);
    manager_->Update();
    EXPECT_EQ(Count("State 0>2"), 1);
    EXPECT_EQ(manager_->LastState(0), 2);
    EXPECT_EQ(Cursor()->state, 0);  // reset at the end of the update
    manager_->Update();
    manager_->Update();
    EXPECT_EQ(Count("State 0>2"), 1);
    EXPECT_FALSE(Logged("State 2>"));
    EXPECT_EQ(manager_->LastState(0), 2);
    EXPECT_EQ(Count("Update"), 3);
    // Claimed again at 0: reported as 2 -> 0.
    Cursor()->RaiseState(kCursorStateNone);
    manager_->Update();
    EXPECT_EQ(Count("State 2>0"), 1);
}

TEST_F(CursorManagerTest, HidingRefreshesTheNodesAndForgetsTheState)
{
    Start(kShowCursors);
    ASSERT_NE(Cursor(), nullptr);
    Cursor()->RaiseState(kCursorStateAware);
    manager_->Update();
    EXPECT_FALSE(Logged("Visible"));
    SendFrameworkEvent(EventSourceCursors, ShowCursorsMessage(0));
    manager_->Update();
    EXPECT_EQ(Count("Visible 0"), 1);
    EXPECT_EQ(manager_->LastState(0), 0);
    // Something else making it visible does not stand while the show count is 0.
    Cursor()->SetVisible(1);
    manager_->Update();
    EXPECT_FALSE(Cursor()->IsVisible());
    EXPECT_EQ(Count("Visible 0"), 1);
    SendFrameworkEvent(EventSourceCursors, ShowCursorsMessage(1));
    manager_->Update();
    EXPECT_EQ(Count("Visible 1"), 1);
}

// Filtering switched on or off, the kind, and whether filters exist.
struct FilterCase {
    const char* name;
    uint8_t filtering;
    int32_t kind;
    bool made;
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorManagerFilterTest : public CursorManagerTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(CursorManagerFilterTest, MakesTwoFiltersOfTheKindOrNone)
{
    const FilterCase& c = GetParam();
    Set<uint8_t>(kCursorFilteringField, c.filtering);
    Set<int32_t>(kCursorFilterKindField, c.kind);
    Start(kShowCursors);
    ASSERT_NE(Cursor(), nullptr);
    EXPECT_EQ(Cursor()->filters[0] != nullptr, c.made);
    EXPECT_EQ(Cursor()->filters[1] != nullptr, c.made);
    if (c.made) {
        EXPECT_NE(Cursor()->filters[0], Cursor()->filters[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CursorManagerFilterTest,
                         ::testing::Values(FilterCase{"Trend", 1, 0, true}, FilterCase{"Threshold", 1, 1, true},
                                           FilterCase{"Double", 1, 2, true}, FilterCase{"Average", 1, 3, true},
                                           FilterCase{"UnknownKind", 1, 4, false},
                                           FilterCase{"NegativeKind", 1, -1, false},
                                           FilterCase{"FilteringOff", 0, 3, false}),
                         test_support::CaseNameFrom(&FilterCase::name));

// Kind 3 averages over the record's window: a first sample of 1 after four zeros.
TEST_F(CursorManagerTest, AverageFilterTakesTheRecordsWindow)
{
    Set<int32_t>(kCursorFilterKindField, kCursorFilterAverage);
    Set<uint32_t>(kAverageWindowField, 4);
    Start(kShowCursors);
    ASSERT_NE(Cursor(), nullptr);
    EXPECT_FLOAT_EQ(Cursor()->filters[0]->Filter(1.0f, 1), 0.2f);  // (1 + 4 x 0) / 5
    EXPECT_FLOAT_EQ(Cursor()->filters[1]->Filter(1.0f, 0), 0.2f);  // y is its own filter
}

TEST_F(CursorManagerTest, MessagesSetOwnerPadDriverAndRefresh)
{
    Start(kShowCursors);
    ASSERT_NE(Cursor(), nullptr);
    SendFrameworkEvent(EventSourceUsers, SetCursorOwnerMessage(kUserB));
    EXPECT_EQ(Cursor()->owner, kUserB);

    const int32_t present[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const int32_t absent[8] = {0, 1, 1, 1, 0, 0, 0, 0};
    SendFrameworkEvent(EventSourcePads, PadStatesMessage(present));
    EXPECT_NE(Cursor()->flags & CCursor::kFlagPadPresent, 0);
    EXPECT_EQ(Count("Visible 1"), 1);
    SendFrameworkEvent(EventSourcePads, PadStatesMessage(absent));
    EXPECT_EQ(Cursor()->flags & CCursor::kFlagPadPresent, 0);
    SendFrameworkEvent(EventSourceUsers, UserModeMessage(2));
    EXPECT_EQ(Count("Visible 1"), 3);

    auto driver = [](CursorDriverResult*, CUser*, int32_t, float*, float*, uintptr_t, ValueFilter* const*) {};
    SendFrameworkEvent(EventSourceCursors, SetCursorDriverMessage(1, driver, 77));
    EXPECT_EQ(Cursor()->assistDriver.context, 77u);
    EXPECT_EQ(Cursor()->overrideDriver.function, nullptr);
    SendFrameworkEvent(EventSourceCursors, SetCursorDriverMessage(0, driver, 78));
    EXPECT_EQ(Cursor()->overrideDriver.context, 78u);
    EXPECT_NE(Cursor()->overrideDriver.function, nullptr);
}

TEST_F(CursorManagerTest, DestructionTakesTheManagerOffTheSources)
{
    Start(kShowCursors);
    ASSERT_NE(Cursor(), nullptr);
    manager_.reset();
    EXPECT_EQ(Count("Deleted"), 1);
    // Nobody listens any more.
    EXPECT_FALSE(SendFrameworkEvent(EventSourceCursors, ShowCursorsMessage(0)));
    EXPECT_FALSE(SendFrameworkEvent(EventSourceUsers, SetCursorOwnerMessage(kUserB)));
    // The cursor system stays marked active.
    EXPECT_TRUE(IsCursorSystemActive());
}

// Without keyboard input (no window here) the Win32 pointer is left alone.
TEST_F(CursorManagerTest, PointerIsLeftAloneWithoutKeyboardInput)
{
    Start(kShowCursors);
    ResetWin32PointerDecision();
    manager_->Update();
    SyncWin32Pointer(nullptr);
    EXPECT_EQ(GetWin32PointerDecision(), 1);
    EXPECT_FALSE(Logged("Pointer"));
}

} // namespace
