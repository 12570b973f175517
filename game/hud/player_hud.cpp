#include "game/hud/player_hud.h"

#include "display/views/views.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/menu_user_hooks.h"
#include "game/player/player_statistics.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/player/trick_table.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_globals.h"
#include "game/world/game_helpers.h"
#include "game/world/game_records.h"
#include "game/world/node_kinds.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/log/wide_print.h"

#include <algorithm>
#include <cstring>

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "screen text is 16-bit");

namespace {

constexpr float kShownAlpha = 255.0f;
constexpr float kHiddenAlpha = 0.0f;
constexpr float kFullAlpha = 127.0f;
constexpr float kWhite = 127.0f;
constexpr float kAtOnce = 0.0f;
constexpr int kLinear = 0;
constexpr int kOnce = 0;
constexpr int kOutAndBack = 2;
constexpr int kAbsolute = 0;
constexpr int kRelative = 1;

constexpr float kChainSlideTime = 0.3f;
constexpr float kTrickGrowTime = 0.5f;
constexpr float kPopupTime = 0.5f;
// The popups hold this long before they fade.
constexpr float kPopupHold = -0.5f;
constexpr float kPopupRise = 50.0f;
constexpr float kPopupRiseTime = 1.0f;
constexpr float kPopupGrowTime = 0.25f;
constexpr float kPickupPopupBaseScale = 0.8f;
constexpr float kPickupPopupScaleStep = 0.05f;
constexpr float kIconOffsetX = -32.0f;
constexpr float kIconSpacing = 16.0f;
constexpr float kIconOffsetY = -40.0f;
constexpr float kLastLifeColourTime = 1.0f;
constexpr float kLastLifeScale = 1.2f;
constexpr float kLastLifeScaleTime = 1.2f;
constexpr int32_t kLongestChain = 4;
constexpr int32_t kScoreThousands = 1000;
constexpr int kTrickTableTextLength = 128;
constexpr int kTextLength = 32;

const float kChainColours[kHudPickupTypes][3] = {{122, 82, 127}, {57, 110, 70}, {123, 111, 39}, {59, 82, 120}};

const char* const kHudEvents[kHudEventCount] = {
    "OnPlayerJoin", "OnPlayerTrick", "OnPlayerScoreUpdate", "OnPlayerFragCountUpdate", "OnPlayerSpawn",
    "OnPlayerDeath", "OnGameStart", "OnGameEnd", "OnLevelComplete", "OnPlayerPickupCountUpdate",
};

const char16_t* Wide(const wchar_t* text)
{
    return reinterpret_cast<const char16_t*>(text);
}

bool IsRunning(const AnimatedFloat& channel)
{
    return channel.interpolator != kNoInterpolator;
}

bool IsAnimating(const BehaviourOverlay* overlay)
{
    for (const AnimatedFloat& channel : overlay->channels.channel)
        if (IsRunning(channel))
            return true;
    return false;
}

bool IsFading(const BehaviourOverlay* overlay)
{
    return IsRunning(overlay->channels.channel[kOverlayAlpha]);
}

bool IsMovingInY(const BehaviourOverlay* overlay)
{
    return IsRunning(overlay->channels.channel[kOverlayPositionY]);
}

// The alpha on the 0-255 byte scale the tweens take.
float CurrentAlpha(const BehaviourOverlay* overlay)
{
    return overlay->channels.channel[kOverlayAlpha].value * kOverlayColourUnit;
}

float PositionY(const BehaviourOverlay* overlay)
{
    return overlay->channels.channel[kOverlayPositionY].value;
}

bool ShowsText(const BehaviourStringOverlay* overlay)
{
    return overlay->Text() != nullptr && overlay->Text()[0] != 0;
}

void SetAlphaNow(BehaviourOverlay* overlay, float alpha)
{
    if (overlay != nullptr)
        overlay->AlterToAlpha(alpha, kAtOnce, kLinear, kAbsolute);
}

void SetText(BehaviourStringOverlay* overlay, const wchar_t* text)
{
    if (overlay != nullptr)
        overlay->SetText(Wide(text));
}

void ShowNode(CQWorldNode* node, bool show)
{
    if (node != nullptr && !node->IsNone())
        node->Show(show ? 1 : 0, 1);
}

// Holding the resource shows the texture once it has loaded; a texture held already is kept.
void ShowTexture(BehaviourTextureOverlay* overlay, CQResource* texture)
{
    if (overlay == nullptr || texture == nullptr || texture->type != kResourceTypeTexture)
        return;
    if (static_cast<CQResource*>(overlay->texture) != texture)
        overlay->SetTexture(texture);
}

CQWorldNode* NodeField(CQEntityClass* record, uint32_t key, CQWorldNode* context)
{
    NodeValue value{0, 0, nullptr};
    if (!ReadDesignerField(record, key, kTypeNode, &value, sizeof value))
        return nullptr;
    CQWorldNode* node = DesignerNodeOf(&value, context);
    return node != nullptr && !node->IsNone() ? node : nullptr;
}

CQResource* AssetField(CQEntityClass* record, uint32_t key)
{
    AssetValue value{0, nullptr, 0};
    return ReadDesignerField(record, key, kTypeAsset, &value, sizeof value) ? value.handle : nullptr;
}

bool FrontEndSkipped()
{
    const FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    return debug != nullptr && (debug->switches & kDebugSwitchSkipFrontEnd) != 0;
}

// The trick's name from the first row of the Global world's trick table that has its id.
void TrickText(int32_t trickId, wchar_t out[kTrickTableTextLength])
{
    out[0] = 0;
    const CQEntityClassList* rows = FindTrickParameterTable();
    if (rows == nullptr)
        return;
    for (uint32_t i = 0; i < rows->count; ++i) {
        TrickTableRow row;
        // A row without an id or a name is passed over.
        if (!ReadTrickTableRow(rows, int32_t(i), &row) || !row.hasId || !row.hasName || row.id != trickId)
            continue;
        auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(row.nameTable));
        char16_t copied[kTrickTableTextLength] = {};
        if (table != nullptr)
            table->CopyString(copied, kTrickTableTextLength, row.nameId, 0);
        copied[kTrickTableTextLength - 1] = 0;
        bkWideSnprintf(out, kTrickTableTextLength, "%S", reinterpret_cast<const wchar_t*>(copied));
        return;
    }
}

} // namespace

