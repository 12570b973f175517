#include "game/menu/level_selection_page.h"

#include "engine/core/interface_variables.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_settings.h"
#include "framework/base/framework_messages.h"
#include "framework/base/game_flow_requests.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_user_hooks.h"
#include "engine/resources/small_resources.h"
#include "framework/online/leaderboard_rows.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/menu/solo_page_fields.h"
#include "game/menu/world_selection_page.h"
#include "game/world/game_globals.h"
#include "game/world/game_events.h"
#include "game/world/game_helpers.h"
#include "game/world/game_records.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>
#include <cstring>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

constexpr char kObjectivePointsName[] = "OBJ_POINTS";
constexpr int32_t kObjectivePointsMaximum = 10000000;
constexpr char kIconName[] = "LevelIcon";
constexpr char kFriendContainerName[] = "FriendContainer";
constexpr int32_t kFriendsFilter = 1;
constexpr int32_t kLinear = 0;
constexpr float kAtOnce = 0.0f;
constexpr float kPanelSeconds = 0.15f;
constexpr float kFullAlpha = 127.0f;
constexpr float kDimAlpha = 32.0f;
constexpr float kPulseScale = 1.4f;
constexpr float kPulseSeconds = 1.0f;
constexpr int kPulseEasing = 3;
constexpr int kPulseLoop = 2;
// Where an icon keeps its parts, by position under it.
enum IconPart : int32_t { kIconTitle = 0, kIconPicture, kIconScore, kIconLock, kIconFirstHelmet };
constexpr int32_t kIconParts = kIconFirstHelmet + kHelmetKinds;

BehaviourOverlay* OverlayOfNode(CQWorldNode* node)
{
    return korvex::overlay::NodeOverlay(node);
}

void ShowNode(CQWorldNode* node, bool shown)
{
    if (node != nullptr && !node->IsNone())
        node->Show(shown ? 1 : 0, 1);
}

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

void SetNarrowText(BehaviourOverlay* overlay, const char* text)
{
    if (overlay == nullptr || !overlay->IsA(BehaviourStringOverlay::GetTypeId()))
        return;
    char16_t wide[64];
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < std::size(wide); ++n)
        wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    static_cast<BehaviourStringOverlay*>(overlay)->SetText(wide);
}

// The row's 8-bit name (not always terminated in its field) against a 16-bit name.
bool SameName(const uint8_t* row, const char16_t* name)
{
    if (name == nullptr)
        return false;
    size_t i = 0;
    for (; i < kLeaderboardNameBytes && row[i] != 0; ++i) {
        if (name[i] != char16_t(row[i]))
            return false;
    }
    return name[i] == 0;
}

int32_t RowWord(const uint8_t* row, size_t at)
{
    int32_t value;
    std::memcpy(&value, row + at, sizeof value);
    return value;
}

} // namespace

FriendsOrder OrderFriendsRows(const OnlineLeaderboardRecord& record, const char16_t* localName)
{
    FriendsOrder order;
    if (record.rows == nullptr || record.pageRows <= 0)
        return order;
    const int32_t rows = record.pageRows;
    if (record.userPlace >= 0 && record.userPlace < rows) {
        order.localRow = record.userPlace;
    } else {
        for (int32_t r = 0; r < rows && order.localRow < 0; ++r)
            if (SameName(record.rows + size_t(r) * kLeaderboardRowBytes, localName))
                order.localRow = r;
    }
    const int32_t localRank =
        order.localRow >= 0 ? RowWord(record.rows + size_t(order.localRow) * kLeaderboardRowBytes, kLeaderboardRankAt)
                            : 0;
    bool localPlaced = order.localRow < 0;
    for (int32_t r = 0; r < rows && order.count < kFriendsRowsShown; ++r) {
        if (r == order.localRow)
            continue;
        const int32_t rank = RowWord(record.rows + size_t(r) * kLeaderboardRowBytes, kLeaderboardRankAt);
        if (!localPlaced && rank > localRank) {
            order.rows[order.count++] = order.localRow;
            localPlaced = true;
            if (order.count == kFriendsRowsShown)
                break;
        }
        order.rows[order.count++] = r;
    }
    if (!localPlaced) {
        // After the last row placed, in place of the fifth when the list is full.
        if (order.count == kFriendsRowsShown)
            order.rows[kFriendsRowsShown - 1] = order.localRow;
        else
            order.rows[order.count++] = order.localRow;
    }
    return order;
}

