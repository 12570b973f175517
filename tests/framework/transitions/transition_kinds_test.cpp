// The four transition kinds on the real framework: the Global and Transition modes load their
// worlds (made by the framework world writer), the transition system collects the kinds the
// registration creates for the nodes' designer data, and each run goes through requests on
// EventSourceTransitions with time from an injected tick source, a quarter of a second a frame.
// Fades use the transitions' own timer with no delay, so a fade step ends in the next update.
//
// The frames of a run: the request comes at frame 1 (cover fade asked for, state 1); the screen
// is covered at frame 2 at the earliest (when the kind is ready then); the reveal fade ends in
// frame 3 and the screen counts as shown in frame 4 unless the kind skips the wait.

#include "../modes/framework_world_session.h"

#include "engine/core/mode_stack.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/resources/package_handler.h"
#include "engine/world/sector.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework/transitions/transition.h"
#include "framework/transitions/transition_kinds.h"
#include "framework/transitions/transition_system.h"
#include "maths/scalar.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/blocking_play_recorder.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_ticks.h"
#include "support/transition_worlds.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

namespace t = korvex::framework::transition;
using t::CTransition;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkSectorRecord;
using test_support::g_testTicks;
using test_support::TestTicks;
using test_support::TransitionData;

constexpr uint64_t kKindTickFrequency = 1000;
constexpr uint64_t kKindTicksPerFrame = 250;

constexpr int32_t kStaticType = 1;
constexpr int32_t kVideoType = 2;
constexpr int32_t kQuickType = 3;
constexpr int32_t kHintType = 4;
constexpr int32_t kPageType = 5;

// The shared random state's next draw, worked out from the generator's formula.
uint32_t NextDraw(uint32_t* state)
{
    *state = *state * 214013u + 2531011u;
    return (*state >> 16) & 0x7FFFu;
}

DesignerValue IntValue(uint32_t key, uint8_t type, int32_t value)
{
    DesignerValue v;
    v.key = key;
    v.type = type;
    v.intValue = value;
    return v;
}

// A kind's node: the transition values of `data` over the kind's designer-data class.
FrameworkNodeRecord KindNode(const std::string& name, const char* dataClass, const char* runtimeClass,
                             const TransitionData& data)
{
    FrameworkNodeRecord node = test_support::TransitionNode(name, data);
    node.data.className = dataClass;
    node.className = runtimeClass;
    return node;
}

TransitionData Timing(int32_t type, float minimum)
{
    TransitionData d;
    d.type = type;
    d.minimumDisplayTime = minimum;
    d.menuPage = kPageType;
    return d;
}

FrameworkSectorRecord HintSector(const std::string& name, int32_t hintType)
{
    FrameworkSectorRecord sector;
    sector.name = name;
    sector.data.className = "Framework_TransitionSector_SingleHint";
    sector.data.values.push_back(IntValue(t::kHintTypeKey, kPropEnum, hintType));
    return sector;
}

bool Requested(const CQSector* s)
{
    return (s->sectorFlags & (kSectorInActiveSet | kSectorWanted)) == (kSectorInActiveSet | kSectorWanted);
}
bool NotRequested(const CQSector* s)
{
    return (s->sectorFlags & (kSectorInActiveSet | kSectorWanted)) == 0;
}
bool Shown(const CQSector* s)
{
    return (s->sectorFlags & kSectorActive) != 0;
}

class TransitionKindsTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedSeed_ = bkRandomSeed;
        savedPhase_ = t::GetSingleHintPhase();
        t::GetSingleHintPhase() = t::SingleHintPhase{};
        g_testTicks = 1000000;
        bSetTickSource(&TestTicks, kKindTickFrequency);
        HashBehaviourKindTable();
        RegisterBehaviourRows(FrameworkTransitionRows(), "TransitionKindsTest");
        RegisterModeRows(FrameworkModeRows(), "TransitionKindsTest");
        previousReporter_ = SetFrameworkSystemCreator(kSystemStateReporter, [](FrameworkMode* owner) {
            return CreatePlainFrameworkSystem(kSystemStateReporter, owner);
        });
    }
    void TearDown() override
    {
        log_.Detach();
        FrameworkWorldsTest::TearDown();
        SetFrameworkSystemCreator(kSystemStateReporter, previousReporter_);
        bSetTickSource(nullptr, 0);
        bkRandomSeed = savedSeed_;
        t::GetSingleHintPhase() = savedPhase_;
    }

    void Start(const std::vector<FrameworkNodeRecord>& nodes, const std::vector<FrameworkSectorRecord>& sectors = {})
    {
        std::vector<test_support::FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
        for (test_support::FrameworkWorldRecord& world : worlds) {
            if (world.name != "w_Transition")
                continue;
            world = test_support::TransitionWorldWith(nodes);
            for (const FrameworkSectorRecord& sector : sectors)
                world.sectors.push_back(sector);
        }
        AddWorlds(worlds);
        namespace mode = korvex::framework::mode;
        g_modeStack->PushMode(nullptr, mode::Global::kClassName, kModePushAbove, 0);
        ASSERT_TRUE(RunUntil([] { return mode::Global::Live() != nullptr && mode::Global::Live()->IsActivated(); }));
        g_modeStack->PushMode(mode::Global::Live(), mode::Transition::kClassName, kModePushBelow, 0);
        ASSERT_TRUE(RunUntil([] { return mode::Transition::Live() != nullptr && mode::Transition::Live()->IsReady(); }));
        ASSERT_NE(System(), nullptr);
        ASSERT_EQ(System()->TransitionCount(), nodes.size());
        ASSERT_TRUE(log_.Attach());
    }

    TransitionSystem* System() const { return GetTransitionSystem(); }
    CTransition* At(uint32_t i) const { return System()->TransitionAt(i); }
    CQSector* SectorNamed(const char* name) const
    {
        return korvex::framework::mode::Transition::Live()->FindSectorByName(name);
    }

    void Step(const std::function<void()>& before = {})
    {
        g_testTicks += kKindTicksPerFrame;
        ++log_.frame;
        if (before)
            before();
        Frame();
    }
    void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            Step();
    }
    void Request(int32_t type)
    {
        SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(type, nullptr, 0));
    }
    void Exit() { SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage()); }
    // A package event as the Transition mode passes it on, for a package with the id.
    void PackageEvent(int event, uint32_t packageId)
    {
        PackageRecord record;
        record.id = packageId;
        System()->OnPackageEvent(event, &record);
    }
    static uint32_t PackageOf(const CQSector* sector) { return uint32_t(sector->GetPackageId()); }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::TransitionMessageLog log_;
    FrameworkSystemCreator previousReporter_ = nullptr;
    uint32_t savedSeed_ = 1;
    t::SingleHintPhase savedPhase_;
};

// --- classes
// --------------------------------------------------------------------------------------

