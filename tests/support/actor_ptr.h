#pragma once
// An actor owned by a test: deleted through the library when the holder goes, so a failed
// expectation part-way through a test still leaves no live actor behind.

#include <memory>

#include "engine/animation/actor.h"

namespace test_support {

struct ActorDeleter {
    void operator()(Actor* actor) const { bDeleteActor(actor); }
};
using ActorPtr = std::unique_ptr<Actor, ActorDeleter>;

} // namespace test_support
