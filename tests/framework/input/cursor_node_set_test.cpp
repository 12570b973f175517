// The cursor node set over world nodes of its own: how a cursor root's overlay children become
// nodes (basic, extended, mixed, none for the first cursor), and the designer lists an extended
// node runs on the set's runner as the cursor's state and visibility change.

#include "framework/input/cursor_nodes.h"

#include "engine/behaviours/data_table_behaviour.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/class_factories.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/input/cursors.h"
#include "framework/registration/framework_registration.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/memory_system.h"
#include "support/overlay_calls_recorder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::cursor::CCursorNull;
using korvex::framework::cursor::CursorList;
using korvex::framework::cursor::CursorNodeExtended;
using korvex::framework::cursor::CursorNodeSet;
using korvex::framework::cursor::kExtendedCursorClass;
using korvex::framework::cursor::kExtendedCursorFields;
using korvex::framework::cursor::kExtendedCursorGroupField;
using korvex::framework::cursor::kExtendedCursorListFields;
using korvex::framework::cursor::kExtendedCursorNumberField;
using test_support::BehaviourFixture;
using test_support::LoggingBehaviour;
using test_support::RecordingOverlayCalls;
using test_support::TestWorld;

constexpr uint32_t kPlainDataClass = 0xc0ad448a;   // Framework_Controller_Properties
constexpr uint32_t kCursorImageClass = 0x09629665;  // Framework_Cursor_CursorImage

// The lists that finished, by number, in order.
std::vector<int>& Ran()
{
    static std::vector<int> ran;
    return ran;
}

void ListDone(CQActionListEntry*, void* argument)
{
    Ran().push_back(int(reinterpret_cast<intptr_t>(argument)));
}

enum class Child { Basic, Extended, NoOverlay };

class CursorNodeSetWorld : public ::testing::Test {
protected:
    static constexpr uint32_t kNodeKindRoom = 8;

