// The sound and video actions: their table records, layout ids and defaults; sounds played
// through the current world's sound context (positioned, or flat when the emitter is missing),
// ambient sounds started with a fade-in and every playing instance stopped with a fade-out,
// emitters of groups up to the first member without one, stream volumes, reverb, sound
// packages, counted stream groups (audio by name without case in the stream manager, video
// exactly) and videos. Sounds play on the real sound layer; the video and reverb calls reach the
// recording media port.

#include "engine/features/sound/sound_features.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../engine_feature_fixture.h"
#include "engine/animation/anim_event_context.h"
#include "engine/behaviours/audio_emitters.h"
#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/sound_emitter.h"
#include "engine/core/current_world.h"
#include "engine/resources/sound_context.h"
#include "maths/transform.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/sound_bank_scene.h"
#include "support/sound_layer_recorder.h"
#include "support/stream_manager_scope.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::EngineAction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;

constexpr uint32_t kActorNode = 0x65000001;
constexpr uint32_t kEmitterNode = 0x65000002;
constexpr uint32_t kGroupNode = 0x65000003;
constexpr uint32_t kMemberA = 0x65000004;
constexpr uint32_t kMemberB = 0x65000005;
constexpr uint32_t kMemberC = 0x65000006;
constexpr uint32_t kSplash = 0x5b1a5400;
constexpr uint32_t kWind = 0x0000a1d0;

struct RecordCase {
    const char* name;
    uint32_t hash;
    uint32_t layoutId;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}
class SoundActionRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(SoundActionRecord, IsFoundByTheHashOfItsNameWithItsLayoutId)
{
    const RecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->layoutId, c.layoutId);
}
const RecordCase kRecords[] = {
    {"faPlaySound", 0x111c6899, 0xB59335A6},
    {"faPlaySound2D", 0xfc6d99aa, 0x91738D10},
    {"faPlaySound3D", 0x2e745876, 0xC82AB339},
    {"faStartAmbientSound", 0xc71d6594, 0x519CE9CC},
    {"faStopAmbientSound", 0xcc8daf97, 0x5E00EA3A},
    {"faStartSoundEmitter", 0x2a391568, 0x59724EB8},
    {"faStopSoundEmitter", 0x21a9df6b, 0x597147B2},
    {"faSetAudioStreamEmitterVolume", 0x24ddb172, 0x999E236E},
    {"faSetReverbGeneric", 0x084a08aa, 0x0968AE82},
    {"faSetReverbPC", 0x4db2d750, 0x0968AE82},
    {"faSetReverbGameCube", 0x2ec928a3, 0x0968AE82},
    {"faSetReverbPS2", 0x7a7d6b49, 0x0968AE82},
    {"faSetReverbXbox", 0xdd33daeb, 0x0968AE82},
    {"faSetSoundPackages", 0x1baddbfe, 0x30769056},
    {"faPushStreamGroup", 0x89b3044f, 0x6896F5E7},
    {"faPopStreamGroup", 0x45c25cdb, 0xF9EA980A},
    {"faPushVideoStreamGroup", 0x7905b684, 0xF9EA980A},
    {"faPopVideoStreamGroup", 0xb158b9f9, 0xF9EA980A},
    {"faPauseVideoStream", 0x83e40ca5, 0x3337292D},
    {"faStartVideoStream", 0x51262767, 0xB849A644},
    {"faStopVideoStream", 0xaf9881f0, 0x76C799FE},
};
INSTANTIATE_TEST_SUITE_P(Engine, SoundActionRecord, testing::ValuesIn(kRecords),
                         test_support::CaseNameFrom(&RecordCase::name));

TEST(SoundActionDefaults, ResetGivesTheDesignersStartingValues)
{
    auto play = MakeEngineAction<faPlaySound>(kPlaySoundHash);
    EXPECT_EQ(play->params.emitter.nameHash, 0x8C17DB9Du);
    EXPECT_EQ(play->params.emitter.scope, 6);
    EXPECT_EQ(play->params.volume, 1.0f);
    auto play3D = MakeEngineAction<faPlaySound3D>(kPlaySound3DHash);
    EXPECT_EQ(play3D->params.volume, 255);
    EXPECT_EQ(play3D->params.nearDistance, 1000.0f);
    EXPECT_EQ(play3D->params.farDistance, 10000.0f);
    auto reverb = MakeEngineAction<faSetReverbPC>(kSetReverbPCHash);
    EXPECT_EQ(reverb->params.preset, 2);
    EXPECT_EQ(reverb->params.level, 127);
    auto pause = MakeEngineAction<faPauseVideoStream>(kPauseVideoStreamHash);
    EXPECT_EQ(pause->params.pause, 1);
    auto start = MakeEngineAction<faStartVideoStream>(kStartVideoStreamHash);
    EXPECT_EQ(start->params.option200, 1);
    EXPECT_EQ(start->params.unusedB, 255);
    EXPECT_EQ(start->params.unusedFloat, 1.0f);
}

