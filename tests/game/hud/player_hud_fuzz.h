#pragma once
// The player HUD's designer records as outside input: the player index of any byte, node
// references to the right overlay, to one of the other kind, to the HUD itself, to a player or
// to nothing, and times that are 0, negative, huge, not a number or infinite; then random game
// events with hostile values (scores, chains, pickup types, lives, counts, missing pickup
// transforms) and frames. A case fails when the trick ring or the popup turn leaves its range or
// a popup text is not terminated within its 32 characters.

#include "player_hud_rig.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace player_hud_fuzz {

using namespace player_hud_rig;

// A HUD node whose record's values are drawn from the generator.
inline NodeRecord MutatedHudNode(const std::string& prefix, std::mt19937& random)
{
    NodeRecord hud = HudNode(prefix, 0);
    const int8_t indices[] = {-128, -1, 0, 1, 2, 3, 4, 127};
    const float times[] = {0.0f, -1.0f, 1e-40f, 0.25f, 2.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    const int8_t index = indices[random() % std::size(indices)];
    float values[4];
    for (float& v : values)
        v = random() % 3 == 0 ? times[random() % std::size(times)] : 1.0f;
    // Each node field: its own part, a part of the other kind, the HUD itself, a player, nothing.
    const char* const nodeParts[] = {"Trick1", "Trick2", "Trick3", "Score",   "Lives",     "Frags",    "Panel",
                                     "Points1", "Points2", "Points3", "Points4", "Template", "ChainIcon",
                                     "ChainText", "Portrait", "Count"};
    std::vector<uint32_t> names;
    for (const char* part : nodeParts) {
        switch (random() % 8) {
        case 0:
            names.push_back(HashName((prefix + (part[0] == 'P' && part[1] == 'o' ? "Score" : "Portrait")).c_str()));
            break;
        case 1:
            names.push_back(HashName((prefix + "Hud").c_str()));
            break;
        case 2:
            names.push_back(HashName("Hero"));
            break;
        case 3:
            names.push_back(HashName("NoSuchNode"));
            break;
        default:
            names.push_back(HashName((prefix + part).c_str()));
        }
    }
    hud.instance = PlayerRecord(kPlayerHudClass, "hud data", 21, [index, values, names](DesignerDataWriter& d) {
        d.Int8(index);
        for (int i = 0; i < 3; ++i)
            d.Hash(names[i]).Int(0);
        for (float v : values)
            d.Float(v);
        for (size_t i = 3; i < names.size(); ++i)
            d.Hash(names[i]).Int(0);
    });
    return hud;
}

class HudFuzzArena : public HudRig {
public:
    // The fault of one case, "" when it passed.
    std::string Run(std::mt19937& random)
    {
        const char* const modes[] = {"", "ModeMultiDeathMatch", "ModeMultiCollecte", "WendralGameModeMultiBall"};
        Open(modes[random() % std::size(modes)], {MutatedHudNode("H0", random), MutatedHudNode("H1", random)});
        if (huds_[0] == nullptr || huds_[1] == nullptr)
            return "the arena did not load";
        const int32_t hostile[] = {INT_MIN, -1000, -1, 0, 1, 4, 5, 6, 999, 1000, 123456, INT_MAX};
        const TrickDefinition* tricks[] = {&TrickHit, &TrickGetIt, &TrickBounce, &TrickWendral, &TrickMShape};
        for (int step = 0; step < 200; ++step) {
            CWendralPlayer* who = random() % 4 == 0 ? other_ : player_;
            PlayerStatistics* statistics = StatisticsOf(who);
            switch (random() % 10) {
            case 0:
                who->score = hostile[random() % std::size(hostile)];
                PostGameEvent("OnPlayerScoreUpdate", nullptr, &who->scoreBlock);
                break;
            case 1:
                if (statistics != nullptr) {
                    statistics->block.chain = hostile[random() % std::size(hostile)];
                    statistics->block.lastPickupKind = int32_t(random() % 9) - 2;
                }
                PostGameEvent("OnPlayerScoreUpdate", nullptr, &who->scoreBlock);
                break;
            case 2:
                who->chain = hostile[random() % std::size(hostile)];
                who->lastPickupKind = int32_t(random() % 9) - 2;
                who->lastPickupTransform = random() % 3 == 0 ? nullptr : who->node->TransformField();
                PostGameEvent("OnPlayerPickupCountUpdate", nullptr, &who->pickupBlock);
                break;
            case 3:
                who->lives = hostile[random() % std::size(hostile)];
                PostGameEvent(random() % 2 == 0 ? "OnPlayerSpawn" : "OnPlayerDeath", nullptr, &who->nodeBlock);
                break;
            case 4:
                if (statistics != nullptr)
                    statistics->OnFrag(who == player_ ? other_ : player_);
                break;
            case 5: {
                CTrick* trick = nullptr;
                const TrickDefinition* wanted = tricks[random() % std::size(tricks)];
                for (CTrick* t : TrickListOf(who)->slots)
                    if (t != nullptr && t->GetDefinition() == wanted)
                        trick = t;
                if (trick != nullptr) {
                    trick->points = hostile[random() % std::size(hostile)] % 30000;
                    trick->OnPerformed();
                }
                break;
            }
            case 6: {
                GetFrameworkDebugSettings()->switches ^= random() % 4 == 0 ? kDebugSwitchSkipFrontEnd : 0;
                StartedFromLevelSelection = random() % 2 == 0;
                SetLocalUserSlot(int32_t(random() % 4), random() % 2 == 0 ? kNoUser : 0);
                start_.playerCount = hostile[random() % std::size(hostile)];
                PostGameEvent("OnGameStart", nullptr, &start_);
                break;
            }
            case 7:
                PostGameEvent(random() % 2 == 0 ? "OnGameEnd" : "OnLevelComplete", nullptr, nullptr);
                break;
            default:
                HudFrames(float(random() % 64) * timedelta);
            }
            for (CPlayerHud* hud : huds_) {
                if (hud->ringCount < 0 || hud->ringCount > kHudTrickRows)
                    return "the trick ring holds " + std::to_string(hud->ringCount) + " at step " + std::to_string(step);
                if (hud->pointsPopupIndex < 0 || hud->pointsPopupIndex >= kHudPointsPopups)
                    return "the popup turn is " + std::to_string(hud->pointsPopupIndex);
                for (int32_t i = 0; i < hud->ringCount; ++i) {
                    bool terminated = false;
                    for (char16_t c : hud->ring[i].text)
                        terminated = terminated || c == 0;
                    if (!terminated)
                        return "a trick popup's text runs past its 32 characters";
                }
            }
        }
        return "";
    }
};

// One case in its own arena; the type modules go with it, as the other arena cases leave them.
inline std::string RunPlayerHudCase(std::mt19937& random)
{
    std::string fault;
    HudFuzzArena arena;
    arena.Begin();
    fault = arena.Run(random);
    arena.End();
    return fault;
}

} // namespace player_hud_fuzz
} // namespace resource_tests
