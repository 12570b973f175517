#include "game/objects/audio_stream_emitter.h"

#include "engine/core/audio_stream_manager.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr int kStageRecord = 1;
constexpr int kStageSetUp = 2;

enum StreamEvent : int {
    kGameStart,
    kLevelComplete,
    kStreamPlay,
    kStreamStop,
    kStreamStopAll,
    kStreamStopAllExceptOne,
};

CWendralAudioStreamEmitter* Emitter(void* context)
{
    return static_cast<CWendralAudioStreamEmitter*>(context);
}

int32_t EventStreamId(const void* data)
{
    return data != nullptr ? static_cast<const AudioStreamEventData*>(data)->streamId : 0;
}

} // namespace

CWendralAudioStreamEmitter::~CWendralAudioStreamEmitter()
{
    for (GameEventSubscription& subscription : subscriptions)
        subscription.Release();
}

uint32_t CWendralAudioStreamEmitter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralAudioStreamEmitter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || WendralBehaviourMixin::IsA(typeId);
}

bool CWendralAudioStreamEmitter::NodeEnabled() const
{
    return node != nullptr && !node->IsNone() && (node->Flags() & kNodeEnabled) != 0;
}

int CWendralAudioStreamEmitter::Notify(CQMode_World* world, int stage)
{
    const int result = WendralBehaviourMixin::Notify(world, stage);
    if (stage == kStageRecord) {
        if (CQEntityClass* record = GetEntityInstance(true)) {
            ReadDesignerField(record, kStreamIdKey, kTypeEnum, &attributes.streamId, sizeof attributes.streamId);
            ReadDesignerField(record, kPlayModeKey, kTypeEnum, &attributes.playMode, sizeof attributes.playMode);
        }
    } else if (stage == kStageSetUp) {
        Subscribe();
    }
    return result;
}

void CWendralAudioStreamEmitter::Subscribe()
{
    const int32_t mode = attributes.playMode;
    if (mode == kStreamModeGame) {
        SubscribeGameEvent(
            "OnGameStart", &subscriptions[kGameStart],
            [](const char*, const char*, const void*, void* context) {
                if (Emitter(context)->NodeEnabled())
                    Emitter(context)->RequestPlay();
            },
            this);
        SubscribeGameEvent(
            "OnLevelComplete", &subscriptions[kLevelComplete],
            [](const char*, const char*, const void*, void* context) {
                if (Emitter(context)->NodeEnabled())
                    Emitter(context)->StopStream();
            },
            this);
        if (entry != nullptr)
            entry->flags &= ~kStreamEnabled;
    }
    if (mode != kStreamModeGame && mode != kStreamModeEvents && mode != kStreamModeEventsToo)
        return;
    SubscribeGameEvent(
        "OnAudioStreamPlay", &subscriptions[kStreamPlay],
        [](const char*, const char*, const void* data, void* context) {
            CWendralAudioStreamEmitter* self = Emitter(context);
            if (data == nullptr || EventStreamId(data) != self->attributes.streamId)
                return;
            AudioStreamEventData others;
            others.node = self->node;
            others.streamId = self->attributes.streamId;
            PostGameEvent("OnAudioStreamStopAllExceptOne", nullptr, &others);
            self->RequestPlay();
        },
        this);
    SubscribeGameEvent(
        "OnAudioStreamStop", &subscriptions[kStreamStop],
        [](const char*, const char*, const void* data, void* context) {
            if (data != nullptr && EventStreamId(data) == Emitter(context)->attributes.streamId)
                Emitter(context)->StopStream();
        },
        this);
    SubscribeGameEvent(
        "OnAudioStreamStopAll", &subscriptions[kStreamStopAll],
        [](const char*, const char*, const void*, void* context) { Emitter(context)->StopStream(); }, this);
    SubscribeGameEvent(
        "OnAudioStreamStopAllExceptOne", &subscriptions[kStreamStopAllExceptOne],
        [](const char*, const char*, const void* data, void* context) {
            if (data != nullptr && EventStreamId(data) != Emitter(context)->attributes.streamId)
                Emitter(context)->StopStream();
        },
        this);
}

