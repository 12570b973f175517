#pragma once
// The draw data of an on-screen overlay that draws through the back end: when a render
// context asks the overlay's node to draw, it hands the overlay the sprite batch for the pass
// (string overlays) or the shared container slot record (texture overlays). Every draw-data
// object shares the container vertex buffers: the first acquires them, the last releases them.
// It is also the draw interface a render item's extra block holds, so the bucket renderer's
// draw of the node reaches the overlay the same way, with the draw list as the pass.

#include "engine/render/overlay_draw_owner.h"
#include "engine/render/render_steps.h"

#include <cstdint>

constexpr uint32_t kOverlayRenderFlagDraw = 0x100;
constexpr int kOverlayDrawTextures = 1;
constexpr int kOverlayDrawStrings = 2;
// The container slot texture overlays draw through.
constexpr uint32_t kOverlayTextureSlot = 6;

class OverlayDrawData : public RenderHook, public RenderDrawInterface {
public:
    OverlayDrawData();
    ~OverlayDrawData() override;
    OverlayDrawData(const OverlayDrawData&) = delete;
    OverlayDrawData& operator=(const OverlayDrawData&) = delete;

    // The flags when the node is not drawn (flag 0x100 clear), the kind itself for a kind
    // that draws neither way, else what the overlay's drawing answers.
    uint32_t Draw(const RenderDrawRequest* request) override;
    uint32_t Prepare(const RenderDrawRequest*, uint32_t) override { return 0; }
    // The bucket renderer's draw: the request of its context and draw list.
    void Draw(const RenderDrawArguments& arguments) override;

    // Live objects, and the shared record (null while none lives).
    static int Count();
    static const uint32_t* SharedRecord();

    OverlayDrawOwner* owner = nullptr;  // set by the overlay after construction
    SpriteBatch* batchA = nullptr;      // pass 0
    SpriteBatch* batchB = nullptr;      // every other pass
};
