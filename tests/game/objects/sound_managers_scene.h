#pragma once
// The nine sound managers (breakable, brick, launcher, the two switches, the breaker's zones,
// jingles, menu sounds and tricks) and the music manager in a level on the sound layer, with
// 30 emitters of a real tone, for the HUD benchmark and the managers' frame test. A frame is
// the events of a busy frame: a hit, a brick's life hit, a launch, both switches, a breaker
// zone, a jingle, a menu cue, a trick of the trick manager's id, a music pause and its resume,
// and every emitter's update. The output calls of the first frame are kept, so that the direct
// work can make the same calls without the managers.

#include "engine/core/audio_stream_manager.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_system_messages.h"
#include "game/objects/level_interactives.h"
#include "game/objects/menu_sound_manager.h"
#include "game/objects/music_manager.h"
#include "game/objects/object_sound_managers.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/sound_manager_output_seam.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"
#include "support/sound_bank_scene.h"
#include "support/test_world.h"

#include <functional>
#include <memory>
#include <vector>

namespace sound_managers_scene {

constexpr int kSceneEmitters = 30;
constexpr int32_t kSceneTrickId = 7;

// Forwards every call of the managers to the output it replaced, keeping them while asked.
class KeptSoundCalls : public SoundManagerOutput {
public:
    struct Call {
        CQBehaviour* emitter;
        std::function<void()> replay;
    };
    explicit KeptSoundCalls(SoundManagerOutput& to) : to_(&to) {}
    void Play(CQMode_World* w, CQBehaviour* e, const Vector3& at) override
    {
        SoundManagerOutput* to = to_;
        Keep(e, [=] { to->Play(w, e, at); });
        to_->Play(w, e, at);
    }
    void PlayAt(CQMode_World* w, CQBehaviour* e, const Vector3& at, float d) override
    {
        SoundManagerOutput* to = to_;
        Keep(e, [=] { to->PlayAt(w, e, at, d); });
        to_->PlayAt(w, e, at, d);
    }
    void PlayCentred(CQMode_World* w, CQBehaviour* e) override
    {
        SoundManagerOutput* to = to_;
        Keep(e, [=] { to->PlayCentred(w, e); });
        to_->PlayCentred(w, e);
    }
    void StopEmitter(CQMode_World* w, CQBehaviour* e, int32_t immediate) override
    {
        SoundManagerOutput* to = to_;
        Keep(e, [=] { to->StopEmitter(w, e, immediate); });
        to_->StopEmitter(w, e, immediate);
    }
    void SetVoicePitch(CQMode_World* w, CQBehaviour* e, float v) override
    {
        SoundManagerOutput* to = to_;
        Keep(e, [=] { to->SetVoicePitch(w, e, v); });
        to_->SetVoicePitch(w, e, v);
    }
    void Keep(CQBehaviour* e, std::function<void()> replay)
    {
        if (keeping)
            calls.push_back({e, std::move(replay)});
    }
    bool keeping = true;
    std::vector<Call> calls;

private:
    SoundManagerOutput* to_;
};

class SceneTrick : public CTrick {
public:
    SceneTrick() : CTrick(nullptr), definition_(kSceneTrickId) {}
    const TrickDefinition* GetDefinition() const override { return &definition_; }
    void Update() override {}
    void Complete() override {}

private:
    TrickDefinition definition_;
};

class SoundManagersScene {
public:
    SoundManagersScene() : kept(CurrentSoundManagerOutput())
    {
        test_support::EnsureMemorySystem();
        sound_.Load({{"hum", sound_bank_test::SoundBankScene::Tone(22050 * 4)}}, {});
        RegisterGameTypeModule();
        fixture_ = std::make_unique<test_support::BehaviourFixture>(128);
        world_ = std::make_unique<test_support::TestWorld>("SoundManagersScene");
        context_ = new CQSoundContext;
        world_->soundContext = context_;  // the world deletes it
        sector_ = world_->MakeSector("Level", 2);
        CreateFrameworkEventSource(EventSourceSuspend);
        CreateFrameworkEventSource(EventSourceMenuSystems);
        CreateFrameworkEventSource(EventSourceColours);
        RegisterGameEvents();
        savedStreams_ = g_audioStreamManager;
        g_audioStreamManager = nullptr;
        previousMaster_ = SetInGameSoundManager(nullptr);
        auto* master = new CWendralMasterSoundManagerInGame(Place(nullptr));
        master->node->AddBehaviour(master);
        master->Notify(world_.get(), 2);
        for (int i = 0; i < kSceneEmitters; ++i) {
            auto* e = new CWendralSoundEmitter(Place(nullptr));
            e->node->AddBehaviour(e);
            e->data.sounds[0][0] = 1;
            e->data.sounds[0][1] = sound_bank_test::SampleHash("hum");
            e->volume = 255;
            e->Notify(world_.get(), 2);
            for (uint16_t h = 0; h < e->handleCount; ++h)
                e->handles[h]->Fixup(nullptr);
            emitters.push_back(e);
        }
        breakable = Object<CBreakableObject>();
        breakable->hitPoints = 5;
        brick = Object<CBreakerBrick>();
        launcher = Object<CTueur_LanceProjectile>();
        meca = Object<CMecaSwitchObject>();
        lever = Object<CSwitchObject>();
        effects = Object<CAttachPointBreakerFXManager>();
        Add(new CWendralBreakableSoundManager(Place(breakable->node)), "WendralBreakableSoundManager",
            {kSoundNoHitLeftKey, kSoundOneHitLeftKey, kSoundHitsLeftKey});
        Add(new CWendralBreakerBrickSoundManager(Place(brick->node)), "WendralBreakerBrickSoundManager",
            {kSoundHitKey, kSoundDamageKey});
        Add(new CWendralCanonSoundManager(Place(launcher->node)), "WendralCanonSoundManager",
            {kSoundFireKey, kSoundFireAtKey});
        Add(new CWendralMecaSwitchObjectSoundManager(Place(meca->node)), "WendralMecaSwitchObjectSoundManager",
            {kSoundActivateKey});
        Add(new CWendralSwitchObjectSoundManager(Place(lever->node)), "WendralSwitchObjectSoundManager",
            {kSoundActivateKey});
        auto* breaker = new CWendralAttachPointBreakerSoundManager(Place(nullptr));
        Add(breaker, "WendralAttachPointBreakerSoundManager", {kSoundZoneAKey, kSoundZoneBKey, kSoundGoalKey});
        // A level's breaker effects are found by their node's class; here they are given.
        breaker->Listen(&effects->hub);
        Add(new CWendralJingleSoundManager(Place(nullptr)), "WendralJingleSoundManager",
            std::vector<uint32_t>(std::begin(kJingleSoundKeys), std::end(kJingleSoundKeys)));
        Add(new CWendralGuiSoundManager(Place(nullptr)), "WendralGuiSoundManager",
            std::vector<uint32_t>(std::begin(kGuiSoundKeys), std::end(kGuiSoundKeys)));
        Add(new CWendralTrickSoundManager(Place(nullptr)), "WendralTrickSoundManager", {kSoundTrickKey}, true);
        music = new CWendralMusicManager(Place(nullptr));
        music->node->AddBehaviour(music);
        music->Notify(world_.get(), 1);
        music->Notify(world_.get(), 2);
        trickData_.playerNode = nodes_[1];
        trickData_.detector = &trick_;

        SoundManagerOutput* before = SetSoundManagerOutput(&kept);
        Frame();
        kept.keeping = false;
        SetSoundManagerOutput(before);
        sound_bank_test::g_ticks += 100;
        context_->Update(0.02f);
    }
    ~SoundManagersScene()
    {
        for (CWendralBehaviour* manager : managers)
            manager->node->RemoveBehaviour(manager, 0, 1);
        music->node->RemoveBehaviour(music, 0, 1);
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        records_.clear();
        SetInGameSoundManager(previousMaster_);
        ForgetNoInGameSoundManagerReports();
        g_audioStreamManager = savedStreams_;
        UnregisterGameEvents();
        DestroyFrameworkEventSource(EventSourceColours);
        DestroyFrameworkEventSource(EventSourceMenuSystems);
        DestroyFrameworkEventSource(EventSourceSuspend);
        world_.reset();
        fixture_.reset();
        ClearTypeModules();
    }
    SoundManagersScene(const SoundManagersScene&) = delete;
    SoundManagersScene& operator=(const SoundManagersScene&) = delete;