bool HudChainColour(int32_t type, float out[3])
{
    if (type < 1 || type > kHudPickupTypes)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = kChainColours[type - 1][i];
    return true;
}

int HudScoreText(wchar_t* out, int size, int32_t score)
{
    if (score < kScoreThousands)
        return bkWideSnprintf(out, size, "%d", int(score));
    return bkWideSnprintf(out, size, "%d  %.3d", int(score / kScoreThousands), int(score % kScoreThousands));
}

CPlayerHud::CPlayerHud(CQWorldNode* owner) : CWendralBehaviour(owner) {}

CPlayerHud::~CPlayerHud()
{
    ringCount = 0;
    for (GameEventSubscription& event : events)
        event.Release();
}

uint32_t CPlayerHud::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerHud::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

BehaviourOverlay* CPlayerHud::OverlayAt(CQWorldNode* at)
{
    return at != nullptr && !at->IsNone() ? korvex::overlay::NodeOverlay(at) : nullptr;
}

BehaviourStringOverlay* CPlayerHud::TextAt(CQWorldNode* at)
{
    BehaviourOverlay* overlay = OverlayAt(at);
    return overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId())
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

BehaviourTextureOverlay* CPlayerHud::PictureAt(CQWorldNode* at)
{
    BehaviourOverlay* overlay = OverlayAt(at);
    return overlay != nullptr && overlay->IsA(BehaviourTextureOverlay::GetTypeId())
               ? static_cast<BehaviourTextureOverlay*>(overlay)
               : nullptr;
}

int CPlayerHud::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == 2 && !ready)
        SetUp();
    return result;
}