CWendral_MenuPage_LevelSelection::CWendral_MenuPage_LevelSelection(CQWorldNode* owner) : MenuPage(owner) {}

CWendral_MenuPage_LevelSelection::~CWendral_MenuPage_LevelSelection()
{
    if (pointsRegistered_ && g_interfaceVariables != nullptr)
        g_interfaceVariables->Remove(kObjectivePointsName);
    query_.SetBoard(nullptr);
}

uint32_t CWendral_MenuPage_LevelSelection::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_LevelSelection::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

LevelSelectionParts LevelSelectionPartsFromData(CQEntityClass* data, CQWorldNode* context)
{
    LevelSelectionParts parts;
    if (data == nullptr || !data->IsKindOf(HashName(kLevelSelectionDataClass)))
        return parts;
    const auto named = [&](const char* field) { return ResolveFrameworkNodeField(data, HashName(field), context); };
    parts.iconTemplate = named(kLevelIconTemplateField);
    for (int32_t i = 0; i < 2; ++i) {
        parts.cursors[i] = named(kSelectionCursorFields[i]);
        parts.pointsOverlays[i] = named(kPanelTargetPointsFields[i]);
    }
    for (int32_t h = 0; h < kHelmetKinds; ++h) {
        parts.helmetImages[h] = FrameworkFieldOr<AssetValue>(data, HashName(kHelmetImageFields[h]), AssetValue{}).handle;
        parts.panelMarkers[h] = named(kPanelMarkerFields[h]);
    }
    parts.friendsTemplate = named(kFriendsTemplateField);
    parts.friendsStep = FrameworkFieldOr<float>(data, HashName(kFriendsStepField), 0.0f);
    parts.allEarnedOverlay = named(kPanelAllEarnedField);
    parts.noScoreOverlay = named(kPanelNoScoreField);
    parts.noDiamondOverlay = named(kPanelNoDiamondField);
    return parts;
}

void CWendral_MenuPage_LevelSelection::Init(MenuSystem* system, CActionListRunner* listRunner,
                                            CMessageBroadcaster* source, CQWorldNode* commonItems, int32_t heapId)
{
    if (!partsGiven_)
        parts_ = LevelSelectionPartsFromData(Data(), node);
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
    titleText_ = OverlayOfNode(ChildAt(node, 0));
    if (!pointsRegistered_ && g_interfaceVariables != nullptr)
        pointsRegistered_ = g_interfaceVariables->RegisterInt(kObjectivePointsName, &objectivePoints_, 0,
                                                              kObjectivePointsMaximum, 0, 1) != 0;
    CQWorldNode* icon = parts_.iconTemplate;
    BehaviourOverlay* first = OverlayOfNode(icon);
    if (first == nullptr || icons_[0] != nullptr)
        return;
    icons_[0] = first;
    const float x = first->channels.channel[kOverlayPositionX].value;
    const float y = first->channels.channel[kOverlayPositionY].value;
    const float z = first->channels.channel[kOverlayPositionZ].value;
    const int32_t columns = kLevelGridColumns;
    int32_t column = 1, row = 0;
    CQWorldNode* place = icon;
    for (int32_t k = 1; k < kWorldLevelSlots; ++k) {
        CQWorldNode* copy = icon->Clone(place, icon->Sector(), 1, kIconName, 1, 0, 0, GetFrameworkAllocParams(heapId));
        icons_[k] = OverlayOfNode(copy);
        if (icons_[k] != nullptr) {
            icons_[k]->AlterToPositionXYZ(x + float(column * kLevelIconColumnStep), y + float(row * kLevelIconRowStep),
                                          z, kAtOnce, kLinear, 0);
            place = copy;
        }
        if (column == columns - 1) {
            column = 0;
            ++row;
        } else {
            ++column;
        }
    }
}