    CursorNodeSetWorld() : fixture_(256) {}

    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterFrameworkTypeModule();
        // The node kinds come from the class registry, as the framework registers them.
        AllocRefCountedFactoryTable(kNodeKindRoom);
        RegisterRefCountedRows(FrameworkControllerRows(), "CursorNodeSetWorld");
        Ran().clear();
        root_ = Node(nullptr, Child::NoOverlay, 0, 0);
    }
    void TearDown() override
    {
        delete set_;
        set_ = nullptr;
        FreeRefCountedFactoryTable();
        if (table_ != nullptr) {
            // The rows are the test's: the table lets go of none of them.
            table_->rows.count = 0;
            table_->rows.instances = nullptr;
        }
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        nodes_.clear();
        for (CQEntityClass* e : entities_)
            e->Release();
        entities_.clear();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        lists_.clear();
        ClearTypeModules();
        Ran().clear();
    }

    CQEntityClass* Record(uint32_t classHash)
    {
        const TypeDescriptor* d = FindFrameworkDataClass(classHash);
        if (d == nullptr) {
            ADD_FAILURE() << "no class " << std::hex << classHash;
            return nullptr;
        }
        CQEntityClass* e = d->factory(nullptr, alignof(CQEntityClass), uint32_t(sizeof(CQEntityClass) + d->size));
        e->InitDefaults(nullptr);
        entities_.push_back(e);
        return e;
    }

    // An extended record for group and cursor number, each list a bare step that reports its
    // number when it finishes.
    CQEntityClass* Extended(uint8_t group, int32_t number)
    {
        CQEntityClass* e = Record(kExtendedCursorClass);
        std::memcpy(FindFrameworkField(e, kExtendedCursorGroupField), &group, sizeof group);
        std::memcpy(FindFrameworkField(e, kExtendedCursorNumberField), &number, sizeof number);
        for (int32_t list = 3; list <= kExtendedCursorFields; ++list) {
            CQActionListEntry* step = CQActionListEntry::CreateBare(GetFrameworkAllocParams(kFrameworkAllocMainMenu));
            step->repeatCount = 0;
            step->completionHook = &ListDone;
            step->completionArgument = reinterpret_cast<void*>(intptr_t(list));
            lists_.push_back(step);
            std::memcpy(FindFrameworkField(e, kExtendedCursorListFields[list]), &step, sizeof step);
        }
        return e;
    }

    CQWorldNode* Node(CQWorldNode* parent, Child kind, uint8_t group, int32_t number)
    {
        CQWorldNode* node = AllocWorldNode(0);
        node->Flags() |= kNodeEnabled;
        CQEntityClass* e = kind == Child::Extended ? Extended(group, number) : Record(kPlainDataClass);
        e->AddRef();
        node->EntityInstance() = e;
        if (parent != nullptr)
            sector_->AddNodeUnder(node, parent);
        else
            sector_->AddNode(node, nullptr);
        if (kind != Child::NoOverlay) {
            auto* behaviour = new LoggingBehaviour(node, kBehaviourKindOverlay, "overlay");
            node->AddBehaviour(behaviour);
            overlays_.placements[behaviour] = OverlayPlacement{};
        }
        nodes_.push_back(node);
        return node;
    }

    CQBehaviour* OverlayOfNode(CQWorldNode* node) { return node->GetBehaviour(kBehaviourKindOverlay); }

    // The user system's local-user test: the local user's presses count, the online user's not.
    void Make() { set_ = new CursorNodeSet(root_, imageNode_, dispatcher_, CursorUsersOfUserSystem().isLocal); }

    // An image node whose data table holds an entry per key, group 0's image being `texture`.
    void Images(const std::vector<std::pair<int32_t, CQResource*>>& entries)
    {
        imageNode_ = Node(nullptr, Child::NoOverlay, 0, 0);
        table_ = new CQBehaviourDataTable(imageNode_);
        imageNode_->AddBehaviour(table_);
        for (const auto& [key, texture] : entries) {
            CQEntityClass* e = Record(kCursorImageClass);
            std::memcpy(FindFrameworkField(e, korvex::framework::cursor::kCursorImageKeyField), &key, sizeof key);
            uint8_t* asset = FindFrameworkField(e, korvex::framework::cursor::kCursorImageAssetFields[0]);
            CQResource* handle = texture;
            std::memcpy(asset + offsetof(AssetValue, handle), &handle, sizeof handle);
            rows_.push_back(e);
        }
        table_->rows.count = uint32_t(rows_.size());
        table_->rows.instances = rows_.data();
    }

    RecordingOverlayCalls overlays_;
    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    CQWorldNode* root_ = nullptr;
    CursorNodeSet* set_ = nullptr;
    CQWorldNode* imageNode_ = nullptr;
    CQBehaviourDataTable* table_ = nullptr;
    std::vector<CQEntityClass*> rows_;
    CMessageDispatcher* dispatcher_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> entities_;
    std::vector<CQActionListEntry*> lists_;
};

TEST_F(CursorNodeSetWorld, ThreeBasicChildrenMakeOneGroupWithTheFirstOnesNode)
{
    Node(root_, Child::NoOverlay, 0, 0);
    CQWorldNode* first = Node(root_, Child::Basic, 0, 0);
    Node(root_, Child::Basic, 0, 0);
    Node(root_, Child::Basic, 0, 0);
    Make();
    ASSERT_EQ(set_->GroupCount(), 1);
    EXPECT_EQ(set_->NodeCount(0), 1);
    EXPECT_EQ(set_->GroupAt(0).nodes[0]->overlay, OverlayOfNode(first));
    EXPECT_EQ(overlays_.overlays[OverlayOfNode(first)].alpha, 0) << "hidden when built";
    EXPECT_EQ(set_->ExtendedOverlays().Count(), 0u);
}

// A basic node that counts its ends, registered under the basic kind's name.
int g_countedNodesEnded = 0;
class CountedBasicNode : public korvex::framework::cursor::CursorNodeBasic {
public:
    ~CountedBasicNode() override { ++g_countedNodesEnded; }
};