void CPlayerHud::ReadRecord()
{
    data = PlayerHudData{};
    CQEntityClass* record = DesignerRecordOf(this, HashName(kPlayerHudClass));
    if (record == nullptr)
        return;
    int8_t index = 0;
    ReadDesignerField(record, kHudPlayerIndexKey, kTypeInt8, &index, sizeof index);
    data.playerIndex = index;
    for (int i = 0; i < kHudTrickRows; ++i)
        data.trickText[i] = NodeField(record, kHudTrickTextKeys[i], node);
    ReadDesignerField(record, kHudTrickDisplayTimeKey, kTypeFloat, &data.trickDisplayTime, sizeof(float));
    ReadDesignerField(record, kHudTrickStartScaleKey, kTypeFloat, &data.trickStartScale, sizeof(float));
    ReadDesignerField(record, kHudTrickFadeTimeKey, kTypeFloat, &data.trickFadeTime, sizeof(float));
    ReadDesignerField(record, kHudTrickSlideTimeKey, kTypeFloat, &data.trickSlideTime, sizeof(float));
    data.scoreText = NodeField(record, kHudScoreTextKey, node);
    data.livesText = NodeField(record, kHudLivesTextKey, node);
    data.fragsText = NodeField(record, kHudFragsTextKey, node);
    data.fragsPanel = NodeField(record, kHudFragsPanelKey, node);
    for (int i = 0; i < kHudPointsPopups; ++i)
        data.pointsPopup[i] = NodeField(record, kHudPointsPopupKeys[i], node);
    data.pickupIconTemplate = NodeField(record, kHudPickupIconTemplateKey, node);
    data.chainIcon = NodeField(record, kHudChainIconKey, node);
    data.chainText = NodeField(record, kHudChainTextKey, node);
    data.portrait = NodeField(record, kHudPortraitKey, node);
    data.pickupCountText = NodeField(record, kHudPickupCountTextKey, node);
}

CQResource* CPlayerHud::IconTexture(const uint32_t (&keys)[kHudPickupTypes], int32_t type) const
{
    if (type < 1 || type > kHudPickupTypes)
        return nullptr;
    CQEntityClass* record = DesignerRecordOf(this, HashName(kPlayerHudClass));
    return record != nullptr ? AssetField(record, keys[type - 1]) : nullptr;
}

void CPlayerHud::SetUp()
{
    ready = true;
    ReadRecord();
    if (data.playerIndex < 0 || data.playerIndex >= kGamePlayerCount)
        bkMessage("CPlayerHud::Notify: HudPlayerIndex %d is outside 0-3, the HUD follows no player\n",
                  int(data.playerIndex));
    const GameEventCallback callbacks[kHudEventCount] = {
        &OnPlayerJoin, &OnPlayerTrick, &OnScoreUpdate, &OnFragCountUpdate, &OnPlayerSpawn,
        &OnPlayerDeath, &OnGameStart,  &OnGameOver,    &OnGameOver,        &OnPickupCountUpdate,
    };
    for (int i = 0; i < kHudEventCount; ++i)
        SubscribeGameEvent(kHudEvents[i], &events[i], callbacks[i], this);
    Hide();
    if (BehaviourOverlay* icon = OverlayAt(data.chainIcon)) {
        chainIconRestY = PositionY(icon);
        const float half = icon->height * 0.5f;
        // The HUDs of players 2 and 3 sit at the bottom of the screen: their icon comes from below.
        chainIconStartY = data.playerIndex > 1 ? chainIconRestY - half : chainIconRestY + half;
    }
    for (CQWorldNode* popup : data.pointsPopup)
        SetAlphaNow(OverlayAt(popup), kHiddenAlpha);
    // The frame update shows these again every frame: found once here.
    const CQWorldNode* blinkParts[kHudBlinkingOverlays] = {data.fragsPanel, data.fragsText, data.pickupCountText,
                                                           data.scoreText};
    for (int i = 0; i < kHudBlinkingOverlays; ++i)
        blinking[i] = OverlayAt(const_cast<CQWorldNode*>(blinkParts[i]));
    iconTemplate = PictureAt(data.pickupIconTemplate);
    // Only a texture overlay is cloned: a template naming another node (the HUD itself, a
    // player) would copy that node's behaviours twenty times.
    if (iconTemplate == nullptr && data.pickupIconTemplate != nullptr)
        bkMessage("CPlayerHud::Notify: PickupIconTemplate names a node without a texture overlay, no pickup icons\n");
    CQWorldNode* from = iconTemplate != nullptr ? data.pickupIconTemplate : nullptr;
    for (int i = 0; i < kHudPickupIcons && from != nullptr; ++i) {
        CQWorldNode* clone = from->Clone(data.pickupIconTemplate, data.pickupIconTemplate->Sector(), 0, "%s", 0, 0, 0,
                                         nullptr);
        icons[i] = PictureAt(clone);
        from = clone;
    }
}

