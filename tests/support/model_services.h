#pragma once
// The engine services the tests of model instances need beyond RecordingEngineServices: the
// display's draws of model instances (screen size, object matrix and opacity, texture stage
// states, render-mode matrices, material instance lists) and the world's side (the per-pass
// queue of fading instances, and world nodes of the test's own with flags, a transform,
// render data, plane sets and props).

#include <array>
#include <map>
#include <vector>

#include "maths/maths_types.h"
#include "support/engine_services.h"

class CQWorldNode;

namespace test_support {

struct FakeWorldNode {
    uint32_t flags = 0;
    uint32_t key = 0;
    Transform* transform = nullptr;
    bool renderData = false;
    float viewDistanceSquared = 0.0f;
    float fadeNear = -1.0f;
    float fadeFar = -1.0f;
    // Plane set i answers for bit i of a mask; an object is inside a mask when it is inside
    // one of the mask's sets.
    std::vector<std::vector<Vector4>> planeSets;
    int boundsRefreshes = 0;
    int propMarks = 0;
    int planeSetTests = 0;
};

class ModelInstanceServices : public RecordingEngineServices {
public:
    static CQWorldNode* AsNode(FakeWorldNode& node) { return reinterpret_cast<CQWorldNode*>(&node); }

    // Display.
    float projectionScale = 1.0f;
    float globalOpacity = 1.0f;
    struct Opacity {
        float opacity;
        float scaled;
        int translucent;
    };
    std::vector<Opacity> opacities;
    std::vector<std::array<int, 3>> stageStates;  // stage, state, value
    Matrix44 renderMatrices[2] = {};
    int materialLists = 0;                          // made and not yet deleted
    int lastMaterialListCount = 0;
    Matrix44 objectMatrix = {};

    float ScaleByInverseSqrt(float length, float distanceSquared) override;
    void SetObjectMatrix(const Matrix44& matrix) override;
    void SetTextureStageState(int stage, int state, int value) override;
    void SetObjectOpacity(float opacity, float scaled, int translucent) override;
    float GlobalOpacityFactor() override { return globalOpacity; }
    void GetRenderModeMatrices(Matrix44* projection, Matrix44* viewProjection) override;
    void* CreateMaterialInstanceList(void* const* materials, int count) override;
    void DeleteMaterialInstanceList(void* list) override;

    // Textures by name hash.
    std::map<uint32_t, void*> textures;
    void* FindTexture(uint32_t nameHash) override;

    // World.
    std::vector<CQActorInstance*> queued;

    void QueueActorForPass(CQActorInstance* instance) override;
    uint32_t NodeFlags(const CQWorldNode* node) override;
    uint32_t NodeKey(const CQWorldNode* node) override;
    Transform* NodeTransform(const CQWorldNode* node) override;
    bool NodeRenderData(const CQWorldNode* node, float* viewDistanceSquared) override;
    void SetNodeFadeRange(CQWorldNode* node, float nearDistance, float farDistance) override;
    bool NodeHasPlaneSets(const CQWorldNode* node) override;
    int TestNodePlaneSetsSphere(const CQWorldNode* node, const Vector3& centre, float radius, uint64_t mask,
                                uint64_t* crossing) override;
    int TestNodePlaneSetsBox(const CQWorldNode* node, const Vector3& centre, const Vector3& halfExtents,
                             uint64_t mask, uint64_t* crossing) override;
    void RefreshPropBounds(CQWorldNode* node, CQActorInstance* instance) override;
    void MarkPropsForRefresh(CQWorldNode* node, CQActorInstance* instance) override;

private:
    template <typename Classify>
    int TestSets(const CQWorldNode* node, uint64_t mask, uint64_t* crossing, Classify classify);
    char materialList_ = 0;
};

} // namespace test_support
