// The sound emitter with the engine's sound handles (no sound loaded, so a handle only keeps its
// state) and a recording media port for the listener: when it is audible, how it makes and
// places its handle, how it starts and fades with the listener, enabling, dormancy and its
// sector, and how the world's sound context holds its handle.

#include "engine/behaviours/sound_emitter.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/sound_context.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/sound_layer_recorder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::CaseNameFrom;
using test_support::DesignerDataWriter;
using test_support::LoggingBehaviour;
using test_support::RecordingSoundLayer;
using test_support::TestWorld;

constexpr int32_t kSoundSentinel = 0x50E;

class SoundEmitterTest : public testing::Test {
protected:
    SoundEmitterTest() : fixture_(64)
    {
        context_ = new CQSoundContext;
        world_.soundContext = context_;  // the world deletes it
        sector_ = world_.MakeSector("Cellar", 2);
        otherSector_ = world_.MakeSector("Attic", 3);
    }
    ~SoundEmitterTest() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }
    // An enabled node at (x, 0, 0) carrying an emitter of the sound "drip".
    CQBehaviourSoundEmitter* Emitter(float x = 0.0f, uint32_t sound = HashName("drip"))
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 0);
        auto* t = new Transform(0);
        t->AddRef(0);
        t->SetPositionXYZ(x, 0.0f, 0.0f);
        node->TransformField() = t;
        node->BaseTransform() = t;
        nodes_.push_back(node);
        auto* emitter = new CQBehaviourSoundEmitter(node);
        node->AddBehaviour(emitter);
        emitter->soundHash = sound;
        return emitter;
    }
    void Listen(float x) { layer_.listener = {x, 0.0f, 0.0f, 1.0f}; }
    // Stage 0 makes the handle; the world stage arms the emitter and its first update is skipped.
    SoundHandle* Made(CQBehaviourSoundEmitter* emitter)
    {
        emitter->Notify(&world_, 0);
        emitter->OnWorldStage(1);
        emitter->OnSectorUpdate();
        return emitter->handle;
    }

    BehaviourFixture fixture_;
    RecordingSoundLayer layer_;
    TestWorld world_;
    CQSoundContext* context_ = nullptr;
    CQSector* sector_ = nullptr;
    CQSector* otherSector_ = nullptr;
    LoggingBehaviour roomA_{nullptr, 32, "room a"};
    LoggingBehaviour roomB_{nullptr, 32, "room b"};
    std::vector<CQWorldNode*> nodes_;
};

// Audibility: one table of distance, rooms, sectors and the test asked for.

enum class Rooms { SameRoom, OtherRooms, EmitterWithoutRoom, NoCurrentRoom };
enum class Sectors { Same, Other, NoCurrent };

struct AudibilityCase {
    const char* name;
    float distance;
    Rooms rooms;
    Sectors sectors;
    int32_t test;
    bool audible;
};

void PrintTo(const AudibilityCase& c, std::ostream* os)
{
    *os << c.name;
}

class Audibility : public SoundEmitterTest, public testing::WithParamInterface<AudibilityCase> {};

