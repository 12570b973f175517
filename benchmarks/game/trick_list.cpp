// Times one frame of four players' trick lists of 15 detectors in the player tests' arena with
// a level of 60 objects (pickups, bricks, breakables and switches): CTrickList::Update over
// every player against calling the same detectors' Update directly from a plain array. Each
// detector reads its player's angle and turn round its point and its gauge, as the real ones
// do every frame. Target: at most 1.2 times the direct calls. The best of several rounds
// counts; the machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"

#include "game/player/player_arena.h"

#include "game/objects/level_interactives.h"
#include "game/player/trick.h"
#include "game/player/wendral_player.h"
#include "support/memory_system.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 20000;
constexpr int kPlayers = 4;
constexpr int kObjects = 60;
constexpr double kTarget = 1.2;

volatile float g_sink = 0.0f;

const TrickDefinition* const kBenchOrder[kTrickDetectorCount] = {
    &TrickMShape, &TrickCentipede, &TrickSponge, &TrickSquare,  &TrickTriangle, &TrickPancake, &TrickRopeBridge,
    &TrickWendral, &TrickBig0,     &TrickBounce, &TrickShowOff, &TrickRisky,    &TrickCut,     &TrickGetIt,
    &TrickHit};

class BenchDetector : public CTrick {
public:
    BenchDetector(CWendralPlayer* owner, const TrickDefinition* definition) : CTrick(owner), definition_(definition) {}
    const TrickDefinition* GetDefinition() const override { return definition_; }
    void Update() override
    {
        const float angle = AngleOnAttachPoint(player);
        const int32_t turn = AttachTurnDirection(player);
        g_sink = g_sink + angle + float(turn) + player->trickGauge;
        SetPhase(uint8_t(turn));
    }
    void Complete() override { OnPerformed(); }

private:
    const TrickDefinition* definition_;
};

template <int Slot>
CTrick* MakeBenchDetector(CWendralPlayer* player)
{
    return new BenchDetector(player, kBenchOrder[Slot]);
}

template <int... Slots>
void FillBenchDetectors(std::integer_sequence<int, Slots...>)
{
    (SetTrickCreator(Slots, &MakeBenchDetector<Slots>), ...);
}

class BenchArena : public resource_tests::player_arena::DrivenArena {
public:
    bool Begin()
    {
        SetUp();
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        RegisterBehaviourClass<CBreakerBrick>(CBreakerBrick::kClassName, 0);
        RegisterBehaviourClass<CBreakableObject>(CBreakableObject::kClassName, 0);
        RegisterBehaviourClass<CSwitchObject>(CSwitchObject::kClassName, 0);
        HashBehaviourKindTable();
        resource_tests::player_arena::ArenaRecords records;
        records.extraPlayers = kPlayers - 1;
        const char* classes[] = {"CPickUp", "CBreakerBrick", "CBreakableObject", "CSwitchObject"};
        for (int i = 0; i < kObjects; ++i)
            records.extraNodes.push_back(resource_tests::player_arena::PlayerProp(
                "Object" + std::to_string(i), classes[i % 4], 100.0f + 30.0f * float(i), 1500.0f));
        OpenArena(records);
        return player_ != nullptr && player_->built;
    }
};

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    TrickCreator saved[kTrickDetectorCount];
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
        saved[slot] = TrickCreators()[slot];
    FillBenchDetectors(std::make_integer_sequence<int, kTrickDetectorCount>());
    BenchArena arena;
    if (!arena.Begin()) {
        std::printf("the arena did not load\n");
        return 1;
    }
    std::vector<CTrickList*> lists;
    std::vector<CTrick*> detectors;
    CQWorldNode* point = arena.World()->FindNodeByHash(HashName("PointA"));
    for (int i = 0; i < kPlayers; ++i) {
        CWendralPlayer* player = arena.PlayerOf(i == 0 ? "Hero" : "Hero" + std::to_string(i));
        CTrickList* list = TrickListOf(player);
        if (list == nullptr || list->count != kTrickDetectorCount) {
            std::printf("player %d has no trick list of %d detectors\n", i, int(kTrickDetectorCount));
            return 1;
        }
        // Half the players hang on the open point, so both paths of the angle run.
        player->attachPoint = i % 2 == 0 ? point : nullptr;
        player->velocity = {30.0f * float(i + 1), -20.0f, 0.0f, 0.0f};
        lists.push_back(list);
        for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
            detectors.push_back(list->slots[slot]);
    }
    const double listTime = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (CTrickList* list : lists)
            list->Update();
    });
    const double directTime = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (CTrick* detector : detectors)
            detector->Update();
    });
    const double ratio = listTime / directTime;
    std::printf("frame: %d players, %d detectors each, %d level objects\n", kPlayers, int(kTrickDetectorCount),
                kObjects);
    std::printf("trick lists: %.3f us per frame; direct calls: %.3f us; ratio %.3f, target at most %.1f: %s\n",
                listTime * 1e6, directTime * 1e6, ratio, kTarget, ratio <= kTarget ? "met" : "not met");
    for (int i = 0; i < kPlayers; ++i)
        arena.PlayerOf(i == 0 ? "Hero" : "Hero" + std::to_string(i))->attachPoint = nullptr;
    arena.End();
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
        TrickCreators()[slot] = saved[slot];
    return 0;
}
