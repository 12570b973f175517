#include "game/menu/world_selection_page.h"

#include "engine/core/interface_variables.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "engine/designer/entity_class.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/game_flow_requests.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/overlays/list_sources.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/menu/level_selection_page.h"
#include "game/menu/solo_page_fields.h"
#include "game/menu/solo_progress.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_helpers.h"
#include "game/world/game_records.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"

#include <cstdio>
#include <iterator>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

constexpr char kHelmetsNeededName[] = "NUMUNLOCKHELMETS";
constexpr int32_t kGlobalRankFilter = 0;
constexpr uint32_t kDispatcherHandlers = 2;

int32_t g_selectedWorld = 1;

CQWorldNode* ChildAt(CQWorldNode* parent, int32_t position)
{
    if (parent == nullptr || parent->IsNone())
        return nullptr;
    CQWorldNode* first = parent->FirstChild().Resolve();
    CQWorldNode* at = first;
    for (int32_t i = 0; at != nullptr && i < position; ++i) {
        at = at->NextSibling().Resolve();
        if (at == nullptr || at->Handle() == first->Handle())
            return nullptr;
    }
    return at;
}

void ShowNode(CQWorldNode* node, bool shown)
{
    if (node != nullptr && !node->IsNone())
        node->Show(shown ? 1 : 0, 1);
}

void SetNarrowText(CQWorldNode* node, const char* text)
{
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
    if (overlay == nullptr || !overlay->IsA(BehaviourStringOverlay::GetTypeId()))
        return;
    char16_t wide[64];
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < std::size(wide); ++n)
        wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    static_cast<BehaviourStringOverlay*>(overlay)->SetText(wide);
}

struct HelmetCounts {
    int32_t any = 0, silver = 0, gold = 0, diamond = 0;
    uint64_t scores = 0;
    int32_t levels = 0;
};

// Over the levels of one world (any world for -1) that are open and have a score.
HelmetCounts CountHelmets(const LevelList& levels, const GameSaveBlock& save, int32_t world)
{
    HelmetCounts counts;
    for (int32_t row = 0; row < levels.Count(); ++row) {
        if (levels.Row(row) == nullptr || (world >= 0 && levels.WorldNumber(row) != world))
            continue;
        ++counts.levels;
        const uint32_t best = save.BestScore(row);
        if (save.LevelLocked(row) || best == 0)
            continue;
        counts.scores += best;
        const int32_t helmet = LevelHelmetForScore(levels, row, best);
        if (helmet == kHelmetNone)
            continue;
        ++counts.any;
        counts.silver += helmet >= kHelmetSilver ? 1 : 0;
        counts.gold += helmet >= kHelmetGold ? 1 : 0;
        counts.diamond += helmet == kHelmetDiamond ? 1 : 0;
    }
    return counts;
}

} // namespace

int32_t SelectedSoloWorld()
{
    return g_selectedWorld;
}

void SetSelectedSoloWorld(int32_t world)
{
    g_selectedWorld = world;
}

CWendral_MenuPage_WorldLevelSelection::CWendral_MenuPage_WorldLevelSelection(CQWorldNode* owner) : MenuPage(owner)
{
    if (g_interfaceVariables != nullptr)
        helmetsRegistered_ =
            g_interfaceVariables->RegisterInt(kHelmetsNeededName, &helmetsNeeded_, 0, INT32_MAX, 0, 1) != 0;
}

CWendral_MenuPage_WorldLevelSelection::~CWendral_MenuPage_WorldLevelSelection()
{
    if (helmetsRegistered_ && g_interfaceVariables != nullptr)
        g_interfaceVariables->Remove(kHelmetsNeededName);
    if (dispatcher_ != nullptr && dispatcherSource_ != nullptr)
        dispatcherSource_->RemoveListener(dispatcher_);
    DeleteFromFrameworkHeap(dispatcher_);
    DeleteFromFrameworkHeap(listSource_);
    // The tables go with the designer data: the game's lists stop reading them.
    if (GameLevelList().Rows() == parts_.levelTable)
        GameLevelList().SetRows(nullptr);
    if (GameWorldTable().Rows() == parts_.worldTable)
        GameWorldTable().SetRows(nullptr);
}

