#pragma once
// The class test that menu parts, overlays and actions share: is a behaviour's designer data of
// an entity class (the class itself, or one derived from it unless the test is exact)?

#include <cstdint>

class CQBehaviour;

// False for a null behaviour or one without designer data (its own instance, else its node's).
// Exact: only the class itself. The enabled check asks for a record's disabled word, which none
// of our designer records carries: it never makes the answer false, and is kept so that callers
// say what they ask.
bool IsBehaviourOfEntityClass(const CQBehaviour* behaviour, uint32_t classHash, int exact, int checkEnabled);
