// The game's Global mode answers the save system for the whole run: a load asked at boot, before
// anyone has signed in, goes to save slot 0's block through the real save system, and a load
// that finds no save resets that block alone; without the mode's answers the save system falls
// back on its own buffer and the slots are left alone.

#include "game/startup/game_modes.h"

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/mode_systems.h"
#include "framework/users/game_save_system.h"
#include "game/world/game_save_block.h"
#include "maths/dispatcher.h"
#include "platform/save/save_game.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A storage that holds no save: every load ends at once with the platform's "no save".
class EmptyStorageLayer : public SaveLayerPort {
public:
    int Start(int32_t kind, const SaveLayerRequest& request, uint32_t) override
    {
        kinds.push_back(kind);
        buffers.push_back(request.buffer);
        return 1;
    }
    int Update(int32_t, int32_t, int32_t) override { return kSaveUpdateFailed; }
    void Abort() override {}
    int32_t State() override { return kSaveStateNoSave; }
    uint32_t LoadedSize() override { return 0; }
    void SetTimes(float, float) override {}
    uint32_t RequiredSpace() override { return 0; }

    std::vector<int32_t> kinds;
    std::vector<void*> buffers;
};

// A block that has been played: a level open with a best score.
void MarkSlotPlayed(int32_t slot)
{
    GameSaveBlock* block = GameSaveSlot(slot);
    std::memset(block->Bytes(), 0, kGameSaveBlockSize);
    block->SetLevelLocked(5, false);
    block->SetBestScore(5, 1000u + uint32_t(slot));
}

bool SlotStillPlayed(int32_t slot)
{
    const GameSaveBlock* block = GameSaveSlot(slot);
    return block->BestScore(5) == 1000u + uint32_t(slot) && !block->LevelLocked(5);
}

class GlobalModeSaves : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot) {
            kept_[slot].assign(GameSaveSlot(slot)->Bytes(), GameSaveSlot(slot)->Bytes() + kGameSaveBlockSize);
            MarkSlotPlayed(slot);
        }
        savedData_ = FrameworkSaveData();
        savedSwitches_ = GetFrameworkDebugSettings()->switches;
        FrameworkSaveData() = FrameworkSaveDataRegistration{kGameSaveBlockSize, 1};
        GetFrameworkDebugSettings()->switches = 0;
        CreateFrameworkEventSources();
        heard_.AddHandler(SaveOperationDone::TypeId(), &HeardDone, this);
        AddFrameworkEventListener(EventSourceMainMenus, &heard_, 0);
        previousLayer_ = SetSaveLayer(&layer_);
        saves_ = new (GetFrameworkSystemAllocId(kSystemGameSave)) GameSaveSystem(nullptr);
        saves_->Initialise(nullptr, nullptr);
    }
    void TearDown() override
    {
        delete saves_;
        SetSaveLayer(previousLayer_);
        delete mode_;
        RemoveFrameworkEventListener(EventSourceMainMenus, &heard_);
        DestroyFrameworkEventSources();
        FrameworkSaveData() = savedData_;
        GetFrameworkDebugSettings()->switches = savedSwitches_;
        for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot)
            std::memcpy(GameSaveSlot(slot)->Bytes(), kept_[slot].data(), kGameSaveBlockSize);
    }
    static void HeardDone(const Delegate* message, void* context)
    {
        const SaveOperationReport* report = static_cast<const SaveOperationDone*>(message)->report;
        static_cast<GlobalModeSaves*>(context)->doneBuffers_.push_back(report != nullptr ? report->buffer : nullptr);
    }
    // The load the boot asks for, run to its end.
    void BootLoad()
    {
        SendFrameworkEvent(EventSourceMainMenus, LoadGameRequest(nullptr, 0, 0));
        for (int i = 0; i < 10 && saves_->DeviceBusy(); ++i)
            saves_->Update();
    }

    EmptyStorageLayer layer_;
    SaveLayerPort* previousLayer_ = nullptr;
    GameSaveSystem* saves_ = nullptr;
    WendralGlobalMode* mode_ = nullptr;
    CMessageDispatcher heard_{nullptr, 0};
    std::vector<void*> doneBuffers_;
    std::vector<uint8_t> kept_[kGameSaveSlotCount];
    FrameworkSaveDataRegistration savedData_{};
    uint32_t savedSwitches_ = 0;
};

