// A world's shown overlay sets drawn as one ordered list of their members, so that an overlay
// of one set can lie over an overlay of another set found before it: by the sets' draw layers
// first, then by the overlays' priorities.

#include "engine/overlays/overlay_set.h"

#include "engine/world/node_data_pools.h"
#include "engine/world/overlay_set_draw_hooks.h"
#include "engine/world/world_mode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvex::overlay {
namespace {

// The render item kind whose layer orders the sets.
constexpr int kSetLayerKind = 2;
// Key bits: the layer and the priority, each moved to 0..255, above the gather order.
constexpr int kKeyLayerShift = 48;
constexpr int kKeyPriorityShift = 40;
constexpr int kSignedByteBias = 128;
constexpr int8_t kLowestPriority = int8_t(-128);

// One member of a set, or (member null) a kind-24 behaviour that is not a set, drawn whole.
struct DrawEntry {
    uint64_t key;
    BehaviourOverlay* member;
    CQBehaviour* owner;
};

uint64_t DrawKey(int layer, int8_t priority, uint64_t order)
{
    return uint64_t(layer + kSignedByteBias) << kKeyLayerShift |
           uint64_t(int(priority) + kSignedByteBias) << kKeyPriorityShift | order;
}

// The entries of the draws in progress: a draw's own run starts where the list ended when it
// began, so a draw started from inside another (a member drawing a world) leaves it whole. Kept
// between frames so a frame allocates nothing once the list is large enough.
std::vector<DrawEntry>& Entries()
{
    static std::vector<DrawEntry> entries;
    return entries;
}

struct Gathering {
    size_t base;
    // The entries' keys have come in ascending order so far.
    bool ordered;
    // The gather order of the next set's first member.
    uint64_t next;
};

void Push(Gathering& g, const DrawEntry& entry)
{
    std::vector<DrawEntry>& entries = Entries();
    if (entries.size() > g.base && entries.back().key > entry.key)
        g.ordered = false;
    entries.push_back(entry);
}

void GatherSet(CQBehaviour* behaviour, void* user)
{
    Gathering& g = *static_cast<Gathering*>(user);
    const int layer = SetDrawLayer(behaviour->node);
    if (!behaviour->IsA(BehaviourOverlaySet::GetTypeId())) {
        Push(g, DrawEntry{DrawKey(layer, kLowestPriority, g.next++), nullptr, behaviour});
        return;
    }
    auto* set = static_cast<BehaviourOverlaySet*>(behaviour);
    BehaviourOverlay* root = set->rootOverlay;
    if (root == nullptr)
        return;
    if (set->sortPending != 0) {
        set->SortRing();
        set->sortPending = 0;
    }
    // A member's key priority never falls below an earlier member's, so the ring's own order
    // holds. The root draws nothing; it opens the set's walk just before its first member.
    int8_t priority = root->next != root ? root->next->renderPriority : kLowestPriority;
    Push(g, DrawEntry{DrawKey(layer, priority, g.next++), root, set});
    for (BehaviourOverlay* member = root->next; member != root; member = member->next) {
        priority = std::max(priority, member->renderPriority);
        if (OverlayDrawWalk::Drawn(member))
            Push(g, DrawEntry{DrawKey(layer, priority, g.next++), member, set});
    }
}

class WorldOverlaySetDraw : public OverlaySetDrawPort {
public:
    void DrawOverlaySets(CQMode_World* world) override { DrawWorldOverlaySets(world); }
};

WorldOverlaySetDraw g_worldDraw;

} // namespace

int SetDrawLayer(const CQWorldNode* node)
{
    const NodeRenderItem* item = node != nullptr && !node->IsNone() ? node->RenderItem() : nullptr;
    return item != nullptr ? item->layers[kSetLayerKind] : kRenderLayerDefaults[kSetLayerKind];
}

void DrawWorldOverlaySets(CQMode_World* world)
{
    std::vector<DrawEntry>& entries = Entries();
    Gathering g{entries.size(), true, 0};
    world->VisitDrawnOverlaySets(GatherSet, &g);
    if (!g.ordered)
        std::sort(entries.begin() + std::ptrdiff_t(g.base), entries.end(),
                  [](const DrawEntry& a, const DrawEntry& b) { return a.key < b.key; });
    OverlayDrawWalk walk;
    const CQBehaviour* walking = nullptr;
    // By index and by value: a draw inside a member's may grow the list.
    for (size_t i = g.base; i < Entries().size(); ++i) {
        const DrawEntry entry = Entries()[i];
        if (entry.owner != walking && walking != nullptr) {
            walk.End();
            walking = nullptr;
        }
        if (entry.member == nullptr) {
            entry.owner->Render2D();
            continue;
        }
        if (walking == nullptr) {
            walk.Begin();
            walking = entry.owner;
        }
        walk.Draw(entry.member);
    }
    if (walking != nullptr)
        walk.End();
    Entries().resize(g.base);
}

void InstallWorldOverlaySetDraw()
{
    static const bool installed = (SetOverlaySetDrawPort(&g_worldDraw), true);
    (void)installed;
}

} // namespace korvex::overlay