// The world current with a sound context, the sound layer recording.
class SoundActions : public testing::Test {
protected:
    SoundActions()
    {
        context_ = new CQSoundContext();
        w_.world.SetSoundContext(context_);
        PushCurrentWorld(&w_.world);
        actor_ = w_.Node(kActorNode, {0, 0, 0, 1});
    }
    ~SoundActions() override
    {
        PopCurrentWorld();
        w_.world.soundContext = nullptr;
        context_->Release();
    }
    template <class Action>
    void Fire(Action* action)
    {
        w_.Fire(action, actor_);
    }
    std::vector<std::string> LayerCalls(const char* prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : layer_.calls)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }

    // The voices playing the sample, in voice order.
    static std::vector<const bsVoice*> VoicesOf(const bsSample* sample)
    {
        std::vector<const bsVoice*> out;
        for (int v = 0; v < kSoundVoiceCount; ++v)
            if (sample != nullptr && bsGetVoiceState(v) != kVoiceFree && bsGetVoice(v)->sample == sample)
                out.push_back(bsGetVoice(v));
        return out;
    }
    // A package with the sample "splash"; its hash names it.
    const bsSample* LoadSplash()
    {
        scene_.Load({{"splash", sound_bank_test::SoundBankScene::Tone()}}, {});
        return bsFindSample(splashHash_);
    }

    sound_bank_test::SoundBankScene scene_;
    const uint32_t splashHash_ = sound_bank_test::SampleHash("splash");
    test_support::RecordingSoundLayer layer_;
    test_support::StreamManagerScope streams_;
    FeatureWorld w_;
    CQSoundContext* context_ = nullptr;
    CQWorldNode* actor_ = nullptr;
};

struct Play3DCase {
    const char* name;
    bool emitterExists;
    bool option16;
    bool option8;
    bool positioned;
    bool follows;  // the node's position, read live
    bool flag200;
};
void PrintTo(const Play3DCase& c, std::ostream* os)
{
    *os << c.name;
}
class PlaySound3D : public SoundActions, public testing::WithParamInterface<Play3DCase> {};

TEST_P(PlaySound3D, PlaysAtTheEmitterOrFlatWhenItIsMissing)
{
    const Play3DCase& c = GetParam();
    const bsSample* splash = LoadSplash();
    if (splash == nullptr)
        GTEST_SKIP() << "no sound device";
    CQWorldNode* emitter = c.emitterExists ? w_.Node(kEmitterNode, {4, 5, 6, 1}) : nullptr;
    auto play = MakeEngineAction<faPlaySound3D>(kPlaySound3DHash);
    play->params.sound = {0, splashHash_};
    play->params.emitter = NodeRef(kEmitterNode);
    play->params.volume = 200;
    play->params.option16 = c.option16 ? 1 : 0;
    play->params.option8 = c.option8 ? 1 : 0;
    play->params.nearDistance = 50.0f;
    play->params.farDistance = 500.0f;
    Fire(play.get());
    const std::vector<const bsVoice*> voices = VoicesOf(splash);
    ASSERT_EQ(voices.size(), 1u);
    const bsVoice* voice = voices[0];
    EXPECT_EQ(voice->baseLevel, 200);
    EXPECT_EQ((voice->playFlags & 0x200) != 0, c.flag200);
    if (c.follows)
        EXPECT_EQ(voice->followedPosition, &emitter->TransformField()->position);
    else
        EXPECT_EQ(voice->followedPosition, nullptr);
    if (c.positioned) {
        EXPECT_EQ(voice->minDistance, 50.0f);
        EXPECT_EQ(voice->maxDistance, 500.0f);
        EXPECT_EQ(voice->position.z, 6.0f);
    } else {
        EXPECT_NE(voice->maxDistance, 500.0f) << "flat: the distances are not the action's";
    }
}
const Play3DCase kPlay3D[] = {
    {"Positioned", true, false, false, true, false, false},
    {"PositionedWithBoth", true, true, true, true, true, true},
    {"PositionedWith16", true, true, false, true, true, false},
    {"FlatWithoutEmitter", false, true, false, false, false, false},
    {"FlatWith200", false, false, true, false, false, true},
};
INSTANTIATE_TEST_SUITE_P(Engine, PlaySound3D, testing::ValuesIn(kPlay3D),
                         test_support::CaseNameFrom(&Play3DCase::name));

