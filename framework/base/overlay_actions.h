#pragma once
// The overlay actions of menu lists: tweens of the overlays under a node's direct children of
// one designer class (alpha, colour, RGB, position, scale and turn, each from-to, from or to),
// the item header's pulse and its reset, the three overlay moves (on and off the screen by a
// direction, by an offset), and the string change that the main menus' request queue fades in.
// Each starts its tween and returns at once: the overlays animate themselves. The string change
// needs the menus' queue and string tables, above this layer, so it runs through a hook.

#include <cstdint>

#include "engine/core/port_slot.h"
#include "framework/base/framework_features.h"

namespace korvex::overlay {
class BehaviourOverlay;
}

// Every runtime-class tween begins with its target and the class its children must have.
struct RuntimeClassTarget {
    NodeValue targetNode;             // TargetNode 0x13b1857d
    EntityClassValue runtimeClass;    // RuntimeClass 0x92a85acd: its class-name hash is used
};
// The alpha bytes from and to, as the designer gives them (127 full).
struct AlphaTweenParams {
    RuntimeClassTarget target;
    uint8_t fromAlpha;  // FromAlpha 0xae1245a3
    uint8_t toAlpha;    // ToAlpha 0xa58664ae
    float time;         // Time 0xd38b5d87, seconds
    float startTime;    // StartTime 0xd48bd886
    int32_t curve;      // Curve 0x00330205
    int32_t repeat;     // Repeat 0xedde02f0
    uint8_t relative;   // Relative 0x139e8690
};
struct AlphaOneWayParams {
    RuntimeClassTarget target;
    uint8_t alpha;  // FromAlpha or ToAlpha
    float time;
    int32_t curve;
    uint8_t relative;
};
// Colour (four bytes) or RGB (the first three of four) from and to.
struct ColourTweenParams {
    RuntimeClassTarget target;
    uint8_t from[4];  // FromColour 0xf9e0c569 or FromRGB 0x3b7c582b
    uint8_t to[4];    // ToColour 0x468a0308 or ToRGB 0xe0e99943
    float time;
    float startTime;
    int32_t curve;
    int32_t repeat;
};
struct ColourOneWayParams {
    RuntimeClassTarget target;
    uint8_t colour[4];  // FromColour, ToColour, or RGB 0x30eddda8
    float time;
    int32_t curve;
};
// Two floats from and to: position (FromX 0x033374a2, FromY 0x07f26915, ToX 0xb9ca28dd, ToY
// 0xbd0b356a) or scale (the same keys).
struct PairTweenParams {
    RuntimeClassTarget target;
    float from[2];
    float to[2];
    float time;
    float startTime;
    int32_t curve;
    int32_t repeat;
    uint8_t relative;
};
struct PairOneWayParams {
    RuntimeClassTarget target;
    float value[2];
    float time;
    int32_t curve;
    uint8_t relative;
};
// One float from and to: an x or y position, or a turn (FromAngle 0x887c075b, ToAngle
// 0xec0d56c5) in degrees.
struct SingleTweenParams {
    RuntimeClassTarget target;
    float from;
    float to;
    float time;
    float startTime;
    int32_t curve;
    int32_t repeat;
    uint8_t relative;
};
struct SingleOneWayParams {
    RuntimeClassTarget target;
    float value;
    float time;
    int32_t curve;
    uint8_t relative;
};

// A runtime-class tween: its block, its defaults and the overlay operation it calls on each
// matching child's overlay with the time the run gives it.
#define FRAMEWORK_RUNTIME_CLASS_TWEEN(ClassName, Params, Hash)                                      \
    class ClassName : public FrameworkActionClass<ClassName, Params, Hash> {                       \
    public:                                                                                        \
        static constexpr char kName[] = #ClassName;                                                \
        static void SetDefaults(Params* p);                                                        \
        static void Apply(korvex::overlay::BehaviourOverlay* overlay, const Params& p, float time); \
    };

FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterAlpha_OnRuntimeClass, AlphaTweenParams, 0x5b35a711)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterFromAlpha_OnRuntimeClass, AlphaOneWayParams, 0x1b73ce33)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterToAlpha_OnRuntimeClass, AlphaOneWayParams, 0x9af0f970)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterColour_OnRuntimeClass, ColourTweenParams, 0x4d79c06f)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterFromColour_OnRuntimeClass, ColourOneWayParams, 0x3f969218)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterToColour_OnRuntimeClass, ColourOneWayParams, 0xd16c2c41)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterRGB_OnRuntimeClass, ColourTweenParams, 0x74cda716)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterFromRGB_OnRuntimeClass, ColourOneWayParams, 0x472258af)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterToRGB_OnRuntimeClass, ColourOneWayParams, 0x430c38a5)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterPosition_OnRuntimeClass, PairTweenParams, 0x3822c09a)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterFromPosition_OnRuntimeClass, PairOneWayParams, 0x46f50428)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterToPosition_OnRuntimeClass, PairOneWayParams, 0xd26951f1)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterPosition_X_OnRuntimeClass, SingleTweenParams, 0x6f8f859e)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterFromPosition_X_OnRuntimeClass, SingleOneWayParams, 0xbacba3ff)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterToPosition_X_OnRuntimeClass, SingleOneWayParams, 0x28fa6127)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterPosition_Y_OnRuntimeClass, SingleTweenParams, 0x40383aa4)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterFromPosition_Y_OnRuntimeClass, SingleOneWayParams, 0x957c1cc5)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterToPosition_Y_OnRuntimeClass, SingleOneWayParams, 0x074dde1d)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterScale_OnRuntimeClass, PairTweenParams, 0x4845fd42)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterFromScale_OnRuntimeClass, PairOneWayParams, 0x08039460)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterToScale_OnRuntimeClass, PairOneWayParams, 0x8980a323)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterOrientation_OnRuntimeClass, SingleTweenParams, 0x593233d0)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterFromOrientation_OnRuntimeClass, SingleOneWayParams, 0x1b4a7252)
FRAMEWORK_RUNTIME_CLASS_TWEEN(faFramework_AlterToOrientation_OnRuntimeClass, SingleOneWayParams, 0x0617aaa2)

