#pragma once
// Places a model instance without including the transform header, whose own node record
// shares a name with the actor library's: for tests that look into real actors.

class CQActorInstance;

namespace model_tests {

// Gives the instance a new transform at the position (identity rotation, unit scale).
void PlaceInstance(CQActorInstance& instance, float x, float y, float z);

} // namespace model_tests
