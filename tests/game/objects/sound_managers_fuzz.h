#pragma once
// One case of damaged sound-manager records: the object managers (a breakable below some),
// the jingle, menu and trick managers, the player's, the music manager, a few audio stream
// emitters and a playlist of up to four entries, each with a designer record of random bytes
// whose Node fields name the case's emitters, other nodes or nothing, set up and driven by
// hostile game events (character codes, trick ids, announcer ids, stream ids, pause flags and
// player counts past their ranges), menu cues of any value, hits and frames. The fault is empty
// when every sound went to one of the case's emitters, every pitch stayed within the pickup
// chain's range and the playlist's current entry is one of its children or none.

#include "engine/core/audio_stream_manager.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_system_messages.h"
#include "game/objects/audio_stream_emitter.h"
#include "game/objects/level_interactives.h"
#include "game/objects/menu_sound_manager.h"
#include "game/objects/music_manager.h"
#include "game/objects/object_sound_managers.h"
#include "game/objects/player_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/sound_manager_output_seam.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace sound_managers_fuzz {

struct SoundManagersCaseResult {
    std::string fault;
    int32_t sounds = 0;  // sounds the managers asked for
};

// Takes every call the managers make and checks that it names one of the case's emitters.
class CheckingSoundOutput : public SoundManagerOutput {
public:
    void Play(CQMode_World*, CQBehaviour* e, const Vector3&) override { Check(e); }
    void PlayAt(CQMode_World*, CQBehaviour* e, const Vector3&, float) override { Check(e); }
    void PlayCentred(CQMode_World*, CQBehaviour* e) override { Check(e); }
    void StopEmitter(CQMode_World*, CQBehaviour* e, int32_t) override { Check(e); }
    void SetVoicePitch(CQMode_World*, CQBehaviour* e, float value) override
    {
        Check(e);
        // The pickup chain is kept within 1 to 5: its pitch within 1 x 10 - 30 and 5 x 10 - 30.
        if (!(value >= kPickupPitchStep * 1.0f + kPickupPitchBase && value <= kPickupPitchStep * 5.0f + kPickupPitchBase))
            fault = "a pitch outside the pickup chain's range";
    }
    void Check(CQBehaviour* e)
    {
        ++sounds;
        if (emitters.count(e) == 0)
            fault = "a sound for a behaviour that is none of the case's emitters";
    }
    std::set<CQBehaviour*> emitters;
    std::string fault;
    int32_t sounds = 0;
};

class FuzzTrick : public CTrick {
public:
    explicit FuzzTrick(int32_t id) : CTrick(nullptr), definition_(id) {}
    const TrickDefinition* GetDefinition() const override { return &definition_; }
    void Update() override {}
    void Complete() override {}

private:
    TrickDefinition definition_;
};

inline int32_t HostileInt(std::mt19937& random)
{
    static const int32_t kValues[] = {0, 1, -1, 2, 3, 4, 5, 17, 18, 24, 25, 52, 53, 73, 74, 255, 256, 1000,
                                      INT_MAX, INT_MIN, -1000};
    return random() % 3 == 0 ? int32_t(random()) : kValues[random() % std::size(kValues)];
}

