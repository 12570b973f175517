#include "game/menu/character_select_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_fields.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/menu/game_menu_fields.h"
#include "game/menu/solo_progress.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/game_save_block.h"
#include "platform/kernel/base/name_hash.h"

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

constexpr int32_t kInputStart = 0;
constexpr int32_t kInputVertical = 2;
constexpr int32_t kInputHorizontal = 3;
constexpr int32_t kInputAccept = 4;
constexpr int32_t kNoLeadUser = -1;
constexpr uint8_t kCellUnlockedByte = 1;
constexpr int32_t kLastRow = kCharacterGridSide - 1;
// Every search ends within the grid's cells a few times over (cell 0 is always open).
constexpr int32_t kMaxSearchSteps = 4 * kCharacterCellCount;

int32_t NextCell(int32_t cell)
{
    return cell == kCharacterCellCount - 1 ? 0 : cell + 1;
}

int32_t PreviousCell(int32_t cell)
{
    return cell == 0 ? kCharacterCellCount - 1 : cell - 1;
}

int32_t CellBelow(int32_t cell)
{
    return cell / kCharacterGridSide < kLastRow ? cell + kCharacterGridSide : cell - kLastRow * kCharacterGridSide;
}

int32_t CellAbove(int32_t cell)
{
    return cell / kCharacterGridSide > 0 ? cell - kCharacterGridSide : cell + kLastRow * kCharacterGridSide;
}

bool IsLocked(const bool locked[kCharacterCellCount], int32_t cell)
{
    return cell != 0 && locked[cell];
}

BehaviourTextureOverlay* AsTexture(BehaviourOverlay* overlay)
{
    return overlay != nullptr && overlay->IsA(BehaviourTextureOverlay::GetTypeId())
               ? static_cast<BehaviourTextureOverlay*>(overlay)
               : nullptr;
}

CQResource* TextureAsset(CQEntityClass* data, const char* field)
{
    CQResource* asset = FrameworkFieldOr<AssetValue>(data, HashName(field), AssetValue{}).handle;
    return asset != nullptr && asset->type == kResourceTypeTexture ? asset : nullptr;
}

void ShowTexture(BehaviourOverlay* overlay, CQResource* texture)
{
    BehaviourTextureOverlay* textured = AsTexture(overlay);
    if (textured != nullptr && static_cast<CQResource*>(textured->texture) != texture)
        textured->SetTexture(texture);
}

} // namespace

int32_t CharacterGridHorizontal(const bool locked[kCharacterCellCount], int32_t from, bool forward)
{
    int32_t cell = from >= 0 && from < kCharacterCellCount ? from : 0;
    for (int32_t step = 0; step < kMaxSearchSteps; ++step) {
        cell = forward ? NextCell(cell) : PreviousCell(cell);
        if (!IsLocked(locked, cell))
            return cell;
    }
    return 0;
}

int32_t CharacterGridVertical(const bool locked[kCharacterCellCount], int32_t from, bool down)
{
    int32_t start = from >= 0 && from < kCharacterCellCount ? from : 0;
    int32_t cell = start;
    for (int32_t step = 0; step < kMaxSearchSteps; ++step) {
        cell = down ? CellBelow(cell) : CellAbove(cell);
        if (cell == start) {
            // Round the column and back: no other open cell in it, so on from the cell beside.
            cell = down ? NextCell(start) : PreviousCell(start);
            start = cell;
            if (!IsLocked(locked, cell))
                return cell;
            continue;
        }
        if (!IsLocked(locked, cell))
            return cell;
    }
    return 0;
}

CWendral_MenuPage_SP_CharacterSelect::~CWendral_MenuPage_SP_CharacterSelect()
{
    ReleasePictures();
}

uint32_t CWendral_MenuPage_SP_CharacterSelect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_SP_CharacterSelect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void CWendral_MenuPage_SP_CharacterSelect::ReleasePictures()
{
    for (CQResource*& texture : designerTextures_) {
        if (texture != nullptr)
            texture->Release();
        texture = nullptr;
    }
}

void CWendral_MenuPage_SP_CharacterSelect::Shutdown()
{
    // The cells show their own textures again, as the designer left them.
    for (int32_t k = 0; k < kCharacterCellCount; ++k)
        if (setUp_ && designerTextures_[k] != nullptr)
            ShowTexture(cells_[k], designerTextures_[k]);
    ReleasePictures();
    setUp_ = false;
    MenuPage::Shutdown();
}

void CWendral_MenuPage_SP_CharacterSelect::SetUp()
{
    CQEntityClass* data = Data();
    CQWorldNode* grid = ResolveFrameworkNodeField(data, HashName(kCharacterGridField), node);
    CQWorldNode* child = grid != nullptr && !grid->IsNone() ? grid->FirstChild().Resolve() : nullptr;
    for (int32_t k = 0; k < kCharacterCellCount; ++k) {
        cells_[k] = child != nullptr && !child->IsNone() ? korvex::overlay::NodeOverlay(child) : nullptr;
        BehaviourTextureOverlay* textured = AsTexture(cells_[k]);
        // The cell keeps its own texture while it shows a locked picture in its place.
        designerTextures_[k] = textured != nullptr ? static_cast<CQResource*>(textured->texture) : nullptr;
        if (designerTextures_[k] != nullptr)
            designerTextures_[k]->AddRef();
        pictures_[k] = TextureAsset(data, kCharacterCellPictureFields[k]);
        child = child != nullptr && !child->IsNone() ? child->NextSibling().Resolve() : nullptr;
    }
    for (int32_t c = 0; c < kCharacterGridSide; ++c)
        lockedPictures_[c] = TextureAsset(data, kCharacterLockedPictureFields[c]);
    cursorOverlay_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, HashName(kCharacterCursorField), node));
    preview_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, HashName(kCharacterPreviewField), node));
    setUp_ = true;
}

