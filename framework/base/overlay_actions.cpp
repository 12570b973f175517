#include "framework/base/overlay_actions.h"

#include "engine/core/application.h"
#include "engine/features/feature_nodes.h"
#include "engine/features/pools/pool_features.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/item_actions.h"
#include "maths/transform.h"

using korvex::overlay::BehaviourOverlay;

namespace {

constinit HookSlot<StringOverlayHooks> g_stringHooks;

// A sibling ring longer than any world holds is a broken one: the walk stops there.
constexpr int kMostChildren = 65536;
constexpr int kNonExact = 0;

constexpr NodeValue kNoTarget{0, 0, nullptr};
constexpr NodeValue kSelfTarget{kSelfNodeHash, 1, nullptr};
constexpr RuntimeClassTarget kNoRuntimeTarget{kNoTarget, EntityClassValue{0, nullptr}};

// The overlay a node shows: its own overlay behaviour, else the root of its overlay set.
BehaviourOverlay* OverlayOrSetRoot(CQWorldNode* node)
{
    if (BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node))
        return overlay;
    korvex::overlay::BehaviourOverlaySet* set = korvex::overlay::NodeOverlaySet(node);
    return set != nullptr ? set->rootOverlay : nullptr;
}

// Each direct child of the node in sibling-ring order, from its first child until the ring
// comes round; a node without children is not visited.
template <class Visit>
void ForEachDirectChild(CQWorldNode* node, Visit visit)
{
    CQWorldNode* first = node->FirstChild().Resolve();
    CQWorldNode* child = first;
    for (int guard = 0; child != nullptr && guard < kMostChildren; ++guard) {
        visit(child);
        child = child->NextSibling().Resolve();
        if (child == first)
            break;
    }
}

float Byte(uint8_t value)
{
    return float(value);
}

// The item whose headers the header actions reach: it must have children and be an item.
CQWorldNode* HeaderItem(CQFunctionActionParms& action, NodeValue& reference)
{
    CQWorldNode* node = ResolveActionParam(action, reference);
    if (node == nullptr || node->IsNone() || node->FirstChild().Resolve() == nullptr ||
        !node->IsOfClass(kOverlayActionItemClass, kNonExact))
        return nullptr;
    return node;
}

template <class Apply>
void ForEachHeader(CQWorldNode* item, Apply apply)
{
    ForEachDirectChild(item, [&](CQWorldNode* child) {
        if (!child->IsOfClass(kOverlayActionHeaderClass, kNonExact))
            return;
        if (BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(child))
            apply(overlay);
    });
}

// The node a move acts on: resolved from the acting node, else found by its name in the
// current world and kept in the reference for the next run.
CQWorldNode* MoveTarget(CQFunctionActionParms& action, NodeValue& reference)
{
    CQWorldNode* node = ResolveActionParam(action, reference);
    if (node != nullptr && !node->IsNone())
        return node;
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || reference.nameHash == 0)
        return nullptr;
    node = world->FindNodeByHash(reference.nameHash, nullptr, nullptr, 0);
    if (node == nullptr || node->IsNone())
        return nullptr;
    // The reference keeps its name and scope and remembers the node for the next run.
    const int32_t scope = reference.scope;
    PointNodeValueAt(&reference, node);
    reference.scope = scope;
    return node;
}

// The offset of a move by its direction from the node's transform position and the
// application's half display sizes.
void ScreenMoveOffset(CQWorldNode* node, int32_t direction, float out[2])
{
    const Transform* transform = node->GetTransform(0);
    const float x = transform != nullptr ? transform->position.x : 0.0f;
    const float y = transform != nullptr ? transform->position.y : 0.0f;
    const float w = g_application != nullptr ? g_application->halfWidth : 0.0f;
    const float h = g_application != nullptr ? g_application->halfHeight : 0.0f;
    OverlayMoveOffset(direction, x, y, w, h, out);
}

} // namespace

void ApplyToRuntimeClassChildren(CQFunctionActionParms& action, RuntimeClassTarget& target, float time,
                                 void (*apply)(BehaviourOverlay*, const void*, float), const void* params)
{
    CQWorldNode* node = ResolveActionParam(action, target.targetNode);
    if (node == nullptr || node->IsNone())
        return;
    // Run at once, a tween takes no time: the plain and To forms land on their end values and
    // a From form changes nothing.
    if ((static_cast<CQActionListEntry&>(action).flags & kActionExecutingOnePass) != 0)
        time = 0.0f;
    const uint32_t classHash = target.runtimeClass.classHash;
    ForEachDirectChild(node, [&](CQWorldNode* child) {
        if (!child->IsOfClass(classHash, kNonExact))
            return;
        if (BehaviourOverlay* overlay = OverlayOrSetRoot(child))
            apply(overlay, params, time);
    });
}