GameSaveBlock* CWendral_MenuPage_LevelSelection::Save() const
{
    return GameSaveSlot(saveSlot_);
}

int32_t CWendral_MenuPage_LevelSelection::SelectedMaster() const
{
    return selected_ >= 0 && selected_ < list_.count ? list_.master[selected_] : -1;
}

CUser* CWendral_MenuPage_LevelSelection::PageUser() const
{
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    return users != nullptr && userIndex_ >= 0 && uint32_t(userIndex_) < users->Count() ? (*users)[uint32_t(userIndex_)]
                                                                                        : nullptr;
}

void CWendral_MenuPage_LevelSelection::PostSpeaker(int32_t id)
{
    SpeakerSoundEventData data;
    data.senderNode = node;
    data.speakerId = id;
    PostGameEvent("OnSpeakerSound", nullptr, &data);
}

void CWendral_MenuPage_LevelSelection::Enter(int flags)
{
    userIndex_ = FirstActiveLocalUser(UserManager::GetLocalUsers(GetUserSystem()));
    saveSlot_ = userIndex_;
    selected_ = 0;
    list_ = WorldLevels{};
    ReleaseFriends();
    friendsPosition_ = kWorldLevelSlots;
    if (parts_.friendsTemplate != nullptr)
        ShowNode(parts_.friendsTemplate->Parent().Resolve(), false);
    BuildLevelList();
    RefreshSelection(false);
    MenuPage::Enter(flags);
}

void CWendral_MenuPage_LevelSelection::Exit(int flags)
{
    query_.Cancel();
    MenuPage::Exit(flags);
}

void CWendral_MenuPage_LevelSelection::BuildLevelList()
{
    list_ = CollectWorldLevels(GameLevelList(), SelectedSoloWorld());
    for (int32_t i = 0; i < kWorldLevelSlots; ++i) {
        if (icons_[i] == nullptr)
            continue;
        if (i < list_.count)
            FillLevelIcon(i, list_.master[i]);
        else
            ShowNode(icons_[i]->node, false);
    }
    friendsPosition_ = list_.count > 0 ? 0 : kWorldLevelSlots;
    if (list_.count > 0)
        RequestFriends(0);
}

void CWendral_MenuPage_LevelSelection::RequestFriends(int32_t position)
{
    if (position < 0 || position >= list_.count)
        return;
    query_.Request(PageUser(), GameLevelList().BoardIndex(list_.master[position]), kFriendsFilter, 1);
}

void CWendral_MenuPage_LevelSelection::FillLevelIcon(int32_t icon, int32_t master)
{
    BehaviourOverlay* overlay = icons_[icon];
    ShowNode(overlay->node, true);
    CQWorldNode* parts[kIconParts] = {};
    for (int32_t p = 0; p < kIconParts; ++p)
        parts[p] = ChildAt(overlay->node, p);
    for (int32_t h = 0; h < kHelmetKinds; ++h)
        ShowNode(parts[kIconFirstHelmet + h], false);
    SetNarrowText(OverlayOfNode(parts[kIconTitle]), "");
    const GameSaveBlock* save = Save();
    if (save == nullptr || save->LevelLocked(master)) {
        ShowNode(parts[kIconTitle], false);
        ShowNode(parts[kIconScore], false);
        ShowNode(parts[kIconLock], true);
        return;
    }
    const uint32_t best = save->BestScore(master);
    char text[32];
    FormatScoreGrouped(text, sizeof text, int32_t(best > 999999999u ? 999999999u : best));
    SetNarrowText(OverlayOfNode(parts[kIconScore]), text);
    if (best != 0) {
        const int32_t helmet = ::LevelHelmetForScore(GameLevelList(), master, best);
        for (int32_t h = 0; h <= helmet && h < kHelmetKinds; ++h)
            ShowNode(parts[kIconFirstHelmet + h], true);
    }
    ShowNode(parts[kIconLock], false);
}

