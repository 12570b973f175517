// The screen dialog over a real menu set "Dialog Box Menus": a menu scene's sector holds the
// set's properties, one dialog page (id 40) whose four buttons are items with text overlays,
// and the two entry lists as list behaviours of Framework_DialogBoxEntry and
// Framework_ConfirmationEntry rows. A test menu port builds the set with a controller the test
// holds and a clock it moves. What the dialog posts on the dialogs' source is recorded:
// closings with their key, custom id, result and owner, and confirmation answers.

#include "framework/menu/screen_dialog.h"

#include "engine/behaviours/data_table_behaviour.h"
#include "engine/designer/feature_registry.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/acting_user.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/dialog_page.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::user::CUserLocal;
using test_support::FakeController;
using test_support::g_testTicks;
using test_support::MenuScene;

constexpr uint32_t kDlgPageId = 40;
constexpr uint64_t kDlgFrameMs = 50;
// Entry keys of the scene's dialog list: two plain dialogs, the confirmations' and the custom
// dialogs' entries.
constexpr int32_t kDlgPlain = 7;
constexpr int32_t kDlgOther = 8;
constexpr int32_t kDlgUrgent = 9;
// The results the entries give their four buttons.
constexpr int32_t kDlgResults[4] = {1, 3, 4, 6};

struct DlgClosed {
    int32_t key;
    int32_t customId;
    int32_t result;
    void* owner;
    bool operator==(const DlgClosed&) const = default;
};
void PrintTo(const DlgClosed& c, std::ostream* os)
{
    *os << "{key " << c.key << ", custom " << c.customId << ", result " << c.result << ", owner " << c.owner << "}";
}

struct DlgAnswer {
    int32_t buttonSet;
    int32_t key;
    int32_t answer;
    CUser* user;
    void* owner;
    bool operator==(const DlgAnswer&) const = default;
};
void PrintTo(const DlgAnswer& a, std::ostream* os)
{
    *os << "{set " << a.buttonSet << ", key " << a.key << ", answer " << a.answer << ", user " << a.user
        << ", owner " << a.owner << "}";
}

// Builds the menu core's menu system with the test's inputs.
class DlgMenuPort : public MenuSystemPort {
public:
    MenuSystem* Create(FrameworkMode* owner, FrameworkSectorList* sectorList, FrameworkEventSource* events,
                       int32_t allocId, const char* setName, int32_t priority) override
    {
        ++created;
        lastName = setName;
        lastHeap = allocId;
        lastPriority = priority;
        return NewInFrameworkHeap<MenuSystem>(allocId, owner, sectorList, events, allocId, setName, priority);
    }
    void Update(MenuSystem* menuSystem) override
    {
        if (menuSystem != nullptr)
            menuSystem->Update(inputs, 1);
    }
    void Destroy(MenuSystem* menuSystem) override { DeleteFromFrameworkHeap(menuSystem); }

    const MenuInputSet* inputs = nullptr;
    int created = 0;
    std::string lastName;
    int32_t lastHeap = 0;
    int32_t lastPriority = 0;
};

// Keeps the shared pointer mode and the serial counter as the test found them.
struct DlgGlobalsKeeper {
    DlgGlobalsKeeper() : pointerMode(MenuPointerMode()), serial(ScreenDialog::LastSerial()) {}
    ~DlgGlobalsKeeper()
    {
        MenuPointerMode() = pointerMode;
        ScreenDialog::SetLastSerial(serial);
    }
    int32_t pointerMode;
    uint16_t serial;
};

class DlgScene {
public:
    DlgScene()
    {
        g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        MenuPointerMode() = kMenuPointerPad;
        for (int32_t source : {EventSourceDialogs, EventSourceUsers, EventSourceFlow, EventSourceOnline,
                               EventSourceMenuPages, EventSourceTransitions, EventSourceColours, EventSourceCursors})
            if (GetFrameworkEventSource(source) == nullptr) {
                CreateFrameworkEventSource(source);
                madeSources_.push_back(source);
            }
        sectorRecord_ = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord_;
        user.BindInput(&pad, nullptr, nullptr);
        inputs.Add({&user, &pad, nullptr});
        port.inputs = &inputs;
        previousPort_ = SetMenuSystemPort(&port);
        list.sectors[list.count++] = scene.Sector();

        scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        CQWorldNode* pageNode = scene.Node(nullptr, "DialogPage", 0.0f, 0.0f, "Framework_MenuPage_DialogPage");
        page = new MenuPage_DialogPage(pageNode);
        pageNode->AddBehaviour(page);
        CQEntityClass* data = pageNode->EntityInstance();
        MenuScene::Set<uint32_t>(data, kPageIdKey, kDlgPageId);
        MenuScene::Set<uint8_t>(data, kDialogPageButtonsAreItemsKey, 1);
        title = scene.StringOverlay(pageNode, "Title");
        body = scene.StringOverlay(pageNode, "Body");
        MenuScene::SetNode(data, kDialogPageTitleNodeKey, title->node);
        MenuScene::SetNode(data, kDialogPageBodyNodeKey, body->node);
        for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
            const std::string name = "Button" + std::to_string(b + 1);
            // The buttons stand in a column, 60 units apart.
            buttons[b] = scene.Item(pageNode, name.c_str(), 0.0f, 60.0f * float(b));
            MenuScene::Set<uint8_t>(buttons[b]->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
            buttonTexts[b] = scene.StringOverlay(buttons[b]->node, (name + "Text").c_str());
            MenuScene::SetNode(data, kDialogPageButtonItemKeys[b], buttons[b]->node);
        }
        page->Notify(nullptr, 0);
        lists.dialogs = Table("Dialogs");
        lists.confirmations = Table("Confirmations");
    }
    ~DlgScene()
    {
        if (dialog != nullptr)
            dialog->DestroyMenus();
        dialog.reset();
        SetMenuSystemPort(previousPort_);
        for (CQBehaviourDataTable* table : tables_) {
            table->rows.count = 0;
            table->rows.instances = nullptr;
        }
        for (CQEntityClass* row : rows_)
            row->Release();
        scene.Sector()->entityInstance = nullptr;
        sectorRecord_->Release();
        for (int32_t source : madeSources_)
            DestroyFrameworkEventSource(source);
        bSetTickSource(nullptr, 0);
    }