void OverlayMoveOffset(int32_t direction, float x, float y, float w, float h, float out[2])
{
    float dx = 0.0f;
    float dy = 0.0f;
    switch (direction) {
    case 0:
        dy = h - y;
        break;
    case 1:
        dx = x - w;
        break;
    case 2:
        dx = w - x;
        break;
    case 3:
        dy = y - h;
        break;
    case 4:
        dx = x - w;
        dy = h - y;
        break;
    case 5:
        dx = w - x;
        dy = h - y;
        break;
    case 6:
        dx = x - w;
        dy = y - h;
        break;
    case 7:
        dx = w - x;
        dy = y - h;
        break;
    default:
        break;
    }
    out[0] = dx;
    out[1] = dy;
}

// ---- the runtime-class tweens ----

void faFramework_AlterAlpha_OnRuntimeClass::SetDefaults(AlphaTweenParams* p)
{
    *p = AlphaTweenParams{kNoRuntimeTarget, 0, 0, 1.0f, 0.0f, 0, 0, 0};
}
void faFramework_AlterAlpha_OnRuntimeClass::Apply(BehaviourOverlay* o, const AlphaTweenParams& p, float t)
{
    o->AlterAlpha(Byte(p.fromAlpha), Byte(p.toAlpha), t, p.startTime, p.curve, p.repeat, p.relative);
}

void faFramework_AlterFromAlpha_OnRuntimeClass::SetDefaults(AlphaOneWayParams* p)
{
    *p = AlphaOneWayParams{kNoRuntimeTarget, 0, 1.0f, 0, 0};
}
void faFramework_AlterFromAlpha_OnRuntimeClass::Apply(BehaviourOverlay* o, const AlphaOneWayParams& p, float t)
{
    o->AlterFromAlpha(Byte(p.alpha), t, p.curve, p.relative);
}

void faFramework_AlterToAlpha_OnRuntimeClass::SetDefaults(AlphaOneWayParams* p)
{
    *p = AlphaOneWayParams{kNoRuntimeTarget, 0, 1.0f, 0, 0};
}
void faFramework_AlterToAlpha_OnRuntimeClass::Apply(BehaviourOverlay* o, const AlphaOneWayParams& p, float t)
{
    o->AlterToAlpha(Byte(p.alpha), t, p.curve, p.relative);
}

void faFramework_AlterColour_OnRuntimeClass::SetDefaults(ColourTweenParams* p)
{
    *p = ColourTweenParams{kNoRuntimeTarget, {127, 127, 127, 127}, {127, 127, 127, 127}, 1.0f, 0.0f, 0, 0};
}
void faFramework_AlterColour_OnRuntimeClass::Apply(BehaviourOverlay* o, const ColourTweenParams& p, float t)
{
    o->AlterColour(Byte(p.from[0]), Byte(p.from[1]), Byte(p.from[2]), Byte(p.from[3]), Byte(p.to[0]), Byte(p.to[1]),
                   Byte(p.to[2]), Byte(p.to[3]), t, p.startTime, p.curve, p.repeat, 0);
}

void faFramework_AlterFromColour_OnRuntimeClass::SetDefaults(ColourOneWayParams* p)
{
    *p = ColourOneWayParams{kNoRuntimeTarget, {127, 127, 127, 127}, 1.0f, 0};
}
void faFramework_AlterFromColour_OnRuntimeClass::Apply(BehaviourOverlay* o, const ColourOneWayParams& p, float t)
{
    o->AlterFromColour(Byte(p.colour[0]), Byte(p.colour[1]), Byte(p.colour[2]), Byte(p.colour[3]), t, p.curve, 0);
}

void faFramework_AlterToColour_OnRuntimeClass::SetDefaults(ColourOneWayParams* p)
{
    *p = ColourOneWayParams{kNoRuntimeTarget, {127, 127, 127, 127}, 1.0f, 0};
}
void faFramework_AlterToColour_OnRuntimeClass::Apply(BehaviourOverlay* o, const ColourOneWayParams& p, float t)
{
    o->AlterToColour(Byte(p.colour[0]), Byte(p.colour[1]), Byte(p.colour[2]), Byte(p.colour[3]), t, p.curve, 0);
}

