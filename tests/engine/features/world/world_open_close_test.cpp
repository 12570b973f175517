// Opening and closing worlds by name from designer logic, through the real mode stack, mode
// factory and package handler: the name split into folder and world at its last backslash,
// a world from the world writer loaded to running, and worlds closed by name without case.

#include "engine/features/world/world_features.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../../world/world_modes_fixture.h"
#include "../engine_feature_fixture.h"
#include "engine/core/current_world.h"
#include "engine/core/mode_stack.h"
#include "engine/world/sector.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "support/case_names.h"
#include "support/world_writer.h"

namespace resource_tests {
namespace {

using feature_test::EngineAction;
using feature_test::MakeEngineFeature;

// Runs a world action with the name as its asset, outside any action node.
void RunWorldAction(uint32_t hash, const char* name)
{
    std::unique_ptr<CQActionListEntry> action(MakeEngineFeature<CQActionListEntry>(EngineAction(hash)));
    ASSERT_NE(action, nullptr);
    auto& params = static_cast<faLoadWorld*>(action.get())->params;
    std::snprintf(params.world.name, sizeof params.world.name, "%s", name);
    action->feature->execute(action.get());
}

// --- the split, seen through a recording world-open function -------------------------------------

struct OpenCall {
    std::string name;
    std::string folder;  // "-" for none
    int type;
    uint32_t classHash;
};
std::vector<OpenCall>& OpenCalls()
{
    static std::vector<OpenCall> calls;
    return calls;
}
CQMode_World* RecordOpen(WorldCreator* creator, uint32_t classHash, const char* name, const char* folder, int type)
{
    EXPECT_EQ(creator, nullptr);
    OpenCalls().push_back({name, folder != nullptr ? folder : "-", type, classHash});
    return nullptr;
}

struct SplitCase {
    const char* name;
    const char* given;
    const char* world;   // null: nothing opened
    const char* folder;  // "-" for none
};
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name << " \"" << c.given << "\"";
}
class LoadWorldSplit : public testing::TestWithParam<SplitCase> {
protected:
    LoadWorldSplit() { previous_ = SetWorldOpenFunction(&RecordOpen); }
    ~LoadWorldSplit() override
    {
        SetWorldOpenFunction(previous_);
        OpenCalls().clear();
    }
    WorldOpenFunction previous_ = nullptr;
};

TEST_P(LoadWorldSplit, OpensTheWorldFromTheFolderBeforeTheLastBackslashWithType4)
{
    const SplitCase& c = GetParam();
    OpenCalls().clear();
    RunWorldAction(kLoadWorldHash, c.given);
    if (c.world == nullptr) {
        EXPECT_TRUE(OpenCalls().empty());
        return;
    }
    ASSERT_EQ(OpenCalls().size(), 1u);
    EXPECT_EQ(OpenCalls()[0].name, c.world);
    EXPECT_EQ(OpenCalls()[0].folder, c.folder);
    EXPECT_EQ(OpenCalls()[0].type, 4);
    EXPECT_EQ(OpenCalls()[0].classHash, 0u) << "the default world-mode class";
}
const SplitCase kSplits[] = {
    {"NameAlone", "Arena", "Arena", "-"},
    {"FolderAndName", "Levels\\Arena", "Arena", "Levels"},
    {"TwoBackslashes", "Levels\\Sub\\Arena", "Arena", "Levels\\Sub"},
    {"ForwardSlashIsNoSplit", "Levels/Arena", "Levels/Arena", "-"},
    {"TrailingBackslashNamesNoWorld", "Levels\\", nullptr, "-"},
    {"Empty", "", nullptr, "-"},
};
INSTANTIATE_TEST_SUITE_P(Engine, LoadWorldSplit, testing::ValuesIn(kSplits),
                         test_support::CaseNameFrom(&SplitCase::name));

TEST(LoadWorldName, ANameFillingItsWholeFieldIsReadToItsEndAndNoFurther)
{
    OpenCalls().clear();
    const WorldOpenFunction previous = SetWorldOpenFunction(&RecordOpen);
    std::unique_ptr<CQActionListEntry> action(MakeEngineFeature<CQActionListEntry>(EngineAction(kLoadWorldHash)));
    auto& params = static_cast<faLoadWorld*>(action.get())->params;
    const std::string full = "Levels\\" + std::string(kNameTextLength - 7, 'q');
    std::memcpy(params.world.name, full.data(), kNameTextLength);  // no terminator in the field
    action->feature->execute(action.get());
    SetWorldOpenFunction(previous);
    ASSERT_EQ(OpenCalls().size(), 1u);
    EXPECT_EQ(OpenCalls()[0].name, std::string(kNameTextLength - 7, 'q'));
    EXPECT_EQ(OpenCalls()[0].folder, "Levels");
    OpenCalls().clear();
}

// --- real worlds ----------------------------------------------------------------------------------

class WorldActions : public WorldModesTest {
protected:
    void TearDown() override
    {
        SetWorldOpenFunction(nullptr);
        for (int i = modeStack_->Count() - 1; i >= 0; --i) {
            CQMode* mode = modeStack_->At(i);
            if (mode != nullptr && mode != eventMode_)
                modeStack_->QueueRemove(mode, 0);
        }
        modeStack_->Update(nullptr);
        WorldModesTest::TearDown();
    }
    std::vector<CQMode*> Worlds()
    {
        modeStack_->ProcessActions();
        std::vector<CQMode*> modes;
        for (int i = 0; i < modeStack_->Count(); ++i)
            if (modeStack_->At(i) != nullptr && modeStack_->At(i) != eventMode_)
                modes.push_back(modeStack_->At(i));
        return modes;
    }
    CQMode_World* Open(const char* name, const char* folder)
    {
        CQMode_World* world = OpenWorld(nullptr, 0, name, folder, kWorldOpenBootSetting);
        EXPECT_NE(world, nullptr) << name;
        return world;
    }
};

TEST_F(WorldActions, AWorldFromTheWorldWriterIsOpenedFromItsFolderAndRuns)
{
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("sector World\n"
                                                 "node - dummy Buoy 0 0 0\n"
                                                 "sector Reef\n",
                                                 true, &file, &error))
        << error;
    test_support::PackageWriter world;
    world.Add(test_support::WorldFileName("harbour"), "STRD", file);
    loader_->files[test_support::WorldPackageName("levels\\", "harbour")] = world.Build();
    test_support::PackageWriter references;
    references.Add("labels", "STAB", BuildStringTable({{1, u"Label", "label"}}));
    loader_->files[test_support::WorldReferencePackageName("levels\\", "harbour")] = references.Build();