void CPlayerHud::Hide()
{
    ShowNode(node, false);
}

CWendralPlayer* CPlayerHud::OwnPlayer(const void* eventData) const
{
    if (eventData == nullptr || data.playerIndex < 0 || data.playerIndex >= kGamePlayerCount)
        return nullptr;
    // Every player event's record begins with the player's node.
    CQWorldNode* playerNode = *static_cast<CQWorldNode* const*>(eventData);
    if (playerNode == nullptr || playerNode->IsNone())
        return nullptr;
    CQBehaviour* prop = playerNode->GetBehaviour(kBehaviourKindProp);
    if (prop == nullptr || !prop->IsA(CWendralPlayer::GetTypeId()))
        return nullptr;
    auto* player = static_cast<CWendralPlayer*>(prop);
    return player->PlayerIndex() == data.playerIndex ? player : nullptr;
}

void CPlayerHud::ApplyCharacter(CQEntityClass* resources)
{
    looks = PlayerHudLooks{};
    NodeValue reference{0, 0, nullptr};
    CQWorldNode* resourceNode = nullptr;
    if (resources != nullptr && ReadFirstDesignerValueOfType(resources, kTypeNode, &reference, sizeof reference))
        resourceNode = DesignerNodeOf(&reference, node);
    CQEntityClass* record =
        resourceNode != nullptr && !resourceNode->IsNone() ? resourceNode->EntityInstance() : nullptr;
    if (record != nullptr && record->IsDerivedFrom(HashName(kPlayerHudResourceClass)) == 0 &&
        record->typeHash != HashName(kPlayerHudResourceClass))
        record = nullptr;
    if (record != nullptr) {
        ReadDesignerField(record, kHudColourKey, kTypeColour, looks.colour, sizeof looks.colour);
        looks.portraitAlive = AssetField(record, kHudPortraitAliveKey);
        looks.portraitDead = AssetField(record, kHudPortraitDeadKey);
    }
    characterApplied = true;
    const uint8_t* c = looks.colour;
    for (CQWorldNode* row : data.trickText)
        if (BehaviourOverlay* text = OverlayAt(row))
            text->AlterToColour(c[0], c[1], c[2], c[3], kAtOnce, kLinear, kAbsolute);
    ShowTexture(PictureAt(data.portrait), looks.portraitAlive);
}

void CPlayerHud::Layout()
{
    laidOut = true;
    ShowNode(node, true);
    for (CQWorldNode* part : {data.pickupCountText, data.scoreText, data.fragsText, data.fragsPanel, data.livesText,
                              data.chainIcon})
        ShowNode(part, false);
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    auto modeNode = [sector](const char* className) {
        return sector != nullptr ? sector->FindNodeOfClass(HashName(className), 0, nullptr) : nullptr;
    };
    if (modeNode("ModeMultiDeathMatch") != nullptr) {
        ShowNode(data.fragsText, true);
        ShowNode(data.fragsPanel, true);
    } else if (CQWorldNode* collect = modeNode("ModeMultiCollecte")) {
        collectCriterion = 0;
        if (CQEntityClass* record = collect->EntityInstance())
            if (!ReadFirstDesignerValueOfType(record, kTypeEnum, &collectCriterion, sizeof collectCriterion))
                ReadFirstDesignerValueOfType(record, kTypeInt32, &collectCriterion, sizeof collectCriterion);
        ShowNode(collectCriterion == 1 ? data.pickupCountText : data.scoreText, true);
    } else if (modeNode("GameModeMultiCaptureTheFlagHud") != nullptr ||
               modeNode("WendralGameModeMultiBall") != nullptr) {
        Hide();
    } else {
        ShowNode(data.scoreText, true);
        ShowNode(data.livesText, true);
    }
}

