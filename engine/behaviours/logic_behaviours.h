#pragma once
// Registers the engine's logic behaviour classes (action list, condition, timer and counter,
// node reference, observe node, pool info, state machine, triggers) in the behaviour table.

void RegisterLogicBehaviours();
