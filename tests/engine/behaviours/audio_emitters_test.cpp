// The stream and effect emitters: what they read from designer data and creation records, how
// the stream emitter gets and sets up its emitter record from the audio-stream manager and gives
// it back, and that the effect emitter never reaches the media layer.

#include "engine/behaviours/audio_emitters.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/sound_layer_recorder.h"
#include "support/stream_manager_scope.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::CaseNameFrom;
using test_support::DesignerDataWriter;
using test_support::RecordingSoundLayer;
using test_support::StreamManagerScope;
using test_support::TestWorld;

constexpr int32_t kEmitterSentinel = 0x5E47;

class EmitterTest : public testing::Test {
protected:
    EmitterTest() : fixture_(64) { sector_ = world_.MakeSector("Hall", 2); }
    ~EmitterTest() override
    {
        for (CQBehaviour* b : loose_)
            delete b;
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }
    CQWorldNode* Node(uint32_t flags = kNodeEnabled | kNodeShown)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, flags, 0);
        auto* t = new Transform(0);
        t->AddRef(0);
        node->TransformField() = t;
        node->BaseTransform() = t;
        nodes_.push_back(node);
        return node;
    }
    template <class T>
    T* Attach(CQWorldNode* node)
    {
        auto* behaviour = new T(node);
        node->AddBehaviour(behaviour);
        return behaviour;
    }
    // Points the world's reader at the data, followed by a sentinel that shows the stream
    // stayed in step.
    void Data(DesignerDataWriter& data)
    {
        data.Int(kEmitterSentinel);
        bytes_.push_back(data.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
    }
    // A stream emitter that read these values.
    CQBehaviourAudioStreamEmitter* ReadStream(int32_t volume, const char* stream, const char* group, int32_t mode,
                                              std::vector<int32_t> flags = {0, 0, 0, 0})
    {
        DesignerDataWriter data(true);
        data.Int(volume).Int(7).Float(5.0f).Float(50.0f).Float(1.5f).Float(2.5f);
        data.String(stream).String(group).Int(mode);
        for (int32_t f : flags)
            data.Int(f);
        Data(data);
        auto* emitter = Attach<CQBehaviourAudioStreamEmitter>(Node());
        emitter->ReadData(&world_);
        EXPECT_EQ(world_.reader.ReadInt(), kEmitterSentinel) << "every value consumed";
        return emitter;
    }

    BehaviourFixture fixture_;
    RecordingSoundLayer layer_;
    StreamManagerScope streams_;
    TestWorld world_;
    CQSector* sector_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQBehaviour*> loose_;
    std::vector<std::vector<uint8_t>> bytes_;
};

struct VolumeCase {
    const char* name;
    int32_t designer;
};

