// The framework's class registration: which names the start-up binds, in which order, to
// which classes, what a second registration of a name keeps, and what a table too small for
// the framework's classes reports.

#include "framework/registration/framework_registration.h"

#include "framework/input/framework_controller.h"

#include "framework/menu/menu_component.h"
#include "framework/menu/scrolling_credits.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/dialog_page.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_list_box.h"
#include "framework/menu/menu_value_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/joint_behaviours.h"
#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/core/mode.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/effects/gpu_particle_system.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/world/simulation.h"
#include "engine/world/state_machine.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_settings.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

namespace {

// Gives a test its own, empty class table of the given capacity and puts the earlier one back.
class OwnClassTable {
public:
    OwnClassTable(ClassFactoryTable& table, uint32_t capacity) : table_(table), saved_(table)
    {
        table_ = ClassFactoryTable{nullptr, 0, 0, 0};
        if (capacity != 0) {
            table_.records = static_cast<ClassFactoryEntry*>(std::calloc(capacity, sizeof(ClassFactoryEntry)));
            table_.capacity = capacity;
        }
        table_.flags = kClassTableUnsorted;
    }
    ~OwnClassTable()
    {
        std::free(table_.records);
        table_ = saved_;
    }
    OwnClassTable(const OwnClassTable&) = delete;
    OwnClassTable& operator=(const OwnClassTable&) = delete;

private:
    ClassFactoryTable& table_;
    ClassFactoryTable saved_;
};

// Own class tables, feature registries, type modules, debug switches and project values for
// one test; everything is put back afterwards.
class FrameworkRegistrationTest : public ::testing::Test {
protected:
    explicit FrameworkRegistrationTest(uint32_t behaviourCapacity = 600)
        : behaviours_(g_behaviourFactories, behaviourCapacity), modes_(g_modeFactories, 64),
          refCounted_(g_refCountedFactories, 64)
    {
    }
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        ASSERT_EQ(FeatureActionRegistry(), nullptr) << "an earlier test left the feature registries";
        CreateFeatureRegistries();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        savedSwitches_ = *GetFrameworkDebugSettings();
        savedProject_ = GetFrameworkProjectValues();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
        GetFrameworkProjectValues() = FrameworkProjectValues{};
    }
    void TearDown() override
    {
        *GetFrameworkDebugSettings() = savedSwitches_;
        GetFrameworkProjectValues() = savedProject_;
        ClearTypeModules();
        DeleteFeatureRegistries();
    }

    static CQBehaviour* Create(const char* name)
    {
        return static_cast<CQBehaviour*>(
            CreateBehaviourObject(HashName(name), nullptr, "Unknown", nullptr, nullptr, nullptr));
    }
    static std::vector<uint32_t> BehaviourHashes()
    {
        std::vector<uint32_t> hashes;
        for (int32_t i = 0; i < g_behaviourFactories.count; ++i)
            hashes.push_back(g_behaviourFactories.records[i].nameHash);
        return hashes;
    }

    OwnClassTable behaviours_;
    OwnClassTable modes_;
    OwnClassTable refCounted_;
    FrameworkDebugSettings savedSwitches_{};
    FrameworkProjectValues savedProject_{};
};

// Before the framework's step no engine behaviour can be made by name; after it, each of the
// three interface names builds the engine class that implements it, and the two base classes
// that are registered under their own names get their behaviour kinds.
struct BoundClass {
    const char* name;
    uint8_t kind;
    uint32_t size;
    uint32_t flags;
};
void PrintTo(const BoundClass& c, std::ostream* os) { *os << c.name; }

class BoundClasses : public FrameworkRegistrationTest, public ::testing::WithParamInterface<BoundClass> {};

TEST_P(BoundClasses, BuildTheImplementingClass)
{
    const BoundClass& c = GetParam();
    EXPECT_EQ(Create(c.name), nullptr) << "nothing is bound before the framework registers";
    RegisterFrameworkClasses();
    const ClassFactoryEntry* record = FindBehaviourType(HashName(c.name));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->instanceSize, c.size);
    EXPECT_EQ(record->flag, c.flags);
    CQBehaviour* made = Create(c.name);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, c.kind);
    delete made;
}