// The set makes its nodes by the kinds' names: whatever class the registry holds under a name
// is made, each node is the set's one reference and goes with the set.
TEST_F(CursorNodeSetWorld, NodesAreMadeByTheRegistryUnderTheKindsNames)
{
    using korvex::framework::cursor::CursorNodeBasic;
    RegisterRefCountedType(CursorNodeBasic::kClassName, alignof(CountedBasicNode), 1, 0,
                           sizeof(CountedBasicNode), &CreateClassInstance<CountedBasicNode>,
                           &ConstructClassInstance<CountedBasicNode>);
    CQWorldNode* child = Node(root_, Child::Basic, 0, 0);
    g_countedNodesEnded = 0;
    Make();
    ASSERT_EQ(set_->NodeCount(0), 1);
    auto* made = dynamic_cast<CountedBasicNode*>(set_->GroupAt(0).nodes[0]);
    ASSERT_NE(made, nullptr) << "the registered class was made";
    EXPECT_EQ(made->overlay, OverlayOfNode(child));
    EXPECT_EQ(made->RefCount(), 1);
    delete set_;
    set_ = nullptr;
    EXPECT_EQ(g_countedNodesEnded, 1) << "released with the set";

    // The extended kind's registered class, with its record and the set's runner.
    root_ = Node(nullptr, Child::NoOverlay, 0, 0);
    CQWorldNode* extended = Node(root_, Child::Extended, 0, 0);
    Make();
    ASSERT_EQ(set_->NodeCount(0), 1);
    auto* node = dynamic_cast<CursorNodeExtended*>(set_->GroupAt(0).nodes[0]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->overlay, OverlayOfNode(extended));
    EXPECT_EQ(node->record, extended->EntityInstance());
    EXPECT_EQ(node->runner, set_->Runner());
}

// Without the kinds in the registry no node is made, so the manager makes no cursor.
TEST_F(CursorNodeSetWorld, WithoutTheKindsRegisteredThereIsNoNode)
{
    FreeRefCountedFactoryTable();
    AllocRefCountedFactoryTable(kNodeKindRoom);
    Node(root_, Child::Basic, 0, 0);
    test_support::MessageCapture messages;
    Make();
    EXPECT_EQ(set_->GroupCount(), 0);
    EXPECT_EQ(set_->NodeCount(0), 0);
    EXPECT_EQ(messages.CountStartingWith("CursorNodeSet: no cursor node of the class "
                                         "\"korvex::framework::cursor::CursorNodeBasic\" could be made"),
              1);
}

struct BuildCase {
    const char* name;
    std::vector<Child> children;
    std::vector<std::pair<uint8_t, int32_t>> numbers;  // group and cursor number of each child
    int32_t groups;
    int32_t nodeChild;      // the child whose overlay the node shows, -1 for none
    uint32_t extendedCount;
};

