#pragma once
// Models and actors as the build makes them: their sources (models, actors, vertex formats,
// materials) compiled by their front ends into one records folder and packed, and the display
// open with the actor library's loaders for the tests to load the package with.

#include "display/device/display.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/actor_source.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/material_source.h"
#include "support/memory_system.h"
#include "support/model_source.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace content_tests {

// The sources of one package compiled by their front ends (by extension) and packed.
class PackedModels {
public:
    // `sources`: file names and texts; Error() says what failed when Bytes() is empty.
    explicit PackedModels(const std::vector<std::pair<std::string, std::string>>& sources)
    {
        for (const auto& [name, text] : sources) {
            const std::string source = sources_.File(name);
            std::ofstream(source, std::ios::binary) << text;
            const std::string stem = name.substr(0, name.rfind('.'));
            const std::string extension = name.substr(name.rfind('.') + 1);
            int code = 2;
            if (extension == "model")
                code = test_support::RunModelWriter({"model", source, records_.File(stem + ".actr")}, &error_);
            else if (extension == "actor")
                code = test_support::RunActorWriter({source, records_.File(stem + ".actr")}, &error_);
            else if (extension == "vertexformat")
                code = test_support::RunModelWriter({"format", source, records_.File(stem + ".vtxd")}, &error_);
            else if (extension == "material")
                code = test_support::RunMaterialWriter({source, records_.File(stem + ".mtrl")}, &error_);
            if (code != 0)
                return;
        }
        test_support::PackageWriter writer;
        if (writer.AddFolder(records_.Path(), &error_))
            bytes_ = writer.Build();
    }
    const test_support::Bytes& Bytes() const { return bytes_; }
    const std::string& Error() const { return error_; }

private:
    test_support::TempFolder sources_;
    test_support::TempFolder records_;
    test_support::Bytes bytes_;
    std::string error_;
};

// The display open (a square view of `viewSize`) with its resource handlers, the actor type's
// fix-up and the actor data's mesh step installed; everything the body loads goes with it.
inline void WithActorLoaders(int viewSize, const std::function<void(test_support::DisplayPackages& packages)>& body)
{
    test_support::EnsureMemorySystem();
    const ActorMeshServices saved = bGetActorMeshServices();
    bSetActorMeshServices(nullptr);
    bInstallActorMeshFixup();
    bClearEventNodeTable();
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(viewSize, viewSize, 32, 24, kDisplayFlagWindowed), 1);
        bRegisterActorResourceType();
        {
            test_support::DisplayPackages packages;
            body(packages);
        }
        bkSetResourceFixup(kActrResourceType, nullptr);
        bkSetResourceRelease(kActrResourceType, nullptr);
    });
    bSetActorMeshServices(&saved);
    bClearEventNodeTable();
}

} // namespace content_tests
