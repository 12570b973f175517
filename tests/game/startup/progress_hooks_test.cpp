// The progress hooks through a real dispatcher: the save-data request answers the slot's block,
// and of every save and load outcome only a load that found no save resets the block.

#include "game/startup/progress_hooks.h"

#include "framework/base/framework_messages.h"
#include "game/world/game_save_block.h"
#include "maths/dispatcher.h"
#include "platform/save/save_game.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kHookSlot = 2;

// A block that has been played: level 3 open with a best score, a world opened, no 0xFF area.
void MarkPlayed(GameSaveBlock* block)
{
    memset(block->Bytes(), 0, kGameSaveBlockSize);
    block->SetLevelLocked(3, false);
    block->SetBestScore(3, 777);
    block->SetWord(kSavePickupsOffset, 41);
}

// The new-game values the block must have after a reset, written out from the layout.
void ExpectNewGame(const GameSaveBlock* block)
{
    for (int32_t level = 0; level < kSaveLevelRecordCount; ++level) {
        EXPECT_EQ(block->LevelLocked(level), level != 0 && level != 10) << level;
        EXPECT_EQ(block->BestScore(level), 0u) << level;
    }
    EXPECT_EQ(block->Word(kSavePickupsOffset), 0u);
    EXPECT_EQ(block->WorldUnlockDue(), -1);
    EXPECT_EQ(block->Bytes()[1736], 1);
    EXPECT_EQ(block->Bytes()[1752], 0xFF);
    EXPECT_EQ(block->Bytes()[1752 + 32751], 0xFF);
}

class ProgressHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot)
            saved_[slot].assign(GameSaveSlot(slot)->Bytes(), GameSaveSlot(slot)->Bytes() + kGameSaveBlockSize);
        state_.slot = kHookSlot;
        RegisterProgressHooks(&dispatcher_, &state_);
        MarkPlayed(GameSaveSlot(kHookSlot));
    }
    void TearDown() override
    {
        for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot)
            memcpy(GameSaveSlot(slot)->Bytes(), saved_[slot].data(), kGameSaveBlockSize);
    }
    void Report(int32_t kind, int32_t outcome, int32_t platformState)
    {
        SaveOperationReport report;
        report.kind = kind;
        report.outcome = outcome;
        report.platformState = platformState;
        report.buffer = GameSaveSlot(kHookSlot)->Bytes();
        SaveOperationDone done(&report);
        dispatcher_.Post(&done);
    }
    bool Kept() const
    {
        GameSaveBlock played;
        MarkPlayed(&played);
        return memcmp(played.Bytes(), GameSaveSlot(kHookSlot)->Bytes(), kGameSaveBlockSize) == 0;
    }

    CMessageDispatcher dispatcher_{nullptr, 1};
    ProgressHookState state_;
    std::vector<uint8_t> saved_[kGameSaveSlotCount];
};

TEST_F(ProgressHooks, TheSaveDataRequestAnswersTheFullAddressOfTheSlotsBlock)
{
    for (int32_t kind : {kSaveOperationSave, kSaveOperationLoad}) {
        GetSaveBuffer request(kind);
        dispatcher_.Post(&request);
        EXPECT_EQ(request.buffer, static_cast<void*>(GameSaveSlot(kHookSlot)->Bytes())) << kind;
    }
    static_assert(sizeof(GetSaveBuffer::buffer) == sizeof(void*));
    state_.slot = 4;
    test_support::MessageCapture messages;
    GetSaveBuffer outside(kSaveOperationSave);
    dispatcher_.Post(&outside);
    EXPECT_EQ(outside.buffer, nullptr) << "no slot 4: no answer, the save system keeps its own buffer";
    EXPECT_EQ(messages.Messages().size(), 1u);
}