void CWendral_MenuPage_SP_CharacterSelect::ShowPlayerName(int32_t user)
{
    BehaviourOverlay* text =
        korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(Data(), HashName(kCharacterPlayerNameField), node));
    if (text == nullptr || !text->IsA(BehaviourStringOverlay::GetTypeId()))
        return;
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    CUser* found = users != nullptr && user >= 0 && uint32_t(user) < users->Count() ? (*users)[uint32_t(user)] : nullptr;
    const UserProfile* profile = found != nullptr ? found->profile : nullptr;
    static_cast<BehaviourStringOverlay*>(text)->SetText(profile != nullptr ? profile->GetName(0) : u"");
}

void CWendral_MenuPage_SP_CharacterSelect::ReadCellStates()
{
    const int32_t user = FirstActiveLocalUser(UserManager::GetLocalUsers(GetUserSystem()));
    const GameSaveBlock* save = GameSaveSlot(user);
    static_assert(kSaveCharacterCellCount == kCharacterCellCount, "a byte per cell");
    // A cell is open on a byte of exactly 1: any other value a damaged save holds keeps it locked.
    const uint8_t* cells = save != nullptr ? save->Bytes() + kSaveCharacterCellsOffset : nullptr;
    for (int32_t k = 0; k < kCharacterCellCount; ++k) {
        const bool open = k == 0 || (cells != nullptr && cells[k] == kCellUnlockedByte);
        states_[k] = open ? kCellNormal : kCellLocked;
    }
    if (cursor_ < 0 || cursor_ >= kCharacterCellCount || Locked(cursor_))
        cursor_ = 0;
    if (previous_ < 0 || previous_ >= kCharacterCellCount)
        previous_ = 0;
}

void CWendral_MenuPage_SP_CharacterSelect::Enter(int flags)
{
    MenuPage::Enter(flags);
    GameMenu.leadLocalUser = kNoLeadUser;
    ShowPlayerName(FirstActiveLocalUser(UserManager::GetLocalUsers(GetUserSystem())));
    if (!setUp_)
        SetUp();
    ReadCellStates();
    Select();
}

int CWendral_MenuPage_SP_CharacterSelect::HandleInput(CUser* controller, int32_t input, float value)
{
    if (input == kInputStart || input == kInputAccept) {
        CharacterSelectEventData data;
        data.node = node;
        data.characterCode = kCharacterOfColumn[cursor_ % kCharacterGridSide];
        PostGameEvent("OnCharacterSelect", nullptr, &data);
        return MenuPage::HandleInput(controller, input, value);
    }
    if (input != kInputHorizontal && input != kInputVertical)
        return MenuPage::HandleInput(controller, input, value);
    bool locked[kCharacterCellCount];
    for (int32_t k = 0; k < kCharacterCellCount; ++k)
        locked[k] = Locked(k);
    cursor_ = input == kInputHorizontal ? CharacterGridHorizontal(locked, cursor_, value > 0.0f)
                                        : CharacterGridVertical(locked, cursor_, value > 0.0f);
    Select();
    return 1;
}

void CWendral_MenuPage_SP_CharacterSelect::Select()
{
    const int32_t column = cursor_ % kCharacterGridSide;
    const int32_t row = cursor_ / kCharacterGridSide;
    GameMenu.characterSelection[0] = kCharacterOfColumn[column];
    GameMenu.skinSelection[0] = row;
    if (!Locked(previous_))
        states_[previous_] = kCellNormal;
    states_[cursor_] = kCellSelected;
    previous_ = cursor_;
    CQResource* picture = pictures_[cursor_];
    if (BehaviourTextureOverlay* preview = AsTexture(preview_)) {
        preview->SetTexture(picture);
        if (picture != nullptr) {
            const auto* texture = static_cast<const CQTextureResource*>(picture);
            preview->SetSize(float(texture->width), float(texture->height));
        }
    }
    for (int32_t k = 0; k < kCharacterCellCount; ++k)
        ShowTexture(cells_[k], Locked(k) ? lockedPictures_[k % kCharacterGridSide] : designerTextures_[k]);
    BehaviourOverlay* cell = cells_[cursor_];
    if (cursorOverlay_ != nullptr && cell != nullptr)
        cursorOverlay_->AlterToPosition(cell->channels.channel[kOverlayPositionX].value + GameMenu.cursorOffset[0],
                                        cell->channels.channel[kOverlayPositionY].value + GameMenu.cursorOffset[1],
                                        0.0f, 0, 0);
}
