// The game's sound emitters and the in-game master sound manager on the engine's sound context
// and the real sound layer (tones from the sound writer): the designer classes laid out by key,
// the handle and sample choice by the shared game random word, placement, restarts, the equal
// delays moved apart, placement modes, timed play and keep playing, leaving the level, stopping
// by id, the context controller, and calls made while no master exists.

#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/world_node.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "game/objects/sound_emitters.h"
#include "framework/menu/menu_system_messages.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "maths/transform.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/name_hash.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"
#include "support/message_capture.h"
#include "support/sound_bank_scene.h"
#include "support/sound_bank_writer.h"
#include "support/sound_session.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sound_bank_test::NextRandom;
using sound_bank_test::SampleHash;
using sound_bank_test::SoundBankScene;

// The designer tools' layout of the emitter's record, at pointer width 4.
TEST(SoundEmitterRecords, FieldsLieWhereTheDesignerToolsPutThemAtWidthFour)
{
    const uint32_t emitter = HashName(kWendralSoundEmitterClass);
    const uint32_t player = HashName(kWendralPlayerSoundEmitterClass);
    const struct {
        uint32_t key;
        int32_t offset;
    } rows[] = {{kSoundEmitterIdKey, 0},          {kSoundEmitterPlayOnShowKey, 4},  {kSoundEmitterStopOnHideKey, 5},
                {kSoundEmitterPlayOnEnableKey, 6}, {kSoundEmitterStopOnDisableKey, 7}, {kSoundEmitterManagedKey, 8},
                {kSoundEmitterNoRestartKey, 9},   {kSoundEmitterRandomSoundKey, 10}};
    for (const auto& row : rows) {
        EXPECT_EQ(GameDesignerFieldOffset(emitter, row.key, 4), row.offset) << std::hex << row.key;
        EXPECT_EQ(GameDesignerFieldOffset(player, row.key, 4), row.offset) << "inherited " << std::hex << row.key;
    }
    for (int i = 0; i < kSoundEmitterSoundCount; ++i)
        EXPECT_EQ(GameDesignerFieldOffset(emitter, kSoundEmitterSoundKeys[i], 4), 12 + 8 * i) << "sound " << i;
    EXPECT_EQ(GameDesignerBlockSize(emitter, 4), 140u);
    EXPECT_EQ(GameDesignerFieldOffset(player, kPlayerSoundIdKey, 4), 140);
    EXPECT_EQ(GameDesignerBlockSize(player, 4), 144u);
    EXPECT_EQ(GameDesignerFieldOffset(emitter, kPlayerSoundIdKey, 4), -1) << "the player's field is its own";
    // No pointers inside: at width 8 only the block's alignment grows.
    EXPECT_EQ(GameDesignerFieldOffset(emitter, kSoundEmitterSoundKeys[15], 8), 132);
    EXPECT_EQ(GameDesignerBlockSize(emitter, 8), 144u);
    EXPECT_EQ(GameDesignerFieldOffset(player, kPlayerSoundIdKey, 8), 144);
}

class SoundEmitterScene : public testing::Test {
protected:
    SoundEmitterScene() : fixture_(64)
    {
        scene_.Load({{"hum", SoundBankScene::Tone()}, {"buzz", SoundBankScene::Tone()}, {"ping", SoundBankScene::Tone()}},
                    {});
        context_ = new CQSoundContext;
        world_.soundContext = context_;  // the world deletes it
        sector_ = world_.MakeSector("Level", 2);
        CreateFrameworkEventSource(EventSourceSuspend);
        CreateFrameworkEventSource(EventSourceMenuSystems);
        RegisterGameEvents();
        previous_ = SetInGameSoundManager(nullptr);
        ForgetNoInGameSoundManagerReports();
    }
    ~SoundEmitterScene() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        UnregisterGameEvents();
        DestroyFrameworkEventSource(EventSourceMenuSystems);
        DestroyFrameworkEventSource(EventSourceSuspend);
        SetInGameSoundManager(previous_);
        ForgetNoInGameSoundManagerReports();
    }
    CQWorldNode* Node(float x, float y)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 0);
        auto* t = new Transform(0);
        t->AddRef(0);
        t->SetPositionXYZ(x, y, 0.0f);
        node->TransformField() = t;
        node->BaseTransform() = t;
        nodes_.push_back(node);
        return node;
    }
    CWendralMasterSoundManagerInGame* Master()
    {
        CQWorldNode* node = Node(0.0f, 0.0f);
        auto* master = new CWendralMasterSoundManagerInGame(node);
        node->AddBehaviour(master);
        master->Notify(&world_, 2);
        return master;
    }
    // A set-up emitter of the named sounds whose handles are bound as the resource manager would.
    CWendralSoundEmitter* Emitter(std::vector<std::string> sounds, bool managed, bool random, int32_t id = 0)
    {
        CQWorldNode* node = Node(300.0f, 200.0f);
        auto* emitter = new CWendralSoundEmitter(node);
        node->AddBehaviour(emitter);
        emitter->data.managed = managed ? 1 : 0;
        emitter->data.randomSound = random ? 1 : 0;
        emitter->data.emitterId = id;
        for (size_t i = 0; i < sounds.size(); ++i) {
            emitter->data.sounds[i][0] = 1;
            emitter->data.sounds[i][1] = SampleHash(sounds[i]);
        }
        emitter->volume = 255;
        emitter->pitchMin = -2.0f;
        emitter->pitchMax = 3.0f;
        return emitter;
    }
    void SetUpEmitter(CWendralSoundEmitter* emitter)
    {
        emitter->Notify(&world_, 2);
        for (uint16_t i = 0; i < emitter->handleCount; ++i)
            emitter->handles[i]->Fixup(nullptr);
    }
    static void Advance(uint64_t ms) { sound_bank_test::g_ticks += ms; }
    // Runs the context until the handle has started (its random start delay passed).
    void StartNow(SoundHandle* handle)
    {
        Advance(uint64_t(handle->maxDelay * 1000.0f) + 20);
        context_->Update(0.02f);
    }
    bool Ready() const { return scene_.DeviceReady(); }
    static int VoicesPlaying(const std::string& name)
    {
        const bsSample* sample = bsFindSample(SampleHash(name));
        int count = 0;
        for (int v = 0; v < kSoundVoiceCount; ++v)
            if (bsGetVoiceState(v) != kVoiceFree && bsGetVoice(v)->sample == sample)
                ++count;
        return count;
    }

    SoundBankScene scene_;
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSoundContext* context_ = nullptr;
    CQSector* sector_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
    InGameSoundManager* previous_ = nullptr;
};