// Inside an animation event the emitter is named from the animated instance's node, not from
// the event run's (which names no node): scope 6 names the context node itself, whatever the
// name.
TEST_F(SoundActions, InsideAnAnimationEventTheEmitterIsNamedFromTheInstancesNode)
{
    const bsSample* splash = LoadSplash();
    if (splash == nullptr)
        GTEST_SKIP() << "no sound device";
    CQWorldNode* hero = w_.Node(kEmitterNode, {4, 5, 6, 1});
    // Scoped look-ups go through the world's name tree, built over its nodes as a loaded
    // world's is.
    w_.world.BuildNameTree();
    auto play = MakeEngineAction<faPlaySound3D>(kPlaySound3DHash);
    play->params.sound = {0, splashHash_};
    play->params.emitter = NodeRef(kMemberA);  // no node has this name
    play->params.emitter.scope = 6;
    play->params.nearDistance = 50.0f;
    play->params.farDistance = 500.0f;
    ActorUserRecord user{nullptr, hero};
    AnimationEventActor actor{&user};
    AnimationEventRecord record{0, 0, play.get()};
    RunAnimationEventActions(&actor, nullptr, &record, nullptr, 0, 0, 0, 0);
    std::vector<const bsVoice*> voices = VoicesOf(splash);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]->maxDistance, 500.0f) << "positioned";
    EXPECT_EQ(voices[0]->position.z, 6.0f) << "at the instance's node";
    EXPECT_EQ(gAnimationEventContext.instanceNode, nullptr) << "the run takes the context down";

    // Outside an event the same reference names the action's own node.
    bsStopAllVoices();
    ForgetNodeValueHandle(&play->params.emitter);
    Fire(play.get());
    voices = VoicesOf(splash);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]->position.z, 0.0f) << "at the acting node";
}

TEST_F(SoundActions, FlatSoundsPassTheirVolumeAndOption)
{
    const bsSample* splash = LoadSplash();
    if (splash == nullptr)
        GTEST_SKIP() << "no sound device";
    auto play = MakeEngineAction<faPlaySound2D>(kPlaySound2DHash);
    play->params.sound = {0, splashHash_};
    play->params.volume = 17;
    Fire(play.get());
    play->params.flat = 1;
    Fire(play.get());
    const std::vector<const bsVoice*> voices = VoicesOf(splash);
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[0]->baseLevel, 17);
    EXPECT_EQ(voices[1]->baseLevel, 17);
    EXPECT_EQ(voices[0]->playFlags & 0x200, 0u);
    EXPECT_EQ(voices[1]->playFlags & 0x200, 0x200u);
}

TEST_F(SoundActions, TheAlternativeBackEndsPlaySoundKeepsItsParametersAndPlaysNothing)
{
    const bsSample* splash = LoadSplash();
    w_.Node(kEmitterNode, {1, 2, 3, 1});
    auto play = MakeEngineAction<faPlaySound>(kPlaySoundHash);
    play->params.sound = {0, splashHash_};
    play->params.emitter = NodeRef(kEmitterNode);
    Fire(play.get());
    EXPECT_TRUE(layer_.calls.empty()) << testing::PrintToString(layer_.calls);
    EXPECT_TRUE(VoicesOf(splash).empty());
    EXPECT_EQ(play->params.sound.attributeHash, splashHash_);
    EXPECT_EQ(play->params.emitter.nameHash, kEmitterNode);
}