struct KindCase {
    const char* name;
    const char* dataClass;
    const char* runtimeClass;
    int32_t defaultType;
    float defaultMinimum;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

const KindCase kKinds[] = {
    {"Quick", "Framework_Transition_Quick", "korvex::framework::transition::CTransition_Quick", 3, 0.0f},
    {"SingleHint", "Framework_Transition_SingleHint", "korvex::framework::transition::CTransition_SingleHint", 4,
     3.0f},
    {"Static", "Framework_Transition_Static", "korvex::framework::transition::CTransition_Static", 1, 3.0f},
    {"Video", "Framework_Transition_Video", "korvex::framework::transition::CTransition_Video", 2, 0.0f},
};

class TransitionKindClasses : public TransitionKindsTest, public testing::WithParamInterface<KindCase> {};

// A node whose data sets no value gets the kind the data's class names, with the class's type
// and minimum time, and answers IsA for its own class, the base's and no other kind's.
TEST_P(TransitionKindClasses, NodesOfTheDataClassGetTheKindWithItsDefaults)
{
    const KindCase& c = GetParam();
    FrameworkNodeRecord node;
    node.name = "Kind";
    node.data.className = c.dataClass;
    node.className = c.runtimeClass;
    ASSERT_NO_FATAL_FAILURE(Start({node}));
    CTransition* kind = At(0);
    EXPECT_EQ(kind->GetTransitionType(), c.defaultType);
    EXPECT_FLOAT_EQ(kind->Settings().minimumDisplayTime, c.defaultMinimum);
    EXPECT_TRUE(kind->IsA(HashName(c.runtimeClass)));
    EXPECT_TRUE(kind->IsA(HashName("korvex::framework::transition::CTransition")));
    EXPECT_TRUE(kind->IsA(HashName("CQBehaviourRefPoint")));
    for (const KindCase& other : kKinds) {
        if (std::string(other.name) != c.name) {
            EXPECT_FALSE(kind->IsA(HashName(other.runtimeClass))) << other.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransitionKindClasses, testing::ValuesIn(kKinds),
                         test_support::CaseNameFrom(&KindCase::name));

// --- quick
// ----------------------------------------------------------------------------------------

// Shown without waiting for the reveal fade (frame 3), so it exits there, finishes one update
// later and ends the next.
TEST_F(TransitionKindsTest, QuickLeavesAsSoonAsItIsShown)
{
    ASSERT_NO_FATAL_FAILURE(Start({KindNode("Quick", "Framework_Transition_Quick", t::CTransition_Quick::kClassName,
                    Timing(kQuickType, 0.0f))}));
    Step([&] { Request(kQuickType); });
    Steps(8);
    EXPECT_EQ(log_.FrameOf("Covered T0"), 2);
    EXPECT_EQ(log_.FrameOf("Page " + std::to_string(kPageType)), 2);
    EXPECT_EQ(log_.FrameOf("Exiting T0"), 3);
    EXPECT_EQ(log_.FrameOf("Finishing T0"), 4);
    EXPECT_EQ(log_.FrameOf("Ended T0"), 5);
    EXPECT_EQ(At(0)->state, CTransition::kStateIdle);
}

// With a minimum time the exit asked for at the show is held until that time has passed:
// shown at frame 2, one second is four frames.
TEST_F(TransitionKindsTest, QuickKeepsTheMinimumDisplayTime)
{
    ASSERT_NO_FATAL_FAILURE(Start({KindNode("Quick", "Framework_Transition_Quick", t::CTransition_Quick::kClassName,
                    Timing(kQuickType, 1.0f))}));
    Step([&] { Request(kQuickType); });
    Steps(10);
    EXPECT_EQ(log_.FrameOf("Covered T0"), 2);
    EXPECT_EQ(log_.FrameOf("Exiting T0"), 6);
    EXPECT_EQ(log_.FrameOf("Ended T0"), 8);
}

// --- static
// ---------------------------------------------------------------------------------------

// Without a sector name the record sets no display sector; it then needs an entity-class
// resource of its own, since it names other fields than the records that set one.
FrameworkNodeRecord StaticNode(const std::string& sectorName, const std::string& nodeName = "Static")
{
    FrameworkNodeRecord node = KindNode(nodeName, "Framework_Transition_Static", t::CTransition_Static::kClassName,
                                        Timing(kStaticType, 0.0f));
    if (!sectorName.empty())
        node.data.values.push_back(test_support::NodeValueNamed(t::kDisplaySectorKey, sectorName));
    else
        node.data.resourceName = "Framework_Transition_Static_NoSector";
    return node;
}

FrameworkSectorRecord PlainSector(const std::string& name)
{
    FrameworkSectorRecord sector;
    sector.name = name;
    return sector;
}

TEST_F(TransitionKindsTest, StaticWaitsForItsSectorsPackageAndShowsItWhileCovered)
{
    ASSERT_NO_FATAL_FAILURE(Start({StaticNode("Screen")}, {PlainSector("Screen"), PlainSector("Other")}));
    auto* kind = static_cast<t::CTransition_Static*>(At(0));
    CQSector* screen = SectorNamed("Screen");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(kind->DisplaySector(), screen);

    Step([&] { Request(kStaticType); });
    Steps(3);
    EXPECT_EQ(log_.FrameOf("Covered T0"), -1) << "the package has not come in";
    EXPECT_TRUE(Requested(screen));
    EXPECT_FALSE(Shown(screen));
    EXPECT_TRUE(NotRequested(SectorNamed("Other")));

    // Events other than 1 and 9, packages of other ids, and the unload are passed over.
    PackageEvent(5, PackageOf(screen));
    PackageEvent(t::kTransitionPackageLoaded, PackageOf(screen) + 1);
    PackageEvent(11, PackageOf(screen));
    Steps(2);
    EXPECT_EQ(log_.FrameOf("Covered T0"), -1);

    PackageEvent(9, PackageOf(screen));
    Step();
    EXPECT_EQ(log_.FrameOf("Covered T0"), 7);
    EXPECT_TRUE(Requested(screen));
    EXPECT_TRUE(Shown(screen));

    Step([&] { Exit(); });
    Steps(3);
    EXPECT_EQ(log_.FrameOf("Finishing T0"), 10);
    EXPECT_TRUE(NotRequested(screen));
    EXPECT_FALSE(Shown(screen));
    EXPECT_EQ(kind->StaticState() & t::kSectorRequested, 0);
}

TEST_F(TransitionKindsTest, StaticRunAgainAfterAnUnloadIsReadyAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start({StaticNode("Screen")}, {PlainSector("Screen")}));
    CQSector* screen = SectorNamed("Screen");
    Step([&] { Request(kStaticType); });
    Step([&] { PackageEvent(1, PackageOf(screen)); });
    Step([&] { Exit(); });
    Steps(4);
    ASSERT_EQ(log_.Count("Ended T0"), 1);
    PackageEvent(11, PackageOf(screen));
    const int64_t second = log_.frame + 1;
    Step([&] { Request(kStaticType); });
    Step();
    EXPECT_EQ(log_.Count("Covered T0"), 2);
    EXPECT_EQ(log_.lines.back().frame, second + 1);
}

TEST_F(TransitionKindsTest, StaticWithoutASectorIsReadyAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(
        Start({StaticNode("", "NoSector"), StaticNode("Missing", "MissingSector")}, {PlainSector("Screen")}));
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(static_cast<t::CTransition_Static*>(At(i))->DisplaySector(), nullptr);
    // The later of two of a type is the one a request starts.
    Step([&] { Request(kStaticType); });
    Step();
    EXPECT_EQ(log_.FrameOf("Covered T1"), 2);
    EXPECT_TRUE(NotRequested(SectorNamed("Screen")));
}

// A package event while the static transition is idle does not count.
TEST_F(TransitionKindsTest, StaticIgnoresPackagesWhileIdle)
{
    ASSERT_NO_FATAL_FAILURE(Start({StaticNode("Screen")}, {PlainSector("Screen")}));
    CQSector* screen = SectorNamed("Screen");
    PackageEvent(1, PackageOf(screen));
    Step([&] { Request(kStaticType); });
    Steps(3);
    EXPECT_EQ(log_.FrameOf("Covered T0"), -1);
}

// --- single hint
// ----------------------------------------------------------------------------------

FrameworkNodeRecord HintNode()
{
    return KindNode("Hint", "Framework_Transition_SingleHint", t::CTransition_SingleHint::kClassName,
                    Timing(kHintType, 0.0f));
}

class SingleHintTest : public TransitionKindsTest {
protected:
    t::CTransition_SingleHint* Kind() const { return static_cast<t::CTransition_SingleHint*>(At(0)); }
    std::string ChosenName() const
    {
        const t::CTransition_SingleHint::Hint* hint = Kind()->Chosen();
        return hint != nullptr ? hint->sector->sectorName : "none";
    }

    // One run: the request at the next frame, the seed set just before the poll that chooses,
    // the chosen hint's package in one frame later, then an exit; returns the chosen hint and
    // leaves the run ended. The expected choice is worked out from the seed beforehand by the
    // caller.
    std::string Run(uint32_t seed)
    {
        Step([&] { Request(kHintType); });
        Step([&] { bkRandomSeed = seed; });
        const std::string chosen = ChosenName();
        if (Kind()->Chosen() != nullptr)
            Step([&] { PackageEvent(t::kTransitionPackageLoaded, PackageOf(Kind()->Chosen()->sector)); });
        Step([&] { Exit(); });
        Steps(4);
        EXPECT_EQ(Kind()->state, CTransition::kStateIdle) << "the run ends";
        return chosen;
    }
};

// Names "H0".."H<n-1>" with the types given.
std::vector<FrameworkSectorRecord> Hints(const std::vector<int32_t>& types)
{
    std::vector<FrameworkSectorRecord> out;
    for (size_t i = 0; i < types.size(); ++i)
        out.push_back(HintSector("H" + std::to_string(i), types[i]));
    return out;
}

TEST_F(SingleHintTest, CollectsTheHintSectorsInListOrder)
{
    std::vector<FrameworkSectorRecord> sectors = Hints({2, 1, 3});
    sectors.insert(sectors.begin() + 1, PlainSector("Plain"));
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, sectors));
    ASSERT_EQ(Kind()->HintCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_STREQ(Kind()->HintAt(i).sector->sectorName, ("H" + std::to_string(i)).c_str());
    EXPECT_EQ(Kind()->Chosen(), nullptr);
}

// With one hint of type 1 and two of type 2 the first run shows the type-1 hint whatever the
// draw; every later run draws among the two general ones.
TEST_F(SingleHintTest, FirstRunShowsTheFirstHintThenGeneralHintsByTheSharedRandomState)
{
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints({2, 1, 2})));
    EXPECT_EQ(Run(7), "H1");
    EXPECT_EQ(t::GetSingleHintPhase().phase, 2);
    EXPECT_TRUE(t::GetSingleHintPhase().generalHints);
    uint32_t state = 7;
    NextDraw(&state);
    EXPECT_EQ(bkRandomSeed, state) << "one draw, even with a single candidate";

    const char* general[] = {"H0", "H2"};
    for (uint32_t seed : {1u, 2u, 99u, 123456u}) {
        uint32_t expected = seed;
        EXPECT_EQ(Run(seed), general[NextDraw(&expected) % 2]) << "seed " << seed;
    }
}