// The emitter reads its record by key where the descriptors put each field: its id, flags and
// sounds up to the first empty entry; the player emitter its sound id as well.
TEST_F(SoundEmitterScene, TheRecordIsReadByKey)
{
    test_support::EnsureMemorySystem();
    RegisterGameTypeModule();
    {
        const uint32_t player = HashName(kWendralPlayerSoundEmitterClass);
        test_support::RefdWriter writer(player, 0);
        writer.Field(kSoundEmitterIdKey, kPropEnum).Field(kSoundEmitterManagedKey, kPropByteBool);
        writer.Field(kSoundEmitterRandomSoundKey, kPropByteBool).Field(kSoundEmitterNoRestartKey, kPropByteBool);
        for (uint32_t key : kSoundEmitterSoundKeys)
            writer.Field(key, kPropAssetAttribute);
        writer.Field(kPlayerSoundIdKey, kPropEnum);
        test_support::TestEntityClassResource record(writer.Build());
        ASSERT_NE(record.Record(), nullptr);
        const TypeDescriptor* descriptor = FindTypeDescriptor(player, nullptr);
        ASSERT_NE(descriptor, nullptr);
        CQEntityClass* instance = record.NewInstance(*descriptor);
        ASSERT_NE(instance, nullptr);
        const auto Put = [&](uint32_t key, const void* value, size_t size) {
            const int32_t at = GameDesignerFieldOffset(player, key, kNativePointerWidth);
            ASSERT_GE(at, 0);
            std::memcpy(instance->Attributes() + at, value, size);
        };
        const int32_t id = 6, soundId = 11;
        const uint8_t on = 1;
        Put(kSoundEmitterIdKey, &id, 4);
        Put(kSoundEmitterManagedKey, &on, 1);
        Put(kSoundEmitterNoRestartKey, &on, 1);
        Put(kPlayerSoundIdKey, &soundId, 4);
        const AssetAttributeValue sounds[] = {{1, SampleHash("hum")}, {1, SampleHash("buzz")}};
        Put(kSoundEmitterSoundKeys[0], &sounds[0], 8);
        Put(kSoundEmitterSoundKeys[1], &sounds[1], 8);
        Put(kSoundEmitterSoundKeys[3], &sounds[0], 8);  // after the empty third: not listed
        CQWorldNode* node = Node(0.0f, 0.0f);
        auto* emitter = new CWendralPlayerSoundEmitter(node);
        node->AddBehaviour(emitter);
        emitter->SetEntityInstance(instance);
        instance->Release();
        emitter->Notify(&world_, 1);
        EXPECT_EQ(emitter->data.emitterId, 6);
        EXPECT_EQ(emitter->data.managed, 1);
        EXPECT_EQ(emitter->data.noRestart, 1);
        EXPECT_EQ(emitter->data.randomSound, 0);
        EXPECT_EQ(emitter->data.sounds[1][1], SampleHash("buzz"));
        EXPECT_EQ(emitter->SoundCount(), 2);
        EXPECT_EQ(emitter->playerSoundId, nullptr) << "kept at stage 2";
        emitter->Notify(&world_, 2);
        ASSERT_NE(emitter->playerSoundId, nullptr);
        EXPECT_EQ(*emitter->playerSoundId, 11);
        EXPECT_EQ(emitter->handleCount, 1) << "managed, not random: the first sound only";
        node->RemoveBehaviour(emitter, 0, 1);
    }
    ClearTypeModules();
}