#undef FRAMEWORK_RUNTIME_CLASS_TWEEN

// The item header's pulse and its reset.
struct HeaderHighlightParams {
    NodeValue itemNode;  // ItemNode 0x8639986b, "$self" (scope 1)
    uint8_t fromRGB[4];  // FromRGB
    uint8_t toRGB[4];    // ToRGB
    float time;
    float startTime;
    int32_t curve;
    int32_t repeat;
};
struct HeaderResetParams {
    NodeValue itemNode;
    uint8_t toRGB[4];
    float time;
    int32_t curve;
};
struct MoveOverlayParams {
    NodeValue targetNode;  // TargetNode, "$self" (scope 1)
    int32_t direction;     // Direction 0x2f5aa7e5: 0 to 7, any other value moves nothing
    float moveTime;        // MoveTime 0x1cd5725f, seconds
    int32_t curve;
};
struct MoveOverlayPositionParams {
    NodeValue targetNode;
    float offsetX;  // OffsetX 0x9b6d4007
    float offsetY;  // OffsetY 0xd43a2816
    float moveTime;
    int32_t curve;
};
struct SetStringOverlayParams {
    NodeValue stringOverlayNode;  // StringOverlayNode 0xb7cb9016
    AssetAttributeValue text;     // Text 0xe664bbec: {string table's name hash, entry key}
    float fadeTime;               // FadeTime 0xfe3d5014, seconds
    int32_t fadeMode;             // FadeMode 0xca759d7c, the fade's tween mode
    uint8_t forceUpdate;          // ForceUpdate 0x29baeba6
};

#define FRAMEWORK_OVERLAY_ACTION(ClassName, Params, Hash)                               \
    class ClassName : public FrameworkActionClass<ClassName, Params, Hash> {           \
    public:                                                                            \
        static constexpr char kName[] = #ClassName;                                    \
        static void SetDefaults(Params* p);                                            \
    };

FRAMEWORK_OVERLAY_ACTION(faFramework_Highlight_MenuItemHeader, HeaderHighlightParams, 0x443adf88)
FRAMEWORK_OVERLAY_ACTION(faFramework_Reset_MenuItemHeader, HeaderResetParams, 0x4a598548)
FRAMEWORK_OVERLAY_ACTION(faFramework_MoveOverlayOnScreen, MoveOverlayParams, 0xd5e7d8c2)
FRAMEWORK_OVERLAY_ACTION(faFramework_MoveOverlayOffScreen, MoveOverlayParams, 0x5a3317f0)
FRAMEWORK_OVERLAY_ACTION(faFramework_MoveOverlayPosition, MoveOverlayPositionParams, 0x5541665e)
FRAMEWORK_OVERLAY_ACTION(faFramework_SetStringOverlay, SetStringOverlayParams, 0x94724a9c)

#undef FRAMEWORK_OVERLAY_ACTION

// The designer classes the header actions test.
constexpr uint32_t kOverlayActionItemClass = 0x62649d09;    // Framework_MenuItem
constexpr uint32_t kOverlayActionHeaderClass = 0xe8e2ed43;  // Framework_MenuItem_ItemHeader

// The offset of an on- or off-screen move by direction, for a node at (x, y) on a display of
// half sizes (w, h); a direction outside 0 to 7 gives no offset.
void OverlayMoveOffset(int32_t direction, float x, float y, float w, float h, float out[2]);

// The string change's work, the menu layer's: until it fills the hook the action does nothing.
class StringOverlayHooks {
public:
    virtual ~StringOverlayHooks() = default;
    virtual void SetStringOverlay(faFramework_SetStringOverlay& /*action*/) {}
};
StringOverlayHooks& GetStringOverlayHooks();
// Installs the hooks (null puts the fallback back); answers the previous ones.
StringOverlayHooks* SetStringOverlayHooks(StringOverlayHooks* hooks);

// The execute functions of the rows.
template <class Action>
int ExecuteRuntimeClassTween(CQFunctionActionParms* entry);
int ExecuteHighlightMenuItemHeader(CQFunctionActionParms* entry);
int ExecuteResetMenuItemHeader(CQFunctionActionParms* entry);
int ExecuteMoveOverlayOnScreen(CQFunctionActionParms* entry);
int ExecuteMoveOverlayOffScreen(CQFunctionActionParms* entry);
int ExecuteMoveOverlayPosition(CQFunctionActionParms* entry);
int ExecuteSetStringOverlay(CQFunctionActionParms* entry);

// The tweens' walk over the direct children of the class: the overlay of each (its own, else
// its overlay set's), visited with the block's values and the run's time (0 when the entry
// runs in one pass).
void ApplyToRuntimeClassChildren(CQFunctionActionParms& action, RuntimeClassTarget& target, float time,
                                 void (*apply)(korvex::overlay::BehaviourOverlay*, const void*, float),
                                 const void* params);

template <class Action>
int ExecuteRuntimeClassTween(CQFunctionActionParms* entry)
{
    if (entry == nullptr)
        return 0;
    auto& p = static_cast<Action*>(entry)->params;
    ApplyToRuntimeClassChildren(
        *entry, p.target, p.time,
        [](korvex::overlay::BehaviourOverlay* overlay, const void* params, float time) {
            Action::Apply(overlay, *static_cast<const typename Action::Params*>(params), time);
        },
        &p);
    return 0;
}