BehaviourStringOverlay* CPlayerHud::NextPointsPopup()
{
    pointsPopupIndex = (pointsPopupIndex + 1) % kHudPointsPopups;
    return TextAt(data.pointsPopup[pointsPopupIndex]);
}

Vector4 CPlayerHud::ToScreen(const Vector4& world) const
{
    Vector4 in = world;
    in.w = 1.0f;
    Vector4 out{0.0f, 0.0f, 0.0f, 1.0f};
    bdProjectPoints(&out, &in, 1);
    float xy[2] = {out.x, out.y};
    ScreenToViewportScale(xy);
    out.x = xy[0];
    out.y = xy[1];
    return out;
}

void CPlayerHud::ShowScore(CWendralPlayer* player)
{
    wchar_t text[kTextLength];
    HudScoreText(text, kTextLength, player->score);
    SetText(TextAt(data.scoreText), text);
    PlayerStatistics* statistics = StatisticsOf(player);
    if (statistics == nullptr)
        return;
    bkWideSnprintf(text, kTextLength, "%d", int(statistics->block.pickupsTaken));
    SetText(TextAt(data.pickupCountText), text);
    const int32_t length = statistics->block.chain;
    const int32_t type = statistics->block.lastPickupKind;
    float colour[3];
    const bool known = HudChainColour(type, colour);
    if (!known && type != 0 && !reportedChainType) {
        reportedChainType = true;
        bkMessage("CPlayerHud::OnPlayerScoreUpdate: chain pickup type %d is outside 1-4, no chain shown\n", int(type));
    }
    if (!known) {
        ShowNode(data.chainIcon, false);
        ShowNode(data.chainText, false);
    } else {
        // A hidden HUD (another player's in a solo game, or once the game has ended) shows
        // none of its parts: a part shown under it would be drawn all the same.
        const bool hudShown = node != nullptr && !node->IsNone() && (node->Flags() & kNodeShown) != 0;
        ShowNode(data.chainIcon, hudShown);
        ShowNode(data.chainText, hudShown);
        if (length > kLongestChain)
            bkWideSnprintf(text, kTextLength, "MAX");
        else
            bkWideSnprintf(text, kTextLength, "x%d", int(length));
        BehaviourStringOverlay* chain = TextAt(data.chainText);
        SetText(chain, text);
        if (chain != nullptr)
            chain->AlterToRGB(colour[0], colour[1], colour[2], kAtOnce, kLinear, kAbsolute);
        BehaviourTextureOverlay* icon = PictureAt(data.chainIcon);
        if (icon != nullptr && length == 1 && (length != chainLength || type != chainType))
            icon->AlterPosition_Y(chainIconStartY, chainIconRestY, kChainSlideTime, 0.0f, kLinear, kOnce, kAbsolute);
        ShowTexture(icon, IconTexture(kHudChainIconTextureKeys, type));
    }
    chainLength = length;
    chainType = type;
}