INSTANTIATE_TEST_SUITE_P(
    FrameworkRegistration, BoundClasses,
    ::testing::Values(
        BoundClass{"korvex::engine::SimulationObjectBase", kBehaviourKindSimulationObject,
                   uint32_t(sizeof(CQSimulationObject)), 1},
        BoundClass{"korvex::engine::BehaviourJointBase", kBehaviourKindJoint, uint32_t(sizeof(CQBehaviourJoint)), 0},
        BoundClass{"korvex::engine::BehaviourSimulationBase", kBehaviourKindSimulation,
                   uint32_t(sizeof(CQBehaviourSimulation)), 0},
        BoundClass{"CQBehaviour", 1, uint32_t(sizeof(CQBehaviour)), 0},
        BoundClass{"CQBehaviourRefPoint", 31, uint32_t(sizeof(CQBehaviourRefPoint)), 1},
        BoundClass{"CQBehaviourController", kBehaviourKindController, uint32_t(sizeof(CQBehaviourController)), 0},
        BoundClass{"CQBehaviourCamera", kBehaviourKindCamera, uint32_t(sizeof(CQBehaviourCamera)), 1},
        BoundClass{"CQBehaviourGPUParticleSystem", kBehaviourKindEffect,
                   uint32_t(sizeof(CQBehaviourGPUParticleSystem)), 1}),
    test_support::CaseNameFrom(&BoundClass::name));

TEST_F(FrameworkRegistrationTest, RefPointAnswersForItselfAndTheBaseOnly)
{
    RegisterFrameworkClasses();
    CQBehaviour* point = Create("CQBehaviourRefPoint");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->kind, 31);
    EXPECT_TRUE(point->IsA(HashName("CQBehaviourRefPoint")));
    EXPECT_TRUE(point->IsA(HashName("CQBehaviour")));
    EXPECT_FALSE(point->IsA(HashName("CQBehaviourProp")));
    EXPECT_FALSE(point->IsA(0));
    // Without a node the stage-0 notification has nothing to switch off.
    EXPECT_EQ(point->Notify(nullptr, 0), 0);
    delete point;
}

TEST_F(FrameworkRegistrationTest, ConstructInPlaceAnswersNullForNullStorage)
{
    RegisterFrameworkClasses();
    for (const char* name : {"CQBehaviourRefPoint", "CQBehaviour", "korvex::engine::BehaviourPivotControl"}) {
        const ClassFactoryEntry* record = FindBehaviourType(HashName(name));
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->constructBehaviour(nullptr, nullptr), nullptr) << name;
    }
    const ClassFactoryEntry* state = FindRefCountedType(HashName(kStateMachineStateClass));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->construct(nullptr), nullptr);
}

// A second registration of every name keeps the table's order and count; the record of a
// name an earlier registrant made keeps its place and name but takes the framework's values.
TEST_F(FrameworkRegistrationTest, RegisteringAgainKeepsOrderCountAndNames)
{
    static const char kEarlierName[] = "CQBehaviourController";
    RegisterBehaviourType(kEarlierName, 4, 1, 7, 12, nullptr, nullptr);
    const ClassFactoryEntry* earlier = FindBehaviourType(HashName(kEarlierName));
    ASSERT_NE(earlier, nullptr);

    RegisterEngineClasses();
    const std::vector<uint32_t> first = BehaviourHashes();
    const int32_t earlierIndex = int32_t(FindBehaviourType(HashName(kEarlierName)) - g_behaviourFactories.records);
    RegisterEngineClasses();
    EXPECT_EQ(BehaviourHashes(), first);

    const ClassFactoryEntry* record = FindBehaviourType(HashName(kEarlierName));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record - g_behaviourFactories.records, earlierIndex);
    EXPECT_EQ(record->className, kEarlierName) << "the first registrant's name text stays";
    EXPECT_EQ(record->instanceSize, sizeof(CQBehaviourController));
    EXPECT_EQ(record->alignment, alignof(CQBehaviourController));
    EXPECT_EQ(record->flag, 0u);
    EXPECT_NE(record->createBehaviour, nullptr);
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_LT(first[i - 1], first[i]) << "sorted by name hash";
}

