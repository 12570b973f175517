#include "display/materials/material.h"

#include "display/resources/texture.h"

namespace {

// Calls `step` on each multi-frame slot texture; whether there was any.
template <class Step>
int ForEachAnimatedTexture(bdMaterial* material, Step step)
{
    if (material == nullptr || material->techniques == nullptr)
        return 0;
    int any = 0;
    for (int t = 0; t < material->techniqueCount; ++t) {
        const bdMaterialTechnique& technique = material->techniques[t];
        for (int p = 0; technique.passes != nullptr && p < technique.passCount; ++p) {
            const bdMaterialPass& pass = technique.passes[p];
            for (int s = 0; pass.slots != nullptr && s < pass.slotCount; ++s) {
                bdTexture* texture = pass.slots[s].texture;
                if (texture == nullptr || texture->frameCount < 2)
                    continue;
                step(texture);
                any = 1;
            }
        }
    }
    return any;
}

} // namespace

int bdSetMaterialTextureFrame(bdMaterial* material, int frame)
{
    return ForEachAnimatedTexture(material, [frame](bdTexture* texture) { bdSetTextureFrame(texture, frame, 0); });
}

int bdAnimateMaterialTextures(bdMaterial* material, int time)
{
    return ForEachAnimatedTexture(material, [time](bdTexture* texture) { bdSetTextureFrameByTime(texture, time); });
}
