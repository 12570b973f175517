#include "display/startup/resource_handlers.h"

#include "display/draw/image_resources.h"
#include "display/materials/material.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/text/font.h"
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
    bkSetResourceFixup(kResourceTEXR, bdFixupTextureResource);
    bkSetResourceRelease(kResourceTEXR, bdReleaseTextureResource);
    bkSetResourceFixup(kResourceRNDT, bdFixupRenderTargetResource);
    bkSetResourceRelease(kResourceRNDT, bdReleaseRenderTargetResource);
    bkSetResourceFixup(kResourceVTXB, bdFixupVertexBufferResource);
    bkSetResourceRelease(kResourceVTXB, bdReleaseVertexBufferResource);
    bkSetResourceFixup(kResourceIDXB, bdFixupIndexBufferResource);
    bkSetResourceRelease(kResourceIDXB, bdReleaseIndexBufferResource);
    bkSetResourceFixup(kResourceMTRL, bdFixupMaterialResource);
    bkSetResourceRelease(kResourceMTRL, bdReleaseMaterialResource);
    bkSetResourceFixup(kResourceFONT, bdFixupFontResource);
    bkSetResourceRelease(kResourceFONT, bdReleaseFontResource);
    bkSetResourceFixup(kResourceSPLA, bdFixupSplashResource);
    bkSetResourceRelease(kResourceSPLA, bdReleaseSplashResource);
    bkSetResourceFixup(kResourceLTMX, bdFixupLightMatrixResource);
    bkSetResourceRelease(kResourceLTMX, bdReleaseLightMatrixResource);
    bkSetResourceFixup(kResourceSUBT, bdFixupSubtitleResource);
    bkSetResourceRelease(kResourceSUBT, bdReleaseSubtitleResource);
    bkSetResourceFixup(kResourcePOST, bdFixupPostProcPipeResource);
    bkSetResourceRelease(kResourcePOST, bdReleasePostProcPipeResource);
}

void bdRemoveResourceHandlers()
{
    for (int type : {kResourceVTXD, kResourceVSHR, kResourcePSHR, kResourceTEXR, kResourceRNDT, kResourceVTXB, kResourceIDXB,
                     kResourceMTRL, kResourceFONT, kResourceSPLA, kResourceLTMX, kResourceSUBT, kResourcePOST}) {
        bkSetResourceFixup(type, nullptr);
        bkSetResourceRelease(type, nullptr);
    }
}