// The online layer's registration runs first, before the engine's own classes.
TEST_F(FrameworkRegistrationTest, OnlineClassesComeFirst)
{
    static int32_t behavioursSeen = -1;
    static bool stateSeen = true;
    behavioursSeen = -1;
    stateSeen = true;
    const OnlineClassRegistration previous = SetOnlineClassRegistration([] {
        behavioursSeen = g_behaviourFactories.count;
        stateSeen = FindRefCountedType(HashName(kStateMachineStateClass)) != nullptr;
    });
    RegisterEngineClasses();
    SetOnlineClassRegistration(previous);
    EXPECT_EQ(behavioursSeen, 0);
    EXPECT_FALSE(stateSeen);
    EXPECT_NE(FindRefCountedType(HashName(kStateMachineStateClass)), nullptr);
    EXPECT_NE(FindRefCountedType(HashName(kStateMachineConditionClass)), nullptr);
}

// The menu item, component and page bases and the highlight are made by their factories, as the
// world makes the behaviours of its nodes; the classes built on the bases are not yet.
TEST_F(FrameworkRegistrationTest, MenuItemComponentAndPageRowsMakeTheirBases)
{
    RegisterFrameworkClasses();
    CQBehaviour* item = Create("korvex::framework::menu::MenuItem");
    ASSERT_NE(item, nullptr);
    EXPECT_NE(korvex::framework::menu::AsMenuItem(item), nullptr);
    EXPECT_EQ(item->kind, kBehaviourKindOverlay);
    CQBehaviour* component = Create("korvex::framework::menu::MenuComponent");
    ASSERT_NE(component, nullptr);
    EXPECT_NE(korvex::framework::menu::AsMenuComponent(component), nullptr);
    EXPECT_EQ(korvex::framework::menu::AsMenuItem(component), nullptr);
    for (const char* handleClass :
         {"korvex::framework::menu::MenuComponent_TriggerHandle", "korvex::framework::menu::MenuComponent_AnalogueHandle",
          "korvex::framework::menu::MenuComponent_FixedGripHandle", "korvex::framework::menu::MenuComponent_FreeFormHandle",
          "korvex::framework::menu::MenuComponent_SlotListHandle", "korvex::framework::menu::MenuComponent_SwitchHandle"}) {
        CQBehaviour* handle = Create(handleClass);
        ASSERT_NE(handle, nullptr) << handleClass;
        EXPECT_TRUE(handle->IsA(HashName(handleClass))) << handleClass;
        EXPECT_TRUE(handle->IsA(korvex::framework::menu::MenuComponent_Handle::GetTypeId())) << handleClass;
        EXPECT_NE(korvex::framework::menu::AsMenuComponent(handle), nullptr) << handleClass;
        EXPECT_EQ(handle->kind, kBehaviourKindOverlay) << handleClass;
        delete handle;
    }
    CQBehaviour* page = Create("korvex::framework::menu::MenuPage");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(korvex::framework::menu::AsMenuPage(page), nullptr);
    EXPECT_EQ(page->kind, kBehaviourKindOverlaySet);
    EXPECT_EQ(korvex::framework::menu::AsMenuItem(page), nullptr);
    CQBehaviour* dialogPage = Create("korvex::framework::menu::MenuPage_DialogPage");
    ASSERT_NE(dialogPage, nullptr);
    EXPECT_NE(korvex::framework::menu::AsDialogPage(dialogPage), nullptr);
    EXPECT_NE(korvex::framework::menu::AsMenuPage(dialogPage), nullptr) << "a dialog page is a menu page";
    EXPECT_EQ(korvex::framework::menu::AsDialogPage(page), nullptr) << "a plain page is no dialog page";
    EXPECT_EQ(dialogPage->kind, kBehaviourKindOverlaySet);
    for (const char* pageClass : {"korvex::framework::menu::MenuPage_TitlePage",
                                  "korvex::framework::menu::MenuPage_TransitionPage"}) {
        CQBehaviour* framed = Create(pageClass);
        ASSERT_NE(framed, nullptr) << pageClass;
        EXPECT_NE(korvex::framework::menu::AsMenuPage(framed), nullptr) << pageClass;
        EXPECT_TRUE(framed->IsA(HashName(pageClass))) << pageClass;
        EXPECT_EQ(korvex::framework::menu::AsDialogPage(framed), nullptr) << pageClass;
        delete framed;
    }
    for (const char* lobbyClass : {"korvex::framework::menu::MenuPage_LocalLobby",
                                   "korvex::framework::menu::MenuPage_LocalLobby_SimpleUserList",
                                   "korvex::framework::menu::MenuPage_OnlineLobby",
                                   "korvex::framework::menu::MenuPage_OnlineLobby_SimpleUserList",
                                   "korvex::framework::menu::MenuPage_OnlinePostLobby",
                                   "korvex::framework::menu::MenuPage_OnlinePostLobby_SimpleUserList"}) {
        CQBehaviour* lobby = Create(lobbyClass);
        ASSERT_NE(lobby, nullptr) << lobbyClass;
        EXPECT_TRUE(lobby->IsA(HashName(lobbyClass))) << lobbyClass;
        EXPECT_NE(korvex::framework::menu::AsMenuPage(lobby), nullptr) << lobbyClass;
        delete lobby;
    }
    CQBehaviour* credits = Create("korvex::framework::menu::MenuComponent_ScrollingCredits");
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(credits->IsA(korvex::framework::menu::MenuComponent_ScrollingCredits::GetTypeId()));
    EXPECT_NE(korvex::framework::menu::AsMenuComponent(credits), nullptr);
    delete credits;
    CQBehaviour* highlight = Create("korvex::framework::menu::HighLight");
    ASSERT_NE(highlight, nullptr);
    EXPECT_TRUE(highlight->IsA(korvex::framework::menu::HighLight::GetTypeId()));
    EXPECT_EQ(highlight->kind, kBehaviourKindOverlay);
    delete item;
    delete component;
    delete page;
    delete dialogPage;
    delete highlight;
}