void CPlayerHud::ShowTrick(CWendralPlayer* player, const void* eventData)
{
    const auto* event = static_cast<const TrickEventData*>(eventData);
    PlayerStatistics* statistics = StatisticsOf(player);
    if (statistics == nullptr || event->detector == nullptr)
        return;
    const int32_t points = statistics->OnTrick(event);
    const TrickDefinition* definition = event->detector->GetDefinition();
    if (definition == nullptr || definition->value < kHudShownTrickValue)
        return;
    // The oldest goes at once when the ring is full; its row is taken by the one above it.
    ringCount = std::min(ringCount, kHudTrickRows - 1);
    for (int32_t i = ringCount; i > 0; --i)
        ring[i] = ring[i - 1];
    ++ringCount;
    TrickPopupEntry& newest = ring[0];
    wchar_t text[kTrickTableTextLength];
    TrickText(definition->id, text);
    for (int i = 0; i < kHudTrickTextLength; ++i)
        newest.text[i] = char16_t(text[i]);
    newest.text[kHudTrickTextLength - 1] = 0;
    newest.timeLeft = data.trickDisplayTime;
    newest.live = 1;
    newest.overlay = nullptr;

    BehaviourStringOverlay* rows[kHudTrickRows] = {};
    for (int i = 0; i < kHudTrickRows; ++i)
        rows[i] = TextAt(data.trickText[i]);
    // Fades follow their entries down: the lowest rows first, so that a row passes its own fade
    // on before it takes the one from above.
    for (int32_t i = ringCount - 1; i > 0; --i) {
        BehaviourStringOverlay* above = rows[i - 1];
        BehaviourStringOverlay* here = rows[i];
        if (above == nullptr || here == nullptr || !IsFading(above) || ring[i].live != 0)
            continue;
        const float carried = CurrentAlpha(above);
        here->AlterAlpha(carried, kHiddenAlpha, carried / kShownAlpha * data.trickFadeTime, 0.0f, kLinear, kOnce,
                         kAbsolute);
        SetAlphaNow(above, kShownAlpha);
    }
    for (int32_t i = 0; i < ringCount; ++i) {
        ring[i].overlay = rows[i];
        if (rows[i] != nullptr)
            rows[i]->SetText(ring[i].text);
    }
    if (rows[0] != nullptr) {
        SetAlphaNow(rows[0], kShownAlpha);
        rows[0]->AlterScale(data.trickStartScale, data.trickStartScale, 1.0f, 1.0f, kTrickGrowTime, 0.0f, kLinear,
                            kOnce, kAbsolute);
    }
    for (int32_t i = 1; i < ringCount; ++i)
        if (rows[i] != nullptr && rows[i - 1] != nullptr && !IsMovingInY(rows[i]))
            rows[i]->AlterFromPosition_Y(PositionY(rows[i - 1]), data.trickSlideTime, kLinear, kAbsolute);

    BehaviourStringOverlay* popup = NextPointsPopup();
    if (popup == nullptr)
        return;
    bkWideSnprintf(text, kTextLength, "+%d", int(points));
    popup->SetText(Wide(text));
    const Vector4 at = ToScreen(player->WorldPosition());
    popup->AlterToPositionXYZ(at.x, at.y, popup->channels.channel[kOverlayPositionZ].value, kAtOnce, kLinear,
                              kAbsolute);
    popup->AlterToRGB(looks.colour[0], looks.colour[1], looks.colour[2], kAtOnce, kLinear, kAbsolute);
    popup->AlterScale(1.0f, 1.0f, 2.0f, 2.0f, kPopupTime, 0.0f, kLinear, kOutAndBack, kAbsolute);
    popup->AlterAlpha(kFullAlpha, kHiddenAlpha, kPopupTime, kPopupHold, kLinear, kOnce, kAbsolute);
}

