// Opening worlds by name through the real mode stack and mode factory (the configured world
// class, its fall-back, creators, the replaceable world-open function and the world system's
// port), naming them, and worlds built in code without a file.

#include "world_modes_fixture.h"

#include "engine/registry/class_registry.h"
#include "engine/world/sector.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/message_capture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

struct NameCase {
    const char* name;
    const char* worldNameGiven;
    const char* folderGiven;  // null: none
    std::string worldName;
    std::string folder;
};

void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name << " (\"" << c.worldNameGiven << "\" in " << (c.folderGiven ? c.folderGiven : "no folder") << ")";
}

class WorldNaming : public ::testing::TestWithParam<NameCase> {};

TEST_P(WorldNaming, SplitsAtTheLastSeparatorLowerCasedAndNamesTheSlots)
{
    const NameCase& c = GetParam();
    CQMode_World world(0, "Naming");
    world.SetWorldName(c.worldNameGiven, c.folderGiven, 0);
    EXPECT_EQ(std::string(world.worldName), c.worldName);
    EXPECT_EQ(std::string(world.folder), c.folder);
    EXPECT_EQ(std::string(world.slotNames[0]), c.worldName.substr(0, kWorldSlotNameStem) + "world");
    EXPECT_EQ(std::string(world.slotNames[1]), c.worldName.substr(0, kWorldSlotNameCut));
}

const std::string kLong(70, 'q');

INSTANTIATE_TEST_SUITE_P(
    Names, WorldNaming,
    ::testing::Values(NameCase{"name_alone", "Arena", nullptr, "arena", ""},
                      NameCase{"empty_folder", "Arena", "", "arena", ""},
                      NameCase{"folder_given", "Arena", "Levels", "arena", "levels\\"},
                      NameCase{"backslashes_in_the_name", "Levels\\Sub\\Arena", nullptr, "arena", "levels\\sub\\"},
                      NameCase{"slash_in_the_name", "Levels/Arena", nullptr, "arena", "levels\\"},
                      NameCase{"folder_ends_in_separators", "Arena", "Levels/Sub//\\", "arena", "levels/sub\\"},
                      NameCase{"name_longer_than_its_field", kLong.c_str(), "Deep", std::string(63, 'q'), "deep\\"}),
    test_support::CaseNameFrom(&NameCase::name));

class WorldOpening : public WorldModesTest {
protected:
    void TearDown() override
    {
        SetWorldClassName("CQMode_World");
        SetWorldOpenFunction(nullptr);
        for (int i = modeStack_->Count() - 1; i >= 0; --i) {
            CQMode* mode = modeStack_->At(i);
            if (mode != nullptr && mode != eventMode_)
                modeStack_->QueueRemove(mode, 0);
        }
        modeStack_->Update(nullptr);
        WorldModesTest::TearDown();
    }
    // The modes on the stack after the queued actions are carried out, the event mode aside.
    std::vector<CQMode*> Pushed()
    {
        modeStack_->ProcessActions();
        std::vector<CQMode*> modes;
        for (int i = 0; i < modeStack_->Count(); ++i)
            if (modeStack_->At(i) != nullptr && modeStack_->At(i) != eventMode_)
                modes.push_back(modeStack_->At(i));
        return modes;
    }
};

TEST_F(WorldOpening, TheConfiguredClassIsPushedAndNamed)
{
    CQMode_World* world = OpenWorld(nullptr, 0, "Arena", "Levels", kWorldOpenBootSetting);
    ASSERT_NE(world, nullptr);
    EXPECT_STREQ(world->worldName, "arena");
    EXPECT_STREQ(world->folder, "levels\\");
    EXPECT_EQ(world->worldFlags & kWorldClosing, 0u);
    EXPECT_EQ(Pushed(), std::vector<CQMode*>{world});
}

TEST_F(WorldOpening, AnUnknownClassFallsBackToTheConfiguredOne)
{
    CQMode_World* world = CreateWorldMode(nullptr, HashName("CQMode_Nowhere"), "arena", nullptr, kWorldOpenLoadAction);
    ASSERT_NE(world, nullptr);
    EXPECT_STREQ(world->Name(), "CQMode_World");
    EXPECT_EQ(Pushed(), std::vector<CQMode*>{world});
}