// The single-index item and the single-display slider are made by their rows' factories, each
// an item of its own class (the slider a single-index item too).
TEST_F(FrameworkRegistrationTest, SingleIndexRowsMakeTheirItems)
{
    using namespace korvex::framework::menu;
    RegisterFrameworkClasses();
    CQBehaviour* item = Create(MenuItem_SingleIndexItem::kClassName);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(AsSingleIndexItem(item), nullptr);
    EXPECT_FALSE(item->IsA(MenuItem_SingleDisplaySlider::GetTypeId()));
    EXPECT_EQ(item->kind, kBehaviourKindOverlay);
    CQBehaviour* slider = Create(MenuItem_SingleDisplaySlider::kClassName);
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->IsA(MenuItem_SingleDisplaySlider::GetTypeId()));
    EXPECT_NE(AsSingleIndexItem(slider), nullptr);
    EXPECT_NE(AsMenuItem(slider), nullptr);
    delete item;
    delete slider;
}

// The toggle, value and list box rows make items of their own classes, each also the class it
// derives from (check box a state item, slider bar a value item, list box a single-index item)
// and a menu item.
TEST_F(FrameworkRegistrationTest, ToggleAndValueRowsMakeTheirItems)
{
    using namespace korvex::framework::menu;
    RegisterFrameworkClasses();
    struct Row {
        const char* name;
        uint32_t own;
        uint32_t base;
    };
    const Row rows[] = {
        {MenuItem_StateItem::kClassName, MenuItem_StateItem::GetTypeId(), MenuItem::GetTypeId()},
        {MenuItem_CheckBox::kClassName, MenuItem_CheckBox::GetTypeId(), MenuItem_StateItem::GetTypeId()},
        {MenuItem_ValueItem::kClassName, MenuItem_ValueItem::GetTypeId(), MenuItem::GetTypeId()},
        {MenuItem_SliderBar::kClassName, MenuItem_SliderBar::GetTypeId(), MenuItem_ValueItem::GetTypeId()},
        {MenuItem_ListBox::kClassName, MenuItem_ListBox::GetTypeId(), MenuItem_SingleIndexItem::GetTypeId()},
    };
    for (const Row& row : rows) {
        CQBehaviour* made = Create(row.name);
        ASSERT_NE(made, nullptr) << row.name;
        EXPECT_TRUE(made->IsA(row.own)) << row.name;
        EXPECT_TRUE(made->IsA(row.base)) << row.name;
        EXPECT_NE(AsMenuItem(made), nullptr) << row.name;
        EXPECT_EQ(made->kind, kBehaviourKindOverlay) << row.name;
        delete made;
    }
    CQBehaviour* state = Create(MenuItem_StateItem::kClassName);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->IsA(MenuItem_CheckBox::GetTypeId()));
    EXPECT_FALSE(state->IsA(MenuItem_ValueItem::GetTypeId()));
    delete state;
}

