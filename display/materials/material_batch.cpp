#include "display/materials/material_batch.h"

#include "display/device/device_seam.h"
#include "display/device/display_record.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"

#include <cstring>

namespace {

const bdBatchView* g_views = nullptr;
int g_viewCount = 0;
int g_textureReuse = 1;
// The last item drawn, for texture reuse between calls.
const bdBatchItem* g_lastItem = nullptr;

constexpr int kEyes = 2;

// The material (and instance) begun for a run of items, and the pass open.
struct Open {
    bdMaterial* material = nullptr;
    bdMaterialInstance* instance = nullptr;
    int pass = -1;
};

void EndPass(Open& open)
{
    if (open.material != nullptr && open.pass >= 0)
        bdEndMaterialPass(open.instance, open.material, open.pass);
    open.pass = -1;
}

void EndMaterial(Open& open)
{
    EndPass(open);
    if (open.material == nullptr)
        return;
    if (open.instance != nullptr)
        bdEndMaterialInstance(open.instance, 0);
    else
        bdEndMaterial(open.material, nullptr, 1, 0);
    open.material = nullptr;
    open.instance = nullptr;
}

const bdBatchItem* Mapped(const bdBatchItem* item, const bdBatchInstanceContext* c)
{
    if (c == nullptr || c->mapping == nullptr || c->mapping->from == nullptr || c->mapping->to == nullptr)
        return item;
    for (int i = 0; i < c->mapping->count; ++i)
        if (c->mapping->from[i] == item)
            return c->mapping->to[i];
    return item;
}

bool SameValues(const bdBatchItem* a, const bdBatchItem* b)
{
    if (a == nullptr || b == nullptr || a->valueCount != b->valueCount)
        return false;
    if (a->valueCount == 0)
        return true;
    if (a->values == nullptr || b->values == nullptr)
        return a->values == b->values;
    return std::memcmp(a->values, b->values, size_t(a->valueCount) * sizeof(bdMaterialValue)) == 0;
}

// Row-major product of two 4 x 4 matrices, transposed as shader registers take it.
void ProductTransposed(const float* a, const float* b, float* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[r * 4 + k] * b[k * 4 + c];
            out[c * 4 + r] = sum;
        }
}

void Draw(const bdBatchDrawCall& call)
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    bdGetDeviceSeam().drawIndexedPrimitive(device, D3DPRIMITIVETYPE(call.primitiveType), 0, call.minIndex,
                                           call.vertexCount, call.startIndex, call.primitiveCount);
}

// The repeats of an item's draw calls: the kind-10 values go to both shaders first.
void DrawRepeats(const bdBatchDrawCall* calls, int count, int pass, int repeats, const bdShaderConstantHandle& vertexPass,
                 const bdShaderConstantHandle& pixelPass)
{
    bdShader* vertex = bdGetVertexShader();
    bdShader* pixel = bdGetPixelShader();
    const float step = repeats > 1 ? 1.0f / float(repeats - 1) : 0.0f;
    for (int r = 0; r < repeats; ++r) {
        if (repeats > 1) {
            bdSetShaderConstantValues(vertex, vertexPass, float(pass), float(r), float(repeats), step);
            bdSetShaderConstantValues(pixel, pixelPass, float(pass), float(r), float(repeats), step);
        }
        if (pixel != nullptr)
            bdCommitShaderConstants(pixel);
        for (int d = 0; d < count; ++d) {
            if (vertex != nullptr)
                bdCommitShaderConstants(vertex);
            Draw(calls[d]);
        }
    }
}

void GetOpacity(float* global, float* object)
{
    bdGetModelOpacity(global, object);
}

} // namespace

void bdSetViewList(const bdBatchView* first, int count)
{
    g_views = first;
    g_viewCount = first != nullptr ? count : 0;
}

const bdBatchView* bdGetViewList(int* count)
{
    if (count != nullptr)
        *count = g_viewCount;
    return g_views;
}

void bdSetBatchTextureReuse(int on)
{
    g_textureReuse = on;
}