TEST_F(WorldOpening, AnUnknownClassWithoutFallBackOpensNothing)
{
    SetWorldClassName("CQMode_Nowhere");
    EXPECT_STREQ(WorldClassName(), "CQMode_Nowhere");
    const int queued = modeStack_->QueuedCount();
    EXPECT_EQ(CreateWorldMode(nullptr, 0, "arena", nullptr, kWorldOpenBootSetting), nullptr);
    EXPECT_EQ(CreateWorldMode(nullptr, HashName("CQMode_Elsewhere"), "arena", nullptr, 1), nullptr);
    EXPECT_EQ(modeStack_->QueuedCount(), queued);
    EXPECT_TRUE(Pushed().empty());
}

TEST_F(WorldOpening, TheWorldSystemsPortOpensThroughTheWorldOpenFunction)
{
    static std::vector<std::string> calls;
    calls.clear();
    WorldOpenFunction recorder = [](WorldCreator*, uint32_t classHash, const char* name, const char* folder,
                                    int type) -> CQMode_World* {
        calls.push_back(std::string(name) + "," + (folder ? folder : "-") + "," + std::to_string(type) + "," +
                        std::to_string(classHash));
        return nullptr;
    };
    EXPECT_EQ(SetWorldOpenFunction(recorder), &CreateWorldMode);
    test_support::MessageCapture messages;
    worlds_.FindOrCreateWorld("arena", "levels", kWorldOpenBootSetting);
    worlds_.FindOrCreateWorld("solo", nullptr, kWorldOpenDefault);
    EXPECT_EQ(calls, (std::vector<std::string>{"arena,levels,1,0", "solo,-,2,0"}));
    EXPECT_EQ(messages.CountStartingWith("FindOrCreateWorld: world \"arena\" not opened"), 1);
    EXPECT_EQ(SetWorldOpenFunction(nullptr), recorder);

    const std::string longClass = "CQMode_" + std::string(150, 'x');
    worlds_.SetWorldClassName(longClass.c_str());
    EXPECT_EQ(std::string(WorldClassName()), longClass.substr(0, kWorldClassNameLength - 1));
    worlds_.SetWorldClassName("");
    EXPECT_EQ(std::string(WorldClassName()), longClass.substr(0, kWorldClassNameLength - 1)) << "empty leaves it";
}

struct FlagCase {
    const char* name;
    int type;
    bool flagBefore;
    bool flagAfter;
};

void PrintTo(const FlagCase& c, std::ostream* out)
{
    *out << c.name << " (type " << c.type << ")";
}

// A creator that makes a world whose flags the case gives, recording what it was asked.
struct FlagCreator : WorldCreator {
    uint32_t flags = 0;
    std::vector<std::string> asked;
};

CQMode* MakeFlaggedWorld(const char* name, int a, int b, WorldCreator* self)
{
    auto* creator = static_cast<FlagCreator*>(self);
    creator->asked.push_back(std::string(name) + "," + std::to_string(a) + "," + std::to_string(b));
    return new CQMode_World(creator->flags, "CreatedWorld");
}

class WorldOpenTypes : public WorldOpening, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(WorldOpenTypes, TheCreatorsWorldIsPushedWithTheTypesReservationFlag)
{
    const FlagCase& c = GetParam();
    FlagCreator creator;
    creator.create = MakeFlaggedWorld;
    creator.flags = c.flagBefore ? kWorldClosing : 0;
    CQMode_World* world = CreateWorldMode(&creator, HashName("CQMode_Nowhere"), "Yard", nullptr, c.type);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(creator.asked, std::vector<std::string>{"Unknown,0,0"});
    EXPECT_STREQ(world->Name(), "CreatedWorld");
    EXPECT_STREQ(world->worldName, "yard");
    EXPECT_EQ((world->worldFlags & kWorldClosing) != 0, c.flagAfter);
    EXPECT_EQ(Pushed(), std::vector<CQMode*>{world});
}