    CQBehaviourDataTable* Table(const char* name)
    {
        CQWorldNode* node = scene.Node(nullptr, name);
        auto* table = new CQBehaviourDataTable(node);
        node->AddBehaviour(table);
        tables_.push_back(table);
        rowPointers_.push_back(std::make_unique<CQEntityClass*[]>(kRowsMax));
        table->rows.instances = rowPointers_.back().get();
        table->rows.count = 0;
        return table;
    }
    CQEntityClass* AddRow(CQBehaviourDataTable* table, const char* className)
    {
        CQEntityClass* row = test_support::NewFrameworkDataRecord(className);
        rows_.push_back(row);
        for (size_t t = 0; t < tables_.size(); ++t)
            if (tables_[t] == table && table->rows.count < kRowsMax)
                rowPointers_[t][table->rows.count++] = row;
        return row;
    }
    // A dialog entry with texts of table 0x70 + key for every button, the results above and
    // the default button (counted from 1).
    CQEntityClass* Entry(int32_t key, int32_t priority, int32_t defaultButton = 1,
                         std::vector<bool> shown = {true, true, true, true}, CQBehaviourDataTable* into = nullptr)
    {
        CQEntityClass* row = AddRow(into != nullptr ? into : lists.dialogs, "Framework_DialogBoxEntry");
        MenuScene::Set<int32_t>(row, kDialogEntryKeyKey, key);
        MenuScene::Set<int32_t>(row, kDialogEntryPriorityKey, priority);
        MenuScene::Set<int32_t>(row, kDialogEntryPageKey, int32_t(kDlgPageId));
        MenuScene::Set<DialogTextRef>(row, kDialogEntryTitleKey, DialogTextRef{0x70u + uint32_t(key), 0x100});
        MenuScene::Set<DialogTextRef>(row, kDialogEntryBodyKey, DialogTextRef{0x70u + uint32_t(key), 0x101});
        for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
            MenuScene::Set<DialogTextRef>(row, kDialogEntryButtonTextKeys[b],
                                          shown[b] ? DialogTextRef{0x70u + uint32_t(key), 0x200 + b} : DialogTextRef{});
            MenuScene::Set<int32_t>(row, kDialogEntryButtonResultKeys[b], kDlgResults[b]);
        }
        MenuScene::Set<int32_t>(row, kDialogDefaultButtonKey, defaultButton);
        return row;
    }
    CQEntityClass* Confirmation(int32_t key, int32_t buttonSet, int32_t defaultButton = 1)
    {
        CQEntityClass* row = AddRow(lists.confirmations, "Framework_ConfirmationEntry");
        MenuScene::Set<int32_t>(row, kConfirmationKeyKey, key);
        MenuScene::Set<int32_t>(row, kConfirmationButtonSetKey, buttonSet);
        MenuScene::Set<DialogTextRef>(row, kConfirmationTitleKey, DialogTextRef{0x90, uint32_t(key)});
        MenuScene::Set<DialogTextRef>(row, kConfirmationBodyKey, DialogTextRef{0x91, uint32_t(key)});
        MenuScene::Set<int32_t>(row, kDialogDefaultButtonKey, defaultButton);
        return row;
    }
    // The usual entries: the confirmations' (key 1, priority 3), the custom dialogs' (key 2,
    // priority 2) and three plain ones.
    void StandardEntries()
    {
        Entry(kDialogKeyConfirmation, 3);
        Entry(kDialogKeyCustom, 2);
        Entry(kDlgPlain, 2);
        Entry(kDlgOther, 2, 2);
        Entry(kDlgUrgent, 6);
    }
    void Build()
    {
        dialog = std::make_unique<ScreenDialog>(lists, nullptr, &list);
        closedListener_ = std::make_unique<CMessageDispatcher>(4u, nullptr, 0);
        closedListener_->AddHandler(ScreenDialogClosedMessage::TypeId(), &OnClosed, this);
        closedListener_->AddHandler(ConfirmationAnsweredNotice::TypeId(), &OnAnswered, this);
        AddFrameworkEventListener(EventSourceDialogs, closedListener_.get(), 0);
        localListener_ = std::make_unique<CMessageDispatcher>(4u, nullptr, 0);
        localListener_->AddHandler(CloseMenusRequest::TypeId(), &OnCloseMenus, this);
        if (dialog->Channel() != nullptr)
            dialog->Channel()->AddListener(localListener_.get(), 0);
    }
    void TearDownListeners()
    {
        if (closedListener_ != nullptr)
            RemoveFrameworkEventListener(EventSourceDialogs, closedListener_.get());
        if (localListener_ != nullptr && dialog != nullptr && dialog->Channel() != nullptr)
            dialog->Channel()->RemoveListener(localListener_.get());
    }
    void Post(const Delegate& message) { SendFrameworkEvent(EventSourceDialogs, message); }
    void Show(int32_t key, void* owner = nullptr, CUser* who = nullptr)
    {
        Post(ScreenDialogRequestMessage(who != nullptr ? who : &user, key, nullptr, nullptr, owner, 0));
    }
    void ShowCustom(int32_t customId, int32_t priority, void* owner = nullptr, int32_t defaultButton = 0)
    {
        ShowCustomDialogRequest request;
        for (uint32_t b = 0; b < kDialogButtonCount; ++b)
            request.contents.buttons[b] = DialogTextRef{0x60, 0x300 + b};
        request.user = &user;
        request.owner = owner;
        request.priority = priority;
        request.defaultButton = defaultButton;
        request.customId = customId;
        Post(request);
    }
    void Frame()
    {
        g_testTicks += kDlgFrameMs;
        dialog->Update();
    }
    // Frames until the dialog page is current and the set can navigate, or until the set has
    // stopped and settled (at most 60).
    void Settle()
    {
        for (int i = 0; i < 60; ++i) {
            MenuSystem* menus = dialog->Menus();
            if (menus == nullptr)
                return;
            const bool shown = menus->GetCurrentPage() == page && page->State() == MenuPage::kStateCurrent;
            if ((shown || menus->IsStopped()) && menus->CanNavigate())
                return;
            Frame();
        }
        ADD_FAILURE() << "the dialog's menu set did not settle";
    }
    // The keys (custom ids for custom dialogs) of the queue, the shown one first.
    std::vector<int32_t> Queue() const
    {
        std::vector<int32_t> keys;
        for (uint32_t i = 0; i < dialog->QueueCount(); ++i)
            keys.push_back(dialog->QueueAt(i).key == kDialogKeyCustom ? 1000 + dialog->QueueAt(i).customId
                                                                       : dialog->QueueAt(i).key);
        return keys;
    }
    void Pick(int32_t index) { Post(DialogButtonSelected(index)); }

    static constexpr uint32_t kRowsMax = 16;
    MenuScene scene;
    FrameworkSectorList list;
    FakeController pad;
    CUserLocal user;
    MenuInputSet inputs;
    DlgMenuPort port;
    ScreenDialogLists lists;
    MenuPage_DialogPage* page = nullptr;
    korvex::overlay::BehaviourStringOverlay* title = nullptr;
    korvex::overlay::BehaviourStringOverlay* body = nullptr;
    MenuItem* buttons[kDialogButtonCount] = {};
    korvex::overlay::BehaviourStringOverlay* buttonTexts[kDialogButtonCount] = {};
    std::unique_ptr<ScreenDialog> dialog;
    std::vector<DlgClosed> closed;
    std::vector<DlgAnswer> answers;
    int closeMenus = 0;
    // Called from within a closing's delivery, before the dialog goes on.
    std::function<void(const DlgClosed&)> onClosed;

