#pragma once
// Features through which designers steer the world's rendering: render callbacks that run an
// action list while the world draws, and the viewports in use with their place on the screen.
// Each class is its own parameter block on the feature pattern; its execute function is in
// the engine's feature tables.

#include <cstdint>

#include "engine/designer/action_context.h"
#include "engine/features/engine_features.h"
#include "engine/features/logic/logic_features.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"

class CQMode_World;
struct bdMaterial;

// Name hashes of the features (HashName of each name), the tables' sort keys.
constexpr uint32_t kAddRenderCallbackHash = 0xe703f691;     // faAddRenderCallback
constexpr uint32_t kRemoveRenderCallbackHash = 0x5afbc641;  // faRemoveRenderCallback
constexpr uint32_t kEnableViewportHash = 0xb943fad8;        // faEnableViewport
constexpr uint32_t kSetViewportAreaHash = 0xbedadd3f;       // faSetViewportArea
constexpr uint32_t kEnableStencilShadowsHash = 0xf81fa792;          // faEnableStencilShadows
constexpr uint32_t kDisableStencilShadowsHash = 0x1925d0ea;         // faDisableStencilShadows
constexpr uint32_t kEnablePostProcessingPipelineHash = 0xd96ce2b1;  // faEnablePostProcessingPipeline
constexpr uint32_t kSetDLAAHighPrePassShaderConstantsHash = 0xe2cceb55;  // FaZvRenderSetDLAAHighPrePassShaderConstants
constexpr uint32_t kSetDLAAMainPassShaderConstantsHash = 0xea2b82dd;     // FaZvRenderSetDLAAMainPassShaderConstants
constexpr uint32_t kSetEDAAShaderConstantsHash = 0x4b4974b2;             // FaZvRenderSetEDAAShaderConstants
constexpr uint32_t kSetFXAAShaderConstantsHash = 0x7137c17f;             // FaZvRenderSetFXAAShaderConstants
constexpr uint32_t kSetFXAAv3ShaderConstantsHash = 0x2ae445eb;           // FaZvRenderSetFXAAv3ShaderConstants

// The shade's alpha the display's colour tables serve.
constexpr int32_t kShadeAlphaMax = 255;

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

struct EnableStencilShadowsParams {
    float extrudeY;  // stored as the second component of cExtrude
    float extrudeX;  // the first
};
class faEnableStencilShadows : public EngineFeature<faEnableStencilShadows, CQActionListEntry,
                                                    EnableStencilShadowsParams, kEngineFeatureEnableStencilShadows> {
public:
    static constexpr char kName[] = "faEnableStencilShadows";
    static constexpr uint32_t kLayoutId = 0x87CC467D;
    static void SetDefaults(EnableStencilShadowsParams* p)
    {
        *p = {};
        p->extrudeX = 5000.0f;
    }
};

struct DisableStencilShadowsParams {
    int32_t alpha;
};
class faDisableStencilShadows : public EngineFeature<faDisableStencilShadows, CQActionListEntry,
                                                     DisableStencilShadowsParams, kEngineFeatureDisableStencilShadows> {
public:
    static constexpr char kName[] = "faDisableStencilShadows";
    static constexpr uint32_t kLayoutId = 0x1C82FE6B;
    static void SetDefaults(DisableStencilShadowsParams* p) { p->alpha = 64; }
};

struct EnablePostProcessingPipelineParams {
    AssetValue pipeline;
    uint8_t enable;
};
class faEnablePostProcessingPipeline
    : public EngineFeature<faEnablePostProcessingPipeline, CQActionListEntry, EnablePostProcessingPipelineParams,
                           kEngineFeatureEnablePostProcessingPipeline> {
public:
    static constexpr char kName[] = "faEnablePostProcessingPipeline";
    static constexpr uint32_t kLayoutId = 0xEE32FE26;
    static void SetDefaults(EnablePostProcessingPipelineParams* p) { *p = {}; }
};

// What a render pass hands the action list its material runs while the pass is recorded: the
// material (its current technique) and pass, and the size of the pass's viewport in pixels.
class RenderPassArgument : public CQActionContext {
public:
    RenderPassArgument(bdMaterial* material, int pass, int viewportWidth, int viewportHeight)
        : material(material), pass(pass), viewportWidth(viewportWidth), viewportHeight(viewportHeight)
    {
    }
    static ActionArgumentTypeId TypeId() { return &sTypeWord; }
    bool IsType(ActionArgumentTypeId typeId) const override { return typeId == TypeId(); }

