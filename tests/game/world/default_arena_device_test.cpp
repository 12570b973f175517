// The default arena as the build writes it, loaded through the real mode stack with Wine's
// Direct3D 9 open (the fixture's own event system kept running under the display, so that the
// package handler still hears its loads): the models of the players' markers and of the attach
// points are made on the device, neither a draw distance nor a size fade hides them from the
// arena's camera, and that camera is the one the world's frames are seen from. With the
// display-side ports and the model library the program starts, and the characters' package the
// arena names, a frame of the running round read back from the back buffer shows each player's
// flat colour where the player is, the attach points and the walls, and each player's body
// round its badge at a size that fills its collision sphere; player 0's HUD shows with the
// level, and a pickup taken shows its type's picture in the HUD's chain icon and popup icon.

#include "default_arena.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/shaders/lighting.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_asset_creators.h"
#include "engine/animation/actor_lights.h"
#include "engine/core/display_seam.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/render_hooks.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/render/display_output_port.h"
#include "engine/resources/texture_seam.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/boot_settings.h"
#include "engine/core/camera_context.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/resource_creator.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "game/hud/player_hud.h"
#include "game/hud/player_markers.h"
#include "game/modes/game_start.h"
#include "game/player/wendral_player.h"
#include "game/player/player_movement.h"
#include "game/player/player_statistics.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/interpolator_pool.h"
#include "support/program_display_ports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>


namespace resource_tests {
namespace default_arena {
namespace {

constexpr int kArenaViewWidth = 320;
constexpr int kArenaViewHeight = 240;

// The arena's drawn markers and attach points.
struct DrawnArenaNode {
    const char* name;
};
const DrawnArenaNode kDrawnArenaNodes[] = {{"Player0Look"}, {"Player1Look"}, {"Player2Look"},
                                           {"Player3Look"}, {"PointHigh0"},  {"PointHigh1"},
                                           {"PointHigh2"},  {"PointLow0"},   {"PointLow1"}};

// What the arena's camera shows of a node: its flat colour, near where its position projects.
struct SeenArenaNode {
    const char* name;
    uint32_t colour;
};
const SeenArenaNode kSeenArenaNodes[] = {
    {"Player0", 0xFFE02020},    {"Player1", 0xFF20C040},    {"Player2", 0xFF2050E0},   {"Player3", 0xFFF08010},
    {"PointHigh0", 0xFFC8C8D0}, {"PointHigh1", 0xFFC8C8D0}, {"PointHigh2", 0xFFC8C8D0}, {"PointLow0", 0xFFC8C8D0},
    {"PointLow1", 0xFFC8C8D0},  {"WallLeft", 0xFF4A5060},   {"WallRight", 0xFF4A5060}};
// The camera's place and lens as the arena's text gives them (the field of view horizontal,
// the vertical one following the view's 4:3 aspect).
constexpr float kArenaEyeX = 960.0f;
constexpr float kArenaEyeY = 540.0f;
constexpr float kArenaEyeZ = -1300.0f;
constexpr float kArenaFieldOfView = 1.4f;
// How far from its projected centre a node's colour may first show: the attach points are the
// smallest, some 6 pixels across at this size.
constexpr int kSeenSearchPixels = 4;
// The characters' own colours (the four bodies, the head, the legs): what of a player's body
// shows round its badge.
const uint32_t kCharacterColours[] = {0xFFE09020, 0xFF20B0A0, 0xFF9040D0, 0xFF80C020, 0xFFF0D8B0, 0xFF404858};
// A player's body, some 90 units tall, covers a few dozen pixels of this view from the
// arena's camera, all within its collision sphere's square (radius 50 units, some 7 pixels);
// the window round its projected place takes in its arms swinging out.
constexpr int kBodyWindowPixels = 10;
constexpr int kFewestBodyPixels = 30;
constexpr int kMostBodyPixels = 15 * 15;

class DefaultArenaOnDevice : public ProgramOrderArenaTest {
protected:
    void SetUp() override
    {
        ProgramOrderArenaTest::SetUp();
        // The camera's action list, as the engine's start makes it possible: its behaviour
        // class and the engine's features (the loader keeps a list only when they are known).
        if (FindBehaviourType(HashName(korvex::engine::BehaviourActionList::kClassName)) == nullptr) {
            RegisterBehaviourClass<korvex::engine::BehaviourActionList>(korvex::engine::BehaviourActionList::kClassName,
                                                                        0);
            HashBehaviourKindTable();
        }
        // The characters' package the arena lists, served under its name as the program's
        // packages folder holds it.
        std::vector<uint8_t> characters = BuiltArenaPackage("WendralCharacters");
        EXPECT_FALSE(characters.empty()) << "WendralCharacters was not built";
        loader_->files["wendralcharacters"] = characters;
        ownsFeatures_ = FeatureActionRegistry() == nullptr;
        if (ownsFeatures_) {
            CreateFeatureRegistries();
            RegisterEngineFeatureTables();
        }
        // The asset creators the world system registers (so that a designer record's textures
        // get their handles as it is activated) and the interpolators the engine's start makes
        // (so that the overlays' tweens run).
        ownsCreators_ = !AssetCreatorRegistryExists();
        if (ownsCreators_) {
            CreateAssetCreatorRegistry();
            RegisterEngineAssetCreators();
        }
        pool_ = std::make_unique<test_support::ScopedInterpolatorPool>(uint32_t(BootSettingInt("propertytasks")));
    }
    void TearDown() override
    {
        ProgramOrderArenaTest::TearDown();
        pool_.reset();
        if (ownsCreators_)
            DeleteAssetCreatorRegistry();
        if (ownsFeatures_)
            DeleteFeatureRegistries();
    }
    // Every world this test opened leaves while the device that holds their buffers is open.
    void RemoveWorlds()
    {
        for (CQMode_World* world : others_)
            Remove(world);
        others_.clear();
        if (world_ != nullptr)
            Remove(world_);
        world_ = nullptr;
    }
    void CheckArena()
    {
        OpenBuiltArena();
        if (HasFatalFailure())
            return;
        for (const DrawnArenaNode& drawn : kDrawnArenaNodes) {
            SCOPED_TRACE(drawn.name);
            CQWorldNode* node = Named(drawn.name);
            ASSERT_NE(node, nullptr);
            CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindProp);
            ASSERT_NE(behaviour, nullptr);
            const CQActorInstance* model = static_cast<CQBehaviourProp*>(behaviour)->model;
            ASSERT_NE(model, nullptr);
            EXPECT_NE(model->stateFlags & (kInstFirstSet | kInstSecondSet), 0u) << "the model's parts are on the device";
            ASSERT_NE(node->RenderItem(), nullptr);
            EXPECT_EQ(node->RenderItem()->maxDistance, 0.0f) << "drawn at any distance";
        }
        CQWorldNode* cameraNode = Named("Camera");
        ASSERT_NE(cameraNode, nullptr);
        CQBehaviour* camera = cameraNode->GetBehaviour(kBehaviourKindCamera);
        ASSERT_TRUE(camera != nullptr && camera->IsA(CQBehaviourCamera::GetTypeId()));
        ASSERT_NE(static_cast<CQBehaviourCamera*>(camera)->camera, nullptr);
        // The first frame runs the camera node's action list.
        for (int frame = 0; frame < 2; ++frame)
            modeStack_->Update(nullptr);
        ASSERT_NE(world_->cameraContext, nullptr);
        EXPECT_EQ(world_->cameraContext->CurrentCamera(), static_cast<CQBehaviourCamera*>(camera)->camera)
            << "the arena is seen from its own camera";