// The rows themselves: every family in its order, with the counts the start-up relies on.
TEST(FrameworkRegistrationRows, HoldEveryNameInOrder)
{
    size_t behaviourNames = EngineBehaviourRows().count + EffectBehaviourRows().count;
    EXPECT_EQ(behaviourNames, 82u);
    for (auto rows : {FrameworkMenuRows(), FrameworkOnlineMenuRows(), FrameworkOverlayRows(),
                      FrameworkTransitionRows(), FrameworkScreenFadeRows(), FrameworkBootLoadStateRows()})
        behaviourNames += rows.count;
    EXPECT_EQ(behaviourNames, 132u);
    EXPECT_EQ(FrameworkModeRows().count, 8u);
    EXPECT_EQ(FrameworkControllerRows().count + FrameworkUserRows().count + ControllerAndCursorRows(0).count, 8u);

    const ClassRows<BehaviourClassRow> engine = EngineBehaviourRows();
    ASSERT_EQ(engine.count, 71u);
    EXPECT_STREQ(engine.rows[0].name, "CQBehaviourCamera");
    EXPECT_STREQ(engine.rows[68].name, "korvex::engine::BehaviourSimulationBase");
    EXPECT_STREQ(engine.rows[68].builtClass, "CQBehaviourSimulation");
    EXPECT_STREQ(engine.rows[69].name, "korvex::engine::SimulationObjectBase");
    EXPECT_STREQ(engine.rows[69].builtClass, "CQSimulationObject");
    EXPECT_STREQ(engine.rows[70].name, "korvex::engine::BehaviourJointBase");
    EXPECT_STREQ(engine.rows[70].builtClass, "CQBehaviourJoint");
    EXPECT_STREQ(EffectBehaviourRows().rows[0].name, "CQBehaviourWaterPlane");
    EXPECT_STREQ(EffectBehaviourRows().rows[10].name, "CQBehaviourSmokeHaloEffect");

    const ClassRows<ModeClassRow> modes = FrameworkModeRows();
    EXPECT_STREQ(modes.rows[0].name, "korvex::framework::mode::BootLoad");
    EXPECT_STREQ(modes.rows[7].name, "korvex::framework::mode::ShutdownMode");
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(modes.rows[i].alignment, 16u) << modes.rows[i].name;
    EXPECT_NE(modes.rows[7].alignment, 16u) << "the shutdown mode is aligned naturally";
}

// The project flags at the call choose the controller and cursor classes; the cursor keeps
// its 16-byte alignment either way.
struct ControllerChoice {
    const char* label;
    uint16_t projectFlags;
    const char* controller;
    const char* cursor;
};
void PrintTo(const ControllerChoice& c, std::ostream* os) { *os << c.label; }

class ControllerChoices : public ::testing::TestWithParam<ControllerChoice> {};

TEST_P(ControllerChoices, FollowBit0x40)
{
    const ControllerChoice& c = GetParam();
    const ClassRows<RefCountedClassRow> rows = ControllerAndCursorRows(c.projectFlags);
    ASSERT_EQ(rows.count, 2u);
    EXPECT_STREQ(rows.rows[0].name, "korvex::framework::controller::CController");
    EXPECT_STREQ(rows.rows[0].builtClass, c.controller);
    EXPECT_STREQ(rows.rows[1].name, "korvex::framework::cursor::CCursor");
    EXPECT_STREQ(rows.rows[1].builtClass, c.cursor);
    EXPECT_EQ(rows.rows[1].alignment, 16u);
}

