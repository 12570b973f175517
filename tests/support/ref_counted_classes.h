#pragma once
// The reference-counted class table for tests that make objects by class name (a mode's
// controllers, a behaviour's controller): made when there is none, freed again by its maker.

namespace test_support {

class ScopedRefCountedClasses {
public:
    // Registers the controller class.
    ScopedRefCountedClasses();
    ~ScopedRefCountedClasses();
    ScopedRefCountedClasses(const ScopedRefCountedClasses&) = delete;
    ScopedRefCountedClasses& operator=(const ScopedRefCountedClasses&) = delete;

private:
    bool ownsTable_ = false;
};

} // namespace test_support
