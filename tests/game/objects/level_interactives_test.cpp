// The level objects in the player tests' arena with a real player: a pickup taken once and
// back after its delay, a projectile's contact told to the touched player with the bodies
// swapped, bricks and breakables losing points, switches acting on new contacts only, a warp
// zone sending the player to its destination, the launcher's rhythm and the breaker's effects.

#include "../player/player_arena.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/objects/panel_gui_3d.h"
#include "game/objects/wendral_camera.h"
#include "display/materials/material_instance.h"
#include "engine/animation/actor_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

// Each message's values, in order.
template <class M>
void CollectObjectValue(const Delegate* message, void* context)
{
    static_cast<std::vector<int32_t>*>(context)->push_back(static_cast<const M*>(message)->value);
}

template <class M>
void CollectObjectSource(const Delegate*, void* context)
{
    ++*static_cast<int*>(context);
}

// A listener on a hub for the test's length.
class ObjectHubListener {
public:
    explicit ObjectHubListener(MessageHub* hub) : hub_(hub) { hub_->AddListener(&dispatcher, 0); }
    ~ObjectHubListener() { hub_->RemoveListener(&dispatcher); }
    ObjectHubListener(const ObjectHubListener&) = delete;
    ObjectHubListener& operator=(const ObjectHubListener&) = delete;
    CMessageDispatcher dispatcher{nullptr, 1};

private:
    MessageHub* hub_;
};

NodeRecord ObjectProp(const char* name, const char* behaviour, float x, float y, const char* recordClass,
                      const char* recordName, int32_t valueCount, std::function<void(DesignerDataWriter&)> values)
{
    NodeRecord node = PlayerProp(name, behaviour, x, y);
    node.instance = PlayerRecord(recordClass, recordName, valueCount, std::move(values));
    return node;
}