TEST_F(SoundActions, WithoutACurrentWorldNothingPlays)
{
    const bsSample* splash = LoadSplash();
    PushCurrentWorld(nullptr);
    auto play = MakeEngineAction<faPlaySound2D>(kPlaySound2DHash);
    play->params.sound = {0, splashHash_};
    Fire(play.get());
    auto ambient = MakeEngineAction<faStartAmbientSound>(kStartAmbientSoundHash);
    ambient->params.sound = {0, kWind};
    Fire(ambient.get());
    PopCurrentWorld();
    EXPECT_TRUE(VoicesOf(splash).empty());
    EXPECT_EQ(context_->HandleCount(), 0);
}

TEST_F(SoundActions, AmbientSoundsFadeInAndEveryPlayingInstanceFadesOut)
{
    auto start = MakeEngineAction<faStartAmbientSound>(kStartAmbientSoundHash);
    start->params.sound = {0, kWind};
    start->params.volume = 90;
    start->params.fadeInSeconds = 3;
    Fire(start.get());
    Fire(start.get());
    start->params.sound = {0, kSplash};
    Fire(start.get());
    ASSERT_EQ(context_->HandleCount(), 3);
    std::vector<SoundHandle*> handles;
    for (SoundHandle* at = context_->First(); at != nullptr; at = context_->Next(at)) {
        handles.push_back(at);
        EXPECT_TRUE(at->IsActive());
        EXPECT_EQ(at->fadeInMs, 3000.0f);
        EXPECT_EQ(at->level, 90);
    }
    ASSERT_EQ(handles.size(), 3u);
    SoundHandle* splash = handles[2];
    EXPECT_EQ(splash->nameHash, kSplash);

    auto stop = MakeEngineAction<faStopAmbientSound>(kStopAmbientSoundHash);
    stop->params.sound = {0, kWind};
    stop->params.fadeOutSeconds = 2;
    Fire(stop.get());
    EXPECT_EQ(handles[0]->fadeOutMs, 2000.0f);
    EXPECT_EQ(handles[1]->fadeOutMs, 2000.0f);
    EXPECT_TRUE(handles[0]->IsActive()) << "a fade-out is the stop";
    EXPECT_EQ(splash->fadeOutMs, 0.0f);
    EXPECT_EQ(context_->HandleCount(), 3);

    // Without a fade-out the instance stops at once and the context lets it go.
    stop->params.sound = {0, kSplash};
    stop->params.fadeOutSeconds = 0;
    Fire(stop.get());
    EXPECT_EQ(context_->HandleCount(), 2);
    for (SoundHandle* at = context_->First(); at != nullptr; at = context_->Next(at))
        EXPECT_EQ(at->nameHash, kWind);
}

// --- emitters -------------------------------------------------------------------------------------

class EmitterActions : public SoundActions {
protected:
    // A node with a sound emitter whose handle comes from the recording layer.
    CQBehaviourSoundEmitter* EmitterNode(uint32_t name)
    {
        CQWorldNode* node = w_.Node(name, {0, 0, 0, 1});
        w_.world.Name(node, name);  // group members are looked up by name in the sector
        auto* emitter = new CQBehaviourSoundEmitter(node);
        node->AddBehaviour(emitter);
        emitter->handle = context_->CreateSound(kAnyPackage, name, 0, 100, 0, nullptr);
        emitter->handle->AddRef();  // the emitter's own, beside the list's
        return emitter;
    }
    CQBehaviourGroup* Group(std::initializer_list<uint32_t> members)
    {
        CQWorldNode* node = w_.Node(kGroupNode, {0, 0, 0, 1});
        auto* group = new CQBehaviourGroup(node);
        node->AddBehaviour(group);
        storage_.assign(members.size(), GroupMember{});
        int i = 0;
        for (uint32_t member : members)
            storage_[size_t(i++)] = GroupMember{member, nullptr};
        group->members = storage_.data();
        group->capacity = int32_t(storage_.size());
        group->lastIndex = int32_t(storage_.size()) - 1;
        group_ = group;
        return group;
    }
    ~EmitterActions() override
    {
        if (group_ != nullptr)
            group_->members = nullptr;
    }
    static bool Playing(const CQBehaviourSoundEmitter* emitter) { return (emitter->options & kEmitterPlaying) != 0; }

    std::vector<GroupMember> storage_;
    CQBehaviourGroup* group_ = nullptr;
};

