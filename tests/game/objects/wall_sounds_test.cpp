// Game sounds in the player tests' arena: placement knows a level by a node of the game camera's
// designer class, and the wall with effects plays the emitter on its node through the in-game
// master sound manager.

#include "../player/player_arena.h"
#include "engine/behaviours/sound_emitter.h"
#include "engine/designer/entity_class.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/objects/game_sounds.h"
#include "game/objects/wall_with_fx.h"
#include "game/objects/wendral_camera.h"
#include "game/startup/game_type_module.h"
#include "game/world/node_kinds.h"
#include "game/world/walls.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

ArenaRecords SoundArena()
{
    ArenaRecords records;
    NodeRecord wall = PlayerProp("FxWall", "CWallWithFx", 900.0f, 900.0f);
    wall.instance = PlayerRecord("WallWithFX", "fx wall data", 2, [](DesignerDataWriter& d) { d.Int(1).Float(0.5f); });
    records.extraNodes.push_back(wall);
    NodeRecord camera;
    camera.kind = "refpoint";
    camera.name = "GameCamera";
    camera.className = "CQBehaviourRefPoint";
    camera.transformKind = 1;
    camera.instance = PlayerRecord("WendralCamera", "camera data", 0);
    records.extraNodes.push_back(camera);
    records.extraRecords = {
        {"fx wall data", RefdWriter(HashName("WallWithFX"), 0)
                             .Field(HashName("m_Kill"), kPropUInt8)
                             .Field(HashName("m_BounceCoef"), kPropFloat)
                             .Build()},
        {"camera data", RefdWriter(HashName("WendralCamera"), 0).Build()},
    };
    return records;
}

// Every call the wall makes, in order.
class RecordingSounds : public InGameSoundManager {
public:
    void Play(CQBehaviour* emitter, const Vector3& at) override { Note("play", emitter, at, 0.0f, 0); }
    void PlayAt(CQBehaviour* emitter, const Vector3& at, float duration) override
    {
        Note("play at", emitter, at, duration, 0);
    }
    void StopEmitter(CQBehaviour* emitter, int32_t immediate) override
    {
        Note("stop", emitter, {}, 0.0f, immediate);
    }
    void Note(const char* what, CQBehaviour* emitter, const Vector3& at, float duration, int32_t immediate)
    {
        calls.push_back(std::string(what) + (emitter == expected ? " emitter" : " other") + " " +
                        std::to_string(int(at.x)) + "," + std::to_string(int(at.y)) + " " +
                        std::to_string(duration) + " " + std::to_string(immediate));
    }
    CQBehaviour* expected = nullptr;
    std::vector<std::string> calls;
};

class WallSounds : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CWallWithFx>(CWallWithFx::kClassName, 0);
        HashBehaviourKindTable();
        previousSounds_ = SetInGameSoundManager(nullptr);
        ForgetNoInGameSoundManagerReports();
        // The camera's designer class is the game module's, which gives it its own type hash.
        RegisterGameTypeModule();
        OpenArena(SoundArena());
    }
    void TearDown() override
    {
        SetInGameSoundManager(previousSounds_);
        ForgetNoInGameSoundManagerReports();
        PlayerArenaTest::TearDown();
        ClearTypeModules();
    }
    InGameSoundManager* previousSounds_ = nullptr;
};