TEST_F(GlobalModeSaves, ABootLoadIsAnsweredWithSlotZeroAndOnlyThatBlockStartsANewGame)
{
    mode_ = new WendralGlobalMode();
    ASSERT_TRUE(mode_->AttachSaveAnswers());
    ASSERT_NE(mode_->SaveAnswers(), nullptr);
    EXPECT_EQ(SaveAnswerSlot(), 0) << "nobody has signed in at boot";
    BootLoad();
    ASSERT_EQ(layer_.kinds.size(), 1u) << "the load reached the storage";
    EXPECT_EQ(layer_.kinds[0], kSaveLayerKindLoad);
    ASSERT_EQ(doneBuffers_.size(), 1u);
    EXPECT_EQ(doneBuffers_[0], static_cast<void*>(GameSaveSlot(0)->Bytes())) << "the load went to slot 0's block";
    EXPECT_FALSE(SlotStillPlayed(0)) << "no save: slot 0 starts a new game";
    EXPECT_TRUE(GameSaveSlot(0)->LevelLocked(5));
    EXPECT_EQ(GameSaveSlot(0)->WorldUnlockDue(), -1);
    for (int32_t slot = 1; slot < kGameSaveSlotCount; ++slot)
        EXPECT_TRUE(SlotStillPlayed(slot)) << slot;
}

TEST_F(GlobalModeSaves, WithoutTheModesAnswersTheSaveSystemKeepsToItsOwnBuffer)
{
    BootLoad();
    ASSERT_EQ(doneBuffers_.size(), 1u);
    for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot) {
        EXPECT_NE(doneBuffers_[0], static_cast<void*>(GameSaveSlot(slot)->Bytes())) << slot;
        EXPECT_TRUE(SlotStillPlayed(slot)) << slot;
    }
}

TEST_F(GlobalModeSaves, TheAnswersAreAttachedOnce)
{
    mode_ = new WendralGlobalMode();
    ASSERT_TRUE(mode_->AttachSaveAnswers());
    CMessageDispatcher* first = mode_->SaveAnswers();
    EXPECT_TRUE(mode_->AttachSaveAnswers());
    EXPECT_EQ(mode_->SaveAnswers(), first);
    // A second answer would hand the save system a second buffer.
    GetSaveBuffer ask(kSaveOperationSave);
    SendFrameworkEvent(EventSourceMainMenus, ask);
    EXPECT_EQ(ask.buffer, static_cast<void*>(GameSaveSlot(0)->Bytes()));
}

// The slot is asked at each message: a user who takes over between two operations gets their
// own block, never the one answered before.
int32_t g_askedSlot = 0;

TEST(GlobalModeSaveSlot, IsAskedAtEachMessage)
{
    test_support::EnsureMemorySystem();
    ProgressHookState state;
    state.slot = 1;
    CMessageDispatcher answers(nullptr, 0);
    RegisterProgressHooks(&answers, &state);
    GetSaveBuffer fixed(kSaveOperationLoad);
    answers.Post(&fixed);
    EXPECT_EQ(fixed.buffer, static_cast<void*>(GameSaveSlot(1)->Bytes())) << "no function: the slot kept";
    state.slotOf = [] { return g_askedSlot; };
    for (int32_t slot : {2, 0, 3, 2}) {
        g_askedSlot = slot;
        GetSaveBuffer ask(kSaveOperationSave);
        answers.Post(&ask);
        EXPECT_EQ(ask.buffer, static_cast<void*>(GameSaveSlot(slot)->Bytes())) << slot;
    }
    g_askedSlot = 0;
}

} // namespace
