#include "game/menu/information_pages.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "game/menu/game_pages_seam.h"
#include "game/menu/information_page_fields.h"
#include "game/world/designer_values.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

// A row's value by its field key: from the row's own attribute table (rows read from a world
// carry their class's), else where the registered class places it.
template <class T>
bool RowValue(CQEntityClass* row, const char* field, uint32_t typeHash, T* out)
{
    if (row == nullptr)
        return false;
    const uint32_t key = HashName(field);
    if (ReadDesignerField(row, key, typeHash, out, sizeof *out))
        return true;
    const uint8_t* at = FindFrameworkField(row, key);
    if (at == nullptr)
        return false;
    std::memcpy(out, at, sizeof *out);
    return true;
}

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

BehaviourTextureOverlay* PictureOverlay(CQWorldNode* node)
{
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
    return overlay != nullptr && overlay->IsA(BehaviourTextureOverlay::GetTypeId())
               ? static_cast<BehaviourTextureOverlay*>(overlay)
               : nullptr;
}

void SetTableText(CQWorldNode* node, const AssetAttributeValue& text)
{
    BehaviourStringOverlay* overlay = TextOverlay(node);
    if (overlay == nullptr)
        return;
    const auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(text.assetHash));
    const char16_t* found = table != nullptr ? table->FindString(text.attributeHash, 0) : nullptr;
    overlay->SetText(found != nullptr ? found : u"");
}

bool Contains(const int32_t* kinds, size_t count, int32_t input)
{
    for (size_t i = 0; i < count; ++i)
        if (kinds[i] == input)
            return true;
    return false;
}

} // namespace

int32_t ModeInfoRowCount(const CQEntityClassList* table)
{
    if (table == nullptr || table->instances == nullptr)
        return 0;
    return table->count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(table->count);
}

ModeInfoRow ReadModeInfoRow(const CQEntityClassList* table, int32_t row)
{
    ModeInfoRow read;
    // A row that names no mode stands for none of them.
    read.modeIndex = kModeInformationCount;
    if (row < 0 || row >= ModeInfoRowCount(table))
        return read;
    CQEntityClass* record = table->instances[row];
    AssetValue picture{};
    if (RowValue(record, kModeInfoPictureField, kTypeAsset, &picture))
        read.picture = picture.handle;
    RowValue(record, kModeInfoTextField, kTypeAssetAttribute, &read.text);
    int32_t index = kModeInformationCount;
    if (RowValue(record, kModeInfoIndexField, kTypeEnum, &index))
        read.modeIndex = index;
    return read;
}

// ---- how to play -----------------------------------------------------------------------

HowToPlayParts HowToPlayPartsFromData(CQEntityClass* data, CQWorldNode* context)
{
    HowToPlayParts parts;
    if (data == nullptr || !data->IsKindOf(HashName(kHowToPlayDataClass)))
        return parts;
    parts.table = FrameworkFieldOr<CQEntityClassList*>(data, HashName(kHowToPlayTableField), nullptr);
    parts.picture = ResolveFrameworkNodeField(data, HashName(kHowToPlayPictureField), context);
    parts.text = ResolveFrameworkNodeField(data, HashName(kHowToPlayTextField), context);
    return parts;
}

uint32_t CWendral_MenuPage_HowToPlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_HowToPlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void CWendral_MenuPage_HowToPlay::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                       CQWorldNode* commonItems, int32_t heapId)
{
    if (!partsGiven_)
        parts_ = HowToPlayPartsFromData(Data(), node);
    ShowRow(0);
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
}

void CWendral_MenuPage_HowToPlay::ShowRow(int32_t row)
{
    row_ = row;
    if (row < 0 || row >= ModeInfoRowCount(parts_.table))
        return;
    const ModeInfoRow shown = ReadModeInfoRow(parts_.table, row);
    if (BehaviourTextureOverlay* picture = PictureOverlay(parts_.picture))
        picture->SetTexture(shown.picture);
    SetTableText(parts_.text, shown.text);
}

int CWendral_MenuPage_HowToPlay::HandleInput(CUser* controller, int32_t input, float value)
{
    const bool axis = input == kInfoInputVertical || input == kInfoInputHorizontal;
    const bool previous = (axis && value < 0.0f) || Contains(kInfoInputPrevious, std::size(kInfoInputPrevious), input);
    const bool next = (axis && value > 0.0f) || Contains(kInfoInputNext, std::size(kInfoInputNext), input);
    const int32_t rows = ModeInfoRowCount(parts_.table);
    // An empty table has no row to show.
    if (rows > 0 && (previous || next)) {
        const int32_t at = row_ >= 0 && row_ < rows ? row_ : 0;
        ShowRow(previous ? (at + rows - 1) % rows : (at + 1) % rows);
    }
    return MenuPage::HandleInput(controller, input, value);
}