void faFramework_AlterRGB_OnRuntimeClass::SetDefaults(ColourTweenParams* p)
{
    *p = ColourTweenParams{kNoRuntimeTarget, {255, 255, 255, 255}, {255, 255, 255, 255}, 0.0f, 0.0f, 0, 0};
}
void faFramework_AlterRGB_OnRuntimeClass::Apply(BehaviourOverlay* o, const ColourTweenParams& p, float t)
{
    o->AlterRGB(Byte(p.from[0]), Byte(p.from[1]), Byte(p.from[2]), Byte(p.to[0]), Byte(p.to[1]), Byte(p.to[2]), t,
                p.startTime, p.curve, p.repeat, 0);
}

void faFramework_AlterFromRGB_OnRuntimeClass::SetDefaults(ColourOneWayParams* p)
{
    *p = ColourOneWayParams{kNoRuntimeTarget, {255, 255, 255, 255}, 0.0f, 0};
}
void faFramework_AlterFromRGB_OnRuntimeClass::Apply(BehaviourOverlay* o, const ColourOneWayParams& p, float t)
{
    o->AlterFromRGB(Byte(p.colour[0]), Byte(p.colour[1]), Byte(p.colour[2]), t, p.curve, 0);
}

void faFramework_AlterToRGB_OnRuntimeClass::SetDefaults(ColourOneWayParams* p)
{
    *p = ColourOneWayParams{kNoRuntimeTarget, {127, 127, 127, 0}, 0.0f, 0};
}
void faFramework_AlterToRGB_OnRuntimeClass::Apply(BehaviourOverlay* o, const ColourOneWayParams& p, float t)
{
    o->AlterToRGB(Byte(p.colour[0]), Byte(p.colour[1]), Byte(p.colour[2]), t, p.curve, 0);
}

void faFramework_AlterPosition_OnRuntimeClass::SetDefaults(PairTweenParams* p)
{
    *p = PairTweenParams{kNoRuntimeTarget, {0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f, 0.0f, 0, 0, 0};
}
void faFramework_AlterPosition_OnRuntimeClass::Apply(BehaviourOverlay* o, const PairTweenParams& p, float t)
{
    o->AlterPosition(p.from[0], p.from[1], p.to[0], p.to[1], t, p.startTime, p.curve, p.repeat, p.relative);
}

void faFramework_AlterFromPosition_OnRuntimeClass::SetDefaults(PairOneWayParams* p)
{
    *p = PairOneWayParams{kNoRuntimeTarget, {0.0f, 0.0f}, 1.0f, 0, 0};
}
void faFramework_AlterFromPosition_OnRuntimeClass::Apply(BehaviourOverlay* o, const PairOneWayParams& p, float t)
{
    o->AlterFromPosition(p.value[0], p.value[1], t, p.curve, p.relative);
}

void faFramework_AlterToPosition_OnRuntimeClass::SetDefaults(PairOneWayParams* p)
{
    *p = PairOneWayParams{kNoRuntimeTarget, {0.0f, 0.0f}, 1.0f, 0, 0};
}
void faFramework_AlterToPosition_OnRuntimeClass::Apply(BehaviourOverlay* o, const PairOneWayParams& p, float t)
{
    o->AlterToPosition(p.value[0], p.value[1], t, p.curve, p.relative);
}

void faFramework_AlterPosition_X_OnRuntimeClass::SetDefaults(SingleTweenParams* p)
{
    *p = SingleTweenParams{kNoRuntimeTarget, 0.0f, 0.0f, 1.0f, 0.0f, 0, 0, 0};
}
void faFramework_AlterPosition_X_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleTweenParams& p, float t)
{
    o->AlterPosition_X(p.from, p.to, t, p.startTime, p.curve, p.repeat, p.relative);
}

void faFramework_AlterFromPosition_X_OnRuntimeClass::SetDefaults(SingleOneWayParams* p)
{
    *p = SingleOneWayParams{kNoRuntimeTarget, 0.0f, 1.0f, 0, 0};
}
void faFramework_AlterFromPosition_X_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleOneWayParams& p, float t)
{
    o->AlterFromPosition_X(p.value, t, p.curve, p.relative);
}

void faFramework_AlterToPosition_X_OnRuntimeClass::SetDefaults(SingleOneWayParams* p)
{
    *p = SingleOneWayParams{kNoRuntimeTarget, 0.0f, 1.0f, 0, 0};
}
void faFramework_AlterToPosition_X_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleOneWayParams& p, float t)
{
    o->AlterToPosition_X(p.value, t, p.curve, p.relative);
}