        // Seen from the camera through the device's field of view, no drawn node is faded out
        // for its distance or its size on the screen (the attach points cover a few pixels).
        ASSERT_NE(cameraNode->TransformField(), nullptr);
        const Vector3 eye = cameraNode->TransformField()->position;
        for (const DrawnArenaNode& drawn : kDrawnArenaNodes) {
            SCOPED_TRACE(drawn.name);
            CQWorldNode* node = Named(drawn.name);
            // A node without a transform of its own is never tested for visibility.
            if (node->TransformField() != nullptr) {
                EXPECT_TRUE(node->UpdateRenderDistance(eye));
            }
        }
    }

    // The screen column and row (from the top) a world point projects to through the arena's
    // camera, computed from its lens alone.
    static void Project(const Vector3& p, int* column, int* row)
    {
        const float depth = p.z - kArenaEyeZ;
        const float tanH = std::tan(kArenaFieldOfView * 0.5f);
        const float tanV = tanH * float(kArenaViewHeight) / float(kArenaViewWidth);
        const float x = (p.x - kArenaEyeX) / (depth * tanH);
        const float y = (p.y - kArenaEyeY) / (depth * tanV);
        *column = int(std::lround((x + 1.0f) * 0.5f * float(kArenaViewWidth)));
        *row = int(std::lround((1.0f - y) * 0.5f * float(kArenaViewHeight)));
    }
    // Whether a pixel of the colour lies within the search distance of (column, row).
    static bool ColourNear(const test_support::BackBufferPixels& frame, uint32_t colour, int column, int row)
    {
        for (int y = row - kSeenSearchPixels; y <= row + kSeenSearchPixels; ++y)
            for (int x = column - kSeenSearchPixels; x <= column + kSeenSearchPixels; ++x)
                if (x >= 0 && y >= 0 && x < frame.width && y < frame.height &&
                    test_support::PixelNear(frame.At(x, y), colour, 2))
                    return true;
        return false;
    }