private:
    static void OnClosed(const Delegate* message, void* context)
    {
        auto* self = static_cast<DlgScene*>(context);
        const auto* c = static_cast<const ScreenDialogClosedMessage*>(message);
        self->closed.push_back({c->kind, c->value, c->result, c->sender});
        if (self->onClosed)
            self->onClosed(self->closed.back());
    }
    static void OnAnswered(const Delegate* message, void* context)
    {
        const auto* a = static_cast<const ConfirmationAnsweredNotice*>(message);
        static_cast<DlgScene*>(context)->answers.push_back({a->buttonSet, a->key, a->answer, a->controller, a->owner});
    }
    static void OnCloseMenus(const Delegate* message, void* context)
    {
        if (static_cast<const CloseMenusRequest*>(message)->closeAll == 1)
            ++static_cast<DlgScene*>(context)->closeMenus;
    }

    std::vector<int32_t> madeSources_;
    CQEntityClass* sectorRecord_ = nullptr;
    MenuSystemPort* previousPort_ = nullptr;
    std::vector<CQBehaviourDataTable*> tables_;
    std::vector<CQEntityClass*> rows_;
    std::vector<std::unique_ptr<CQEntityClass*[]>> rowPointers_;
    std::unique_ptr<CMessageDispatcher> closedListener_;
    std::unique_ptr<CMessageDispatcher> localListener_;
};

// Listeners go before the scene: each test's scene is one of these.
class DlgTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        s.TearDownListeners();
        if (s.dialog != nullptr)
            s.dialog->DestroyMenus();
        s.dialog.reset();
    }
    DlgGlobalsKeeper keep;
    DlgScene s;
};

