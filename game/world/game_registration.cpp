#include "game/world/game_registration.h"

#include "game/world/custom_user_data.h"

#include <iterator>

namespace {

// In registration order; the game's world objects join as they are built.
const BehaviourClassRow kGameBehaviours[] = {
    BuiltBehaviour<WendralCustomUserDataBehaviour>(WendralCustomUserDataBehaviour::kClassName,
                                                   WendralCustomUserDataBehaviour::kClassName, 0),
};

} // namespace

ClassRows<BehaviourClassRow> GameBehaviourRows()
{
    return {kGameBehaviours, std::size(kGameBehaviours)};
}

void RegisterGameClasses()
{
    RegisterBehaviourRows(GameBehaviourRows(), "RegisterGameClasses");
}
