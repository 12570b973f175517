#include "game/menu/map_ranking_page.h"

#include "engine/core/interface_variables.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/modes/framework_strings.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/menu/map_ranking_fields.h"
#include "game/world/designer_values.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

const char* const kObjectiveNames[kRankingObjectiveNames] = {"OBJ_VAL_PICK", "OBJ_VAL_PTS", "OBJ_VAL_FRG",
                                                             "OBJ_VAL_TIME"};
// The row names by mode kind: kinds 0 and 1 share the frags.
const char* const kRowNameFormats[kRankingModeKinds] = {"P%d_MAXFRAGS", "P%d_MAXFRAGS", "P%d_POINTS",
                                                        "P%d_MAXPICKUPTAKEN"};
constexpr int32_t kNameLength = 64;

void ShowNode(CQWorldNode* node, bool shown)
{
    if (node != nullptr && !node->IsNone())
        node->Show(shown ? 1 : 0, 1);
}

BehaviourStringOverlay* TextOverlay(CQWorldNode* node)
{
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
    return overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId())
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

void SetText(CQWorldNode* node, const char16_t* text)
{
    if (BehaviourStringOverlay* overlay = TextOverlay(node))
        overlay->SetText(text != nullptr ? text : u"");
}

const char16_t* Find(const StringTableResource* table, uint32_t key)
{
    return table != nullptr ? table->FindString(key, 0) : nullptr;
}

const StringTableResource* FrameworkStrings()
{
    if (const auto* table = dynamic_cast<const StringTableResource*>(GetFrameworkStrings()))
        return table;
    return dynamic_cast<const StringTableResource*>(GetMenuUserHooks().StringTable(GetFrameworkStringsHash()));
}

CUser* LocalUser(int32_t number)
{
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    return users != nullptr && number >= 0 && uint32_t(number) < users->Count() ? (*users)[uint32_t(number)] : nullptr;
}

// The picture of a DataTable row: its first Asset.
CQResource* RowPicture(const CQEntityClassList* table, int32_t row)
{
    if (table == nullptr || table->instances == nullptr || row < 0 || uint32_t(row) >= table->count)
        return nullptr;
    CQEntityClass* record = table->instances[row];
    AssetValue picture{};
    if (ReadFirstDesignerValueOfType(record, kTypeAsset, &picture, sizeof picture))
        return picture.handle;
    // A record without its own attribute table: its class's first Asset field.
    FieldDescriptor* fields = nullptr;
    const TypeDescriptor* type = record != nullptr ? FindTypeDescriptor(record->typeHash, &fields) : nullptr;
    if (type == nullptr || fields == nullptr)
        return nullptr;
    for (uint32_t f = type->firstField; f < uint32_t(type->firstField) + type->fieldCount; ++f)
        if (fields[f].typeIndex == kPropAsset) {
            std::memcpy(&picture, record->Attributes() + fields[f].offset, sizeof picture);
            return picture.handle;
        }
    return nullptr;
}

} // namespace

RankingOrder OrderRanking(const GameEndResultsRecord& results, const bool takesPart[kRankingRows])
{
    RankingOrder order;
    for (int32_t i = 0; i < kRankingRows; ++i) {
        int32_t value = 0;
        // A column that cannot be read ranks the slot as 0; a negative statistic would read as
        // an empty slot.
        if (!takesPart[i])
            value = kRankingEmpty;
        else if (!GameEndRankValue(&results, i, &value) || value < 0)
            value = 0;
        order.value[i] = value;
    }
    if (results.sortDirection == 0)
        return order;
    // An insertion that moves a row only past strictly worse ones: equal values keep their
    // slot order (a swap of rows i and j, as in a selection sort, would reverse them).
    const bool descending = results.sortDirection > 0;
    for (int32_t i = 1; i < kRankingRows; ++i) {
        const int32_t slot = order.slot[i];
        const int32_t value = order.value[i];
        int32_t j = i;
        for (; j > 0 && (descending ? order.value[j - 1] < value : value < order.value[j - 1]); --j) {
            order.slot[j] = order.slot[j - 1];
            order.value[j] = order.value[j - 1];
        }
        order.slot[j] = slot;
        order.value[j] = value;
    }
    return order;
}