TEST_P(Audibility, StrictlyWithinTheMaximumDistanceAndWhereTheTestAsks)
{
    const AudibilityCase& c = GetParam();
    CQBehaviourSoundEmitter* emitter = Emitter(100.0f);
    emitter->audibilityTest = c.test;
    Listen(100.0f - c.distance);
    CQWorldNode* node = emitter->node;
    node->Room() = c.rooms == Rooms::EmitterWithoutRoom ? nullptr : &roomA_;
    world_.currentRoom = c.rooms == Rooms::NoCurrentRoom ? nullptr : c.rooms == Rooms::OtherRooms ? &roomB_ : &roomA_;
    world_.currentSector = c.sectors == Sectors::NoCurrent ? nullptr : c.sectors == Sectors::Other ? otherSector_ : sector_;

    EXPECT_EQ(emitter->IsAudible(true), c.audible);
    EXPECT_FLOAT_EQ(emitter->listenerOffset.x, c.distance) << "the emitter's position minus the listener's";
    world_.currentRoom = nullptr;
    world_.currentSector = nullptr;
    node->Room() = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Audibility,
    testing::Values(
        AudibilityCase{"just_inside", 199.9f, Rooms::SameRoom, Sectors::Same, kAudibleByDistance, true},
        AudibilityCase{"at_the_maximum", 200.0f, Rooms::SameRoom, Sectors::Same, kAudibleByDistance, false},
        AudibilityCase{"at_the_emitter", 0.0f, Rooms::SameRoom, Sectors::Same, kAudibleByDistance, true},
        AudibilityCase{"distance_only_ignores_rooms", 10.0f, Rooms::OtherRooms, Sectors::Other, kAudibleByDistance,
                       true},
        AudibilityCase{"other_room_near", 1.0f, Rooms::OtherRooms, Sectors::Same, kAudibleInListenerRoom, false},
        AudibilityCase{"same_room_near", 1.0f, Rooms::SameRoom, Sectors::Same, kAudibleInListenerRoom, true},
        AudibilityCase{"same_room_too_far", 250.0f, Rooms::SameRoom, Sectors::Same, kAudibleInListenerRoom, false},
        AudibilityCase{"emitter_without_room", 1.0f, Rooms::EmitterWithoutRoom, Sectors::Same, kAudibleInListenerRoom,
                       true},
        AudibilityCase{"listener_without_room", 1.0f, Rooms::NoCurrentRoom, Sectors::Same, kAudibleInListenerRoom,
                       true},
        AudibilityCase{"other_sector_near", 1.0f, Rooms::SameRoom, Sectors::Other, kAudibleInListenerSector, false},
        AudibilityCase{"same_sector", 1.0f, Rooms::OtherRooms, Sectors::Same, kAudibleInListenerSector, true},
        AudibilityCase{"no_current_sector", 1.0f, Rooms::SameRoom, Sectors::NoCurrent, kAudibleInListenerSector,
                       true}),
    CaseNameFrom(&AudibilityCase::name));

TEST_F(SoundEmitterTest, TheListenerIsReadUnderTheAudioLock)
{
    CQBehaviourSoundEmitter* emitter = Emitter();
    Made(emitter);
    emitter->OnSectorUpdate();
    EXPECT_GT(layer_.listenerReads, 0);
    EXPECT_EQ(layer_.listenerReadsLocked, layer_.listenerReads) << "every read found the lock held";
    emitter->IsAudible(false);
    EXPECT_EQ(layer_.listenerReadsLocked, layer_.listenerReads - 1) << "unless the caller holds it";
}

TEST_F(SoundEmitterTest, StageZeroMakesAHandleUnderEngineAudioAndStartsItWhenAudible)
{
    CQBehaviourSoundEmitter* emitter = Emitter();
    emitter->minDistance = 12.0f;
    emitter->maxDistance = 120.0f;
    emitter->volume = 90;
    emitter->startDelayMin = 0.25f;
    emitter->startDelayMax = 0.75f;
    emitter->repeatCount = 3;
    emitter->pitchMin = 0.9f;
    emitter->pitchMax = 1.1f;
    emitter->options |= kEmitterVoiceOption;
    emitter->Notify(&world_, 2);
    EXPECT_EQ(emitter->handle, nullptr) << "only stage 0 makes it";
    emitter->Notify(&world_, 0);
    SoundHandle* handle = emitter->handle;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->nameHash, HashName("drip"));
    EXPECT_EQ(handle->minDistance, 12.0f);
    EXPECT_EQ(handle->maxDistance, 120.0f);
    EXPECT_NE(handle->soundFlags & kSoundOwnDistances, 0u);
    EXPECT_EQ(handle->level, 90);
    EXPECT_EQ(handle->minDelay, 0.25f);
    EXPECT_EQ(handle->maxDelay, 0.75f);
    EXPECT_EQ(handle->repeatCount, 3);
    EXPECT_EQ(handle->pitchNear, 0.9f);
    EXPECT_EQ(handle->pitchFar, 1.1f);
    EXPECT_NE(handle->soundFlags & kSoundPlayFlag200, 0u);
    EXPECT_EQ(context_->First(), handle);
    EXPECT_EQ(handle->owner, context_);
    EXPECT_TRUE(handle->IsActive()) << "played";
    EXPECT_EQ(handle->fadeInMs, 0.0f);
    EXPECT_NE(emitter->options & kEmitterPlaying, 0u);
}

