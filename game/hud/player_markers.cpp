#include "game/hud/player_markers.h"

#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/hud/player_hud.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_statistics.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "maths/animated_float.h"
#include "maths/dispatcher.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/log/wide_print.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

namespace {

constexpr int kStageSetUp = 2;
constexpr float kAtOnce = 0.0f;
constexpr int kLinear = 0;
constexpr int kAbsolute = 0;
constexpr float kBlinkRate = 3.0f;
constexpr float kBlinkShownAbove = 0.5f;
constexpr float kDeadFrameXScale = 2.0f;
constexpr int kLivesTextLength = 16;
// The triggered marker follows its player without a bone, position, rotation and scale.
constexpr uint32_t kFollowFlags = 7;
// These two show the marker whatever the player's marker value says.
const char* const kPlaceEvents[] = {"OnBecameFirst", "OnBecameSecond"};

bool Usable(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

// The markers set their panels' state every frame: a node already in it, with no children
// that could differ, is left alone (showing it again would tell its behaviours again, and an
// emitter told to show plays again).
void ShowNode(CQWorldNode* node, bool show, int recursive)
{
    if (!Usable(node))
        return;
    if (((node->Flags() & kNodeShown) != 0) == show && (recursive == 0 || node->FirstChild().IsNone()))
        return;
    node->Show(show ? 1 : 0, recursive);
}

bool NodeShown(const CQWorldNode* node)
{
    return Usable(node) && (node->Flags() & kNodeShown) != 0;
}

// A zero component would be refused by the transform: such a scale is not applied.
void ScaleNode(CQWorldNode* node, float x, float y, float z)
{
    if (!Usable(node) || x == 0.0f || y == 0.0f || z == 0.0f)
        return;
    if (Transform* transform = node->TransformField())
        transform->SetScale(x, y, z);
}

void PlaceNode(CQWorldNode* node, const Vector4& at)
{
    if (!Usable(node))
        return;
    if (Transform* transform = node->TransformField())
        transform->SetPositionXYZ(at.x, at.y, at.z);
}

C3DPanelGui* PanelOn(CQWorldNode* node)
{
    CQBehaviour* prop = Usable(node) ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(C3DPanelGui::GetTypeId()) ? static_cast<C3DPanelGui*>(prop) : nullptr;
}

// The next sibling in the node's ring, null when the ring holds the node alone.
CQWorldNode* NextSiblingOf(CQWorldNode* node)
{
    if (!Usable(node))
        return nullptr;
    CQWorldNode* next = node->NextSibling().Resolve();
    return Usable(next) && next != node ? next : nullptr;
}

CQResource* AssetField(CQEntityClass* record, uint32_t key)
{
    AssetValue value{0, nullptr, 0};
    return ReadDesignerField(record, key, kTypeAsset, &value, sizeof value) ? value.handle : nullptr;
}

float FloatField(CQEntityClass* record, uint32_t key, float fallback)
{
    float value = fallback;
    return ReadDesignerField(record, key, kTypeFloat, &value, sizeof value) ? value : fallback;
}

// The player an event's data names by its first word, when it is the marker's.
bool IsAbout(const CWendralPlayer* player, const void* data)
{
    return player != nullptr && data != nullptr && *static_cast<CQWorldNode* const*>(data) == player->node;
}

} // namespace

CWendralPlayer* MarkerPlayerOf(CQWorldNode* markerNode)
{
    CQWorldNode* parent = Usable(markerNode) ? markerNode->Parent().Resolve() : nullptr;
    CQBehaviour* prop = Usable(parent) ? parent->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

CQEntityClass* CharacterHudResource(CQEntityClass* resources, CQWorldNode* context)
{
    NodeValue reference{0, 0, nullptr};
    if (resources == nullptr || !ReadFirstDesignerValueOfType(resources, kTypeNode, &reference, sizeof reference))
        return nullptr;
    CQWorldNode* node = DesignerNodeOf(&reference, context);
    CQEntityClass* record = Usable(node) ? node->EntityInstance() : nullptr;
    return record != nullptr && record->IsKindOf(HashName(kPlayerHudResourceClass)) ? record : nullptr;
}

float MarkerEdgeFactor(float beyond, float range, float minimum)
{
    // A range of 0 would divide by zero: nothing to shrink over, the marker keeps its size.
    // A smallest scale outside 0 to 1 (or not a number) is held inside it.
    const float lowest = minimum >= 0.0f ? std::min(minimum, 1.0f) : 0.0f;
    const float factor = range > 0.0f ? 1.0f - std::fabs(beyond) / range : 1.0f;
    if (!(factor >= lowest))
        return lowest;
    return std::min(factor, 1.0f);
}

MarkerViewAngles MarkerAnglesOf(float halfAngleV, float halfAngleH)
{
    MarkerViewAngles angles;
    angles.halfAngleV = halfAngleV;
    angles.halfAngleH = halfAngleH;
    angles.sinV = std::sin(halfAngleV);
    angles.cosV = std::cos(halfAngleV);
    angles.tanV = std::tan(halfAngleV);
    angles.sinH = std::sin(halfAngleH);
    angles.cosH = std::cos(halfAngleH);
    angles.tanH = std::tan(halfAngleH);
    return angles;
}

MarkerPlacement PlaceOffScreenMarker(const MarkerView& view, const Vector4& player, float radius, float panelScale,
                                     float rangeAbove, float rangeOther, float minimumScale)
{
    return PlaceOffScreenMarker(view, MarkerAnglesOf(view.halfAngleV, view.halfAngleH), player, radius, panelScale,
                                rangeAbove, rangeOther, minimumScale);
}

MarkerPlacement PlaceOffScreenMarker(const MarkerView& view, const MarkerViewAngles& angles, const Vector4& player,
                                     float radius, float panelScale, float rangeAbove, float rangeOther,
                                     float minimumScale)
{
    MarkerPlacement out;
    const float d = std::fabs(player.z - view.camera.z);
    const float dx = player.x - view.camera.x;
    const float dy = player.y - view.camera.y;
    // The sphere against the four side planes of the view; a sphere touching a plane is inside
    // (within the rounding of the distances, so that a player on the edge is not flickering).
    const auto beyondPlane = [d, radius](float offset, float cosHalf, float sinHalf) {
        const float tolerance = 1e-5f * (d + std::fabs(offset));
        return std::fabs(offset) * cosHalf - d * sinHalf > radius + tolerance;
    };
    out.outside = beyondPlane(dy, angles.cosV, angles.sinV) || beyondPlane(dx, angles.cosH, angles.sinH);
    if (!out.outside)
        return out;
    const float halfHeight = angles.tanV * d;
    const float halfWidth = angles.tanH * d;
    const float half = panelScale * 0.5f;
    if (std::fabs(dy) > halfHeight) {
        const bool above = dy > 0.0f;
        const float edge = above ? view.camera.y + halfHeight : view.camera.y - halfHeight;
        out.position = {player.x, above ? edge - half : edge + half, 0.0f, 1.0f};
        out.factor = MarkerEdgeFactor(player.y - edge, above ? rangeAbove : rangeOther, minimumScale);
    } else {
        const bool right = dx > 0.0f;
        const float edge = right ? view.camera.x + halfWidth : view.camera.x - halfWidth;
        out.position = {right ? edge - half : edge + half, player.y, 0.0f, 1.0f};
        out.factor = MarkerEdgeFactor(player.x - edge, rangeOther, minimumScale);
    }
    out.viewX = halfWidth > 0.0f ? (out.position.x - view.camera.x) / halfWidth : 0.0f;
    out.viewY = halfHeight > 0.0f ? (out.position.y - view.camera.y) / halfHeight : 0.0f;
    return out;
}

// The flashes.

CPlayerInGameGuiFlash::~CPlayerInGameGuiFlash()
{
    LeavePlayer();
}

void CPlayerInGameGuiFlash::JoinPlayer(CWendralPlayer* owner)
{
    LeavePlayer();
    player = owner;
}

void CPlayerInGameGuiFlash::LeavePlayer()
{
    if (dispatcher != nullptr && player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    player = nullptr;
}

void CPlayerInGameGuiFlash::Flash(const Vector4& point)
{
    ShowNode(node, true, 1);
    showTime = showFor;
    PlaceNode(node, point);
}

void CPlayerInGameGuiFlash::OnSectorUpdate()
{
    C3DPanelGui::OnSectorUpdate();
    showTime = std::max(showTime - timedelta, 0.0f);
    if (showTime <= 0.0f && NodeShown(node))
        ShowNode(node, false, 1);
}

template <class M>
void CPlayerInGameGuiFlash::OnPointMessage(const Delegate* message, void* context)
{
    static_cast<CPlayerInGameGuiFlash*>(context)->Flash(static_cast<const M*>(message)->point);
}

uint32_t CPlayerInGameGuiCutRope::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerInGameGuiCutRope::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || C3DPanelGui::IsA(typeId);
}

int CPlayerInGameGuiCutRope::Notify(CQMode_World* world, int stage)
{
    const int result = C3DPanelGui::Notify(world, stage);
    if (stage != kStageSetUp || ready)
        return result;
    ready = true;
    JoinPlayer(MarkerPlayerOf(node));
    SubscribeGameEvent("OnGameStart", &gameStart, &OnGameStart, this);
    if (player != nullptr && player->hub != nullptr) {
        dispatcher = new CMessageDispatcher(nullptr, 0);
        // A rope this player cut, and its own rope cut by an object.
        dispatcher->AddHandler(PlayerMessage_CutRope::TypeId(), &OnPointMessage<PlayerMessage_CutRope>, this);
        dispatcher->AddHandler(PlayerMessage_RopeCut::TypeId(), &OnPointMessage<PlayerMessage_RopeCut>, this);
        player->hub->AddListener(dispatcher, 0);
    }
    ShowNode(node, false, 1);
    return result;
}

void CPlayerInGameGuiCutRope::OnGameStart(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CPlayerInGameGuiCutRope*>(context);
    if (self->player == nullptr || data == nullptr)
        return;
    CQEntityClass* resources =
        GameStartResources(static_cast<const GameStartRecord*>(data), self->player->PlayerIndex());
    CQEntityClass* looks = CharacterHudResource(resources, self->node);
    uint8_t colour[4] = {127, 127, 127, 127};
    if (looks == nullptr || !ReadDesignerField(looks, kHudColourKey, kTypeColour, colour, sizeof colour))
        return;
    self->SetColor({float(colour[0]), float(colour[1]), float(colour[2]), float(colour[3])});
}

uint32_t CPlayerInGameGuiImpact::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerInGameGuiImpact::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || C3DPanelGui::IsA(typeId);
}

int CPlayerInGameGuiImpact::Notify(CQMode_World* world, int stage)
{
    const int result = C3DPanelGui::Notify(world, stage);
    if (stage != kStageSetUp || ready)
        return result;
    ready = true;
    JoinPlayer(MarkerPlayerOf(node));
    if (player != nullptr && player->hub != nullptr) {
        dispatcher = new CMessageDispatcher(nullptr, 0);
        dispatcher->AddHandler(PlayerMessage_PlayerImpact::TypeId(), &OnPointMessage<PlayerMessage_PlayerImpact>, this);
        player->hub->AddListener(dispatcher, 0);
    }
    ShowNode(node, false, 1);
    return result;
}

// The off-screen marker.

CPlayerInGameGuiOutOfScreen::~CPlayerInGameGuiOutOfScreen()
{
    if (dispatcher != nullptr && player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    gameStart.Release();
    spawn.Release();
}

uint32_t CPlayerInGameGuiOutOfScreen::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerInGameGuiOutOfScreen::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || C3DPanelGui::IsA(typeId);
}

int CPlayerInGameGuiOutOfScreen::Notify(CQMode_World* world, int stage)
{
    const int result = C3DPanelGui::Notify(world, stage);
    if (stage == kStageSetUp && !ready)
        SetUp();
    return result;
}

void CPlayerInGameGuiOutOfScreen::SetUp()
{
    ready = true;
    if (CQEntityClass* record = DesignerRecordOf(this, HashName(kPlayerInGameGuiOutOfScreenClass))) {
        rangeAbove = FloatField(record, kMarkerRangeAboveKey, 0.0f);
        rangeOther = FloatField(record, kMarkerRangeOtherKey, 0.0f);
        minimumScale = FloatField(record, kMarkerMinimumScaleKey, 0.0f);
    }
    player = MarkerPlayerOf(node);
    CQWorldNode* portraitNode = NextSiblingOf(node);
    portrait = PanelOn(portraitNode);
    CQWorldNode* frameNode = NextSiblingOf(portraitNode);
    frame = frameNode != node ? PanelOn(frameNode) : nullptr;
    CQWorldNode* first = Usable(node) ? node->FirstChild().Resolve() : nullptr;
    livesText = CPlayerHud::TextAt(first);
    if (player != nullptr && player->hub != nullptr) {
        dispatcher = new CMessageDispatcher(nullptr, 0);
        dispatcher->AddHandler(PlayerMessage_Died::TypeId(), &OnKilledBy, this);
        player->hub->AddListener(dispatcher, 0);
    }
    SubscribeGameEvent("OnGameStart", &gameStart, &OnGameStart, this);
    SubscribeGameEvent("OnPlayerSpawn", &spawn, &OnPlayerSpawn, this);
    ShowNode(node, true, 1);
    if (portrait != nullptr)
        ScaleNode(portrait->node, portrait->xScale, portrait->yScale, 1.0f);
    if (frame != nullptr)
        ScaleNode(frame->node, 1.0f, 1.0f, 1.0f);
}

void CPlayerInGameGuiOutOfScreen::ShowPanels(bool show)
{
    if (portrait != nullptr)
        ShowNode(portrait->node, show, 1);
    if (frame != nullptr)
        ShowNode(frame->node, show, 1);
}

void CPlayerInGameGuiOutOfScreen::SetFrame(CQResource* texture, float xScale)
{
    if (frame == nullptr)
        return;
    if (texture != nullptr)
        frame->SetTexture(texture);
    ScaleNode(frame->node, xScale, 1.0f, 1.0f);
}

void CPlayerInGameGuiOutOfScreen::StartGame(const void* data)
{
    if (player == nullptr || data == nullptr)
        return;
    CQEntityClass* resources = GameStartResources(static_cast<const GameStartRecord*>(data), player->PlayerIndex());
    CQEntityClass* looks = CharacterHudResource(resources, node);
    if (looks != nullptr) {
        ReadDesignerField(looks, kHudColourKey, kTypeColour, hudColour, sizeof hudColour);
        portraitAlive = AssetField(looks, kHudPortraitAliveKey);
        portraitDead = AssetField(looks, kHudPortraitDeadKey);
    }
    frameAlive = AssetField(resources, HashName(kFrameAliveField));
    frameDead = AssetField(resources, HashName(kFrameDeadField));
    SetFrame(frameAlive, 1.0f);
    ShowAlivePortrait();
    solo = StartedFromLevelSelection;
    if (livesText != nullptr)
        livesText->AlterToColour(hudColour[0], hudColour[1], hudColour[2], hudColour[3], kAtOnce, kLinear, kAbsolute);
}

void CPlayerInGameGuiOutOfScreen::Spawned()
{
    if (player == nullptr)
        return;
    wchar_t text[kLivesTextLength];
    bkWideSnprintf(text, kLivesTextLength, "x%d", int(player->lives));
    livesTimeLeft = kSpawnLivesTime;
    SetFrame(frameAlive, 1.0f);
    if (portrait != nullptr)
        portrait->materialParameter = {0.0f, 0.0f, 0.0f, 1.0f};
    if (livesText != nullptr) {
        livesText->SetText(reinterpret_cast<const char16_t*>(text));
        livesText->AlterToScale(kLivesPopScale, kLivesPopScale, kLivesPopTime, kLinear, kAbsolute);
    }
    alive = true;
    spawnPopTime = g_elapsedGameTime;
}

void CPlayerInGameGuiOutOfScreen::Killed()
{
    if (portrait != nullptr)
        ScaleNode(portrait->node, portrait->xScale, portrait->yScale, 1.0f);
    ShowPanels(false);
    if (solo && player != nullptr && player->active != 0 && !IsComputerPlayer(player->PlayerIndex()))
        SetFrame(frameDead, kDeadFrameXScale);
    alive = false;
    livesShown = false;
    // The lives show for this long once the player waits to respawn.
    livesTimeLeft = kDeathLivesTime;
}

void CPlayerInGameGuiOutOfScreen::StartBlink(float duration)
{
    if (portrait != nullptr && portraitDead != nullptr)
        portrait->SetTexture(portraitDead);
    blinkTimeLeft = duration;
    blinkDuration = duration;
    blinkPhase = 0.0f;
}

void CPlayerInGameGuiOutOfScreen::ShowAlivePortrait()
{
    if (portrait != nullptr && portraitAlive != nullptr)
        portrait->SetTexture(portraitAlive);
}

void CPlayerInGameGuiOutOfScreen::OnSectorUpdate()
{
    C3DPanelGui::OnSectorUpdate();
    Update(g_currentCamera);
}

void CPlayerInGameGuiOutOfScreen::Update(CQCamera* camera)
{
    if (camera == nullptr || player == nullptr || player->active == 0)
        return;
    const float step = timedelta;
    if (player->waitingForRespawn == 0) {
        Vector3 eye{0.0f, 0.0f, 0.0f, 1.0f};
        camera->GetPosition(&eye);
        MarkerView view;
        view.camera = {eye.x, eye.y, eye.z, 1.0f};
        view.halfAngleV = camera->GetFieldOfViewRadians() * 0.5f;
        view.halfAngleH = camera->fovH * kDegreesToRadians * 0.5f;
        // Not equal also when an angle is not a number: those are worked out each frame.
        if (!(viewAngles.halfAngleV == view.halfAngleV && viewAngles.halfAngleH == view.halfAngleH))
            viewAngles = MarkerAnglesOf(view.halfAngleV, view.halfAngleH);
        const Vector4 at = player->WorldPosition();
        const MarkerPlacement placed =
            PlaceOffScreenMarker(view, viewAngles, at, player->CollisionRadius(), yScale, rangeAbove, rangeOther,
                                 minimumScale);
        if (placed.outside) {
            PlaceNode(node, placed.position);
            if (portrait != nullptr)
                ScaleNode(portrait->node, portrait->xScale * placed.factor, portrait->yScale * placed.factor, 1.0f);
            PlaceLivesText(placed.viewX, placed.viewY);
        }
        ShowPanels(placed.outside);
    }
    CQWorldNode* textNode = livesText != nullptr ? livesText->node : nullptr;
    if (solo && livesShown && !IsComputerPlayer(player->PlayerIndex())) {
        livesTimeLeft -= step;
        if (spawnPopTime >= 0.0 && g_elapsedGameTime - spawnPopTime >= double(kLivesPopTime)) {
            livesText->AlterToScale(1.0f, 1.0f, kLivesPopTime, kLinear, kAbsolute);
            spawnPopTime = -1.0;
        }
        if (livesTimeLeft <= 0.0f)
            livesShown = false;
        ShowNode(textNode, true, 1);
    } else {
        ShowNode(textNode, false, 1);
    }
    if (blinkTimeLeft > 0.0f) {
        blinkTimeLeft = std::max(blinkTimeLeft - step, 0.0f);
        blinkPhase += kBlinkRate * step;
        const float done = blinkDuration > 0.0f ? 1.0f - blinkTimeLeft / blinkDuration : 1.0f;
        const bool shown = blinkTimeLeft <= 0.0f || std::fabs(std::cos(done * blinkPhase * kPi)) > kBlinkShownAbove;
        if (portrait != nullptr)
            ShowNode(portrait->node, shown, 1);
    }
    if (!solo || livesShown) {
        if (!alive && portrait != nullptr && !NodeShown(portrait->node))
            ShowPanels(true);
        if (livesShown)
            return;
    }
    // Raised once a death's time is set: raising it again once the time is up would show the
    // lives every other frame for as long as the player waits.
    if (player->waitingForRespawn != 0 && player->respawnOnInput != 0 && livesTimeLeft > 0.0f)
        livesShown = true;
}

void CPlayerInGameGuiOutOfScreen::PlaceLivesText(float viewX, float viewY)
{
    // The lives text is a screen overlay: it goes where the marker is on the screen, in the
    // overlay units of the world (its centre at 0, y up).
    CQMode_World* world = Usable(node) ? node->GetWorld() : nullptr;
    if (livesText == nullptr || world == nullptr)
        return;
    const float x = viewX * world->headerFloats[0] * 0.5f;
    const float y = viewY * world->headerFloats[1] * 0.5f;
    // A marker that stays where it was would only mark the text changed again each frame.
    const AnimatedFloat* at = livesText->channels.channel;
    if (at[kOverlayPositionX].value == x && at[kOverlayPositionY].value == y &&
        at[kOverlayPositionX].interpolator == kNoInterpolator && at[kOverlayPositionY].interpolator == kNoInterpolator)
        return;
    livesText->AlterToPositionXYZ(x, y, livesText->channels.channel[kOverlayPositionZ].value, kAtOnce, kLinear,
                                  kAbsolute);
}

void CPlayerInGameGuiOutOfScreen::OnGameStart(const char*, const char*, const void* data, void* context)
{
    static_cast<CPlayerInGameGuiOutOfScreen*>(context)->StartGame(data);
}

void CPlayerInGameGuiOutOfScreen::OnPlayerSpawn(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CPlayerInGameGuiOutOfScreen*>(context);
    if (IsAbout(self->player, data))
        self->Spawned();
}

void CPlayerInGameGuiOutOfScreen::OnKilledBy(const Delegate*, void* context)
{
    static_cast<CPlayerInGameGuiOutOfScreen*>(context)->Killed();
}

// The triggered marker.

CPlayerInGameGuiTriggered::~CPlayerInGameGuiTriggered()
{
    showSubscription.Release();
    hideSubscription.Release();
}

uint32_t CPlayerInGameGuiTriggered::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerInGameGuiTriggered::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || C3DPanelGui::IsA(typeId);
}