uint32_t CWendral_MenuPage_WorldLevelSelection::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_WorldLevelSelection::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

WorldSelectionParts WorldSelectionPartsFromData(CQEntityClass* data, CQWorldNode* context)
{
    WorldSelectionParts parts;
    if (data == nullptr || !data->IsKindOf(HashName(kWorldSelectionDataClass)))
        return parts;
    const auto named = [&](const char* field) { return ResolveFrameworkNodeField(data, HashName(field), context); };
    const auto table = [&](const char* field) {
        return FrameworkFieldOr<CQEntityClassList*>(data, HashName(field), static_cast<CQEntityClassList*>(nullptr));
    };
    parts.levelTable = table(kLevelTableField);
    parts.worldTable = table(kWorldTableField);
    parts.worldList = korvex::framework::menu::AsSingleIndexItem(
        korvex::framework::menu::NodeMenuItem(named(kWorldListField)));
    parts.picture = named(kWorldPictureField);
    parts.lockedText = named(kLockedTextField);
    parts.lockOverlay = named(kLockOverlayField);
    parts.totalsRoot = named(kTotalsRootField);
    parts.countersRoot = named(kCountersRootField);
    parts.rankRoot = named(kRankRootField);
    return parts;
}

void CWendral_MenuPage_WorldLevelSelection::Init(MenuSystem* system, CActionListRunner* listRunner,
                                                 CMessageBroadcaster* source, CQWorldNode* commonItems,
                                                 int32_t heapId)
{
    if (!partsGiven_)
        parts_ = WorldSelectionPartsFromData(Data(), node);
    GameLevelList().SetRows(parts_.levelTable);
    GameWorldTable().SetRows(parts_.worldTable);
    if (listSource_ == nullptr)
        listSource_ = NewInFrameworkHeap<StringListSource>(heapId, heapId);
    if (dispatcher_ == nullptr && source != nullptr) {
        dispatcher_ = NewInFrameworkHeap<CMessageDispatcher>(heapId, kDispatcherHandlers,
                                                             GetFrameworkAllocParams(heapId), 0);
        if (dispatcher_ != nullptr) {
            source->AddListener(dispatcher_, 0);
            dispatcherSource_ = source;
            dispatcher_->AddHandler(korvex::framework::menu::MenuItemIndexChangedMessage::TypeId(), &OnListMessage,
                                    this);
        }
    }
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
}

void CWendral_MenuPage_WorldLevelSelection::Shutdown()
{
    // The list item must not read the page's source once the page has stopped.
    if (listSource_ != nullptr && parts_.worldList != nullptr && parts_.worldList->Source().strings == listSource_)
        parts_.worldList->SetSource(korvex::framework::menu::MenuIndexSource{});
    MenuPage::Shutdown();
}

void CWendral_MenuPage_WorldLevelSelection::OnListMessage(const Delegate* message, void* context)
{
    auto* self = static_cast<CWendral_MenuPage_WorldLevelSelection*>(context);
    const auto* changed = static_cast<const korvex::framework::menu::MenuItemIndexChangedMessage*>(message);
    if (changed->item != nullptr && changed->item == self->parts_.worldList)
        self->RefreshWorld();
}

GameSaveBlock* CWendral_MenuPage_WorldLevelSelection::Save() const
{
    return GameSaveSlot(saveSlot_);
}

CUser* CWendral_MenuPage_WorldLevelSelection::PageUser() const
{
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    return users != nullptr && userIndex_ >= 0 && uint32_t(userIndex_) < users->Count() ? (*users)[uint32_t(userIndex_)]
                                                                                        : nullptr;
}

void CWendral_MenuPage_WorldLevelSelection::Enter(int flags)
{
    MenuPage::Enter(flags);
    userIndex_ = FirstActiveLocalUser(UserManager::GetLocalUsers(GetUserSystem()));
    saveSlot_ = userIndex_;
    FillWorldList();
    RefreshWorld();
    RefreshTotals();
    ShowNode(ChildAt(parts_.rankRoot, 0), false);
    ShowNode(ChildAt(parts_.rankRoot, 1), false);
    query_.Request(PageUser(), kGlobalBoard, kGlobalRankFilter, 1);
    globalRankShown_ = false;
}

