#pragma once
// A stand-in for the online layer, installed for its lifetime: it answers the sign-in state
// and the achievement queries the test sets, records every unlock and keeps the achievement
// callback so the test can raise the online layer's events. Whether achievements are offered
// goes through the layer's own feature-disable word, put back as it was at the end.

#include "framework/online/online_layer_stand_in.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace test_support {

class OnlineLayerRecorder : public OnlineLayerPort {
public:
    OnlineLayerRecorder();
    ~OnlineLayerRecorder() override;
    OnlineLayerRecorder(const OnlineLayerRecorder&) = delete;
    OnlineLayerRecorder& operator=(const OnlineLayerRecorder&) = delete;

    int32_t GetSignInState() override;
    int32_t GetAchievementState(uint32_t onlineId, int32_t achievement) override;
    void UnlockAchievement(int32_t padKey, int32_t achievement) override;
    void SetAchievementCallback(OnlineAchievementCallback callback, void* context) override;
    bool IsPlayerAvailable(uint32_t onlineId) override { return availablePlayers.count(onlineId) != 0; }
    bool HasAchievement(int32_t achievement) override { return achievement >= 0 && achievement < achievementCount; }

    // Calls the installed achievement callback (nothing when none); false when there is none.
    bool RaiseAchievementEvent(int32_t padKey, int32_t value, int32_t kind);
    // Offers achievements or not (they are offered from the start).
    void SetAchievementsEnabled(bool enabled);

    int32_t signInState = kSignInNone;
    int signInQueries = 0;
    // (online id, achievement) -> answer; absent pairs answer 0.
    std::map<std::pair<uint32_t, int32_t>, int32_t> achievementStates;
    // (pad key, achievement) in call order.
    std::vector<std::pair<int32_t, int32_t>> unlocks;
    // Players whose statistics are available, and how many achievements exist.
    std::set<uint32_t> availablePlayers;
    int32_t achievementCount = 12;
    OnlineAchievementCallback callback = nullptr;
    void* callbackContext = nullptr;
    int callbackSets = 0;

private:
    OnlineLayerPort* previous_ = nullptr;
    uint32_t savedFeatureDisable_ = 0;
};

} // namespace test_support
