#include "support/dialog_record_fuzz.h"

#include "engine/behaviours/data_table_behaviour.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/dialog_page.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/menu/screen_dialog.h"
#include "framework/menu/screen_messages.h"
#include "framework/overlays/menu_system_registry.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace test_support {

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourStringOverlay;

constexpr int kDialogFuzzSteps = 80;
constexpr uint32_t kDialogFuzzRows = 8;
const int32_t kDialogFuzzKeys[] = {0, 1, 2, 4, 7, 7, 8, -3};
const int32_t kDialogFuzzPages[] = {40, 41, 0, 1, 99};
const uint32_t kDialogFuzzListKeys[5] = {kScreenMessageResetListKey, kScreenMessageShowListKey,
                                         kScreenMessageTimeOutListKey, kScreenMessagePushedListKey,
                                         kScreenMessagePushedFurtherListKey};

int DialogFuzzPick(std::mt19937& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

int32_t DialogFuzzKey(std::mt19937& random)
{
    return kDialogFuzzKeys[DialogFuzzPick(random, 0, int(std::size(kDialogFuzzKeys)) - 1)];
}

class DialogFuzzMenuPort : public MenuSystemPort {
public:
    MenuSystem* Create(FrameworkMode* owner, FrameworkSectorList* sectorList, FrameworkEventSource* events,
                       int32_t allocId, const char* setName, int32_t priority) override
    {
        return NewInFrameworkHeap<MenuSystem>(allocId, owner, sectorList, events, allocId, setName, priority);
    }
    void Update(MenuSystem* menuSystem) override
    {
        if (menuSystem != nullptr)
            menuSystem->Update(inputs, 1);
    }
    void Destroy(MenuSystem* menuSystem) override { DeleteFromFrameworkHeap(menuSystem); }
    const MenuInputSet* inputs = nullptr;
};

// The rows of one list behaviour, owned by the case.
struct DialogFuzzTable {
    CQBehaviourDataTable* table = nullptr;
    std::unique_ptr<CQEntityClass*[]> rows;
};

struct DialogFuzzWatch {
    uint32_t closed = 0;
    uint32_t answered = 0;
    std::string fault;
    static void OnClosed(const Delegate*, void* context) { ++static_cast<DialogFuzzWatch*>(context)->closed; }
    static void OnAnswered(const Delegate* message, void* context)
    {
        auto* self = static_cast<DialogFuzzWatch*>(context);
        ++self->answered;
        const int32_t answer = static_cast<const ConfirmationAnsweredNotice*>(message)->answer;
        const int32_t set = static_cast<const ConfirmationAnsweredNotice*>(message)->buttonSet;
        if ((answer < 0 || answer > 3 || set < 0 || set > 3) && self->fault.empty())
            self->fault = "an answer or button set out of range";
    }
};

} // namespace

