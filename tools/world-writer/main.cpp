// Writes a world file from a text description (its statements: tests/support/world_writer.h,
// WriteWorldFromText), in the text encoding or with -b the binary one; with -r the world's
// reference package too, holding the entity-class resources of its designer records. The
// designer classes are those of the engine's, the framework's and the game's type modules, the
// features those of their feature tables, the behaviour classes those they register.
//   world-writer [-b] [-r references.pc] output.zvtm input.txt
// A source error names the file and line; nothing is written then.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"
#include "framework/base/framework_features.h"
#include "engine/registry/class_registry.h"
#include "framework/base/framework_schema.h"
#include "framework/registration/framework_registration.h"
#include "game/startup/game_features.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_registration.h"
#include "support/world_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: world-writer [-b] [-r references.pc] output.zvtm input.txt\n");
    return 2;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    int at = 1;
    bool binary = false;
    std::string references;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        const std::string flag = argv[at];
        if (flag == "-b")
            binary = true;
        else if (flag == "-r" && at + 1 < argc)
            references = argv[++at];
        else
            return Usage();
    }
    if (argc - at != 2)
        return Usage();
    std::ifstream in(argv[at + 1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "world-writer: cannot read %s\n", argv[at + 1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The type modules in the order the program registers them, so that a class the game
    // shares with a lower module resolves to the game's.
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    RegisterFrameworkTypeModule();
    RegisterGameTypeModule();
    // The feature tables the action statements name features from.
    CreateFeatureRegistries();
    RegisterEngineFeatureTables();
    RegisterFrameworkFeatureActions();
    RegisterFrameworkFeatureFunctions();
    RegisterGameFeatureTables();
    // The behaviour classes, whose registration says which nodes carry render information.
    AllocBehaviourFactoryTable(1024);
    for (const ClassRows<BehaviourClassRow>& rows :
         {EngineBehaviourRows(), EffectBehaviourRows(), FrameworkMenuRows(), FrameworkOnlineMenuRows(),
          FrameworkOverlayRows(), FrameworkTransitionRows(), FrameworkScreenFadeRows(), FrameworkBootLoadStateRows(),
          GameBehaviourRows()})
        RegisterBehaviourRows(rows, "world-writer");
    test_support::TextWorld world;
    std::string error;
    const bool written = test_support::WriteWorldFromText(text.str(), binary, &world, &error);
    if (!written) {
        std::fprintf(stderr, "world-writer: %s: %s\n", argv[at + 1], error.c_str());
        return 1;
    }
    if (!world.records.empty() && references.empty()) {
        std::fprintf(stderr, "world-writer: %s: its designer records need -r references.pc\n", argv[at + 1]);
        return 1;
    }
    if (!references.empty() && !WriteFile(references, test_support::TextWorldReferencePackage(world))) {
        std::fprintf(stderr, "world-writer: cannot write %s\n", references.c_str());
        return 1;
    }
    if (!WriteFile(argv[at], world.world)) {
        std::fprintf(stderr, "world-writer: cannot write %s\n", argv[at]);
        return 1;
    }
    return 0;
}