void CWendralAudioStreamEmitter::StopStream()
{
    wantPlay = 0;
    if (entry == nullptr || entry->stream == nullptr || (entry->flags & kStreamEnabled) == 0)
        return;
    CQAudioStreamEmitter* given = entry;
    entry = nullptr;
    if (g_audioStreamManager != nullptr)
        g_audioStreamManager->RemoveEmitter(given);
}

void CWendralAudioStreamEmitter::OnEnable(bool enable)
{
    if (attributes.playMode == kStreamModeEngine)
        CQBehaviourAudioStreamEmitter::OnEnable(enable);
}

void CWendralAudioStreamEmitter::OnSectorUpdate()
{
    const int32_t mode = attributes.playMode;
    if (mode > kStreamModeEventsToo || mode < kStreamModeEngine || mode == kStreamModeNever)
        return;
    if (mode == kStreamModeEngine) {
        CQBehaviourAudioStreamEmitter::OnSectorUpdate();
        return;
    }
    if (wantPlay == 0 || entry != nullptr || streamHash == 0 || groupHash == 0 || g_audioStreamManager == nullptr)
        return;
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (t == nullptr)
        return;
    entry = g_audioStreamManager->AddEmitter(&t->position, streamHash, groupHash, streamParam, distanceA, distanceB);
    if (entry == nullptr)
        return;
    uint32_t bits = entry->flags & ~(kStreamEnabled | kStreamFlagA | kStreamFlagB | kStreamFlagC | kStreamFlagD);
    bits |= wantPlay != 0 ? kStreamEnabled : 0u;
    entry->volumeFactor = volume;
    entry->volumeFactor2 = 1.0f;
    // The four option flags go to 32, 64, 16 and 128 in that order.
    bits |= (flagA & 1) ? kStreamFlagA : 0u;
    bits |= (flagB & 1) ? kStreamFlagB : 0u;
    bits |= (flagC & 1) ? kStreamFlagC : 0u;
    bits |= (flagD & 1) ? kStreamFlagD : 0u;
    switch (playMode) {
    case 0:
    case 1:
        bits = (bits | kStreamPlayStart) & ~kStreamPlayLoop;
        break;
    case 2:
    case 3:
        bits |= kStreamPlayStart | kStreamPlayLoop;
        break;
    case 4:
        bits &= ~(kStreamPlayStart | kStreamPlayLoop);
        break;
    default:
        break;
    }
    entry->flags = bits;
}

// --- playlist ---

uint32_t CWendralMusicPlaylist::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralMusicPlaylist::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralMusicPlaylist::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == 9) {
        CQWorldNode* first = node != nullptr && !node->IsNone() ? node->FirstChild().Resolve() : nullptr;
        current = first != nullptr && !first->IsNone() ? first : nullptr;
        firstEntry = current;
        previous = nullptr;
    }
    return result;
}

CWendralAudioStreamEmitter* CWendralMusicPlaylist::EntryEmitter(CQWorldNode* entryNode)
{
    CQBehaviour* first = entryNode != nullptr && !entryNode->IsNone() ? entryNode->GetBehaviourAt(0) : nullptr;
    return first != nullptr && first->IsA(CWendralAudioStreamEmitter::GetTypeId())
               ? static_cast<CWendralAudioStreamEmitter*>(first)
               : nullptr;
}

void CWendralMusicPlaylist::OnSectorUpdate()
{
    CWendralBehaviour::OnSectorUpdate();
    CWendralAudioStreamEmitter* emitter = EntryEmitter(current);
    if (current == nullptr || emitter == nullptr)
        return;
    const CQAudioStream* sound = emitter->entry != nullptr ? emitter->entry->stream : nullptr;
    if (sound == nullptr) {
        emitter->RequestPlay();
        return;
    }
    if (sound->state != kAudioStreamStopped)
        return;
    emitter->StopStream();
    previous = current;
    // Past the last entry the playlist stops: the sibling list comes round to the first entry
    // (or ends), which is not played again.
    CQWorldNode* next = current->NextSibling().Resolve();
    current = next != nullptr && !next->IsNone() && next != firstEntry && next != node ? next : nullptr;
    if (CWendralAudioStreamEmitter* following = EntryEmitter(current))
        following->RequestPlay();
}