void CPlayerHud::ShowPickup(CWendralPlayer* player)
{
    const Transform* pickup = player->lastPickupTransform;
    if (pickup == nullptr)
        return;
    // The statistics keep the chain within 0-5; held there, the points cannot overflow.
    const int32_t chain = std::clamp(player->chain, 0, kMaxPickupChain);
    const int32_t type = player->lastPickupKind;
    BehaviourStringOverlay* popup = NextPointsPopup();
    const Vector4 at = ToScreen(Vector4{pickup->position.x, pickup->position.y, pickup->position.z, 1.0f});
    wchar_t text[kTextLength];
    bkWideSnprintf(text, kTextLength, "+%d", int(chain * kPickupPoints));
    if (popup != nullptr) {
        popup->SetText(Wide(text));
        popup->AlterToPositionXYZ(at.x, at.y, popup->channels.channel[kOverlayPositionZ].value, kAtOnce, kLinear,
                                  kAbsolute);
    }
    CQResource* iconTexture = IconTexture(kHudPickupIconTextureKeys, type);
    for (int32_t k = 0; k < kHudIconsPerPopup; ++k) {
        BehaviourTextureOverlay* icon = icons[kHudIconsPerPopup * pointsPopupIndex + k];
        if (icon == nullptr)
            continue;
        if (k >= chain) {
            SetAlphaNow(icon, kHiddenAlpha);
            continue;
        }
        icon->AlterToPositionXYZ(at.x + kIconOffsetX + kIconSpacing * float(k), at.y + kIconOffsetY,
                                 icon->channels.channel[kOverlayPositionZ].value, kAtOnce, kLinear, kAbsolute);
        icon->AlterAlpha(kFullAlpha, kHiddenAlpha, kPopupTime, kPopupHold, kLinear, kOnce, kAbsolute);
        icon->AlterToPosition(0.0f, kPopupRise, kPopupRiseTime, kLinear, kRelative);
        ShowTexture(icon, iconTexture);
    }
    if (popup == nullptr)
        return;
    popup->AlterToRGB(kWhite, kWhite, kWhite, kAtOnce, kLinear, kAbsolute);
    float colour[3];
    if (HudChainColour(type, colour))
        popup->AlterToRGB(colour[0], colour[1], colour[2], kAtOnce, kLinear, kAbsolute);
    popup->AlterToPosition(0.0f, kPopupRise, kPopupRiseTime, kLinear, kRelative);
    const float scale = kPickupPopupBaseScale + kPickupPopupScaleStep * float(chain - 1);
    popup->AlterScale(0.0f, 0.0f, scale, scale, kPopupGrowTime, 0.0f, kLinear, kOnce, kAbsolute);
    popup->AlterAlpha(kFullAlpha, kHiddenAlpha, kPopupTime, kPopupHold, kLinear, kOnce, kAbsolute);
}

void CPlayerHud::OnSectorUpdate()
{
    CWendralBehaviour::OnSectorUpdate();
    if (!ready)
        return;
    for (BehaviourOverlay* overlay : blinking)
        SetAlphaNow(overlay, kShownAlpha);
    if (ringCount > 0) {
        TrickPopupEntry& oldest = ring[ringCount - 1];
        if (oldest.live == 0 && (oldest.overlay == nullptr || !IsAnimating(oldest.overlay))) {
            if (oldest.overlay != nullptr) {
                oldest.overlay->SetText(nullptr);
                SetAlphaNow(oldest.overlay, kShownAlpha);
            }
            oldest = TrickPopupEntry{};
            --ringCount;
        }
    }
    for (int32_t i = 0; i < ringCount; ++i) {
        TrickPopupEntry& entry = ring[i];
        entry.timeLeft = std::max(0.0f, entry.timeLeft - timedelta);
        if (entry.timeLeft == 0.0f && entry.live != 0 && entry.overlay != nullptr && ShowsText(entry.overlay) &&
            !IsAnimating(entry.overlay)) {
            entry.overlay->AlterAlpha(kShownAlpha, kHiddenAlpha, data.trickFadeTime, 0.0f, kLinear, kOnce, kAbsolute);
            entry.live = 0;
        }
    }
}

// ---- the events ----------------------------------------------------------------------------

void CPlayerHud::OnGameStart(const char*, const char*, const void* eventData, void* context)
{
    auto* hud = static_cast<CPlayerHud*>(context);
    const auto* record = static_cast<const GameStartRecord*>(eventData);
    const int32_t index = hud->data.playerIndex;
    if (record == nullptr || index < 0 || index >= kGamePlayerCount)
        return;
    const int32_t count = GameStartPlayerCount(record);
    if (FrontEndSkipped()) {
        if (index < count) {
            hud->ApplyCharacter(GameStartResources(record, index));
            hud->Layout();
        }
    } else if (StartedFromLevelSelection) {
        if (index < count)
            hud->ApplyCharacter(GameStartResources(record, index));
        // A solo game shows one HUD.
        if (index == 0 && index < count)
            hud->Layout();
    } else if (LocalUserSlotOf(index) != kNoUser || IsComputerPlayer(index)) {
        hud->ApplyCharacter(GameStartResources(record, index));
        hud->Layout();
    }
}