// ---- the objective ---------------------------------------------------------------------

ObjectiveParts ObjectivePartsFromData(CQEntityClass* data, CQWorldNode* context)
{
    ObjectiveParts parts;
    if (data == nullptr || !data->IsKindOf(HashName(kObjectiveDataClass)))
        return parts;
    parts.panel = ResolveFrameworkNodeField(data, HashName(kObjectivePanelField), context);
    for (int i = 0; i < 2; ++i)
        parts.pictures[i] = ResolveFrameworkNodeField(data, HashName(kObjectivePictureFields[i]), context);
    parts.title = ResolveFrameworkNodeField(data, HashName(kObjectiveTitleField), context);
    return parts;
}

uint32_t CWendral_MenuPage_ObjectifDescription::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_ObjectifDescription::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void CWendral_MenuPage_ObjectifDescription::Init(MenuSystem* system, CActionListRunner* listRunner,
                                                 CMessageBroadcaster* source, CQWorldNode* commonItems,
                                                 int32_t heapId)
{
    korvex::framework::menu::MenuPage* howToPlay = FindGamePage(system, kModeInfoPageId);
    modeTable_ = howToPlay != nullptr && howToPlay->IsA(CWendral_MenuPage_HowToPlay::GetTypeId())
                     ? static_cast<CWendral_MenuPage_HowToPlay*>(howToPlay)->Table()
                     : nullptr;
    if (!partsGiven_)
        parts_ = ObjectivePartsFromData(Data(), node);
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
}

void CWendral_MenuPage_ObjectifDescription::FillObjective(int32_t modeInformation, int32_t target)
{
    target_ = target;
    const int32_t rows = ModeInfoRowCount(modeTable_);
    const int32_t searched = rows < kModeInfoRowsSearched ? rows : kModeInfoRowsSearched;
    for (int32_t r = 0; r < searched; ++r) {
        const ModeInfoRow row = ReadModeInfoRow(modeTable_, r);
        if (row.modeIndex == modeInformation) {
            SetTableText(parts_.panel, row.text);
            return;
        }
    }
}

void CWendral_MenuPage_ObjectifDescription::ShowObjectiveIntro(CQResource* picture)
{
    ShowNode(parts_.panel, true);
    // Without a picture the overlays keep what they show.
    for (CQWorldNode* at : parts_.pictures)
        if (BehaviourTextureOverlay* overlay = PictureOverlay(at); overlay != nullptr && picture != nullptr)
            overlay->SetTexture(picture);
    if (BehaviourOverlay* title = korvex::overlay::NodeOverlay(parts_.title))
        title->AlterPosition_X(-kObjectiveSlideFrom, 0.0f, kObjectiveSlideSeconds, -kObjectiveSlideSeconds, 0, 0, 0);
    if (BehaviourOverlay* panel = korvex::overlay::NodeOverlay(parts_.panel))
        panel->AlterPosition_X(kObjectiveSlideFrom, 0.0f, kObjectiveSlideSeconds, -kObjectiveSlideSeconds, 0, 0, 0);
}

void CWendral_MenuPage_ObjectifDescription::ShowObjectivePanel()
{
    ShowNode(parts_.panel, true);
}

void CWendral_MenuPage_ObjectifDescription::Enter(int flags)
{
    MenuPage::Enter(flags);
    countdown_ = 0.0f;
}

void CWendral_MenuPage_ObjectifDescription::OnSectorUpdate()
{
    countdown_ -= timedelta;
}

int CWendral_MenuPage_ObjectifDescription::HandleInput(CUser* controller, int32_t input, float value)
{
    // In the frame of Enter the accept that opened the page is not taken again.
    if (countdown_ < 0.0f && input == kInfoInputAccept) {
        SendFrameworkEvent(EventSourceSuspend, PauseMenuRequestMessage(0, nullptr, kObjectiveClosesPage, 0));
        return 1;
    }
    return MenuPage::HandleInput(controller, input, value);
}

void CWendral_MenuPage_ObjectifDescription::Exit(int flags)
{
    MenuPage::Exit(flags);
    countdown_ = 0.0f;
    SendFrameworkEvent(EventSourceSuspend, InGameMenuLockMessage(0));
}