void CWendral_MenuPage_LevelSelection::RefreshSelection(bool animate)
{
    BehaviourOverlay* icon = selected_ >= 0 && selected_ < list_.count ? icons_[selected_] : nullptr;
    if (icon != nullptr) {
        const float x = icon->channels.channel[kOverlayPositionX].value;
        const float y = icon->channels.channel[kOverlayPositionY].value;
        for (CQWorldNode* cursor : parts_.cursors)
            if (BehaviourOverlay* c = OverlayOfNode(cursor))
                c->AlterToPosition(x, y, kAtOnce, kLinear, 0);
        icon->AlterToScale(kSelectedIconScale, kSelectedIconScale, animate ? kIconScaleSeconds : kAtOnce, kLinear, 0);
    }
    const int32_t master = SelectedMaster();
    for (CQWorldNode* container : friends_)
        ShowNode(container, false);
    if (master >= 0)
        ShowNode(friends_[master], true);
    RefreshTitle(master);
    UpdateObjectivePanel();
}

void CWendral_MenuPage_LevelSelection::RefreshTitle(int32_t master)
{
    if (master < 0 || titleText_ == nullptr || !titleText_->IsA(BehaviourStringOverlay::GetTypeId()))
        return;
    const LevelList& levels = GameLevelList();
    // The titles share the first level's table; it is looked up at each change, as tables come
    // and go with their packages.
    const auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(levels.TitleTable(0)));
    if (table == nullptr)
        return;
    const char16_t* parts[2] = {table->FindString(levels.FirstTitleId(master), 0),
                                table->FindString(levels.SecondTitleId(master), 0)};
    char16_t title[kTitleLength];
    size_t n = 0;
    const auto append = [&](const char16_t* text) {
        for (; text != nullptr && *text != 0 && n + 1 < kTitleLength; ++text)
            title[n++] = *text;
    };
    append(parts[0]);
    append(u" : ");
    append(parts[1]);
    title[n] = 0;
    static_cast<BehaviourStringOverlay*>(titleText_)->SetText(title);
}

void CWendral_MenuPage_LevelSelection::UpdateObjectivePanel()
{
    const int32_t master = SelectedMaster();
    const GameSaveBlock* save = Save();
    if (master < 0 || save == nullptr)
        return;
    const LevelList& levels = GameLevelList();
    const ObjectivePanel panel =
        ComputeObjectivePanel(save->BestScore(master), levels.DiamondScore(master), levels.GoldScore(master),
                              levels.SilverScore(master), save->DiamondEarned());
    for (int32_t m = 0; m < kHelmetKinds; ++m) {
        CQWorldNode* marker = parts_.panelMarkers[m];
        ShowNode(marker, panel.markerShown[m]);
        BehaviourOverlay* overlay = OverlayOfNode(marker);
        if (overlay == nullptr)
            continue;
        const PanelLook look = panel.markerLook[m];
        overlay->AlterToAlpha(look == PanelLook::Full ? kFullAlpha : kDimAlpha, kPanelSeconds, kLinear, 0);
        if (look == PanelLook::Pulsing)
            overlay->AlterScale(1.0f, 1.0f, kPulseScale, kPulseScale, kPulseSeconds, 0.0f, kPulseEasing, kPulseLoop, 0);
        else
            overlay->AlterToScale(1.0f, 1.0f, kPanelSeconds, kLinear, 0);
    }
    ShowNode(parts_.pointsOverlays[0], panel.pointsShown[0]);
    ShowNode(parts_.pointsOverlays[1], panel.pointsShown[1]);
    ShowNode(parts_.allEarnedOverlay, panel.allEarned);
    ShowNode(parts_.noScoreOverlay, panel.noScore);
    ShowNode(parts_.noDiamondOverlay, panel.noDiamondYet);
    if (panel.targetChanged)
        objectivePoints_ = int32_t(panel.target > uint32_t(kObjectivePointsMaximum) ? kObjectivePointsMaximum
                                                                                    : panel.target);
}

