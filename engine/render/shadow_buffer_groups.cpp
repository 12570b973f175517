#include "engine/render/shadow_buffer_groups.h"

#include <algorithm>
#include <utility>

namespace {

constexpr float kPercent = 100.0f;

bool AnyProjectorEnabled(const ShadowLightGroup& g)
{
    for (const ScreenShadowLight* light : g.lights)
        if (light->ProjectorEnabled())
            return true;
    return false;
}

uint32_t HighestPriority(const ShadowLightGroup& g)
{
    uint32_t p = 0;
    for (const ScreenShadowLight* light : g.lights)
        p = std::max(p, light->Priority());
    return p;
}

float WeightSum(const ShadowLightGroup& g)
{
    float sum = 0.0f;
    for (const ScreenShadowLight* light : g.lights)
        sum += std::min(1.0f, light->Weight(0));
    return sum;
}

void SwapGroups(ShadowLightGroup& a, ShadowLightGroup& b)
{
    ShadowLightGroup held = std::move(a);
    a = std::move(b);
    b = std::move(held);
}

} // namespace

bool ShadowGroupBefore(const ShadowLightGroup& a, const ShadowLightGroup& b, bool byWeight)
{
    const bool aLive = AnyProjectorEnabled(a);
    const bool bLive = AnyProjectorEnabled(b);
    if (aLive != bLive)
        return aLive;
    const bool aKeyed = a.key != kShadowGroupNoKey;
    const bool bKeyed = b.key != kShadowGroupNoKey;
    if (aKeyed != bKeyed)
        return aKeyed;
    if (byWeight)
        return WeightSum(a) > WeightSum(b);
    return HighestPriority(a) > HighestPriority(b);
}

void SortShadowGroups(ShadowLightGroup* groups, int count, bool byWeight)
{
    if (count < 2)
        return;
    const int last = count - 1;
    const int middle = count / 2;
    // The median of the first, middle and last under the order.
    int pivot = middle;
    const auto before = [&](int i, int j) { return ShadowGroupBefore(groups[i], groups[j], byWeight); };
    if (before(0, middle) != before(0, last))
        pivot = 0;
    else if (before(last, 0) != before(last, middle))
        pivot = last;
    SwapGroups(groups[pivot], groups[last]);
    int store = 0;
    for (int i = 0; i < last; ++i) {
        if (before(i, last)) {
            if (i != store)
                SwapGroups(groups[i], groups[store]);
            ++store;
        }
    }
    if (store != last)
        SwapGroups(groups[store], groups[last]);
    SortShadowGroups(groups, store, byWeight);
    SortShadowGroups(groups + store + 1, count - store - 1, byWeight);
}

ScreenShadowChannels::ScreenShadowChannels(uint32_t bufferCount) : entries_(size_t(bufferCount) * kShadowBufferChannels)
{
}

void ScreenShadowChannels::Assign(ScreenShadowLight* const* lights, uint32_t count, bool sortByWeight)
{
    // Groups keep their arrays' room from frame to frame; only the count of those in use moves.
    size_t used = 0;
    if (groups_.size() < count)
        groups_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        ScreenShadowLight* light = lights[i];
        ShadowLightGroup* home = nullptr;
        if (light->HasKey()) {
            for (size_t g = 0; g < used && home == nullptr; ++g)
                if (groups_[g].key != kShadowGroupNoKey && groups_[g].key == light->Key())
                    home = &groups_[g];
        }
        if (home == nullptr) {
            home = &groups_[used++];
            home->lights.clear();
            home->key = light->HasKey() ? light->Key() : kShadowGroupNoKey;
        }
        home->lights.push_back(light);
    }
    if (used > entries_.size())
        SortShadowGroups(groups_.data(), int(used), sortByWeight);
    size_t g = 0;
    for (; g < used && g < entries_.size(); ++g) {
        entries_[g].key = groups_[g].key;
        entries_[g].lights.assign(groups_[g].lights.begin(), groups_[g].lights.end());
    }
    for (size_t e = g; e < entries_.size(); ++e) {
        entries_[e].lights.clear();
        entries_[e].key = kShadowGroupNoKey;
    }
    for (; g < used; ++g)
        withoutChannel.insert(withoutChannel.end(), groups_[g].lights.begin(), groups_[g].lights.end());
}

uint32_t ScreenShadowChannels::ChannelCount() const
{
    uint32_t n = 0;
    while (n < kShadowBufferChannels && n < entries_.size() && !entries_[n].lights.empty())
        ++n;
    return n;
}

const ShadowLightGroup& ScreenShadowChannels::Channel(uint32_t buffer, uint32_t channel) const
{
    static const ShadowLightGroup kEmpty{};
    const size_t at = size_t(buffer) * kShadowBufferChannels + channel;
    return channel < kShadowBufferChannels && at < entries_.size() ? entries_[at] : kEmpty;
}

void ScreenShadowChannels::ClearGroups()
{
    for (ShadowLightGroup& e : entries_) {
        e.lights.clear();
        e.key = kShadowGroupNoKey;
    }
    withoutChannel.clear();
}

float ShadowBlurDepthValue(bool relative, float depth, float percent, float viewNear, float viewFar)
{
    return relative ? (viewFar - viewNear) / kPercent * percent : depth;
}