ArenaRecords ObjectArena()
{
    ArenaRecords records;
    auto& n = records.extraNodes;
    n.push_back(ObjectProp("Pick", "CPickUp", 200.0f, 900.0f, "PickUp", "pickup data", 2,
                           [](DesignerDataWriter& d) { d.Int(2).Float(0.5f); }));
    n.push_back(ObjectProp("PickAny", "CPickUp", 260.0f, 900.0f, "PickUp", "pickup data", 2,
                           [](DesignerDataWriter& d) { d.Int(0).Float(5.0f); }));
    n.push_back(ObjectProp("PickBad", "CPickUp", 320.0f, 900.0f, "PickUp", "pickup data", 2,
                           [](DesignerDataWriter& d) { d.Int(7).Float(5.0f); }));
    NodeRecord shot = ObjectProp("Shot", "CProjectile", 2500.0f, 1500.0f, "Projectile", "projectile data", 3,
                                 [](DesignerDataWriter& d) { d.Int(1).Int(0).Float(3.0f); });
    shot.simulationKind = 1;
    shot.simulationData = [](DesignerDataWriter& w) {
        w.EntityInstance("SimBodySphere", test_support::kModeNew, 0, 0, 0).Int(0);
    };
    n.push_back(shot);
    n.push_back(ObjectProp("Brick", "CBreakerBrick", 400.0f, 900.0f, "BreakerBrick", "brick data", 4,
                           [](DesignerDataWriter& d) { d.Float(0.5f).Int(1).Int(2).Int(0); }));
    n.push_back(ObjectProp("Shield", "CBreakerBrick", 460.0f, 900.0f, "BreakerBrick", "brick data", 4,
                           [](DesignerDataWriter& d) { d.Float(1.0f).Int(0).Int(1).Int(1); }));
    n.push_back(PlayerProp("Crate", "CBreakableObject", 520.0f, 900.0f));
    n.push_back(PlayerProp("Switch", "CSwitchObject", 580.0f, 900.0f));
    NodeRecord meca;
    meca.kind = "refpoint";
    meca.name = "Lever";
    meca.className = "CMecaSwitchObject";
    meca.transformKind = 1;
    n.push_back(meca);
    NodeRecord fx = meca;
    fx.name = "BreakerFx";
    fx.className = "CAttachPointBreakerFXManager";
    n.push_back(fx);
    test_support::TriggerRecord sphere;
    sphere.radius = 60.0f;
    NodeRecord warp;
    warp.kind = "trigger_sphere";
    warp.name = "Warp";
    warp.className = "CWendralWarpZone";
    warp.transformKind = 1;
    warp.position[0] = 1500.0f;
    warp.position[1] = 300.0f;
    warp.behaviourData = [sphere](DesignerDataWriter& d) { test_support::WriteTriggerData(d, "trigger_sphere", sphere); };
    warp.instance = PlayerRecord("WarpZone", "warp data", 1, [](DesignerDataWriter& d) { d.Hash(HashName("WarpOut")).Int(0); });
    n.push_back(warp);
    NodeRecord nowhere = warp;
    nowhere.name = "WarpNowhere";
    nowhere.position[0] = 1500.0f;
    nowhere.position[1] = 1200.0f;
    nowhere.instance = PlayerRecord("WarpZone", "warp data", 1, [](DesignerDataWriter& d) { d.Hash(HashName("NoSuchNode")).Int(0); });
    n.push_back(nowhere);
    NodeRecord out = meca;
    out.name = "WarpOut";
    out.className = "";
    out.position[0] = 2000.0f;
    out.position[1] = 800.0f;
    n.push_back(out);
    n.push_back(ObjectProp("Gun", "CTueur_LanceProjectile", 2200.0f, 1600.0f, "ProjectileLauncher", "launcher data", 2,
                           [](DesignerDataWriter& d) { d.Hash(HashName("Shot")).Int(0).Float(0.5f); }));
    n.push_back(ObjectProp("Panel", "C3DPanelGui", 700.0f, 900.0f, "PanelGui3D", "panel data", 12,
                           [](DesignerDataWriter& d) {
                               d.Int(0).Int(0).Int(0).Int(0).Int(0).Float(1.5f).Float(0.75f);
                               for (int i = 0; i < 5; ++i)
                                   d.Int(0);
                           }));
    RefdWriter panel(HashName("PanelGui3D"), 0);
    for (int i = 0; i < 5; ++i)
        panel.Field(HashName(("m_Head" + std::to_string(i)).c_str()), kPropInt32);
    panel.Field(HashName("m_XScale"), kPropFloat).Field(HashName("m_YScale"), kPropFloat);
    for (int i = 0; i < 5; ++i)
        panel.Field(HashName(("m_Tail" + std::to_string(i)).c_str()), kPropInt32);
    records.extraRecords = {
        {"panel data", panel.Build()},
        {"pickup data", RefdWriter(HashName("PickUp"), 0)
                            .Field(HashName("m_Kind"), kPropInt32)
                            .Field(HashName("m_RespawnDelay"), kPropFloat)
                            .Build()},
        {"projectile data", RefdWriter(HashName("Projectile"), 0)
                                .Field(HashName("m_Deadly"), kPropByteBool)
                                .Field(HashName("m_CutsRope"), kPropByteBool)
                                .Field(HashName("m_Mass"), kPropFloat)
                                .Build()},
        {"brick data", RefdWriter(HashName("BreakerBrick"), 0)
                           .Field(HashName("m_BounceFactor"), kPropFloat)
                           .Field(HashName("m_Mode"), kPropByteBool)
                           .Field(HashName("m_LifePoints"), kPropInt32)
                           .Field(HashName("m_Protected"), kPropByteBool)
                           .Build()},
        {"warp data", RefdWriter(HashName("WarpZone"), 0).Field(HashName("m_Destination"), kPropNode).Build()},
        {"launcher data", RefdWriter(HashName("ProjectileLauncher"), 0)
                              .Field(HashName("m_Projectile"), kPropNode)
                              .Field(HashName("m_Interval"), kPropFloat)
                              .Build()},
    };
    return records;
}