int CWendral_MenuPage_LevelSelection::HandleInput(CUser* controller, int32_t input, float value)
{
    if (list_.count > 0) {
        if (BehaviourOverlay* icon = selected_ < list_.count ? icons_[selected_] : nullptr)
            icon->AlterToScale(1.0f, 1.0f, kIconScaleSeconds, kLinear, 0);
        const int32_t moved = MoveLevelSelection(selected_, list_.count, kLevelGridColumns, input, value);
        if (moved != selected_) {
            selected_ = moved;
            RefreshSelection(true);
        }
        if (input == kLevelInputAccept)
            StartSelectedLevel();
    }
    return MenuPage::HandleInput(controller, input, value);
}

void CWendral_MenuPage_LevelSelection::StartSelectedLevel()
{
    const int32_t master = SelectedMaster();
    if (master < 0)
        return;
    const LevelStartResult result = StartLevel(GameLevelList(), Save(), master);
    if (result == LevelStartResult::Locked) {
        PostSpeaker(kSpeakerLocked);
        return;
    }
    if (result == LevelStartResult::Started)
        SendFrameworkEvent(EventSourceMenuPages, StartGameRequest(PageUser(), kStartGameKindDefault));
}

void CWendral_MenuPage_LevelSelection::StartNextLevel()
{
    const int32_t next = NextSequenceEntry(GameLevelList(), list_, selected_);
    if (next < 0) {
        SetFrontEndEntryPage(int32_t(kWorldSelectionPageId));
        SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(0));
        return;
    }
    selected_ = next;
    StartSelectedLevel();
    SendFrameworkEvent(EventSourceSuspend, NextLevelRequest());
}

void CWendral_MenuPage_LevelSelection::UnlockNextLevel()
{
    if (list_.count == 0)
        return;
    ::UnlockNextLevel(GameLevelList(), Save(), SelectedMaster());
}

int32_t CWendral_MenuPage_LevelSelection::LevelHelmetForScore(int32_t level, uint32_t score) const
{
    return ::LevelHelmetForScore(GameLevelList(), level, score);
}

int32_t CWendral_MenuPage_LevelSelection::LevelHelmetIcon(int32_t level, uint32_t score) const
{
    return LevelHelmetSpeakerId(GameLevelList(), level, score);
}

CQResource* CWendral_MenuPage_LevelSelection::HelmetImage(int32_t helmet) const
{
    return helmet >= 0 && helmet < kHelmetKinds ? parts_.helmetImages[helmet] : nullptr;
}

int32_t CWendral_MenuPage_LevelSelection::CurrentLevelIndex() const
{
    const FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    if (debug != nullptr && (debug->switches & kDebugSwitchSkipFrontEnd) != 0)
        return 0;
    return SelectedMaster();
}

int32_t CWendral_MenuPage_LevelSelection::CurrentLeaderboardId() const
{
    const int32_t master = SelectedMaster();
    return master >= 0 ? GameLevelList().BoardIndex(master) : 0;
}

int32_t CWendral_MenuPage_LevelSelection::FindLevelIndex(const uint8_t* levelRow) const
{
    const LevelList& levels = GameLevelList();
    for (int32_t row = 0; levelRow != nullptr && row < levels.Count(); ++row)
        if (levels.Row(row) == levelRow)
            return row;
    return -1;
}

CQWorldNode* CWendral_MenuPage_LevelSelection::FriendsContainer(int32_t master) const
{
    return master >= 0 && master < kMaxLevelRows ? friends_[master] : nullptr;
}

void CWendral_MenuPage_LevelSelection::ReleaseFriends()
{
    for (CQWorldNode*& container : friends_) {
        if (container != nullptr)
            container->QueueDelete();
        container = nullptr;
    }
}

