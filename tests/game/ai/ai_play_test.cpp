// Computer players playing on their own in the player arena through the real physics step:
// the start door releasing them, the staggered decisions, the random respawn delay, the
// action bytes they write and their sameness in another process.

#include "ai_arena.h"

#include "support/memory_system.h"
#include "support/record_in_process.h"

#include <cmath>
#include <cstring>

namespace resource_tests {
namespace {

using namespace ai_arena;

constexpr float kPlayFrame = 1.0f / 60.0f;
constexpr char kAIRecordVariable[] = "WENDRAL_AI_PLAY_RECORD";

class AIPlay : public AIArenaTest {
protected:
    ArenaRecords FourPlayers(float rate = 30.0f)
    {
        ArenaRecords records;
        records.extraPlayers = 3;
        records.extraPoints = 10;
        records.settings = SettingsWithRate(rate);
        AddDefaultPlay(&records, 4);
        return records;
    }
    // Frames until the condition holds (at most `limit`); the frames run.
    int StepUntil(const std::function<bool()>& done, int limit)
    {
        for (int frame = 1; frame <= limit; ++frame) {
            Step();
            if (done())
                return frame;
        }
        return -1;
    }
};

// The door opens after its delay, lets the players in one an interval apart and reports when
// all of them are through; until its turn a player stays waiting whatever its AI decides.
TEST_F(AIPlay, TheStartDoorReleasesThePlayersOneIntervalApart)
{
    ArenaRecords records = FourPlayers();
    records.extraNodes.push_back(BoxTriggerNode("Passage", 960.0f, 600.0f, 3000.0f));
    records.extraNodes.push_back(DoorNode(0.5f, 1.0f, "PassOne", "Passage"));
    OpenAI(records);
    if (HasFatalFailure())
        return;
    auto* door = LogicOf<CAIStartLevelDoor>("StartDoor");
    ASSERT_NE(door, nullptr);
    StartWith(4);
    for (CWendralPlayer* p : players_) {
        EXPECT_EQ(p->allowedToRespawn, 0u);
        EXPECT_EQ(p->waitingForRespawn, 1u);
    }
    CQWorldNode* doorNode = Named("StartDoor");
    int openedAt = -1;
    int releasedAt[4] = {-1, -1, -1, -1};
    for (int frame = 1; frame <= 6 * 60; ++frame) {
        Step();
        if (openedAt < 0 && (doorNode->Flags() & kDoorOpenFlag) != 0)
            openedAt = frame;
        for (int i = 0; i < 4; ++i)
            if (releasedAt[i] < 0 && players_[i]->waitingForRespawn == 0)
                releasedAt[i] = frame;
    }
    // Timers count whole frames and fire on the first frame past their times, starting again
    // from 0: each interval may run a frame long.
    ASSERT_GT(openedAt, 0);
    EXPECT_NEAR(openedAt * kPlayFrame, 0.5f, 1.5f * kPlayFrame);
    for (int i = 0; i < 4; ++i) {
        ASSERT_GT(releasedAt[i], 0) << "player " << i;
        const float sinceOpening = (releasedAt[i] - openedAt) * kPlayFrame;
        EXPECT_GE(sinceOpening, float(i + 1) - 0.5f * kPlayFrame) << "player " << i;
        EXPECT_LE(sinceOpening, float(i + 1) + float(i + 2) * kPlayFrame) << "player " << i;
        EXPECT_EQ(players_[i]->allowedToRespawn, 1u) << "player " << i;
    }
    // Player 3 waited 4.5 s: its AI's delay of at most 2.5 s had long passed.
    auto* pass = static_cast<CWendralPlayerIgnoreWallCollisionTrigger*>(
        Named("PassOne")->GetBehaviour(kBehaviourKindTrigger));
    EXPECT_EQ(pass->PlayerNumber(), 3u) << "the last player released may pass the wall";
    EXPECT_EQ(door->passedCount, 4);
    EXPECT_NE(doorNode->Flags() & kDoorAllPassedFlag, 0u);
    EXPECT_EQ(door->active, 0u) << "idle again after the last player";
}

// At four updates a second the players of slots 0 to 3 decide a sixteenth of a second apart.
TEST_F(AIPlay, FirstDecisionsAreStaggeredByAQuarterPeriod)
{
    OpenAI(FourPlayers(4.0f));
    if (HasFatalFailure())
        return;
    StartWith(4);
    int first[4] = {-1, -1, -1, -1};
    for (int frame = 1; frame <= 60; ++frame) {
        Step();
        for (int i = 0; i < 4; ++i) {
            AIInputComponent* ai = AIOf(players_[i]);
            ASSERT_NE(ai, nullptr);
            if (first[i] < 0 && ai->decisions > 0)
                first[i] = frame;
        }
    }
    ASSERT_GT(first[0], 0);
    EXPECT_NEAR(first[0] * kPlayFrame, 0.25f, 1.5f * kPlayFrame);
    for (int i = 1; i < 4; ++i) {
        ASSERT_GT(first[i], 0) << "player " << i;
        EXPECT_NEAR((first[i] - first[0]) * kPlayFrame, float(i) / 16.0f, 1.5f * kPlayFrame) << "player " << i;
    }
    // However long a frame, one decision at most.
    AIInputComponent* ai = AIOf(players_[0]);
    const uint32_t before = ai->decisions;
    const float saved = timedelta;
    timedelta = 3.0f;
    ai->Update();
    timedelta = saved;
    EXPECT_EQ(ai->decisions, before + 1);
}

// A computer player respawns by its AI once the controller's random delay has passed since
// its death; the delay comes from the shared random state.
TEST_F(AIPlay, ADeadPlayerRespawnsAfterItsRandomDelay)
{
    OpenAI(FourPlayers());
    if (HasFatalFailure())
        return;
    StartWith(4);
    ASSERT_GT(StepUntil([&] { return players_[1]->waitingForRespawn == 0; }, 4 * 60), 0) << "the first spawn";
    auto* controller = LogicOf<CAIPlayerController>("AIController1");
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->player, players_[1]);
    constexpr uint32_t kSeed = 777u;
    const uint32_t next = kSeed * 214013u + 2531011u;
    const float expectedDelay = 1.0f + 1.5f * float((next >> 16) & 0x7fffu) / 32767.0f;
    bkRandomSeed = kSeed;
    players_[1]->Die();
    EXPECT_FLOAT_EQ(controller->respawnDelay, expectedDelay);
    EXPECT_EQ(AIOf(players_[1])->actions[kActionAttach] & (kActionWentDown | kActionWentUp | kActionHeld), 0)
        << "a death clears the attach action";
    bool waited = false;
    const int frames = StepUntil(
        [&] {
            waited = waited || players_[1]->waitingForRespawn != 0;
            return waited && players_[1]->waitingForRespawn == 0;
        },
        4 * 60);
    ASSERT_GT(frames, 0);
    const float seconds = frames * kPlayFrame;
    EXPECT_GE(seconds, expectedDelay - kPlayFrame);
    EXPECT_LE(seconds, expectedDelay + 1.0f / 30.0f + 2.0f * kPlayFrame);
}

// Left to themselves the four players hook on, let go and hook on again.
TEST_F(AIPlay, ComputerPlayersPlayOnTheirOwn)
{
    OpenAI(FourPlayers());
    if (HasFatalFailure())
        return;
    StartWith(4);
    int attaches[4] = {};
    int releases[4] = {};
    CQWorldNode* previous[4] = {};
    for (int frame = 0; frame < 12 * 60; ++frame) {
        Step();
        for (int i = 0; i < 4; ++i) {
            CWendralPlayer* p = players_[i];
            if (previous[i] == nullptr && p->attachPoint != nullptr)
                ++attaches[i];
            if (previous[i] != nullptr && p->attachPoint == nullptr && p->dying == 0)
                ++releases[i];
            previous[i] = p->attachPoint;
            const Vector4 at = p->WorldPosition();
            ASSERT_TRUE(std::isfinite(at.x) && std::isfinite(at.y)) << "player " << i << " at frame " << frame;
        }
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(attaches[i], 2) << "player " << i;
        EXPECT_GE(releases[i], 1) << "player " << i;
    }
}

// Once running, a frame in which all four decide allocates nothing: the world view's lists, the
// paths, the models' buffers and the scratch lists keep their storage.
TEST_F(AIPlay, ADecisionFrameAllocatesNothing)
{
    OpenAI(FourPlayers());
    if (HasFatalFailure())
        return;
    StartWith(4);
    for (int frame = 0; frame < 3 * 60; ++frame)
        Step();
    AIInputComponent* inputs[4] = {};
    for (int i = 0; i < 4; ++i) {
        inputs[i] = AIOf(players_[i]);
        ASSERT_TRUE(inputs[i] != nullptr && inputs[i]->worldView != nullptr && inputs[i]->controller != nullptr);
    }
    const float saved = timedelta;
    timedelta = 0.0f;
    auto decide = [&] {
        inputs[0]->worldView->gathered = 0;
        for (AIInputComponent* ai : inputs) {
            ai->accumulator = ai->Period();
            ai->Update();
        }
    };
    decide();
    test_support::ScopedHeap heap(1 << 20, true);
    const uint32_t blocks = heap->blocksUsed;
    const uint32_t gathered = inputs[0]->worldView->gatherCount;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        for (int i = 0; i < 10; ++i)
            decide();
    }
    timedelta = saved;
    EXPECT_EQ(heap->blocksUsed, blocks) << "a decision frame allocates nothing";
    EXPECT_EQ(inputs[0]->worldView->gatherCount, gathered + 10) << "one gathering a frame for the four";
}