MapRankingParts MapRankingPartsFromData(CQEntityClass* data, CQWorldNode* context)
{
    MapRankingParts parts;
    if (data == nullptr || !data->IsKindOf(HashName(kMapRankingDataClass)))
        return parts;
    const auto named = [&](const char* field) { return ResolveFrameworkNodeField(data, HashName(field), context); };
    for (int32_t r = 0; r < kRankingRows; ++r) {
        parts.avatars[r] = named(kRankingAvatarFields[r]);
        parts.names[r] = named(kRankingNameFields[r]);
        parts.values[r] = named(kRankingValueFields[r]);
    }
    for (int32_t t = 0; t < 2; ++t)
        parts.avatarTables[t] =
            FrameworkFieldOr<CQEntityClassList*>(data, HashName(kRankingAvatarTableFields[t]), nullptr);
    parts.title = named(kRankingTitleField);
    parts.tableText = named(kRankingTableTextField);
    return parts;
}

CWendral_MenuPage_MapRanking::~CWendral_MenuPage_MapRanking()
{
    Unpublish();
    if (g_interfaceVariables == nullptr)
        return;
    for (int32_t n = 0; n < kRankingObjectiveNames; ++n)
        if (objectiveRegistered_[n])
            g_interfaceVariables->Remove(kObjectiveNames[n]);
}

uint32_t CWendral_MenuPage_MapRanking::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_MapRanking::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

bool CWendral_MenuPage_MapRanking::RowVariableName(int32_t modeKind, int32_t row, char out[kRankingVariableLength])
{
    if (modeKind < 0 || modeKind >= kRankingModeKinds || row < 0 || row >= kRankingRows)
        return false;
    std::snprintf(out, kRankingVariableLength, kRowNameFormats[modeKind], int(row + 1));
    return true;
}

void CWendral_MenuPage_MapRanking::Enter(int flags)
{
    MenuPage::Enter(flags);
    if (GameMenu.pendingAnnouncement != 0) {
        SpeakerSoundEventData speaker{node, kRankingSpeakerId};
        PostGameEvent("OnSpeakerSound", nullptr, &speaker);
        GameMenu.pendingAnnouncement = 0;
        PostGameEvent("OnMultiEndPopup", nullptr, nullptr);
        PostGameEvent("OnStatisticMulti", nullptr, nullptr);
        AudioStreamEventData stream{node, kRankingStreamId};
        PostGameEvent("OnAudioStreamPlay", nullptr, &stream);
    }
    Show();
}

void CWendral_MenuPage_MapRanking::Unpublish()
{
    if (publishedKind_ < 0)
        return;
    char name[kRankingVariableLength];
    for (int32_t r = 0; r < kRankingRows; ++r)
        if (rowRegistered_[r] && g_interfaceVariables != nullptr && RowVariableName(publishedKind_, r, name))
            g_interfaceVariables->Remove(name);
    for (bool& registered : rowRegistered_)
        registered = false;
    publishedKind_ = -1;
}

void CWendral_MenuPage_MapRanking::Publish(int32_t modeKind)
{
    if (g_interfaceVariables == nullptr) {
        bkMessage("CWendral_MenuPage_MapRanking::Show: no interface variables; nothing is published\n");
        return;
    }
    for (int32_t n = 0; n < kRankingObjectiveNames; ++n)
        if (!objectiveRegistered_[n])
            objectiveRegistered_[n] =
                g_interfaceVariables->RegisterInt(kObjectiveNames[n], &objective_, 0, INT32_MAX, 0, 1) != 0;
    // Kinds 0 and 1 share their names: a change between them keeps the registration.
    const bool sameNames = publishedKind_ >= 0 && modeKind >= 0 && modeKind < kRankingModeKinds &&
                           kRowNameFormats[publishedKind_] == kRowNameFormats[modeKind];
    if (!sameNames)
        Unpublish();
    if (modeKind < 0 || modeKind >= kRankingModeKinds)
        return;
    publishedKind_ = modeKind;
    char name[kRankingVariableLength];
    for (int32_t r = 0; r < kRankingRows; ++r) {
        if (rowRegistered_[r] || !RowVariableName(modeKind, r, name))
            continue;
        rowRegistered_[r] = g_interfaceVariables->RegisterInt(name, &order_.value[r], 0, INT32_MAX, 0, 1) != 0;
        if (!rowRegistered_[r])
            bkMessage("CWendral_MenuPage_MapRanking::Show: %s could not be registered (taken, or no room)\n", name);
    }
}