TEST_F(DlgTest, BuildsDialogBoxMenusOnItsOwnChannelAndAnswersIdleWithoutADialog)
{
    EXPECT_FALSE(IsScreenDialogBusy()) << "no screen dialog";
    s.StandardEntries();
    s.Build();
    EXPECT_EQ(ScreenDialog::Instance(), s.dialog.get());
    EXPECT_EQ(s.port.created, 1);
    EXPECT_EQ(s.port.lastName, "Dialog Box Menus");
    EXPECT_EQ(s.port.lastHeap, 10);
    EXPECT_EQ(s.port.lastPriority, 100);
    ASSERT_NE(s.dialog->Menus(), nullptr);
    EXPECT_EQ(s.dialog->Menus()->EventSource(), s.dialog->Channel()) << "the set talks through the dialog's channel";
    EXPECT_EQ(s.dialog->Menus()->FindPageById(kDlgPageId), s.page);
    s.Settle();
    EXPECT_FALSE(IsScreenDialogBusy()) << "stopped and settled";
    s.TearDownListeners();
    s.dialog->DestroyMenus();
    EXPECT_EQ(s.dialog->Menus(), nullptr);
    s.dialog.reset();
    EXPECT_EQ(ScreenDialog::Instance(), nullptr);
}

TEST_F(DlgTest, EqualPrioritiesShowInArrivalOrderAndTheLastCloseStopsTheSetOnce)
{
    s.StandardEntries();
    s.Build();
    s.Show(kDlgPlain, &s);
    s.Settle();
    EXPECT_TRUE(IsScreenDialogBusy());
    s.Show(kDlgOther);
    EXPECT_EQ(s.Queue(), (std::vector<int32_t>{kDlgPlain, kDlgOther}));
    const uint16_t firstId = s.dialog->QueueAt(0).id;
    const uint16_t secondId = s.dialog->QueueAt(1).id;
    EXPECT_EQ(uint16_t(secondId - firstId), 1) << "serials from one counter";
    s.Settle();
    EXPECT_EQ(s.dialog->Current().id, firstId) << "the second waits";
    EXPECT_EQ(s.page->DialogKey(), kDlgPlain);
    EXPECT_EQ(s.title->table, nullptr) << "no table loaded: the text is empty";

    s.Pick(1);
    EXPECT_EQ(s.closed, (std::vector<DlgClosed>{{kDlgPlain, 0, kDlgResults[1], &s}}));
    s.Settle();
    EXPECT_EQ(s.dialog->Current().id, secondId);
    EXPECT_EQ(s.page->DialogKey(), kDlgOther);
    EXPECT_EQ(s.closeMenus, 0);
    s.Pick(0);
    EXPECT_EQ(s.closeMenus, 1) << "the queue became empty";
    EXPECT_EQ(s.dialog->QueueCount(), 0u);
    EXPECT_EQ(s.dialog->Current().id, secondId) << "the current copy stays";
    s.Settle();
    EXPECT_TRUE(s.dialog->Menus()->IsStopped());
    EXPECT_FALSE(IsScreenDialogBusy());
    EXPECT_EQ(s.closeMenus, 1);
    EXPECT_TRUE(s.answers.empty()) << "no confirmation";
}

TEST_F(DlgTest, AnUrgentRequestDisplacesTheShownOneWhichReturnsWithItsId)
{
    s.StandardEntries();
    s.Build();
    s.Show(kDlgPlain);
    s.Settle();
    const uint16_t plainId = s.dialog->Current().id;
    s.Show(kDlgUrgent);
    EXPECT_EQ(s.Queue(), (std::vector<int32_t>{kDlgUrgent, kDlgPlain}));
    EXPECT_EQ(s.dialog->Current().key, kDlgUrgent) << "shown at once";
    s.Settle();
    EXPECT_EQ(s.page->DialogKey(), kDlgUrgent);
    s.Pick(3);
    EXPECT_EQ(s.closed, (std::vector<DlgClosed>{{kDlgUrgent, 0, kDlgResults[3], nullptr}}));
    s.Settle();
    EXPECT_EQ(s.dialog->Current().id, plainId);
    EXPECT_EQ(s.page->DialogKey(), kDlgPlain);
    EXPECT_EQ(s.closeMenus, 0);
}

