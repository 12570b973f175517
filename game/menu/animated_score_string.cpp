#include "game/menu/animated_score_string.h"

#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "game/world/game_helpers.h"
#include "platform/kernel/base/name_hash.h"

#include <iterator>

uint32_t CWendralAnimatedScoreString::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralAnimatedScoreString::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourStringOverlay::IsA(typeId);
}

void CWendralAnimatedScoreString::ShowScore(uint32_t score)
{
    char text[32];
    FormatScoreGrouped(text, sizeof text, score > uint32_t(kMaxShownScore) ? kMaxShownScore : int32_t(score));
    char16_t wide[32];
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < std::size(wide); ++n)
        wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    SetText(wide);
}

void CWendralAnimatedScoreString::ShowFlourish()
{
    CQWorldNode* child = node != nullptr && !node->IsNone() ? node->FirstChild().Resolve() : nullptr;
    if (child != nullptr && !child->IsNone())
        child->Show(1, 1);
}

void CWendralAnimatedScoreString::StartScoreAnimation(uint32_t score)
{
    targetScore = score;
    elapsed = 0.0f;
    animating = true;
    shownScore = targetScore;
    finished = false;
}

void CWendralAnimatedScoreString::FinishScoreAnimation()
{
    animating = false;
    finished = true;
    ShowScore(targetScore);
    ShowFlourish();
}

void CWendralAnimatedScoreString::Refresh()
{
    if (animating) {
        elapsed += timedelta;
        if (elapsed >= kScoreAnimationSeconds) {
            animating = false;
            finished = true;
            ShowFlourish();
        }
        ShowScore(shownScore);
    }
    BehaviourStringOverlay::Refresh();
}
