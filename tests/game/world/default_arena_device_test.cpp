// The default arena as the build writes it, loaded through the real mode stack with Wine's
// Direct3D 9 open (the fixture's own event system kept running under the display, so that the
// package handler still hears its loads): the models of the players' markers and of the attach
// points are made on the device, neither a draw distance nor a size fade hides them from the
// arena's camera, and that camera is the one the world's frames are seen from. With the
// display-side ports and the model library the program starts, and the characters' package the
// arena names, a frame of the running round read back from the back buffer shows each player's
// flat colour where the player is, the attach points and the walls, and each player's body
// round its badge at a size that fills its collision sphere.

#include "default_arena.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/shaders/lighting.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_lights.h"
#include "engine/core/display_seam.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/render_hooks.h"
#include "engine/render/display_output_port.h"
#include "engine/resources/texture_seam.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/camera_context.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "game/hud/player_markers.h"
#include "game/modes/game_start.h"
#include "game/player/wendral_player.h"
#include "game/world/game_events.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/program_display_ports.h"

#include <gtest/gtest.h>

#include <cmath>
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
    }
    void TearDown() override
    {
        ProgramOrderArenaTest::TearDown();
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

    bool ownsFeatures_ = false;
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

// With the worlds loaded as the program loads them, each player's animations name its own
// character's actor, and the frame read back shows each player's body in that character's
// colour round its place and no other character's colour there.
TEST_F(DefaultArenaOnDevice, EachPlayerShowsItsOwnCharactersBodyInItsColours)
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
                    ASSERT_TRUE(FillGameStartRecord(world_, &start));
                    PostGameEvent("OnGameStart", nullptr, &start);
                    for (int frame = 0; frame < 3; ++frame)
                        modeStack_->Update(nullptr);
                    const test_support::BackBufferPixels frame = test_support::ReadBackBuffer();
                    ASSERT_EQ(frame.width, kArenaViewWidth);
                    for (int i = 0; i < kArenaPlayers; ++i) {
                        SCOPED_TRACE("player " + std::to_string(i));
                        int column = 0;
                        int row = 0;
                        Project(ArenaPlayer(i)->node->TransformField()->position, &column, &row);
                        EXPECT_GE(PixelsOfNear(frame, kPlayersBodyColours[i], column, row), kFewestOwnColourPixels)
                            << "its own character's colour near column " << column << ", row " << row;
                        for (int k = 0; k < kArenaPlayers; ++k) {
                            if (k != i) {
                                EXPECT_EQ(PixelsOfNear(frame, kPlayersBodyColours[k], column, row), 0)
                                    << "character " << k << "'s colour on player " << i;
                            }
                        }
                    }
                }
                RemoveWorlds();
            }
            bShutdownActors();
        },
        test_support::DisplayEvents::kCallers);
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

} // namespace
} // namespace default_arena
} // namespace resource_tests