INSTANTIATE_TEST_SUITE_P(Types, WorldOpenTypes,
                         ::testing::Values(FlagCase{"type_8_sets", kWorldOpenNoReservations, false, true},
                                           FlagCase{"type_7_clears", kWorldOpenKeepReservations, true, false},
                                           FlagCase{"other_types_keep_it_set", kWorldOpenLoadAction, true, true},
                                           FlagCase{"other_types_keep_it_clear", kWorldOpenBootSetting, false, false}),
                         test_support::CaseNameFrom(&FlagCase::name));

TEST_F(WorldOpening, ModesThatAreNotNamedWorldsArePushedButNotReturned)
{
    FlagCreator noName;
    noName.create = MakeFlaggedWorld;
    EXPECT_EQ(CreateWorldMode(&noName, 0, nullptr, nullptr, kWorldOpenLoadAction), nullptr);
    ASSERT_EQ(Pushed().size(), 1u) << "a world without a name stays queued";

    WorldCreator plain;
    plain.create = [](const char*, int, int, WorldCreator*) -> CQMode* { return new CQMode("PlainMode"); };
    EXPECT_EQ(CreateWorldMode(&plain, 0, "arena", nullptr, kWorldOpenLoadAction), nullptr);
    const std::vector<CQMode*> pushed = Pushed();
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_STREQ(pushed[1]->Name(), "PlainMode");
}

struct CodeWorldCase {
    const char* name;
    int sectors;
};

void PrintTo(const CodeWorldCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.sectors << " sectors)";
}

class CodeWorlds : public WorldModesTest, public ::testing::WithParamInterface<CodeWorldCase> {};

TEST_P(CodeWorlds, RunAtTheirFirstUpdateWithoutAWorldFile)
{
    const int count = GetParam().sectors;
    auto* world = static_cast<CQMode_World*>(CreateModeByHash(HashName("CQMode_World"), nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(world, nullptr);
    world->SetWorldName("Yard", nullptr, 0);
    world->CreateCodeWorld(count);
    EXPECT_EQ(world->LoadState(), kWorldLoadReady);
    EXPECT_EQ(world->loadStage, kWorldLastStage + 1);
    ASSERT_EQ(world->SectorCount(), uint32_t(count));
    for (int i = 0; i < count; ++i) {
        const CQSector* sector = world->SectorAt(uint32_t(i));
        char expected[32];
        std::snprintf(expected, sizeof expected, "CodeCreatedSector%03d", i);
        EXPECT_STREQ(sector->sectorName, i == 0 ? "World" : expected);
        EXPECT_EQ(sector->sectorNameHash, HashName(sector->sectorName));
        const uint32_t flags = 0x418b0u | (i == 0 ? 0x608u : 0u);
        EXPECT_EQ(sector->sectorFlags, flags) << sector->sectorName;
        EXPECT_EQ(sector->ambient[0], 40);
        EXPECT_EQ(sector->clearColour[3], 127);
        EXPECT_EQ(sector->firstTopLevel, nullptr);
        EXPECT_EQ(sector->homeWorld, world);
        EXPECT_TRUE(sector->IsLoaded()) << "loaded without a package";
    }
    EXPECT_EQ(world->firstSector, world->SectorAt(0));
    EXPECT_EQ(world->currentSector, world->firstSector);

    ASSERT_EQ(modeStack_->QueuePushMode(nullptr, world, kModePushAbove, 0), 1);
    modeStack_->ProcessActions();
    ASSERT_TRUE(OnStack(world));
    EXPECT_EQ(world->LoadState(), kWorldLoadReady) << "pushing reads nothing";
    modeStack_->Update(nullptr);
    EXPECT_EQ(world->LoadState(), kWorldLoadRunning) << "at its first update";
    for (const std::string& asked : loader_->asked)
        EXPECT_EQ(asked.find("yard"), std::string::npos) << "no package of the world is read: " << asked;
    EXPECT_EQ(worlds_.RunningWorldMode(), world);
    Remove(world);
}

INSTANTIATE_TEST_SUITE_P(Counts, CodeWorlds,
                         ::testing::Values(CodeWorldCase{"one_sector", 1}, CodeWorldCase{"three_sectors", 3}),
                         test_support::CaseNameFrom(&CodeWorldCase::name));

} // namespace
} // namespace resource_tests