void bdResetBatchState()
{
    g_lastItem = nullptr;
}

int bdDrawMaterialBatches(void*, int itemCount, const bdBatchItem* const* items, const bdBatchDrawCall* drawCalls, int,
                          int translucentPass, const bdDrawContext* context, int,
                          const bdBatchInstanceContext* instanceContext)
{
    if ((bdDisplay().flags & kDisplayFlagNoRendering) != 0 || items == nullptr || drawCalls == nullptr)
        return 0;
    Open open;
    int drawn = 0;
    const bdBatchDrawCall* calls = drawCalls;
    const int eye = bdGetViewEye();
    for (int i = 0; i < itemCount; ++i) {
        const bdBatchItem* original = items[i];
        if (original == nullptr)
            continue;
        const bdBatchDrawCall* itemCalls = calls;
        calls += original->drawCallCount > 0 ? original->drawCallCount : 0;
        const bdBatchItem* item = Mapped(original, instanceContext);
        if (item == nullptr || item->material == nullptr ||
            (instanceContext != nullptr && instanceContext->filter != nullptr && item->material != instanceContext->filter))
            continue;
        bdMaterial* material = item->material;
        const bool changed = material != open.material;
        if (changed) {
            EndMaterial(open);
            bdMaterialInstance* instance = instanceContext != nullptr && instanceContext->instances != nullptr
                                               ? bdFindMaterialInstance(material, instanceContext->instances)
                                               : nullptr;
            if (bdBeginMaterial(material, instance, 0) == 0)
                continue;
            open.material = material;
            open.instance = instance;
        }
        const int technique = open.instance != nullptr ? open.instance->technique : material->technique;
        if (technique >= material->techniqueCount)
            continue;
        const bdMaterialTechnique& t = material->techniques[technique];
        float global = 1.0f, object = 1.0f;
        GetOpacity(&global, &object);
        for (int pass = 0; pass < t.passCount; ++pass) {
            const bdMaterialPass& p = t.passes[pass];
            bool pushed = false;
            if (t.passCount > 1 || changed || open.pass != pass) {
                EndPass(open);
                const int begun = open.instance != nullptr
                                      ? bdBeginMaterialPassInternal(open.instance, material, pass, technique, item->values,
                                                                    item->valueCount, context)
                                      : bdBeginMaterialPass(material, pass, item->values, item->valueCount, context);
                if (begun == 0)
                    continue;
                open.pass = pass;
            } else {
                if (g_textureReuse == 0 || !SameValues(g_lastItem, item))
                    bdBindPassTextures(material, pass, technique, item->values, item->valueCount, context, 0,
                                       open.instance);
                if (p.stateCount != 0 && (p.flags & kPassPushStates) != 0) {
                    bdPushRenderStateList(p.states, p.stateCount);
                    pushed = true;
                }
            }
            g_lastItem = item;
            bdShader* vertex = bdGetVertexShader();
            bdShader* pixel = bdGetPixelShader();
            const bdShaderConstantHandle projector =
                bdFindUsedShaderConstant(vertex, kShaderUsesProjector, kConstProjector);
            bdShaderConstantHandle opacity{};
            if (translucentPass != 0 && (g_viewCount == 1 || global * object < 1.0f))
                opacity = bdFindUsedShaderConstant(vertex, kShaderUsesOpacity, kConstOpacity);
            const bdShaderConstantHandle vertexPass =
                bdFindUsedShaderConstant(vertex, kShaderUsesPassIndex, kConstPassIndex);
            const bdShaderConstantHandle pixelPass =
                bdFindUsedShaderConstant(pixel, kShaderUsesPassIndex, kConstPassIndex);
            int repeats = 1;
            if (p.repeatCount > 1 && (vertexPass.storage != kStorageNone || pixelPass.storage != kStorageNone))
                repeats = p.repeatCount;

            if (g_views != nullptr) {
                int n = 0;
                for (const bdBatchView* view = g_views; view != nullptr && n < g_viewCount; view = view->next[eye], ++n) {
                    if (n == 0)
                        bdCommitCurrentShaderConstants(&view->matrices);
                    else if (vertex != nullptr)
                        bdSetViewEntryMatrixConstants(vertex, &view->matrices);
                    const float w = view->opacity[eye];
                    bdSetShaderConstantValues(vertex, opacity, global, w, 1.0f - w * global, w * global);
                    if (projector.storage != kStorageNone) {
                        float product[16];
                        ProductTransposed(view->projector[eye], bdDisplay().projector, product);
                        bdSetShaderConstantMatrixRaw(vertex, &projector, product);
                    }
                    DrawRepeats(itemCalls, item->drawCallCount, pass, repeats, vertexPass, pixelPass);
                }
                EndPass(open);
            } else if (translucentPass == 0 && object < 1.0f) {
                // Drawn in the translucent pass.
            } else {
                bdCommitCurrentShaderConstants(nullptr);
                bdSetShaderConstantValues(vertex, opacity, global, object, 1.0f - global * object, global * object);
                if (projector.storage != kStorageNone) {
                    float product[16];
                    ProductTransposed(&bdGetObjectMatrix().m[0][0], bdDisplay().projector, product);
                    bdSetShaderConstantMatrixRaw(vertex, &projector, product);
                }
                DrawRepeats(itemCalls, item->drawCallCount, pass, repeats, vertexPass, pixelPass);
                ++drawn;
            }
            if (pushed)
                bdPopRenderStateList(p.states, p.stateCount);
        }
    }
    EndMaterial(open);
    return drawn;
}