    RunWorldAction(kLoadWorldHash, "Levels\\Harbour");
    const std::vector<CQMode*> pushed = Worlds();
    ASSERT_EQ(pushed.size(), 1u);
    auto* opened = static_cast<CQMode_World*>(pushed[0]);
    EXPECT_STREQ(opened->worldName, "harbour");
    EXPECT_STREQ(opened->folder, "levels\\");
    ASSERT_TRUE(RunUntil([&] { return opened->LoadState() == kWorldLoadRunning; }))
        << "load state " << opened->LoadState();
    ASSERT_EQ(opened->SectorCount(), 2u);
    EXPECT_STREQ(opened->SectorAt(1)->sectorName, "Reef");
    EXPECT_NE(opened->FindNodeByName("Buoy", nullptr), nullptr);
}

struct CloseCase {
    const char* name;
    const char* given;
    int closed;  // index into the worlds opened, -1 none
};
void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name << " \"" << c.given << "\"";
}
class CloseWorldByName : public WorldActions, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWorldByName, ClosesTheFirstWorldFromTheBottomWhoseFolderAndNameMatchWithoutCase)
{
    const CloseCase& c = GetParam();
    // 0 "levels\\arena", 1 "arena", 2 "levels\\dock", 3 a second "arena" above the first.
    std::vector<CQMode_World*> opened = {Open("Arena", "Levels"), Open("Arena", nullptr), Open("Dock", "Levels"),
                                         Open("ARENA", nullptr)};
    ASSERT_EQ(Worlds().size(), 4u);
    RunWorldAction(kCloseWorldHash, c.given);
    std::vector<CQMode*> expected(opened.begin(), opened.end());
    if (c.closed >= 0)
        expected.erase(expected.begin() + c.closed);
    EXPECT_EQ(Worlds(), expected);
}
const CloseCase kCloses[] = {
    {"NameAloneMatchesTheWorldWithoutFolder", "arena", 1},
    {"CaseIsIgnored", "ArEnA", 1},
    {"FolderAndName", "LEVELS\\Arena", 0},
    {"OtherWorldOfTheFolder", "levels\\dock", 2},
    {"FolderOfNoWorld", "docks\\arena", -1},
    {"UnknownName", "harbour", -1},
    {"FolderAlone", "levels\\", -1},
    {"PartOfAName", "aren", -1},
};
INSTANTIATE_TEST_SUITE_P(Engine, CloseWorldByName, testing::ValuesIn(kCloses),
                         test_support::CaseNameFrom(&CloseCase::name));

TEST_F(WorldActions, AnEmptyNameClosesTheCurrentWorldAndNothingWithoutOne)
{
    CQMode_World* first = Open("Arena", nullptr);
    CQMode_World* second = Open("Dock", nullptr);
    ASSERT_EQ(Worlds().size(), 2u);
    PushCurrentWorld(nullptr);
    RunWorldAction(kCloseWorldHash, "");
    PopCurrentWorld();
    EXPECT_EQ(Worlds(), (std::vector<CQMode*>{first, second})) << "no current world";

    PushCurrentWorld(second);
    RunWorldAction(kCloseWorldHash, "");
    PopCurrentWorld();
    EXPECT_EQ(Worlds(), std::vector<CQMode*>{first});
}

TEST_F(WorldActions, AClosingAlreadyQueuedIsNotQueuedAgain)
{
    CQMode_World* arena = Open("Arena", nullptr);
    ASSERT_EQ(Worlds().size(), 1u);
    const int before = modeStack_->QueuedCount();
    RunWorldAction(kCloseWorldHash, "arena");
    RunWorldAction(kCloseWorldHash, "arena");
    EXPECT_EQ(modeStack_->QueuedCount(), before + 1);
    EXPECT_TRUE(Worlds().empty());
    EXPECT_FALSE(OnStack(arena));
}

} // namespace
} // namespace resource_tests
