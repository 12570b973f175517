// The world mode through the real mode stack and package handler: its registration, the
// callbacks its flags give it, the stack of current worlds, and its load states from the
// world package and the reference-data package made by our writers to the running state,
// or to the stopped state with the reader flag of each failure.

#include "../resources/resource_fixture.h"

#include "engine/core/current_world.h"
#include "engine/registry/class_registry.h"
#include "engine/resources/sound_context.h"
#include "engine/startup/engine_main.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/world/world_system_port.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/world_writer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::MessageCapture;
using test_support::WorldHeaderRecord;
using test_support::WorldWriter;

// A world that records the order of its per-frame passes and the load state each Update met.
class RecordingWorld : public CQMode_World {
public:
    explicit RecordingWorld(uint32_t flags = 0) : CQMode_World(flags, "RecordingWorld") {}
    void UpdateWorldInstances() override { passes.push_back("instances"); }
    void BeginSectorUpdate() override { Log("begin"); }
    void AnimationPrep() override { Log("animation"); }
    void UpdateSectorConditions() override { Log("conditions"); }
    void UpdateNodes() override { Log("nodes"); }
    void LateSectorUpdate() override { Log("late"); }
    void PostSectorUpdate() override { Log("post"); }
    void DrawFrame() override { passes.push_back("draw"); }
    void Update() override
    {
        statesMet.push_back(LoadState());
        CQMode_World::Update();
    }
    // A pass and the phase it ran in.
    void Log(const char* pass) { passes.push_back(std::string(pass) + "@" + std::to_string(phase)); }

    std::vector<std::string> passes;
    std::vector<int32_t> statesMet;
};

void Name(CQMode_World* world, const char* name)
{
    std::snprintf(world->worldName, sizeof world->worldName, "%s", name);
}

