#include "display/resource_handlers.h"

#include "display/shaders/shader.h"
#include "display/vertex/vertex_format.h"
#include "platform/kernel/files/resource_registry.h"

#include <initializer_list>

void bdInstallResourceHandlers()
{
    bkSetResourceFixup(kResourceVTXD, bdFixupVertexFormatResource);
    bkSetResourceRelease(kResourceVTXD, bdReleaseVertexFormatResource);
    bkSetResourceFixup(kResourceVSHR, bdFixupVertexShaderResource);
    bkSetResourceRelease(kResourceVSHR, bdReleaseVertexShaderResource);
    bkSetResourceFixup(kResourcePSHR, bdFixupPixelShaderResource);
    bkSetResourceRelease(kResourcePSHR, bdReleasePixelShaderResource);
}

void bdRemoveResourceHandlers()
{
    for (int type : {kResourceVTXD, kResourceVSHR, kResourcePSHR}) {
        bkSetResourceFixup(type, nullptr);
        bkSetResourceRelease(type, nullptr);
    }
}
