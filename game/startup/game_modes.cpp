#include "game/startup/game_modes.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "game/menu/solo_progress.h"
#include "game/modes/game_mode_hooks.h"
#include "game/startup/game_calls_stand_in.h"
#include "maths/dispatcher.h"

#include <iterator>

namespace {

// The save answers' two handlers.
constexpr uint32_t kSaveAnswerHandlers = 2;

// The modes' questions to the online layer, through the start-up's calls.
class CallsModeHooks : public GameModeHooks {
public:
    OnlineStartState OnlineStart() override
    {
        switch (GetGameCalls().OnlineGame_StartState()) {
        case 0:
            return OnlineStartState::kOffline;
        case 2:
            return OnlineStartState::kReady;
        default:
            return OnlineStartState::kStillLoading;
        }
    }
    int32_t RequestOnlineEndGame(int32_t flag) override { return GetGameCalls().OnlineMode_RequestEndGame(flag); }
};

namespace modes = korvex::framework::mode;

// The framework lays its modes out for vector fields; the game's classes keep that.
template <class T>
constexpr ModeClassRow GameMode(const char* frameworkName)
{
    return ModeClassRow{frameworkName,
                        T::kBuiltClass,
                        kFrameworkVectorAlignment,
                        uint32_t(sizeof(T)),
                        &CreateFrameworkMode<T>,
                        &ConstructFrameworkMode<T>};
}

const ModeClassRow kGameModes[] = {
    GameMode<WendralGameLevelMode>(modes::GameLevel::kClassName),
    GameMode<WendralGameMode>(modes::Game::kClassName),
    GameMode<WendralFrontEndMode>(modes::FrontEnd::kClassName),
    GameMode<WendralGlobalMode>(modes::Global::kClassName),
};

} // namespace

int32_t SaveAnswerSlot()
{
    return FirstActiveLocalUser(UserManager::GetLocalUsers(GetUserSystem()));
}

void InstallGameModeHooks()
{
    static CallsModeHooks hooks;
    SetGameModeHooks(&hooks);
}

WendralGlobalMode::~WendralGlobalMode()
{
    if (saveAnswers_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceMainMenus, saveAnswers_);
        delete saveAnswers_;
        saveAnswers_ = nullptr;
    }
}

int WendralGlobalMode::SetSectorStage(int stage, CQSector* sector)
{
    const int result = korvex::framework::mode::Global::SetSectorStage(stage, sector);
    if (saveAnswers_ == nullptr && GetFrameworkEventSource(EventSourceMainMenus) != nullptr)
        AttachSaveAnswers();
    return result;
}

bool WendralGlobalMode::AttachSaveAnswers()
{
    if (saveAnswers_ != nullptr)
        return true;
    if (GetFrameworkEventSource(EventSourceMainMenus) == nullptr)
        return false;
    saveAnswers_ = new CMessageDispatcher(kSaveAnswerHandlers, GetFrameworkAllocParams(kFrameworkAllocGameSave), 0);
    progress_.slotOf = &SaveAnswerSlot;
    RegisterProgressHooks(saveAnswers_, &progress_);
    AddFrameworkEventListener(EventSourceMainMenus, saveAnswers_, 0);
    return true;
}

void WendralGameLevelMode::Update()
{
    korvex::framework::mode::GameLevel::Update();
    start_.Update(this, GetGameModeHooks().OnlineStart());
}

ClassRows<ModeClassRow> GameModeRows()
{
    return {kGameModes, std::size(kGameModes)};
}

void RegisterGameModes()
{
    RegisterModeRows(GameModeRows(), "RegisterGameModes");
}