class LevelObjects : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        RegisterBehaviourClass<CProjectile>(CProjectile::kClassName, 0);
        RegisterBehaviourClass<CBreakerBrick>(CBreakerBrick::kClassName, 0);
        RegisterBehaviourClass<CBreakableObject>(CBreakableObject::kClassName, 0);
        RegisterBehaviourClass<CSwitchObject>(CSwitchObject::kClassName, 0);
        RegisterBehaviourClass<CMecaSwitchObject>(CMecaSwitchObject::kClassName, 0);
        RegisterBehaviourClass<CWendralWarpZone>(CWendralWarpZone::kClassName, 0);
        RegisterBehaviourClass<CTueur_LanceProjectile>(CTueur_LanceProjectile::kClassName, 0);
        RegisterBehaviourClass<CAttachPointBreakerFXManager>(CAttachPointBreakerFXManager::kClassName, 0);
        RegisterBehaviourClass<C3DPanelGui>(C3DPanelGui::kClassName, 0);
        HashBehaviourKindTable();
        OpenArena(ObjectArena());
    }
    template <class T>
    T* ObjectOn(const char* name, int kind) const
    {
        CQWorldNode* node = Named(name);
        if (node == nullptr)
            return nullptr;
        CQBehaviour* behaviour = node->GetBehaviour(kind);
        return behaviour != nullptr && behaviour->IsA(T::GetTypeId()) ? static_cast<T*>(behaviour) : nullptr;
    }
    int CountLoadMessages(const std::string& start) const
    {
        int count = 0;
        for (const std::string& message : loadMessages_)
            count += message.rfind(start, 0) == 0 ? 1 : 0;
        return count;
    }
    static bool Visible(const CQWorldNode* node) { return (node->Flags() & kNodeShown) != 0; }
};

void CountPickUps(const char*, const char*, const void* data, void* context)
{
    auto* seen = static_cast<std::vector<PickUpEventData>*>(context);
    if (data != nullptr)
        seen->push_back(*static_cast<const PickUpEventData*>(data));
}

// Taken once: one event with the pickup's data, a second take refused while it is away, back
// after its delay; kind 0 takes a variant; a kind outside 1-4 is refused at load.
TEST_F(LevelObjects, APickupIsTakenOnceAndComesBackAfterItsDelay)
{
    ASSERT_FALSE(HasFatalFailure());
    CPickUp* pick = ObjectOn<CPickUp>("Pick", kBehaviourKindProp);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->kind, 2);
    EXPECT_EQ(pick->IsAvailable(), 1);
    std::vector<PickUpEventData> seen;
    GameEventSubscription subscription;
    SubscribeGameEvent("OnPickUpPickedUp", &subscription, &CountPickUps, &seen);
    EXPECT_TRUE(pick->OnPickedUp(1));
    EXPECT_FALSE(pick->OnPickedUp(1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].node, pick->node);
    EXPECT_EQ(seen[0].kind, 2);
    EXPECT_EQ(seen[0].taken, 1);
    EXPECT_EQ(pick->taken, 1);
    EXPECT_EQ(pick->IsAvailable(), 0);
    EXPECT_FALSE(Visible(pick->node));
    // 0.5 s at 60 frames a second: not back at 29 frames, back by 31.
    for (int frame = 0; frame < 29; ++frame)
        Step();
    EXPECT_EQ(pick->IsAvailable(), 0);
    Step();
    Step();
    EXPECT_EQ(pick->IsAvailable(), 1);

    CPickUp* any = ObjectOn<CPickUp>("PickAny", kBehaviourKindProp);
    ASSERT_NE(any, nullptr);
    EXPECT_GE(any->kind, 1);
    EXPECT_LE(any->kind, 4);
    CPickUp* bad = ObjectOn<CPickUp>("PickBad", kBehaviourKindProp);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->kind, 0);
    EXPECT_EQ(CountLoadMessages("CPickUp::Notify: pickup kind 7 is outside 1-4"), 1);
    EXPECT_FALSE(bad->OnPickedUp(1));
    EXPECT_EQ(seen.size(), 1u);
}