// Records of random bytes (fixed seeds) over the whole block: whatever the id, flags and 16
// entries say, the emitter keeps to its 16 handles and every play and stop stays inside them.
TEST_F(SoundEmitterScene, RandomRecordsKeepToTheSixteenHandles)
{
    test_support::EnsureMemorySystem();
    RegisterGameTypeModule();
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
        ASSERT_NE(record.Record(), nullptr);
        const TypeDescriptor* descriptor = FindTypeDescriptor(cls, nullptr);
        ASSERT_NE(descriptor, nullptr);
        CWendralMasterSoundManagerInGame* master = Master();
        const uint32_t size = GameDesignerBlockSize(cls, kNativePointerWidth);
        for (uint32_t seed = 1; seed <= 48; ++seed) {
            CQEntityClass* instance = record.NewInstance(*descriptor);
            ASSERT_NE(instance, nullptr);
            uint32_t state = seed;
            for (uint32_t i = 0; i < size; ++i)
                instance->Attributes()[i] = uint8_t(NextRandom(&state));
            // Half the seeds name real samples in their first entries.
            if (seed % 2 == 0) {
                const AssetAttributeValue hum{1, SampleHash("hum")};
                std::memcpy(instance->Attributes() + GameDesignerFieldOffset(cls, kSoundEmitterSoundKeys[0],
                                                                             kNativePointerWidth),
                            &hum, sizeof hum);
            }
            CQWorldNode* node = Node(float(seed), 0.0f);
            auto* emitter = new CWendralSoundEmitter(node);
            node->AddBehaviour(emitter);
            emitter->SetEntityInstance(instance);
            instance->Release();
            emitter->repeatCount = int32_t(seed % 3) - 1;
            emitter->Notify(&world_, 1);
            emitter->Notify(&world_, 2);
            ASSERT_LE(emitter->SoundCount(), kSoundEmitterSoundCount);
            ASSERT_LE(emitter->handleCount, kSoundEmitterSoundCount);
            for (int round = 0; round < 4; ++round) {
                master->PlayAt(emitter, {float(round), 0.0f, 0.0f, 1.0f}, float(round) - 1.0f);
                master->Play(emitter, {});
                master->PlayCentred(emitter);
                emitter->OnShow(round % 2 == 0);
                emitter->OnEnable(round % 2 != 0);
                Advance(700);
                emitter->OnSectorUpdate();
                StopSoundsEventData stop{emitter->data.emitterId, round % 2};
                PostGameEvent("OnStopSoundsById", nullptr, &stop);
            }
            if (emitter->current != nullptr) {
                bool listed = false;
                for (uint16_t i = 0; i < emitter->handleCount; ++i)
                    listed = listed || emitter->handles[i] == emitter->current;
                EXPECT_TRUE(listed) << "seed " << seed;
            }
            node->RemoveBehaviour(emitter, 0, 1);
        }
    }
    ClearTypeModules();
}

// Managed and random: one handle per leading sound, the list ending at the first empty entry;
// PlayAt takes the handle the shared word's next value picks (mod the count), at the screen's
// centre outside a level, distances 19999 and 90000 and one pitch drawn next as both ends.
TEST_F(SoundEmitterScene, PlayAtPicksItsHandleAndPitchFromTheSharedGameRandomWord)
{
    ASSERT_TRUE(Ready());
    CWendralMasterSoundManagerInGame* master = Master();
    CWendralSoundEmitter* emitter = Emitter({"hum", "buzz", "ping"}, true, true);
    emitter->data.sounds[4][1] = SampleHash("hum");  // after the gap at entry 3: not listed
    SetUpEmitter(emitter);
    ASSERT_EQ(emitter->handleCount, 3);
    for (uint32_t seed : {1u, 77u, 4000u}) {
        bkRandomSeed = seed;
        uint32_t state = seed;
        const int pick = NextRandom(&state) % 3;
        const float pitch = -2.0f + float(NextRandom(&state)) * (1.0f / 32767.0f) * 5.0f;
        master->PlayAt(emitter, {100.0f, 50.0f, 0.0f, 1.0f}, 0.0f);
        SoundHandle* h = emitter->current;
        ASSERT_EQ(h, emitter->handles[pick]) << "seed " << seed;
        EXPECT_EQ(h->nameHash, emitter->data.sounds[pick][1]);
        EXPECT_TRUE(h->IsActive());
        EXPECT_FLOAT_EQ(h->pitchNear, pitch);
        EXPECT_FLOAT_EQ(h->pitchFar, pitch);
        EXPECT_FLOAT_EQ(h->minDistance, 19999.0f);
        EXPECT_FLOAT_EQ(h->maxDistance, 90000.0f);
        EXPECT_FLOAT_EQ(h->position.x, 960.0f);
        EXPECT_FLOAT_EQ(h->position.y, 540.0f);
        EXPECT_FLOAT_EQ(h->position.z, 750.0f);
        master->StopEmitter(emitter, 1);
    }
}

