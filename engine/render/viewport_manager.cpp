#include "engine/render/viewport_manager.h"

#include "engine/render/render_context.h"
#include "engine/render/render_view.h"

#include <algorithm>

namespace korvex::engine::render {

namespace {

constexpr float kPercent = 0.01f;

uint32_t Percent(uint8_t value)
{
    // Designer data past 100 % would ask for a viewport larger than the target.
    return std::min(value, kMaxViewportPercent);
}

// The integer part of (size x 0.01) x percent in single precision, up to the next granule,
// never past the target.
uint32_t Extent(int size, uint8_t percent)
{
    if (size <= 0)
        return 0;
    const float scaled = float(size) * kPercent * float(Percent(percent));
    const uint32_t whole = uint32_t(scaled);
    const uint32_t rounded = (whole + kViewportGranule - 1) / kViewportGranule * kViewportGranule;
    return std::min(rounded, uint32_t(size));
}

// The centred fraction of the target: left, top, width, height in fractions of it.
ViewportRect CentredFraction(const ViewportLayout& layout)
{
    const float fw = float(Percent(layout.widthPercent)) * kPercent;
    const float fh = float(Percent(layout.heightPercent)) * kPercent;
    return ViewportRect{0.5f - fw / 2.0f, 0.5f - fh / 2.0f, fw, fh};
}

} // namespace

const ViewportLayout* ViewportManager::CurrentLayout(const ViewportManager* manager)
{
    if (manager == nullptr || manager->layouts == nullptr || manager->layoutIndex >= manager->layoutCount)
        return nullptr;
    return &manager->layouts[manager->layoutIndex];
}

int ViewportManager::AddNextViewport(ViewportManager* manager, RenderContext* context, int width, int height)
{
    if (manager == nullptr || context == nullptr || manager->modeFlag != 0 || manager->pool == nullptr ||
        manager->next >= manager->poolSize)
        return 0;
    RenderCommand* record = manager->pool[manager->next++];
    if (record == nullptr)
        return 0;
    FillViewport(manager, record, width, height);
    context->AddStateItem(record);
    return 1;
}

void ViewportManager::FillViewport(ViewportManager* manager, RenderCommand* record, int width, int height)
{
    const ViewportLayout* layout = CurrentLayout(manager);
    if (manager->modeFlag != 0 || record == nullptr || layout == nullptr)
        return;
    const uint32_t w = Extent(width, layout->widthPercent);
    const uint32_t h = Extent(height, layout->heightPercent);
    const uint32_t x = uint32_t(std::max(width, 0)) / 2 - w / 2;
    const uint32_t y = uint32_t(std::max(height, 0)) / 2 - h / 2;
    WriteViewportCommand(x, y, w, h, record, RecordLayout::ViewportLength(kPointerWidth));
}

void ViewportManager::SetViewportConstant(ViewportManager* manager, PostProcessConstantBinding* binding)
{
    const ViewportLayout* layout = CurrentLayout(manager);
    if (manager == nullptr || binding == nullptr || manager->modeFlag == 0 ||
        (binding->flags & kBindingTakesViewport) == 0 || layout == nullptr)
        return;
    const ViewportRect rect = CentredFraction(*layout);
    manager->constant[0] = rect.x;
    manager->constant[1] = rect.y;
    manager->constant[2] = rect.width;
    manager->constant[3] = rect.height;
    binding->values = manager->constant;
    binding->count = 1;
}

void ViewportManager::PlaceViewRect(ViewportManager* manager, RenderView* view)
{
    const ViewportLayout* layout = CurrentLayout(manager);
    if (view == nullptr || layout == nullptr || manager->modeFlag == 0 || (view->flags & kViewUseRects) == 0)
        return;
    manager->viewRect = CentredFraction(*layout);
    view->viewportRects = &manager->viewRect;
    view->viewportRectCount = 1;
}

void ViewportManager::Reset(ViewportManager* manager)
{
    if (manager != nullptr)
        manager->next = 0;
}

} // namespace korvex::engine::render