    // The pixels within the body window round (column, row) in one of the characters' colours.
    static int BodyPixelsNear(const test_support::BackBufferPixels& frame, int column, int row)
    {
        int count = 0;
        for (int y = row - kBodyWindowPixels; y <= row + kBodyWindowPixels; ++y)
            for (int x = column - kBodyWindowPixels; x <= column + kBodyWindowPixels; ++x) {
                if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
                    continue;
                for (uint32_t colour : kCharacterColours)
                    if (test_support::PixelNear(frame.At(x, y), colour, 2)) {
                        ++count;
                        break;
                    }
            }
        return count;
    }

    // The pixels within the body window round (column, row) of one colour.
    static int PixelsOfNear(const test_support::BackBufferPixels& frame, uint32_t colour, int column, int row)
    {
        int count = 0;
        for (int y = row - kBodyWindowPixels; y <= row + kBodyWindowPixels; ++y)
            for (int x = column - kBodyWindowPixels; x <= column + kBodyWindowPixels; ++x)
                if (x >= 0 && y >= 0 && x < frame.width && y < frame.height &&
                    test_support::PixelNear(frame.At(x, y), colour, 2))
                    ++count;
        return count;
    }

    // The arena's round on the device as the program starts it: the display open, the actors
    // and the program's display ports up, the worlds loaded and the game start posted; `round`
    // runs then, and the worlds and the actors go afterwards, whatever it found.
    void RunStartedRound(const std::function<void()>& round)
    {
        test_support::RunWithDisplay(
            [&](HWND) {
                test_support::DisplayResourceHandlers handlers;
                ASSERT_EQ(bdOpenDisplay(kArenaViewWidth, kArenaViewHeight, 32, 24, kDisplayFlagWindowed), 1);
                ASSERT_EQ(bInitActors(), 1);
                {
                    test_support::ProgramDisplayPorts ports;
                    LoadArena();
                    if (!HasFatalFailure()) {
                        GameStartRecord start;
                        const bool filled = FillGameStartRecord(world_, &start);
                        EXPECT_TRUE(filled) << "the game start record";
                        if (filled) {
                            PostGameEvent("OnGameStart", nullptr, &start);
                            round();
                        }
                    }
                    RemoveWorlds();
                }
                bShutdownActors();
            },
            test_support::DisplayEvents::kCallers);
    }

    bool ownsFeatures_ = false;
    bool ownsCreators_ = false;
    std::unique_ptr<test_support::ScopedInterpolatorPool> pool_;
};

TEST_F(DefaultArenaOnDevice, TheArenaRunsWithItsModelsOnTheDeviceSeenFromItsCamera)
{
    test_support::RunWithDisplay(
        [&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kArenaViewWidth, kArenaViewHeight, 32, 24, kDisplayFlagWindowed), 1);
            CheckArena();
            RemoveWorlds();
        },
        test_support::DisplayEvents::kCallers);
}

TEST_F(DefaultArenaOnDevice, AFrameOfTheRoundShowsEachPlayersColourWhereThePlayerIsWithThePointsAndWalls)
{
    test_support::RunWithDisplay(
        [&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kArenaViewWidth, kArenaViewHeight, 32, 24, kDisplayFlagWindowed), 1);
            // The model library as the program's start-up starts it (its mesh drawing with it).
            ASSERT_EQ(bInitActors(), 1);
            {
                test_support::ProgramDisplayPorts ports;
                OpenBuiltArena();
                if (!HasFatalFailure()) {
                    for (int i = 0; i < kArenaPlayers; ++i) {
                        const CQActorInstance* model = ArenaPlayer(i)->model;
                        ASSERT_NE(model, nullptr) << "player " << i;
                        EXPECT_NE(model->actor, nullptr) << "player " << i << " shows its character's actor";
                    }
                    StartRound();
                    // The frame after the camera's action list has run, as the program presents it.
                    for (int frame = 0; frame < 3; ++frame)
                        modeStack_->Update(nullptr);
                    const test_support::BackBufferPixels frame = test_support::ReadBackBuffer();
                    ASSERT_EQ(frame.width, kArenaViewWidth);
                    ASSERT_EQ(frame.height, kArenaViewHeight);
                    for (const SeenArenaNode& seen : kSeenArenaNodes) {
                        SCOPED_TRACE(seen.name);
                        CQWorldNode* node = Named(seen.name);
                        ASSERT_TRUE(node != nullptr && node->TransformField() != nullptr);
                        int column = 0;
                        int row = 0;
                        Project(node->TransformField()->position, &column, &row);
                        EXPECT_TRUE(ColourNear(frame, seen.colour, column, row))
                            << "no " << std::hex << seen.colour << " near column " << std::dec << column << ", row "
                            << row;
                    }
                    // Each player's body shows round its place at the size of a person in the
                    // arena: more than a speck, no more than its collision sphere covers.
                    for (int i = 0; i < kArenaPlayers; ++i) {
                        int column = 0;
                        int row = 0;
                        Project(ArenaPlayer(i)->node->TransformField()->position, &column, &row);
                        const int body = BodyPixelsNear(frame, column, row);
                        EXPECT_GE(body, kFewestBodyPixels) << "player " << i << "'s body near column " << column
                                                           << ", row " << row;
                        EXPECT_LE(body, kMostBodyPixels) << "player " << i << "'s body near column " << column
                                                         << ", row " << row;
                    }
                    // Each player's colour is its own: none shows where another player is.
                    for (int i = 0; i < kArenaPlayers; ++i)
                        for (int k = 0; k < kArenaPlayers; ++k) {
                            if (k == i)
                                continue;
                            int column = 0;
                            int row = 0;
                            Project(ArenaPlayer(k)->node->TransformField()->position, &column, &row);
                            EXPECT_FALSE(ColourNear(frame, kSeenArenaNodes[i].colour, column, row))
                                << "player " << i << "'s colour at player " << k;
                        }
                    // The clear colour is the frame's most, but not all of it.
                    const uint32_t background = frame.At(1, 1);
                    size_t cleared = 0;
                    for (uint32_t pixel : frame.pixels)
                        cleared += test_support::PixelNear(pixel, background, 0) ? 1 : 0;
                    EXPECT_LT(cleared, frame.pixels.size());
                }
                RemoveWorlds();
            }
            bShutdownActors();
        },
        test_support::DisplayEvents::kCallers);
}

