#pragma once
#include <cstdint>

// The engine's main function, run once by the window shell with the user value 0.
void EngineMain(uintptr_t userValue);