int CPlayerInGameGuiTriggered::Notify(CQMode_World* world, int stage)
{
    const int result = C3DPanelGui::Notify(world, stage);
    if (stage != kStageSetUp || ready)
        return result;
    ready = true;
    if (CQEntityClass* record = DesignerRecordOf(this, HashName(kPlayerInGameGuiTriggeredClass))) {
        ReadDesignerString(record, kMarkerShowEventKey, showEvent, sizeof showEvent);
        showTime = FloatField(record, kMarkerShowTimeKey, 0.0f);
        ReadDesignerString(record, kMarkerHideEventKey, hideEvent, sizeof hideEvent);
    }
    player = MarkerPlayerOf(ownerNode);
    CQWorldNode* parent = Usable(ownerNode) ? ownerNode->Parent().Resolve() : nullptr;
    // The marker follows its player wherever the player's node goes.
    if (Usable(parent) && ownerNode->TransformField() != nullptr)
        ownerNode->AttachToNode(parent, 0, kFollowFlags, nullptr, 0);
    if (Usable(ownerNode)) {
        ownerNode->Enable(1, 0);
        ownerNode->Show(1, 0);
    }
    Hide();
    if (showEvent[0] != 0)
        SubscribeGameEvent(showEvent, &showSubscription, &OnShowEvent, this);
    if (hideEvent[0] != 0)
        SubscribeGameEvent(hideEvent, &hideSubscription, &OnHideEvent, this);
    return result;
}

