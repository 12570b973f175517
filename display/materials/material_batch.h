#pragma once
// The drawing of mesh batches by material: each item's material (or the instance list's
// instance of it) begun once for a run of items, its passes begun per item, textures bound
// again only when the item's values differ, each draw call issued once or once per view of
// the current view list and repeated as a pass's repeat count asks. Translucent objects wait
// for the translucent pass.

#include "display/materials/material_instance.h"
#include "display/shaders/shader.h"

#include <cstdint>

// One indexed draw of an item: issued at base vertex 0.
struct bdBatchDrawCall {
    int primitiveType;
    uint32_t minIndex;
    uint32_t vertexCount;
    uint32_t startIndex;
    uint32_t primitiveCount;
};

// One item: its draw calls, its material and its per-item values.
struct bdBatchItem {
    int drawCallCount;
    int valueCount;
    bdMaterial* material;
    const bdMaterialValue* values;
};

// A view of the current view list: per eye a world-view-projection (in the entry), a projector
// transform, an opacity, and the next entry for that eye.
struct bdBatchView {
    bdViewEntry matrices;
    float projector[2][16];
    float opacity[2];
    const bdBatchView* next[2];
};

// Items that stand for others: an item found in `from` is drawn as the `to` at its index.
struct bdBatchItemMap {
    const bdBatchItem* const* from;
    const bdBatchItem* const* to;
    int count;
};

struct bdBatchInstanceContext {
    bdMaterialInstanceList* instances;  // none: materials alone
    const bdBatchItemMap* mapping;      // none: items as they are
    const bdMaterial* filter;           // none: every material
};

// The current view list (set by the model drawing around its batches; none: no views).
void bdSetViewList(const bdBatchView* first, int count);
const bdBatchView* bdGetViewList(int* count);
// Whether consecutive items with equal values of a one-pass material keep their textures (on).
void bdSetBatchTextureReuse(int on);
// Forgets the last item drawn (its textures are no longer bound).
void bdResetBatchState();

// `drawCalls` holds each item's draw calls in item order. Returns the number of items drawn.
int bdDrawMaterialBatches(void* meshContext, int itemCount, const bdBatchItem* const* items,
                          const bdBatchDrawCall* drawCalls, int unused, int translucentPass,
                          const bdDrawContext* context, int unused2, const bdBatchInstanceContext* instanceContext);
// Draws the calls of the items once, or once per view of the current view list.
void bdDrawIndexedPerView(int itemCount, const bdBatchItem* const* items, const bdBatchDrawCall* drawCalls,
                          const bdDrawContext* context, int unused, const bdBatchInstanceContext* instanceContext);
// One draw without indices, once or once per view of the current view list: `primitiveCount`
// primitives of vertices taken in order from `startIndex`. The lowest index and vertex count
// describe the range as an indexed draw would; the device's draw without indices needs neither.
void bdDrawPrimitivePerView(int primitiveType, uint32_t minIndex, int unused, uint32_t primitiveCount,
                            uint32_t startIndex, uint32_t vertexCount, const bdDrawContext* context, int unused2,
                            const bdBatchInstanceContext* instanceContext);
