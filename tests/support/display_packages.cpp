#include "support/display_packages.h"

#include "display/startup/resource_handlers.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_support {

DisplayPackages::DisplayPackages()
{
    bkInitResources();
    bdInstallResourceHandlers();
}

DisplayPackages::~DisplayPackages()
{
    for (auto it = packages_.rbegin(); it != packages_.rend(); ++it)
        bkReleasePackage(*it, 0);
    bkReleaseAllResources();
    bdRemoveResourceHandlers();
    bkShutdownResources();
}

Package* DisplayPackages::Load(const Bytes& bytes, const std::string& name)
{
    Package* package = nullptr;
    EXPECT_EQ(LoadPackageImage(bytes, name, &package), 0) << name;
    if (package != nullptr) {
        packages_.push_back(package);
        bkFixupPackageResources(package, "PAKLOADED");
    }
    return package;
}

void DisplayPackages::Release(Package* package)
{
    bkReleasePackage(package, 0);
    std::erase(packages_, package);
}

} // namespace test_support