struct TouchRecord {
    std::vector<PlayerMessage_ProjectileTouched> touches;
};

void KeepProjectileTouch(const Delegate* message, void* context)
{
    static_cast<TouchRecord*>(context)->touches.push_back(*static_cast<const PlayerMessage_ProjectileTouched*>(message));
}

// The step only hands the listener its contacts; the projectile's frame tells the player,
// with the player's body first and the normal turned towards it. A body that is no player's
// hears nothing, and a report without a world is ignored.
TEST_F(LevelObjects, AProjectileTellsTheTouchedPlayerWithTheBodiesSwapped)
{
    ASSERT_FALSE(HasFatalFailure());
    CProjectile* shot = ObjectOn<CProjectile>("Shot", kBehaviourKindProp);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->deadly, 1);
    EXPECT_EQ(shot->cutsRope, 0);
    EXPECT_FLOAT_EQ(shot->mass, 3.0f);
    CQSimulationObject* object = CQSimulationObject::Of(shot->node);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->listener, nullptr);
    ASSERT_EQ(object->listener, shot->contacts);
    SimActor* shotBody = object->ReferenceBody();
    SimActor* heroBody = player_->Simulation()->ReferenceBody();
    SimActor* blockerBody = CQSimulationObject::Of(Named("Blocker"))->ReferenceBody();
    ASSERT_TRUE(shotBody != nullptr && heroBody != nullptr && blockerBody != nullptr);
    SimWorld* world = object->CurrentWorld();
    ASSERT_NE(world, nullptr);

    TouchRecord record;
    CMessageDispatcher listener(nullptr, 1);
    listener.AddHandler(PlayerMessage_ProjectileTouched::TypeId(), &KeepProjectileTouch, &record);
    player_->hub->AddListener(&listener, 0);
    // The pair's normal points from its second body (the player) towards its first (the shot).
    SimCollisionEvent events[2] = {};
    events[0].contact.normal = {0.0f, 3.0f, 0.0f, 0.0f};
    events[0].contact.point = {10.0f, 20.0f, 0.0f, 1.0f};
    events[0].contact.depth = 0.5f;
    events[1] = events[0];
    events[1].contact.normal = {0.0f, 0.0f, 2.0f, 0.0f};
    EXPECT_TRUE(object->listener->Contact(world, shotBody, heroBody, events, 2, 0));
    EXPECT_TRUE(object->listener->Contact(world, shotBody, blockerBody, events, 1, 1));
    EXPECT_TRUE(object->listener->Contact(nullptr, shotBody, heroBody, events, 1, 0));
    EXPECT_TRUE(record.touches.empty()) << "nothing is told inside the step";
    shot->contacts->ProcessContacts();
    player_->hub->RemoveListener(&listener);
    ASSERT_EQ(record.touches.size(), 1u);
    const ContactRecord& told = record.touches[0].record;
    EXPECT_EQ(told.ownBody, heroBody);
    EXPECT_EQ(told.otherBody, shotBody);
    EXPECT_EQ(told.context, world);
    // The last contact of the call, normalised and turned towards the player.
    EXPECT_FLOAT_EQ(told.normal.x, 0.0f);
    EXPECT_FLOAT_EQ(told.normal.y, 0.0f);
    EXPECT_FLOAT_EQ(told.normal.z, -1.0f);
    EXPECT_FLOAT_EQ(told.point.y, 20.0f);
    EXPECT_FLOAT_EQ(told.depth, 0.5f);
    EXPECT_EQ(record.touches[0].projectile, shot);
    EXPECT_EQ(shot->contacts->touchCount, 0);
    EXPECT_EQ(shot->contacts->current.Count(), 2) << "both touched bodies are this step's";

    shot->velocity = {120.0f, -40.0f, 0.0f, 0.0f};
    shot->UpdateCourse();
    const Vector3 v = object->Velocity();
    EXPECT_FLOAT_EQ(v.x, 120.0f);
    EXPECT_FLOAT_EQ(v.y, -40.0f);
}