DialogRecordCaseResult RunDialogRecordCase(std::mt19937& random)
{
    DialogRecordCaseResult result;
    const auto fault = [&](const std::string& what) {
        if (result.fault.empty())
            result.fault = what;
    };
    const int32_t savedPointer = MenuPointerMode();
    const uint16_t savedSerial = ScreenDialog::LastSerial();
    ScreenDialog::SetLastSerial(uint16_t(DialogFuzzPick(random, 0, 3) == 0 ? 0xfff0 : DialogFuzzPick(random, 0, 100)));
    g_testTicks = 1;
    bSetTickSource(&TestTicks, 1000);
    std::vector<int32_t> madeSources;
    for (int32_t source : {EventSourceDialogs, EventSourceUsers, EventSourceFlow, EventSourceOnline,
                           EventSourceMenuPages, EventSourceTransitions, EventSourceColours, EventSourceCursors})
        if (GetFrameworkEventSource(source) == nullptr) {
            CreateFrameworkEventSource(source);
            madeSources.push_back(source);
        }
    std::vector<CQEntityClass*> records;
    std::vector<DialogFuzzTable> tables;
    std::vector<CQActionListEntry*> lists;
    std::vector<CQWorldNode*> copies;
    {
        MenuScene scene;
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        CQEntityClass* sectorRecord = NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord;
        if (DialogFuzzPick(random, 0, 4) != 0)
            scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        const int pageCount = DialogFuzzPick(random, 0, 2);
        for (int p = 0; p < pageCount; ++p) {
            CQWorldNode* pageNode = scene.Node(nullptr, "DialogPage", 0.0f, 0.0f, "Framework_MenuPage_DialogPage");
            auto* page = new MenuPage_DialogPage(pageNode);
            pageNode->AddBehaviour(page);
            CQEntityClass* data = pageNode->EntityInstance();
            MenuScene::Set<uint32_t>(data, kPageIdKey, uint32_t(kDialogFuzzPages[DialogFuzzPick(random, 0, 4)]));
            MenuScene::Set<uint8_t>(data, kDialogPageButtonsAreItemsKey, uint8_t(DialogFuzzPick(random, 0, 2)));
            MenuScene::Set<uint8_t>(data, kDialogPageUseButtonTextNodesKey, uint8_t(DialogFuzzPick(random, 0, 1)));
            if (DialogFuzzPick(random, 0, 1) == 1)
                MenuScene::SetNode(data, kDialogPageTitleNodeKey, scene.StringOverlay(pageNode, "Title")->node);
            const int buttons = DialogFuzzPick(random, 0, 4);
            for (int b = 0; b < buttons; ++b) {
                const uint32_t slot = uint32_t(DialogFuzzPick(random, 0, 3));
                MenuItem* item = scene.Item(pageNode, "Button", 0.0f, 60.0f * float(b));
                MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
                if (DialogFuzzPick(random, 0, 3) != 0)
                    scene.StringOverlay(item->node, "Text");
                MenuScene::SetNode(data, kDialogPageButtonItemKeys[slot], item->node);
                // Now and then the same item names a plain overlay or a text node too.
                if (DialogFuzzPick(random, 0, 3) == 0)
                    MenuScene::SetNode(data, kDialogPageButtonOverlayKeys[slot], item->node);
                if (DialogFuzzPick(random, 0, 3) == 0)
                    MenuScene::SetNode(data, kDialogPageButtonTextKeys[slot], item->node);
            }
            page->Notify(nullptr, 0);
        }
        // The four lists, each missing now and then, with rows of either class or none.
        ScreenDialogLists lists4;
        CQBehaviourDataTable** slots[4] = {&lists4.dialogs, &lists4.confirmations, &lists4.extraDialogs,
                                           &lists4.extraConfirmations};
        for (int l = 0; l < 4; ++l) {
            if (DialogFuzzPick(random, 0, 4) == 0)
                continue;
            CQWorldNode* node = scene.Node(nullptr, "List");
            DialogFuzzTable made;
            made.table = new CQBehaviourDataTable(node);
            node->AddBehaviour(made.table);
            made.rows = std::make_unique<CQEntityClass*[]>(kDialogFuzzRows);
            const uint32_t count = uint32_t(DialogFuzzPick(random, 0, int(kDialogFuzzRows)));
            const bool dialogList = l % 2 == 0;
            for (uint32_t r = 0; r < count; ++r) {
                CQEntityClass* row = nullptr;
                const int kind = DialogFuzzPick(random, 0, 9);
                if (kind == 0) {
                    row = nullptr;
                } else if ((kind == 1) == dialogList) {
                    row = NewFrameworkDataRecord("Framework_ConfirmationEntry");
                    MenuScene::Set<int32_t>(row, kConfirmationKeyKey, DialogFuzzKey(random));
                    MenuScene::Set<int32_t>(row, kConfirmationButtonSetKey, DialogFuzzPick(random, -3, 7));
                    MenuScene::Set<int32_t>(row, kDialogDefaultButtonKey, DialogFuzzPick(random, -2, 9));
                } else {
                    row = NewFrameworkDataRecord("Framework_DialogBoxEntry");
                    MenuScene::Set<int32_t>(row, kDialogEntryKeyKey, DialogFuzzKey(random));
                    MenuScene::Set<int32_t>(row, kDialogEntryPriorityKey, DialogFuzzPick(random, -3, 10));
                    MenuScene::Set<int32_t>(row, kDialogEntryPageKey, kDialogFuzzPages[DialogFuzzPick(random, 0, 4)]);
                    MenuScene::Set<int32_t>(row, kDialogDefaultButtonKey, DialogFuzzPick(random, -2, 9));
                    for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
                        MenuScene::Set<DialogTextRef>(
                            row, kDialogEntryButtonTextKeys[b],
                            DialogTextRef{uint32_t(DialogFuzzPick(random, 0, 2)), uint32_t(DialogFuzzPick(random, 0, 2))});
                        MenuScene::Set<int32_t>(row, kDialogEntryButtonResultKeys[b], DialogFuzzPick(random, -1, 6));
                    }
                }
                if (row != nullptr)
                    records.push_back(row);
                made.rows[r] = row;
            }
            made.table->rows.count = count;
            made.table->rows.instances = made.rows.get();
            *slots[l] = made.table;
            tables.push_back(std::move(made));
        }
        // Screen-message kinds under a root, now and then none.
        CQWorldNode* root = DialogFuzzPick(random, 0, 5) != 0 ? scene.Node(nullptr, "Messages") : nullptr;
        const int kinds = root != nullptr ? DialogFuzzPick(random, 0, 5) : 0;
        for (int k = 0; k < kinds; ++k) {
            const bool withClass = DialogFuzzPick(random, 0, 5) != 0;
            CQWorldNode* node =
                scene.Node(root, "Kind", 0.0f, 0.0f, withClass ? "Framework_ScreenMessageString" : nullptr);
            if (DialogFuzzPick(random, 0, 5) != 0) {
                auto* overlay = new BehaviourStringOverlay(node);
                overlay->creationHash = HashName(BehaviourStringOverlay::kClassName);
                node->AddBehaviour(overlay);
            }
            if (!withClass)
                continue;
            CQEntityClass* record = node->EntityInstance();
            record->flags |= CQEntityClass::kFlagShared;
            node->NameHashField() = DialogFuzzPick(random, 0, 1) == 0 ? 0x80000000u + uint32_t(k) : uint32_t(k + 1);
            MenuScene::Set<int32_t>(record, kScreenMessageKeyKey, DialogFuzzPick(random, 0, 3));
            const int copiesKind = DialogFuzzPick(random, 0, 9);
            MenuScene::Set<uint8_t>(record, kScreenMessageCopiesKey,
                                    uint8_t(copiesKind == 0 ? 255 : DialogFuzzPick(random, 0, 4)));
            const float times[] = {0.0f, -1.0f, 0.1f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity()};
            MenuScene::Set<float>(record, kScreenMessageDisplayTimeKey, times[DialogFuzzPick(random, 0, 5)]);
            for (uint32_t key : kDialogFuzzListKeys)
                if (DialogFuzzPick(random, 0, 2) == 0) {
                    CQActionListEntry* list = MakeMenuTestList({Tag(DialogFuzzPick(random, 1, 9))});
                    lists.push_back(list);
                    MenuScene::Set<CQActionListEntry*>(record, key, list);
                }
        }

        FrameworkSectorList sectors;
        sectors.sectors[sectors.count++] = scene.Sector();
        FakeController pad;
        korvex::framework::user::CUserLocal user;
        user.BindInput(&pad, nullptr, nullptr);
        MenuInputSet inputs;
        inputs.Add({&user, &pad, nullptr});
        DialogFuzzMenuPort port;
        port.inputs = &inputs;
        MenuSystemPort* previousPort = SetMenuSystemPort(&port);
        DialogFuzzWatch watch;
        CMessageDispatcher watcher(4u, nullptr, 0);
        watcher.AddHandler(ScreenDialogClosedMessage::TypeId(), &DialogFuzzWatch::OnClosed, &watch);
        watcher.AddHandler(ConfirmationAnsweredNotice::TypeId(), &DialogFuzzWatch::OnAnswered, &watch);
        AddFrameworkEventListener(EventSourceDialogs, &watcher, 0);
        {
            auto dialog = std::make_unique<ScreenDialog>(lists4, nullptr, &sectors);
            auto messages = std::make_unique<ScreenMessages>(root);
            for (uint32_t g = 0; g < messages->GroupCount(); ++g) {
                result.messages += messages->GroupAt(g).slots.Count();
                for (uint32_t s = 1; s < messages->GroupAt(g).slots.Count(); ++s)
                    copies.push_back(messages->GroupAt(g).slots[s].node);
                for (uint32_t other = g + 1; other < messages->GroupCount(); ++other)
                    if (messages->GroupAt(other).key == messages->GroupAt(g).key)
                        fault("two screen-message groups share a key");
            }
            if (messages->GroupCount() > kScreenMessageOverlaysMax)
                fault("more groups than overlays may be collected");
            int owners[2] = {};
            uint32_t queued = 0;
            for (int step = 0; step < kDialogFuzzSteps && result.fault.empty(); ++step) {
                void* owner = &owners[DialogFuzzPick(random, 0, 1)];
                const uint32_t before = dialog->QueueCount();
                bool asked = false;
                switch (DialogFuzzPick(random, 0, 20)) {
                case 0:
                case 1:
                    SendFrameworkEvent(EventSourceDialogs, ScreenDialogRequestMessage(DialogFuzzPick(random, 0, 1) ? &user : nullptr,
                                                                                      DialogFuzzKey(random), nullptr,
                                                                                      nullptr, owner, 0));
                    asked = true;
                    break;
                case 2: {
                    ShowCustomDialogRequest custom;
                    custom.user = &user;
                    custom.owner = owner;
                    custom.priority = DialogFuzzPick(random, -3, 10);
                    custom.defaultButton = DialogFuzzPick(random, -5, 9);
                    custom.customId = DialogFuzzPick(random, 0, 3);
                    for (uint32_t b = 0; b < kDialogButtonCount; ++b)
                        custom.contents.buttons[b] = {uint32_t(DialogFuzzPick(random, 0, 1)), 1};
                    SendFrameworkEvent(EventSourceDialogs, custom);
                    asked = true;
                    break;
                }
                case 3:
                case 4:
                    SendFrameworkEvent(EventSourceDialogs,
                                       ShowConfirmationRequest(&user, DialogFuzzKey(random), DialogFuzzPick(random, 0, 2)));
                    asked = true;
                    break;
                case 5:
                case 6:
                    SendFrameworkEvent(EventSourceDialogs, DialogButtonSelected(DialogFuzzPick(random, -2, 5)));
                    break;
                case 7:
                    SendFrameworkEvent(EventSourceDialogs, CancelScreenDialogMessage(DialogFuzzKey(random)));
                    break;
                case 8:
                    SendFrameworkEvent(EventSourceDialogs, CancelAllDialogs());
                    break;
                case 9:
                    SendFrameworkEvent(EventSourceDialogs, CancelDialogsUpToPriority(DialogFuzzPick(random, -3, 10)));
                    break;
                case 10:
                    SendFrameworkEvent(EventSourceDialogs, CancelOwnerDialogs(owner));
                    break;
                case 11:
                    SendFrameworkEvent(EventSourceDialogs, CancelOwnerDialogsOfKey(DialogFuzzKey(random), owner));
                    break;
                case 12:
                    SendFrameworkEvent(EventSourceDialogs,
                                       CancelOwnerCustomDialog(DialogFuzzPick(random, 0, 3), owner));
                    break;
                case 13:
                    SendFrameworkEvent(EventSourceDialogs,
                                       CancelCustomDialogUpToPriority(DialogFuzzPick(random, 0, 3),
                                                                      DialogFuzzPick(random, -3, 10)));
                    break;
                case 14:
                    SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(DialogFuzzPick(random, 0, 1)));
                    break;
                case 15:
                    SendFrameworkEvent(EventSourceDialogs,
                                       ShowScreenMessage(DialogFuzzPick(random, 0, 4),
                                                         {uint32_t(DialogFuzzPick(random, 0, 2)), 5}));
                    break;
                case 16: {
                    const ScreenMessages::Group* group =
                        messages->GroupCount() != 0
                            ? &messages->GroupAt(uint32_t(DialogFuzzPick(random, 0, int(messages->GroupCount()) - 1)))
                            : nullptr;
                    BehaviourStringOverlay* overlay =
                        group != nullptr && group->slots.Count() != 0 ? group->slots[0].overlay : nullptr;
                    SendFrameworkEvent(EventSourceDialogs, ResetScreenMessage(overlay));
                    break;
                }
                case 17:
                    if (DialogFuzzPick(random, 0, 5) == 0)
                        SendFrameworkEvent(EventSourceFlow, FrameworkShutdownMessage());
                    break;
                default:
                    for (int c = 0; c < FakeController::kButtons; ++c)
                        pad.HoldValue(c, 0.0f);
                    if (DialogFuzzPick(random, 0, 1) == 1)
                        pad.HoldValue(DialogFuzzPick(random, 0, 3), 1.0f);
                    g_testTicks += uint64_t(DialogFuzzPick(random, 10, 400));
                    dialog->Update();
                    messages->Update();
                    break;
                }
                if (asked && dialog->QueueCount() > before)
                    ++queued;
                if (dialog->QueueCount() > before + 1)
                    fault("one request queued more than one dialog");
                for (uint32_t i = 0; i < dialog->QueueCount(); ++i) {
                    const DialogRequest& request = dialog->QueueAt(i);
                    if (request.entry == nullptr)
                        fault("a queued dialog without its entry");
                    if (i > 0 && dialog->QueueAt(i - 1).priority < request.priority)
                        fault("the queue is not sorted by priority");
                    if (request.key == kDialogKeyConfirmation && (request.buttonSet < 0 || request.buttonSet > 3))
                        fault("a confirmation with a button set outside the table");
                    for (uint32_t j = i + 1; j < dialog->QueueCount(); ++j)
                        if (dialog->QueueAt(j).id == request.id)
                            fault("two queued dialogs share an id");
                }
                if (dialog->IsCancelling())
                    fault("the cancelling flag stayed set");
                for (uint32_t g = 0; g < messages->GroupCount(); ++g)
                    for (uint32_t s = 0; s < messages->GroupAt(g).slots.Count(); ++s) {
                        const uint8_t flags = messages->GroupAt(g).slots[s].flags;
                        if ((flags & ~(ScreenMessages::kShown | ScreenMessages::kTimedOut)) != 0 ||
                            flags == ScreenMessages::kTimedOut)
                            fault("a screen-message slot with undefined flags");
                    }
                if (!watch.fault.empty())
                    fault(watch.fault);
            }
            result.shown = queued;
            result.closed = watch.closed;
            dialog->DestroyMenus();
            dialog.reset();
            messages.reset();
        }
        RemoveFrameworkEventListener(EventSourceDialogs, &watcher);
        SetMenuSystemPort(previousPort);
        if (MenuSystemRegistry::Get() != nullptr)
            fault("a menu registry outlived the dialog's set");
        for (CQWorldNode* copy : copies) {
            CQEntityClass* record = copy->EntityInstance();
            copy->EntityInstance() = nullptr;
            copy->Release();
            if (record != nullptr)
                record->Release();
        }
        for (DialogFuzzTable& made : tables) {
            made.table->rows.count = 0;
            made.table->rows.instances = nullptr;
        }
        for (CQEntityClass* record : records)
            record->Release();
        for (CQActionListEntry* list : lists)
            DestroyActionList(list);
        scene.Sector()->entityInstance = nullptr;
        sectorRecord->Release();
    }
    for (int32_t source : madeSources)
        DestroyFrameworkEventSource(source);
    bSetTickSource(nullptr, 0);
    MenuPointerMode() = savedPointer;
    ScreenDialog::SetLastSerial(savedSerial);
    return result;
}

} // namespace test_support
