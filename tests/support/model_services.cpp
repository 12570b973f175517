#include "support/model_services.h"

#include <cmath>

#include "maths/frustum.h"

namespace test_support {
namespace {

FakeWorldNode& Of(const CQWorldNode* node)
{
    return *reinterpret_cast<FakeWorldNode*>(const_cast<CQWorldNode*>(node));
}

constexpr int kOutside = 0;
constexpr int kInside = 1;
constexpr int kCrossing = 2;

} // namespace

float ModelInstanceServices::ScaleByInverseSqrt(float length, float distanceSquared)
{
    return length * projectionScale / std::sqrt(distanceSquared);
}

void ModelInstanceServices::SetObjectMatrix(const Matrix44& matrix)
{
    objectMatrix = matrix;
    calls.push_back("SetObjectMatrix");
}

void ModelInstanceServices::SetTextureStageState(int stage, int state, int value)
{
    stageStates.push_back({stage, state, value});
}

void ModelInstanceServices::SetObjectOpacity(float opacity, float scaled, int translucent)
{
    opacities.push_back({opacity, scaled, translucent});
}

void ModelInstanceServices::GetRenderModeMatrices(Matrix44* projection, Matrix44* viewProjection)
{
    *projection = renderMatrices[0];
    *viewProjection = renderMatrices[1];
}

void* ModelInstanceServices::CreateMaterialInstanceList(void* const*, int count)
{
    ++materialLists;
    lastMaterialListCount = count;
    return &materialList_;
}

void ModelInstanceServices::DeleteMaterialInstanceList(void*)
{
    --materialLists;
}

void* ModelInstanceServices::FindTexture(uint32_t nameHash)
{
    auto found = textures.find(nameHash);
    return found != textures.end() ? found->second : nullptr;
}

void ModelInstanceServices::QueueActorForPass(CQActorInstance* instance)
{
    queued.push_back(instance);
}

uint32_t ModelInstanceServices::NodeFlags(const CQWorldNode* node)
{
    return Of(node).flags;
}

uint32_t ModelInstanceServices::NodeKey(const CQWorldNode* node)
{
    return Of(node).key;
}

Transform* ModelInstanceServices::NodeTransform(const CQWorldNode* node)
{
    return Of(node).transform;
}

bool ModelInstanceServices::NodeRenderData(const CQWorldNode* node, float* viewDistanceSquared)
{
    *viewDistanceSquared = Of(node).viewDistanceSquared;
    return Of(node).renderData;
}

void ModelInstanceServices::SetNodeFadeRange(CQWorldNode* node, float nearDistance, float farDistance)
{
    Of(node).fadeNear = nearDistance;
    Of(node).fadeFar = farDistance;
}

bool ModelInstanceServices::NodeHasPlaneSets(const CQWorldNode* node)
{
    return !Of(node).planeSets.empty();
}

template <typename Classify>
int ModelInstanceServices::TestSets(const CQWorldNode* node, uint64_t mask, uint64_t* crossing, Classify classify)
{
    FakeWorldNode& world = Of(node);
    ++world.planeSetTests;
    *crossing = 0;
    bool inside = false;
    for (size_t bit = 0; bit < world.planeSets.size() && bit < 64; ++bit) {
        if ((mask & (uint64_t(1) << bit)) == 0)
            continue;
        const std::vector<Vector4>& planes = world.planeSets[bit];
        const int answer = classify(planes.data(), int(planes.size()));
        if (answer == kInside)
            inside = true;
        else if (answer == kCrossing)
            *crossing |= uint64_t(1) << bit;
    }
    if (inside) {
        *crossing = 0;
        return kInside;
    }
    return *crossing != 0 ? kCrossing : kOutside;
}

int ModelInstanceServices::TestNodePlaneSetsSphere(const CQWorldNode* node, const Vector3& centre, float radius,
                                                   uint64_t mask, uint64_t* crossing)
{
    return TestSets(node, mask, crossing,
                    [&](const Vector4* planes, int n) { return bPlaneSetTestSphereN(centre, radius, planes, n); });
}

int ModelInstanceServices::TestNodePlaneSetsBox(const CQWorldNode* node, const Vector3& centre,
                                                const Vector3& halfExtents, uint64_t mask, uint64_t* crossing)
{
    return TestSets(node, mask, crossing,
                    [&](const Vector4* planes, int n) { return bPlaneSetTestBoxN(centre, halfExtents, planes, n); });
}

void ModelInstanceServices::RefreshPropBounds(CQWorldNode* node, CQActorInstance*)
{
    ++Of(node).boundsRefreshes;
}

void ModelInstanceServices::MarkPropsForRefresh(CQWorldNode* node, CQActorInstance*)
{
    ++Of(node).propMarks;
}

} // namespace test_support