// Each character's body colour (its trunk, arms and hands), by the character its look group
// names in the Global world's resource group: amber, teal, violet, lime. In a solo game whose
// first player keeps look group 0, player N takes look group N.
const uint32_t kPlayersBodyColours[kArenaPlayers] = {0xFFE09020, 0xFF20B0A0, 0xFF9040D0, 0xFF80C020};
// The fewest pixels of its own colour a body shows round its badge (the trunk's sides, the arms).
constexpr int kFewestOwnColourPixels = 12;
// Frames enough for the computer players' AI to bring them all in (a few seconds at most), and
// the frames after its coming in at which a computer player is looked at.
constexpr int kPlayersInFrames = 60 * 10;
constexpr int kSpawnedFrames = 3;

// With the worlds loaded as the program loads them, each player's animations name its own
// character's actor, and the frame read back shows each player's body in that character's
// colour round its place: player 0's as the round starts, with no other character's colour
// there, each computer player's a few frames after its AI input has brought it in.
TEST_F(DefaultArenaOnDevice, EachPlayerShowsItsOwnCharactersBodyInItsColours)
{
    RunStartedRound([&] {
        // At the start nothing but the player's own body is near it; a computer
        // player in play may have another's colour pass by, but less of it.
        const auto showsOwnBody = [&](const test_support::BackBufferPixels& frame, int i, bool alone) {
            SCOPED_TRACE("player " + std::to_string(i));
            int column = 0;
            int row = 0;
            Project(ArenaPlayer(i)->node->TransformField()->position, &column, &row);
            const int own = PixelsOfNear(frame, kPlayersBodyColours[i], column, row);
            EXPECT_GE(own, kFewestOwnColourPixels)
                << "its own character's colour near column " << column << ", row " << row;
            for (int k = 0; k < kArenaPlayers; ++k) {
                if (k == i)
                    continue;
                const int other = PixelsOfNear(frame, kPlayersBodyColours[k], column, row);
                if (alone)
                    EXPECT_EQ(other, 0) << "character " << k << "'s colour on player " << i;
                else
                    EXPECT_LT(other, own) << "character " << k << "'s colour on player " << i;
            }
        };
        // Player 0 comes in at the start.
        for (int frame = 0; frame < 3; ++frame)
            modeStack_->Update(nullptr);
        const test_support::BackBufferPixels first = test_support::ReadBackBuffer();
        ASSERT_EQ(first.width, kArenaViewWidth);
        showsOwnBody(first, 0, true);
        // Each computer player, a few frames after its AI input has brought it in.
        bool checked[kArenaPlayers] = {true, false, false, false};
        int inAt[kArenaPlayers] = {0, -1, -1, -1};
        for (int frame = 0; frame < kPlayersInFrames; ++frame) {
            StepArena();
            const test_support::BackBufferPixels now = test_support::ReadBackBuffer();
            bool all = true;
            for (int i = 1; i < kArenaPlayers; ++i) {
                const CWendralPlayer* p = ArenaPlayer(i);
                if (inAt[i] < 0 && p->spawned != 0 && p->waitingForRespawn == 0)
                    inAt[i] = frame;
                if (!checked[i] && inAt[i] >= 0 && frame == inAt[i] + kSpawnedFrames) {
                    showsOwnBody(now, i, false);
                    checked[i] = true;
                }
                all = all && checked[i];
            }
            if (all)
                break;
        }
        for (int i = 1; i < kArenaPlayers; ++i)
            EXPECT_TRUE(checked[i]) << "player " << i << " came in";
    });
}

