#include "game/player/player_trail.h"

#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "game/player/trick.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kStageSetUp = 2;
constexpr int32_t kTextureModeFromTheEnd = 1;

template <class T>
T* ResourceField(CQEntityClass* record, const char* name, uint32_t typeHash)
{
    if (record == nullptr)
        return nullptr;
    PropertyRef ref = PropertyRef::Init();
    if (record->FindProperty(HashName(name), &ref) == 0 || ref.address == nullptr || ref.indirect != 0 ||
        ref.type.typeHash != typeHash || ref.type.size < sizeof(T))
        return nullptr;
    return static_cast<T*>(ref.address);
}

CWendralPlayer* PlayerOfParent(CQWorldNode* node)
{
    CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
    CQBehaviour* prop = parent != nullptr && !parent->IsNone() ? parent->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

bool Loaded(const AssetValue* asset)
{
    auto* texture = asset != nullptr ? static_cast<CQTextureResource*>(asset->handle) : nullptr;
    return texture != nullptr && texture->IsBound() && texture->GetTexture() != nullptr;
}

} // namespace

PlayerTrailResourceFields ResolvePlayerTrailResource(CQEntityClass* record)
{
    PlayerTrailResourceFields f;
    f.colourCount = ResourceField<uint8_t>(record, "m_ColorsCount", kTypeUInt8);
    static const char* const kColourNames[kTrailColourKeys] = {"m_Color1", "m_Color2", "m_Color3",
                                                              "m_Color4", "m_Color5", "m_Color6"};
    for (int32_t i = 0; i < kTrailColourKeys; ++i)
        f.colours[i] = ResourceField<uint8_t[4]>(record, kColourNames[i], kTypeColour);
    f.scrollFactor = ResourceField<float>(record, "m_ScrollFactor", kTypeFloat);
    f.maps[0] = ResourceField<AssetValue>(record, "m_ShapeMap", kTypeAsset);
    f.maps[1] = ResourceField<AssetValue>(record, "m_ColorMap", kTypeAsset);
    f.maps[2] = ResourceField<AssetValue>(record, "m_AlphaMap", kTypeAsset);
    return f;
}

CPlayerTrail::CPlayerTrail(CQWorldNode* node) : CTrail(node) {}

CPlayerTrail::~CPlayerTrail()
{
    gameStart.Release();
    for (GameEventSubscription& s : subscriptions)
        s.Release();
}

uint32_t CPlayerTrail::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerTrail::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CTrail::IsA(typeId);
}

bool CPlayerTrail::IsOwn(const void* data) const
{
    const auto* block = static_cast<const PlayerNodeBlock*>(data);
    return block != nullptr && player != nullptr && block->node != nullptr && block->node == player->node;
}

int CPlayerTrail::Notify(CQMode_World* world, int stage)
{
    const int result = CTrail::Notify(world, stage);
    if (stage != kStageSetUp)
        return result;
    SubscribeGameEvent(
        "OnGameStart", &gameStart,
        [](const char*, const char*, const void* data, void* context) {
            static_cast<CPlayerTrail*>(context)->StartGame(static_cast<const GameStartRecord*>(data));
        },
        this);
    SubscribeGameEvent(
        "OnPlayerDeath", &subscriptions[0],
        [](const char*, const char*, const void* data, void* context) {
            auto* self = static_cast<CPlayerTrail*>(context);
            if (self->IsOwn(data))
                self->OnOwnDeath();
        },
        this);
    SubscribeGameEvent(
        "OnPlayerSpawn", &subscriptions[1],
        [](const char*, const char*, const void* data, void* context) {
            auto* self = static_cast<CPlayerTrail*>(context);
            if (self->IsOwn(data))
                self->OnOwnSpawn();
        },
        this);
    SubscribeGameEvent(
        "OnPlayerTeleport", &subscriptions[2],
        [](const char*, const char*, const void* data, void* context) {
            auto* self = static_cast<CPlayerTrail*>(context);
            if (self->IsOwn(data))
                self->OnOwnTeleport();
        },
        this);
    SubscribeGameEvent(
        "OnPlayerTrick", &subscriptions[3],
        [](const char*, const char*, const void* data, void* context) {
            auto* self = static_cast<CPlayerTrail*>(context);
            const auto* trick = static_cast<const TrickEventData*>(data);
            if (!self->IsOwn(data) || trick->detector == nullptr)
                return;
            const TrickDefinition* definition = trick->detector->GetDefinition();
            if (definition != nullptr)
                self->OnOwnTrick(definition->value);
        },
        this);
    *fields.emit = 0;
    if (ribbon != nullptr) {
        ribbon->lengthUnit = kPlayerTrailLengthUnit;
        ribbon->textureMode = kTextureModeFromTheEnd;
    }
    return result;
}