// With no hint of type 1 the first run turns the general hints on and draws among all three.
TEST_F(SingleHintTest, WithoutAFirstHintTheFirstRunDrawsAmongTheGeneralOnes)
{
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints({2, 2, 2})));
    const uint32_t seed = 31337;
    uint32_t expected = seed;
    const uint32_t index = NextDraw(&expected) % 3;
    EXPECT_EQ(Run(seed), "H" + std::to_string(index));
    EXPECT_TRUE(t::GetSingleHintPhase().generalHints);
    EXPECT_EQ(t::GetSingleHintPhase().phase, 2);
}

TEST_F(SingleHintTest, HintsOfTypesZeroAndThreeAreNeverShown)
{
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints({0, 3, 2, 3})));
    for (uint32_t seed : {1u, 5u, 77u, 1000u, 65535u})
        EXPECT_EQ(Run(seed), "H2") << "seed " << seed;
}

// At most 50 candidates: the draw is taken modulo 50, and the hints after the fiftieth are
// never chosen.
TEST_F(SingleHintTest, CandidatesStopAtFifty)
{
    constexpr int kHints = 55;
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints(std::vector<int32_t>(kHints, 2))));
    ASSERT_EQ(Kind()->HintCount(), uint32_t(kHints));
    // A seed whose draw picks differently among 55 and among 50.
    uint32_t seed = 1;
    for (;; ++seed) {
        uint32_t probe = seed;
        const uint32_t draw = NextDraw(&probe);
        if (draw % kHints != draw % 50)
            break;
    }
    uint32_t expected = seed;
    EXPECT_EQ(Run(seed), "H" + std::to_string(NextDraw(&expected) % 50));
}