bool CPlayerInGameGuiTriggered::NamesOwnPlayer(const void* data) const
{
    if (data == nullptr || !Usable(ownerNode))
        return false;
    const CQWorldNode* parent = ownerNode->Parent().Resolve();
    return Usable(parent) && static_cast<const PlayerValueBlock*>(data)->node == parent;
}

void CPlayerInGameGuiTriggered::Hide()
{
    if (!Usable(node))
        return;
    node->Enable(0, 1);
    node->Show(0, 1);
}

void CPlayerInGameGuiTriggered::OnShow(const char* eventName, const void* data)
{
    if (!NamesOwnPlayer(data))
        return;
    const int32_t value = static_cast<const PlayerValueBlock*>(data)->value;
    bool show = false;
    for (const char* always : kPlaceEvents)
        show = show || (eventName != nullptr && std::strcmp(eventName, always) == 0);
    if (!show && player != nullptr && player->markerValue < value) {
        show = true;
        player->markerValue = value;
    }
    if (show) {
        node->Enable(1, 1);
        node->Show(1, 1);
    }
    elapsed = 0.0f;
}

void CPlayerInGameGuiTriggered::OnHide(const void* data)
{
    if (!NamesOwnPlayer(data))
        return;
    if (player != nullptr)
        player->markerValue = 0;
    Hide();
    elapsed = 0.0f;
}

void CPlayerInGameGuiTriggered::OnSectorUpdate()
{
    C3DPanelGui::OnSectorUpdate();
    // Shown while enabled, and only while its player can be seen.
    if (Usable(node)) {
        const bool shown = (node->Flags() & kNodeEnabled) != 0 && (player == nullptr || NodeShown(player->node));
        if (shown != NodeShown(node))
            node->Show(shown ? 1 : 0, 1);
    }
    if (showTime == kMarkerShowUntilHidden)
        return;
    elapsed += timedelta;
    if (elapsed >= showTime) {
        Hide();
        if (player != nullptr)
            player->markerValue = 0;
        elapsed = 0.0f;
    }
}

void CPlayerInGameGuiTriggered::OnShowEvent(const char* eventName, const char*, const void* data, void* context)
{
    static_cast<CPlayerInGameGuiTriggered*>(context)->OnShow(eventName, data);
}

void CPlayerInGameGuiTriggered::OnHideEvent(const char*, const char*, const void* data, void* context)
{
    static_cast<CPlayerInGameGuiTriggered*>(context)->OnHide(data);
}