// A cancellation on a queue of [shown, ...]: the requests it removes (announced with 0, in
// queue order, the shown one last) and what stays.
struct DlgCancelCase {
    const char* name;
    std::function<void(DlgScene&, void* ownerA, void* ownerB)> cancel;
    std::vector<int32_t> closedKeys;
    std::vector<int32_t> remaining;
};
void PrintTo(const DlgCancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlgCancel : public DlgTest, public ::testing::WithParamInterface<DlgCancelCase> {};

TEST_P(DlgCancel, RemovesTheMatchingRequestsAndClosesTheShownOneLast)
{
    const DlgCancelCase& c = GetParam();
    int ownerA = 0, ownerB = 0;
    s.StandardEntries();
    s.Build();
    // Shown: plain of owner A (priority 2); then other of B, custom 5 of A, custom 6 of B,
    // plain of B, all at priority 2.
    s.Show(kDlgPlain, &ownerA);
    s.Show(kDlgOther, &ownerB);
    s.ShowCustom(5, 2, &ownerA);
    s.ShowCustom(6, 2, &ownerB);
    s.Show(kDlgPlain, &ownerB);
    s.Settle();
    ASSERT_EQ(s.Queue(), (std::vector<int32_t>{kDlgPlain, kDlgOther, 1005, 1006, kDlgPlain}));
    c.cancel(s, &ownerA, &ownerB);
    std::vector<int32_t> keys;
    for (const DlgClosed& closed : s.closed) {
        keys.push_back(closed.key == kDialogKeyCustom ? 1000 + closed.customId : closed.key);
        EXPECT_EQ(closed.result, 0) << "a cancellation reports 0";
    }
    EXPECT_EQ(keys, c.closedKeys);
    EXPECT_EQ(s.Queue(), c.remaining);
    EXPECT_FALSE(s.dialog->IsCancelling());
    EXPECT_EQ(s.closeMenus, c.remaining.empty() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DlgCancel,
    ::testing::Values(
        DlgCancelCase{"OfKey", [](DlgScene& s, void*, void*) { s.Post(CancelScreenDialogMessage(kDlgPlain)); },
                      {kDlgPlain, kDlgPlain},
                      {kDlgOther, 1005, 1006}},
        DlgCancelCase{"OfKeyNotShown", [](DlgScene& s, void*, void*) { s.Post(CancelScreenDialogMessage(kDlgOther)); },
                      {kDlgOther},
                      {kDlgPlain, 1005, 1006, kDlgPlain}},
        DlgCancelCase{"All", [](DlgScene& s, void*, void*) { s.Post(CancelAllDialogs()); },
                      {kDlgOther, 1005, 1006, kDlgPlain, kDlgPlain},
                      {}},
        DlgCancelCase{"AllSecondForm", [](DlgScene& s, void*, void*) { s.Post(ClearScreenDialogs()); },
                      {kDlgOther, 1005, 1006, kDlgPlain, kDlgPlain},
                      {}},
        DlgCancelCase{"UpToPriority1", [](DlgScene& s, void*, void*) { s.Post(CancelDialogsUpToPriority(1)); },
                      {},
                      {kDlgPlain, kDlgOther, 1005, 1006, kDlgPlain}},
        DlgCancelCase{"UpToPriority2", [](DlgScene& s, void*, void*) { s.Post(CancelDialogsUpToPriority(2)); },
                      {kDlgOther, 1005, 1006, kDlgPlain, kDlgPlain},
                      {}},
        DlgCancelCase{"OwnerOfKey",
                      [](DlgScene& s, void*, void* b) { s.Post(CancelOwnerDialogsOfKey(kDlgPlain, b)); },
                      {kDlgPlain},
                      {kDlgPlain, kDlgOther, 1005, 1006}},
        DlgCancelCase{"Owner", [](DlgScene& s, void* a, void*) { s.Post(CancelOwnerDialogs(a)); },
                      {1005, kDlgPlain},
                      {kDlgOther, 1006, kDlgPlain}},
        DlgCancelCase{"OwnerUpToPriority",
                      [](DlgScene& s, void*, void* b) { s.Post(CancelOwnerDialogsUpToPriority(2, b)); },
                      {kDlgOther, 1006, kDlgPlain},
                      {kDlgPlain, 1005}},
        DlgCancelCase{"Custom", [](DlgScene& s, void*, void*) { s.Post(CancelCustomDialog(6)); },
                      {1006},
                      {kDlgPlain, kDlgOther, 1005, kDlgPlain}},
        DlgCancelCase{"CustomUpToPriorityBelow",
                      [](DlgScene& s, void*, void*) { s.Post(CancelCustomDialogUpToPriority(5, 1)); },
                      {},
                      {kDlgPlain, kDlgOther, 1005, 1006, kDlgPlain}},
        DlgCancelCase{"CustomUpToPriority",
                      [](DlgScene& s, void*, void*) { s.Post(CancelCustomDialogUpToPriority(5, 2)); },
                      {1005},
                      {kDlgPlain, kDlgOther, 1006, kDlgPlain}},
        DlgCancelCase{"OwnerCustom", [](DlgScene& s, void*, void* b) { s.Post(CancelOwnerCustomDialog(5, b)); },
                      {},
                      {kDlgPlain, kDlgOther, 1005, 1006, kDlgPlain}},
        DlgCancelCase{"OwnerCustomOfOwner",
                      [](DlgScene& s, void* a, void*) { s.Post(CancelOwnerCustomDialog(5, a)); },
                      {1005},
                      {kDlgPlain, kDlgOther, 1006, kDlgPlain}}),
    [](const ::testing::TestParamInfo<DlgCancelCase>& info) { return std::string(info.param.name); });

TEST_F(DlgTest, CancellingByPriorityZeroKeepsAQueuedDialogOfPriorityTwo)
{
    s.Entry(kDlgPlain, 2);
    s.Entry(kDlgOther, 0);
    s.Build();
    s.Show(kDlgPlain);
    s.Show(kDlgOther);
    ASSERT_EQ(s.Queue(), (std::vector<int32_t>{kDlgPlain, kDlgOther}));
    s.Post(CancelDialogsUpToPriority(0));
    EXPECT_EQ(s.closed, (std::vector<DlgClosed>{{kDlgOther, 0, 0, nullptr}}));
    EXPECT_EQ(s.Queue(), std::vector<int32_t>{kDlgPlain});
}

// Cancel requests heard while a cancel-all runs do nothing; new dialogs queue normally.
TEST_F(DlgTest, DuringACancelAllFurtherCancelsAreIgnoredAndNewRequestsQueue)
{
    s.StandardEntries();
    s.Build();
    s.Show(kDlgPlain);
    s.Show(kDlgOther);
    s.Show(kDlgPlain);
    bool posted = false;
    s.onClosed = [&](const DlgClosed&) {
        if (posted)
            return;
        posted = true;
        EXPECT_TRUE(s.dialog->IsCancelling());
        s.Post(CancelScreenDialogMessage(kDlgUrgent));
        s.Post(CancelDialogsUpToPriority(10));
        s.Show(kDlgUrgent);
    };
    s.Post(CancelAllDialogs());
    // Other and the second plain went in the walk; the urgent newcomer took the screen, so the
    // shown plain was no longer first and stays queued behind it.
    std::vector<int32_t> keys;
    for (const DlgClosed& c : s.closed)
        keys.push_back(c.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{kDlgOther, kDlgPlain}));
    EXPECT_EQ(s.Queue(), (std::vector<int32_t>{kDlgUrgent, kDlgPlain}));
    EXPECT_FALSE(s.dialog->IsCancelling());
}

TEST_F(DlgTest, ConfirmationsTakeTheirEntrysPriorityExceptKeyFourAndTheirButtonSetsTexts)
{
    s.StandardEntries();
    s.Confirmation(3, 3, 2);
    s.Confirmation(4, 0);
    s.Build();
    s.Show(kDlgOther);  // priority 2
    s.Post(ShowConfirmationRequest(&s.user, 3, 0));
    ASSERT_EQ(s.Queue(), (std::vector<int32_t>{1, kDlgOther}));
    const DialogRequest& three = s.dialog->QueueAt(0);
    EXPECT_EQ(three.priority, 3) << "the confirmations' entry's priority";
    EXPECT_EQ(three.confirmationKey, 3);
    EXPECT_EQ(three.buttonSet, 3);
    EXPECT_EQ(three.defaultButton, 1);
    EXPECT_EQ(three.formatter, nullptr);
    const uint32_t strings = HashName("Framework_Strings");
    const uint32_t row3[4] = {0xd8b39be7, 0xf0b95282, 0x79ebaca5, 0};
    for (uint32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(three.contents.buttons[b].assetHash, strings) << b;
        EXPECT_EQ(three.contents.buttons[b].attributeHash, row3[b]) << b;
    }
    EXPECT_EQ(three.contents.title.assetHash, 0x90u);
    s.Post(ShowConfirmationRequest(&s.user, 4, 0));
    EXPECT_EQ(s.dialog->QueueAt(0).confirmationKey, 4) << "key 4 goes first";
    EXPECT_EQ(s.dialog->QueueAt(0).priority, 4);
}

// The answer each button of a confirmation of set 3 (three buttons) gives.
TEST_F(DlgTest, APickedOrCancelledConfirmationAnswersWithItsOwnSetKeyUserAndOwner)
{
    s.StandardEntries();
    s.Confirmation(3, 3);
    s.Confirmation(5, 1);
    s.Build();
    CUserLocal other;
    for (int32_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        s.answers.clear();
        s.Post(ShowConfirmationRequest(&s.user, 3, 77));
        s.Settle();
        s.Pick(index);
        ASSERT_EQ(s.answers.size(), 1u);
        EXPECT_EQ(s.answers[0],
                  (DlgAnswer{3, 3, ConfirmationAnswerOf(kDlgResults[index]), &s.user, reinterpret_cast<void*>(77)}));
        s.Settle();
    }
    EXPECT_EQ(ConfirmationAnswerOf(kDlgResults[0]), 0);
    EXPECT_EQ(ConfirmationAnswerOf(kDlgResults[1]), 2);
    EXPECT_EQ(ConfirmationAnswerOf(kDlgResults[2]), 3);
    EXPECT_EQ(ConfirmationAnswerOf(kDlgResults[3]), 1);
    EXPECT_EQ(ConfirmationAnswerOf(0), 1);
    // A queued confirmation cancelled behind a shown one answers for itself.
    s.answers.clear();
    s.Show(kDlgUrgent);
    s.Post(ShowConfirmationRequest(&other, 5, 9));
    s.Post(CancelScreenDialogMessage(kDialogKeyConfirmation));
    EXPECT_EQ(s.answers, (std::vector<DlgAnswer>{{1, 5, 1, &other, reinterpret_cast<void*>(9)}}));
}

TEST_F(DlgTest, TheOpenedPlatformOverlayCancelsOnlyConfirmations)
{
    s.StandardEntries();
    s.Confirmation(3, 0);
    s.Build();
    s.Show(kDlgPlain);
    s.Post(ShowConfirmationRequest(&s.user, 3, 0));
    s.Show(kDlgOther);
    ASSERT_EQ(s.Queue(), (std::vector<int32_t>{1, kDlgPlain, kDlgOther}));
    SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayClosed));
    EXPECT_EQ(s.dialog->QueueCount(), 3u) << "closing the overlay cancels nothing";
    SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayOpened));
    EXPECT_EQ(s.Queue(), (std::vector<int32_t>{kDlgPlain, kDlgOther}));
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0].answer, 1) << "a cancelled confirmation answers 1";
}