TEST_F(SoundEmitterTest, AnEmitterWithoutASoundNeverMakesAHandle)
{
    CQBehaviourSoundEmitter* emitter = Emitter(0.0f, 0);
    Made(emitter);
    emitter->OnSectorUpdate();
    EXPECT_EQ(emitter->handle, nullptr);
    EXPECT_EQ(context_->HandleCount(), 0);
}

struct PlacementCase {
    const char* name;
    int32_t mode;
    uint32_t flags;  // positional 0x1, follow 0x10, no panning 0x20
    bool attached;   // follows the node's transform (else a fixed copy of its position, if positional)
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class HandlePlacement : public SoundEmitterTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(HandlePlacement, PlacesTheHandleAsTheModeSays)
{
    const PlacementCase& c = GetParam();
    CQBehaviourSoundEmitter* emitter = Emitter(7.0f);
    emitter->placementMode = c.mode;
    Listen(57.0f);
    emitter->Notify(&world_, 0);
    SoundHandle* handle = emitter->handle;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->soundFlags & (kSoundPositional | kSoundFollow | kSoundNoPan), c.flags);
    EXPECT_EQ(handle->transform != nullptr, c.attached);
    if (c.attached) {
        EXPECT_EQ(handle->transform, emitter->node->TransformField());
    }
    if ((c.flags & kSoundPositional) && !c.attached) {
        EXPECT_EQ(handle->position.x, 7.0f) << "a copy of the node's position";
    }
    EXPECT_FLOAT_EQ(emitter->listenerOffset.x, -50.0f) << "measured from the node whatever the mode";
}

INSTANTIATE_TEST_SUITE_P(Modes, HandlePlacement,
                         testing::Values(PlacementCase{"fixed", 0, 0x21, false},
                                         PlacementCase{"following", 1, 0x31, true},
                                         PlacementCase{"fixed_plain", 2, 0x01, false},
                                         PlacementCase{"following_plain", 3, 0x11, true},
                                         // Made attached, then told it has no position.
                                         PlacementCase{"without_position", 4, 0x00, true},
                                         PlacementCase{"unknown_mode", 9, 0x01, true}),
                         CaseNameFrom(&PlacementCase::name));

TEST_F(SoundEmitterTest, TheFirstUpdateAfterArmingDoesNothing)
{
    CQBehaviourSoundEmitter* emitter = Emitter();
    Listen(500.0f);
    emitter->Notify(&world_, 0);
    Listen(0.0f);
    const int reads = layer_.listenerReads;
    emitter->OnSectorUpdate();
    EXPECT_EQ(layer_.listenerReads, reads) << "not armed yet";
    emitter->OnWorldStage(1);
    emitter->OnSectorUpdate();
    EXPECT_EQ(layer_.listenerReads, reads) << "skipped";
    EXPECT_EQ(emitter->options & kEmitterPlaying, 0u);
    emitter->OnSectorUpdate();
    EXPECT_EQ(layer_.listenerReads, reads + 1);
    EXPECT_NE(emitter->options & kEmitterPlaying, 0u) << "the second update starts it";
}