void faFramework_AlterPosition_Y_OnRuntimeClass::SetDefaults(SingleTweenParams* p)
{
    *p = SingleTweenParams{kNoRuntimeTarget, 0.0f, 0.0f, 1.0f, 0.0f, 0, 0, 0};
}
void faFramework_AlterPosition_Y_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleTweenParams& p, float t)
{
    o->AlterPosition_Y(p.from, p.to, t, p.startTime, p.curve, p.repeat, p.relative);
}

void faFramework_AlterFromPosition_Y_OnRuntimeClass::SetDefaults(SingleOneWayParams* p)
{
    *p = SingleOneWayParams{kNoRuntimeTarget, 0.0f, 1.0f, 0, 0};
}
void faFramework_AlterFromPosition_Y_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleOneWayParams& p, float t)
{
    o->AlterFromPosition_Y(p.value, t, p.curve, p.relative);
}

void faFramework_AlterToPosition_Y_OnRuntimeClass::SetDefaults(SingleOneWayParams* p)
{
    *p = SingleOneWayParams{kNoRuntimeTarget, 0.0f, 1.0f, 0, 0};
}
void faFramework_AlterToPosition_Y_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleOneWayParams& p, float t)
{
    o->AlterToPosition_Y(p.value, t, p.curve, p.relative);
}

void faFramework_AlterScale_OnRuntimeClass::SetDefaults(PairTweenParams* p)
{
    *p = PairTweenParams{kNoRuntimeTarget, {1.0f, 1.0f}, {1.0f, 1.0f}, 1.0f, 0.0f, 0, 0, 0};
}
void faFramework_AlterScale_OnRuntimeClass::Apply(BehaviourOverlay* o, const PairTweenParams& p, float t)
{
    o->AlterScale(p.from[0], p.from[1], p.to[0], p.to[1], t, p.startTime, p.curve, p.repeat, p.relative);
}

void faFramework_AlterFromScale_OnRuntimeClass::SetDefaults(PairOneWayParams* p)
{
    *p = PairOneWayParams{kNoRuntimeTarget, {1.0f, 1.0f}, 1.0f, 0, 0};
}
void faFramework_AlterFromScale_OnRuntimeClass::Apply(BehaviourOverlay* o, const PairOneWayParams& p, float t)
{
    o->AlterFromScale(p.value[0], p.value[1], t, p.curve, p.relative);
}

void faFramework_AlterToScale_OnRuntimeClass::SetDefaults(PairOneWayParams* p)
{
    *p = PairOneWayParams{kNoRuntimeTarget, {1.0f, 1.0f}, 1.0f, 0, 0};
}
void faFramework_AlterToScale_OnRuntimeClass::Apply(BehaviourOverlay* o, const PairOneWayParams& p, float t)
{
    o->AlterToScale(p.value[0], p.value[1], t, p.curve, p.relative);
}

void faFramework_AlterOrientation_OnRuntimeClass::SetDefaults(SingleTweenParams* p)
{
    *p = SingleTweenParams{kNoRuntimeTarget, 0.0f, 0.0f, 1.0f, 0.0f, 0, 0, 0};
}
void faFramework_AlterOrientation_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleTweenParams& p, float t)
{
    o->AlterOrientation(p.from, p.to, t, p.startTime, p.curve, p.repeat, p.relative);
}

void faFramework_AlterFromOrientation_OnRuntimeClass::SetDefaults(SingleOneWayParams* p)
{
    *p = SingleOneWayParams{kNoRuntimeTarget, 0.0f, 1.0f, 0, 0};
}
void faFramework_AlterFromOrientation_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleOneWayParams& p,
                                                           float t)
{
    o->AlterFromOrientation(p.value, t, p.curve, p.relative);
}

void faFramework_AlterToOrientation_OnRuntimeClass::SetDefaults(SingleOneWayParams* p)
{
    *p = SingleOneWayParams{kNoRuntimeTarget, 0.0f, 1.0f, 0, 0};
}
void faFramework_AlterToOrientation_OnRuntimeClass::Apply(BehaviourOverlay* o, const SingleOneWayParams& p, float t)
{
    o->AlterToOrientation(p.value, t, p.curve, p.relative);
}

// ---- the headers, the moves and the string change ----

void faFramework_Highlight_MenuItemHeader::SetDefaults(HeaderHighlightParams* p)
{
    *p = HeaderHighlightParams{kSelfTarget, {255, 255, 255, 255}, {255, 255, 255, 255}, 0.5f, 0.0f, 0, 2};
}

void faFramework_Reset_MenuItemHeader::SetDefaults(HeaderResetParams* p)
{
    *p = HeaderResetParams{kSelfTarget, {255, 255, 255, 255}, 0.5f, 0};
}