TEST_F(DlgTest, RequestsWithoutAnEntryOrWithAButtonSetOutsideTheTableAreDroppedWithAMessage)
{
    s.StandardEntries();
    s.Confirmation(3, 4);
    s.Confirmation(6, -1);
    s.Build();
    test_support::MessageCapture messages;
    s.Show(55);
    s.Post(ShowConfirmationRequest(&s.user, 3, 0));
    s.Post(ShowConfirmationRequest(&s.user, 6, 0));
    s.Post(ShowConfirmationRequest(&s.user, 12, 0));
    EXPECT_EQ(s.dialog->QueueCount(), 0u);
    EXPECT_EQ(messages.CountStartingWith("ScreenDialog:"), 4);
    EXPECT_TRUE(s.closed.empty());
    EXPECT_EQ(s.dialog->Menus()->IsStopped(), true) << "nothing opened";
}

TEST_F(DlgTest, TheExtraListIsSearchedAfterTheFirst)
{
    CQBehaviourDataTable* extra = s.Table("ExtraDialogs");
    s.lists.extraDialogs = extra;
    s.Entry(kDlgPlain, 2);
    s.Entry(kDlgPlain, 5, 1, {true, true, true, true}, extra);
    s.Entry(kDlgOther, 7, 1, {true, true, true, true}, extra);
    s.Build();
    s.Show(kDlgPlain);
    s.Show(kDlgOther);
    ASSERT_EQ(s.dialog->QueueCount(), 2u);
    EXPECT_EQ(s.dialog->QueueAt(0).key, kDlgOther);
    EXPECT_EQ(s.dialog->QueueAt(0).priority, 7) << "found in the extra list";
    EXPECT_EQ(s.dialog->QueueAt(1).priority, 2) << "the first list's entry wins";
}

