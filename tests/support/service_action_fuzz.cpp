#include "support/service_action_fuzz.h"

#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/acting_user.h"
#include "framework/base/feature_functions.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/base/game_flow_requests.h"
#include "framework/base/service_actions.h"
#include "framework/input/controller_set.h"
#include "framework/menu/menu_flow_actions.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/menu_value_items.h"
#include "framework/menu/screen_messages.h"
#include "framework/modes/default_colour.h"
#include "framework/registration/service_feature_ports.h"
#include "framework/users/game_save_system.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/fake_input.h"
#include "support/menu_fixture.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace test_support {
namespace {

using namespace korvex::framework::menu;
using korvex::framework::user::CUserLocal;

constexpr int32_t kSafSources[] = {EventSourceColours, EventSourceMainMenus, EventSourceOnline,
                                   EventSourceMenuPages, EventSourceDialogs, EventSourceUsers,
                                   EventSourcePads,      EventSourceSuspend, EventSourceTransitions};
constexpr uint32_t kSafRunsPerCase = 48;

class SafUsers : public MenuUserHooks {
public:
    CUser* ValidOrNull(CUser* user) override { return user == rejected ? nullptr : user; }
    CUser* rejected = nullptr;
};

// What the listener checks every message against.
struct SafWatch {
    std::string fault;
    uint32_t heard = 0;
    CUser* validUser = nullptr;  // the valid acting user of the run, or null
    int32_t pad = 0;
    std::vector<float> levels;   // the value items' values
    const void* textOverlay = nullptr;