TEST(WorldModeRegistration, TheCoreClassesMakeAWorldAndItsSoundContextByName)
{
    AllocModeFactoryTable(8);
    AllocRefCountedFactoryTable(16);
    RegisterCoreClasses();
    auto* world = static_cast<CQMode_World*>(
        CreateModeByHash(HashName("CQMode_World"), nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(world, nullptr);
    EXPECT_STREQ(world->Name(), "CQMode_World");
    ASSERT_NE(world->ClassRecord(), nullptr);
    EXPECT_EQ(world->ClassRecord()->instanceSize, sizeof(CQMode_World));
    EXPECT_GE(world->ClassRecord()->alignment, 4u);
    EXPECT_EQ(world->worldFlags, kWorldRoomsRunInstances) << "flags 0, and rooms run their instances";
    EXPECT_NE(world->CQMode::modeFlags & kModeFlagWorld, 0u);
    EXPECT_EQ(world->LoadState(), kWorldLoadWaiting);
    EXPECT_EQ(world->phase, kWorldPhaseIdle);

    CQRefCounted* context = world->CreateSoundContext();
    ASSERT_NE(context, nullptr) << "every mode makes its sound context by name";
    auto* sound = static_cast<CQSoundContext*>(context);
    auto* handleA = new SoundHandle(kAnyPackage, 0xA);
    auto* handleB = new SoundHandle(kAnyPackage, 0xB);
    sound->AddSoundHandle(handleA);
    sound->AddSoundHandle(handleB);
    sound->AddSoundHandle(handleA);
    EXPECT_EQ(sound->HandleCount(), 2) << "a handle is listed once (added again, it moves to the end)";
    EXPECT_EQ(sound->First(), handleB);
    sound->RemoveSoundHandle(handleA);
    EXPECT_EQ(handleA->owner, nullptr);
    EXPECT_EQ(sound->First(), handleB);
    EXPECT_EQ(sound->Next(handleB), nullptr);
    handleA->Release();
    context->Release();  // releases the listed handle with it
    EXPECT_EQ(world->Release(), 0);
    FreeRefCountedFactoryTable();
    FreeModeFactoryTable();
}

struct CallbackCase {
    const char* name;
    uint32_t flags;
    uint32_t kinds;
    bool renders;
};

void PrintTo(const CallbackCase& c, std::ostream* out)
{
    *out << c.name << " (flags 0x" << std::hex << c.flags << ")";
}

class WorldCallbacks : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(WorldCallbacks, FlagsChooseTheCallbacksAndWhetherRenderDraws)
{
    const CallbackCase& c = GetParam();
    RecordingWorld world(c.flags);
    EXPECT_EQ(world.callbackKinds, c.kinds);
    EXPECT_EQ(world.pauseGroups, 0x3u);
    world.OnPush(0);
    EXPECT_EQ(world.callbackKinds, c.kinds) << "Start keeps them";
    auto* sector = new CQSector("Only", nullptr, &world);
    world.AddSector(sector);
    world.SetLoadState(kWorldLoadRunning);
    world.Render();
    EXPECT_EQ(!world.passes.empty() && world.passes.back() == "draw", c.renders);
    world.passes.clear();
    world.Update();
    const std::vector<std::string> running = {"instances", "begin@0", "animation@0", "conditions@7",
                                              "nodes@7",   "late@1",  "post@2"};
    // An update-only world stops in the running state before the sector passes.
    EXPECT_EQ(world.passes, (c.flags & kWorldUpdateOnly) != 0 ? std::vector<std::string>{} : running);
    EXPECT_EQ(world.phase, kWorldPhaseIdle);
    world.RemoveSector(sector);
    delete sector;
}

constexpr uint32_t kUpdate = kModeKindBit(kModeCallbackUpdate);
constexpr uint32_t kAll = kUpdate | kModeKindBit(kModeCallbackRender) | kModeKindBit(kModeCallbackInput);

INSTANTIATE_TEST_SUITE_P(Flags, WorldCallbacks,
                         ::testing::Values(CallbackCase{"plain", 0, kAll, true},
                                           CallbackCase{"update_only", kWorldUpdateOnly, kUpdate, false},
                                           CallbackCase{"no_render", kWorldNoRender, kUpdate, false}),
                         test_support::CaseNameFrom(&CallbackCase::name));

TEST(CurrentWorldStack, PushSavesAndMakesOnlyWorldsCurrent)
{
    ResetCurrentWorldStack();
    CQMode* before = g_currentWorld;
    RecordingWorld first;
    RecordingWorld second;
    CQMode plain("Plain");
    EXPECT_EQ(PushCurrentWorld(&first), before);
    EXPECT_EQ(GetCurrentWorld(), &first);
    EXPECT_EQ(PushCurrentWorld(&plain), &first);
    EXPECT_EQ(g_currentWorld, nullptr) << "a mode that is no world makes none current";
    EXPECT_EQ(PushCurrentWorld(&second), nullptr);
    EXPECT_EQ(GetCurrentWorld(), &second);
    EXPECT_EQ(CurrentWorldDepth(), 3);
    EXPECT_EQ(PopCurrentWorld(), nullptr);
    EXPECT_EQ(PopCurrentWorld(), &first);
    EXPECT_EQ(PopCurrentWorld(), before);
    EXPECT_EQ(CurrentWorldDepth(), 0);
    EXPECT_EQ(PopCurrentWorld(), before) << "nothing saved: the current world stays";
}

TEST(CurrentWorldStack, ASeventeenthPushIsRefusedAndItsPopKeepsThePairsBalanced)
{
    ResetCurrentWorldStack();
    g_currentWorld = nullptr;
    std::vector<RecordingWorld*> worlds;
    for (int i = 0; i < kCurrentWorldDepth + 1; ++i)
        worlds.push_back(new RecordingWorld());
    MessageCapture messages;
    for (int i = 0; i < kCurrentWorldDepth; ++i)
        PushCurrentWorld(worlds[size_t(i)]);
    EXPECT_FALSE(messages.Has("PushCurrentWorld:"));
    EXPECT_EQ(PushCurrentWorld(worlds.back()), worlds[kCurrentWorldDepth - 1]);
    EXPECT_EQ(messages.CountStartingWith("PushCurrentWorld:"), 1);
    EXPECT_EQ(GetCurrentWorld(), worlds[kCurrentWorldDepth - 1]) << "refused: the current world stays";
    EXPECT_EQ(CurrentWorldDepth(), kCurrentWorldDepth);
    EXPECT_EQ(PopCurrentWorld(), worlds[kCurrentWorldDepth - 1]) << "the refused push's pop restores nothing";
    EXPECT_EQ(PopCurrentWorld(), worlds[kCurrentWorldDepth - 2]);
    for (int i = kCurrentWorldDepth - 2; i >= 0; --i)
        PopCurrentWorld();
    EXPECT_EQ(g_currentWorld, nullptr);
    for (RecordingWorld* world : worlds)
        delete world;
}

// The world files of the load tests, in either encoding.
std::vector<uint8_t> WorldFile(bool binary, const WorldHeaderRecord& header, bool end = true)
{
    WorldWriter writer(binary);
    writer.Header(header);
    writer.Key("no such section");
    if (end)
        writer.End();
    return writer.Bytes();
}

class WorldLoading : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        world_ = new RecordingWorld();
        Name(world_, "Harbour");
    }
    void TearDown() override
    {
        world_->OnPopped(0);
        world_->Release();
        ResourceTest::TearDown();
    }
    void AddWorldPackage(const std::vector<uint8_t>& file)
    {
        test_support::PackageWriter writer;
        writer.Add(test_support::WorldFileName("Harbour"), "STRD", file);
        loader_->files[test_support::WorldPackageName("", "Harbour")] = writer.Build();
    }
    void AddReferencePackage()
    {
        test_support::PackageWriter writer;
        writer.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
        loader_->files[test_support::WorldReferencePackageName("", "Harbour")] = writer.Build();
    }
    // Updates (pumping the packages) until the world runs or stops; at most `frames` updates.
    int32_t RunUntilSettled(int frames = 40)
    {
        for (int i = 0; i < frames; ++i) {
            Pump(1);
            world_->Update();
            const int32_t state = world_->LoadState();
            if (state == kWorldLoadRunning || state == kWorldLoadStopped)
                return state;
        }
        return world_->LoadState();
    }

    RecordingWorld* world_ = nullptr;
};