// The chosen sector is requested while the screen covers, shown once covered, and released
// when the transition finishes; the run waits for its package.
TEST_F(SingleHintTest, TheChosenSectorIsRequestedShownAndReleased)
{
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints({1, 2})));
    CQSector* first = SectorNamed("H0");
    CQSector* other = SectorNamed("H1");
    Step([&] { Request(kHintType); });
    Steps(3);
    EXPECT_EQ(ChosenName(), "H0");
    EXPECT_EQ(log_.FrameOf("Covered T0"), -1) << "waits for the package";
    EXPECT_TRUE(Requested(first));
    EXPECT_FALSE(Shown(first));
    EXPECT_TRUE(NotRequested(other));
    EXPECT_EQ(Kind()->HintState(), t::kSectorRequested);

    Step([&] { PackageEvent(t::kTransitionPackageLoadedAgain, PackageOf(first)); });
    EXPECT_EQ(log_.FrameOf("Covered T0"), 5);
    EXPECT_TRUE(Shown(first));
    EXPECT_TRUE(Requested(first));
    Step([&] { Exit(); });
    Steps(3);
    EXPECT_EQ(log_.FrameOf("Finishing T0"), 8);
    EXPECT_TRUE(NotRequested(first));
    EXPECT_FALSE(Shown(first));
    EXPECT_EQ(Kind()->HintState(), t::kSectorPackageIn) << "the package stays in; the request is over";
}