// NoRestart ignores a play while the handle plays; without it the handle starts again from
// the beginning with a newly drawn pitch.
TEST_F(SoundEmitterScene, NoRestartIgnoresAPlayWhileTheSoundPlays)
{
    ASSERT_TRUE(Ready());
    CWendralMasterSoundManagerInGame* master = Master();
    for (bool noRestart : {true, false}) {
        CWendralSoundEmitter* emitter = Emitter({"hum"}, true, false);
        emitter->data.noRestart = noRestart ? 1 : 0;
        SetUpEmitter(emitter);
        master->PlayAt(emitter, {}, 0.0f);
        StartNow(emitter->current);
        ASSERT_TRUE(emitter->current->IsStarted());
        const uint64_t firstStamp = emitter->current->delayStamp;
        Advance(100);
        master->PlayAt(emitter, {}, 0.0f);
        EXPECT_EQ(emitter->current->IsStarted(), noRestart) << "a restart waits for its start delay again";
        if (noRestart)
            EXPECT_EQ(emitter->current->delayStamp, firstStamp);
        else
            EXPECT_EQ(emitter->current->delayStamp, sound_bank_test::g_ticks) << "played again from the start";
        master->StopEmitter(emitter, 1);
    }
}

// Set-up: start delays (equal ones moved 0.01 apart), pitch range, and the marks and position
// each placement mode gives.
TEST_F(SoundEmitterScene, SetUpGivesDelaysPitchAndThePlacementModesMarks)
{
    struct Row {
        int32_t mode;
        uint32_t set;
        uint32_t clear;
        bool follows;
    } rows[] = {
        {0, kSoundNoPan | kSoundPositional, kSoundFollow, false},
        {1, kSoundNoPan | kSoundFollow | kSoundPositional, 0, true},
        {2, kSoundPositional, kSoundNoPan | kSoundFollow, false},
        {3, kSoundFollow | kSoundPositional, kSoundNoPan, true},
        {4, 0, kSoundPositional | kSoundFollow, false},
    };
    for (const Row& row : rows) {
        CWendralSoundEmitter* emitter = Emitter({"hum", "buzz"}, true, true);
        emitter->placementMode = row.mode;
        emitter->startDelayMin = 0.5f;
        emitter->startDelayMax = row.mode == 2 ? 0.8f : 0.5f;
        SetUpEmitter(emitter);
        ASSERT_EQ(emitter->handleCount, 2);
        for (uint16_t i = 0; i < emitter->handleCount; ++i) {
            const SoundHandle* h = emitter->handles[i];
            EXPECT_FLOAT_EQ(h->minDelay, 0.5f);
            EXPECT_FLOAT_EQ(h->maxDelay, row.mode == 2 ? 0.8f : 0.51f) << "mode " << row.mode;
            EXPECT_FLOAT_EQ(h->pitchNear, -2.0f);
            EXPECT_FLOAT_EQ(h->pitchFar, 3.0f);
            EXPECT_EQ(h->soundFlags & row.set, row.set) << "mode " << row.mode;
            EXPECT_EQ(h->soundFlags & row.clear, 0u) << "mode " << row.mode;
            if (row.mode != 4) {
                EXPECT_EQ(h->transform != nullptr, row.follows) << "mode " << row.mode;
            }
            if (row.mode == 0 || row.mode == 2) {
                EXPECT_FLOAT_EQ(h->position.x, 300.0f);
                EXPECT_FLOAT_EQ(h->position.y, 200.0f);
            }
        }
        EXPECT_TRUE(emitter->ready);
    }
}

// A timed play ends at its limit: faded over the fade-out time when there is one, else stopped;
// a loop count of -1 keeps the sound going until StopEmitter.
TEST_F(SoundEmitterScene, TimedPlayEndsAtItsLimitAndAnEndlessOneIsKeptPlaying)
{
    ASSERT_TRUE(Ready());
    CWendralMasterSoundManagerInGame* master = Master();
    for (float fade : {0.3f, 0.0f}) {
        CWendralSoundEmitter* emitter = Emitter({"hum"}, true, false);
        emitter->fadeOut = fade;
        emitter->repeatCount = 5;
        SetUpEmitter(emitter);
        master->PlayAt(emitter, {}, 2.0f);
        StartNow(emitter->current);
        ASSERT_TRUE(emitter->current->IsStarted());
        Advance(1990);
        emitter->OnSectorUpdate();
        EXPECT_TRUE(emitter->timed);
        EXPECT_TRUE(emitter->current->IsActive());
        EXPECT_FLOAT_EQ(emitter->current->fadeOutMs, 0.0f);
        Advance(10);
        emitter->OnSectorUpdate();
        EXPECT_FALSE(emitter->timed);
        if (fade > 0.0f) {
            EXPECT_FLOAT_EQ(emitter->current->fadeOutMs, 300.0f);
            EXPECT_TRUE(emitter->current->IsActive()) << "fading";
        } else {
            EXPECT_FALSE(emitter->current->IsActive());
        }
        master->StopEmitter(emitter, 1);
        emitter->OnSectorUpdate();
        EXPECT_FALSE(emitter->current->IsActive()) << "not replayed: the loop count is not -1";
    }
    CWendralSoundEmitter* endless = Emitter({"hum"}, true, false);
    endless->repeatCount = -1;
    SetUpEmitter(endless);
    master->PlayAt(endless, {}, 0.0f);
    EXPECT_TRUE(endless->keepPlaying);
    endless->current->Stop();  // the sound ended
    endless->OnSectorUpdate();
    EXPECT_TRUE(endless->current->IsActive()) << "played again";
    master->StopEmitter(endless, 1);
    EXPECT_FALSE(endless->keepPlaying);
    endless->OnSectorUpdate();
    EXPECT_FALSE(endless->current->IsActive());
}

