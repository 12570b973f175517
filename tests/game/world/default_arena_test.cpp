// The default arena as the build writes it, loaded in this process through the real mode stack
// and played over real frames: its four players are built from their records, player 0 spawns
// at its own point, player 0 left idle falls past the attach points onto the death plane, and, pressing
// its button only to come back (a solo level brings the human player back on its button alone),
// falls again until its lives are gone and the solo mode loses the level; the mode wins it on its
// frag target.

#include "default_arena.h"

#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/sound_emitter.h"
#include "engine/world/world_node.h"
#include "game/ai/fuzzy_model.h"
#include "game/player/player_statistics.h"
#include "game/world/node_kinds.h"
#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace resource_tests {
namespace default_arena {
namespace {

// The height of the arena's lower row of attach points, and its death plane's.
constexpr float kLowPointsY = 560.0f;
constexpr float kDeathPlaneY = -150.0f;
// Frames enough for every life of an idle player: each fall and respawn takes under 3 s.
constexpr int kAllLivesFrames = 60 * 3 * kPlayerStartLives + 120;

// Presses the attach button only while its player waits to come back, one frame in two, so
// that every press goes down afresh; in flight it presses nothing.
class RespawnButtonInput : public PlayerInputComponent {
public:
    void PassA() override
    {
        const bool press = watched != nullptr && watched->waitingForRespawn != 0 && watched->dying == 0 && (frame_++ % 2) == 0;
        actions[kActionAttach] = press ? uint8_t(kActionWentDown | kActionHeld) : uint8_t(0);
        presses += press ? 1 : 0;
    }
    CWendralPlayer* watched = nullptr;
    int presses = 0;

private:
    int frame_ = 0;
};

class DefaultArena : public DefaultArenaTest {
protected:
    void SetUp() override
    {
        DefaultArenaTest::SetUp();
        OpenBuiltArena();
    }
    // The respawn-only input at the head of player 0's list, in place of its human input; the
    // player's list deletes it.
    RespawnButtonInput* InstallRespawnButton()
    {
        std::vector<PlayerComponent*> built;
        for (int32_t i = 0; i < player_->components.Count(); ++i)
            if (dynamic_cast<PlayerInputComponent*>(player_->components.At(i)) == nullptr)
                built.push_back(player_->components.At(i));
        auto* input = new RespawnButtonInput();
        input->watched = player_;
        player_->components.Clear();
        player_->components.Append(input);
        for (PlayerComponent* component : built)
            player_->components.Append(component);
        input->Attach(player_);
        input->Init();
        return input;
    }
    CWendralGameModeSoloMakeFrag* Mode() const
    {
        return BehaviourOf<CWendralGameModeSoloMakeFrag>("SoloMode", kBehaviourKindRefPoint);
    }
};

TEST_F(DefaultArena, HoldsFourPlayersOfTheirOwnIndicesCameraModeAndLevelObjects)
{
    if (HasFatalFailure())
        return;
    for (int i = 0; i < kArenaPlayers; ++i) {
        ASSERT_TRUE(players_[i]->built) << "player " << i;
        EXPECT_EQ(players_[i]->PlayerIndex(), i);
        EXPECT_NE(players_[i]->Simulation(), nullptr) << "player " << i << " has its body";
        EXPECT_EQ(players_[i]->lives, kPlayerStartLives);
    }
    EXPECT_NE(BehaviourOf<CWendralCamera>("Camera", kBehaviourKindCamera), nullptr);
    ASSERT_NE(Mode(), nullptr);
    for (const char* point : {"PointHigh0", "PointHigh1", "PointHigh2", "PointLow0", "PointLow1"})
        EXPECT_NE(BehaviourOf<CAttachPoint>(point, kBehaviourKindProp), nullptr) << point;
    for (const char* pickup : {"Pickup0", "Pickup1", "Pickup2"})
        EXPECT_NE(BehaviourOf<CPickUp>(pickup, kBehaviourKindProp), nullptr) << pickup;
    CGravityVortex* vortex = BehaviourOf<CGravityVortex>("Vortex", kBehaviourKindProp);
    ASSERT_NE(vortex, nullptr);
    EXPECT_EQ(vortex->Attraction(), 686.7f);
    EXPECT_EQ(vortex->Drag(), 0.5f);
    for (int i = 0; i < kArenaPlayers; ++i)
        EXPECT_NE(BehaviourOf<CPlayerSpawn>(("Spawn" + std::to_string(i)).c_str(), kBehaviourKindRefPoint), nullptr)
            << i;
}

// The arena holds each kind of object the level is made of, in the counts it is made with (its
// camera is found above, by its node): one mode, HUD, vortex and death plane below the lowest attach points, walls at both sides,
// attach points, pickups and a spawn point for each of the four players; one light and a few
// sound emitters.
struct ArenaObjectCount {
    const char* designerClass;
    int fewest;
    int most;
};
const ArenaObjectCount kArenaObjectCounts[] = {
    {"WendralGameModeSoloMakeFrag", 1, 1}, {"GameModeSoloMakeFragHud", 1, 1},
    {"GravityVortex", 1, 1},   {"WendralPlayerDeathTrigger", 1, 1},   {"Wall", 2, 8},
    {"AttachPoint", 2, 16},    {"PickUp", 1, 16},                     {"PlayerSpawn", kArenaPlayers, kArenaPlayers},
    {"WendralPlayer", kArenaPlayers, kArenaPlayers}};

// A behaviour of the type among the node's.
template <typename T>
bool NodeHasBehaviourOf(const CQWorldNode* node)
{
    for (int position = 0; node != nullptr; ++position) {
        CQBehaviour* behaviour = node->GetBehaviourAt(position);
        if (behaviour == nullptr)
            return false;
        if (behaviour->IsA(T::GetTypeId()))
            return true;
    }
    return false;
}

TEST_F(DefaultArena, HoldsEachKindOfObjectOfTheLevelInItsCounts)
{
    if (HasFatalFailure())
        return;
    for (const ArenaObjectCount& kind : kArenaObjectCounts) {
        SCOPED_TRACE(kind.designerClass);
        WorldNodeIterator nodes(HashName(kind.designerClass), world_);
        int count = 0;
        for (CQWorldNode* node = nodes.Next(); node != nullptr; node = nodes.Next())
            ++count;
        EXPECT_GE(count, kind.fewest);
        EXPECT_LE(count, kind.most);
    }
    // The walls stand at the play area's two sides and bounce.
    for (const char* wall : {"WallLeft", "WallRight"}) {
        CQWorldNode* node = Named(wall);
        ASSERT_TRUE(node != nullptr && node->TransformField() != nullptr) << wall;
        EXPECT_TRUE(node->TransformField()->position.x <= 0.0f || node->TransformField()->position.x >= 1920.0f)
            << wall;
    }
    // The death plane lies below every attach point, under the play area.
    CQWorldNode* deathZone = Named("DeathZone");
    ASSERT_TRUE(deathZone != nullptr && deathZone->TransformField() != nullptr);
    WorldNodeIterator points(HashName("AttachPoint"), world_);
    for (CQWorldNode* point = points.Next(); point != nullptr; point = points.Next())
        EXPECT_GT(point->TransformField()->position.y, deathZone->TransformField()->position.y);
    EXPECT_LT(deathZone->TransformField()->position.y, 0.0f);
    // One light; a few sound emitters.
    EXPECT_TRUE(NodeHasBehaviourOf<CQBehaviourLight>(Named("Light")));
    int emitters = 0;
    for (const char* name : {"Wind", "VortexHum", "PointsChime"})
        emitters += NodeHasBehaviourOf<CQBehaviourSoundEmitter>(Named(name)) ? 1 : 0;
    EXPECT_EQ(emitters, 3);
}

// Player 0 comes in at its own spawn point and falls from it; the computer players take part in
// the round and wait at theirs for their AI input to bring them in.
TEST_F(DefaultArena, PlayerZeroSpawnsAtItsOwnPointAndFallsFromItWhileTheOthersTakePart)
{
    if (HasFatalFailure())
        return;
    StartRound();
    for (int frame = 0; frame < 5; ++frame)
        StepArena();
    CQWorldNode* spawn = Named("Spawn0");
    ASSERT_NE(spawn, nullptr);
    const Vector4 first = player_->WorldPosition();
    EXPECT_NE(player_->spawned, 0u);
    EXPECT_NEAR(first.x, spawn->TransformField()->position.x, 1.0f);
    EXPECT_NEAR(first.y, spawn->TransformField()->position.y, 5.0f);
    for (int frame = 0; frame < 30; ++frame)
        StepArena();
    const Vector4 now = player_->WorldPosition();
    EXPECT_LT(now.y, first.y - 10.0f) << "pulled down by the vortex below";
    EXPECT_TRUE(std::isfinite(now.x) && std::isfinite(now.y));
    for (int i = 1; i < kArenaPlayers; ++i) {
        EXPECT_NE(players_[i]->active, 0u) << "player " << i << " takes part";
        EXPECT_NE(players_[i]->waitingForRespawn, 0u) << "player " << i;
        EXPECT_EQ(players_[i]->fields.m_IsEnemy, 1) << "player " << i << " is a computer player";
    }
}

TEST_F(DefaultArena, AnIdlePlayerFallsPastTheAttachPointsIntoTheDeathZoneUntilItsLivesAreGone)
{
    if (HasFatalFailure())
        return;
    StartRound();
    RespawnButtonInput* input = InstallRespawnButton();
    CWendralGameModeSoloMakeFrag* mode = Mode();
    ASSERT_NE(mode, nullptr);
    float lowest = 1e9f;
    int deathsSeen = 0;
    int32_t lives = player_->lives;
    for (int frame = 0; frame < kAllLivesFrames && mode->Outcome() == SoloOutcome::kPlaying; ++frame) {
        StepArena();
        lowest = std::fmin(lowest, player_->WorldPosition().y);
        if (player_->lives < lives) {
            ++deathsSeen;
            lives = player_->lives;
        }
    }
    EXPECT_LT(lowest, kLowPointsY) << "fell past the lower attach points";
    EXPECT_LT(lowest, kDeathPlaneY + 50.0f) << "reached the death plane";
    EXPECT_EQ(player_->lives, 0);
    EXPECT_EQ(deathsSeen, kPlayerStartLives) << "one life a fall";
    EXPECT_EQ(mode->Outcome(), SoloOutcome::kLost);
    EXPECT_GE(input->presses, kPlayerStartLives - 1) << "pressed only to come back";
}

TEST_F(DefaultArena, APlayerWhoPressesNothingAtAllLosesOneLifeAndWaitsForItsButton)
{
    if (HasFatalFailure())
        return;
    StartRound();
    for (int frame = 0; frame < 60 * 6; ++frame)
        StepArena();
    EXPECT_EQ(player_->lives, kPlayerStartLives - 1);
    EXPECT_NE(player_->waitingForRespawn, 0u);
    EXPECT_NE(player_->respawnOnInput, 0u);
    EXPECT_EQ(Mode()->Outcome(), SoloOutcome::kPlaying);
}

TEST_F(DefaultArena, TheFragModeWinsTheLevelOnItsTarget)
{
    if (HasFatalFailure())
        return;
    StartRound();
    CWendralGameModeSoloMakeFrag* mode = Mode();
    ASSERT_NE(mode, nullptr);
    StepArena();
    ASSERT_EQ(mode->Outcome(), SoloOutcome::kPlaying);
    const int32_t target = mode->Target();
    EXPECT_EQ(target, 3);
    // Player 0 frags the computer players in turn.
    for (int32_t frag = 0; frag < target; ++frag) {
        EXPECT_EQ(mode->Outcome(), SoloOutcome::kPlaying) << "after " << frag << " frags";
        CWendralPlayer* victim = players_[1 + frag % (kArenaPlayers - 1)];
        victim->creditedKiller = player_;
        victim->Die();
        StepArena();
        const PlayerStatistics* statistics = StatisticsOf(player_);
        ASSERT_NE(statistics, nullptr);
        EXPECT_EQ(statistics->block.frags, frag + 1);
    }
    EXPECT_EQ(mode->Outcome(), SoloOutcome::kWon);
    EXPECT_EQ(mode->Progress(), target);
}

// The arena's light is a point light of the text's attenuation, in front of the play area.
TEST_F(DefaultArena, HoldsItsPointLightInFrontOfThePlayArea)
{
    if (HasFatalFailure())
        return;
    DynamicLight* light = BehaviourOf<DynamicLight>("Light", kBehaviourKindLight);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->lightKind, kLightKindPoint);
    EXPECT_FLOAT_EQ(light->attenuation, 0.0005f);
    CQWorldNode* node = Named("Light");
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->TransformField()->position.x, 960.0f);
    EXPECT_LT(node->TransformField()->position.z, 0.0f) << "on the camera's side";
}