void CWendral_MenuPage_LevelSelection::OnSectorUpdate()
{
    MenuPage::OnSectorUpdate();
    if (state != kStateCurrent || friendsPosition_ >= list_.count || query_.GetStatus() != kLeaderboardRowsReady)
        return;
    FillFriendsList(list_.master[friendsPosition_]);
    ++friendsPosition_;
    if (friendsPosition_ < list_.count)
        RequestFriends(friendsPosition_);
}

void CWendral_MenuPage_LevelSelection::FillFriendsList(int32_t master)
{
    CQWorldNode* templateNode = parts_.friendsTemplate;
    const OnlineLeaderboardRecord* record = query_.GetResults();
    if (master < 0 || master >= kMaxLevelRows || friends_[master] != nullptr || templateNode == nullptr ||
        record == nullptr)
        return;
    CQWorldNode* panel = templateNode->Parent().Resolve();
    CQWorldNode* container = templateNode->Clone(templateNode, templateNode->Sector(), 1, kFriendContainerName, 1, 0,
                                                 0, GetFrameworkAllocParams(allocId));
    if (container == nullptr)
        return;
    friends_[master] = container;
    ShowNode(panel, true);
    CUser* user = PageUser();
    const char16_t* localName = user != nullptr && user->profile != nullptr ? user->profile->Name() : nullptr;
    const FriendsOrder order = OrderFriendsRows(*record, localName);
    // The container's parts: name, score and helmet picture, each placed a step further down.
    BehaviourOverlay* nameTemplate = OverlayOfNode(ChildAt(container, 0));
    BehaviourOverlay* scoreTemplate = OverlayOfNode(ChildAt(container, 1));
    const float firstY = nameTemplate != nullptr ? nameTemplate->channels.channel[kOverlayPositionY].value : 0.0f;
    for (int32_t placed = 0; placed < order.count; ++placed) {
        const uint8_t* row = record->rows + size_t(order.rows[placed]) * kLeaderboardRowBytes;
        const float y = firstY + float(placed) * parts_.friendsStep;
        char text[kLeaderboardNameBytes + 1];
        std::memcpy(text, row, kLeaderboardNameBytes);
        text[kLeaderboardNameBytes] = 0;
        BehaviourOverlay* nameOverlay = nameTemplate;
        BehaviourOverlay* scoreOverlay = scoreTemplate;
        if (placed > 0) {
            CQWorldNode* nameCopy = nameTemplate != nullptr
                                        ? nameTemplate->node->Clone(nameTemplate->node, container->Sector(), 1,
                                                                    "FriendName", 0, 0, 0,
                                                                    GetFrameworkAllocParams(allocId))
                                        : nullptr;
            CQWorldNode* scoreCopy = scoreTemplate != nullptr
                                         ? scoreTemplate->node->Clone(scoreTemplate->node, container->Sector(), 1,
                                                                      "FriendScore", 0, 0, 0,
                                                                      GetFrameworkAllocParams(allocId))
                                         : nullptr;
            nameOverlay = OverlayOfNode(nameCopy);
            scoreOverlay = OverlayOfNode(scoreCopy);
        }
        if (nameOverlay != nullptr) {
            nameOverlay->AlterToPosition_Y(y, kAtOnce, kLinear, 0);
            SetNarrowText(nameOverlay, text);
        }
        if (scoreOverlay != nullptr) {
            scoreOverlay->AlterToPosition_Y(y, kAtOnce, kLinear, 0);
            std::snprintf(text, sizeof text, "%d", int(RowWord(row, kLeaderboardScoreAt)));
            SetNarrowText(scoreOverlay, text);
        }
    }
    if (master != SelectedMaster())
        ShowNode(container, false);
}

CWendral_MenuPage_LevelSelection* FindLevelSelectionPage(MenuSystem* system)
{
    korvex::framework::menu::MenuPage* page = system != nullptr ? system->FindPageById(kLevelSelectionPageId) : nullptr;
    return page != nullptr && page->IsA(CWendral_MenuPage_LevelSelection::GetTypeId())
               ? static_cast<CWendral_MenuPage_LevelSelection*>(page)
               : nullptr;
}