// Through the real step: a projectile put on the player is told to it by the projectile's
// next frame, the player's body first.
TEST_F(LevelObjects, AProjectilesRealContactReachesThePlayerFromItsFrame)
{
    ASSERT_FALSE(HasFatalFailure());
    CProjectile* shot = ObjectOn<CProjectile>("Shot", kBehaviourKindProp);
    ASSERT_NE(shot, nullptr);
    player_->SetActive(1, 0);
    player_->Spawn();
    const Vector4 at = player_->WorldPosition();
    Transform* t = shot->node->TransformField();
    ASSERT_NE(t, nullptr);
    t->SetPositionXYZ(at.x + 30.0f, at.y, 0.0f);
    t->flags |= kTransformChanged;
    CQSimulationObject::Of(shot->node)->PlaceFromNode(1, 0, 0.0f);
    TouchRecord record;
    CMessageDispatcher listener(nullptr, 1);
    listener.AddHandler(PlayerMessage_ProjectileTouched::TypeId(), &KeepProjectileTouch, &record);
    player_->hub->AddListener(&listener, 0);
    for (int frame = 0; frame < 4 && record.touches.empty(); ++frame)
        Step();
    player_->hub->RemoveListener(&listener);
    ASSERT_FALSE(record.touches.empty());
    EXPECT_EQ(record.touches[0].record.ownBody, player_->Simulation()->ReferenceBody());
    EXPECT_EQ(record.touches[0].record.otherBody, CQSimulationObject::Of(shot->node)->ReferenceBody());
    EXPECT_EQ(record.touches[0].projectile, shot);
    EXPECT_LT(record.touches[0].record.normal.x, 0.0f) << "from the shot, on the right, towards the player";
}