INSTANTIATE_TEST_SUITE_P(FrameworkRegistration, ControllerChoices,
                         ::testing::Values(ControllerChoice{"NoFlags", 0, "CControllerUser", "CCursorUser"},
                                           ControllerChoice{"Scripted", 0x40, "CControllerScripted", "CCursorNull"},
                                           ControllerChoice{"OtherBitsOnly", 0xffbf, "CControllerUser", "CCursorUser"},
                                           ControllerChoice{"AllBits", 0xffff, "CControllerScripted", "CCursorNull"}),
                         test_support::CaseNameFrom(&ControllerChoice::label));

// "CQBehaviourController" stays the engine's class unless the start-up had the switch
// ControlAllUsersFromOnePad (bit 7); then the framework's controller row is chosen.
TEST_F(FrameworkRegistrationTest, ControllerBehaviourIsTheEnginesWithoutTheSwitch)
{
    EXPECT_EQ(FrameworkControllerBehaviourRow(0), nullptr);
    EXPECT_EQ(FrameworkControllerBehaviourRow(0xff7f), nullptr);
    const BehaviourClassRow* row = FrameworkControllerBehaviourRow(0x80);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "CQBehaviourController");
    EXPECT_STREQ(row->builtClass, "FrameworkBehaviourController");

    RegisterFrameworkClasses();
    CQBehaviour* made = Create("CQBehaviourController");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CQBehaviourController*>(made), nullptr);
    delete made;
}

// The framework's controller answers the all-pads test besides the engine controller's and the
// behaviour's, and maps every stored pad to the any-pad device with the all-pads value 0.
TEST(FrameworkControllerBehaviour, AnswersAllPadsInOneAndListensToEveryPad)
{
    FrameworkBehaviourController controller(nullptr);
    EXPECT_TRUE(controller.IsA(HashName("AllPadsInOne")));
    EXPECT_TRUE(controller.IsA(HashName("CQBehaviourController")));
    EXPECT_TRUE(controller.IsA(HashName("CQBehaviour")));
    EXPECT_FALSE(controller.IsA(HashName("CQBehaviourCamera")));
    EXPECT_FALSE(controller.IsA(0));
    for (int32_t pad : {0, 3, -1, 0x12345})
        EXPECT_EQ(controller.MapPad(pad), 0x000E0000) << pad;
    for (int32_t value : {0, 1, 7})
        EXPECT_EQ(controller.MapAllPads(value), 0) << value;
}

// The framework's feature tables: the wait action under the actions' key, found only there,
// an empty function table beside it; the functions' key holds no action.
TEST_F(FrameworkRegistrationTest, FeatureTablesHoldTheWaitAction)
{
    RegisterFrameworkClasses();
    const FeatureTableEntry* wait = FindFeatureAction(kFrameworkWaitHash, kFeatureModuleFrameworkActions);
    ASSERT_NE(wait, nullptr);
    EXPECT_STREQ(wait->name, "faFramework_Wait");
    EXPECT_EQ(FindFeatureAction(kFrameworkWaitHash, kFeatureModuleFrameworkFunctions), nullptr);
    EXPECT_EQ(FindFeatureFunction(kFrameworkWaitHash, kFeatureModuleFrameworkActions), nullptr);
    const FeatureTableEntry* boot = FindFeatureFunction(HashName("ffFramework_IsInBoot"), kFeatureModuleFrameworkFunctions);
    ASSERT_NE(boot, nullptr) << "the functions are under their own module";
    EXPECT_STREQ(boot->name, "ffFramework_IsInBoot");
    EXPECT_EQ(FindFeatureFunction(HashName("ffFramework_IsInBoot"), kFeatureModuleFrameworkActions), nullptr);

    CQFunctionActionParms* step = wait->create(nullptr);
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->GetName(), "faFramework_Wait");
    EXPECT_EQ(step->GetSize(), sizeof(faFramework_Wait));
    EXPECT_EQ(wait->execute(step), 0);
    delete step;
}