void PrintTo(const VolumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamVolume : public EmitterTest, public testing::WithParamInterface<VolumeCase> {};

TEST_P(StreamVolume, DesignerVolumeIsAShareOf255)
{
    CQBehaviourAudioStreamEmitter* emitter = ReadStream(GetParam().designer, "rain", "weather", 3);
    EXPECT_FLOAT_EQ(emitter->volume, float(GetParam().designer) / 255.0f);
    EXPECT_EQ(emitter->streamParam, 7);
    EXPECT_EQ(emitter->distanceB, 50.0f);
    EXPECT_EQ(emitter->streamHash, HashName("rain"));
    EXPECT_EQ(emitter->groupHash, HashName("weather"));
}

INSTANTIATE_TEST_SUITE_P(Volumes, StreamVolume,
                         testing::Values(VolumeCase{"full", 255}, VolumeCase{"silent", 0}, VolumeCase{"a_fifth", 51}),
                         CaseNameFrom(&VolumeCase::name));

struct PlayModeCase {
    const char* name;
    int32_t mode;
    uint32_t playBits;  // 0x4 and 0x8 afterwards
};

void PrintTo(const PlayModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamPlayMode : public EmitterTest, public testing::WithParamInterface<PlayModeCase> {};

TEST_P(StreamPlayMode, SetsTheStartAndLoopBits)
{
    const PlayModeCase& c = GetParam();
    CQBehaviourAudioStreamEmitter* emitter = ReadStream(255, "rain", "weather", c.mode);
    emitter->OnSectorUpdate();
    ASSERT_NE(emitter->entry, nullptr);
    EXPECT_EQ(emitter->entry->flags & (kStreamPlayStart | kStreamPlayLoop), c.playBits);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StreamPlayMode,
    testing::Values(PlayModeCase{"once", 0, 0x4}, PlayModeCase{"once_too", 1, 0x4}, PlayModeCase{"loop", 2, 0xC},
                    PlayModeCase{"loop_too", 3, 0xC}, PlayModeCase{"stopped", 4, 0x0},
                    PlayModeCase{"unknown_left_clear", 7, 0x0}),
    CaseNameFrom(&PlayModeCase::name));

TEST_F(EmitterTest, TheEntryIsSetUpOnceWithTheNodesLivePosition)
{
    CQBehaviourAudioStreamEmitter* emitter = ReadStream(51, "rain", "weather", 3, {1, 0, 3, 2});
    emitter->OnSectorUpdate();
    CQAudioStreamEmitter* entry = emitter->entry;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->position, &emitter->node->TransformField()->position) << "read live by the manager";
    EXPECT_EQ(entry->soundHash, HashName("rain"));
    EXPECT_EQ(entry->groupHash, HashName("weather"));
    EXPECT_EQ(entry->channel, 7);
    EXPECT_EQ(entry->innerDistance, 5.0f);
    EXPECT_EQ(entry->outerDistance, 50.0f);
    EXPECT_FLOAT_EQ(entry->volumeFactor, 0.2f);
    EXPECT_EQ(entry->volumeFactor2, 1.0f);
    // A: 0x20, C: 0x10 (bit 0 of 3); B and D (2 has no bit 0) unset; enabled node: 0x1.
    EXPECT_EQ(entry->flags & 0xF1u, 0x20u | 0x10u | 0x1u);

    entry->volumeFactor = 0.7f;
    emitter->OnSectorUpdate();
    EXPECT_EQ(streams_.EmitterCount(), 1);
    EXPECT_EQ(entry->volumeFactor, 0.7f) << "an entry that exists is not touched again";

    emitter->OnEnable(false);
    EXPECT_EQ(entry->flags & kStreamEnabled, 0u);
    emitter->OnEnable(true);
    EXPECT_EQ(entry->flags & kStreamEnabled, kStreamEnabled);
}

TEST_F(EmitterTest, TheManagerIsAskedUntilItGivesAnEntry)
{
    CQBehaviourAudioStreamEmitter* emitter = ReadStream(255, "rain", "weather", 3);
    g_audioStreamManager = nullptr;
    for (int update = 0; update < 3; ++update)
        emitter->OnSectorUpdate();
    EXPECT_EQ(emitter->entry, nullptr) << "no manager yet";
    g_audioStreamManager = &streams_.manager;
    emitter->OnSectorUpdate();
    emitter->OnSectorUpdate();
    EXPECT_NE(emitter->entry, nullptr);
    EXPECT_EQ(streams_.EmitterCount(), 1) << "asked once it was there, then kept";
}

TEST_F(EmitterTest, AnEmptyStreamOrGroupNameNeverAsks)
{
    CQBehaviourAudioStreamEmitter* noStream = ReadStream(255, "", "weather", 3);
    CQBehaviourAudioStreamEmitter* noGroup = ReadStream(255, "rain", "", 3);
    noStream->OnSectorUpdate();
    noGroup->OnSectorUpdate();
    EXPECT_EQ(streams_.EmitterCount(), 0);
}

TEST_F(EmitterTest, StageZeroResetGivesTheEntryBackAndALaterUpdateAsksAgain)
{
    CQBehaviourAudioStreamEmitter* emitter = ReadStream(255, "rain", "weather", 3);
    emitter->OnSectorUpdate();
    emitter->OnStageReset(1);
    EXPECT_EQ(streams_.EmitterCount(), 1) << "only stage 0 gives it back";
    emitter->OnStageReset(0);
    EXPECT_EQ(streams_.EmitterCount(), 0);
    EXPECT_EQ(emitter->entry, nullptr);
    emitter->OnSectorUpdate();
    EXPECT_NE(emitter->entry, nullptr);
    EXPECT_EQ(streams_.EmitterCount(), 1);
}

TEST_F(EmitterTest, ADestroyedEmitterGivesItsEntryBack)
{
    CQBehaviourAudioStreamEmitter* emitter = ReadStream(255, "rain", "weather", 3);
    emitter->OnSectorUpdate();
    ASSERT_EQ(streams_.EmitterCount(), 1);
    emitter->node->RemoveBehaviour(emitter, 0, 1);
    EXPECT_EQ(streams_.EmitterCount(), 0) << "the manager no longer reads the freed node's position";
}

TEST_F(EmitterTest, CreationRecordAndCopyCarryTheSettingsButNotTheFlagsOrEntry)
{
    AudioStreamEmitterCreationRecord record;
    record.streamParam = 9;
    record.volume = 0.5f;
    record.distanceA = 3.0f;
    record.distanceB = 30.0f;
    record.spareA = 4.0f;
    record.spareB = 6.0f;
    record.streamHash = 0x51;
    record.groupHash = 0x52;
    record.playMode = 1;
    record.flagWords[0] = 0x101;  // low byte 1
    record.flagWords[3] = 0x2FF;
    CQBehaviourAudioStreamEmitter* source = Attach<CQBehaviourAudioStreamEmitter>(Node());
    source->ReadEntityData(&record, 0);
    EXPECT_EQ(source->streamParam, 9);
    EXPECT_EQ(source->volume, 0.5f);
    EXPECT_EQ(source->spareB, 6.0f);
    EXPECT_EQ(source->groupHash, 0x52u);
    EXPECT_EQ(source->playMode, 1);
    EXPECT_EQ(source->flagA, 1u);
    EXPECT_EQ(source->flagD, 0xFFu);
    source->OnSectorUpdate();

    CQBehaviourAudioStreamEmitter* copy = Attach<CQBehaviourAudioStreamEmitter>(Node());
    source->CopyTo(copy, sector_, copy->node, nullptr);
    EXPECT_EQ(copy->streamHash, 0x51u);
    EXPECT_EQ(copy->distanceB, 30.0f);
    EXPECT_EQ(copy->playMode, 1);
    EXPECT_EQ(copy->flagA, 0u) << "the flags are not copied";
    EXPECT_EQ(copy->entry, nullptr) << "nor the entry";
}

// Effect tuning values: truncated, then the low byte as signed.

struct TuningCase {
    const char* name;
    float designer;
    float kept;
};

void PrintTo(const TuningCase& c, std::ostream* os)
{
    *os << c.name;
}

class EffectTuning : public EmitterTest, public testing::WithParamInterface<TuningCase> {};

TEST_P(EffectTuning, ValuesAreKeptAsSignedBytes)
{
    const TuningCase& c = GetParam();
    DesignerDataWriter data(true);
    data.String("Hall/Drip").String("Bus/World").Int(4).Int(0x101).Float(12.0f).Float(34.0f).String("unused");
    data.Int(200).Float(c.designer).Float(1.0f);
    data.Int(1).Float(2.0f).Float(3.0f);
    data.Int(-1).Float(4.0f).Float(5.0f).Float(6.0f).Float(c.designer);
    Data(data);
    auto* emitter = Attach<CQBehaviourAudioEffectEmitter>(Node());
    emitter->ReadData(&world_);
    EXPECT_EQ(world_.reader.ReadInt(), kEmitterSentinel) << "every value consumed";
    EXPECT_EQ(emitter->tuningValues[0], c.kept);
    EXPECT_EQ(emitter->tuningValues[7], c.kept);
    EXPECT_EQ(emitter->tuningValues[1], 1.0f);
    EXPECT_EQ(emitter->tuningValues[6], 6.0f);
    EXPECT_EQ(emitter->tuningEnables[0], -56) << "200 as a signed byte";
    EXPECT_EQ(emitter->tuningEnables[2], -1);
    EXPECT_EQ(emitter->effectHash, HashNameExact("Hall/Drip"));
    EXPECT_EQ(emitter->busHash, HashNameExact("Bus/World"));
    EXPECT_EQ(emitter->effectIndex, 4);
    EXPECT_EQ(emitter->flag, 1u);
    EXPECT_EQ(emitter->outerDistance, 34.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EffectTuning,
    testing::Values(TuningCase{"wraps_above_127", 200.0f, -56.0f}, TuningCase{"truncated", 127.9f, 127.0f},
                    TuningCase{"negative_truncated_towards_zero", -3.7f, -3.0f},
                    TuningCase{"wraps_below_minus_128", -129.0f, 127.0f}, TuningCase{"low_byte_only", 513.0f, 1.0f},
                    TuningCase{"beyond_the_integers", 1.0e12f, 0.0f},
                    TuningCase{"not_a_number", std::numeric_limits<float>::quiet_NaN(), 0.0f}),
    CaseNameFrom(&TuningCase::name));

TEST_F(EmitterTest, AnEffectEmitterPlaysNothingWhateverItsSettings)
{
    AudioEffectEmitterCreationRecord record;
    record.busHash = 0xB05;
    record.innerDistance = 1.0f;
    record.outerDistance = 1.0e6f;
    record.flagWord = 0x7;
    auto* emitter = Attach<CQBehaviourAudioEffectEmitter>(Node());
    emitter->ReadEntityData(&record, 0);
    EXPECT_EQ(emitter->busHash, 0xB05u);
    EXPECT_EQ(emitter->outerDistance, 1.0e6f);
    EXPECT_EQ(emitter->flag, 7u);
    emitter->OnWorldStage(3);
    EXPECT_EQ(emitter->started, 1);
    EXPECT_EQ(emitter->delay, 1);
    emitter->Notify(&world_, 0);
    emitter->OnSectorUpdate();
    emitter->OnSectorBound();
    emitter->OnSectorUnbound();
    EXPECT_TRUE(layer_.calls.empty()) << "nothing reaches the sound layer";

    auto* copy = Attach<CQBehaviourAudioEffectEmitter>(Node());
    emitter->CopyTo(copy, sector_, copy->node, nullptr);
    EXPECT_EQ(copy->busHash, 0xB05u);
    EXPECT_EQ(copy->delay, 1);
    EXPECT_EQ(copy->started, 0) << "started is the copy's own";
}

} // namespace