void CPlayerTrail::StartGame(const GameStartRecord* record)
{
    player = PlayerOfParent(node);
    velocity = player != nullptr ? &player->velocity : nullptr;
    hasResource = false;
    if (player == nullptr || record == nullptr)
        return;
    // Computer players have no user index: the record is the player index's.
    CQEntityClass* resources = GameStartResources(record, player->PlayerIndex());
    NodeValue reference{0, 0, nullptr};
    if (resources == nullptr ||
        !ReadDesignerField(resources, HashName("m_TrailResource"), kTypeNode, &reference, sizeof reference))
        return;
    CQWorldNode* resourceNode = DesignerNodeOf(&reference, node);
    CQEntityClass* trailResource = resourceNode != nullptr && !resourceNode->IsNone() ? resourceNode->EntityInstance()
                                                                                      : nullptr;
    if (trailResource == nullptr)
        return;
    resource = ResolvePlayerTrailResource(trailResource);
    hasResource = true;
    TakeResourceColours();
}

void CPlayerTrail::TakeResourceColours()
{
    if (!hasResource || resource.colourCount == nullptr)
        return;
    uint8_t count = *resource.colourCount;
    if (count > kTrailColourKeys) {
        bkMessage("PlayerTrailResource: %u colour keys asked, %d kept\n", unsigned(count), int(kTrailColourKeys));
        count = uint8_t(kTrailColourKeys);
    }
    *fields.colourCount = count;
    for (int32_t i = 0; i < kTrailColourKeys; ++i)
        if (resource.colours[i] != nullptr)
            std::memcpy(*fields.colours[i], *resource.colours[i], 4);
}

void CPlayerTrail::OnOwnDeath()
{
    Clear();
    *fields.emit = 0;
}

void CPlayerTrail::OnOwnSpawn()
{
    *fields.emit = 1;
}

void CPlayerTrail::OnOwnTeleport()
{
    if (player == nullptr || player->deactivated == 0)
        Clear();
    resumeTimer = kPlayerTrailResumeDelay;
    *fields.emit = 0;
}

void CPlayerTrail::OnOwnTrick(int32_t value)
{
    if (value > kPlayerTrailBlinkValue) {
        blinkCount = kPlayerTrailBlinks;
        blinkTimer = kPlayerTrailBlinkStep;
    }
}

void CPlayerTrail::OnSectorRefresh()
{
    Refresh(float(g_elapsedGameTime), timedelta);
}

void CPlayerTrail::Refresh(float now, float dt)
{
    if (blinkCount > 0) {
        blinkTimer -= dt;
        *fields.alphaFactor = (blinkCount & 1) ? 1.0f : 0.0f;
        if (blinkTimer < 0.0f) {
            --blinkCount;
            blinkTimer = kPlayerTrailBlinkStep;
        }
    }
    if (velocity != nullptr) {
        const float speed = bVectorLength(*velocity);
        const float factor = hasResource && resource.scrollFactor != nullptr ? *resource.scrollFactor : 0.0f;
        scrollOffset -= (speed / kPlayerTrailScrollUnit) * (factor / kPlayerTrailScrollUnit) * dt;
        // A damaged factor must not make the wrap loop for ever.
        if (!std::isfinite(scrollOffset))
            scrollOffset = 0.0f;
        scrollOffset -= std::floor(scrollOffset);
        if (scrollOffset >= 1.0f)
            scrollOffset = 0.0f;
    }
    Update(now, dt);
    if (CWendralPlayer* p = PlayerOfParent(node)) {
        const float g = p->trickGauge;
        *fields.sizes[0] = 75.0f * g + 10.0f;
        *fields.sizes[1] = 15.0f * g;
        lastGauge = g;
    }
    if (resumeTimer > 0.0f) {
        resumeTimer -= dt;
        if (resumeTimer <= 0.0f)
            *fields.emit = 1;
    }
}

void CPlayerTrail::BeginMaterialPass(bdMaterialInstance* instance)
{
    if (!hasResource || !Loaded(resource.maps[0]) || !Loaded(resource.maps[1]) || !Loaded(resource.maps[2])) {
        CTrail::BeginMaterialPass(instance);
        return;
    }
    bdMaterialValue values[3];
    for (int i = 0; i < 3; ++i)
        values[i] = reinterpret_cast<uintptr_t>(static_cast<CQTextureResource*>(resource.maps[i]->handle)->GetTexture());
    bdBeginMaterialInstancePass(instance, 0, values, 3);
    const bdMaterialConstant* offset =
        instance->material != nullptr
            ? bdFindMaterialPixelConstant(instance->material, instance->technique, 0, HashName("UVOffset"))
            : nullptr;
    if (offset != nullptr && ribbon != nullptr) {
        const float value[4] = {scrollOffset, 0.0f, ribbon->totalLength / ribbon->lengthUnit, 1.0f};
        bdSetMaterialInstanceConstant(instance, 0, offset, value);
    }
}
