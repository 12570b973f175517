#pragma once
// The 55 built-in shader programs (33 vertex, 22 pixel) as shader assembly text, and their
// bytecode, assembled once when first asked for and kept until the display shuts down.

#include <cstdint>

enum bdBuiltInProgram : int {
    kVsTextured,
    kVsColourTextured,
    kVsTwoLayers,
    kVsThreeLayers,
    kVsFourLayers,
    kVsTexturedModel3,
    kVsTransformedTextured,
    kVsTransformedColour,
    kVsText,
    kVsSkinned1,
    kVsSkinned2,
    kVsSkinned3,
    kVsSkinned4,
    kVsPointSprite,
    kVsGpuParticle,
    kVsShadowVolumeRigid0,
    kVsShadowVolumeSkinned0,
    kVsShadowVolumeRigid1,
    kVsShadowVolumeSkinned1,
    kVsShadowVolumeRigid2,
    kVsShadowVolumeSkinned2,
    kVsLit,
    kVsLitTwoLayers,
    kVsLitSkinned,
    kVsLitInstanced,
    kVsFacingQuad,
    kVsColouredPointSprite,
    kVsShadowCaster,
    kVsShadowCasterSkinned,
    kVsCubeMap,
    kVsRemappedColours,
    kVsUntextured,
    kVsUntexturedOwnLayout,
    kPsTextured,
    kPsTwoLayers,
    kPsThreeLayers,
    kPsFourLayers,
    kPsTextureOnly,
    kPsColour,
    kPsColourSquared,
    kPsGlyph,
    kPsFlatColour,
    kPsPointSprite,
    kPsGpuParticle,
    kPsShadowVolume,
    kPsLinearDepth,
    kPsDepthStencil,
    kPsTextureOpaque,
    kPsDepth,
    kPsCubeMap,
    kPsVideo,
    kPsTwoLayersAverage,
    kPsOpaqueColour,
    kPsVolumeSlice,
    kPsPremultiplied,
    kBuiltInProgramCount
};
constexpr int kBuiltInVertexPrograms = kPsTextured;

const char* bdBuiltInProgramText(int program);
const char* bdBuiltInProgramName(int program);
// The program's bytecode and its size; null when it does not assemble.
const uint8_t* bdBuiltInProgramCode(int program, uint32_t* size);
// Lets go of every assembled program (display shutdown).
void bdFreeBuiltInPrograms();