// Leaving or restarting the level stops id-0 emitters at once; "OnStopSoundsById" stops the
// emitters of its id, fading when the flag is 0 and a fade-out time is set.
TEST_F(SoundEmitterScene, LeavingTheLevelStopsIdZeroAndStopByIdStopsItsOwn)
{
    CWendralMasterSoundManagerInGame* master = Master();
    for (int message = 0; message < 2; ++message) {
        CWendralSoundEmitter* idZero = Emitter({"hum"}, true, false, 0);
        CWendralSoundEmitter* idThree = Emitter({"buzz"}, true, false, 3);
        idZero->fadeOut = 1.0f;
        SetUpEmitter(idZero);
        SetUpEmitter(idThree);
        master->PlayAt(idZero, {}, 0.0f);
        master->PlayAt(idThree, {}, 0.0f);
        if (message == 0)
            SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(0));
        else
            SendFrameworkEvent(EventSourceSuspend, NextLevelRequest());
        EXPECT_FALSE(idZero->current->IsActive()) << "stopped at once, message " << message;
        EXPECT_FLOAT_EQ(idZero->current->fadeOutMs, 0.0f);
        EXPECT_TRUE(idThree->current->IsActive());
        master->StopEmitter(idThree, 1);
    }
    CWendralSoundEmitter* fading = Emitter({"hum"}, true, false, 7);
    fading->fadeOut = 0.25f;
    CWendralSoundEmitter* other = Emitter({"buzz"}, true, false, 8);
    SetUpEmitter(fading);
    SetUpEmitter(other);
    master->PlayAt(fading, {}, 0.0f);
    master->PlayAt(other, {}, 0.0f);
    StopSoundsEventData soft{7, 0};
    PostGameEvent("OnStopSoundsById", nullptr, &soft);
    EXPECT_TRUE(fading->current->IsActive());
    EXPECT_FLOAT_EQ(fading->current->fadeOutMs, 250.0f);
    EXPECT_TRUE(other->current->IsActive());
    StopSoundsEventData hard{8, 1};
    PostGameEvent("OnStopSoundsById", nullptr, &hard);
    EXPECT_FALSE(other->current->IsActive());
    PostGameEvent("OnStopSoundsById", nullptr, nullptr);  // a designer's post carries no record
}