// A custom dialog's default button index above 3 (unsigned) becomes 0: its first button is
// highlighted.
TEST_F(DlgTest, ACustomDialogsDefaultButtonOutsideZeroToThreeHighlightsTheFirst)
{
    s.StandardEntries();
    s.Build();
    for (int32_t given : {-1, 7, 2}) {
        SCOPED_TRACE(given);
        s.ShowCustom(given + 100, 2, nullptr, given);
        s.Settle();
        const int32_t expected = given == 2 ? 2 : 0;
        EXPECT_EQ(s.dialog->Current().defaultButton, expected);
        EXPECT_TRUE(s.page->IsHighlighted(s.buttons[expected]));
        EXPECT_EQ(s.page->CustomId(), given + 100);
        s.Pick(0);
        s.Settle();
    }
}

struct DlgHasItemsSeen {
    std::vector<int32_t> values;
    static void On(const Delegate* message, void* context)
    {
        static_cast<DlgHasItemsSeen*>(context)->values.push_back(
            static_cast<const MenuPageHasItemsMessage*>(message)->hasItems);
    }
};

// With item tracking on, the dialog set announces its top page by the buttons shown, not by
// the four button items the page always holds.
TEST_F(DlgTest, TrackedItemsFollowTheShownButtonsOfTheDialogPage)
{
    const uint16_t savedFlags = GetFrameworkProjectValues().flags;
    GetFrameworkProjectValues().flags = uint16_t(savedFlags | kFrameworkOptionTrackItems);
    DlgHasItemsSeen seen;
    CMessageDispatcher listener(2u, nullptr, 0);
    listener.AddHandler(MenuPageHasItemsMessage::TypeId(), &DlgHasItemsSeen::On, &seen);
    AddFrameworkEventListener(EventSourceCursors, &listener, 0);
    s.StandardEntries();
    s.Build();
    ShowCustomDialogRequest bare;  // no button has a text
    bare.user = &s.user;
    bare.priority = 2;
    bare.customId = 1;
    s.Post(bare);
    s.Settle();
    s.Frame();
    ASSERT_EQ(s.page->GetItemCount(), kDialogButtonCount);
    // The set starts as without items, so no change is announced.
    EXPECT_EQ(seen.values, std::vector<int32_t>{}) << "no button shown: nothing to select";
    s.ShowCustom(2, 6);
    s.Settle();
    s.Frame();
    EXPECT_EQ(s.page->CustomId(), 2);
    EXPECT_EQ(seen.values, std::vector<int32_t>{1}) << "the urgent dialog's buttons are shown";
    s.Pick(0);
    s.Settle();
    s.Frame();
    EXPECT_EQ(s.page->CustomId(), 1) << "the bare dialog is back";
    EXPECT_EQ(seen.values, (std::vector<int32_t>{1, 0}));
    RemoveFrameworkEventListener(EventSourceCursors, &listener);
    GetFrameworkProjectValues().flags = savedFlags;
}

