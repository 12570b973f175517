#pragma once
// One case of damaged game sound-emitter records: a few emitters whose WendralSoundEmitter
// blocks are random bytes over the whole record (ids of any value, every flag, sixteen entries
// naming samples that exist nowhere, sometimes a run of real-looking entries), with odd repeat
// counts, set up on a level's sound context and driven through the master's plays (positions
// and limits negative, huge and not finite), shows, enables, frames and stops by id. The fault is
// empty when every emitter kept to its sixteen handles and its current handle is one of them.

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "game/objects/sound_emitters.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace emitter_records_fuzz {

struct EmitterRecordsCaseResult {
    std::string fault;
    int32_t emitters = 0;
    int32_t handles = 0;
};

inline float OddValue(std::mt19937& random)
{
    static const float kValues[] = {0.0f, -1.0f, 1.0f, 750.0f, -20000.0f, 1e30f,
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    return kValues[random() % std::size(kValues)];
}

inline EmitterRecordsCaseResult RunEmitterRecordsCase(std::mt19937& random)
{
    EmitterRecordsCaseResult result;
    test_support::EnsureMemorySystem();
    RegisterGameTypeModule();
    {
        test_support::BehaviourFixture fixture(64);
        test_support::TestWorld world("EmitterRecords");
        auto* context = new CQSoundContext;
        world.soundContext = context;  // the world deletes it
        CQSector* sector = world.MakeSector("Level", 2);
        CreateFrameworkEventSource(EventSourceSuspend);
        CreateFrameworkEventSource(EventSourceMenuSystems);
        RegisterGameEvents();
        InGameSoundManager* previous = SetInGameSoundManager(nullptr);
        ForgetNoInGameSoundManagerReports();
        std::vector<CQWorldNode*> nodes;
        const auto node = [&](float x) {
            CQWorldNode* made = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
            auto* t = new Transform(0);
            t->AddRef(0);
            t->SetPositionXYZ(x, 0.0f, 0.0f);
            made->TransformField() = t;
            made->BaseTransform() = t;
            nodes.push_back(made);
            return made;
        };
        {
            const uint32_t cls = HashName(kWendralSoundEmitterClass);
            test_support::RefdWriter writer(cls, 0);
            writer.Field(kSoundEmitterIdKey, kPropEnum);
            for (uint32_t key : {kSoundEmitterPlayOnShowKey, kSoundEmitterStopOnHideKey, kSoundEmitterPlayOnEnableKey,
                                 kSoundEmitterStopOnDisableKey, kSoundEmitterManagedKey, kSoundEmitterNoRestartKey,
                                 kSoundEmitterRandomSoundKey})
                writer.Field(key, kPropByteBool);
            for (uint32_t key : kSoundEmitterSoundKeys)
                writer.Field(key, kPropAssetAttribute);
            test_support::TestEntityClassResource record(writer.Build());
            const TypeDescriptor* descriptor = FindTypeDescriptor(cls, nullptr);
            if (record.Record() == nullptr || descriptor == nullptr) {
                result.fault = "the emitter's designer class could not be made";
            } else {
                CQWorldNode* masterNode = node(0.0f);
                auto* master = new CWendralMasterSoundManagerInGame(masterNode);
                masterNode->AddBehaviour(master);
                master->Notify(&world, 2);
                const uint32_t size = GameDesignerBlockSize(cls, kNativePointerWidth);
                const int emitters = 1 + int(random() % 5);
                for (int e = 0; e < emitters && result.fault.empty(); ++e) {
                    CQEntityClass* instance = record.NewInstance(*descriptor);
                    if (instance == nullptr) {
                        result.fault = "no record instance";
                        break;
                    }
                    for (uint32_t i = 0; i < size; ++i)
                        instance->Attributes()[i] = uint8_t(random());
                    // Now and then a run of entries that look real (a set flag word).
                    const int run = random() % 3 == 0 ? int(random() % (kSoundEmitterSoundCount + 1)) : 0;
                    for (int s = 0; s < run; ++s) {
                        const AssetAttributeValue entry{1, uint32_t(random())};
                        std::memcpy(instance->Attributes() +
                                        GameDesignerFieldOffset(cls, kSoundEmitterSoundKeys[s], kNativePointerWidth),
                                    &entry, sizeof entry);
                    }
                    CQWorldNode* at = node(float(e));
                    auto* emitter = new CWendralSoundEmitter(at);
                    at->AddBehaviour(emitter);
                    emitter->SetEntityInstance(instance);
                    instance->Release();
                    emitter->repeatCount = int32_t(random() % 7) - 3;
                    emitter->Notify(&world, 1);
                    emitter->Notify(&world, 2);
                    ++result.emitters;
                    result.handles += emitter->handleCount;
                    if (emitter->SoundCount() > kSoundEmitterSoundCount ||
                        emitter->handleCount > kSoundEmitterSoundCount)
                        result.fault = "an emitter took more than its sixteen sounds";
                    const int rounds = 1 + int(random() % 6);
                    for (int round = 0; round < rounds && result.fault.empty(); ++round) {
                        switch (random() % 6) {
                        case 0:
                            master->PlayAt(emitter, {OddValue(random), OddValue(random), OddValue(random), 1.0f},
                                           OddValue(random));
                            break;
                        case 1:
                            master->Play(emitter, {});
                            break;
                        case 2:
                            master->PlayCentred(emitter);
                            break;
                        case 3:
                            emitter->OnShow(random() % 2 == 0);
                            emitter->OnEnable(random() % 2 == 0);
                            break;
                        case 4:
                            emitter->OnSectorUpdate();
                            context->Update(0.02f);
                            break;
                        default: {
                            StopSoundsEventData stop{random() % 2 == 0 ? emitter->data.emitterId : int32_t(random()),
                                                     int32_t(random() % 2)};
                            PostGameEvent("OnStopSoundsById", nullptr, &stop);
                            break;
                        }
                        }
                        if (emitter->current != nullptr) {
                            bool listed = false;
                            for (uint16_t i = 0; i < emitter->handleCount; ++i)
                                listed = listed || emitter->handles[i] == emitter->current;
                            if (!listed)
                                result.fault = "an emitter's current sound is none of its handles";
                        }
                    }
                    at->RemoveBehaviour(emitter, 0, 1);
                }
            }
        }
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        UnregisterGameEvents();
        DestroyFrameworkEventSource(EventSourceMenuSystems);
        DestroyFrameworkEventSource(EventSourceSuspend);
        SetInGameSoundManager(previous);
        ForgetNoInGameSoundManagerReports();
    }
    ClearTypeModules();
    return result;
}

} // namespace emitter_records_fuzz