// One-shot plays: RandomSound draws the entry from the shared word; without it the first.
TEST_F(SoundEmitterScene, OneShotsPlayTheEntryTheSharedWordPicks)
{
    ASSERT_TRUE(Ready());
    CWendralMasterSoundManagerInGame* master = Master();
    CWendralSoundEmitter* random = Emitter({"hum", "buzz"}, false, true);
    SetUpEmitter(random);
    EXPECT_EQ(random->handleCount, 0) << "a plain emitter owns no handles";
    const char* names[] = {"hum", "buzz"};
    bkRandomSeed = 9;
    uint32_t state = 9;
    const int pick = NextRandom(&state) % 2;
    master->PlayCentred(random);
    EXPECT_EQ(VoicesPlaying(names[pick]), 1);
    EXPECT_EQ(VoicesPlaying(names[1 - pick]), 0);
    CWendralSoundEmitter* first = Emitter({"ping", "hum"}, false, false);
    SetUpEmitter(first);
    master->Play(first, {10.0f, 10.0f, 0.0f, 1.0f});
    EXPECT_EQ(VoicesPlaying("ping"), 1);
    master->Play(Emitter({}, false, true), {});
    master->PlaySampleAt(SampleHash("buzz"), 255, {1.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_EQ(VoicesPlaying("buzz"), pick == 1 ? 1 : 0) << "no game camera: PlaySampleAt plays nothing";
}

// Handles made for callers: CreateAndPlayNamed hashes the name exactly and hands the handle to
// ConfigureAndPlay, which drops the follow mark, sets distances only on a positional handle,
// the fades in milliseconds and the start delays (equal ones moved apart), and plays it;
// CreateAndPlay needs the game camera; StopSoundsByKey releases the handles of its key.
TEST_F(SoundEmitterScene, HandlesMadeForCallersAreConfiguredAndStoppedByKey)
{
    CWendralMasterSoundManagerInGame* master = Master();
    SoundHandle* named = master->CreateAndPlayNamed("Hum", 200, 0.5f, 1.5f, 0.25f, 0.25f, 3);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->nameHash, HashNameExact("Hum"));
    EXPECT_NE(named->nameHash, HashName("Hum")) << "case kept";
    EXPECT_EQ(named->level, 200);
    EXPECT_EQ(named->repeatCount, 3);
    EXPECT_TRUE(named->IsActive());
    EXPECT_FLOAT_EQ(named->fadeInMs, 500.0f);
    EXPECT_FLOAT_EQ(named->fadeOutMs, 1500.0f);
    EXPECT_FLOAT_EQ(named->minDelay, 0.25f);
    EXPECT_FLOAT_EQ(named->maxDelay, 0.26f);
    EXPECT_FLOAT_EQ(named->maxDistance, kSoundDefaultMaxDistance) << "not positional: distances kept";

    SoundHandle* own = context_->CreateSound(kAnyPackage, SampleHash("hum"), 5, 255, kSoundFollow, nullptr);
    ASSERT_NE(own, nullptr);
    own->AddRef();  // the test's, past the release by key
    own->SetPosition({960.0f, 540.0f, 750.0f, 1.0f});
    EXPECT_EQ(master->ConfigureAndPlay(own, 0.0f, 0.0f, 0.1f, 0.4f), own);
    EXPECT_EQ(own->soundFlags & kSoundFollow, 0u);
    EXPECT_FLOAT_EQ(own->minDistance, 19999.0f);
    EXPECT_FLOAT_EQ(own->maxDistance, 90000.0f);
    EXPECT_FLOAT_EQ(own->maxDelay, 0.4f);
    EXPECT_TRUE(own->IsActive());

    EXPECT_EQ(master->CreateAndPlay(SampleHash("hum"), 255, {}, 0.0f, 0.0f, 0.1f, 0.1f, 0), nullptr)
        << "no game camera";
    const int before = context_->HandleCount();
    master->StopSoundsByKey(5);
    EXPECT_EQ(context_->HandleCount(), before - 1);
    EXPECT_FALSE(own->IsActive());
    EXPECT_TRUE(named->IsActive()) << "another key";
    own->Release();
}

// Without handles (plain, empty list, or a list the context made none of) PlayAt, StopEmitter
// and the frame update do nothing; nothing divides by a count of 0.
TEST_F(SoundEmitterScene, EmittersWithoutHandlesDoNothing)
{
    CWendralMasterSoundManagerInGame* master = Master();
    CWendralSoundEmitter* empty = Emitter({}, true, true);
    SetUpEmitter(empty);
    CWendralSoundEmitter* plain = Emitter({"hum"}, false, true);
    SetUpEmitter(plain);
    for (CWendralSoundEmitter* e : {empty, plain}) {
        master->PlayAt(e, {}, 1.0f);
        master->StopEmitter(e, 0);
        e->OnSectorUpdate();
        EXPECT_EQ(e->current, nullptr);
        EXPECT_FALSE(e->timed);
    }
    master->PlayAt(nullptr, {}, 1.0f);
    master->Play(nullptr, {});
    EXPECT_EQ(master->ConfigureAndPlay(nullptr, 0.0f, 0.0f, 0.1f, 0.1f), nullptr);
}

// The sector calls the frame update only of emitters that can use it: one with a handle of
// its own (managed, with a sound) or of the engine base's. Run through the node's real
// dispatch, a timed play still ends at its limit.
TEST_F(SoundEmitterScene, OnlyEmittersWithAHandleAskForTheFrameUpdate)
{
    ASSERT_TRUE(Ready());
    CWendralMasterSoundManagerInGame* master = Master();
    struct Case {
        const char* name;
        std::vector<std::string> sounds;
        bool managed;
        bool engineSound;
        bool asks;
    };
    const Case cases[] = {
        {"plain", {"hum"}, false, false, false},
        {"managed without sounds", {}, true, false, false},
        {"managed", {"hum"}, true, false, true},
        {"plain with the engine's own sound", {"hum"}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWendralSoundEmitter* emitter = Emitter(c.sounds, c.managed, false);
        if (c.engineSound) {
            emitter->soundHash = SampleHash("buzz");
            emitter->Notify(&world_, 0);
            ASSERT_NE(emitter->handle, nullptr);
        }
        EXPECT_NE(emitter->flags & kCallbackSectorUpdate, 0) << "asked for until set up";
        SetUpEmitter(emitter);
        EXPECT_EQ((emitter->flags & kCallbackSectorUpdate) != 0, c.asks);
        EXPECT_EQ((emitter->node->Behaviours().mask & kCallbackSectorUpdate) != 0, c.asks)
            << "the node's block calls what its behaviours ask for";
    }
    // Once the engine base makes a sound of its own at a later load stage (after a stage reset),
    // a plain emitter asks for the update again.
    CWendralSoundEmitter* later = Emitter({"hum"}, false, false);
    SetUpEmitter(later);
    ASSERT_EQ(later->flags & kCallbackSectorUpdate, 0);
    later->soundHash = SampleHash("buzz");
    later->Notify(&world_, 0);
    ASSERT_NE(later->handle, nullptr);
    EXPECT_NE(later->flags & kCallbackSectorUpdate, 0);
    CWendralSoundEmitter* timed = Emitter({"hum"}, true, false);
    SetUpEmitter(timed);
    master->PlayAt(timed, {}, 0.5f);
    StartNow(timed->current);
    ASSERT_TRUE(timed->current->IsStarted());
    Advance(500);
    timed->node->Behaviours().CallSectorUpdateChain();
    EXPECT_FALSE(timed->timed);
    EXPECT_FALSE(timed->current->IsActive()) << "stopped at its limit by the sector's call";
}

// SetVoicePitch raises every voice of the handle but the first, which keeps PlayAt's pitch: a
// patch's later sounds, set before the start (as a pickup does right after PlayAt) or while
// playing, until the next PlayAt sets one pitch again. A sample's handle plays one voice, which
// keeps its pitch.
TEST_F(SoundEmitterScene, SetVoicePitchRaisesEveryVoiceButTheFirst)
{
    ASSERT_TRUE(Ready());
    test_support::WrittenBank bank;
    test_support::WrittenPatch trio;
    trio.nameHash = SampleHash("trio");
    for (const char* sample : {"hum", "buzz", "ping"}) {
        test_support::WrittenSound sound;
        sound.sampleHash = SampleHash(sample);
        trio.sounds.push_back(sound);
    }
    bank.patches.push_back(trio);
    ASSERT_NE(scene_.Load({}, {{"pitches", test_support::SoundBankRecord(bank)}}, "pitches.pc"), nullptr);
    CWendralMasterSoundManagerInGame* master = Master();
    // The frequency each voice of the handle's device buffer plays at, in the order of the
    // patch's sounds, after the sound layer's next update.
    auto frequencies = [&](const SoundHandle* handle) {
        Advance(20);
        bsUpdateSoundBanks(int(sound_bank_test::g_ticks));
        std::vector<double> heard;
        if (handle->patch == nullptr) {
            heard.push_back(double(test_support::VoiceBufferFrequency(handle->voice)));
            return heard;
        }
        const SoundInstance* instances = bsGetSoundInstances();
        for (uint32_t s = 0; s < handle->patch->count; ++s)
            for (int i = 0; i < bsGetMaxSoundInstances(); ++i)
                if (instances[i].id == handle->voice && instances[i].sound == &handle->patch->sounds[s] &&
                    instances[i].voice >= 0)
                    heard.push_back(double(test_support::VoiceBufferFrequency(instances[i].voice)));
        return heard;
    };
    // The tones' rate shifted by whole semitones, which the engine's pitch scale takes exactly.
    auto shifted = [](double semitones) { return 22050.0 * std::pow(2.0, semitones / 12.0); };

    // PlayAt's pitch (both ends 2, so the draw gives 2) stays the first voice's.
    CWendralSoundEmitter* patch = Emitter({"trio"}, true, false);
    patch->pitchMin = 2.0f;
    patch->pitchMax = 2.0f;
    SetUpEmitter(patch);
    ASSERT_NE(patch->current->patch, nullptr);
    master->PlayAt(patch, {}, 0.0f);
    master->SetVoicePitch(patch, 7.0f);
    StartNow(patch->current);
    std::vector<double> heard = frequencies(patch->current);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_NEAR(heard[0], shifted(2.0), 1.0) << "the first voice at PlayAt's pitch";
    EXPECT_NEAR(heard[1], shifted(7.0), 1.0) << "set before the start";
    EXPECT_NEAR(heard[2], shifted(7.0), 1.0);
    const double first = heard[0];

    master->SetVoicePitch(patch, -5.0f);
    heard = frequencies(patch->current);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], first) << "the first voice keeps its pitch";
    EXPECT_NEAR(heard[1], shifted(-5.0), 1.0) << "set while playing";
    EXPECT_NEAR(heard[2], shifted(-5.0), 1.0);

    master->PlayAt(patch, {}, 0.0f);
    StartNow(patch->current);
    heard = frequencies(patch->current);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_NEAR(heard[0], shifted(2.0), 1.0) << "played again, one pitch for all";
    EXPECT_EQ(heard[1], heard[0]);
    EXPECT_EQ(heard[2], heard[0]);

    CWendralSoundEmitter* sample = Emitter({"hum"}, true, false);
    SetUpEmitter(sample);
    master->PlayAt(sample, {}, 0.0f);
    StartNow(sample->current);
    const double before = frequencies(sample->current).at(0);
    master->SetVoicePitch(sample, 7.0f);
    EXPECT_EQ(frequencies(sample->current).at(0), before);

    CWendralSoundEmitter* plain = Emitter({"trio"}, false, false);
    SetUpEmitter(plain);
    master->SetVoicePitch(plain, 7.0f);  // no handle: nothing to write
    master->SetVoicePitch(nullptr, 7.0f);
}

