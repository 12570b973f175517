// Damaged world rendering options, as a world file's header gives them to its render world:
// the options block overwritten by random bytes and the viewport of a random size, up to and
// past the device's limit. Each case derives the pipeline flags, builds the pipeline in a heap
// of its own and releases it; a case fails when the build crashes, leaves a block behind or
// damages the heap. Every other options case gives the pipeline's viewport manager random
// size rows, mode and command count, and fails on a viewport record outside its target
// (support/render_options_case.h). A player's case: the designer records of the player tests'
// arena (the player, its movement settings, an attach point) mutated, the arena loaded with real
// physics and run for 300 frames of scripted input; it fails on a crash, a position or velocity
// that is not finite, an index out of its table, or a player of a bad index that was built.
// A wall case: six walls and two wall passes
// with mutated records in the player tests' arena, the player thrown at them for 150 frames; it
// fails on a crash, a position or velocity that is not finite, or more than 16 contact records.
// A menu world's case ("menu-worlds"): the item, component and
// default-action records of a menu page damaged, its items and components built, driven and shut
// down (test_support::RunMenuWorldCase), then a damaged menu set started or declined and run
// with scripted input (test_support::RunMenuSetCase), then framework actions with damaged
// parameter blocks (unknown names and modules, wrong types, short and long blocks) read from a
// designer list and run on a menu set (test_support::RunFrameworkActionCase), then damaged
// screen-dialog and screen-message records under random requests (test_support::RunDialogRecordCase),
// then a transition loading page of damaged parts and mode rows under random steps
// (game/menu/loading_page_fuzz.h), then the game's sound-emitter records damaged, set up and
// played (game/objects/emitter_records_fuzz.h), then the player HUD's damaged records under hostile
// game events (game/hud/player_hud_fuzz.h), then damaged pointer-handle records dragged by a scripted
// cursor (test_support::RunHandleWorldCase), then the online menu world on the PC online mode with
// damaged channels, slot contents and channel states
// (engine/online/modes/online_menu_world_fuzz.h), then the item, component and overlay actions with
// hostile blocks on a page of their items and handles (test_support::RunItemOverlayActionCase),
// then a leaderboard display fed records of hostile counts, ranks and names under random input
// (test_support::RunLeaderboardDisplayCase), then service actions and feature functions of hostile
// blocks for valid, invalid and no users (test_support::RunServiceActionCase), then the online
// actions of hostile blocks over a hostile match list (test_support::RunOnlineActionCase), then
// scrolling credits of hostile tables, lines, speeds and styles (test_support::RunCreditsCase), then
// the game's animated list box of hostile records and input (game/menu/game_list_box_scene.h) and
// the map ranking's order of hostile results records (game/menu/ranking_order_fuzz.h) and the
// ranking page's Enter over damaged designer fields, results and menu globals
// (game/menu/ranking_page_scene.h), then the character select page over hostile save bytes and cursors (game/menu/character_select_scene.h),
// then the how-to-play and objective pages over hostile table rows (game/menu/how_to_play_scene.h),
// then the trick information page over damaged rows and indexes (game/menu/trick_info_scene.h),
// then the local game settings page's kept objects under hostile slots
// (game/menu/settings_pages_fuzz.h), then the game copy's boot through the built packages with one
// built framework or menu world damaged (support/world_boot_case.h); it
// fails on a result that is not defined, a damaged heap, or a boot that crashes, hangs or stops
// without a message.
// A simple overlay's case: a damaged designer stream of a texture box, a pie chart, a splash
// screen or a full screen fade read and run (support/simple_overlay_case.h).
// An overlay data case: a base, texture or set overlay's designer stream or entity record of
// random values, damaged and cut, read, notified, refreshed and placed
// (support/overlay_stream_case.h).
// A trick parameters' case: a "Global" world of mutated "TricksParameters DataTable" rows under
// the trick rig's players flown along random paths (tests/game/player/trick_parameter_fuzz.h).
// A framework overlay case: a populator's rows, a player overlay's or an enrolment display's
// record damaged (support/framework_overlay_case.h).
// A string overlay's case: its damaged designer stream, or a string table with a damaged escape
// table and text, laid out in a font (support/string_overlay_case.h), then a circular or
// scrolling string's damaged speeds, arcs and fade widths (support/moving_string_case.h).
// An effect data case: a particle system's, sparks', bolt's or single trail's designer instance
// damaged, loaded, run and written out (support/effect_data_case.h), then a halo's, smoke halo's
// or camera plane's, seen from cameras anywhere (support/halo_data_case.h), then a GPU particle
// system's damaged instance made, stepped, drawn and unloaded on a display of its own
// (support/gpu_particle_case.h).
// An AI case: the AI's designer records (fuzzy model subtrees, evaluators, the world view,
// controllers, a start door) mutated in the player tests' arena with four computer players run
// for 300 frames (game/ai/ai_fuzz_case.h); it fails on a crash, a model past the engine's room,
// a rule cell naming no output set, a decision outside 0-100 that is not the empty result, or a
// position that is not finite.
// A light data case: a dynamic light's damaged designer stream, a light matrix's damaged
// record sampled over a grid of random dimensions, or shadow-map casters and receivers around a
// light whose projector has odd values (support/light_data_case.h); then a decal system's damaged
// stream and random decals (support/decal_data_case.h); then a sky box's damaged settings
// (support/sky_box_data_case.h); then a tile mesh's damaged stream, skip mode included
// (support/tile_mesh_data_case.h).
// A level tables' case ("level-tables"): the solo levels' level and world tables and a save
// block with hostile values run through the solo rules (support/level_tables_case.h), then the
// level's sound managers, music manager, stream emitters and playlist with damaged records under
// hostile game events (game/objects/sound_managers_fuzz.h), then a solo HUD, a banner, the debug
// menu, each player's markers and a gauge of damaged records and ranges of 0 under hostile scores
// (game/hud/hud_records_fuzz.h), then the game copy's boot through the built packages with the
// menu world or the Global world damaged (support/world_boot_case.h).
// The case of index i is a player's when i is odd; of the even ones, by (i / 2) % 14: the options
// case, a wall case, a menu world's, a simple overlay's, an overlay data case, a trick parameters'
// case, a framework overlay case, a string overlay's, an AI case, an effect data case, a light
// data case, a level tables' case, a player visuals case (trails, beam and trick effects and
// animation definitions of damaged values, game/player/player_visuals_fuzz.h), a reflection
// planes' case (support/reflection_plane_case.h). Later world-file formats add
// their cases here.
//
//   tools/wine-run build/bin/fuzz_worlds.exe [seed [cases [processes]]]

