// Every piece a stock player or the roller ball needs may be missing: the controller's node,
// its controller behaviour, the behaviour's controller, the settings, the current camera, the
// simulation object, its physics, its body, the character. Each missing piece means no input
// or no effect for that piece, never a crash: one table, a case per piece.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/behaviours/first_person_player.h"
#include "engine/behaviours/roller_ball.h"
#include "engine/behaviours/third_person_player.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/features/feature_fixture.h"
#include "stock_player_fixture.h"
#include "support/case_names.h"

namespace {

using stock_test::StockTest;
using stock_test::kKeyLandActions;
using test_support::ScopedTimeDelta;

enum class StockPlayer { FirstPerson, ThirdPerson, RollerBall };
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
    StockPlayer player;
    Missing missing;
    // What still happens with that piece gone, by hand.
    bool turns;  // the first-person player's look
    bool lands;  // its land list runs
    bool walks;  // a move velocity other than zero, to the character or the moving transform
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
        RegisterThirdPersonPlayer();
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

    const char* className = c.player == StockPlayer::FirstPerson   ? CQBehaviourPlayer1stPerson::kSettingsClassName
                            : c.player == StockPlayer::ThirdPerson ? CQBehaviourPlayer3rdPerson::kSettingsClassName
                                                                   : CQBehaviourRollerBall::kSettingsClassName;
    CQEntityClass* settings = Settings(className);
    if (c.player == StockPlayer::FirstPerson)
        PutList(settings, kKeyLandActions, feature_test::MakeRecordList({1}));
    CQWorldNode* node = Node(new MovingTransform(0));

    SimActor* body = nullptr;
    SimulationObjectBase* object = nullptr;
    if (c.missing != Missing::SimulationObject) {
        object = Simulate(node);
        auto& o = physics_.objects[object];
        o.physics = c.missing != Missing::Physics;
        o.mode = kSimObjectModeBody;
        // Without physics there is no character either.
        o.makesCharacter = c.missing != Missing::Character && c.missing != Missing::Physics;
        if (c.missing != Missing::Body) {
            body = physics_.NewBody();
            o.body = body;
            o.firstBody = body;
            physics_.bodies[body].state = kSimBodyStateResting;
        }
    }

    CQBehaviour* behaviour = nullptr;
    CQEntityClass* given = c.missing == Missing::Settings ? nullptr : settings;
    if (c.player == StockPlayer::FirstPerson)
        behaviour = Attach<CQBehaviourPlayer1stPerson>(node, given);
    else if (c.player == StockPlayer::ThirdPerson)
        behaviour = Attach<CQBehaviourPlayer3rdPerson>(node, given);
    else
        behaviour = Attach<CQBehaviourRollerBall>(node, given);
    behaviour->Notify(&world_, 9);
    if (pad_ != nullptr)
        Input(1.0f, 1.0f, 1.0f, 1.0f, true);
    behaviour->OnSectorUpdate();
    behaviour->OnSectorUpdate();

    // Nothing is pushed or launched by a player missing a piece; it walks only as it still can.
    for (const auto& [address, record] : physics_.bodies)
        EXPECT_TRUE(record.forces.empty());
    bool walked = false;
    for (const auto& [address, record] : physics_.characters) {
        EXPECT_TRUE(record.velocities.empty());
        for (const Vector3& move : record.moves)
            walked = walked || move.x != 0.0f || move.z != 0.0f;
    }
    const Vector3& velocity = static_cast<MovingTransform*>(node->TransformField())->positionA;
    walked = walked || velocity.x != 0.0f || velocity.z != 0.0f;
    EXPECT_EQ(walked, c.walks);
    if (c.player == StockPlayer::FirstPerson) {
        auto* player = static_cast<CQBehaviourPlayer1stPerson*>(behaviour);
        EXPECT_EQ(player->yaw != 0.0f, c.turns);
        EXPECT_EQ(!feature_test::TheLog().calls.empty(), c.lands);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, StockMissingPiece,
    testing::Values(
        MissingCase{"FirstPersonWithoutItsPadNode", StockPlayer::FirstPerson, Missing::PadNode, false, false, false},
        MissingCase{"FirstPersonWithoutAControllerBehaviour", StockPlayer::FirstPerson, Missing::ControllerBehaviour,
                    false, false, false},
        MissingCase{"FirstPersonWithoutAController", StockPlayer::FirstPerson, Missing::Controller, false, false,
                    false},
        MissingCase{"FirstPersonWithoutSettings", StockPlayer::FirstPerson, Missing::Settings, false, false, false},
        // With physics but no body or no character the player still looks round; only the
        // character's pieces are gone (a body is what it stands and lands on).
        MissingCase{"FirstPersonWithoutABody", StockPlayer::FirstPerson, Missing::Body, true, false, false},
        MissingCase{"FirstPersonWithoutACharacter", StockPlayer::FirstPerson, Missing::Character, true, true, false},
        // Without input the third-person player follows its root motion: no model, no motion.
        MissingCase{"ThirdPersonWithoutItsPadNode", StockPlayer::ThirdPerson, Missing::PadNode, false, false, false},
        MissingCase{"ThirdPersonWithoutAControllerBehaviour", StockPlayer::ThirdPerson, Missing::ControllerBehaviour,
                    false, false, false},
        MissingCase{"ThirdPersonWithoutAController", StockPlayer::ThirdPerson, Missing::Controller, false, false,
                    false},
        MissingCase{"ThirdPersonWithoutSettings", StockPlayer::ThirdPerson, Missing::Settings, false, false, false},
        // Without a camera it steers by the stick; without physics or a character it walks
        // through its moving transform; without a body it cannot jump but still walks.
        MissingCase{"ThirdPersonWithoutACurrentCamera", StockPlayer::ThirdPerson, Missing::Camera, false, false, true},
        MissingCase{"ThirdPersonWithoutASimulationObject", StockPlayer::ThirdPerson, Missing::SimulationObject, false,
                    false, true},
        MissingCase{"ThirdPersonWithoutPhysics", StockPlayer::ThirdPerson, Missing::Physics, false, false, true},
        MissingCase{"ThirdPersonWithoutABody", StockPlayer::ThirdPerson, Missing::Body, false, false, true},
        MissingCase{"ThirdPersonWithoutACharacter", StockPlayer::ThirdPerson, Missing::Character, false, false, true},
        MissingCase{"RollerBallWithoutItsPadNode", StockPlayer::RollerBall, Missing::PadNode, false, false, false},
        MissingCase{"RollerBallWithoutAControllerBehaviour", StockPlayer::RollerBall, Missing::ControllerBehaviour,
                    false, false, false},
        MissingCase{"RollerBallWithoutAController", StockPlayer::RollerBall, Missing::Controller, false, false, false},
        MissingCase{"RollerBallWithoutSettings", StockPlayer::RollerBall, Missing::Settings, false, false, false},
        MissingCase{"RollerBallWithoutACurrentCamera", StockPlayer::RollerBall, Missing::Camera, false, false, false},
        MissingCase{"RollerBallWithoutASimulationObject", StockPlayer::RollerBall, Missing::SimulationObject, false,
                    false, false},
        MissingCase{"RollerBallWithoutPhysics", StockPlayer::RollerBall, Missing::Physics, false, false, false},
        MissingCase{"RollerBallWithoutABody", StockPlayer::RollerBall, Missing::Body, false, false, false}),
    test_support::CaseNameFrom(&MissingCase::name));

} // namespace