// The pitch PlayAt draws reaches every voice of a patch handle from its first start, when the
// patch's instances are made but have no voices yet, and at its replay: read back from the
// device buffers, the tone's rate shifted by the semitones (whole ones, which the engine's
// pitch scale takes exactly; both ends of the range alike, so the draw gives that pitch).
TEST_F(SoundEmitterScene, PlayAtsPitchReachesEveryVoiceOfAPatchFromItsFirstStart)
{
    ASSERT_TRUE(Ready());
    test_support::WrittenBank bank;
    test_support::WrittenPatch pair;
    pair.nameHash = SampleHash("pair");
    for (const char* name : {"hum", "buzz"}) {
        test_support::WrittenSound sound;
        sound.sampleHash = SampleHash(name);
        pair.sounds.push_back(sound);
    }
    bank.patches.push_back(pair);
    ASSERT_NE(scene_.Load({}, {{"pairs", test_support::SoundBankRecord(bank)}}, "pairs.pc"), nullptr);
    CWendralMasterSoundManagerInGame* master = Master();
    for (float semitones : {5.0f, -7.0f, 12.0f}) {
        CWendralSoundEmitter* emitter = Emitter({"pair"}, true, false);
        emitter->pitchMin = semitones;
        emitter->pitchMax = semitones;
        SetUpEmitter(emitter);
        ASSERT_NE(emitter->current->patch, nullptr);
        const double expected = 22050.0 * std::pow(2.0, double(semitones) / 12.0);
        for (const char* start : {"first start", "replay"}) {
            SCOPED_TRACE(testing::Message() << semitones << " semitones, " << start);
            master->PlayAt(emitter, {}, 0.0f);
            StartNow(emitter->current);
            Advance(20);
            bsUpdateSoundBanks(int(sound_bank_test::g_ticks));
            const SoundInstance* instances = bsGetSoundInstances();
            int voices = 0;
            for (int i = 0; i < bsGetMaxSoundInstances(); ++i) {
                if (instances[i].id != emitter->current->voice || instances[i].voice < 0)
                    continue;
                ++voices;
                EXPECT_NEAR(double(test_support::VoiceBufferFrequency(instances[i].voice)), expected, 1.0);
            }
            EXPECT_EQ(voices, 2);
        }
        master->StopEmitter(emitter, 1);
    }
}