    void Fail(const std::string& why)
    {
        if (fault.empty())
            fault = why;
    }
    void UserBound(const CUser* user, const char* what)
    {
        if (validUser == nullptr || user != validUser)
            Fail(std::string(what) + " was posted without the valid acting user");
    }
};

// A check of one message type, owned by the case.
struct SafCheck {
    SafWatch* watch;
    const void* check;
    void (*call)(const SafCheck& entry, const Delegate* message);
};
using SafChecks = std::vector<std::unique_ptr<SafCheck>>;

template <class M>
void SafAdd(CMessageDispatcher& listener, SafWatch& watch, SafChecks& owner, void (*check)(SafWatch&, const M&))
{
    owner.push_back(std::make_unique<SafCheck>(SafCheck{
        &watch, reinterpret_cast<const void*>(check), [](const SafCheck& entry, const Delegate* message) {
            ++entry.watch->heard;
            reinterpret_cast<void (*)(SafWatch&, const M&)>(entry.check)(*entry.watch, *static_cast<const M*>(message));
        }}));
    listener.AddHandler(
        M::TypeId(),
        [](const Delegate* message, void* context) {
            auto* entry = static_cast<SafCheck*>(context);
            entry->call(*entry, message);
        },
        owner.back().get());
}

void SafListen(CMessageDispatcher& listener, SafWatch& watch, SafChecks& owner)
{
    SafAdd<SetDefaultColourChannelMessage>(listener, watch, owner, [](SafWatch& w, const SetDefaultColourChannelMessage& m) {
        if (m.channel < 0 || m.channel > 3)
            w.Fail("a default level was posted for channel " + std::to_string(m.channel));
        bool known = false;
        for (float level : w.levels)
            known = known || level == m.value;
        if (!known)
            w.Fail("a default level was posted with a value no value item holds");
    });
    SafAdd<SetAutoSave>(listener, watch, owner, [](SafWatch& w, const SetAutoSave& m) {
        w.UserBound(m.user, "an auto-save");
        if (m.on != 0 && m.on != 1)
            w.Fail("an auto-save was posted with state " + std::to_string(m.on));
    });
    SafAdd<korvex::framework::menu::ResetScreenMessage>(
        listener, watch, owner, [](SafWatch& w, const korvex::framework::menu::ResetScreenMessage& m) {
            if (m.overlay == nullptr || m.overlay != w.textOverlay)
                w.Fail("a screen-message reset named no string overlay");
        });
    SafAdd<LoadGameRequest>(listener, watch, owner, [](SafWatch& w, const LoadGameRequest& m) { w.UserBound(m.user, "a load"); });
    SafAdd<SaveGameRequest>(listener, watch, owner, [](SafWatch& w, const SaveGameRequest& m) { w.UserBound(m.user, "a save"); });
    SafAdd<ChangeStorageDeviceRequest>(listener, watch, owner, [](SafWatch& w, const ChangeStorageDeviceRequest& m) {
        w.UserBound(m.user, "a storage change");
    });
    SafAdd<ExitToSystemRequest>(listener, watch, owner, [](SafWatch& w, const ExitToSystemRequest& m) {
        w.UserBound(m.user, "an exit to the system");
    });
    SafAdd<RequestGuideMessage>(listener, watch, owner, [](SafWatch& w, const RequestGuideMessage& m) {
        w.UserBound(m.user, "a guide request");
    });
    SafAdd<StartGameRequest>(listener, watch, owner, [](SafWatch& w, const StartGameRequest& m) {
        if (m.user != nullptr)
            w.UserBound(m.user, "a local game start");
        if ((GetFrameworkProjectFlags() & kProjectFlagLocalGameStartActions) == 0)
            w.Fail("a game start was posted while the project leaves them off");
    });
    SafAdd<SetControllerMapMessage>(listener, watch, owner, [](SafWatch& w, const SetControllerMapMessage& m) {
        if (w.validUser == nullptr)
            w.Fail("a controller map was posted without the valid acting user");
        if (m.pad != w.pad)
            w.Fail("a controller map named pad " + std::to_string(m.pad));
        if (m.row < 0 || m.row > 255)
            w.Fail("a controller map named row " + std::to_string(m.row));
    });
    SafAdd<ScreenDialogRequestMessage>(listener, watch, owner, [](SafWatch& w, const ScreenDialogRequestMessage& m) {
        w.UserBound(m.user, "a dialog request");
    });
}

// Hostile values for a field of `size` bytes.
void SafScribble(std::mt19937& random, void* address, uint32_t size)
{
    static const int32_t kValues[] = {-1, 0, 1, 2, 3, 4, 5, 7, 8, 127, 128, 255, 256, 1000, -1000, INT_MIN, INT_MAX};
    int32_t value = kValues[random() % (sizeof kValues / sizeof kValues[0])];
    if (random() % 4 == 0)
        value = int32_t(random());
    uint8_t bytes[8];
    for (uint32_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = uint8_t(uint32_t(value) >> (8 * (i % 4)));
    std::memcpy(address, bytes, size < sizeof bytes ? size : sizeof bytes);
}

} // namespace

CQFunctionActionParms* MakeHostileActionBlock(std::mt19937& random, const FeatureTableEntry& row, const std::vector<CQWorldNode*>& nodes)
{
    CQFunctionActionParms* instance = row.create(nullptr);
    if (instance == nullptr)
        return nullptr;
    instance->ResetParams();
    uint32_t index = 0;
    PropertyRef ref = PropertyRef::Init();
    while (instance->GetPropertyAt(&index, &ref) == 1) {
        if (random() % 3 != 0) {
            if (ref.type.typeHash == kTypeNode) {
                NodeValue value{0, int32_t(random() % 12), nullptr};
                const uint32_t pick = random() % (nodes.size() + 2);
                if (pick < nodes.size())
                    value.nameHash = nodes[pick]->NameHash();
                else if (pick == nodes.size())
                    value.nameHash = random();
                std::memcpy(ref.address, &value, sizeof value);
            } else {
                SafScribble(random, ref.address, ref.type.size);
            }
        }
        ++index;
        ref = PropertyRef::Init();
    }
    return instance;
}

ServiceActionCaseResult RunServiceActionCase(std::mt19937& random)
{
    ServiceActionCaseResult result;
    std::vector<int32_t> made;
    for (int32_t source : kSafSources)
        if (GetFrameworkEventSource(source) == nullptr) {
            CreateFrameworkEventSource(source);
            made.push_back(source);
        }
    SafUsers users;
    const ActingUserSource previousSource = SetActingUserSource(&MenuActingUser);
    ServiceActionHooks* previousActions = SetServiceActionHooks(ServiceActionPorts());
    FeatureFunctionHooks* previousFunctions = SetFeatureFunctionHooks(FeatureFunctionPorts());
    MenuUserHooks* previousUsers = SetMenuUserHooks(&users);
    const uint16_t previousFlags = GetFrameworkProjectValues().flags;
    GetFrameworkProjectValues().flags = uint16_t(random() % 2 == 0 ? previousFlags | kProjectFlagLocalGameStartActions
                                                                   : previousFlags & ~kProjectFlagLocalGameStartActions);
    SafWatch watch;
    {
        MenuScene scene;
        FakeController pad;
        FakeController mapPad;
        pad.pad = int32_t(random() % 6) - 1;
        mapPad.mapRow = uint8_t(random());
        CUserLocal user;
        user.BindInput(&pad, random() % 2 == 0 ? &mapPad : nullptr, nullptr);
        CUserLocal unbound;
        watch.pad = pad.pad;

        CQWorldNode* page = scene.Page("FuzzPage");
        std::vector<CQWorldNode*> nodes{page};
        std::vector<MenuItem*> started;
        auto item = [&](MenuItem* made) {
            MenuScene::PlaceItem(made, 0.0f, 0.0f, 100.0f, 40.0f);
            made->Init(nullptr, &scene.runner, &scene.eventSource, kFrameworkAllocMainMenu);
            started.push_back(made);
            nodes.push_back(made->node);
        };
        auto* toggle = new MenuItem_StateItem(scene.Node(page, "FuzzToggle", 0, 0, "Framework_MenuItem_StateItem"));
        item(toggle);
        auto* box = new MenuItem_CheckBox(scene.Node(page, "FuzzBox", 0, 0, "Framework_MenuItem_CheckBox"));
        item(box);
        auto* value = new MenuItem_ValueItem(scene.Node(page, "FuzzValue", 0, 0, "Framework_MenuItem_ValueItem"));
        item(value);
        auto* slider = new MenuItem_SliderBar(scene.Node(page, "FuzzSlider", 0, 0, "Framework_MenuItem_SliderBar"));
        item(slider);
        // A state item's behaviour under a value item's designer class, and the reverse.
        auto* misfiledToggle = new MenuItem_StateItem(scene.Node(page, "FuzzMisfiled", 0, 0, "Framework_MenuItem_ValueItem"));
        item(misfiledToggle);
        auto* misfiledValue = new MenuItem_ValueItem(scene.Node(page, "FuzzMisfiledValue", 0, 0, "Framework_MenuItem_StateItem"));
        item(misfiledValue);
        nodes.push_back(scene.Item(page, "FuzzPlain")->node);
        korvex::overlay::BehaviourStringOverlay* text = scene.StringOverlay(page, "FuzzText");
        nodes.push_back(text->node);
        nodes.push_back(scene.TextureOverlay(page, "FuzzPicture")->node);
        CQWorldNode* handleNode = scene.Node(page, "FuzzHandle", 0, 0, "Framework_MenuComponent_TriggerHandle");
        handleNode->AddBehaviour(new MenuComponent_TriggerHandle(handleNode));
        nodes.push_back(handleNode);
        nodes.push_back(scene.Node(handleNode, "FuzzDestination", 0, 0, "Framework_MenuComponent_Handle_TriggerDestination"));
        nodes.push_back(scene.Node(page, "FuzzBare"));
        toggle->SetState(random() % 2 == 0, false);
        box->SetState(random() % 2 == 0, false);
        value->SetValue(float(random() % 101) / 100.0f);
        slider->SetValue(float(random() % 101) / 100.0f);
        misfiledValue->SetValue(0.5f);
        watch.levels = {value->GetValue(), slider->GetValue()};
        watch.textOverlay = text;
        const bool toggleOn = toggle->GetState(), boxOn = box->GetState();
        const float valueWas = value->GetValue(), sliderWas = slider->GetValue();

        CMessageDispatcher listener(24, nullptr, 0);
        SafChecks checks;
        SafListen(listener, watch, checks);
        for (int32_t source : kSafSources)
            AddFrameworkEventListener(source, &listener, 0);

        uint32_t actionCount = 0, functionCount = 0;
        const FeatureTableEntry* actions = FrameworkFeatureActions(&actionCount);
        const FeatureTableEntry* functions = FrameworkFeatureFunctions(&functionCount);
        // The rows of the service actions: those whose blocks are this part's and the bare ones.
        std::vector<const FeatureTableEntry*> rows;
        for (uint32_t i = 1; i < functionCount; ++i)
            rows.push_back(&functions[i]);
        for (const char* name :
             {"faFramework_ShowDialog", "faFramework_Dialog_Button3_Selected", "faFramework_ResetScreenMessage",
              "faFramework_LoadGameData", "faFramework_SaveGameData", "faFramework_ChangeStorageDevice",
              "faFramework_ToggleAutoSave", "faFramework_SetControllerMap", "faFramework_SetControllerMapItem",
              "faFramework_ValidateControllerSetUp", "faFramework_Enrolment_ChangeState",
              "faFramework_Enrolment_RerollPlayer", "faFramework_Enrolment_RerollNewPlayer",
              "faFramework_Enrolment_RerollCancel", "faFramework_StartTransition", "faFramework_StopTransition",
              "faFramework_ExitTransition", "faFramework_Menu_StartLocalGame", "faFramework_Menu_StartOnlineGame",
              "faFramework_Menu_ExitToSystem", "faFramework_Menu_ExitGame", "faFramework_Menu_ResumeGame",
              "faFramework_ResetUserLockMonitor", "faFramework_RequestGuide", "faFramework_Audio_AlterVolume",
              "faFramework_HCI_EnableTroubleShooter", "faFramework_HCI_ShowTroubleShooter"}) {
            const uint32_t at = SearchFeatureTable(actions, actionCount, HashName(name));
            if (at == 0) {
                watch.Fail(std::string(name) + " is not in the action table");
                continue;
            }
            rows.push_back(&actions[at]);
        }

        for (uint32_t run = 0; run < kSafRunsPerCase && watch.fault.empty(); ++run) {
            const FeatureTableEntry& row = *rows[random() % rows.size()];
            std::unique_ptr<CQFunctionActionParms> instance(MakeHostileActionBlock(random, row, nodes));
            if (instance == nullptr)
                continue;
            // Stores by keys no block has reach nothing.
            PropertyRef stray = PropertyRef::Init();
            const uint32_t strayKey = random();
            if (instance->FindProperty(strayKey, &stray) == 1) {
                uint32_t index = 0;
                PropertyRef own = PropertyRef::Init();
                bool itsOwn = false;
                while (instance->GetPropertyAt(&index, &own) == 1) {
                    itsOwn = itsOwn || own.nameHash == strayKey;
                    ++index;
                    own = PropertyRef::Init();
                }
                if (!itsOwn)
                    watch.Fail(std::string(row.name) + " found a field by a key it has none of");
            }
            const bool isAction = row.name[1] == 'a';
            CQWorldNode* node = nodes[random() % nodes.size()];
            const uint32_t who = random() % 4;  // valid user, rejected user, unbound user, outside a runner
            CUser* acting = who == 2 ? static_cast<CUser*>(&unbound) : &user;
            users.rejected = who == 1 ? &user : nullptr;
            watch.validUser = who == 3 || who == 1 ? nullptr : acting;
            CQFrameworkActionContext context(&scene.runner, acting, node, nullptr, nullptr);
            ++result.runs;
            if (isAction && who != 3) {
                auto* entry = static_cast<CQActionListEntry*>(instance.get());
                entry->feature = &row;
                entry->repeatCount = 1;
                ResetActionList(entry);
                scene.runner.Run(entry, context, 1);
            } else if (isAction) {
                CQActionContext plain(node, nullptr, nullptr);
                instance->context = &plain;
                row.execute(instance.get());
                instance->context = nullptr;
            } else {
                // A function is asked inside the runner's step for the user (or outside any).
                CActionListRunner* previous = nullptr;
                if (who != 3) {
                    auto* step = static_cast<CQActionListEntry*>(
                        actions[SearchFeatureTable(actions, actionCount, HashName("faFramework_Stub"))].create(nullptr));
                    step->feature = &actions[SearchFeatureTable(actions, actionCount, HashName("faFramework_Stub"))];
                    step->repeatCount = 1;
                    scene.runner.Run(step, context, 1);
                    delete step;
                    previous = CActionListRunner::SetCurrent(&scene.runner);
                }
                instance->context = &context;
                const int answer = row.execute(instance.get());
                instance->context = nullptr;
                if (who != 3)
                    CActionListRunner::SetCurrent(previous);
                if (answer != 0 && answer != 1)
                    watch.Fail(std::string(row.name) + " answered " + std::to_string(answer));
            }
            if (!watch.fault.empty())
                watch.fault = std::string(row.name) + ": " + watch.fault;
        }
        if (watch.fault.empty() && (toggle->GetState() != toggleOn || box->GetState() != boxOn ||
                                    value->GetValue() != valueWas || slider->GetValue() != sliderWas))
            watch.Fail("an item's value changed");

        for (int32_t source : kSafSources)
            RemoveFrameworkEventListener(source, &listener);
        for (MenuItem* started_item : started)
            started_item->Shutdown();
    }
    result.posted = watch.heard;
    result.fault = watch.fault;
    GetFrameworkProjectValues().flags = previousFlags;
    SetMenuUserHooks(previousUsers);
    SetFeatureFunctionHooks(previousFunctions);
    SetServiceActionHooks(previousActions);
    SetActingUserSource(previousSource);
    for (int32_t source : made)
        DestroyFrameworkEventSource(source);
    return result;
}

} // namespace test_support
