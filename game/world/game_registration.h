#pragma once
// The game's class registration: its behaviour classes bound to their names, in registration
// order, run by the program's class-registration hook after the framework's and the engine's.

#include "framework/registration/framework_registration.h"

ClassRows<BehaviourClassRow> GameBehaviourRows();
void RegisterGameClasses();
