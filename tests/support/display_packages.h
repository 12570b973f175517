#pragma once
// The kernel's resource registry with the display's fix-up and release handlers for a scope,
// and the packages a test loads into it: each is fixed up as the loader does once it arrives,
// and released with the scope (last loaded first).

#include "support/package_writer.h"

#include <string>
#include <vector>

struct Package;

namespace test_support {

class DisplayPackages {
public:
    DisplayPackages();
    ~DisplayPackages();
    DisplayPackages(const DisplayPackages&) = delete;
    DisplayPackages& operator=(const DisplayPackages&) = delete;

    // The package, fixed up; null (with a test failure) when it does not load.
    Package* Load(const Bytes& bytes, const std::string& name);
    // Releases one package before the scope ends.
    void Release(Package* package);

private:
    std::vector<Package*> packages_;
};

} // namespace test_support