// The wait action's create function takes its block from the parameters it is given and
// answers null once they have no room; every block goes back to the heap.
TEST(FrameworkWaitAction, AllocatesWithTheGivenParametersAndAnswersNullWhenFull)
{
    test_support::EnsureMemorySystem();
    test_support::ScopedHeap heap(16 * 1024);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    std::vector<CQFunctionActionParms*> made;
    constexpr size_t kMostThatCanFit = 16 * 1024 / sizeof(faFramework_Wait) + 1;
    CQFunctionActionParms* step = nullptr;
    while (made.size() <= kMostThatCanFit && (step = faFramework_Wait::Create(&params)) != nullptr)
        made.push_back(step);
    EXPECT_EQ(step, nullptr) << "the heap ran out";
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(heap->blocksUsed, made.size());
    for (CQFunctionActionParms* each : made)
        delete each;
    EXPECT_EQ(heap->blocksUsed, 0u);
}

// The first step brings in the designer-data module: its classes and its feature key.
TEST_F(FrameworkRegistrationTest, DesignerDataComesWithTheFirstStep)
{
    EXPECT_EQ(FindTypeDescriptor(HashName("Framework_ProjectSettings"), nullptr), nullptr);
    RegisterFrameworkClasses();
    EXPECT_NE(FindTypeDescriptor(HashName("Framework_ProjectSettings"), nullptr), nullptr);
    FeatureRegistryNode* node = FeatureActionRegistry()->First();
    bool dataKey = false;
    for (; node != nullptr; node = node->next)
        dataKey = dataKey || node->moduleKey == kFeatureModuleFrameworkData;
    EXPECT_TRUE(dataKey);
}

TEST_F(FrameworkRegistrationTest, CreatorsAreTheDesignerDataAssetCreators)
{
    EXPECT_EQ(CreateTextureResource, &CreateTextureAsset);
    EXPECT_EQ(CreateDataResource, &CreateDataAsset);
}

// A behaviour table too small for the framework's classes refuses the rest; the framework
// names each class it could not register, in the order it tried them.
class FrameworkRegistrationFullTable : public FrameworkRegistrationTest {
protected:
    FrameworkRegistrationFullTable() : FrameworkRegistrationTest(3) {}
};

TEST_F(FrameworkRegistrationFullTable, NamesEveryClassItCouldNotRegister)
{
    test_support::MessageCapture messages;
    RegisterFrameworkClasses();
    EXPECT_EQ(g_behaviourFactories.count, 3);
    for (const char* kept : {"CQBehaviourCamera", "CQBehaviourFollowCamera", "CQBehaviourGroup"})
        EXPECT_NE(FindBehaviourType(HashName(kept)), nullptr) << kept;

    std::vector<std::string> refused;
    for (const std::string& message : messages.Messages()) {
        const std::string prefix = "RegisterFrameworkClasses: \"";
        if (message.rfind(prefix, 0) == 0)
            refused.push_back(message.substr(prefix.size(), message.find('"', prefix.size()) - prefix.size()));
    }
    // Every built behaviour row, in the order the registration takes the families.
    size_t built = 0;
    std::string lastBuilt;
    for (auto rows : {EngineBehaviourRows(), EffectBehaviourRows(), FrameworkMenuRows(), FrameworkOnlineMenuRows(),
                      FrameworkOverlayRows(), FrameworkTransitionRows(), FrameworkScreenFadeRows(),
                      FrameworkBootLoadStateRows()}) {
        for (size_t i = 0; i < rows.count; ++i) {
            if (rows.rows[i].create != nullptr) {
                ++built;
                lastBuilt = rows.rows[i].name;
            }
        }
    }
    ASSERT_EQ(refused.size(), built - 3);
    EXPECT_EQ(refused[0], "CQBehaviourNodeRef");
    EXPECT_EQ(refused[1], "CQBehaviourPlayer1stPerson");
    EXPECT_NE(std::find(refused.begin(), refused.end(), "korvex::engine::BehaviourJointBase"), refused.end());
    EXPECT_EQ(refused.back(), lastBuilt);
    EXPECT_EQ(messages.CountStartingWith("RegisterBehaviourType:"), int(built - 3));
    EXPECT_NE(FindRefCountedType(HashName(kStateMachineStateClass)), nullptr) << "the other tables had room";
}

