#pragma once
// Cases of animation data as it plays, for the animation-data fuzz program and its fixed-seed
// subset in the tests: morph records (from the morph writer, damaged, at the end of a page
// nobody may touch) blended into a vertex buffer of random layout; and actors whose data
// (from the actor writer) carries event keys of odd frames, kinds and texts, driven by random
// animations, follow-ons, cross-fades into random presets, steps and event scans. Nothing is
// read past a record or written past a buffer or queue, the state tree and its pose slots stay
// consistent, and every block a case takes comes back.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct EventClient;

namespace test_support {

// The kernel's event of animation events and a queue on it, for as long as it lives. Needs the
// memory system; drops the events an earlier start left (bkInitEvents).
class AnimationDataFuzz {
public:
    AnimationDataFuzz();
    ~AnimationDataFuzz();
    AnimationDataFuzz(const AnimationDataFuzz&) = delete;
    AnimationDataFuzz& operator=(const AnimationDataFuzz&) = delete;

    bool Ready() const { return queue_ != nullptr; }
    // One case: a morph blend (one in three) or an actor with event keys driven by presets.
    // Empty when every check held; *outcome names the family and how it ended ("morph",
    // "actor", "actor with events" when the kernel's queue received some, "refused"); *input
    // gets the record or actor data written.
    std::string Case(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

private:
    std::string MorphCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    std::string ActorCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

    struct Heaps;
    Heaps* heaps_ = nullptr;
    EventClient* queue_ = nullptr;
};

} // namespace test_support
