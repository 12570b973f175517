#include "game/startup/progress_hooks.h"

#include "framework/base/framework_messages.h"
#include "game/world/game_save_block.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"
#include "platform/save/save_game.h"

namespace {

ScreenSizeApplyFn gScreenSizeApply = nullptr;

} // namespace

ScreenSizeApplyFn SetScreenSizeApply(ScreenSizeApplyFn apply)
{
    const ScreenSizeApplyFn previous = gScreenSizeApply;
    gScreenSizeApply = apply;
    return previous;
}

int32_t ProgressHookSlot(const ProgressHookState* state)
{
    if (state == nullptr)
        return 0;
    return state->slotOf != nullptr ? state->slotOf() : state->slot;
}

void OnGetSaveBuffer(const Delegate* message, void* context)
{
    const auto* request = static_cast<const GetSaveBuffer*>(message);
    const auto* state = static_cast<const ProgressHookState*>(context);
    if (request == nullptr || state == nullptr)
        return;
    if (GameSaveBlock* block = GameSaveSlot(ProgressHookSlot(state)))
        request->buffer = block->Bytes();
}

void OnSaveOperationDone(const Delegate* message, void* context)
{
    const auto* done = static_cast<const SaveOperationDone*>(message);
    auto* state = static_cast<ProgressHookState*>(context);
    if (done == nullptr || state == nullptr)
        return;
    if (!state->ranOnce) {
        state->ranOnce = true;
        if (gScreenSizeApply != nullptr)
            gScreenSizeApply();
    }
    const SaveOperationReport* report = done->report;
    if (report == nullptr || report->kind != kSaveOperationLoad)
        return;
    if (report->platformState == kSaveStateNoSave) {
        // No save yet: the player starts a new game.
        if (GameSaveBlock* block = GameSaveSlot(ProgressHookSlot(state)))
            block->ResetToNewGame();
        return;
    }
    // A read that failed or found damaged data must not cost the player the progress kept in
    // memory: the block stays as it is.
    if (report->outcome == kSaveOutcomeFailed)
        bkMessage("OnSaveOperationDone: the load of slot %d failed (state %d), the progress is kept\n",
                  int(ProgressHookSlot(state)), int(report->platformState));
}

void RegisterProgressHooks(CMessageDispatcher* dispatcher, ProgressHookState* state)
{
    if (dispatcher == nullptr)
        return;
    dispatcher->AddHandler(GetSaveBuffer::TypeId(), &OnGetSaveBuffer, state);
    dispatcher->AddHandler(SaveOperationDone::TypeId(), &OnSaveOperationDone, state);
}