// Every frame's two action bytes of the four players.
std::vector<uint8_t> AIPlayRecord(AIPlay& test, CWendralPlayer* const* players, const std::function<void()>& step)
{
    std::vector<uint8_t> record;
    for (int frame = 0; frame < 8 * 60; ++frame) {
        step();
        for (int i = 0; i < 4; ++i) {
            const auto* input = static_cast<const PlayerInputComponent*>(
                players[i]->components.FindByKind(player_component_ids::kInput));
            record.push_back(input != nullptr ? input->actions[kActionAttach] : 0xff);
            record.push_back(input != nullptr ? input->actions[kActionReverse] : 0xff);
        }
    }
    (void)test;
    return record;
}

class AIPlayRecorded : public AIPlay {
protected:
    std::vector<uint8_t> Run()
    {
        bkRandomSeed = 4242u;
        OpenAI(FourPlayers());
        if (HasFatalFailure())
            return {};
        StartWith(4);
        return AIPlayRecord(*this, players_, [this] { Step(); });
    }
};

TEST_F(AIPlayRecorded, TheSameSeedGivesTheSameActionBytesInAnotherProcess)
{
    const std::vector<uint8_t> here = Run();
    ASSERT_FALSE(here.empty());
    int downs = 0;
    for (size_t i = 0; i < here.size(); i += 2)
        downs += (here[i] & kActionWentDown) != 0 ? 1 : 0;
    EXPECT_GT(downs, 4) << "the players attached on their own";
    test_support::ExpectSameRecordFromAnotherProcess(
        here, "game_tests.exe", "AIPlayRecorded.DISABLED_WritesItsRunForAnotherProcess", kAIRecordVariable);
}

TEST_F(AIPlayRecorded, DISABLED_WritesItsRunForAnotherProcess)
{
    test_support::WriteRecordForAnotherProcess(kAIRecordVariable, Run());
}

} // namespace
} // namespace resource_tests