class WorldLoadingEncodings : public WorldLoading, public ::testing::WithParamInterface<bool> {};

TEST_P(WorldLoadingEncodings, AWorldFromOurPackagesPassesItsLoadStatesToRunning)
{
    AddWorldPackage(WorldFile(GetParam(), {}));
    AddReferencePackage();
    ASSERT_EQ(world_->OnPush(0), 0);
    ASSERT_NE(world_->worldPackage, nullptr);
    ASSERT_NE(world_->referencePackage, nullptr);
    EXPECT_EQ(world_->LoadState(), kWorldLoadWaiting);
    MessageCapture messages;
    EXPECT_EQ(RunUntilSettled(), kWorldLoadRunning) << testing::PrintToString(messages.Messages());
    // Seen at the start of the updates: waiting, loading, finishing, then ready becomes
    // running within one update, so the ready state is met at most once and never left over.
    std::vector<int32_t> distinct;
    for (int32_t state : world_->statesMet)
        if (distinct.empty() || distinct.back() != state)
            distinct.push_back(state);
    EXPECT_EQ(distinct, (std::vector<int32_t>{kWorldLoadWaiting, kWorldLoadLoading, kWorldLoadFinishing,
                                              kWorldLoadReady}));
    EXPECT_EQ(world_->reader.flags & kWorldReadCurrentFormat, kWorldReadCurrentFormat);
    EXPECT_EQ((world_->reader.flags & kWorldReadBinary) != 0, GetParam());
    EXPECT_EQ(world_->worldPackage, nullptr) << "the world package is let go once read";
    EXPECT_EQ(world_->passes.front(), "instances") << "the running passes ran in the update that saw ready";
}

INSTANTIATE_TEST_SUITE_P(Encodings, WorldLoadingEncodings, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "binary" : "text");
                         });