// A class whose behaviour part follows another base: the factory answers the behaviour part,
// and deleting the behaviour frees the whole block.
struct FrontPart {
    virtual ~FrontPart() = default;
    uint64_t words[3] = {};
};

class OffsetBehaviour : public FrontPart, public CQBehaviour {
public:
    explicit OffsetBehaviour(CQWorldNode* node) : CQBehaviour(node, 37) {}
    static void operator delete(void* block) noexcept
    {
        freedBlock = block;
        CQBehaviour::operator delete(block);
    }
    static inline void* freedBlock = nullptr;
};

TEST_F(FrameworkRegistrationTest, BehaviourAfterAnotherBaseIsAnsweredAndFreedWhole)
{
    static constexpr BehaviourClassRow kRows[] = {
        BuiltBehaviour<OffsetBehaviour>("OffsetBehaviour", "OffsetBehaviour", 1)};
    RegisterBehaviourRows(ClassRows<BehaviourClassRow>{kRows, 1}, "Test");
    CQBehaviour* made = Create("OffsetBehaviour");
    ASSERT_NE(made, nullptr);
    void* block = dynamic_cast<void*>(made);
    EXPECT_NE(static_cast<void*>(made), block) << "the behaviour part is not the start of the object";
    EXPECT_EQ(made->kind, 37);
    OffsetBehaviour::freedBlock = nullptr;
    delete made;
    EXPECT_EQ(OffsetBehaviour::freedBlock, block);

    alignas(OffsetBehaviour) unsigned char storage[sizeof(OffsetBehaviour)];
    CQBehaviour* inPlace = static_cast<CQBehaviour*>(kRows[0].construct(nullptr, storage));
    ASSERT_NE(inPlace, nullptr);
    EXPECT_NE(static_cast<void*>(inPlace), static_cast<void*>(storage));
    inPlace->~CQBehaviour();
    EXPECT_EQ(kRows[0].construct(nullptr, nullptr), nullptr);
}

// A mode made by name knows the record it was made from, whichever factory made it; a mode
// whose block cannot be had is not made and nothing is stored.
class PlainMode : public CQMode {
public:
    PlainMode() : CQMode("PlainMode") {}
};

TEST_F(FrameworkRegistrationTest, ModeFactoriesStoreTheirRecord)
{
    static constexpr ModeClassRow kRows[] = {{"PlainMode", "PlainMode", kFrameworkVectorAlignment,
                                              uint32_t(sizeof(PlainMode)), &CreateFrameworkMode<PlainMode>,
                                              &ConstructFrameworkMode<PlainMode>}};
    RegisterModeRows(ClassRows<ModeClassRow>{kRows, 1}, "Test");
    const ClassFactoryEntry* record = FindModeType(HashName("PlainMode"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->alignment, 16u);
    EXPECT_EQ(record->flag, 0u);

    CQMode* made = static_cast<CQMode*>(CreateModeByHash(HashName("PlainMode"), nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassRecord(), record);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
    delete made;

    alignas(16) unsigned char storage[sizeof(PlainMode)];
    CQMode* inPlace = static_cast<CQMode*>(record->constructMode(storage, nullptr, record));
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(inPlace->ClassRecord(), record);
    inPlace->~CQMode();
    EXPECT_EQ(record->constructMode(nullptr, nullptr, record), nullptr);

    // An alignment the class factories cannot give fails the allocation.
    ClassFactoryEntry unaligned = *record;
    unaligned.alignment = 64;
    test_support::MessageCapture messages;
    EXPECT_EQ(CreateFrameworkMode<PlainMode>(nullptr, nullptr, nullptr, &unaligned), nullptr);
    EXPECT_TRUE(messages.Has("ClassFactoryAlloc:"));
}

} // namespace