void PrintTo(const BuildCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorNodeSetBuild : public CursorNodeSetWorld, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(CursorNodeSetBuild, ChildrenAreClassifiedAndTheFirstCursorsOverlayChosen)
{
    const BuildCase& c = GetParam();
    std::vector<CQWorldNode*> children;
    for (size_t i = 0; i < c.children.size(); ++i)
        children.push_back(Node(root_, c.children[i], c.numbers[i].first, c.numbers[i].second));
    Make();
    EXPECT_EQ(set_->GroupCount(), c.groups);
    EXPECT_EQ(set_->ExtendedOverlays().Count(), c.extendedCount);
    if (c.nodeChild >= 0) {
        ASSERT_EQ(set_->NodeCount(0), 1);
        EXPECT_EQ(set_->GroupAt(0).nodes[0]->overlay, OverlayOfNode(children[size_t(c.nodeChild)]));
    } else {
        EXPECT_EQ(set_->NodeCount(0), 0);
    }
    for (uint32_t i = 0; i < set_->ExtendedOverlays().Count(); ++i)
        EXPECT_EQ(overlays_.overlays[set_->ExtendedOverlays()[i]].alpha, 0) << "every extended overlay hidden";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorNodeSetBuild,
    ::testing::Values(
        BuildCase{"MixedMakesNone", {Child::Basic, Child::Extended}, {{0, 0}, {0, 0}}, 0, -1, 0},
        BuildCase{"ExtendedFirstCursorSecond",
                  {Child::Extended, Child::Extended, Child::NoOverlay},
                  {{0, 1}, {0, 0}, {0, 0}},
                  1,
                  1,
                  2},
        BuildCase{"ExtendedNoneForTheFirstCursor", {Child::Extended, Child::Extended}, {{1, 0}, {0, 2}}, 0, -1, 2},
        BuildCase{"OnlyChildrenWithoutOverlay", {Child::NoOverlay, Child::NoOverlay}, {{0, 0}, {0, 0}}, 0, -1, 0}),
    test_support::CaseNameFrom(&BuildCase::name));

struct ListCase {
    const char* name;
    enum { State, Visible, Pointer } what;
    int32_t a;  // previous state, visibility or pointer visibility
    int32_t b;  // current state
    std::vector<int> lists;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorNodeSetLists : public CursorNodeSetWorld, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CursorNodeSetLists, AnExtendedNodeRunsItsListsOnTheSetsRunner)
{
    const ListCase& c = GetParam();
    Node(root_, Child::Extended, 0, 0);
    Make();
    ASSERT_EQ(set_->NodeCount(0), 1);
    CCursorNull cursor;
    CursorList list;
    list.cursors[0] = &cursor;
    set_->BindCursors(&list, 1);
    switch (c.what) {
    case ListCase::State:
        cursor.state = c.b;
        set_->NotifyState(&cursor, c.a);
        break;
    case ListCase::Visible:
        cursor.SetVisible(c.a);
        set_->RefreshVisibility(&cursor);
        break;
    case ListCase::Pointer: set_->OnPointerVisible(&cursor, c.a); break;
    }
    // Each list takes its first step at once and stays in the running set until the set's
    // next update takes it out.
    EXPECT_EQ(Ran(), c.lists);
    EXPECT_EQ(set_->Runner()->RunningCount(), uint32_t(c.lists.size()));
    EXPECT_TRUE(set_->Runner()->IsQueueEmpty());
    set_->Update();
    EXPECT_EQ(Ran(), c.lists) << "not stepped again";
    EXPECT_EQ(set_->Runner()->RunningCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CursorNodeSetLists,
                         ::testing::Values(ListCase{"State1To2", ListCase::State, 1, 2, {4, 5}},
                                           ListCase{"State0To3", ListCase::State, 0, 3, {7}},
                                           ListCase{"State3To0", ListCase::State, 3, 0, {8, 11}},
                                           ListCase{"State2To1", ListCase::State, 2, 1, {6, 3}},
                                           ListCase{"Shown", ListCase::Visible, 1, 0, {9, 11}},
                                           ListCase{"Hidden", ListCase::Visible, 0, 0, {10}},
                                           ListCase{"PointerShown", ListCase::Pointer, 1, 0, {12}},
                                           ListCase{"PointerHidden", ListCase::Pointer, 0, 0, {13}}),
                         test_support::CaseNameFrom(&ListCase::name));

// ---- Images ----

char g_textures[3];
CQResource* Texture(int n)
{
    return reinterpret_cast<CQResource*>(&g_textures[n]);
}

class CursorNodeSetImages : public CursorNodeSetWorld {
protected:
    void SetUp() override
    {
        CursorNodeSetWorld::SetUp();
        dispatcher_ = new CMessageDispatcher(4, GetFrameworkAllocParams(kFrameworkAllocUsers), 0);
        child_ = Node(root_, Child::Basic, 0, 0);
        overlays_.textureOverlays[OverlayOfNode(child_)] = true;
    }
    void TearDown() override
    {
        CursorNodeSetWorld::TearDown();
        delete dispatcher_;
        dispatcher_ = nullptr;
    }
    void Bind()
    {
        list_.cursors[0] = &cursor_;
        set_->BindCursors(&list_, 1);
    }
    void Press(CUser* user, int32_t pressed)
    {
        dispatcher_->Dispatch(&static_cast<const Delegate&>(korvex::framework::cursor::CursorPressMessage(user, pressed)));
    }
    CQResource* Shown() { return overlays_.overlays[OverlayOfNode(child_)].texture; }

    CQWorldNode* child_ = nullptr;
    CCursorNull cursor_;
    CursorList list_;
    korvex::framework::user::CUserLocal local_;
    korvex::framework::user::CUserOnline online_;
};

TEST_F(CursorNodeSetImages, APressShowsTheKey3ImageUntilTheReleaseBringsTheGroupsImageBack)
{
    Images({{0, Texture(0)}, {2, Texture(1)}, {3, Texture(2)}});
    Make();
    Bind();
    set_->RefreshVisibility(&cursor_);
    EXPECT_EQ(Shown(), Texture(0)) << "the group's image (key 0) once key 2 is in the table";
    Press(&online_, 1);
    EXPECT_EQ(Shown(), Texture(0)) << "an online user's press is ignored";
    Press(&local_, 1);
    EXPECT_EQ(Shown(), Texture(2));
    EXPECT_EQ(set_->GroupAt(0).pressed, 1);
    EXPECT_EQ(set_->GroupAt(0).imageKey, 0) << "a press does not change the group's key";
    Press(&local_, 0);
    EXPECT_EQ(Shown(), Texture(0));
    EXPECT_EQ(set_->GroupAt(0).pressed, 0);
}

TEST_F(CursorNodeSetImages, WithoutAKey3EntryAPressChangesNothing)
{
    Images({{0, Texture(0)}, {2, Texture(1)}});
    Make();
    Bind();
    set_->RefreshVisibility(&cursor_);
    Press(&local_, 1);
    EXPECT_EQ(Shown(), Texture(0));
    EXPECT_EQ(set_->GroupAt(0).pressed, 0);
}

TEST_F(CursorNodeSetImages, WithoutAKey2EntryTheGroupImagesAreNotApplied)
{
    Images({{0, Texture(0)}, {3, Texture(2)}});
    Make();
    Bind();
    set_->RefreshVisibility(&cursor_);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(set_->FindImageRow(3), rows_[1]);
    EXPECT_EQ(set_->FindImageRow(2), nullptr);
}

TEST_F(CursorNodeSetImages, AnUnboundNodeTakesNoImage)
{
    Images({{0, Texture(0)}, {2, Texture(1)}, {3, Texture(2)}});
    Make();
    set_->ApplyGroupImages();
    Press(&local_, 1);
    EXPECT_EQ(Shown(), nullptr);
}

// The group refresh (sent by nothing in the program yet): the first group's node moves onto the
// extended overlay with the number, and the image entry with that key becomes the group's.
TEST_F(CursorNodeSetWorld, AGroupRefreshMovesTheNodeOntoTheNumberedOverlayAndTakesItsImage)
{
    dispatcher_ = new CMessageDispatcher(4, GetFrameworkAllocParams(kFrameworkAllocUsers), 0);
    CQWorldNode* first = Node(root_, Child::Extended, 0, 0);
    CQWorldNode* second = Node(root_, Child::Extended, 0, 1);
    overlays_.textureOverlays[OverlayOfNode(first)] = true;
    overlays_.textureOverlays[OverlayOfNode(second)] = true;
    Images({{1, Texture(1)}});
    Make();
    CCursorNull cursor;
    CursorList list;
    list.cursors[0] = &cursor;
    set_->BindCursors(&list, 1);
    korvex::framework::user::CUserLocal local;
    korvex::framework::user::CUserOnline online;
    dispatcher_->Dispatch(&static_cast<const Delegate&>(korvex::framework::cursor::CursorGroupRefreshMessage(&online, 1)));
    EXPECT_EQ(set_->GroupAt(0).nodes[0]->overlay, OverlayOfNode(first)) << "an online user's refresh is ignored";
    dispatcher_->Dispatch(&static_cast<const Delegate&>(korvex::framework::cursor::CursorGroupRefreshMessage(&local, 1)));
    EXPECT_EQ(set_->GroupAt(0).nodes[0]->overlay, OverlayOfNode(second));
    EXPECT_EQ(set_->GroupAt(0).imageKey, 1);
    EXPECT_EQ(overlays_.overlays[OverlayOfNode(second)].texture, Texture(1));
    EXPECT_EQ(overlays_.transformUpdates[OverlayOfNode(second)], 1);
    delete set_;
    set_ = nullptr;
    delete dispatcher_;
    dispatcher_ = nullptr;
}

} // namespace