    void Frame()
    {
        Post(breakable->hub, BreakableHitMessage());
        Post(brick->hub, BreakerBrickLifeHitMessage());
        Post(launcher->hub, ProjectileLaunchedMessage());
        Post(meca->hub, MecaSwitchActivatedMessage());
        Post(lever->hub, SwitchStateMessage());
        Post(effects->hub, BreakerZoneAEffectMessage());
        PostGameEvent("OnTimerNearEnd", nullptr, nullptr);
        SendFrameworkEvent(EventSourceColours,
                           korvex::framework::menu::MenuCueMessage(kMenuCueStateToggled, 0, nullptr));
        PostGameEvent("OnPlayerTrick", nullptr, &trickData_);
        pause_.paused = 1;
        PostGameEvent("OnBGMPause", nullptr, &pause_);
        pause_.paused = 0;
        PostGameEvent("OnBGMPause", nullptr, &pause_);
        for (CWendralSoundEmitter* e : emitters)
            e->OnSectorUpdate();
    }
    // The first frame's output calls made again, and the emitters' updates.
    void DirectFrame()
    {
        for (const KeptSoundCalls::Call& call : kept.calls)
            call.replay();
        for (CWendralSoundEmitter* e : emitters)
            e->OnSectorUpdate();
    }
    // The blocks the default heap hands out over `frames` frames.
    uint32_t BlocksOfFrames(int frames)
    {
        test_support::ScopedHeap heap(1 << 20, true);
        const uint32_t used = heap.get()->blocksUsed;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            for (int i = 0; i < frames; ++i)
                Frame();
        }
        return heap.get()->blocksUsed - used;
    }
    // The emitter nodes a manager's record names, in field order.
    const std::vector<CQWorldNode*>& NamedBy(const CWendralBehaviour* manager) const
    {
        static const std::vector<CQWorldNode*> none;
        for (size_t i = 0; i < managers.size(); ++i)
            if (managers[i] == manager)
                return named_[i];
        return none;
    }