#include <string>

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/online/modes/online_menu_world_fuzz.h"
#include "game/ai/ai_fuzz_case.h"
#include "game/hud/hud_records_fuzz.h"
#include "game/hud/player_hud_fuzz.h"
#include "game/menu/character_select_scene.h"
#include "game/menu/game_list_box_scene.h"
#include "game/menu/how_to_play_scene.h"
#include "game/menu/loading_page_fuzz.h"
#include "game/menu/ranking_order_fuzz.h"
#include "game/menu/ranking_page_scene.h"
#include "game/menu/settings_pages_fuzz.h"
#include "game/menu/trick_info_scene.h"
#include "game/objects/emitter_records_fuzz.h"
#include "game/objects/sound_managers_fuzz.h"
#include "game/player/player_arena.h"
#include "game/player/player_contacts_arena.h"
#include "game/player/player_visuals_fuzz.h"
#include "game/player/trick_parameter_fuzz.h"
#include "harness/fuzz_harness.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/effect_data_case.h"
#include "support/gpu_particle_case.h"
#include "support/halo_data_case.h"
#include "support/reflection_plane_case.h"
#include "support/menu_fixture.h"
#include "support/world_boot_case.h"
#include "support/dialog_record_fuzz.h"
#include "support/leaderboard_display_scene.h"
#include "support/handle_world_fuzz.h"
#include "support/menu_set_fuzz.h"
#include "support/framework_action_fuzz.h"
#include "support/item_overlay_action_fuzz.h"
#include "support/framework_overlay_case.h"
#include "support/credits_case.h"
#include "support/level_tables_case.h"
#include "support/decal_data_case.h"
#include "support/sky_box_data_case.h"
#include "support/tile_mesh_data_case.h"
#include "support/light_data_case.h"
#include "support/overlay_stream_case.h"
#include "support/render_options_case.h"
#include "support/simple_overlay_case.h"
#include "support/moving_string_case.h"
#include "support/string_overlay_case.h"
#include "support/online_action_fuzz.h"
#include "support/service_action_fuzz.h"

