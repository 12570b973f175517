#pragma once
// The overlay set (kind 24): the root of a tree of overlays. It gathers every overlay of its
// node's subtree into one draw ring ordered by (render priority, serial), refreshes them each
// frame parents first, and draws them in ring order with their clip rectangles. A private root
// overlay on a private node stands for the set in the tree: it heads the ring, is the parent
// of the set's direct children and takes the set node's placement.

#include "engine/overlays/behaviour_overlay.h"
#include "engine/world/world_node.h"

#include <cstdint>

namespace korvex::overlay {

// The set's scale mode at construction: each axis its own ratio.
constexpr int32_t kOverlaySetScaleEachAxis = 3;
constexpr int32_t kOverlaySetScaleByHeight = 2;

class BehaviourOverlaySet : public CQBehaviour {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourOverlaySet";

    explicit BehaviourOverlaySet(CQWorldNode* node);
    ~BehaviourOverlaySet() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    int Notify(CQMode_World* world, int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // `record` is an OverlayCreationRecord: the root's size, pivot, clip and space mode.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnSectorRefresh() override;
    // Draws the ring (the world mode asks every shown set after its viewport's passes).
    void Render2D() override;
    int CullTest(void* view, int a, int b) override;

    // Joins an overlay in ring order below the nearest overlay above it (the root at the set's
    // node).
    void AddOverlay(BehaviourOverlay* overlay);
    void RemoveOverlay(BehaviourOverlay* overlay);
    // Takes every overlay of the sibling ring from `first` down that belongs to no set, at the
    // ring's end; a node carrying a set of its own is not entered.
    void CollectOverlays(CQWorldNode* first);
    void SortRing();
    // Refresh on every behaviour of the sibling ring from `first`, each node before its
    // children; a nested set's subtree is left to that set.
    void RefreshSubtree(CQWorldNode* first);
    // The draw walk: skips, clip owners, the full rectangle restored.
    void DrawRing();
    OverlaySetScale ComputeSetScale() const;

    BehaviourOverlay* rootOverlay = nullptr;
    int32_t sortPending = 0;
    CQWorldNode privateNode;
    int32_t scaleMode = kOverlaySetScaleEachAxis;

private:
    // The private node's first-child link follows the set node's, so a walk from it reaches
    // the set's subtree.
    void RenewPrivateLink();
    // The root's placement channels from the set node's transform.
    void TakeNodePlacement();
};

// The set behaviour of a node, or null.
BehaviourOverlaySet* NodeOverlaySet(const CQWorldNode* node);

// A draw walk over ring members, one set's at a time: Begin forgets the stage-0 texture and the
// object matrix; Draw skips a member that is clear, not visible or not shown, and otherwise
// draws it inside its clip owner's rectangle (the full one again when it has none); End puts
// the full rectangle, the 3-D projection and the overlay render state back.
class OverlayDrawWalk {
public:
    void Begin();
    void Draw(BehaviourOverlay* member);
    void End();
    static bool Drawn(const BehaviourOverlay* member);

private:
    void RestoreFullRectangle();

    int full_[4] = {};
    BehaviourOverlay* clipOwner_ = nullptr;
};

// A world's shown sets drawn as one: every member by (its set node's draw layer, its priority),
// and at equal keys in set order, then ring order; a set's own ring order is never changed. The
// members of one set that follow each other are drawn as one walk. Installed as the world's
// overlay-set draw when the first set is made.
void DrawWorldOverlaySets(CQMode_World* world);
void InstallWorldOverlaySetDraw();
// The draw layer of a set: its node's foreground layer (render item kind 2), the layer the
// screen fade moves; the default layer for a node without a render item.
int SetDrawLayer(const CQWorldNode* node);

} // namespace korvex::overlay