// A brick of two life points posts a life hit each time and breaks at 0; a protected one posts
// protected hits and keeps its point; a breakable posts three hits and is hidden.
TEST_F(LevelObjects, BricksAndBreakablesLoseTheirPoints)
{
    ASSERT_FALSE(HasFatalFailure());
    CBreakerBrick* brick = ObjectOn<CBreakerBrick>("Brick", kBehaviourKindProp);
    CBreakerBrick* shield = ObjectOn<CBreakerBrick>("Shield", kBehaviourKindProp);
    CBreakableObject* crate = ObjectOn<CBreakableObject>("Crate", kBehaviourKindProp);
    ASSERT_TRUE(brick != nullptr && shield != nullptr && crate != nullptr);
    EXPECT_FLOAT_EQ(brick->bounceFactor, 0.5f);
    EXPECT_EQ(brick->mode, 1);
    EXPECT_EQ(brick->lifePoints, 2);
    EXPECT_FLOAT_EQ(shield->bounceFactor, 1.0f);

    std::vector<int32_t> life, guarded, hits;
    ObjectHubListener onBrick(&brick->hub), onShield(&shield->hub), onCrate(&crate->hub);
    for (ObjectHubListener* l : {&onBrick, &onShield}) {
        l->dispatcher.AddHandler(BreakerBrickLifeHitMessage::TypeId(), &CollectObjectValue<BreakerBrickLifeHitMessage>, &life);
        l->dispatcher.AddHandler(BreakerBrickProtectedHitMessage::TypeId(),
                                 &CollectObjectValue<BreakerBrickProtectedHitMessage>, &guarded);
    }
    onCrate.dispatcher.AddHandler(BreakableHitMessage::TypeId(), &CollectObjectValue<BreakableHitMessage>, &hits);

    brick->OnHit();
    EXPECT_TRUE(Visible(brick->node));
    brick->OnHit();
    brick->OnHit();
    EXPECT_EQ(life, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(brick->lifePoints, 0);
    EXPECT_FALSE(Visible(brick->node));
    shield->OnHit();
    shield->OnHit();
    EXPECT_EQ(guarded, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(shield->lifePoints, 1);
    EXPECT_EQ(life.size(), 2u);

    EXPECT_EQ(crate->RemainingHitPoints(), 3);
    for (int i = 0; i < 4; ++i)
        crate->OnHit();
    EXPECT_EQ(hits, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(crate->RemainingHitPoints(), 0);
    EXPECT_FALSE(Visible(crate->node));
}

// A switch toggles on a player's new contact only (a contact held over steps counts once); a
// mechanical switch tells the player 1 on odd and 2 on even activations.
TEST_F(LevelObjects, SwitchesActOnNewContacts)
{
    ASSERT_FALSE(HasFatalFailure());
    CSwitchObject* sw = ObjectOn<CSwitchObject>("Switch", kBehaviourKindProp);
    CMecaSwitchObject* lever = ObjectOn<CMecaSwitchObject>("Lever", kBehaviourKindRefPoint);
    ASSERT_TRUE(sw != nullptr && lever != nullptr);
    std::vector<int32_t> states, levers;
    int activated = 0, first = 0, second = 0;
    ObjectHubListener onSwitch(&sw->hub), onLever(&lever->hub);
    onSwitch.dispatcher.AddHandler(SwitchStateMessage::TypeId(), &CollectObjectValue<SwitchStateMessage>, &states);
    onLever.dispatcher.AddHandler(MecaSwitchActivatedMessage::TypeId(), &CollectObjectValue<MecaSwitchActivatedMessage>,
                                  &levers);
    CMessageDispatcher playerSide(nullptr, 1);
    playerSide.AddHandler(PlayerMessage_SwitchActivated::TypeId(), &CollectObjectSource<PlayerMessage_SwitchActivated>,
                          &activated);
    playerSide.AddHandler(PlayerMessage_MecaSwitch1::TypeId(), &CollectObjectSource<PlayerMessage_MecaSwitch1>, &first);
    playerSide.AddHandler(PlayerMessage_MecaSwitch2::TypeId(), &CollectObjectSource<PlayerMessage_MecaSwitch2>, &second);
    player_->hub->AddListener(&playerSide, 0);

    const uint8_t touching[] = {1, 1, 0, 1, 0, 0, 1};  // player 0's contact, step by step
    for (uint8_t touch : touching) {
        sw->touches.now = touch;
        sw->OnSectorUpdate();
    }
    EXPECT_EQ(states, (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(activated, 3);
    for (int i = 0; i < 3; ++i)
        lever->Activate(player_);
    player_->hub->RemoveListener(&playerSide);
    EXPECT_EQ(levers, (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

void CountTeleports(const char*, const char*, const void*, void* context)
{
    ++*static_cast<int*>(context);
}

// A player inside the zone is sent to the destination and told after; a zone whose destination
// names nothing sends no one.
TEST_F(LevelObjects, AWarpZoneSendsAPlayerInsideToItsDestination)
{
    ASSERT_FALSE(HasFatalFailure());
    StartGame();
    player_->SetActive(1, 0);
    int warped = 0, teleports = 0;
    GameEventSubscription subscription;
    SubscribeGameEvent("OnPlayerTeleport", &subscription, &CountTeleports, &teleports);
    CMessageDispatcher playerSide(nullptr, 1);
    playerSide.AddHandler(PlayerMessage_Warped::TypeId(), &CollectObjectSource<PlayerMessage_Warped>, &warped);
    player_->hub->AddListener(&playerSide, 0);

    CWendralWarpZone* nowhere = ObjectOn<CWendralWarpZone>("WarpNowhere", kBehaviourKindTrigger);
    ASSERT_NE(nowhere, nullptr);
    EXPECT_FALSE(nowhere->Warp(player_));
    EXPECT_EQ(warped, 0);

    CWendralWarpZone* zone = ObjectOn<CWendralWarpZone>("Warp", kBehaviourKindTrigger);
    ASSERT_NE(zone, nullptr);
    Transform* transform = player_->node->TransformField();
    transform->position = {1510.0f, 310.0f, 0.0f, 1.0f};
    zone->OnSectorUpdate();
    player_->hub->RemoveListener(&playerSide);
    const Vector4 at = player_->WorldPosition();
    EXPECT_FLOAT_EQ(at.x, 2000.0f);
    EXPECT_FLOAT_EQ(at.y, 800.0f);
    EXPECT_EQ(warped, 1);
    EXPECT_EQ(teleports, 1);
}

// Every half second the launcher puts its projectile at itself and counts the launch.
TEST_F(LevelObjects, TheLauncherFiresEveryInterval)
{
    ASSERT_FALSE(HasFatalFailure());
    auto* gun = ObjectOn<CTueur_LanceProjectile>("Gun", kBehaviourKindProp);
    ASSERT_NE(gun, nullptr);
    EXPECT_FLOAT_EQ(gun->interval, 0.5f);
    std::vector<int32_t> launches;
    ObjectHubListener onGun(&gun->hub);
    onGun.dispatcher.AddHandler(ProjectileLaunchedMessage::TypeId(), &CollectObjectValue<ProjectileLaunchedMessage>,
                                &launches);
    gun->timer = 0.0f;
    const int before = gun->launches;
    for (int i = 0; i < 5; ++i) {
        gun->timer = gun->interval;  // one interval has passed
        gun->OnSectorUpdate();
    }
    EXPECT_EQ(gun->launches - before, 5);
    ASSERT_EQ(launches.size(), 5u);
    EXPECT_EQ(launches.back() - launches.front(), 4);
    const Transform* shot = Named("Shot")->TransformField();
    EXPECT_FLOAT_EQ(shot->position.x, 2200.0f);
    EXPECT_FLOAT_EQ(shot->position.y, 1600.0f);
}

TEST_F(LevelObjects, TheBreakerEffectsPostZoneAZoneBAndTheGoal)
{
    ASSERT_FALSE(HasFatalFailure());
    auto* fx = ObjectOn<CAttachPointBreakerFXManager>("BreakerFx", kBehaviourKindRefPoint);
    ASSERT_NE(fx, nullptr);
    std::vector<int32_t> a, b, goal;
    ObjectHubListener on(&fx->hub);
    on.dispatcher.AddHandler(BreakerZoneAEffectMessage::TypeId(), &CollectObjectValue<BreakerZoneAEffectMessage>, &a);
    on.dispatcher.AddHandler(BreakerZoneBEffectMessage::TypeId(), &CollectObjectValue<BreakerZoneBEffectMessage>, &b);
    on.dispatcher.AddHandler(BreakerGoalMessage::TypeId(), &CollectObjectValue<BreakerGoalMessage>, &goal);
    fx->SetZoneAEffect(true);
    fx->SetZoneBEffect(false);
    fx->SetZoneAEffect(false);
    fx->Goal();
    EXPECT_EQ(a, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(b, (std::vector<int32_t>{0}));
    EXPECT_EQ(goal.size(), 1u);
}

// The panel keeps the scales at 20 and 24 of its 48-byte record and its node; the colour is its
// material parameter; a texture goes into the material instance's slot once it has one.
TEST_F(LevelObjects, ThePanelKeepsItsScalesColourAndTexture)
{
    ASSERT_FALSE(HasFatalFailure());
    auto* panel = ObjectOn<C3DPanelGui>("Panel", kBehaviourKindProp);
    ASSERT_NE(panel, nullptr);
    EXPECT_FLOAT_EQ(panel->xScale, 1.5f);
    EXPECT_FLOAT_EQ(panel->yScale, 0.75f);
    EXPECT_EQ(panel->ownerNode, panel->node);
    panel->SetColor({0.25f, 0.5f, 0.75f, 1.0f});
    EXPECT_FLOAT_EQ(panel->materialParameter.y, 0.5f);
    int textureA = 0, textureB = 0;
    panel->SetTexture(&textureA);
    EXPECT_EQ(panel->texture, &textureA);
    bdMaterialInstance instance{};
    uintptr_t slots[2] = {};
    instance.textures = slots;
    panel->material = &instance;
    panel->SetTexture(&textureB);
    panel->material = nullptr;
    EXPECT_EQ(slots[0], reinterpret_cast<uintptr_t>(&textureB));
    EXPECT_EQ(slots[1], 0u);
}

// The panel draws with its model's material instance, found once the world reaches stage 0: a
// texture set before then (the markers set theirs when they are made) is bound into it then,
// and later ones at once. Without a model's instance the texture is only kept.
TEST_F(LevelObjects, ThePanelBindsItsTexturesIntoItsModelsMaterialInstance)
{
    ASSERT_FALSE(HasFatalFailure());
    auto* panel = ObjectOn<C3DPanelGui>("Panel", kBehaviourKindProp);
    ASSERT_NE(panel, nullptr);
    CQActorInstance* savedModel = panel->model;
    int early = 0, later = 0;
    panel->model = nullptr;
    panel->SetTexture(&early);
    panel->OnWorldStage(0);
    EXPECT_EQ(panel->material, nullptr) << "no model";
    EXPECT_EQ(panel->texture, &early);

    bdMaterialInstance instance{};
    uintptr_t slots[2] = {};
    instance.textures = slots;
    bdMaterialInstance* instances[1] = {&instance};
    bdMaterialInstanceList list{1, 0, instances};
    CQActorInstance model(0, "panel model", 0, 0, 0);
    model.materialInstances = &list;
    panel->model = &model;
    panel->OnWorldStage(2);
    EXPECT_EQ(panel->material, nullptr) << "only stage 0 looks";
    EXPECT_EQ(slots[0], 0u);
    panel->OnWorldStage(0);
    EXPECT_EQ(panel->material, &instance);
    EXPECT_EQ(slots[0], reinterpret_cast<uintptr_t>(&early)) << "the texture set before stage 0";
    panel->SetTexture(&later);
    EXPECT_EQ(slots[0], reinterpret_cast<uintptr_t>(&later));
    EXPECT_EQ(slots[1], 0u);

    model.materialInstances = nullptr;
    panel->OnWorldStage(0);
    EXPECT_EQ(panel->material, nullptr) << "a model without instances";
    panel->SetTexture(&early);
    EXPECT_EQ(slots[0], reinterpret_cast<uintptr_t>(&later)) << "the old instance is left alone";
    panel->model = savedModel;
    panel->material = nullptr;
    panel->texture = nullptr;
}

} // namespace
} // namespace resource_tests

namespace resource_tests {
namespace {

// The game's camera behaviour makes the game's camera object, named and flagged as the engine's
// cameras are but of its own class.
TEST(WendralCameraBehaviour, MakesAWendralCameraObject)
{
    test_support::EnsureMemorySystem();
    CWendralCamera behaviour(nullptr);
    EXPECT_TRUE(behaviour.IsA(CWendralCamera::GetTypeId()));
    EXPECT_TRUE(behaviour.IsA(CQBehaviourCamera::GetTypeId()));
    CQCamera* camera = behaviour.CreateCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(dynamic_cast<WendralCameraObject*>(camera), nullptr);
    // Made cameras start with their view to compute.
    EXPECT_EQ(camera->flags & ~kCameraViewDirty, 7u);
    EXPECT_EQ(camera->NameHash(), HashName("CQCamera"));
    camera->Release();
}

} // namespace
} // namespace resource_tests