void faFramework_MoveOverlayOnScreen::SetDefaults(MoveOverlayParams* p)
{
    *p = MoveOverlayParams{kSelfTarget, 2, 1.0f, 2};
}

void faFramework_MoveOverlayOffScreen::SetDefaults(MoveOverlayParams* p)
{
    *p = MoveOverlayParams{kSelfTarget, 1, 1.0f, 2};
}

void faFramework_MoveOverlayPosition::SetDefaults(MoveOverlayPositionParams* p)
{
    *p = MoveOverlayPositionParams{kSelfTarget, 0.0f, 0.0f, 1.0f, 2};
}

void faFramework_SetStringOverlay::SetDefaults(SetStringOverlayParams* p)
{
    *p = SetStringOverlayParams{kNoTarget, AssetAttributeValue{0, 0}, 0.2f, 0, 0};
}

int ExecuteHighlightMenuItemHeader(CQFunctionActionParms* entry)
{
    if (entry == nullptr)
        return 0;
    HeaderHighlightParams& p = static_cast<faFramework_Highlight_MenuItemHeader*>(entry)->params;
    if (CQWorldNode* item = HeaderItem(*entry, p.itemNode))
        ForEachHeader(item, [&](BehaviourOverlay* header) {
            header->AlterColour(Byte(p.fromRGB[0]), Byte(p.fromRGB[1]), Byte(p.fromRGB[2]), Byte(p.fromRGB[3]),
                                Byte(p.toRGB[0]), Byte(p.toRGB[1]), Byte(p.toRGB[2]), Byte(p.toRGB[3]), p.time,
                                p.startTime, p.curve, p.repeat, 0);
        });
    return 0;
}

int ExecuteResetMenuItemHeader(CQFunctionActionParms* entry)
{
    if (entry == nullptr)
        return 0;
    HeaderResetParams& p = static_cast<faFramework_Reset_MenuItemHeader*>(entry)->params;
    if (CQWorldNode* item = HeaderItem(*entry, p.itemNode))
        ForEachHeader(item, [&](BehaviourOverlay* header) {
            header->AlterToColour(Byte(p.toRGB[0]), Byte(p.toRGB[1]), Byte(p.toRGB[2]), Byte(p.toRGB[3]), p.time,
                                  p.curve, 0);
        });
    return 0;
}

namespace {

template <class Action>
int ExecuteScreenMove(CQFunctionActionParms* entry, bool onScreen)
{
    if (entry == nullptr)
        return 0;
    MoveOverlayParams& p = static_cast<Action*>(entry)->params;
    CQWorldNode* node = MoveTarget(*entry, p.targetNode);
    BehaviourOverlay* overlay = node != nullptr ? OverlayOrSetRoot(node) : nullptr;
    if (overlay == nullptr)
        return 0;
    float offset[2];
    ScreenMoveOffset(node, p.direction, offset);
    if (onScreen)
        overlay->AlterFromPosition(offset[0], offset[1], p.moveTime, p.curve, 1);
    else
        overlay->AlterToPosition(offset[0], offset[1], p.moveTime, p.curve, 1);
    return 0;
}

} // namespace

int ExecuteMoveOverlayOnScreen(CQFunctionActionParms* entry)
{
    return ExecuteScreenMove<faFramework_MoveOverlayOnScreen>(entry, true);
}

int ExecuteMoveOverlayOffScreen(CQFunctionActionParms* entry)
{
    return ExecuteScreenMove<faFramework_MoveOverlayOffScreen>(entry, false);
}

int ExecuteMoveOverlayPosition(CQFunctionActionParms* entry)
{
    if (entry == nullptr)
        return 0;
    MoveOverlayPositionParams& p = static_cast<faFramework_MoveOverlayPosition*>(entry)->params;
    CQWorldNode* node = MoveTarget(*entry, p.targetNode);
    if (BehaviourOverlay* overlay = node != nullptr ? OverlayOrSetRoot(node) : nullptr)
        overlay->AlterToPosition(p.offsetX, p.offsetY, p.moveTime, p.curve, 1);
    return 0;
}

StringOverlayHooks& GetStringOverlayHooks()
{
    return g_stringHooks.Get();
}

StringOverlayHooks* SetStringOverlayHooks(StringOverlayHooks* hooks)
{
    return g_stringHooks.Set(hooks);
}

int ExecuteSetStringOverlay(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetStringOverlayHooks().SetStringOverlay(*static_cast<faFramework_SetStringOverlay*>(entry));
    return 0;
}
