#include "engine/resources/render_target_resource.h"

#include "display/resources/render_target.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/resource_registry.h"

namespace {

constexpr char kHandleName[] = "_renderTarget";
// Flags a target gets from its creation and use, not from its description.
constexpr uint32_t kRunTimeTargetFlags = kTargetFromPackage | kTargetDepthLocked | kTargetNeverBound |
                                         kTargetInitialClear;

} // namespace

CQRenderTargetResource::CQRenderTargetResource(int32_t packageId, uint32_t hash)
    : CQResource(packageId, kHandleName, kResourceTypeRenderTarget)
{
    SetNameHash(hash, 1);
}

CQRenderTargetResource::~CQRenderTargetResource()
{
    // An own copy belongs to the handle, bound or not.
    if (ownCopy_ && target != nullptr)
        bdDeleteRenderTarget(target);
    target = nullptr;
}

int CQRenderTargetResource::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0)
        return 0;
    if (ownCopy_ && target != nullptr)
        bdDeleteRenderTarget(target);
    target = nullptr;
    ownCopy_ = false;
    auto* found = reinterpret_cast<bdRenderTarget*>(bkFindResource(nameHash, kResourceTypeRenderTarget, bkGetLanguage()));
    if (found == nullptr)
        return 0;
    int w = 0, h = 0, colourBits = 0, depthBits = 0;
    bdGetRenderTargetInfo(found, &w, &h, &colourBits, &depthBits, nullptr, nullptr);
    width = uint16_t(w);
    height = uint16_t(h);
    format = uint8_t(colourBits);
    option = uint8_t(depthBits);
    if ((flags & kResOwnCopy) == 0) {
        target = found;
        return 1;
    }
    // A copy that cannot be made leaves the handle unbound rather than bound to nothing.
    target = bdCreateRenderTarget(w, h, colourBits, depthBits, found->flags & ~kRunTimeTargetFlags,
                                  found->surfaceCount != 0 ? found->surfaceCount : 1, nullptr);
    if (target == nullptr)
        return 0;
    ownCopy_ = true;
    return 1;
}

void CQRenderTargetResource::Unload()
{
    if (ownCopy_ && target != nullptr)
        bdDeleteRenderTarget(target);
    ownCopy_ = false;
    target = nullptr;
    CQResource::Unload();
}

CQResource* CQRenderTargetResource::Clone(CQResource* cloneTarget)
{
    if ((flags & kResShared) == 0 && cloneTarget == nullptr)
        cloneTarget = new CQRenderTargetResource(0, 0u);
    return CQResource::Clone(cloneTarget);
}
