// The announcer and the game's sound features on the engine's sound context and the real sound
// layer (tones from the sound writer): the announcer's list entry played through its own
// centred handle with its delay at both ends, entry 0 and ids past the list playing nothing,
// one announcement making way for the next; the emitter features reaching the master's
// operations (one-shots heard on the voices, the handle limited in time and stopped, handles
// released by key); and features without an emitter or a master.

#include "engine/features/feature_nodes.h"
#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/speaker_sound_manager.h"
#include "game/objects/wendral_camera.h"
#include "game/startup/sound_page_features.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "maths/transform.h"
#include "media/sound/sound_voices.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/sound_bank_scene.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using sound_bank_test::SampleHash;
using sound_bank_test::SoundBankScene;

class AnnouncerScene : public testing::Test {
protected:
    AnnouncerScene() : fixture_(64)
    {
        scene_.Load({{"hum", SoundBankScene::Tone()}, {"buzz", SoundBankScene::Tone()}, {"ping", SoundBankScene::Tone()}},
                    {});
        context_ = new CQSoundContext;
        world_.soundContext = context_;  // the world deletes it
        sector_ = world_.MakeSector("Level", 2);
        CreateFrameworkEventSource(EventSourceSuspend);
        RegisterGameEvents();
        previous_ = SetInGameSoundManager(nullptr);
        ForgetNoInGameSoundManagerReports();
    }
    ~AnnouncerScene() override
    {
        if (cameraNode_ != nullptr)
            cameraNode_->EntityInstance() = nullptr;
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        UnregisterGameEvents();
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
    // A node of the game camera's designer class: the world is a level.
    void GameCamera()
    {
        cameraRecord_.className = "WendralCamera";
        cameraRecord_.typeHash = kWendralCameraClassHash;
        cameraNode_ = Node(0.0f, 0.0f);
        cameraNode_->EntityInstance() = &cameraRecord_;
    }
    CWendralSpeakerSoundManager* Speaker(const std::vector<std::string>& list, float delay)
    {
        CQWorldNode* node = Node(5.0f, 5.0f);
        auto* speaker = new CWendralSpeakerSoundManager(node);
        node->AddBehaviour(speaker);
        speaker->delay = delay;
        speaker->soundCount = int32_t(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            speaker->samples[i] = list[i].empty() ? 0 : SampleHash(list[i]);
        speaker->Notify(&world_, 2);
        return speaker;
    }
    CWendralSoundEmitter* Emitter(const std::string& sound, bool managed, float x, float y)
    {
        CQWorldNode* node = Node(x, y);
        auto* emitter = new CWendralSoundEmitter(node);
        node->AddBehaviour(emitter);
        emitter->data.managed = managed ? 1 : 0;
        emitter->data.sounds[0][0] = 1;
        emitter->data.sounds[0][1] = SampleHash(sound);
        emitter->volume = 255;
        emitter->Notify(&world_, 2);
        for (uint16_t i = 0; i < emitter->handleCount; ++i)
            emitter->handles[i]->Fixup(nullptr);
        return emitter;
    }
    // The context's handles of the tag, in list order.
    std::vector<SoundHandle*> Tagged(uintptr_t tag) const
    {
        std::vector<SoundHandle*> found;
        for (SoundHandle* at = context_->First(); at != nullptr; at = context_->Next(at))
            if (at->tag == tag)
                found.push_back(at);
        return found;
    }
    static void Announce(CQWorldNode* sender, int32_t id)
    {
        SpeakerSoundEventData data;
        data.senderNode = sender;
        data.speakerId = id;
        PostGameEvent("OnSpeakerSound", nullptr, &data);
    }
    static int Heard(const std::string& name)
    {
        const bsSample* sample = bsFindSample(SampleHash(name));
        int count = 0;
        for (int v = 0; v < kSoundVoiceCount; ++v)
            if (bsGetVoiceState(v) != kVoiceFree && bsGetVoice(v)->sample == sample)
                ++count;
        return count;
    }
    template <class F>
    static std::unique_ptr<F> Make()
    {
        auto* feature = static_cast<F*>(F::Create(nullptr));
        feature->ResetParams();
        return std::unique_ptr<F>(feature);
    }

    SoundBankScene scene_;
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSoundContext* context_ = nullptr;
    CQSector* sector_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
    InGameSoundManager* previous_ = nullptr;
    CQEntityClass cameraRecord_;
    CQWorldNode* cameraNode_ = nullptr;
};

// "OnSpeakerSound" {sender, n} plays entry n through a handle of the announcer's own at the
// screen centre, finished by the master with no fades and the delay at both ends (moved apart
// as equal delays are); one announcement makes way for the next.
TEST_F(AnnouncerScene, AnAnnouncementPlaysItsEntryAtTheCentreWithTheDelayAtBothEnds)
{
    Master();
    CWendralSpeakerSoundManager* speaker = Speaker({"", "hum", "buzz"}, 0.5f);
    CQWorldNode* sender = Node(100.0f, 100.0f);
    Announce(sender, 2);
    std::vector<SoundHandle*> handles = Tagged(speaker->HandleTag());
    ASSERT_EQ(handles.size(), 1u);
    SoundHandle* handle = handles[0];
    EXPECT_EQ(handle->nameHash, SampleHash("buzz"));
    EXPECT_TRUE(handle->IsActive());
    EXPECT_FLOAT_EQ(handle->position.x, 960.0f);
    EXPECT_FLOAT_EQ(handle->position.y, 540.0f);
    EXPECT_FLOAT_EQ(handle->position.z, 750.0f);
    EXPECT_FLOAT_EQ(handle->minDistance, 19999.0f);
    EXPECT_FLOAT_EQ(handle->maxDistance, 90000.0f);
    EXPECT_FLOAT_EQ(handle->fadeInMs, 0.0f);
    EXPECT_FLOAT_EQ(handle->fadeOutMs, 0.0f);
    EXPECT_FLOAT_EQ(handle->minDelay, 0.5f);
    EXPECT_FLOAT_EQ(handle->maxDelay, 0.51f);

    Announce(sender, 1);
    handles = Tagged(speaker->HandleTag());
    ASSERT_EQ(handles.size(), 1u) << "the earlier announcement made way";
    EXPECT_EQ(handles[0]->nameHash, SampleHash("hum"));
}

struct SilentAnnouncement {
    const char* name;
    int32_t id;
    int messages;  // "outside its list" messages
};

class AnnouncerSilence : public AnnouncerScene, public testing::WithParamInterface<SilentAnnouncement> {};

// Entry 0 is the list's no-sound; ids past the list or below 0, and empty entries, play nothing.
TEST_P(AnnouncerSilence, PlaysNothing)
{
    Master();
    CWendralSpeakerSoundManager* speaker = Speaker({"hum", "buzz", ""}, 0.0f);
    test_support::MessageCapture messages;
    const int before = context_->HandleCount();
    Announce(nullptr, GetParam().id);
    EXPECT_EQ(context_->HandleCount(), before);
    EXPECT_TRUE(Tagged(speaker->HandleTag()).empty());
    EXPECT_EQ(messages.CountStartingWith("CWendralSpeakerSoundManager: announcer sound"), GetParam().messages);
}

const SilentAnnouncement kSilentAnnouncements[] = {
    {"NoSoundEntry", 0, 0},
    {"EmptyEntry", 2, 0},
    {"PastTheList", 3, 1},
    {"FarPastTheList", 200, 1},
    {"Negative", -4, 1},
};
INSTANTIATE_TEST_SUITE_P(Ids, AnnouncerSilence, testing::ValuesIn(kSilentAnnouncements),
                         [](const testing::TestParamInfo<SilentAnnouncement>& info) { return info.param.name; });

// The emitter features reach the master: one-shots are heard on the voices, the started handle
// is limited in time (in milliseconds), stopping clears its keep-playing, and a key releases
// the handles made with it.
TEST_F(AnnouncerScene, EmitterFeaturesPlayStartAndStopThroughTheMaster)
{
    ASSERT_TRUE(scene_.DeviceReady());
    Master();
    CWendralSoundEmitter* once = Emitter("ping", false, 300.0f, 200.0f);
    auto play = Make<faWendralPlaySoundEmitter>();
    PointNodeValueAt(&play->params.emitter, once->node);
    Execute_faWendralPlaySoundEmitter(play.get());
    EXPECT_EQ(Heard("ping"), 1);
    auto at = Make<faWendralPlaySoundEmitterPositional>();
    PointNodeValueAt(&at->params.emitter, once->node);
    PointNodeValueAt(&at->params.position, Node(10.0f, 20.0f));
    Execute_faWendralPlaySoundEmitterPositional(at.get());
    EXPECT_EQ(Heard("ping"), 2);

    CWendralSoundEmitter* managed = Emitter("hum", true, 50.0f, 60.0f);
    ASSERT_NE(managed->current, nullptr);
    auto start = Make<faWendralStartSoundEmitterPositional>();
    PointNodeValueAt(&start->params.emitter, managed->node);
    start->params.duration = 2.0f;
    Execute_faWendralStartSoundEmitterPositional(start.get());
    EXPECT_TRUE(managed->timed);
    EXPECT_FLOAT_EQ(managed->playLimitMs, 2000.0f);
    EXPECT_TRUE(managed->current->IsActive());
    managed->keepPlaying = true;
    auto stop = Make<faWendralStopSoundEmitter>();
    PointNodeValueAt(&stop->params.emitter, managed->node);
    stop->params.immediate = 1;
    Execute_faWendralStopSoundEmitter(stop.get());
    EXPECT_FALSE(managed->keepPlaying);
    EXPECT_FALSE(managed->current->IsActive());

    SoundHandle* keyed = context_->CreateSound(kAnyPackage, SampleHash("buzz"), 7, 255, 0, nullptr);
    ASSERT_NE(keyed, nullptr);
    const int before = context_->HandleCount();
    auto byKey = Make<faWendralStopSound>();
    byKey->params.key = 8;
    Execute_faWendralStopSound(byKey.get());
    EXPECT_EQ(context_->HandleCount(), before) << "another key";
    byKey->params.key = 7;
    Execute_faWendralStopSound(byKey.get());
    EXPECT_EQ(context_->HandleCount(), before - 1);
}

// A node without an emitter is told by the feature's name; without a master nothing plays and
// the level is told once.
TEST_F(AnnouncerScene, WithoutAnEmitterOrAMasterNothingPlays)
{
    CWendralSoundEmitter* managed = Emitter("hum", true, 50.0f, 60.0f);
    test_support::MessageCapture messages;
    auto start = Make<faWendralStartSoundEmitterPositional>();
    PointNodeValueAt(&start->params.emitter, Node(1.0f, 1.0f));
    Execute_faWendralStartSoundEmitterPositional(start.get());
    EXPECT_EQ(messages.CountStartingWith("faWendralStartSoundEmitterPositional: the node has no sound emitter"), 1);
    PointNodeValueAt(&start->params.emitter, managed->node);
    Execute_faWendralStartSoundEmitterPositional(start.get());
    Execute_faWendralStartSoundEmitterPositional(start.get());
    EXPECT_FALSE(managed->current->IsActive()) << "no master: nothing plays";
    EXPECT_FALSE(managed->timed);
}

} // namespace

namespace {

// Which of a level's handles a key stops: the master's started sound and a managed emitter's
// handle (both made under the game's key), an engine handle made without a key (0), one made
// under key 5, and the announcer's own.
struct KeyStopCase {
    const char* name;
    int32_t key;
    bool started, emitter, untagged, five, announcer;
};

void PrintTo(const KeyStopCase& c, std::ostream* os)
{
    *os << c.name;
}

const KeyStopCase kKeyStops[] = {
    {"MinusOneStopsTheGamesHandles", -1, true, true, false, false, false},
    {"ZeroStopsOnlyTheUntaggedHandle", 0, false, false, true, false, false},
    {"FiveStopsItsOwn", 5, false, false, false, true, false},
    {"AnUnusedKeyStopsNothing", 9, false, false, false, false, false},
};

class StopSoundByKey : public AnnouncerScene, public testing::WithParamInterface<KeyStopCase> {};


TEST_P(StopSoundByKey, StopsTheHandlesMadeUnderTheKey)
{
    const KeyStopCase& c = GetParam();
    GameCamera();
    Master();
    auto start = Make<faWendralStartSoundPositional>();
    start->params.sound.attributeHash = SampleHash("buzz");
    start->params.voice = 255;
    PointNodeValueAt(&start->params.position, Node(400.0f, 300.0f));
    Execute_faWendralStartSoundPositional(start.get());
    SoundHandle* started = nullptr;
    for (SoundHandle* at = context_->First(); at != nullptr; at = context_->Next(at))
        if (at->nameHash == SampleHash("buzz"))
            started = at;
    ASSERT_NE(started, nullptr) << "the feature started the sound in a level";
    CWendralSoundEmitter* managed = Emitter("hum", true, 50.0f, 60.0f);
    ASSERT_NE(managed->current, nullptr);
    MasterSoundSlot(MasterSoundCaller::kActions)->PlayAt(managed, {50.0f, 60.0f, 0.0f, 1.0f}, 0.0f);
    SoundHandle* untagged = context_->CreateAndPlaySound(kAnyPackage, SampleHash("ping"), 0, 255, 0, nullptr);
    SoundHandle* five = context_->CreateAndPlaySound(kAnyPackage, SampleHash("ping"), 5, 255, 0, nullptr);
    CWendralSpeakerSoundManager* speaker = Speaker({"", "hum"}, 0.0f);
    Announce(nullptr, 1);
    std::vector<SoundHandle*> announced = Tagged(speaker->HandleTag());
    ASSERT_EQ(announced.size(), 1u);
    ASSERT_NE(untagged, five) << "two handles";
    const struct {
        const char* what;
        SoundHandle* handle;
        bool stops;
    } rows[] = {{"started", started, c.started},   {"emitter", managed->current, c.emitter},
                {"untagged", untagged, c.untagged}, {"five", five, c.five},
                {"announcer", announced[0], c.announcer}};
    // The test's references keep released handles readable.
    for (const auto& row : rows) {
        ASSERT_NE(row.handle, nullptr) << row.what;
        ASSERT_TRUE(row.handle->IsActive()) << row.what;
        row.handle->AddRef();
    }
    auto stop = Make<faWendralStopSound>();
    stop->params.key = c.key;
    Execute_faWendralStopSound(stop.get());
    for (const auto& row : rows) {
        EXPECT_EQ(row.handle->owner == nullptr, row.stops) << row.what << ": off the context's list";
        EXPECT_EQ(!row.handle->IsActive(), row.stops) << row.what;
    }
    for (const auto& row : rows)
        row.handle->Release();
}

INSTANTIATE_TEST_SUITE_P(Keys, StopSoundByKey, testing::ValuesIn(kKeyStops),
                         [](const testing::TestParamInfo<KeyStopCase>& info) { return info.param.name; });

// An endless managed emitter stopped by the game's key stays silent (its frame does not play it
// again) until a feature starts it, which puts its handle back on the context's list: the
// context then updates it and its sound is heard.
TEST_F(AnnouncerScene, AManagedEmitterStoppedByTheKeyStaysSilentUntilStartedAgain)
{
    ASSERT_TRUE(scene_.DeviceReady());
    Master();
    CWendralSoundEmitter* endless = Emitter("hum", true, 50.0f, 60.0f);
    endless->repeatCount = -1;
    auto start = Make<faWendralStartSoundEmitterPositional>();
    PointNodeValueAt(&start->params.emitter, endless->node);
    PointNodeValueAt(&start->params.position, endless->node);
    start->params.duration = 3.0f;
    Execute_faWendralStartSoundEmitterPositional(start.get());
    ASSERT_TRUE(endless->keepPlaying);
    SoundHandle* handle = endless->current;
    const int listed = context_->HandleCount();

    auto stop = Make<faWendralStopSound>();
    stop->params.key = kGameSoundKey;
    Execute_faWendralStopSound(stop.get());
    EXPECT_EQ(context_->HandleCount(), listed - 1);
    for (int frame = 0; frame < 3; ++frame) {
        endless->OnSectorUpdate();
        context_->Update(0.02f);
    }
    EXPECT_FALSE(handle->IsActive()) << "not played again by its frame";
    EXPECT_FALSE(endless->keepPlaying);
    EXPECT_FALSE(endless->timed);
    EXPECT_EQ(handle->owner, nullptr);
    EXPECT_EQ(Heard("hum"), 0);

    Execute_faWendralStartSoundEmitterPositional(start.get());
    EXPECT_EQ(endless->current, handle);
    EXPECT_EQ(handle->owner, context_);
    EXPECT_EQ(context_->HandleCount(), listed);
    EXPECT_TRUE(endless->keepPlaying);
    sound_bank_test::g_ticks += uint64_t(handle->maxDelay * 1000.0f) + 20;
    context_->Update(0.02f);
    EXPECT_EQ(Heard("hum"), 1) << "the context updates it again";
    Execute_faWendralStopSound(stop.get());
    EXPECT_EQ(context_->HandleCount(), listed - 1) << "stopped by the key a second time";
}

} // namespace