// A player's body goes where the player goes: once the player has left its spawn point (its
// place some windows away from there in the view), the frame read back shows its character's
// colour round its place and none round the spawn point, for each player as it moves off.
// Every frame is presented, as the program's are, so that what is read back is that frame's.
constexpr float kFarFromSpawnPixels = 3.0f * kBodyWindowPixels;

TEST_F(DefaultArenaOnDevice, EachPlayersBodyIsDrawnWhereThePlayerHasMovedNotAtItsSpawnPoint)
{
    RunStartedRound([&] {
        int spawnColumn[kArenaPlayers] = {};
        int spawnRow[kArenaPlayers] = {};
        for (int i = 0; i < kArenaPlayers; ++i) {
            CQWorldNode* spawn = Named(("Spawn" + std::to_string(i)).c_str());
            ASSERT_TRUE(spawn != nullptr && spawn->TransformField() != nullptr);
            Project(spawn->TransformField()->position, &spawnColumn[i], &spawnRow[i]);
        }
        bool checked[kArenaPlayers] = {};
        int left = kArenaPlayers;
        for (int frame = 0; frame < kPlayersInFrames && left > 0; ++frame) {
            ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
            StepArena();
            for (int i = 0; i < kArenaPlayers; ++i) {
                if (checked[i])
                    continue;
                int column = 0;
                int row = 0;
                Project(ArenaPlayer(i)->node->TransformField()->position, &column, &row);
                if (std::hypot(float(column - spawnColumn[i]), float(row - spawnRow[i])) <
                    kFarFromSpawnPixels)
                    continue;
                SCOPED_TRACE("player " + std::to_string(i) + " at frame " + std::to_string(frame));
                const test_support::BackBufferPixels now = test_support::ReadBackBuffer();
                ASSERT_EQ(now.width, kArenaViewWidth);
                EXPECT_GE(PixelsOfNear(now, kPlayersBodyColours[i], column, row), kFewestOwnColourPixels)
                    << "its body round its place, column " << column << ", row " << row;
                EXPECT_EQ(PixelsOfNear(now, kPlayersBodyColours[i], spawnColumn[i], spawnRow[i]), 0)
                    << "its body left at its spawn point";
                checked[i] = true;
                --left;
            }
        }
        for (int i = 0; i < kArenaPlayers; ++i)
            EXPECT_TRUE(checked[i]) << "player " << i << " left its spawn point";
    });
}

// Player 0's lead marker, a 3D panel under the player's node: hidden as the round starts, its
// gold bar shows just above the falling player once "OnBecameFirst" names player 0, and goes
// again once "OnBecameSecond" does; events naming another player change nothing.
constexpr uint32_t kLeadMarkerColour = 0xFFF0C818;
constexpr float kLeadMarkerHeight = 62.0f;
// The frames a change may take to show: shown or hidden, the bar changes in the next frame drawn.
// A world's draw list keeps an item while it carries the current frame's stamp, and the stamp
// moves on as a frame is presented: so each frame here is presented, as the program's are.
constexpr int kLeadMarkerSettleFrames = 1;

TEST_F(DefaultArenaOnDevice, PlayerZerosLeadMarkerShowsAboveThePlayerWhileTheEventsNameThePlayerFirst)
{
    test_support::RunWithDisplay(
        [&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kArenaViewWidth, kArenaViewHeight, 32, 24, kDisplayFlagWindowed), 1);
            ASSERT_EQ(bInitActors(), 1);
            {
                test_support::ProgramDisplayPorts ports;
                OpenBuiltArena();
                if (!HasFatalFailure()) {
                    CQWorldNode* marker = Named("Player0Lead");
                    ASSERT_NE(marker, nullptr);
                    CQBehaviour* prop = marker->GetBehaviour(kBehaviourKindProp);
                    ASSERT_TRUE(prop != nullptr && prop->IsA(CPlayerInGameGuiTriggered::GetTypeId()));
                    StartRound();
                    // Where the bar is seen in the frame just drawn: above the player's place.
                    const auto seenAbove = [&](int playerIndex) {
                        const test_support::BackBufferPixels frame = test_support::ReadBackBuffer();
                        Vector3 at = ArenaPlayer(playerIndex)->node->TransformField()->position;
                        at.y += kLeadMarkerHeight;
                        int column = 0;
                        int row = 0;
                        Project(at, &column, &row);
                        return ColourNear(frame, kLeadMarkerColour, column, row);
                    };
                    // Each frame as the program's loop runs it: the frame before is presented,
                    // which ends it, and the next is drawn (and read back before its present).
                    const auto frames = [&](int count) {
                        for (int frame = 0; frame < count; ++frame) {
                            ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
                            modeStack_->Update(nullptr);
                        }
                    };
                    frames(3);
                    EXPECT_FALSE(seenAbove(0)) << "hidden as the round starts";
                    struct Step {
                        const char* event;
                        int player;
                        bool shown;
                    };
                    const Step steps[] = {
                        {"OnBecameFirst", 1, false},
                        {"OnBecameFirst", 0, true},
                        {"OnBecameSecond", 1, true},
                        {"OnBecameSecond", 0, false},
                    };
                    for (const Step& step : steps) {
                        SCOPED_TRACE(std::string(step.event) + " naming player " + std::to_string(step.player));
                        PlayerValueBlock named{ArenaPlayer(step.player)->node, 1};
                        PostGameEvent(step.event, nullptr, &named);
                        int waited = 0;
                        for (; waited < kLeadMarkerSettleFrames && seenAbove(0) != step.shown; ++waited)
                            frames(1);
                        EXPECT_EQ(seenAbove(0), step.shown) << "after " << waited << " frames";
                        // It stays so while the player moves on.
                        frames(3);
                        EXPECT_EQ(seenAbove(0), step.shown);
                        EXPECT_FALSE(seenAbove(1)) << "never above another player";
                    }
                }
                RemoveWorlds();
            }
            bShutdownActors();
        },
        test_support::DisplayEvents::kCallers);
}