// An unload while waiting in state 1 keeps it waiting until the package loads again; other
// events and other packages change nothing.
TEST_F(SingleHintTest, AnUnloadWhileWaitingKeepsItWaiting)
{
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints({1})));
    Step([&] { Request(kHintType); });
    Step();
    const uint32_t package = PackageOf(SectorNamed("H0"));
    Step([&] {
        PackageEvent(t::kTransitionPackageLoaded, package);
        PackageEvent(t::kTransitionPackageUnloaded, package);
    });
    Step([&] {
        PackageEvent(5, package);
        PackageEvent(t::kTransitionPackageLoaded, package + 1);
    });
    EXPECT_EQ(log_.FrameOf("Covered T0"), -1);
    Step([&] { PackageEvent(t::kTransitionPackageLoaded, package); });
    EXPECT_EQ(log_.FrameOf("Covered T0"), 5);
}

// Another hint's package has to come in before it is shown, though the last hint's came in.
TEST_F(SingleHintTest, AnotherHintWaitsForItsOwnPackage)
{
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints({1, 2})));
    EXPECT_EQ(Run(3), "H0");
    const int64_t request = log_.frame + 1;
    Step([&] { Request(kHintType); });
    Steps(3);
    EXPECT_EQ(ChosenName(), "H1") << "the only general hint";
    EXPECT_EQ(log_.Count("Covered T0"), 1) << "still waiting";
    Step([&] { PackageEvent(t::kTransitionPackageLoaded, PackageOf(SectorNamed("H1"))); });
    EXPECT_EQ(log_.Count("Covered T0"), 2);
    EXPECT_EQ(log_.lines.back().frame, request + 4);
}

// The same hint chosen again with its package still in is ready at once.
TEST_F(SingleHintTest, TheSameHintWithItsPackageInIsReadyAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints({2})));
    EXPECT_EQ(Run(3), "H0");
    const int64_t request = log_.frame + 1;
    Step([&] { Request(kHintType); });
    Step();
    EXPECT_EQ(log_.Count("Covered T0"), 2);
    EXPECT_EQ(log_.lines.back().frame, request + 1);
}

struct NoHintCase {
    const char* name;
    std::vector<int32_t> types;
};

void PrintTo(const NoHintCase& c, std::ostream* os)
{
    *os << c.name;
}

class SingleHintWithoutHints : public SingleHintTest, public testing::WithParamInterface<NoHintCase> {};

// Nothing to choose: ready at once, nothing requested, and the run goes on as a plain one.
TEST_P(SingleHintWithoutHints, IsReadyAtOnceAndShowsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start({HintNode()}, Hints(GetParam().types)));
    Step([&] { Request(kHintType); });
    Step();
    EXPECT_EQ(log_.FrameOf("Covered T0"), 2);
    EXPECT_EQ(Kind()->Chosen(), nullptr);
    for (uint32_t i = 0; i < GetParam().types.size(); ++i)
        EXPECT_TRUE(NotRequested(SectorNamed(("H" + std::to_string(i)).c_str())));
    Step([&] { Exit(); });
    Steps(4);
    EXPECT_EQ(log_.Count("Ended T0"), 1);
    // And again.
    Step([&] { Request(kHintType); });
    Step();
    EXPECT_EQ(log_.Count("Covered T0"), 2);
}