inline SoundManagersCaseResult RunSoundManagersCase(std::mt19937& random)
{
    SoundManagersCaseResult result;
    test_support::EnsureMemorySystem();
    RegisterGameTypeModule();
    test_support::MessageCapture quiet;
    CQAudioStreamManager* savedStreams = g_audioStreamManager;
    g_audioStreamManager = nullptr;
    {
        test_support::BehaviourFixture fixture(128);
        test_support::TestWorld world("SoundManagers");
        CQSector* sector = world.MakeSector("Level", 2);
        CreateFrameworkEventSource(EventSourceColours);
        CreateFrameworkEventSource(EventSourceMenuSystems);
        RegisterGameEvents();
        CheckingSoundOutput output;
        SoundManagerOutput* previous = SetSoundManagerOutput(&output);
        std::vector<CQWorldNode*> nodes;
        const auto place = [&](CQWorldNode* parent) {
            CQWorldNode* made = test_support::AddPlacedNode(sector, parent);
            made->TransformField()->position = Vector3{float(nodes.size()), 0.0f, 0.0f, 1.0f};
            nodes.push_back(made);
            return made;
        };
        std::vector<CQWorldNode*> emitterNodes;
        for (int i = 0; i < 4; ++i) {
            CQWorldNode* n = place(nullptr);
            auto* emitter = new CWendralSoundEmitter(n);
            n->AddBehaviour(emitter);
            output.emitters.insert(emitter);
            emitterNodes.push_back(n);
        }
        std::vector<std::unique_ptr<test_support::TestEntityClassResource>> records;
        std::vector<std::function<void()>> teardown;
        std::vector<CWendralBehaviour*> managers;
        // A record of the class with every field of the class, its block of random bytes, its
        // Node fields then naming an emitter, a plain node, a name nobody has or nothing.
        const auto recordFor = [&](const char* className, std::vector<uint32_t> nodeKeys,
                                   std::vector<std::pair<uint32_t, uint32_t>> otherFields) -> CQEntityClass* {
            const uint32_t cls = HashName(className);
            test_support::RefdWriter writer(cls, 0);
            for (const auto& [key, type] : otherFields)
                writer.Field(key, type);
            for (uint32_t key : nodeKeys)
                writer.Field(key, kPropNode);
            records.push_back(std::make_unique<test_support::TestEntityClassResource>(writer.Build(), cls));
            const TypeDescriptor* descriptor = FindTypeDescriptor(cls, nullptr);
            CQEntityClass* instance =
                records.back()->Record() != nullptr && descriptor != nullptr ? records.back()->NewInstance(*descriptor)
                                                                             : nullptr;
            if (instance == nullptr) {
                result.fault = std::string("no record of ") + className;
                return nullptr;
            }
            const uint32_t size = GameDesignerBlockSize(cls, kNativePointerWidth);
            for (uint32_t i = 0; i < size; ++i)
                instance->Attributes()[i] = uint8_t(random());
            for (uint32_t key : nodeKeys) {
                const int32_t at = GameDesignerFieldOffset(cls, key, kNativePointerWidth);
                if (at < 0 || uint32_t(at) + sizeof(NodeValue) > size)
                    continue;
                NodeValue value{0, 0, nullptr};
                switch (random() % 4) {
                case 0:
                    PointNodeValueAt(&value, emitterNodes[random() % emitterNodes.size()]);
                    break;
                case 1:
                    PointNodeValueAt(&value, nodes[random() % nodes.size()]);
                    break;
                case 2:
                    value.nameHash = uint32_t(random());
                    value.scope = int32_t(random() % 4);
                    break;
                default:
                    break;
                }
                std::memcpy(instance->Attributes() + at, &value, sizeof value);
            }
            return instance;
        };
        const auto add = [&](CWendralBehaviour* manager, CQEntityClass* instance) {
            manager->node->AddBehaviour(manager);
            if (instance != nullptr) {
                manager->SetEntityInstance(instance);
                instance->Release();
            }
            manager->Notify(&world, 1);
            manager->Notify(&world, 2);
            managers.push_back(manager);
        };
        const std::vector<uint32_t> objectKeys = {kSoundNoHitLeftKey, kSoundOneHitLeftKey, kSoundHitsLeftKey,
                                                  kSoundHitKey,       kSoundDamageKey,     kSoundFireKey,
                                                  kSoundFireAtKey,    kSoundActivateKey,   kSoundZoneBKey,
                                                  kSoundZoneAKey,     kSoundGoalKey};
        // A breakable with the breakable manager below it, now and then with hostile points.
        CQWorldNode* breakableNode = place(nullptr);
        auto* breakable = new CBreakableObject(breakableNode);
        breakableNode->AddBehaviour(breakable);
        breakable->hitPoints = random() % 3 == 0 ? HostileInt(random) : int32_t(random() % 6);
        breakable->designerFlag = uint8_t(random());
        struct ObjectManager {
            const char* designer;
            std::function<CWendralBehaviour*(CQWorldNode*)> make;
        };
        const ObjectManager objectManagers[] = {
            {"WendralBreakableSoundManager", [](CQWorldNode* n) { return new CWendralBreakableSoundManager(n); }},
            {"WendralBreakerBrickSoundManager", [](CQWorldNode* n) { return new CWendralBreakerBrickSoundManager(n); }},
            {"WendralCanonSoundManager", [](CQWorldNode* n) { return new CWendralCanonSoundManager(n); }},
            {"WendralMecaSwitchObjectSoundManager",
             [](CQWorldNode* n) { return new CWendralMecaSwitchObjectSoundManager(n); }},
            {"WendralSwitchObjectSoundManager", [](CQWorldNode* n) { return new CWendralSwitchObjectSoundManager(n); }},
            {"WendralAttachPointBreakerSoundManager",
             [](CQWorldNode* n) { return new CWendralAttachPointBreakerSoundManager(n); }},
        };
        for (const ObjectManager& m : objectManagers) {
            if (!result.fault.empty())
                break;
            CQWorldNode* at = place(random() % 2 == 0 ? breakableNode : nullptr);
            add(m.make(at), recordFor(m.designer, objectKeys, {}));
        }
        if (result.fault.empty()) {
            std::vector<uint32_t> keys(std::begin(kJingleSoundKeys), std::end(kJingleSoundKeys));
            add(new CWendralJingleSoundManager(place(nullptr)), recordFor("WendralJingleSoundManager", keys, {}));
        }
        if (result.fault.empty()) {
            std::vector<uint32_t> keys(std::begin(kGuiSoundKeys), std::end(kGuiSoundKeys));
            add(new CWendralGuiSoundManager(place(nullptr)),
                recordFor("WendralGuiSoundManager", keys, {{kSoundPagesKey, kPropEnumSet}}));
        }
        if (result.fault.empty())
            add(new CWendralTrickSoundManager(place(nullptr)),
                recordFor("WendralTrickSoundManager", {kSoundTrickKey}, {{kTrickIdKey, kPropEnum}}));
        if (result.fault.empty())
            add(new CWendralPlayerSoundManager(place(nullptr)), nullptr);
        if (result.fault.empty())
            add(new CWendralMusicManager(place(nullptr)), nullptr);
        // Stream emitters, and a playlist of up to four entries of them.
        std::vector<CWendralAudioStreamEmitter*> streams;
        const auto stream = [&](CQWorldNode* at) {
            auto* e = new CWendralAudioStreamEmitter(at);
            at->AddBehaviour(e);
            e->attributes.streamId = HostileInt(random);
            e->attributes.playMode = random() % 3 == 0 ? HostileInt(random) : int32_t(random() % 6);
            e->Notify(&world, 2);
            streams.push_back(e);
        };
        for (int i = int(random() % 3); i > 0 && result.fault.empty(); --i)
            stream(place(nullptr));
        CQWorldNode* listNode = place(nullptr);
        auto* playlist = new CWendralMusicPlaylist(listNode);
        listNode->AddBehaviour(playlist);
        std::vector<CQWorldNode*> entries;
        for (int i = int(random() % 5); i > 0 && result.fault.empty(); --i) {
            entries.push_back(place(listNode));
            if (random() % 5 != 0)
                stream(entries.back());
        }
        playlist->Notify(&world, 1);
        playlist->Notify(&world, 2);
        playlist->Notify(&world, 9);

        const auto anyNode = [&]() -> CQWorldNode* {
            return random() % 4 == 0 ? nullptr : nodes[random() % nodes.size()];
        };
        static const char* const kPlainEvents[] = {
            "OnWorldUnlockPopUp",          "OnTimerNearEnd",          "OnStatisticMulti",
            "OnGlobalRankingMulti",        "OnNotifyGameEnd",         "OnPlayPartialScoreAnimation",
            "OnPlayFinalScoreAnimation",   "OnPlayBronzeHelmetAnimation", "OnPlaySilverHelmetAnimation",
            "OnPlayGoldHelmetAnimation",   "OnPlayDiamondHelmetAnimation", "OnPlayWorldUnlockAnimation",
            "OnAudioStreamStopAll",        "OnLevelComplete"};
        const int rounds = result.fault.empty() ? 1 + int(random() % 120) : 0;
        for (int round = 0; round < rounds && output.fault.empty(); ++round) {
            switch (random() % 12) {
            case 0:
                PostGameEvent(kPlainEvents[random() % std::size(kPlainEvents)], nullptr, nullptr);
                break;
            case 1: {
                CharacterSelectEventData data;
                data.node = anyNode();
                data.characterCode = HostileInt(random);
                PostGameEvent("OnCharacterSelect", nullptr, &data);
                break;
            }
            case 2: {
                FuzzTrick trick(HostileInt(random));
                TrickEventData data;
                data.playerNode = anyNode();
                data.detector = random() % 4 == 0 ? nullptr : &trick;
                data.phase = uint8_t(random());
                PostGameEvent(random() % 2 == 0 ? "OnPlayerTrick" : "OnTrickFx", nullptr, &data);
                break;
            }
            case 3: {
                MusicPauseEventData data;
                data.word0 = HostileInt(random);
                data.paused = random() % 3 == 0 ? HostileInt(random) : int32_t(random() % 2);
                PostGameEvent("OnBGMPause", nullptr, &data);
                break;
            }
            case 4: {
                static const char* const kStreamEvents[] = {"OnAudioStreamPlay", "OnAudioStreamStop",
                                                            "OnAudioStreamStopAllExceptOne"};
                AudioStreamEventData data;
                data.node = anyNode();
                data.streamId = random() % 2 == 0 || streams.empty() ? HostileInt(random)
                                                                     : streams[random() % streams.size()]->attributes.streamId;
                PostGameEvent(kStreamEvents[random() % 3], nullptr, &data);
                break;
            }
            case 5: {
                GameStartRecord data;
                data.playerCount = HostileInt(random);
                data.playerNodeCount = HostileInt(random);
                for (int p = 0; p < kGamePlayerCount; ++p)
                    data.playerNodes[p] = anyNode();
                PostGameEvent("OnGameStart", nullptr, &data);
                break;
            }
            case 6: {
                static const char* const kKills[] = {"OnMyBestVictim", "OnKillInARow", "OnRevenge"};
                AnnouncementEventData data;
                data.killerNode = anyNode();
                data.announcement = HostileInt(random);
                PostGameEvent(kKills[random() % 3], nullptr, &data);
                break;
            }
            case 7: {
                SpeakerSoundEventData data;
                data.senderNode = anyNode();
                data.speakerId = HostileInt(random);
                PostGameEvent("OnSpeakerSound", nullptr, &data);
                break;
            }
            case 8: {
                const korvex::framework::menu::MenuCueMessage cue(HostileInt(random), HostileInt(random), anyNode());
                SendFrameworkEvent(EventSourceColours, cue);
                break;
            }
            case 9:
                if (random() % 2 == 0) {
                    breakable->OnHit();
                } else {
                    BreakableHitMessage hit;
                    hit.value = HostileInt(random);
                    breakable->hub.Post(&hit);
                }
                break;
            default:
                for (CWendralAudioStreamEmitter* e : streams)
                    e->OnSectorUpdate();
                playlist->OnSectorUpdate();
                break;
            }
            if (playlist->current != nullptr &&
                std::find(entries.begin(), entries.end(), playlist->current) == entries.end())
                output.fault = "the playlist's current entry is none of its children";
        }
        if (result.fault.empty())
            result.fault = output.fault;
        result.sounds = output.sounds;
        for (CWendralBehaviour* manager : managers)
            manager->node->RemoveBehaviour(manager, 0, 1);
        for (CWendralAudioStreamEmitter* e : streams)
            e->node->RemoveBehaviour(e, 0, 1);
        listNode->RemoveBehaviour(playlist, 0, 1);
        breakableNode->RemoveBehaviour(breakable, 0, 1);
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        SetSoundManagerOutput(previous);
        UnregisterGameEvents();
        DestroyFrameworkEventSource(EventSourceMenuSystems);
        DestroyFrameworkEventSource(EventSourceColours);
        records.clear();
    }
    g_audioStreamManager = savedStreams;
    ClearTypeModules();
    return result;
}

} // namespace sound_managers_fuzz