// The level's HUDs are drawn with the level (the Game mode's world is not drawn while a level
// runs): a solo game the menus start lays out player 0's HUD alone, whose portrait shows in the
// screen's top-left corner of the frame read back (the HUD's 640 x 480 units scaled to the
// view), where the world places it, and nothing of player 1's HUD shows in its corner. Its
// score reads "0", shown in full once the frag count's one-frame blink of the load has passed:
// the HUD's frame update brings it back, which it never did on a node that is not enabled.
struct SeenHudCorner {
    const char* what;
    uint32_t colour;
    // The box in the view, in shares of its width and height from the top-left.
    float left, top, right, bottom;
    int fewest, most;
};
// The portrait's flat red (w_DefaultArena/portrait_0_alive.texture), 48 units square at
// (-300, 200); player 1's portrait and texts would be white or its own colour in its corner.
const SeenHudCorner kSeenHudCorners[] = {
    {"player 0's portrait", 0xFFE03030, 0.0f, 0.03f, 0.08f, 0.14f, 200, 10000},
    // The score's "0" in the HUD font's white: a line 120 x 20 units at (-210, 212), drawn from
    // its left end (-270) at twice the font's size; the lives' line is below it.
    {"player 0's score", 0xFFFFFFFF, 0.07f, 0.03f, 0.16f, 0.085f, 6, 400},
    {"player 1's portrait", 0xFF3050E0, 0.6f, 0.0f, 1.0f, 0.15f, 0, 0},
    {"player 1's texts", 0xFFFFFFFF, 0.6f, 0.0f, 1.0f, 0.15f, 0, 0},
    // The pickup icons' template (12 units square at (-250, 140)), cloned for the pickup popups:
    // nothing of it shows until a pickup is taken.
    {"player 0's pickup icon template", 0xFFFFFFFF, 0.09f, 0.18f, 0.13f, 0.225f, 0, 0},
    {"player 0's pickup icon template's texture", 0xFFF4A4FE, 0.09f, 0.18f, 0.13f, 0.225f, 0, 0},
};
constexpr int kHudColourTolerance = 24;
constexpr int kHudFrames = 4;

// The per-frame vertex array the program's start makes for the worlds (the application's, of
// its boot setting's size), which string overlays write their glyphs into: without an
// application here, the arena's own, freed with the scope.
class ArenaVertexArray {
public:
    explicit ArenaVertexArray(CQMode_World* world) : world_(world)
    {
        if (world_ == nullptr || world_->vertexArrays[1].Capacity() != 0)
            return;
        made_ = world_->vertexArrays[1].Init(0, uint32_t(BootSettingInt("verts3d"))) != 0;
        if (made_)
            world_->currentVertexArray = &world_->vertexArrays[1];
    }
    ~ArenaVertexArray()
    {
        if (!made_)
            return;
        world_->currentVertexArray = nullptr;
        world_->vertexArrays[1].Release();
    }
    ArenaVertexArray(const ArenaVertexArray&) = delete;
    ArenaVertexArray& operator=(const ArenaVertexArray&) = delete;

private:
    CQMode_World* world_;
    bool made_ = false;
};

int HudCornerPixels(const test_support::BackBufferPixels& frame, const SeenHudCorner& corner)
{
    int count = 0;
    const int x0 = int(corner.left * float(frame.width));
    const int x1 = int(corner.right * float(frame.width));
    const int y0 = int(corner.top * float(frame.height));
    const int y1 = int(corner.bottom * float(frame.height));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (test_support::PixelNear(frame.At(x, y), corner.colour, kHudColourTolerance))
                ++count;
    return count;
}

