#pragma once
// The render-world mode base. It holds nothing yet; the lighting subsystem's pipeline lives
// in it later.

class CQMode_RenderWorld {
public:
    virtual ~CQMode_RenderWorld();
};