// In a level (the arena holds a node of the camera's designer class, found by that class's own
// hash, which is not its name's; the node carries no camera behaviour) a sound goes where it is asked; elsewhere to the screen's centre,
// a one-shot then heard less far. Worked from the 1920 x 1080 screen at depth 750.
TEST_F(WallSounds, PlacementKnowsALevelByTheCamerasDesignerClass)
{
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* camera = Named("GameCamera");
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->EntityInstance(), nullptr);
    EXPECT_EQ(camera->EntityInstance()->typeHash, kWendralCameraClassHash);
    EXPECT_EQ(world_->FindNodeOfClass(kWendralCameraClassHash, 1, nullptr), camera);
    EXPECT_TRUE(WorldHasGameCamera(world_));
    CQMode_World menu(0, "Menu");
    EXPECT_FALSE(WorldHasGameCamera(&menu));
    EXPECT_FALSE(WorldHasGameCamera(nullptr));

    struct Row {
        const char* name;
        CQMode_World* world;
        GameSoundUse use;
        float x, y, minDistance, maxDistance;
        bool inLevel;
    };
    const Row rows[] = {
        {"level one-shot", world_, GameSoundUse::kOneShot, 100.0f, 200.0f, 19999.0f, 90000.0f, true},
        {"level handle", world_, GameSoundUse::kHandle, 100.0f, 200.0f, 19999.0f, 90000.0f, true},
        {"menu one-shot", &menu, GameSoundUse::kOneShot, 960.0f, 540.0f, 19999.0f, 20000.0f, false},
        {"menu handle", &menu, GameSoundUse::kHandle, 960.0f, 540.0f, 19999.0f, 90000.0f, false},
        {"no world", nullptr, GameSoundUse::kHandle, 960.0f, 540.0f, 19999.0f, 90000.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GameSoundPlace place = PlaceGameSound(row.world, 100.0f, 200.0f, row.use);
        EXPECT_EQ(place.position.x, row.x);
        EXPECT_EQ(place.position.y, row.y);
        EXPECT_EQ(place.position.z, 750.0f);
        EXPECT_EQ(place.position.w, 1.0f);
        EXPECT_EQ(place.minDistance, row.minDistance);
        EXPECT_EQ(place.maxDistance, row.maxDistance);
        EXPECT_EQ(place.inLevel, row.inLevel);
    }
}

// The wall is a wall to the player; its sounds are its node's emitter played through the
// master, and nothing plays without an emitter or without a master.
TEST_F(WallSounds, TheWallWithEffectsPlaysItsEmitterThroughTheMaster)
{
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* node = Named("FxWall");
    ASSERT_NE(node, nullptr);
    CQBehaviour* prop = node->GetBehaviour(kBehaviourKindProp);
    ASSERT_TRUE(prop != nullptr && prop->IsA(CWallWithFx::GetTypeId()));
    auto* wall = static_cast<CWallWithFx*>(prop);
    EXPECT_TRUE(IsWallKind(node));
    CWall values;
    ASSERT_TRUE(ReadWall(node, &values));
    EXPECT_EQ(values.m_Kill, 1);
    EXPECT_FLOAT_EQ(values.m_BounceCoef, 0.5f);

    RecordingSounds sounds;
    SetInGameSoundManager(&sounds);
    EXPECT_EQ(wall->Emitter(), nullptr);
    wall->PlaySound({10.0f, 20.0f, 0.0f, 1.0f});
    EXPECT_TRUE(sounds.calls.empty()) << "no emitter: nothing plays";

    auto* emitter = new CQBehaviourSoundEmitter(node);
    ASSERT_EQ(node->AddBehaviour(emitter), 1);
    sounds.expected = emitter;
    EXPECT_EQ(wall->Emitter(), emitter);
    wall->PlaySound({10.0f, 20.0f, 0.0f, 1.0f});
    wall->StartSound({30.0f, 40.0f, 0.0f, 1.0f}, 2.5f);
    wall->StopSound(1);
    wall->StopSound(0);
    const std::vector<std::string> expected = {"play emitter 10,20 0.000000 0", "play at emitter 30,40 2.500000 0",
                                               "stop emitter 0,0 0.000000 1", "stop emitter 0,0 0.000000 0"};
    EXPECT_EQ(sounds.calls, expected);

    test_support::MessageCapture messages;
    SetInGameSoundManager(nullptr);
    wall->PlaySound({10.0f, 20.0f, 0.0f, 1.0f});
    wall->StopSound(1);
    EXPECT_EQ(sounds.calls.size(), expected.size()) << "no master: nothing plays";
    EXPECT_EQ(messages.CountStartingWith("Sounds: no in-game master sound manager"), 1) << "told once for the level";
    node->RemoveBehaviour(emitter, 1, 1);
}

} // namespace
} // namespace resource_tests
