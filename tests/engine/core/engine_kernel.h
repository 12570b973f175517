#pragma once
// The kernel services that the engine's objects use, started and stopped for a test in
// place of the whole platform layer.

namespace engine_tests {

void StartTestKernel(bool withLoader);
void StopTestKernel();

} // namespace engine_tests