TEST_F(DefaultArenaOnDevice, ASoloGamesHudShowsPlayerZerosPortraitAndScoreWithTheLevel)
{
    test_support::RunWithDisplay(
        [&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kArenaViewWidth, kArenaViewHeight, 32, 24, kDisplayFlagWindowed), 1);
            ASSERT_EQ(bInitActors(), 1);
            {
                test_support::ProgramDisplayPorts ports;
                const bool savedFromLevelSelection = StartedFromLevelSelection;
                StartedFromLevelSelection = true;
                LoadArena();
                if (!HasFatalFailure()) {
                    ArenaVertexArray vertexArray(world_);
                    GameStartRecord start;
                    ASSERT_TRUE(FillGameStartRecord(world_, &start));
                    PostGameEvent("OnGameStart", nullptr, &start);
                    for (int frame = 0; frame < kHudFrames; ++frame) {
                        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
                        modeStack_->Update(nullptr);
                    }
                    const test_support::BackBufferPixels frame = test_support::ReadBackBuffer();
                    ASSERT_EQ(frame.width, kArenaViewWidth);
                    for (const SeenHudCorner& corner : kSeenHudCorners) {
                        const int seen = HudCornerPixels(frame, corner);
                        EXPECT_GE(seen, corner.fewest) << corner.what;
                        EXPECT_LE(seen, corner.most) << corner.what;
                    }
                    CPlayerHud* hud = BehaviourOf<CPlayerHud>("Hud0", kBehaviourKindRefPoint);
                    ASSERT_NE(hud, nullptr) << "the level holds player 0's HUD";
                    const korvex::overlay::BehaviourStringOverlay* score = CPlayerHud::TextAt(hud->data.scoreText);
                    ASSERT_TRUE(score != nullptr && score->Text() != nullptr);
                    EXPECT_EQ(std::u16string(score->Text()), u"0");
                    EXPECT_TRUE((hud->data.scoreText->Flags() & kNodeShown) != 0);
                    EXPECT_GE(score->channels.channel[kOverlayAlpha].value, 1.0f) << "the score is shown in full";
                }
                StartedFromLevelSelection = savedFromLevelSelection;
                RemoveWorlds();
            }
            bShutdownActors();
        },
        test_support::DisplayEvents::kCallers);
}

// A pickup taken shows its type as a person sees it, in player 0's HUD of a solo game: the
// chain icon in the HUD's corner becomes the type's picture (no white square left), and the
// popup's icon, a clone of the icon template, shows the type's picture as a solid square until
// the popup has faded. The icon textures come from the HUD's designer record, whose handles
// are made only once the record is activated, after the HUD has set itself up; each pickup
// type is taken in turn (the chain starts again with each new type, so one icon shows).
struct TakenPickupType {
    int32_t type;
    // The type's picture (w_DefaultArena/pickup_N.texture).
    uint32_t colour;
};
const TakenPickupType kTakenPickupTypes[] = {
    {1, 0xFFF4A4FE}, {2, 0xFF72DC8C}, {3, 0xFFF6DE4E}, {4, 0xFF76A4F0}};
// The chain icon: 24 units square at (-240, 164) of the HUD's 640 x 480, a 12-pixel square
// of this view round column 40, row 38 (the chain text is drawn over its right half, in the
// type's colour too).
const SeenHudCorner kChainIconBox = {"the chain icon", 0, 34.0f / 320.0f, 32.0f / 240.0f, 46.0f / 320.0f,
                                     44.0f / 240.0f, 0, 0};
constexpr int kFewestChainIconPixels = 100;
constexpr int kPictureTolerance = 10;
// A popup's icon is 12 units (6 pixels) square; no glyph of the popup's text, drawn in the
// same colour, holds a solid square this big.
constexpr int kIconSquarePixels = 5;
// Frames from the take: the chain icon has slid in (0.3 s) and the icon still shows in full
// (its fade starts at 0.5 s); then the popup has faded (1 s) and a little more.
constexpr int kShownFrames = 20;
constexpr int kFadedFrames = 75;
// Frames to wait for a pickup to come back, and to take one.
constexpr int kPickupBackFrames = 12 * 60;
constexpr int kPickupTakeFrames = 10;

// Whether a solid square of the colour, kIconSquarePixels across, lies in the view outside
// the HUD's corner (left of column 80 above row 60).
bool SolidSquareOutsideHudCorner(const test_support::BackBufferPixels& frame, uint32_t colour)
{
    const auto matches = [&](int x, int y) { return test_support::PixelNear(frame.At(x, y), colour, kPictureTolerance); };
    for (int y = 0; y + kIconSquarePixels <= frame.height; ++y)
        for (int x = 0; x + kIconSquarePixels <= frame.width; ++x) {
            if (x < 80 && y < 60)
                continue;
            bool solid = true;
            for (int dy = 0; dy < kIconSquarePixels && solid; ++dy)
                for (int dx = 0; dx < kIconSquarePixels && solid; ++dx)
                    solid = static_cast<bool>(matches(x + dx, y + dy));
            if (solid)
                return true;
        }
    return false;
}