void CPlayerHud::OnPlayerJoin(const char*, const char*, const void* eventData, void* context)
{
    auto* hud = static_cast<CPlayerHud*>(context);
    // A HUD the game start kept hidden stays hidden.
    if (hud->OwnPlayer(eventData) != nullptr && hud->laidOut)
        hud->Layout();
}

void CPlayerHud::OnPlayerTrick(const char*, const char*, const void* eventData, void* context)
{
    auto* hud = static_cast<CPlayerHud*>(context);
    if (CWendralPlayer* player = hud->OwnPlayer(eventData))
        hud->ShowTrick(player, eventData);
}

void CPlayerHud::OnScoreUpdate(const char*, const char*, const void* eventData, void* context)
{
    auto* hud = static_cast<CPlayerHud*>(context);
    if (CWendralPlayer* player = hud->OwnPlayer(eventData))
        hud->ShowScore(player);
}

void CPlayerHud::OnFragCountUpdate(const char*, const char*, const void* eventData, void* context)
{
    auto* hud = static_cast<CPlayerHud*>(context);
    CWendralPlayer* player = hud->OwnPlayer(eventData);
    PlayerStatistics* statistics = player != nullptr ? StatisticsOf(player) : nullptr;
    if (statistics == nullptr)
        return;
    wchar_t text[kTextLength];
    bkWideSnprintf(text, kTextLength, "x%d", int(statistics->block.frags));
    SetText(TextAt(hud->data.fragsText), text);
    // Hidden for this frame: the next frame update shows them again.
    for (BehaviourOverlay* overlay : hud->blinking)
        SetAlphaNow(overlay, kHiddenAlpha);
}

void CPlayerHud::OnPlayerSpawn(const char*, const char*, const void* eventData, void* context)
{
    auto* hud = static_cast<CPlayerHud*>(context);
    CWendralPlayer* player = hud->OwnPlayer(eventData);
    if (player == nullptr || !hud->characterApplied)
        return;
    hud->chainLength = 0;
    hud->chainType = 0;
    wchar_t text[kTextLength];
    bkWideSnprintf(text, kTextLength, "x%d", int(player->lives));
    BehaviourStringOverlay* lives = TextAt(hud->data.livesText);
    SetText(lives, text);
    BehaviourTextureOverlay* portrait = PictureAt(hud->data.portrait);
    if (player->lives == 0) {
        if (lives != nullptr)
            lives->AlterColour(0, 0, 0, kShownAlpha, kShownAlpha, 0, 0, kShownAlpha, kLastLifeColourTime, 0.0f,
                               kLinear, kOutAndBack, kAbsolute);
        if (portrait != nullptr)
            portrait->AlterScale(1.0f, 1.0f, kLastLifeScale, kLastLifeScale, kLastLifeScaleTime, 0.0f, kLinear,
                                 kOutAndBack, kAbsolute);
    }
    ShowTexture(portrait, hud->looks.portraitAlive);
}

void CPlayerHud::OnPlayerDeath(const char*, const char*, const void* eventData, void* context)
{
    auto* hud = static_cast<CPlayerHud*>(context);
    if (hud->OwnPlayer(eventData) != nullptr)
        ShowTexture(PictureAt(hud->data.portrait), hud->looks.portraitDead);
}

void CPlayerHud::OnGameOver(const char*, const char*, const void*, void* context)
{
    static_cast<CPlayerHud*>(context)->Hide();
}

void CPlayerHud::OnPickupCountUpdate(const char*, const char*, const void* eventData, void* context)
{
    auto* hud = static_cast<CPlayerHud*>(context);
    if (CWendralPlayer* player = hud->OwnPlayer(eventData))
        hud->ShowPickup(player);
}
