#include "game/startup/game_modes.h"

#include <iterator>

namespace {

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

ClassRows<ModeClassRow> GameModeRows()
{
    return {kGameModes, std::size(kGameModes)};
}

void RegisterGameModes()
{
    RegisterModeRows(GameModeRows(), "RegisterGameModes");
}