void CWendral_MenuPage_WorldLevelSelection::Exit(int flags)
{
    query_.Cancel();
    MenuPage::Exit(flags);
}

void CWendral_MenuPage_WorldLevelSelection::FillWorldList()
{
    if (listSource_ == nullptr)
        return;
    const WorldTable& worlds = GameWorldTable();
    listSource_->Clear();
    listSource_->Reserve(uint32_t(worlds.Count()));
    if (g_selectedWorld <= 0)
        g_selectedWorld = 1;
    for (int32_t row = 1; row < worlds.Count(); ++row) {
        const int32_t number = worlds.WorldNumber(row);
        if (number >= 0 && number <= kMaxWorldNumber)
            listSource_->AddString(worlds.NameId(row), worlds.NameTable(row));
    }
    if (parts_.worldList != nullptr) {
        if (parts_.worldList->Source().strings == listSource_)
            parts_.worldList->OnSourceChanged();
        else
            parts_.worldList->SetSource(korvex::framework::menu::MenuIndexSource{listSource_, nullptr});
        if (auto* model = parts_.worldList->Model())
            if (model->count != listSource_->Count())
                model->SetCount(listSource_->Count());
        // Every controller's highlight goes to the list.
        SetHighlightedItem(parts_.worldList, nullptr, 0);
    }
}

void CWendral_MenuPage_WorldLevelSelection::RefreshWorld()
{
    const WorldTable& worlds = GameWorldTable();
    const int32_t row = (parts_.worldList != nullptr ? int32_t(parts_.worldList->GetIndex()) : 0) + 1;
    const int32_t number = worlds.Row(row) != nullptr ? worlds.WorldNumber(row) : -1;
    if (number < 0 || number > kMaxWorldNumber)
        return;
    g_selectedWorld = number;
    helmetsNeeded_ = worlds.HelmetsNeeded(row) < 0 ? 0 : worlds.HelmetsNeeded(row);
    GameSaveBlock* save = Save();
    if (save == nullptr)
        return;
    const HelmetCounts counts = CountHelmets(GameLevelList(), *save, number);
    const int32_t values[4] = {counts.diamond, counts.gold, counts.silver, counts.any};
    for (int32_t c = 0; c < 4; ++c) {
        char text[32];
        std::snprintf(text, sizeof text, "%d / %d", int(values[c]), int(counts.levels));
        SetNarrowText(ChildAt(parts_.countersRoot, 2 * c), text);
    }
    const bool diamonds = save->DiamondEarned();
    ShowNode(ChildAt(parts_.countersRoot, 0), diamonds);
    ShowNode(ChildAt(parts_.countersRoot, 1), diamonds);
    const bool locked = save->WorldLocked(number);
    if (locked && save->WorldUnlockDue() >= number) {
        inputBlocked_ = true;
        ShowNode(parts_.lockOverlay, true);
        PostGameEvent("OnPlayWorldUnlockAnimation", nullptr, nullptr);
    } else if (!locked) {
        ShowNode(parts_.lockOverlay, false);
        ShowNode(parts_.lockedText, false);
    } else {
        ShowNode(parts_.lockOverlay, true);
        ShowNode(parts_.lockedText, true);
        if (auto* text = korvex::overlay::NodeOverlay(parts_.lockedText))
            if (text->IsA(BehaviourStringOverlay::GetTypeId()))
                static_cast<BehaviourStringOverlay*>(text)->SetStringRef(worlds.LockedTextTable(row),
                                                                         worlds.LockedTextId(row));
    }
}