struct OutcomeCase {
    const char* name;
    int32_t kind;
    int32_t outcome;
    int32_t platformState;
    bool resets;
    int messages;
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgressHookOutcome : public ProgressHooks, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ProgressHookOutcome, OnlyALoadThatFoundNoSaveResetsTheProgress)
{
    const OutcomeCase& c = GetParam();
    test_support::MessageCapture messages;
    Report(c.kind, c.outcome, c.platformState);
    if (c.resets)
        ExpectNewGame(GameSaveSlot(kHookSlot));
    else
        EXPECT_TRUE(Kept()) << "the played progress is kept";
    EXPECT_EQ(int(messages.Messages().size()), c.messages);
    for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot)
        if (slot != kHookSlot) {
            EXPECT_EQ(memcmp(GameSaveSlot(slot)->Bytes(), saved_[slot].data(), kGameSaveBlockSize), 0) << slot;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ProgressHookOutcome,
    ::testing::Values(OutcomeCase{"LoadFoundNoSave", kSaveOperationLoad, kSaveOutcomeFailed, kSaveStateNoSave, true, 0},
                      OutcomeCase{"LoadDone", kSaveOperationLoad, kSaveOutcomeDone, kSaveStateRead, false, 0},
                      OutcomeCase{"LoadDamaged", kSaveOperationLoad, kSaveOutcomeFailed, kSaveStateDamaged, false, 1},
                      OutcomeCase{"LoadReadFailed", kSaveOperationLoad, kSaveOutcomeFailed, kSaveStateReadFailed, false,
                                  1},
                      OutcomeCase{"LoadAbandoned", kSaveOperationLoad, kSaveOutcomeFailed, kSaveStateLoadAbandoned,
                                  false, 1},
                      OutcomeCase{"LoadRejected", kSaveOperationLoad, kSaveOutcomeRejected, kSaveStateIdle, false, 0},
                      OutcomeCase{"LoadAlreadyDoneNoData", kSaveOperationLoad, kSaveOutcomeDone, kSaveStateIdle, false,
                                  0},
                      OutcomeCase{"SaveWritten", kSaveOperationSave, kSaveOutcomeDone, kSaveStateWritten, false, 0},
                      OutcomeCase{"SaveFailed", kSaveOperationSave, kSaveOutcomeFailed, kSaveStateWriteFailed, false, 0},
                      OutcomeCase{"SaveWithNoSaveState", kSaveOperationSave, kSaveOutcomeFailed, kSaveStateNoSave,
                                  false, 0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

int gScreenSizeApplies = 0;
void CountScreenSizeApply() { ++gScreenSizeApplies; }

TEST_F(ProgressHooks, TheFirstSaveStateChangeAppliesTheScreenSizeOnceWhenThePageExists)
{
    Report(kSaveOperationSave, kSaveOutcomeDone, kSaveStateWritten);
    EXPECT_TRUE(state_.ranOnce) << "no page: nothing to apply, the first run is over";
    ProgressHookState second;
    CMessageDispatcher other(nullptr, 1);
    RegisterProgressHooks(&other, &second);
    gScreenSizeApplies = 0;
    const ScreenSizeApplyFn saved = SetScreenSizeApply(&CountScreenSizeApply);
    SaveOperationReport report;
    SaveOperationDone done(&report);
    other.Post(&done);
    other.Post(&done);
    SetScreenSizeApply(saved);
    EXPECT_EQ(gScreenSizeApplies, 1);
}

// Random outcomes, kinds and states (fixed seeds): the block is reset exactly when a load ended
// with no save, never otherwise, and no report without a record harms it.
TEST_F(ProgressHooks, RandomOutcomesResetOnlyOnALoadWithoutASave)
{
    const int32_t states[] = {kSaveStateIdle,      kSaveStateNoSave,   kSaveStateRead,        kSaveStateReadFailed,
                              kSaveStateDamaged,   kSaveStateWritten,  kSaveStateWriteFailed, kSaveStateLoadAbandoned,
                              kSaveStateNoSpace,   -1,                 1000};
    for (uint32_t seed : {1u, 7u, 42u}) {
        std::mt19937 random(seed);
        test_support::MessageCapture messages;
        for (int i = 0; i < 200; ++i) {
            MarkPlayed(GameSaveSlot(kHookSlot));
            const int32_t kind = int32_t(random() % 4);
            const int32_t outcome = int32_t(random() % 4);
            const int32_t state = states[random() % std::size(states)];
            if (random() % 10 == 0) {
                SaveOperationDone empty(nullptr);
                dispatcher_.Post(&empty);
                ASSERT_TRUE(Kept()) << "seed " << seed << " case " << i;
                continue;
            }
            Report(kind, outcome, state);
            const bool reset = kind == kSaveOperationLoad && state == kSaveStateNoSave;
            if (reset)
                ASSERT_EQ(GameSaveSlot(kHookSlot)->BestScore(3), 0u) << "seed " << seed << " case " << i;
            else
                ASSERT_TRUE(Kept()) << "seed " << seed << " case " << i << ": kind " << kind << " outcome "
                                    << outcome << " state " << state;
        }
    }
}

} // namespace
