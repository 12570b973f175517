#pragma once
// The AI's behaviour classes bound to their names, registered after the game's own, and the
// computer players' input maker handed to the player.

#include "framework/registration/framework_registration.h"

ClassRows<BehaviourClassRow> AIBehaviourRows();
void RegisterAIClasses();
// Computer players get the AI's input component from now on.
void InstallAIInput();