    KeptSoundCalls kept;
    std::vector<CWendralSoundEmitter*> emitters;
    std::vector<CWendralBehaviour*> managers;
    CWendralMusicManager* music = nullptr;
    CBreakableObject* breakable = nullptr;
    CBreakerBrick* brick = nullptr;
    CTueur_LanceProjectile* launcher = nullptr;
    CMecaSwitchObject* meca = nullptr;
    CSwitchObject* lever = nullptr;
    CAttachPointBreakerFXManager* effects = nullptr;

private:
    template <class Message>
    static void Post(MessageHub& hub, Message message)
    {
        message.value = 1;
        hub.Post(&message);
    }
    CQWorldNode* Place(CQWorldNode* parent)
    {
        CQWorldNode* n = test_support::AddPlacedNode(sector_, parent);
        n->TransformField()->position = Vector3{300.0f, 200.0f, 0.0f, 1.0f};
        nodes_.push_back(n);
        return n;
    }
    template <class Kind>
    Kind* Object()
    {
        auto* made = new Kind(Place(nullptr));
        made->node->AddBehaviour(made);
        return made;
    }
    // The manager with a record whose Node fields name emitters of its own, in turn.
    void Add(CWendralBehaviour* manager, const char* className, std::vector<uint32_t> nodeKeys, bool withTrickId = false)
    {
        const uint32_t cls = HashName(className);
        test_support::RefdWriter writer(cls, 0);
        if (withTrickId)
            writer.Field(kTrickIdKey, kPropEnum);
        for (uint32_t key : nodeKeys)
            writer.Field(key, kPropNode);
        records_.push_back(std::make_unique<test_support::TestEntityClassResource>(writer.Build(), cls));
        const TypeDescriptor* type = FindTypeDescriptor(cls, nullptr);
        CQEntityClass* instance = type != nullptr ? records_.back()->NewInstance(*type) : nullptr;
        std::vector<CQWorldNode*> named;
        for (uint32_t key : nodeKeys) {
            PropertyRef ref = PropertyRef::Init();
            if (instance != nullptr && instance->FindProperty(key, &ref) != 0) {
                CQWorldNode* at = emitters[nextEmitter_++ % emitters.size()]->node;
                PointNodeValueAt(static_cast<NodeValue*>(ref.address), at);
                named.push_back(at);
            }
        }
        if (instance != nullptr && withTrickId) {
            PropertyRef ref = PropertyRef::Init();
            if (instance->FindProperty(kTrickIdKey, &ref) != 0)
                *static_cast<int32_t*>(ref.address) = kSceneTrickId;
        }
        manager->node->AddBehaviour(manager);
        if (instance != nullptr) {
            manager->SetEntityInstance(instance);
            instance->Release();
        }
        manager->Notify(world_.get(), 1);
        manager->Notify(world_.get(), 2);
        managers.push_back(manager);
        named_.push_back(named);
    }

    sound_bank_test::SoundBankScene sound_;
    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQSoundContext* context_ = nullptr;
    CQSector* sector_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::unique_ptr<test_support::TestEntityClassResource>> records_;
    std::vector<std::vector<CQWorldNode*>> named_;
    size_t nextEmitter_ = 0;
    CQAudioStreamManager* savedStreams_ = nullptr;
    InGameSoundManager* previousMaster_ = nullptr;
    SceneTrick trick_;
    TrickEventData trickData_;
    MusicPauseEventData pause_;
};

} // namespace sound_managers_scene
