#pragma once
// Releasing a texture a test made or loaded, whatever references it still holds.

#include "display/resources/texture.h"
#include "platform/kernel/files/resource_registry.h"

namespace test_support {

inline void ReleaseTexture(bdTexture* texture)
{
    if (texture != nullptr) {
        texture->header.useCount = 1;
        bkReleaseResource(&texture->header);
    }
}

} // namespace test_support
