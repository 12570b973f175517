#pragma once
// Damaged world files of the framework's Global and Transition modes, loaded through the real
// world mode on the real mode stack, for the framework-world fuzz program and its fixed-seed
// subset in the framework tests: the worlds as the framework world writer makes them (the
// Transition world with transitions of random settings), in either encoding, with the world file
// or the reference package of Global, Transition or both damaged; the Global mode is pushed and,
// once activated, the Transition mode below it; the transitions are then asked for, stopped and
// exited. A load that does not finish says why; nothing crashes, and the fixture's end finds no
// package memory left. Also random sequences of the framework's messages posted to the running
// systems of those modes, and Global worlds of controller and cursor-region nodes.

#include "framework_world_session.h"

#include "support/logging_behaviour.h"
#include "support/transition_worlds.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {

class FrameworkWorldFuzz : public FrameworkWorldsTest {
public:
    // One case. Empty when every check held; *outcome says how far the modes came ("global
    // stopped", "global without a main sector", "transition stopped", "transition without a
    // system", "transitions ran", "transition waits for a minimum time beyond the run" when the
    // damaged data asked for more than 40 days or for no number);
    // *input gets the damaged files.
    std::string Case(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    // The standard worlds, whole (the Transition world with transitions of random settings): the
    // Global, Menu and Transition modes come up, then the
    // framework's messages are posted in random order with random values (modes and transitions
    // that live, or none; pad states, lists and dialog texts of the case's own) to their own
    // event sources or any other, frame after frame, and the modes go. Nothing crashes, the
    // fixture's end finds no package memory left, and when no transition progress message was
    // among them ("messages posted", else "messages posted, progress among them") every
    // transition ends once exits keep coming. *input gets the kinds and sources posted, a byte
    // each.
    std::string MessageCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    // A Global world holding controller behaviours, controller properties naming nodes (or
    // none), universal controllers, cursor images and selection, awareness and plain cursor
    // regions with random keys, overlay behaviours or none, in random trees and either
    // encoding, its world file damaged now and then; loaded (its nodes activated with their
    // sector) and, once ready, region sets gathered from random roots with random exclusions and
    // looked up by key, then pad messages posted, and the mode taken off. A load that does not
    // finish says why, every region found is a node's overlay, and nothing crashes ("global
    // stopped", "regions gathered", "regions found" when some lookup found one). *input gets the
    // world file.
    std::string RegionWorldCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

protected:
    void SetUp() override;
    void TearDown() override;
    // A frame of the clock's own step, with the fades a mode waits for answered.
    void FuzzFrame();
    // Frames until done holds, at most a load's worth; done's last answer.
    bool FuzzFramesUntil(const std::function<bool()>& done);

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::FadeServiceStandIn fades_;
    FrameworkSystemCreator previousReporter_ = nullptr;
};

} // namespace resource_tests