TEST_F(DlgTest, AButtonThePageDoesNotShowOrAnIndexOutOfRangeIsIgnored)
{
    s.Entry(kDlgPlain, 2, 1, {true, false, true, false});
    s.Build();
    s.Pick(0);
    EXPECT_TRUE(s.closed.empty()) << "no dialog page current";
    s.Show(kDlgPlain);
    s.Settle();
    for (int32_t index : {1, 3, 4, -1, 0x7fffffff})
        s.Pick(index);
    EXPECT_TRUE(s.closed.empty());
    s.Pick(2);
    EXPECT_EQ(s.closed, (std::vector<DlgClosed>{{kDlgPlain, 0, kDlgResults[2], nullptr}}));
}

TEST_F(DlgTest, TheSerialWrapsAndSkipsAnIdStillQueued)
{
    s.StandardEntries();
    s.Build();
    ScreenDialog::SetLastSerial(0xfffe);
    s.Show(kDlgPlain);
    EXPECT_EQ(s.dialog->QueueAt(0).id, 0xffff);
    s.Show(kDlgOther);
    EXPECT_EQ(s.dialog->QueueAt(1).id, 0) << "wrapped";
    // The counter comes round to the shown dialog's id: the new request skips it.
    ScreenDialog::SetLastSerial(0xfffe);
    s.Show(kDlgOther);
    EXPECT_EQ(s.dialog->QueueAt(2).id, 1);
    s.Settle();
    EXPECT_EQ(s.dialog->Current().id, 0xffff);
    s.Pick(0);
    EXPECT_EQ(s.closed.size(), 1u);
    EXPECT_EQ(s.Queue(), (std::vector<int32_t>{kDlgOther, kDlgOther}));
}

TEST_F(DlgTest, TheShutdownNoticeDeletesTheSetAndRequestsStillQueue)
{
    s.StandardEntries();
    s.Build();
    s.Show(kDlgPlain);
    s.Settle();
    EXPECT_TRUE(IsScreenDialogBusy());
    SendFrameworkEvent(EventSourceFlow, FrameworkShutdownMessage());
    EXPECT_EQ(s.dialog->Menus(), nullptr);
    EXPECT_FALSE(IsScreenDialogBusy());
    s.Frame();
    s.Show(kDlgOther);
    EXPECT_EQ(s.Queue(), (std::vector<int32_t>{kDlgPlain, kDlgOther}));
}

// A closing's handler that asks for a more urgent dialog: the closed one leaves the queue by
// its id, the newcomer stays and is shown.
TEST_F(DlgTest, ADialogAskedForWhileAnotherClosesIsKept)
{
    s.StandardEntries();
    s.Build();
    s.Show(kDlgPlain);
    s.Settle();
    bool asked = false;
    s.onClosed = [&](const DlgClosed&) {
        if (!asked) {
            asked = true;
            s.Show(kDlgUrgent);
        }
    };
    s.Pick(0);
    EXPECT_EQ(s.Queue(), std::vector<int32_t>{kDlgUrgent});
    EXPECT_EQ(s.dialog->Current().key, kDlgUrgent);
    EXPECT_EQ(s.closeMenus, 0);
    s.Settle();
    EXPECT_EQ(s.page->DialogKey(), kDlgUrgent);
}

} // namespace

namespace {

CUser* g_dlgActingUser = nullptr;
CUser* DlgActingUser()
{
    return g_dlgActingUser;
}

// The framework's dialog actions, run from the table as a designer list would: the show action
// asks for its Dialog key for the acting user (nothing without one), the button actions pick
// their button of the shown dialog.
TEST_F(DlgTest, TheDialogActionsAskForTheirDialogAndPickTheirButtons)
{
    s.StandardEntries();
    s.Build();
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    const uint32_t show = SearchFeatureTable(table, count, HashName("faFramework_ShowDialog"));
    ASSERT_NE(show, 0u);
    auto* action = static_cast<faFramework_ShowDialog*>(table[show].create(nullptr));
    ASSERT_NE(action, nullptr);
    action->ResetParams();
    EXPECT_EQ(action->params.dialog, 0);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(action->FindProperty(0x0c7b821b, &ref), 1);
    EXPECT_EQ(ref.address, &action->params.dialog);
    action->params.dialog = kDlgOther;

    const ActingUserSource previous = SetActingUserSource(&DlgActingUser);
    g_dlgActingUser = nullptr;
    table[show].execute(action);
    EXPECT_EQ(s.dialog->QueueCount(), 0u) << "no acting user";
    g_dlgActingUser = &s.user;
    table[show].execute(action);
    ASSERT_EQ(s.Queue(), std::vector<int32_t>{kDlgOther});
    EXPECT_EQ(s.dialog->QueueAt(0).user, &s.user);
    s.Settle();
    SetActingUserSource(previous);
    g_dlgActingUser = nullptr;

    const uint32_t third = SearchFeatureTable(table, count, HashName("faFramework_Dialog_Button3_Selected"));
    ASSERT_NE(third, 0u);
    CQFunctionActionParms* button = table[third].create(nullptr);
    table[third].execute(button);
    EXPECT_EQ(s.closed, (std::vector<DlgClosed>{{kDlgOther, 0, kDlgResults[2], nullptr}}));
    for (int32_t b = 1; b <= 4; ++b) {
        const std::string name = "faFramework_Dialog_Button" + std::to_string(b) + "_Selected";
        EXPECT_NE(SearchFeatureTable(table, count, HashName(name.c_str())), 0u) << name;
    }
    delete button;
    delete action;
}

} // namespace