struct FadeCase {
    const char* name;
    float fadeOut;
    float fadeOutMs;
    bool stopped;  // at once; with a fade-out the handle ramps down and stops by itself
};

void PrintTo(const FadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeavingRange : public SoundEmitterTest, public testing::WithParamInterface<FadeCase> {};

TEST_P(LeavingRange, FadesOutOrStopsAndStartsAgainWithFadeIn)
{
    const FadeCase& c = GetParam();
    CQBehaviourSoundEmitter* emitter = Emitter();
    emitter->fadeOut = c.fadeOut;
    emitter->fadeIn = 0.25f;
    SoundHandle* handle = Made(emitter);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(emitter->options & kEmitterPlaying, 0u);
    Listen(300.0f);
    emitter->OnSectorUpdate();
    EXPECT_EQ(handle->fadeOutMs, c.fadeOutMs);
    EXPECT_EQ(handle->IsActive(), !c.stopped);
    EXPECT_EQ(emitter->options & kEmitterPlaying, 0u);
    Listen(10.0f);
    emitter->OnSectorUpdate();
    EXPECT_TRUE(handle->IsActive());
    EXPECT_EQ(handle->fadeInMs, 250.0f) << "fade-in given in milliseconds";
    EXPECT_EQ(handle->fadeOutMs, 0.0f) << "a play ends the fade-out";
}

INSTANTIATE_TEST_SUITE_P(Fades, LeavingRange,
                         testing::Values(FadeCase{"half_a_second", 0.5f, 500.0f, false},
                                         FadeCase{"none", 0.0f, 0.0f, true}),
                         CaseNameFrom(&FadeCase::name));

TEST_F(SoundEmitterTest, DisablingFadesOutAndEnablingRestartsWhateverTheDistance)
{
    CQBehaviourSoundEmitter* emitter = Emitter();
    emitter->fadeOut = 0.5f;
    SoundHandle* handle = Made(emitter);
    ASSERT_NE(handle, nullptr);
    CQWorldNode* node = emitter->node;
    node->Enable(0, 0);
    EXPECT_EQ(handle->fadeOutMs, 500.0f);
    EXPECT_EQ(emitter->options & kEmitterPlaying, 0u);

    Listen(1000.0f);
    handle->Stop();
    node->Enable(1, 0);
    EXPECT_TRUE(handle->IsActive()) << "started out of range";
    EXPECT_NE(emitter->options & kEmitterPlaying, 0u);
    handle->fadeOutMs = 0.0f;
    emitter->OnSectorUpdate();
    EXPECT_EQ(handle->fadeOutMs, 500.0f) << "the next update fades it out";
}

TEST_F(SoundEmitterTest, DormancyAndLeavingTheSectorFadeOut)
{
    CQBehaviourSoundEmitter* emitter = Emitter();
    SoundHandle* handle = Made(emitter);
    ASSERT_NE(handle, nullptr);
    emitter->SetDormant(false);
    EXPECT_TRUE(handle->IsActive()) << "waking changes nothing";
    emitter->SetDormant(true);
    EXPECT_FALSE(handle->IsActive());
    handle->Play();
    emitter->SetDormant(true);
    EXPECT_TRUE(handle->IsActive()) << "only a playing emitter fades";
    handle->Stop();
    emitter->OnSectorUpdate();
    ASSERT_NE(emitter->options & kEmitterPlaying, 0u);
    ASSERT_TRUE(handle->IsActive());
    emitter->OnSectorUnbound();
    EXPECT_FALSE(handle->IsActive());
    EXPECT_EQ(emitter->options & kEmitterPlaying, 0u);
}

TEST_F(SoundEmitterTest, TheHandleFollowsTheNodeIntoAndOutOfTheWorld)
{
    CQBehaviourSoundEmitter* emitter = Emitter();
    SoundHandle* handle = Made(emitter);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(handle->refCount, 2) << "the emitter's and the list's";
    emitter->OnRemoveFromWorld(&world_);
    EXPECT_EQ(context_->HandleCount(), 0);
    EXPECT_EQ(handle->owner, nullptr);
    EXPECT_EQ(handle->refCount, 1) << "the list's reference went with it";
    emitter->OnAddToWorld(&world_);
    EXPECT_EQ(context_->First(), handle);
    emitter->OnAddToWorld(&world_);
    EXPECT_EQ(context_->HandleCount(), 1);
    EXPECT_EQ(handle->refCount, 2);
}

TEST_F(SoundEmitterTest, StageZeroResetStopsAndReleasesTheHandle)
{
    CQBehaviourSoundEmitter* emitter = Emitter();
    ASSERT_NE(Made(emitter), nullptr);
    emitter->OnStageReset(3);
    EXPECT_NE(emitter->handle, nullptr);
    emitter->OnStageReset(0);
    EXPECT_EQ(emitter->handle, nullptr);
    EXPECT_EQ(context_->HandleCount(), 0) << "the context keeps no released handle";
    emitter->Notify(&world_, 0);
    EXPECT_NE(emitter->handle, nullptr) << "the next stage 0 makes a new one";
    EXPECT_EQ(context_->HandleCount(), 1);
}

TEST_F(SoundEmitterTest, AContextGoingFirstLeavesTheEmitterItsHandle)
{
    CQBehaviourSoundEmitter* emitter = Emitter();
    SoundHandle* handle = Made(emitter);
    ASSERT_NE(handle, nullptr);
    world_.soundContext = nullptr;
    delete context_;
    context_ = nullptr;
    EXPECT_EQ(handle->owner, nullptr);
    EXPECT_EQ(handle->refCount, 1) << "the emitter's own";
    EXPECT_FALSE(handle->IsActive()) << "released sounds stop";
    emitter->OnStageReset(0);
    EXPECT_EQ(emitter->handle, nullptr);
}

TEST_F(SoundEmitterTest, DesignerDataIsReadWholeAndOptionsAreAdded)
{
    DesignerDataWriter data(true);
    data.Int(80).Float(0.5f).Float(0.25f).Float(5.0f).Float(55.0f).Float(0.1f).Float(0.2f).Float(0.8f).Float(1.2f);
    data.Int(2).String("tap").Int(3).Int(1).Int(kAudibleInListenerRoom).Float(1.5f).Float(2.5f);
    data.Int(0x100).Int(1).Int(0);  // taken as bytes: 0x100 is 0
    data.Float(3.0f).Float(4.0f).Float(5.0f).Hash(0x6A).Float(6.0f).Int(1).Int(2).Hash(0x7B).Int(0).Hash(0x8C);
    data.Float(7.0f).Int(kSoundSentinel);
    std::vector<uint8_t> bytes = data.Bytes();
    world_.reader = CQDataReader();
    world_.reader.StartStream(bytes.data(), bytes.size());
    CQBehaviourSoundEmitter* emitter = Emitter();
    emitter->options = kEmitterOption4 | kEmitterArmed;
    emitter->ReadData(&world_);
    EXPECT_EQ(world_.reader.ReadInt(), kSoundSentinel);
    EXPECT_EQ(emitter->volume, 80);
    EXPECT_EQ(emitter->levelB, 0.25f);
    EXPECT_EQ(emitter->maxDistance, 55.0f);
    EXPECT_EQ(emitter->pitchMax, 1.2f);
    EXPECT_EQ(emitter->repeatCount, 2);
    EXPECT_EQ(emitter->soundHash, HashName("tap"));
    EXPECT_EQ(emitter->placementMode, 3);
    EXPECT_EQ(emitter->audibilityTest, kAudibleInListenerRoom);
    EXPECT_EQ(emitter->fadeOut, 2.5f);
    EXPECT_EQ(emitter->groupHash, 0x6Au);
    EXPECT_EQ(emitter->serviceMode, 2);
    EXPECT_EQ(emitter->roomListHash, 0x7Bu);
    EXPECT_EQ(emitter->splineListHash, 0x8Cu);
    EXPECT_EQ(emitter->serviceG, 7.0f);
    EXPECT_EQ(emitter->options, kEmitterOption4 | kEmitterArmed | kEmitterVoiceOption | kEmitterOption40 |
                                    kEmitterOption80)
        << "bits already set stay";
}

TEST_F(SoundEmitterTest, CreationWordsReplaceTheOptionsAndCopiesKeepTheTargetsRoomSettings)
{
    SoundEmitterCreationRecord record;
    record.levelA = 0.3f;
    record.maxDistance = 80.0f;
    record.fadeOut = 1.0f;
    record.serviceG = 9.0f;
    record.volume = 42;
    record.soundHash = 0x50;
    record.optionFlags = kEmitterVoiceOption;
    record.placementMode = 2;
    CQBehaviourSoundEmitter* source = Emitter();
    source->audibilityTest = kAudibleInListenerSector;
    source->options = kEmitterOption4 | kEmitterOption20;
    source->ReadEntityData(&record, 0);
    EXPECT_EQ(source->options, kEmitterVoiceOption);
    EXPECT_EQ(source->volume, 42);
    EXPECT_EQ(source->maxDistance, 80.0f);
    EXPECT_EQ(source->serviceG, 9.0f);
    EXPECT_EQ(source->audibilityTest, kAudibleInListenerSector) << "not in the creation words";
    source->roomListHash = 0x99;
    source->levelB = 0.6f;
    source->Notify(&world_, 0);
    ASSERT_NE(source->handle, nullptr);

    CQBehaviourSoundEmitter* copy = Emitter(0.0f, 0);
    source->CopyTo(copy, sector_, copy->node, nullptr);
    EXPECT_EQ(copy->soundHash, 0x50u);
    EXPECT_EQ(copy->fadeOut, 1.0f);
    EXPECT_EQ(copy->placementMode, 2);
    EXPECT_EQ(copy->audibilityTest, kAudibleByDistance);
    EXPECT_EQ(copy->roomListHash, 0u);
    EXPECT_EQ(copy->levelB, 0.0f);
    EXPECT_EQ(copy->handle, nullptr) << "the copy makes its own at its stage 0";
}


// Every float of the emitter's designer data reaches the sound layer's integers: one that is
// not finite is refused where it is read, with one message naming the node and the field, and
// the field keeps its default while the rest of the record is read in step.
struct NonFiniteFieldCase {
    const char* name;
    int field;  // index among the record's fifteen floats, in stream order
    float value;
};

void PrintTo(const NonFiniteFieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundEmitterNonFiniteField : public SoundEmitterTest, public testing::WithParamInterface<NonFiniteFieldCase> {};

TEST_P(SoundEmitterNonFiniteField, IsRefusedWithOneMessageAndTheDefaultKept)
{
    struct Field {
        const char* label;
        float CQBehaviourSoundEmitter::*member;
    };
    const Field fields[] = {
        {"level a", &CQBehaviourSoundEmitter::levelA},
        {"level b", &CQBehaviourSoundEmitter::levelB},
        {"minimum distance", &CQBehaviourSoundEmitter::minDistance},
        {"maximum distance", &CQBehaviourSoundEmitter::maxDistance},
        {"minimum start delay", &CQBehaviourSoundEmitter::startDelayMin},
        {"maximum start delay", &CQBehaviourSoundEmitter::startDelayMax},
        {"pitch near", &CQBehaviourSoundEmitter::pitchMin},
        {"pitch far", &CQBehaviourSoundEmitter::pitchMax},
        {"fade-in time", &CQBehaviourSoundEmitter::fadeIn},
        {"fade-out time", &CQBehaviourSoundEmitter::fadeOut},
        {"service value c", &CQBehaviourSoundEmitter::serviceC},
        {"service value d", &CQBehaviourSoundEmitter::serviceD},
        {"service value e", &CQBehaviourSoundEmitter::serviceE},
        {"service value f", &CQBehaviourSoundEmitter::serviceF},
        {"service value g", &CQBehaviourSoundEmitter::serviceG},
    };
    const NonFiniteFieldCase& c = GetParam();
    // Stored values 11, 12, ... 25; the damaged one in their place.
    float stored[15];
    for (int i = 0; i < 15; ++i)
        stored[i] = float(11 + i);
    stored[c.field] = c.value;
    DesignerDataWriter data(true);
    data.Int(80);
    for (int i = 0; i < 8; ++i)
        data.Float(stored[i]);
    data.Int(2).String("tap").Int(3).Int(1).Int(kAudibleInListenerRoom).Float(stored[8]).Float(stored[9]);
    data.Int(0).Int(0).Int(0).Float(stored[10]).Float(stored[11]).Float(stored[12]).Hash(0x6A).Float(stored[13]);
    data.Int(0).Int(2).Hash(0x7B).Int(0).Hash(0x8C).Float(stored[14]).Int(kSoundSentinel);
    const std::vector<uint8_t> bytes = data.Bytes();
    world_.reader = CQDataReader();
    world_.reader.StartStream(bytes.data(), bytes.size());
    CQBehaviourSoundEmitter* emitter = Emitter();
    emitter->node->NameHashField() = HashName("Drip");
    const CQBehaviourSoundEmitter& defaults = *Emitter(0.0f, 0);
    test_support::MessageCapture messages;
    emitter->ReadData(&world_);
    EXPECT_EQ(world_.reader.ReadInt(), kSoundSentinel) << "read in step";
    char expected[128];
    std::snprintf(expected, sizeof expected, "CQBehaviourSoundEmitter::ReadData: node %08x: %s is not finite",
                  HashName("Drip"), fields[c.field].label);
    EXPECT_EQ(messages.CountStartingWith(expected), 1);
    EXPECT_EQ(messages.CountStartingWith("CQBehaviourSoundEmitter::ReadData:"), 1) << "one message in all";
    for (int i = 0; i < 15; ++i) {
        const float want = i == c.field ? defaults.*(fields[i].member) : float(11 + i);
        EXPECT_EQ(emitter->*(fields[i].member), want) << fields[i].label;
    }
    EXPECT_EQ(emitter->serviceMode, 2);
    EXPECT_EQ(emitter->splineListHash, 0x8Cu);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundEmitterNonFiniteField,
    testing::Values(NonFiniteFieldCase{"level_a_nan", 0, std::numeric_limits<float>::quiet_NaN()},
                    NonFiniteFieldCase{"maximum_distance_inf", 3, std::numeric_limits<float>::infinity()},
                    NonFiniteFieldCase{"minimum_start_delay_minus_inf", 4, -std::numeric_limits<float>::infinity()},
                    NonFiniteFieldCase{"pitch_near_nan", 6, std::numeric_limits<float>::quiet_NaN()},
                    NonFiniteFieldCase{"pitch_far_inf", 7, std::numeric_limits<float>::infinity()},
                    NonFiniteFieldCase{"fade_in_inf", 8, std::numeric_limits<float>::infinity()},
                    NonFiniteFieldCase{"fade_out_nan", 9, std::numeric_limits<float>::quiet_NaN()},
                    NonFiniteFieldCase{"service_c_minus_inf", 10, -std::numeric_limits<float>::infinity()},
                    NonFiniteFieldCase{"service_f_inf", 13, std::numeric_limits<float>::infinity()},
                    NonFiniteFieldCase{"service_g_nan", 14, std::numeric_limits<float>::quiet_NaN()}),
    CaseNameFrom(&NonFiniteFieldCase::name));

} // namespace
