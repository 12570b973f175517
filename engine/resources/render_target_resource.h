#pragma once
// The handle of a render target: named "_renderTarget" and given the name hash of a target
// that a package describes. Bound to that target, or with the own-copy flag to a private
// target of the same description, made when it binds and deleted when it unbinds.

#include "engine/resources/resource.h"

#include <cstdint>

struct bdRenderTarget;

class CQRenderTargetResource : public CQResource {
public:
    CQRenderTargetResource(int32_t packageId, uint32_t nameHash);
    ~CQRenderTargetResource() override;

    void* GetData() const override { return target; }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* cloneTarget) override;

    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t format = 0;  // colour bits
    uint8_t option = 0;  // depth bits
    bdRenderTarget* target = nullptr;

private:
    bool ownCopy_ = false;
};