TEST_F(DefaultArenaOnDevice, ATakenPickupsTypeShowsInTheChainIconAndInItsPopupsIconUntilThePopupFades)
{
    test_support::RunWithDisplay(
        [&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kArenaViewWidth, kArenaViewHeight, 32, 24, kDisplayFlagWindowed), 1);
            ASSERT_EQ(bInitActors(), 1);
            {
                test_support::ProgramDisplayPorts ports;
                const bool savedFromLevelSelection = StartedFromLevelSelection;
                StartedFromLevelSelection = true;
                LoadArena();
                if (!HasFatalFailure()) {
                    ArenaVertexArray vertexArray(world_);
                    GameStartRecord start;
                    ASSERT_TRUE(FillGameStartRecord(world_, &start));
                    PostGameEvent("OnGameStart", nullptr, &start);
                    const auto frame = [&] {
                        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
                        modeStack_->Update(nullptr);
                    };
                    for (int i = 0; i < kHudFrames; ++i)
                        frame();
                    const PlayerStatistics* statistics = StatisticsOf(player_);
                    ASSERT_TRUE(statistics != nullptr && MovementOf(player_) != nullptr);
                    // Player 0 is held at rest where it took the pickup, out of the death zone.
                    Vector4 at{};
                    const auto holdPlayer = [&] {
                        MovementOf(player_)->Teleport(&at);
                        player_->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
                    };
                    for (const TakenPickupType& taken : kTakenPickupTypes) {
                        SCOPED_TRACE("pickup type " + std::to_string(taken.type));
                        // Every pickup is of the type now. A computer player swinging through
                        // may take one first: player 0 then goes to the next one that is there,
                        // waiting where it is while none is.
                        CPickUp* pickups[3] = {};
                        for (int i = 0; i < 3; ++i) {
                            pickups[i] = BehaviourOf<CPickUp>(("Pickup" + std::to_string(i)).c_str(), kBehaviourKindProp);
                            ASSERT_NE(pickups[i], nullptr);
                            pickups[i]->kind = taken.type;
                            pickups[i]->eventData.kind = taken.type;
                        }
                        const int32_t before = statistics->block.pickupsTaken;
                        for (int waited = 0; statistics->block.pickupsTaken == before && waited < kPickupBackFrames;
                             ++waited) {
                            CPickUp* pickup = nullptr;
                            for (CPickUp* candidate : pickups)
                                if (pickup == nullptr && candidate->IsAvailable() != 0)
                                    pickup = candidate;
                            if (pickup != nullptr)
                                at = pickup->node->TransformField()->position;
                            for (int i = 0; i < kPickupTakeFrames && statistics->block.pickupsTaken == before &&
                                            (pickup == nullptr || pickup->IsAvailable() != 0);
                                 ++i) {
                                holdPlayer();
                                frame();
                            }
                        }
                        ASSERT_EQ(statistics->block.pickupsTaken, before + 1) << "player 0 never took one";
                        ASSERT_EQ(statistics->block.lastPickupKind, taken.type);
                        ASSERT_EQ(statistics->block.chain, 1);
                        for (int i = 0; i < kShownFrames; ++i) {
                            holdPlayer();
                            frame();
                        }
                        const test_support::BackBufferPixels shown = test_support::ReadBackBuffer();
                        ASSERT_EQ(shown.width, kArenaViewWidth);
                        SeenHudCorner chain = kChainIconBox;
                        chain.colour = taken.colour;
                        EXPECT_GE(HudCornerPixels(shown, chain), kFewestChainIconPixels) << "the chain icon's picture";
                        chain.colour = 0xFFFFFFFF;
                        EXPECT_EQ(HudCornerPixels(shown, chain), 0) << "white in the chain icon";
                        EXPECT_TRUE(SolidSquareOutsideHudCorner(shown, taken.colour)) << "the popup's icon";
                        for (int i = 0; i < kFadedFrames; ++i) {
                            holdPlayer();
                            frame();
                        }
                        const test_support::BackBufferPixels faded = test_support::ReadBackBuffer();
                        EXPECT_FALSE(SolidSquareOutsideHudCorner(faded, taken.colour)) << "the popup has faded";
                        chain.colour = taken.colour;
                        EXPECT_GE(HudCornerPixels(faded, chain), kFewestChainIconPixels) << "the chain icon stays";
                    }
                }
                StartedFromLevelSelection = savedFromLevelSelection;
                RemoveWorlds();
            }
            bShutdownActors();
        },
        test_support::DisplayEvents::kCallers);
}

} // namespace
} // namespace default_arena
} // namespace resource_tests
