#pragma once
// What a render context's draw of an overlay's node asks of the overlay: the hook a node's
// render item holds and the overlay side of it. Kept apart from the draw data, which needs the
// back end's steps, so that the overlay behaviours' header stays light.

#include <cstdint>

class RenderContext;
class SpriteBatch;

// The request with which a render context asks a node to draw.
struct RenderDrawRequest {
    RenderContext* context;
    uint16_t passIndex;
};

// A node's drawing hook.
class RenderHook {
public:
    virtual ~RenderHook() = default;
    virtual uint32_t Draw(const RenderDrawRequest* request) = 0;
    virtual uint32_t Prepare(const RenderDrawRequest* request, uint32_t value) = 0;
    virtual bool Drawable() const { return true; }
};

// What the draw data needs of its overlay behaviour; the overlays implement it.
class OverlayDrawOwner {
public:
    virtual ~OverlayDrawOwner() = default;
    // The render flags of the overlay's world node for its current entry.
    virtual uint32_t RenderFlags() const = 0;
    virtual int DrawKind() const = 0;
    virtual uint32_t DrawTextures(RenderContext* context, const uint32_t* slotRecord, uint16_t passIndex) = 0;
    virtual uint32_t DrawStrings(RenderContext* context, SpriteBatch* batch, uint16_t passIndex) = 0;
};