// The computer players' input and controller, or null.
AIInputComponent* ArenaAIOf(CWendralPlayer* player)
{
    PlayerComponent* c = player != nullptr ? player->components.FindById(player_component_ids::kAIInput) : nullptr;
    return dynamic_cast<AIInputComponent*>(c);
}

// Players 1 to 3 are brought in by their AI input, fly, hook on and let go through the world's
// own models: each controller holds the arena's three models, each model built its engine from
// the text's variables, sets and rule tables, and each player decides, moves, attaches and lets go
// over real frames while player 0 falls idle.
TEST_F(DefaultArena, TheComputerPlayersComeInAndHookOnAndLetGoThroughTheWorldsModels)
{
    if (HasFatalFailure())
        return;
    const char* const models[] = {"FlyModel", "AttachedModel", "ReverseModel"};
    for (const char* name : models) {
        CWendralFuzzyModel* model = BehaviourOf<CWendralFuzzyModel>(name, kBehaviourKindRefPoint);
        ASSERT_NE(model, nullptr) << name;
        EXPECT_NE(model->Engine(), nullptr) << name << " built its engine";
        EXPECT_EQ(model->ruleSetCount, kArenaPlayers - 1) << name << ": one rule set a controller";
    }
    StartRound();
    constexpr int kFrames = 20 * 60;
    int attaches[kArenaPlayers] = {};
    int releases[kArenaPlayers] = {};
    bool spawned[kArenaPlayers] = {};
    float travelled[kArenaPlayers] = {};
    CQWorldNode* previous[kArenaPlayers] = {};
    Vector4 last[kArenaPlayers];
    for (int i = 0; i < kArenaPlayers; ++i)
        last[i] = players_[i]->WorldPosition();
    for (int frame = 0; frame < kFrames; ++frame) {
        StepArena();
        for (int i = 1; i < kArenaPlayers; ++i) {
            CWendralPlayer* p = players_[i];
            spawned[i] = spawned[i] || (p->spawned != 0 && p->waitingForRespawn == 0);
            if (previous[i] == nullptr && p->attachPoint != nullptr)
                ++attaches[i];
            if (previous[i] != nullptr && p->attachPoint == nullptr && p->dying == 0)
                ++releases[i];
            previous[i] = p->attachPoint;
            const Vector4 at = p->WorldPosition();
            ASSERT_TRUE(std::isfinite(at.x) && std::isfinite(at.y)) << "player " << i << " at frame " << frame;
            if (p->waitingForRespawn == 0)
                travelled[i] += std::hypot(at.x - last[i].x, at.y - last[i].y);
            last[i] = at;
        }
    }
    for (int i = 1; i < kArenaPlayers; ++i) {
        AIInputComponent* ai = ArenaAIOf(players_[i]);
        ASSERT_NE(ai, nullptr) << "player " << i;
        ASSERT_NE(ai->controller, nullptr) << "player " << i << " found its controller";
        EXPECT_EQ(ai->controller, BehaviourOf<CAIPlayerController>(("AIController" + std::to_string(i)).c_str(),
                                                                   kBehaviourKindRefPoint))
            << "player " << i;
        EXPECT_EQ(ai->controller->flyModel,
                  static_cast<CAIGenericInput*>(BehaviourOf<CWendralFuzzyModel>("FlyModel", kBehaviourKindRefPoint)))
            << "player " << i;
        EXPECT_NE(ai->controller->flyRuleSet, kAIRegistrationRefused) << "player " << i;
        EXPECT_NE(ai->controller->attachRuleSet, kAIRegistrationRefused) << "player " << i;
        EXPECT_GT(ai->decisions, 0u) << "player " << i;
        EXPECT_TRUE(spawned[i]) << "player " << i << " came in";
        EXPECT_GT(travelled[i], 200.0f) << "player " << i << " moved";
        EXPECT_GE(attaches[i], 1) << "player " << i << " hooked on";
        EXPECT_GE(releases[i], 1) << "player " << i << " let go";
    }
}

