#include "game/objects/speaker_sound_manager.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/objects/game_sounds.h"
#include "game/objects/sound_emitters.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int32_t kSpeakerLevel = 255;

} // namespace

CWendralSpeakerSoundManager::~CWendralSpeakerSoundManager()
{
    speakerSound.Release();
}

uint32_t CWendralSpeakerSoundManager::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralSpeakerSoundManager::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralSpeakerSoundManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == 1) {
        CQEntityClass* record = DesignerRecordOf(this, HashName(kWendralSpeakerSoundManagerClass));
        if (record != nullptr) {
            ReadDesignerField(record, HashName("m_Delay"), kTypeFloat, &delay, sizeof delay);
            soundCount = 0;
            const uint32_t places = record->LiveTable().count;
            for (uint32_t place = 0; place < places && soundCount < kSpeakerSoundCapacity; ++place) {
                AssetAttributeValue value{};
                if (ReadDesignerValueAt(record, place, kTypeAssetAttribute, &value, sizeof value))
                    samples[soundCount++] = value.attributeHash;
            }
        }
    } else if (stage == 2) {
        SubscribeGameEvent("OnSpeakerSound", &speakerSound, &OnSpeakerSound, this);
    }
    return result;
}

CQSoundContext* CWendralSpeakerSoundManager::Context() const
{
    CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    return world != nullptr ? dynamic_cast<CQSoundContext*>(world->soundContext) : nullptr;
}

bool CWendralSpeakerSoundManager::PlayEntry(int32_t id)
{
    if (id == kSpeakerSoundNone)
        return false;
    if (id < 0 || id >= soundCount) {
        bkMessage("CWendralSpeakerSoundManager: announcer sound %d is outside its list of %d\n", int(id),
                  int(soundCount));
        return false;
    }
    const uint32_t sample = samples[id];
    CQSoundContext* context = Context();
    if (sample == 0 || context == nullptr)
        return false;
    CWendralMasterSoundManagerInGame* master =
        MasterSoundFor(MasterSoundCaller::kManagers, node != nullptr ? node->GetWorld() : nullptr);
    if (master == nullptr)
        return false;
    // One announcement at a time: the one still playing makes way.
    context->ReleaseSoundsByTag(HandleTag());
    SoundHandle* handle = context->CreateSound(kAnyPackage, sample, HandleTag(), kSpeakerLevel, kSoundPositional,
                                               nullptr);
    if (handle == nullptr)
        return false;
    handle->SetPosition({kGameSoundCentreX, kGameSoundCentreY, kGameSoundDepth, 1.0f});
    return master->ConfigureAndPlay(handle, 0.0f, 0.0f, delay, delay) != nullptr;
}

void CWendralSpeakerSoundManager::OnSpeakerSound(const char*, const char*, const void* data, void* context)
{
    if (data != nullptr)
        static_cast<CWendralSpeakerSoundManager*>(context)->PlayEntry(
            static_cast<const SpeakerSoundEventData*>(data)->speakerId);
}