namespace {

// Issues `draw` once without a view list, else once per view with the view's matrices in the
// vertex shader (committed before each draw call).
template <class DrawAll>
void ForEachView(const DrawAll& drawAll)
{
    bdShader* vertex = bdGetVertexShader();
    if (g_views == nullptr) {
        bdCommitCurrentShaderConstants(nullptr);
        drawAll(nullptr);
        return;
    }
    // The view matrices stand: applying the shader must not put the implicit ones back.
    if (vertex != nullptr)
        vertex->matrixCounter = int16_t(bdGetTransformChangeCounter());
    bdCommitCurrentShaderConstants(nullptr);
    const int eye = bdGetViewEye();
    int n = 0;
    for (const bdBatchView* view = g_views; view != nullptr && n < g_viewCount; view = view->next[eye], ++n) {
        if (vertex != nullptr)
            bdSetViewEntryMatrixConstants(vertex, &view->matrices);
        drawAll(vertex);
    }
}

} // namespace

void bdDrawIndexedPerView(int itemCount, const bdBatchItem* const* items, const bdBatchDrawCall* drawCalls,
                          const bdDrawContext*, int, const bdBatchInstanceContext*)
{
    if (items == nullptr || drawCalls == nullptr)
        return;
    int total = 0;
    for (int i = 0; i < itemCount; ++i)
        total += items[i] != nullptr && items[i]->drawCallCount > 0 ? items[i]->drawCallCount : 0;
    ForEachView([&](bdShader* vertex) {
        for (int d = 0; d < total; ++d) {
            if (vertex != nullptr)
                bdCommitShaderConstants(vertex);
            Draw(drawCalls[d]);
        }
    });
}

void bdDrawPrimitivePerView(int primitiveType, uint32_t, int, uint32_t primitiveCount, uint32_t startIndex, uint32_t,
                            const bdDrawContext*, int, const bdBatchInstanceContext*)
{
    if (primitiveType < D3DPT_POINTLIST || primitiveType > D3DPT_TRIANGLEFAN || primitiveCount == 0)
        return;
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    ForEachView([&](bdShader* vertex) {
        if (vertex != nullptr)
            bdCommitShaderConstants(vertex);
        bdGetDeviceSeam().drawPrimitive(device, D3DPRIMITIVETYPE(primitiveType), startIndex, primitiveCount);
    });
}