namespace {

const fuzz::Program& ThisProgram();

class PlayerArenaCase : public resource_tests::player_arena::PlayerArenaTest {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    void Open(const resource_tests::player_arena::ArenaRecords& records) { OpenArena(records); }
};

std::string RunPlayerCase(std::mt19937& random, fuzz::Tally* tally)
{
    const resource_tests::player_arena::ArenaRecords records = resource_tests::player_arena::MutatedArenaRecords(random);
    std::string fault;
    {
        PlayerArenaCase arena;
        arena.Begin();
        arena.Open(records);
        fault = arena.Player() == nullptr ? "the arena did not load" : RunMutatedArena(records, arena);
        arena.End();
    }
    // The arena's fixture takes the type modules down with it.
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    ++tally->outcomes[records.playerIndex >= 0 && records.playerIndex <= 3 ? "player ran" : "player not built"];
    return fault;
}

std::string RunWallCase(std::mt19937& random, fuzz::Tally* tally)
{
    const resource_tests::player_arena::ArenaRecords records = resource_tests::player_contacts::MutatedWallArena(random);
    std::string fault;
    {
        PlayerArenaCase arena;
        arena.Begin();
        arena.Open(records);
        fault = arena.Player() == nullptr ? "the arena did not load"
                                          : resource_tests::player_contacts::RunWallArena(arena, random);
        arena.End();
    }
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    ++tally->outcomes["walls ran"];
    return fault;
}

std::string RunTrickParameterCase(std::mt19937& random, fuzz::Tally* tally)
{
    std::string fault;
    {
        resource_tests::trick_parameter_fuzz::ParameterArena arena;
        arena.Begin();
        fault = arena.Run(random);
        arena.End();
    }
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    ++tally->outcomes["trick parameters ran"];
    return fault;
}

// The game copy booted through the built packages with one of `stems`' worlds damaged.
std::string RunWorldBoot(std::mt19937& random, const std::vector<std::string>& stems, fuzz::Tally* tally)
{
    const test_support::WorldBootCaseResult boot = test_support::RunWorldBootCase(random, stems);
    if (!boot.fault.empty())
        return boot.fault + "\n" + boot.log;
    ++tally->outcomes[boot.kind];
    return std::string();
}

bool SetUp()
{
    test_support::EnsureMemorySystem();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    return true;
}

// The fault of one kind's case, "" when it passed; `kind` names it in the report.
std::string RunKindCase(uint64_t index, std::mt19937& random, fuzz::Tally* tally, const char** kind)
{
    if (index % 2 == 1) {
        *kind = "player";
        return RunPlayerCase(random, tally);
    }
    switch ((index / 2) % 14) {
    case 1:
        *kind = "walls";
        return RunWallCase(random, tally);
    case 2: {
        *kind = "menu-worlds";
        const test_support::MenuWorldCaseResult result = test_support::RunMenuWorldCase(random);
        // The scene takes the type modules down with it.
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[result.items == 0 ? "menu page without items" : result.selected ? "menu item selected"
                                                                                        : "menu nothing selected"];
        if (result.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!result.fault.empty())
            return result.fault;
        // The same draw goes on into a damaged menu set, started (or declined) and run.
        const test_support::MenuSetCaseResult set = test_support::RunMenuSetCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[set.started ? "menu set started" : "menu set declined"];
        if (set.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!set.fault.empty())
            return set.fault;
        // And on into framework actions of damaged blocks in designer lists, run on a menu set.
        const test_support::FrameworkActionCaseResult actions = test_support::RunFrameworkActionCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[actions.damaged ? "framework actions damaged" : "framework actions whole"];
        if (actions.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!actions.fault.empty())
            return actions.fault;
        // Then damaged screen-dialog and screen-message records under random requests.
        const test_support::DialogRecordCaseResult dialogs = test_support::RunDialogRecordCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[dialogs.shown != 0 ? "dialogs queued" : "no dialog queued"];
        if (dialogs.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!dialogs.fault.empty())
            return dialogs.fault;
        // Last a damaged transition loading page under random steps, load ends and presses.
        const loading_page_fuzz::LoadingPageCaseResult loading = loading_page_fuzz::RunLoadingPageCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[loading.exits != 0 ? "loading page left" : "loading page kept"];
        if (loading.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!loading.fault.empty())
            return loading.fault;
        // And the game's sound-emitter records, damaged, set up and played.
        const emitter_records_fuzz::EmitterRecordsCaseResult emitters =
            emitter_records_fuzz::RunEmitterRecordsCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[emitters.handles != 0 ? "emitters with handles" : "emitters without handles"];
        if (emitters.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!emitters.fault.empty())
            return emitters.fault;
        // Then the player HUD's damaged records under hostile game events.
        const std::string hud = resource_tests::player_hud_fuzz::RunPlayerHudCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes["player HUD ran"];
        if (hud.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!hud.empty())
            return hud;
        // Last, damaged pointer-handle records held and dragged by a scripted cursor.
        const test_support::HandleWorldCaseResult handles = test_support::RunHandleWorldCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[handles.held ? "menu handle held" : "menu handle never held"];
        if (handles.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!handles.fault.empty())
            return handles.fault;
        // And the online menu world on the PC online mode, its channels and slots damaged.
        const std::string online = resource_tests::online_menu_world::RunOnlineMenuWorldDamageCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[online.empty() ? "online menus bounded" : "online menus broken"];
        if (online.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!online.empty())
            return online;
        // Then the item, component and overlay actions with hostile blocks.
        const test_support::ItemOverlayActionCaseResult itemActions = test_support::RunItemOverlayActionCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[itemActions.entries != 0 ? "item and overlay actions run" : "no item or overlay action"];
        if (itemActions.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!itemActions.fault.empty())
            return itemActions.fault;
        // And a leaderboard display fed hostile records under random input.
        const test_support::LeaderboardDisplayCaseResult boards = test_support::RunLeaderboardDisplayCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[boards.rowsShown ? "leaderboard rows shown" : "leaderboard rows never shown"];
        if (boards.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!boards.fault.empty())
            return boards.fault;
        // Then service actions and feature functions of hostile blocks for valid, invalid and no users.
        const test_support::ServiceActionCaseResult services = test_support::RunServiceActionCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[services.posted != 0 ? "service actions posted" : "service actions posted nothing"];
        if (services.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!services.fault.empty())
            return services.fault;
        // Then the online actions of hostile blocks over a hostile match list and session state.
        const test_support::OnlineActionCaseResult onlineActions = test_support::RunOnlineActionCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[onlineActions.calls != 0 ? "online actions called the layer" : "online actions called nothing"];
        if (onlineActions.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!onlineActions.fault.empty())
            return onlineActions.fault;
        // Scrolling credits of hostile tables, lines, speeds and styles, rolled for frames of
        // hostile lengths.
        const test_support::CreditsCaseResult credits = test_support::RunCreditsCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[credits.lines != 0 ? "credits lines built" : "no credits line built"];
        if (credits.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!credits.fault.empty())
            return credits.fault;
        // Then the game's animated list box of hostile row counts, distances and lists under
        // random presses, and the map ranking's order of hostile results records.
        const std::string listBox = game_list_box_scene::RunGameListBoxCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes["game list box ran"];
        if (listBox.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!listBox.empty())
            return listBox;
        const std::string ranking = ranking_order_fuzz::RunRankingOrderCase(random, 20);
        if (!ranking.empty())
            return ranking;
        // And the map ranking page's Enter over damaged designer fields, results and menu
        // globals.
        const std::string rankingPage = info_pages_tests::RunRankingPageCase(random, 12);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes["map ranking page ran"];
        if (rankingPage.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!rankingPage.empty())
            return rankingPage;
        // Last the character select page over save bytes of any value, under random presses.
        const std::string characters = character_select_scene::RunCharacterSelectCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes["character select ran"];
        if (characters.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!characters.empty())
            return characters;
        // And the how-to-play and objective pages over a table of hostile rows and modes.
        const std::string howToPlay = info_pages_tests::RunHowToPlayCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes["how-to-play ran"];
        if (howToPlay.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!howToPlay.empty())
            return howToPlay;
        // Last the trick information page over damaged rows, video names and list indexes.
        const std::string trickRows = info_pages_tests::RunTrickRowsCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes["trick information ran"];
        if (trickRows.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!trickRows.empty())
            return trickRows;
        // And the local game settings page's kept objects under hostile slots.
        const std::string settings = settings_pages_fuzz::RunSettingsPagesCase(random, 40);
        if (settings.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!settings.empty())
            return settings;
        // Then the game copy's boot through a damaged built framework or menu world.
        return RunWorldBoot(random, test_support::kMenuWorldStems, tally);
    }
    case 3: {
        const test_support::SimpleOverlayCaseResult overlay = test_support::RunSimpleOverlayCase(random);
        ++tally->outcomes[overlay.kind];
        *kind = "simple-overlays";
        return overlay.fault;
    }
    case 4: {
        *kind = "overlay";
        test_support::OverlayStreamCaseResult result;
        {
            test_support::OverlayStreamCases cases;
            result = cases.Run(random);
        }
        static const char* const kinds[] = {"overlay", "texture overlay", "overlay set"};
        ++tally->outcomes[std::string(kinds[result.kind]) + (result.entityRecord ? " record" : " stream")];
        return result.fault;
    }
    case 5:
        *kind = "trick-parameters";
        return RunTrickParameterCase(random, tally);
    case 6: {
        const test_support::FrameworkOverlayCaseResult result = test_support::RunFrameworkOverlayCase(random);
        ++tally->outcomes[result.kind];
        *kind = "framework-overlays";
        return result.fault;
    }
    case 7: {
        const test_support::StringOverlayCaseResult result = test_support::RunStringOverlayCase(random);
        *kind = "string-overlays";
        ++tally->outcomes[result.kind];
        if (!result.fault.empty())
            return result.fault;
        // The same draw goes on into a circular or scrolling string's damaged settings.
        const test_support::MovingStringCaseResult moving = test_support::RunMovingStringCase(random);
        ++tally->outcomes[moving.kind];
        return moving.fault;
    }
    case 8: {
        *kind = "ai";
        const resource_tests::ai_arena::ArenaRecords records = resource_tests::ai_arena::MutatedAIArena(random);
        std::string fault;
        {
            resource_tests::ai_arena::DrivenAIArena arena;
            arena.Begin();
            fault = arena.Run(records);
            arena.End();
        }
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes["ai ran"];
        return fault;
    }
    case 9: {
        const test_support::EffectDataCaseResult result = test_support::RunEffectDataCase(random);
        *kind = "effects";
        ++tally->outcomes[std::string("effect ") + result.kind];
        if (!result.fault.empty())
            return result.fault;
        // The same draw goes on into a damaged halo, smoke halo or camera plane.
        const test_support::HaloDataCaseResult halo = test_support::RunHaloDataCase(random);
        ++tally->outcomes[std::string("effect ") + halo.kind];
        if (!halo.fault.empty())
            return halo.fault;
        // Then a GPU particle system's damaged instance on a display of its own.
        const test_support::GpuParticleCaseResult gpu = test_support::RunGpuParticleCaseOnOwnDisplay(random);
        ++tally->outcomes[std::string("gpu particles ") + (gpu.made ? "made" : "refused")];
        return gpu.fault;
    }
    case 10: {
        *kind = "light-data";
        const test_support::LightDataCaseResult result = test_support::RunLightDataCase(random);
        ++tally->outcomes[result.kind];
        if (!result.fault.empty())
            return result.fault;
        // Then a decal system's damaged stream and random decals.
        const test_support::DecalDataCaseResult decals = test_support::RunDecalDataCase(random);
        ++tally->outcomes[decals.kind];
        if (!decals.fault.empty())
            return decals.fault;
        // Then a sky box's damaged settings, turned and its sun placed.
        const test_support::SkyBoxDataCaseResult sky = test_support::RunSkyBoxDataCase(random);
        ++tally->outcomes[sky.kind];
        if (!sky.fault.empty())
            return sky.fault;
        // Then a tile mesh's damaged stream, staged, activated and destroyed.
        const test_support::TileMeshDataCaseResult tiles = test_support::RunTileMeshDataCase(random);
        ++tally->outcomes[tiles.kind];
        return tiles.fault;
    }
    case 11: {
        *kind = "level-tables";
        const test_support::LevelTablesCaseResult result = test_support::RunLevelTablesCase(random);
        ++tally->outcomes[result.kind];
        if (!result.fault.empty())
            return result.fault;
        // Then the level's sound managers, music manager, stream emitters and playlist with
        // damaged records under hostile game events.
        const sound_managers_fuzz::SoundManagersCaseResult sounds = sound_managers_fuzz::RunSoundManagersCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes[sounds.sounds != 0 ? "sound managers played" : "sound managers played nothing"];
        if (sounds.fault.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!sounds.fault.empty())
            return sounds.fault;
        // Then a solo HUD, a banner, the debug menu, the markers and a gauge of damaged records.
        const std::string huds = resource_tests::hud_records_fuzz::RunHudRecordsCase(random);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        ++tally->outcomes["HUD records ran"];
        if (huds.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
            return "the heap was damaged";
        if (!huds.empty())
            return huds;
        // Then the game copy's boot through a damaged built world of table rows.
        return RunWorldBoot(random, test_support::kLevelTableWorldStems, tally);
    }
    case 12: {
        const char* visual = "";
        std::string fault = resource_tests::player_visuals_fuzz::RunPlayerVisualsCase(random, &visual);
        *kind = "player-visuals";
        ++tally->outcomes[std::string("visuals ") + visual];
        return fault;
    }
    case 13: {
        *kind = "reflection-planes";
        const test_support::ReflectionPlaneCaseResult result = test_support::RunReflectionPlaneCase(random);
        ++tally->outcomes[std::string("planes ") + result.kind];
        return result.fault;
    }
    default: {
        *kind = "options";
        const test_support::RenderOptionsCaseResult result = test_support::RunRenderOptionsCase(random);
        ++tally->outcomes[result.steps != 0 ? "built" : "built nothing"];
        if (result.viewportsHandedOut != 0)
            ++tally->outcomes["viewports handed out"];
        return result.fault;
    }
    }
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    const char* kind = "";
    const std::string fault = RunKindCase(index, random, tally, &kind);
    if (fault.empty())
        return true;
    const fuzz::Bytes none;
    fuzz::Fail(ThisProgram(), seed, index, fault, none, kind);
    return false;
}

bool TearDown()
{
    ClearTypeModules();
    return bkCheckHeap(bkGetDefaultHeap()) != 0;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"worlds", 2000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
