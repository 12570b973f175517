#pragma once
// Damaged designer data of framework classes for the framework-data fuzz program, its
// fixed-seed subset in the tests and the framework data reading tests: entity-class records
// ("REFD") of a framework class as the designer tools table it, with keys, types or counts
// changed, fields dropped or added, or another class's hash, damaged further, bound to the
// class and read, activated and let go of with random designer values that end at a page
// nobody may touch. A case binds or is refused with its message, writes nothing outside the
// instance, and gives back every block and handle it took.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class CQResource;
struct AllocParams;
struct EntityClassResource;

namespace test_support {

// The kernel's resources and the type index as the world system has them, with the engine's
// and the framework's modules and a resource type whose handles count themselves (its asset
// type kFrameworkDataCountingAsset), for as long as it lives. Needs the memory system.
class FrameworkDataScope {
public:
    FrameworkDataScope();
    ~FrameworkDataScope();
    FrameworkDataScope(const FrameworkDataScope&) = delete;
    FrameworkDataScope& operator=(const FrameworkDataScope&) = delete;
    // Handles of the counting type made and not deleted.
    static int LiveCountingHandles();
};

constexpr uint32_t kFrameworkDataCountingAsset = 0xf022;
constexpr uint32_t kFrameworkDataUnknownAsset = 0xf023;

// A handle holding the record, as a package binds one.
CQResource* FrameworkRecordHandle(const EntityClassResource* record);

// A record of the class: mostly its fields as tabled (own and inherited, in block order),
// sometimes with keys, types or counts changed, fields dropped or added, or the hash of
// another class.
std::vector<uint8_t> RandomFrameworkRecord(std::mt19937& random, uint32_t classIndex);
// Up to three damages of the record's bytes.
void DamageFrameworkRecord(std::mt19937& random, std::vector<uint8_t>& bytes);
// Creates the class's instance bound to the record in the heap, reads random designer values,
// resolves, activates and lets go. Empty when every check held, else what failed.
std::string ExerciseFrameworkRecord(std::mt19937& random, const EntityClassResource* record, uint32_t classIndex,
                                    const AllocParams* params);

// Cases on the framework classes whose names hold one of `words` (every class when empty).
// Opens a FrameworkDataScope while it lives.
class FrameworkDataFuzz {
public:
    explicit FrameworkDataFuzz(const std::vector<std::string>& words);
    ~FrameworkDataFuzz();
    FrameworkDataFuzz(const FrameworkDataFuzz&) = delete;
    FrameworkDataFuzz& operator=(const FrameworkDataFuzz&) = delete;

    size_t ClassCount() const { return classes_.size(); }
    // One record of one of the classes, damaged, bound and exercised; every fourth also loaded
    // and released through a package. Empty when every check held; *outcome is "bound" or
    // "refused" and names the class; *input gets the record's bytes.
    std::string Case(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

private:
    struct Heaps;
    FrameworkDataScope* scope_ = nullptr;
    Heaps* heaps_ = nullptr;
    std::vector<uint32_t> classes_;
};

} // namespace test_support