struct FailureCase {
    const char* name;
    int32_t version;
    int32_t format;
    bool worldFilePresent;
    bool referencesPresent;
    bool endKey;
    uint16_t readerFlag;
    const char* reporter;
    bool referencesDamaged = false;  // the reference package is there, cut to its first bytes
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldLoadFailures : public WorldLoading, public ::testing::WithParamInterface<std::tuple<FailureCase, bool>> {};

TEST_P(WorldLoadFailures, EachStopsInStateTwoWithItsFlagAndOneMessage)
{
    const FailureCase& c = std::get<0>(GetParam());
    const bool binary = std::get<1>(GetParam());
    WorldHeaderRecord header;
    header.version = c.version;
    header.format = c.format;
    if (c.worldFilePresent) {
        AddWorldPackage(WorldFile(binary, header, c.endKey));
    } else {
        test_support::PackageWriter writer;
        writer.Add("unrelated", "STRD", WorldFile(binary, header));
        loader_->files[test_support::WorldPackageName("", "Harbour")] = writer.Build();
    }
    if (c.referencesPresent)
        AddReferencePackage();
    if (c.referencesDamaged)
        loader_->files[test_support::WorldReferencePackageName("", "Harbour")].resize(8);
    MessageCapture messages;
    world_->OnPush(0);
    EXPECT_EQ(RunUntilSettled(), kWorldLoadStopped);
    EXPECT_EQ(world_->reader.flags & c.readerFlag, c.readerFlag);
    ASSERT_EQ(messages.CountStartingWith(c.reporter), 1) << messages.Messages().size();
    bool named = false;
    for (const std::string& message : messages.Messages())
        if (message.rfind(c.reporter, 0) == 0)
            named = message.find("Harbour") != std::string::npos;
    EXPECT_TRUE(named) << "the message names the world";
    world_->Update();
    EXPECT_EQ(world_->LoadState(), kWorldLoadStopped) << "a stopped world stays stopped";
    EXPECT_EQ(world_->worldPackage, nullptr) << "and lets its package go";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorldLoadFailures,
    ::testing::Combine(
        ::testing::Values(
            FailureCase{"older_version", 219, 2, true, true, true, kWorldReadTooOld, "CQMode_World::ReadWorldHeader:"},
            FailureCase{"newer_version", 221, 2, true, true, true, kWorldReadTooNew, "CQMode_World::ReadWorldHeader:"},
            FailureCase{"old_format", 220, 1, true, true, true, kWorldReadOldFormat, "CQMode_World::ReadWorldHeader:"},
            FailureCase{"world_file_missing", 220, 2, false, true, true, kWorldReadResourceMissing,
                        "CQMode_World::WaitForResource:"},
            FailureCase{"reference_data_missing", 220, 2, true, false, true, kWorldReadReferencesCancelled,
                        "CQMode_World::WaitForResource:"},
            FailureCase{"reference_data_damaged", 220, 2, true, true, true, kWorldReadReferencesCancelled,
                        "CQMode_World::WaitForResource:", true},
            FailureCase{"no_end_key", 220, 2, true, true, false, 0, "CQMode_World::ReadWorldBody:"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<FailureCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_binary" : "_text");
    });

TEST_F(WorldLoading, TheModeStackForgetsTheSavedWorldsAtTheEndOfItsUpdate)
{
    CQMode* const before = g_currentWorld;
    PushCurrentWorld(world_);
    PushCurrentWorld(world_);
    ASSERT_EQ(CurrentWorldDepth(), 2);
    modeStack_->Update(nullptr);
    EXPECT_EQ(CurrentWorldDepth(), 0);
    g_currentWorld = before;
}

// The main road: a world made through the mode factory by its class name, named through the
// test's seam, reads the packages our writers made from the world writer's text and runs.
class WorldFromOurTools : public ResourceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WorldFromOurTools, AWorldMadeByNameLoadsOurPackagesAndRuns)
{
    const char* const text =
        "# a harbour with a crane (a kind the engine does not know) holding its hook\n"
        "world\n"
        "sector World harbour_main\n"
        "node - dummy Quay 0 0 0\n"
        "node - marker Crane 10 0 -4\n"
        "node Crane dummy Hook 0 6 0   # under the crane\n"
        "sector Dock\n"
        "node - dummy Bollard\n"
        "object Bell\n";
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText(text, GetParam(), &file, &error)) << error;
    test_support::PackageWriter worldPackage;
    worldPackage.Add(test_support::WorldFileName("Harbour"), "STRD", file);
    loader_->files[test_support::WorldPackageName("", "Harbour")] = worldPackage.Build();
    test_support::PackageWriter references;
    references.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
    loader_->files[test_support::WorldReferencePackageName("", "Harbour")] = references.Build();

    AllocModeFactoryTable(8);
    AllocRefCountedFactoryTable(16);
    RegisterCoreClasses();
    WorldSystemPort worlds;
    WorldPort* const previousPort = SetWorldPort(&worlds);
    auto* world =
        static_cast<CQMode_World*>(CreateModeByHash(HashName("CQMode_World"), nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(world, nullptr);
    Name(world, "Harbour");
    ASSERT_EQ(modeStack_->QueuePushMode(nullptr, world, kModePushAbove, 0), 1);
    MessageCapture messages;
    int32_t state = world->LoadState();
    for (int frame = 0; frame < 60 && state != kWorldLoadRunning && state != kWorldLoadStopped; ++frame) {
        EXPECT_EQ(GetWorldPort().RunningWorldMode(), nullptr) << "not running before state 4";
        Pump(1);
        modeStack_->Update(nullptr);
        state = world->LoadState();
    }
    EXPECT_EQ(state, kWorldLoadRunning) << testing::PrintToString(messages.Messages());
    EXPECT_EQ(GetWorldPort().RunningWorldMode(), world);
    ASSERT_EQ(world->SectorCount(), 2u);
    EXPECT_STREQ(world->SectorAt(1)->sectorName, "Dock");
    CQSector* where = nullptr;
    CQWorldNode* hook = world->FindNodeByName("Hook", &where);
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(where, world->SectorAt(0));
    CQWorldNode* crane = hook->Parent().Resolve();
    ASSERT_NE(crane, nullptr);
    EXPECT_EQ(crane->NameHash(), HashName("Crane"));
    ASSERT_NE(crane->GetTransform(1), nullptr);
    EXPECT_FLOAT_EQ(crane->GetTransform(1)->position.z, -4.0f);
    EXPECT_NE(world->FindNodeByName("Bollard", &where), nullptr);
    EXPECT_EQ(where, world->SectorAt(1));
    EXPECT_NE(world->FindNamedObject(HashName("Bell")), nullptr);

    ASSERT_EQ(modeStack_->QueueRemove(world, 0), 1);
    modeStack_->Update(nullptr);
    EXPECT_EQ(GetWorldPort().RunningWorldMode(), nullptr);
    SetWorldPort(previousPort);
    FreeRefCountedFactoryTable();
    FreeModeFactoryTable();
}

INSTANTIATE_TEST_SUITE_P(Encodings, WorldFromOurTools, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "binary" : "text");
                         });

} // namespace
} // namespace resource_tests