// Every call reaches the master through a check: without one the emitter plays nothing and
// the level hears of it once.
TEST_F(SoundEmitterScene, WithoutAMasterNothingPlaysAndTheLevelIsToldOnce)
{
    test_support::MessageCapture messages;
    CWendralSoundEmitter* emitter = Emitter({"hum"}, true, false);
    emitter->data.playOnShow = 1;
    emitter->data.playOnEnable = 1;
    SetUpEmitter(emitter);
    const std::string warning = "Sounds: no in-game master sound manager";
    emitter->OnShow(true);
    emitter->OnEnable(true);
    EXPECT_FALSE(emitter->current->IsActive());
    EXPECT_EQ(messages.CountStartingWith(warning), 1);
    CWendralMasterSoundManagerInGame* master = Master();
    emitter->OnShow(true);
    EXPECT_TRUE(emitter->current->IsActive()) << "played through the master";
    EXPECT_EQ(MasterSoundSlot(MasterSoundCaller::kActions), master);
    EXPECT_EQ(GetInGameSoundManager(), master);
    master->node->RemoveBehaviour(master, 0, 1);
    EXPECT_EQ(MasterSoundSlot(MasterSoundCaller::kManagers), nullptr);
    EXPECT_EQ(GetInGameSoundManager(), nullptr);
    emitter->OnShow(true);
    EXPECT_EQ(messages.CountStartingWith(warning), 2) << "told again once the level has lost its master";
}

// The context controller: opening page 19 pauses the world's sounds, another page does not; the
// menus stopping with a flag resumes them.
TEST_F(SoundEmitterScene, ControllerPausesOnPageNineteenAndResumesWhenTheMenusStop)
{
    CWendralMasterSoundManagerInGame* master = Master();
    CQWorldNode* node = Node(0.0f, 0.0f);
    auto* controller = new CWendralSoundContextController(node);
    node->AddBehaviour(controller);
    controller->Notify(&world_, 2);
    CWendralSoundEmitter* emitter = Emitter({"hum"}, true, false);
    SetUpEmitter(emitter);
    master->PlayAt(emitter, {}, 0.0f);
    const auto paused = [&] { return (emitter->current->soundFlags & kSoundPaused) != 0; };
    SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(5, nullptr, 0));
    EXPECT_FALSE(paused());
    SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(19, nullptr, 0));
    EXPECT_TRUE(paused());
    SendFrameworkEvent(EventSourceMenuSystems, korvex::framework::menu::CloseMenusRequest(0));
    EXPECT_TRUE(paused());
    SendFrameworkEvent(EventSourceMenuSystems, korvex::framework::menu::CloseMenusRequest(1));
    EXPECT_FALSE(paused());
}

} // namespace