// As a solo game the menus start sets the game up: no player is named a computer player, yet
// the arena's players 1 to 3 are computer players by their own records, driven by their AI
// input, while player 0 keeps the human input.
class DefaultArenaOfASoloSetup : public DefaultArenaTest {
protected:
    void SetUp() override
    {
        DefaultArenaTest::SetUp();
        for (int32_t i = 0; i < kGamePlayerCount; ++i)
            SetComputerPlayer(i, false);
        OpenBuiltArena();
    }
};

TEST_F(DefaultArenaOfASoloSetup, PlayersOneToThreeAreComputerPlayersByTheirRecordsAndPlayerZeroIsNot)
{
    if (HasFatalFailure())
        return;
    for (int i = 0; i < kArenaPlayers; ++i) {
        SCOPED_TRACE("player " + std::to_string(i));
        const bool computer = i != 0;
        EXPECT_EQ(players_[i]->fields.m_IsEnemy != 0, computer);
        EXPECT_EQ(ArenaAIOf(players_[i]) != nullptr, computer);
        EXPECT_FALSE(IsComputerPlayer(i)) << "the setup is left as it was";
    }
}

// With the computer players in play on their own, player 0's frags on them win the level.
TEST_F(DefaultArena, TheFragModeIsWonByFragsOnComputerPlayersInPlay)
{
    if (HasFatalFailure())
        return;
    StartRound();
    CWendralGameModeSoloMakeFrag* mode = Mode();
    ASSERT_NE(mode, nullptr);
    for (int32_t frag = 0; frag < mode->Target(); ++frag) {
        CWendralPlayer* victim = players_[1 + frag % (kArenaPlayers - 1)];
        // Waits for the victim's AI to bring it in (again).
        for (int frame = 0; frame < 10 * 60 && (victim->waitingForRespawn != 0 || victim->dying != 0); ++frame)
            StepArena();
        ASSERT_EQ(victim->waitingForRespawn, 0u) << "frag " << frag << ": the victim's AI brought it in";
        EXPECT_EQ(mode->Outcome(), SoloOutcome::kPlaying) << "after " << frag << " frags";
        victim->creditedKiller = player_;
        victim->Die();
        StepArena();
    }
    const PlayerStatistics* statistics = StatisticsOf(player_);
    ASSERT_NE(statistics, nullptr);
    EXPECT_EQ(statistics->block.frags, mode->Target());
    EXPECT_EQ(mode->Outcome(), SoloOutcome::kWon);
}

} // namespace
} // namespace default_arena
} // namespace resource_tests