TEST_F(EmitterActions, AGroupStartsItsMembersEmittersUpToTheFirstWithout)
{
    CQBehaviourSoundEmitter* a = EmitterNode(kMemberA);
    w_.world.Name(w_.Node(kMemberB, {0, 0, 0, 1}), kMemberB);  // no emitter
    CQBehaviourSoundEmitter* c = EmitterNode(kMemberC);
    Group({kMemberA, kMemberB, kMemberC});
    auto start = MakeEngineAction<faStartSoundEmitter>(kStartSoundEmitterHash);
    start->params.node = NodeRef(kGroupNode);
    Fire(start.get());
    EXPECT_TRUE(Playing(a));
    EXPECT_FALSE(Playing(c)) << "after the member without an emitter";
}

TEST_F(EmitterActions, ANodesOwnEmitterStartsAndStopsWithOrWithoutItsFade)
{
    CQBehaviourSoundEmitter* emitter = EmitterNode(kEmitterNode);
    emitter->fadeOut = 1.5f;
    auto start = MakeEngineAction<faStartSoundEmitter>(kStartSoundEmitterHash);
    start->params.node = NodeRef(kEmitterNode);
    Fire(start.get());
    EXPECT_TRUE(Playing(emitter));
    auto stop = MakeEngineAction<faStopSoundEmitter>(kStopSoundEmitterHash);
    stop->params.node = NodeRef(kEmitterNode);
    Fire(stop.get());
    EXPECT_FALSE(Playing(emitter));
    EXPECT_EQ(emitter->handle->fadeOutMs, 1500.0f) << "fading out";
    EXPECT_TRUE(emitter->handle->IsActive());
    Fire(start.get());
    stop->params.option = 1;
    Fire(stop.get());
    EXPECT_FALSE(emitter->handle->IsActive()) << "the option stops at once";
}

TEST_F(EmitterActions, StreamEmittersWithAStreamTakeTheVolumeOver255)
{
    CQWorldNode* node = w_.Node(kEmitterNode, {0, 0, 0, 1});
    auto* first = new CQBehaviourAudioStreamEmitter(node);
    auto* second = new CQBehaviourAudioStreamEmitter(node);
    auto* silent = new CQBehaviourAudioStreamEmitter(node);
    node->AddBehaviour(first);
    node->AddBehaviour(second);
    node->AddBehaviour(silent);
    CQAudioStreamEmitter a, b;
    first->entry = &a;
    second->entry = &b;
    auto volume = MakeEngineAction<faSetAudioStreamEmitterVolume>(kSetAudioStreamEmitterVolumeHash);
    volume->params.node = NodeRef(kEmitterNode);
    volume->params.volume = 51;
    Fire(volume.get());
    EXPECT_FLOAT_EQ(a.volumeFactor, 0.2f);
    EXPECT_FLOAT_EQ(b.volumeFactor, 0.2f);
    first->entry = nullptr;
    second->entry = nullptr;
}

// --- reverb, packages, groups, videos ---------------------------------------------------------------

TEST_F(SoundActions, ReverbGoesToTheLayerOnlyFromTheGenericAndPCActions)
{
    for (uint32_t hash : {kSetReverbGenericHash, kSetReverbPCHash, kSetReverbGameCubeHash, kSetReverbPS2Hash,
                          kSetReverbXboxHash}) {
        std::unique_ptr<CQActionListEntry> action(MakeEngineFeature<CQActionListEntry>(EngineAction(hash)));
        auto& params = static_cast<faSetReverbPC*>(action.get())->params;
        params.preset = 7;
        params.level = 100;
        params.second = 5;
        params.third = 6;
        Fire(action.get());
    }
    EXPECT_EQ(LayerCalls("Reverb"), (std::vector<std::string>{"Reverb 7 100 5 6", "Reverb 7 100 5 6"}));
}

class PackageWorld : public test_support::TestWorld {
public:
    void RequestSectorPackages(const char* const* names, int count) override
    {
        requests.emplace_back();
        for (int i = 0; i < count; ++i)
            requests.back().push_back(names[i]);
    }
    std::vector<std::vector<std::string>> requests;
};

