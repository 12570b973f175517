#pragma once
// Places a model instance: for tests that look into real actors, which need not see the
// transform header.

class CQActorInstance;

namespace model_tests {

// Gives the instance a new transform at the position (identity rotation, unit scale).
void PlaceInstance(CQActorInstance& instance, float x, float y, float z);

} // namespace model_tests
