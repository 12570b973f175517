// Writes a world file from a text description (its statements: tests/support/world_writer.h,
// WriteWorldFromText), in the text encoding or with -b the binary one; with -r the world's
// reference package too, holding the entity-class resources of its designer records. The
// designer classes are those of the engine's, the framework's and the game's type modules, the
// features those of their feature tables, the behaviour classes those they register. With -a
// the reference package also holds every file of the folder, named and typed as the package
// writer names and types them (the world's string tables, ...).
//   world-writer [-b] [-r references.pc [-a folder]] output.zvtm input.txt
// A source error names the file and line ("file:line: reason", as the other front ends); nothing
// is written then, and what an earlier run wrote is removed, so that a broken source never ends
// up in a package.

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
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "framework/base/framework_schema.h"
#include "framework/registration/framework_registration.h"
#include "game/ai/ai_designer_classes.h"
#include "game/ai/ai_registration.h"
#include "game/startup/game_features.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_registration.h"
#include "support/content_source.h"
#include "support/package_writer.h"
#include "support/world_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: world-writer [-b] [-r references.pc [-a folder]] output.zvtm input.txt\n");
    return 2;
}

// "line N: reason" as "file:N: reason".
std::string SourceError(const std::string& file, const std::string& error)
{
    const std::string head = "line ";
    const size_t colon = error.find(':');
    if (error.compare(0, head.size(), head) == 0 && colon != std::string::npos)
        return file + ":" + error.substr(head.size(), colon - head.size()) + error.substr(colon);
    return file + ": " + error;
}

} // namespace

int main(int argc, char** argv)
{
    int at = 1;
    bool binary = false;
    std::string references;
    std::string added;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        const std::string flag = argv[at];
        if (flag == "-b")
            binary = true;
        else if (flag == "-r" && at + 1 < argc)
            references = argv[++at];
        else if (flag == "-a" && at + 1 < argc)
            added = argv[++at];
        else
            return Usage();
    }
    if (argc - at != 2 || (!added.empty() && references.empty()))
        return Usage();
    const std::string output = argv[at];
    // Whatever an earlier run wrote goes first: only a whole, fresh run leaves outputs.
    test_support::RemoveOutputFile(output);
    if (!references.empty())
        test_support::RemoveOutputFile(references);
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
    // The game's Strings hold what their counts say, not their blocks' padding as well.
    test_support::SetStringCountLookup(&GameDesignerFieldCount);
    // The AI's classes, which the game lays out itself rather than in a type module.
    test_support::SetDesignerClassLookup(&AIDesignerFieldType);
    // The feature tables the action statements name features from.
    CreateFeatureRegistries();
    RegisterEngineFeatureTables();
    RegisterFrameworkFeatureActions();
    RegisterFrameworkFeatureFunctions();
    RegisterGameFeatureTables();
    // The behaviour classes, whose registration says which nodes carry render information, and
    // the kinds' short names (a node of a kind without a class of its own is made as the kind's).
    HashBehaviourKindTable();
    AllocBehaviourFactoryTable(1024);
    for (const ClassRows<BehaviourClassRow>& rows :
         {EngineBehaviourRows(), EffectBehaviourRows(), FrameworkMenuRows(), FrameworkOnlineMenuRows(),
          FrameworkOverlayRows(), FrameworkTransitionRows(), FrameworkScreenFadeRows(), FrameworkBootLoadStateRows(),
          GameBehaviourRows(), AIBehaviourRows()})
        RegisterBehaviourRows(rows, "world-writer");
    test_support::TextWorld world;
    std::string error;
    const bool written = test_support::WriteWorldFromText(text.str(), binary, &world, &error);
    if (!written) {
        std::fprintf(stderr, "world-writer: %s\n", SourceError(argv[at + 1], error).c_str());
        return 1;
    }
    if (!world.records.empty() && references.empty()) {
        std::fprintf(stderr, "world-writer: %s: its designer records need -r references.pc\n", argv[at + 1]);
        return 1;
    }
    if (!references.empty()) {
        test_support::PackageWriter package;
        test_support::AddTextWorldReferences(world, &package);
        if ((!added.empty() && !package.AddFolder(added, &error)) ||
            !test_support::WriteOutputFile(references, package.Build(), &error)) {
            std::fprintf(stderr, "world-writer: %s\n", error.c_str());
            return 1;
        }
    }
    if (!test_support::WriteOutputFile(output, world.world, &error)) {
        std::fprintf(stderr, "world-writer: %s\n", error.c_str());
        if (!references.empty())
            test_support::RemoveOutputFile(references);
        return 1;
    }
    return 0;
}
