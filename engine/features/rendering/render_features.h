#pragma once
// Features through which designers steer the world's rendering: render callbacks that run an
// action list while the world draws, and the viewports in use with their place on the screen.
// Each class is its own parameter block on the feature pattern; its execute function is in
// the engine's feature tables.

#include <cstdint>

#include "engine/features/core/engine_features.h"

class CQMode_World;

// Name hashes of the features (HashName of each name), the tables' sort keys.
constexpr uint32_t kAddRenderCallbackHash = 0xe703f691;     // faAddRenderCallback
constexpr uint32_t kRemoveRenderCallbackHash = 0x5afbc641;  // faRemoveRenderCallback
constexpr uint32_t kEnableViewportHash = 0xb943fad8;        // faEnableViewport
constexpr uint32_t kSetViewportAreaHash = 0xbedadd3f;       // faSetViewportArea

// The virtual screen a viewport area is given on: 640 by 480 units around the screen centre,
// y downwards.
constexpr float kVirtualScreenWidth = 640.0f;
constexpr float kVirtualScreenHeight = 480.0f;
// An area set by the feature is placed at once: blend kind 5 over 60.
constexpr int kViewportAreaBlendKind = 5;
constexpr float kViewportAreaBlendTime = 60.0f;
// The viewport's flag that says its area was set by a designer.
constexpr uint32_t kViewportAreaSet = 0x8;

struct AddRenderCallbackParams {
    uint32_t key;
    int32_t priority;   // its low byte, signed, is the priority
    int32_t placement;  // 0: before the items of the same priority, else after them
    CQActionListEntry* list;
};
class faAddRenderCallback : public EngineFeature<faAddRenderCallback, CQActionListEntry, AddRenderCallbackParams,
                                                 kEngineFeatureAddRenderCallback> {
public:
    static constexpr char kName[] = "faAddRenderCallback";
    static constexpr uint32_t kLayoutId = 0x00354AB2;
    static void SetDefaults(AddRenderCallbackParams* p) { *p = {}; }
    // The callback goes with the entry that owns its list, so the world never runs a freed
    // list.
    void OnRelease() override;

    // Where the last execute registered the callback: none when nothing is registered.
    CQMode_World* registeredWorld = nullptr;
    int32_t registeredKey = 0;
};

struct RemoveRenderCallbackParams {
    uint32_t key;
};
class faRemoveRenderCallback : public EngineFeature<faRemoveRenderCallback, CQActionListEntry,
                                                    RemoveRenderCallbackParams, kEngineFeatureRemoveRenderCallback> {
public:
    static constexpr char kName[] = "faRemoveRenderCallback";
    static constexpr uint32_t kLayoutId = 0xF9EA980A;
    static void SetDefaults(RemoveRenderCallbackParams* p) { *p = {}; }
};

struct EnableViewportParams {
    uint8_t viewport;
    uint8_t enable;
};
class faEnableViewport : public EngineFeature<faEnableViewport, CQActionListEntry, EnableViewportParams,
                                              kEngineFeatureEnableViewport> {
public:
    static constexpr char kName[] = "faEnableViewport";
    static constexpr uint32_t kLayoutId = 0xD65C4646;
    static void SetDefaults(EnableViewportParams* p)
    {
        *p = {};
        p->enable = 1;
    }
};

struct SetViewportAreaParams {
    uint8_t viewport;
    float left;
    float top;
    float width;
    float height;
};
class faSetViewportArea : public EngineFeature<faSetViewportArea, CQActionListEntry, SetViewportAreaParams,
                                               kEngineFeatureSetViewportArea> {
public:
    static constexpr char kName[] = "faSetViewportArea";
    static constexpr uint32_t kLayoutId = 0x7F872519;
    static void SetDefaults(SetViewportAreaParams* p)
    {
        *p = {};
        p->left = -kVirtualScreenWidth / 2.0f;
        p->top = -kVirtualScreenHeight / 2.0f;
        p->width = kVirtualScreenWidth;
        p->height = kVirtualScreenHeight;
    }
};

// The callback faAddRenderCallback registers: runs the list once, in a context naming the
// world but no node.
void RunRenderCallbackActionList(CQMode_World* world, void* list);

// The pixel rectangle {x, y, width, height} of an area of the virtual screen on a display of
// that size, each truncated toward zero.
void ViewportAreaPixels(const SetViewportAreaParams& area, int displayWidth, int displayHeight, int out[4]);

int ExecuteAddRenderCallback(CQFunctionActionParms* instance);
int ExecuteRemoveRenderCallback(CQFunctionActionParms* instance);
int ExecuteEnableViewport(CQFunctionActionParms* instance);
int ExecuteSetViewportArea(CQFunctionActionParms* instance);

FeatureParamList AddRenderCallbackParamList();
FeatureParamList RemoveRenderCallbackParamList();
FeatureParamList EnableViewportParamList();
FeatureParamList SetViewportAreaParamList();