const NoHintCase kNoHintCases[] = {
    {"NoHintSectors", {}},
    {"OnlyTypesZeroAndThree", {0, 3}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SingleHintWithoutHints, testing::ValuesIn(kNoHintCases),
                         test_support::CaseNameFrom(&NoHintCase::name));

// --- video
// ----------------------------------------------------------------------------------------

struct VideoCase {
    const char* name;
    // Empty: the data sets no name; -1: no flag.
    std::string videoName;
    int flag;
    int result;
    std::string expectedPath;
    uint32_t expectedFlags;
};

void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoTransitionRuns : public TransitionKindsTest, public testing::WithParamInterface<VideoCase> {};

// The video plays inside the update that covers the screen (frame 2), before the covered
// message, blocking the frame; whatever its result the transition then leaves once shown
// (frame 4), finishes and ends.
TEST_P(VideoTransitionRuns, PlaysTheDiscVideoWhenShownThenLeaves)
{
    const VideoCase& c = GetParam();
    FrameworkNodeRecord node = KindNode("Video", "Framework_Transition_Video", t::CTransition_Video::kClassName,
                                        Timing(kVideoType, 0.0f));
    if (!c.videoName.empty()) {
        DesignerValue name;
        name.key = t::kVideoNameKey;
        name.type = kPropString;
        name.text = c.videoName;
        node.data.values.push_back(name);
    }
    if (c.flag >= 0)
        node.data.values.push_back(IntValue(t::kVideoFlagKey, kPropByteBool, c.flag));
    ASSERT_NO_FATAL_FAILURE(Start({node}));
    test_support::BlockingPlayRecorder plays;
    plays.result = c.result;
    int64_t playedAt = -1;
    int coveredBefore = -1;
    int32_t stateDuring = -1;
    plays.during = [&](const test_support::BlockingPlayRecorder::Call&) {
        playedAt = log_.frame;
        coveredBefore = log_.Count("Covered T0");
        stateDuring = At(0)->state;
    };
    Step([&] { Request(kVideoType); });
    Steps(8);
    ASSERT_EQ(plays.calls.size(), 1u);
    EXPECT_EQ(plays.calls[0].name, c.expectedPath);
    EXPECT_EQ(plays.calls[0].flags, c.expectedFlags);
    EXPECT_EQ(plays.calls[0].callback, nullptr);
    EXPECT_EQ(playedAt, 2);
    EXPECT_EQ(coveredBefore, 0);
    EXPECT_EQ(stateDuring, CTransition::kStateCovered);
    EXPECT_EQ(log_.FrameOf("Covered T0"), 2);
    EXPECT_EQ(log_.FrameOf("Exiting T0"), 4);
    EXPECT_EQ(log_.FrameOf("Finishing T0"), 5);
    EXPECT_EQ(log_.FrameOf("Ended T0"), 6);
}

const VideoCase kVideoCases[] = {
    {"NamedFlagSet", "Attract", 1, 0, "videos\\Attract.wmv", 0},
    {"FlagClearedGivesFlagWord1", "Credits", 0, 0, "videos\\Credits.wmv", 1},
    {"AFailedPlayStillLeaves", "Missing", 1, 6, "videos\\Missing.wmv", 0},
    {"DataDefaultsNoNameFlagSet", "", -1, 5, "videos\\.wmv", 0},
    {"ThirtyOneCharacterName", std::string(31, 'n'), 1, 4, "videos\\" + std::string(31, 'n') + ".wmv", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, VideoTransitionRuns, testing::ValuesIn(kVideoCases),
                         test_support::CaseNameFrom(&VideoCase::name));

} // namespace
} // namespace resource_tests