    bdMaterial* material;
    int pass;
    int viewportWidth;
    int viewportHeight;

private:
    inline static uint32_t sTypeWord = 0;
};

// Which bindings of a constant a value goes to.
enum ShaderConstantSelector : uint8_t {
    kConstantVertexBindings = 0,
    kConstantPixelBindings = 1,
    kConstantAllBindings = 4,
};

// The anti-aliasing classes: bare entries with their own name and execute function.
template <class Self, EngineFeatureClass Index>
class AntiAliasingConstantsFeature : public EngineFeature<Self, CQActionListEntry, NoFeatureParams, Index> {
public:
    static constexpr uint32_t kLayoutId = 0;
    static void SetDefaults(NoFeatureParams*) {}
};
class FaZvRenderSetDLAAHighPrePassShaderConstants
    : public AntiAliasingConstantsFeature<FaZvRenderSetDLAAHighPrePassShaderConstants,
                                          kEngineFeatureSetDLAAHighPrePassShaderConstants> {
public:
    static constexpr char kName[] = "FaZvRenderSetDLAAHighPrePassShaderConstants";
};
class FaZvRenderSetDLAAMainPassShaderConstants
    : public AntiAliasingConstantsFeature<FaZvRenderSetDLAAMainPassShaderConstants,
                                          kEngineFeatureSetDLAAMainPassShaderConstants> {
public:
    static constexpr char kName[] = "FaZvRenderSetDLAAMainPassShaderConstants";
};
class FaZvRenderSetEDAAShaderConstants
    : public AntiAliasingConstantsFeature<FaZvRenderSetEDAAShaderConstants, kEngineFeatureSetEDAAShaderConstants> {
public:
    static constexpr char kName[] = "FaZvRenderSetEDAAShaderConstants";
};
class FaZvRenderSetFXAAShaderConstants
    : public AntiAliasingConstantsFeature<FaZvRenderSetFXAAShaderConstants, kEngineFeatureSetFXAAShaderConstants> {
public:
    static constexpr char kName[] = "FaZvRenderSetFXAAShaderConstants";
};
class FaZvRenderSetFXAAv3ShaderConstants
    : public AntiAliasingConstantsFeature<FaZvRenderSetFXAAv3ShaderConstants,
                                          kEngineFeatureSetFXAAv3ShaderConstants> {
public:
    static constexpr char kName[] = "FaZvRenderSetFXAAv3ShaderConstants";
};

// One constant an anti-aliasing class sets: its name hash, its value for a viewport of w by
// h pixels, and the bindings it goes to.
struct AntiAliasingConstant {
    uint32_t nameHash;
    float value[4];
    uint8_t perPixel;  // bit i: value[i] is divided by w (even i) or by h (odd i)
    ShaderConstantSelector selector;
};
struct AntiAliasingConstantList {
    const AntiAliasingConstant* constants;
    int count;
};
// The constants of each class in the order they are set.
AntiAliasingConstantList DLAAShaderConstants();
AntiAliasingConstantList FXAAShaderConstants();
AntiAliasingConstantList FXAAv3ShaderConstants();
// The value of a constant for a viewport of w by h pixels.
void AntiAliasingConstantValue(const AntiAliasingConstant& constant, int w, int h, float out[4]);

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
int ExecuteEnableStencilShadows(CQFunctionActionParms* instance);
int ExecuteDisableStencilShadows(CQFunctionActionParms* instance);
int ExecuteEnablePostProcessingPipeline(CQFunctionActionParms* instance);
// The three DLAA and EDAA classes share one: each sets only cInvViewportSize.
int ExecuteSetInvViewportSizeConstants(CQFunctionActionParms* instance);
int ExecuteSetFXAAShaderConstants(CQFunctionActionParms* instance);
int ExecuteSetFXAAv3ShaderConstants(CQFunctionActionParms* instance);

FeatureParamList AddRenderCallbackParamList();
FeatureParamList RemoveRenderCallbackParamList();
FeatureParamList EnableViewportParamList();
FeatureParamList SetViewportAreaParamList();
FeatureParamList EnableStencilShadowsParamList();
FeatureParamList DisableStencilShadowsParamList();
FeatureParamList EnablePostProcessingPipelineParamList();