void CWendral_MenuPage_WorldLevelSelection::RefreshTotals()
{
    const GameSaveBlock* save = Save();
    if (save == nullptr)
        return;
    const HelmetCounts counts = CountHelmets(GameLevelList(), *save, -1);
    const int32_t values[4] = {counts.any, counts.silver, counts.gold, counts.diamond};
    char text[32];
    for (int32_t c = 0; c < 4; ++c) {
        std::snprintf(text, sizeof text, "%d", int(values[c]));
        SetNarrowText(ChildAt(parts_.totalsRoot, c), text);
    }
    ShowNode(ChildAt(parts_.totalsRoot, 3), counts.diamond != 0);
    std::snprintf(text, sizeof text, "%d", int(counts.any + counts.silver + counts.gold + counts.diamond));
    SetNarrowText(ChildAt(parts_.totalsRoot, 4), text);
    FormatScoreGrouped(text, sizeof text, int32_t(counts.scores > 999999999u ? 999999999u : counts.scores));
    SetNarrowText(ChildAt(parts_.totalsRoot, 5), text);
}

int CWendral_MenuPage_WorldLevelSelection::HandleInput(CUser* controller, int32_t input, float value)
{
    if (inputBlocked_)
        return 1;
    const GameSaveBlock* save = Save();
    if (input == kLevelInputAccept && save != nullptr && save->WorldLocked(g_selectedWorld)) {
        SpeakerSoundEventData data;
        data.senderNode = node;
        data.speakerId = kSpeakerLocked;
        PostGameEvent("OnSpeakerSound", nullptr, &data);
        GameMenu.pendingAnnouncement = 0;
        lastRefusal_ = bGetTicks();
        SendFrameworkEvent(EventSourceDialogs,
                           ScreenDialogRequestMessage(controller, kLockedWorldDialogKey, nullptr, nullptr, nullptr, 0));
        return 1;
    }
    return MenuPage::HandleInput(controller, input, value);
}

void CWendral_MenuPage_WorldLevelSelection::OnSectorUpdate()
{
    MenuPage::OnSectorUpdate();
    if (state != kStateCurrent)
        return;
    GameSaveBlock* save = Save();
    const int32_t world = g_selectedWorld;
    if (save != nullptr && inputBlocked_ && save->WorldLocked(world) && save->WorldUnlockDue() >= world &&
        unlockAnimationDone_) {
        ShowNode(parts_.lockOverlay, false);
        if (save->WorldUnlockDue() == world)
            save->SetWorldUnlockDue(kNoWorldUnlockDue);
        save->SetWorldLocked(world, false);
        SendFrameworkEvent(EventSourceMainMenus, SaveGameRequest(PageUser()));
        inputBlocked_ = false;
    }
    if (!globalRankShown_ && query_.GetStatus() == kLeaderboardRowsReady) {
        const OnlineLeaderboardRecord* results = query_.GetResults();
        if (results != nullptr && results->localUserRank != 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%d", int(results->localUserRank));
            SetNarrowText(ChildAt(parts_.rankRoot, 0), text);
            ShowNode(ChildAt(parts_.rankRoot, 0), true);
            ShowNode(ChildAt(parts_.rankRoot, 1), true);
        }
        globalRankShown_ = true;
    }
}

int32_t CWendral_MenuPage_WorldLevelSelection::CheckWorldUnlock(int32_t* cell)
{
    const CWendral_MenuPage_LevelSelection* levels = FindLevelSelectionPage(menuSystem);
    const int32_t current = levels != nullptr ? levels->CurrentLevelIndex() : CurrentSoloLevel;
    const int32_t world = ::CheckWorldUnlock(GameLevelList(), GameWorldTable(), Save(), current, cell);
    if (world >= 0) {
        WorldUnlockEventData data;
        data.node = node;
        data.userIndex = userIndex_;
        data.world = world;
        PostGameEvent("OnWorldUnlock", nullptr, &data);
    }
    return world;
}

CWendral_MenuPage_WorldLevelSelection* FindWorldSelectionPage(MenuSystem* system)
{
    korvex::framework::menu::MenuPage* page = system != nullptr ? system->FindPageById(kWorldSelectionPageId) : nullptr;
    return page != nullptr && page->IsA(CWendral_MenuPage_WorldLevelSelection::GetTypeId())
               ? static_cast<CWendral_MenuPage_WorldLevelSelection*>(page)
               : nullptr;
}