void CWendral_MenuPage_MapRanking::Show()
{
    if (!partsGiven_)
        parts_ = MapRankingPartsFromData(Data(), node);
    BehaviourStringOverlay* tableText = TextOverlay(parts_.tableText);
    const StringTableResource* pageTable = tableText != nullptr ? tableText->table : nullptr;

    results_ = GameEndResultsRecord{};
    GameEndResultsRecord* filled = &results_;
    PostGameEvent("OnGameEnd", nullptr, filled);

    bool takesPart[kRankingRows];
    for (int32_t i = 0; i < kRankingRows; ++i)
        takesPart[i] = GameMenu.slotInUse[i] == 1 || IsPlayerSlotUsed(i);
    order_ = OrderRanking(results_, takesPart);

    for (int32_t row = 0; row < kRankingRows; ++row) {
        const int32_t slot = order_.slot[row];
        const bool empty = order_.value[row] == kRankingEmpty;
        ShowNode(parts_.avatars[row], !empty);
        if (empty)
            continue;
        const int32_t character = GameMenu.characterSelection[slot];
        const int32_t skin = GameMenu.skinSelection[slot];
        CQResource* picture = RowPicture(parts_.avatarTables[row == kRankingRows - 1 ? 1 : 0], character * 4 + skin);
        BehaviourOverlay* avatar = korvex::overlay::NodeOverlay(parts_.avatars[row]);
        if (avatar != nullptr && avatar->IsA(BehaviourTextureOverlay::GetTypeId()))
            static_cast<BehaviourTextureOverlay*>(avatar)->SetTexture(picture);
    }

    objective_ = GameMenu.objectiveValue;
    const int32_t kind = GameMenu.multiModeKind;
    if (kind < 0 || kind >= kRankingModeKinds)
        bkMessage("CWendral_MenuPage_MapRanking::Show: mode kind %d is outside 0-%d; no title or values\n", int(kind),
                  int(kRankingModeKinds - 1));
    Publish(kind);
    const bool known = kind >= 0 && kind < kRankingModeKinds;
    SetText(parts_.title, known ? Find(pageTable, kRankingTitleKeys[kind]) : nullptr);

    const StringTableResource* framework = FrameworkStrings();
    for (int32_t row = 0; row < kRankingRows; ++row) {
        const int32_t slot = order_.slot[row];
        const bool empty = order_.value[row] == kRankingEmpty;
        char16_t name[kNameLength] = {};
        if (!empty) {
            if (IsComputerPlayer(slot)) {
                FormatNumberedName(Find(framework, kComputerNameString), slot + 1, name, kNameLength);
            } else if (CUser* user = LocalUser(LocalUserSlotOf(slot)); user != nullptr && user->profile != nullptr) {
                const int32_t stored = int32_t(std::size(user->profile->name));
                for (int32_t c = 0; c + 1 < kNameLength && c < stored && user->profile->name[c] != 0; ++c)
                    name[c] = user->profile->name[c];
            }
        }
        SetText(parts_.names[row], name);
        const char16_t* value = nullptr;
        if (!empty && known)
            value = kind == 3 ? Find(pageTable, kRankingValueKeys[1][slot])
                              : Find(pageTable, kRankingValueKeys[kind == 2 ? 2 : 0][row]);
        SetText(parts_.values[row], value);
    }

    SendFrameworkEvent(EventSourceSuspend,
                       PauseMenuRequestMessage(1, nullptr, kRankingOpensPage, kRankingOpenOptions));
}
