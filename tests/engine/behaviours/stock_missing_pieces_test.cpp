// Every piece a stock player or the roller ball needs may be missing: the controller's node,
// its controller behaviour, the behaviour's controller, the settings, the current camera, the
// simulation object, its physics, its body, the character. Each missing piece means no input
// or no effect for that piece, never a crash: one table, a case per piece.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/behaviours/first_person_player.h"
#include "engine/behaviours/roller_ball.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/features/feature_fixture.h"
#include "stock_player_fixture.h"
#include "support/case_names.h"

namespace {

using stock_test::StockTest;
using test_support::ScopedTimeDelta;

constexpr uint32_t kKeyLandActions = 0x7bd0ae02;

enum class Player { FirstPerson, RollerBall };
enum class Missing {
    PadNode,
    ControllerBehaviour,
    Controller,
    Settings,
    Camera,
    SimulationObject,
    Physics,
    Body,
    Character,
};

struct MissingCase {
    const char* name;
    Player player;
    Missing missing;
    // What still happens with that piece gone, by hand.
    bool turns;          // the first-person player's look
    bool lands;          // its land list runs
};
void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

class StockMissingPiece : public StockTest, public testing::WithParamInterface<MissingCase> {
protected:
    StockMissingPiece()
    {
        RegisterFirstPersonPlayer();
        RegisterRollerBall();
    }
    ~StockMissingPiece() override
    {
        g_currentCamera = savedCamera_;
        camera_->Release();
    }

    feature_test::ScopedTestFeatures features_;
    CQCamera* camera_ = new CQCamera();
    CQCamera* savedCamera_ = g_currentCamera;
};

TEST_P(StockMissingPiece, MeansNoInputOrNoEffectForThatPiece)
{
    const MissingCase& c = GetParam();
    ScopedTimeDelta step(0.25f);
    if (c.missing != Missing::PadNode)
        Pad(c.missing != Missing::ControllerBehaviour, c.missing != Missing::Controller);
    g_currentCamera = c.missing == Missing::Camera ? nullptr : camera_;

    const char* className = c.player == Player::FirstPerson ? CQBehaviourPlayer1stPerson::kSettingsClassName
                                                             : CQBehaviourRollerBall::kSettingsClassName;
    CQEntityClass* settings = Settings(className);
    if (c.player == Player::FirstPerson)
        PutList(settings, kKeyLandActions, feature_test::MakeRecordList({1}));
    CQWorldNode* node = Node(new MovingTransform(0));

    SimActor* body = nullptr;
    SimulationObjectBase* object = nullptr;
    if (c.missing != Missing::SimulationObject) {
        object = Simulate(node);
        auto& o = physics_.objects[object];
        o.physics = c.missing != Missing::Physics;
        o.mode = kSimObjectModeBody;
        o.makesCharacter = c.missing != Missing::Character;
        if (c.missing != Missing::Body) {
            body = physics_.NewBody();
            o.body = body;
            o.firstBody = body;
            physics_.bodies[body].state = kSimBodyStateResting;
        }
    }

    CQBehaviour* behaviour = nullptr;
    if (c.player == Player::FirstPerson)
        behaviour = Attach<CQBehaviourPlayer1stPerson>(node, c.missing == Missing::Settings ? nullptr : settings);
    else
        behaviour = Attach<CQBehaviourRollerBall>(node, c.missing == Missing::Settings ? nullptr : settings);
    behaviour->Notify(&world_, 9);
    if (pad_ != nullptr)
        Input(1.0f, 1.0f, 1.0f, 1.0f, true);
    behaviour->OnSectorUpdate();
    behaviour->OnSectorUpdate();

    // Nothing is pushed, launched or walked by a player missing a piece.
    for (const auto& [address, record] : physics_.bodies)
        EXPECT_TRUE(record.forces.empty());
    for (const auto& [address, record] : physics_.characters) {
        EXPECT_TRUE(record.velocities.empty());
        EXPECT_TRUE(record.moves.empty());
    }
    const Vector3& velocity = static_cast<MovingTransform*>(node->TransformField())->positionA;
    EXPECT_EQ(velocity.x, 0.0f);
    EXPECT_EQ(velocity.z, 0.0f);
    if (c.player == Player::FirstPerson) {
        auto* player = static_cast<CQBehaviourPlayer1stPerson*>(behaviour);
        EXPECT_EQ(player->yaw != 0.0f, c.turns);
        EXPECT_EQ(!feature_test::TheLog().calls.empty(), c.lands);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, StockMissingPiece,
    testing::Values(
        MissingCase{"FirstPersonWithoutItsPadNode", Player::FirstPerson, Missing::PadNode, false, false},
        MissingCase{"FirstPersonWithoutAControllerBehaviour", Player::FirstPerson, Missing::ControllerBehaviour, false,
                    false},
        MissingCase{"FirstPersonWithoutAController", Player::FirstPerson, Missing::Controller, false, false},
        MissingCase{"FirstPersonWithoutSettings", Player::FirstPerson, Missing::Settings, false, false},
        // With physics but no body or no character the player still looks round; only the
        // character's pieces are gone (a body is what it stands and lands on).
        MissingCase{"FirstPersonWithoutABody", Player::FirstPerson, Missing::Body, true, false},
        MissingCase{"FirstPersonWithoutACharacter", Player::FirstPerson, Missing::Character, true, true},
        MissingCase{"RollerBallWithoutItsPadNode", Player::RollerBall, Missing::PadNode, false, false},
        MissingCase{"RollerBallWithoutAControllerBehaviour", Player::RollerBall, Missing::ControllerBehaviour, false,
                    false},
        MissingCase{"RollerBallWithoutAController", Player::RollerBall, Missing::Controller, false, false},
        MissingCase{"RollerBallWithoutSettings", Player::RollerBall, Missing::Settings, false, false},
        MissingCase{"RollerBallWithoutACurrentCamera", Player::RollerBall, Missing::Camera, false, false},
        MissingCase{"RollerBallWithoutASimulationObject", Player::RollerBall, Missing::SimulationObject, false, false},
        MissingCase{"RollerBallWithoutPhysics", Player::RollerBall, Missing::Physics, false, false},
        MissingCase{"RollerBallWithoutABody", Player::RollerBall, Missing::Body, false, false}),
    test_support::CaseNameFrom(&MissingCase::name));

} // namespace