TEST(SoundPackages, TheNonEmptyNamesGoToTheCurrentWorldInOrder)
{
    PackageWorld world;
    PushCurrentWorld(&world);
    auto packages = MakeEngineAction<faSetSoundPackages>(kSetSoundPackagesHash);
    std::strcpy(packages->params.names[1], "harbour_sfx");
    std::strcpy(packages->params.names[3], "gulls");
    CQActionContext context(nullptr, nullptr, &world);
    packages->context = &context;
    packages->feature->execute(packages.get());
    std::memset(packages->params.names, 0, sizeof packages->params.names);
    packages->feature->execute(packages.get());
    std::memset(packages->params.names[0], 'p', kSoundPackageNameSize);  // no terminator in the field
    packages->feature->execute(packages.get());
    PopCurrentWorld();
    packages->feature->execute(packages.get());  // no current world
    ASSERT_EQ(world.requests.size(), 3u);
    EXPECT_EQ(world.requests[0], (std::vector<std::string>{"harbour_sfx", "gulls"}));
    EXPECT_TRUE(world.requests[1].empty()) << "an empty list is still handed over";
    EXPECT_EQ(world.requests[2], std::vector<std::string>{std::string(kSoundPackageNameSize, 'p')});
}

TEST_F(SoundActions, VideoGroupsMatchExactlyAndAudioGroupsWithoutCase)
{
    auto push = MakeEngineAction<faPushStreamGroup>(kPushStreamGroupHash);
    std::strcpy(push->params.name, "Harbour");
    push->params.option = 1;
    Fire(push.get());
    auto pushVideo = MakeEngineAction<faPushVideoStreamGroup>(kPushVideoStreamGroupHash);
    std::strcpy(pushVideo->params.name, "Harbour");
    Fire(pushVideo.get());
    EXPECT_EQ(LayerCalls("Push"), (std::vector<std::string>{"PushVideoStreamGroup Harbour 0 127"}));
    const CQAudioStreamGroup* group = streams_.manager.FindGroup(HashName("harbour"));
    ASSERT_NE(group, nullptr) << "pushed in the stream manager";
    EXPECT_STREQ(group->name, "Harbour");
    EXPECT_EQ(group->pushCount, 1);
    EXPECT_EQ(group->prime, 1);
    EXPECT_EQ(group->volume, 127);

    auto pop = MakeEngineAction<faPopStreamGroup>(kPopStreamGroupHash);
    std::strcpy(pop->params.name, "harbour");
    Fire(pop.get());
    auto popVideo = MakeEngineAction<faPopVideoStreamGroup>(kPopVideoStreamGroupHash);
    std::strcpy(popVideo->params.name, "harbour");
    Fire(popVideo.get());
    EXPECT_EQ(streams_.manager.FindGroup(HashName("harbour")), nullptr) << "the audio group is popped";
    EXPECT_EQ(layer_.videoGroups.size(), 1u) << "the video group stays";
    std::strcpy(popVideo->params.name, "Harbour");
    Fire(popVideo.get());
    EXPECT_TRUE(layer_.videoGroups.empty());
}

TEST_F(SoundActions, VideosOpenUnderTheirNameHashPauseByNameAndCloseWhenOpen)
{
    auto start = MakeEngineAction<faStartVideoStream>(kStartVideoStreamHash);
    std::strcpy(start->params.name, "Intro");
    std::strcpy(start->params.file, "movies\\intro.vid");
    Fire(start.get());
    start->params.option200 = 0;
    std::strcpy(start->params.name, "Outro");
    Fire(start.get());
    char expected[64];
    std::snprintf(expected, sizeof expected, "OpenVideo %x movies\\intro.vid 200", HashName("intro"));
    ASSERT_EQ(LayerCalls("OpenVideo").size(), 2u);
    EXPECT_EQ(LayerCalls("OpenVideo")[0], expected);

    auto pause = MakeEngineAction<faPauseVideoStream>(kPauseVideoStreamHash);
    std::strcpy(pause->params.name, "Intro");
    Fire(pause.get());
    Fire(pause.get());
    pause->params.pause = 0;
    Fire(pause.get());
    EXPECT_EQ(layer_.videoPauses["Intro"], 1) << "pauses are counted per name";

    auto stop = MakeEngineAction<faStopVideoStream>(kStopVideoStreamHash);
    std::strcpy(stop->params.name, "INTRO");
    Fire(stop.get());
    std::strcpy(stop->params.name, "Credits");  // never opened
    Fire(stop.get());
    EXPECT_EQ(LayerCalls("CloseVideo").size(), 1u);
    EXPECT_EQ(layer_.openVideos.size(), 1u);
    EXPECT_NE(layer_.FindVideo(HashName("outro")), nullptr);
}

} // namespace
