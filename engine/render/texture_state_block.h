#pragma once
// Prebuilt texture state and render-state records: materials and passes hand their textures,
// sampler settings and render states to the back end as records, so that playing them costs
// only writes into a context's state cache. Builders follow the two-run writer contract: they
// return the size, and store only when given room for it.

#include "engine/render/render_command.h"

#include <cstdint>

struct bdTexture;
struct bdRenderStateDescription;
struct bdRenderStateListEntry;

// Sampler settings of one stage. Addressing: per axis (U bits 0 and 3, V 1 and 4, W 2 and 5)
// the first bit alone clamps, the second alone borders, neither or both wrap. Filter kinds 1
// to 6 (5 the default, 6 anisotropic).
struct SamplerDesc {
    uint8_t unused;
    uint8_t addressing;
    uint8_t filter;
    uint8_t anisotropy;
    float lodBias;
    uint32_t border;  // ARGB

    static void Init(SamplerDesc* desc);
    // Every field but the leading byte.
    static void Copy(SamplerDesc* to, const SamplerDesc* from);
};
constexpr uint8_t kDefaultSamplerFilter = 5;
constexpr uint8_t kAnisotropicFilter = 6;
constexpr uint8_t kBorderAddressing = 0x38;
constexpr uint32_t kStateBlockMaxStages = 16;

// Force flags: an entry of that kind for every stage, default or not.
constexpr uint32_t kForceAddressing = 0x1;
constexpr uint32_t kForceFilter = 0x2;
constexpr uint32_t kForceLodBias = 0x4;
constexpr uint32_t kForceBorder = 0x8;
constexpr uint32_t kForceAnisotropy = 0x10;
// Include flag bit 0: stages without a texture (or with the white one) are listed too.
constexpr uint32_t kIncludeEmptyStages = 0x1;

// The given settings, else the texture's own, else the defaults.
void FillSamplerDesc(const bdTexture* texture, SamplerDesc* out, const SamplerDesc* given);
// Brings out-of-range settings into range (see the tests for each rule).
void SanitiseSamplerDesc(SamplerDesc* desc);

// A texture state record over stages first .. first + count - 1: textures[v] and samplers[v]
// (samplers may be null) describe stage first + v. 0 when no stage is listed.
uint32_t BuildStateBlock(bdTexture* const* textures, const SamplerDesc* samplers, uint32_t firstStage,
                         uint32_t count, RenderCommand* out, uint32_t room, uint32_t include, uint32_t skipMask,
                         uint32_t force);
// The same over the range from the lowest to the highest set slot of 16; samplers, when given,
// are 16 too, one a slot.
uint32_t BuildStateBlockFromSlots(bdTexture* const* slots, const SamplerDesc* samplers, RenderCommand* out,
                                  uint32_t room, uint32_t include, uint32_t skipMask, uint32_t force);

namespace StateBlock {
// The stage's position in a texture state record's texture list, or the texture count.
uint32_t FindTextureStage(const RenderCommand* block, uint32_t stage);
// Patches a listed stage's texture and the sampler entries the record already has for it (the
// record never grows; its LOD bias is never patched). 0 for a stage it does not list.
int SetTexture(RenderCommand* block, const bdTexture* texture, uint32_t stage, const SamplerDesc* desc);
} // namespace StateBlock

// The pairs {value, second value} per description kind that a list may leave out.
struct RenderStateReference {
    int32_t value;
    int32_t extra;
};

// The append operations over these builders (the writer protocol of render_command.h).
RenderCommand* AppendStateBlock(RenderCommandWriter& writer, bdTexture* const* textures, const SamplerDesc* samplers,
                                uint32_t firstStage, uint32_t count, uint32_t include, uint32_t skipMask,
                                uint32_t force);
RenderCommand* AppendRenderStates(RenderCommandWriter& writer, const bdRenderStateDescription* descriptions,
                                  const RenderStateReference* reference, uint32_t count);
constexpr uint32_t kRenderStateKinds = 25;
constexpr uint32_t kMaxStoredRenderStates = 31;
constexpr uint32_t kMaxRenderStatePairs = 127;  // the width of the record's count

// A render-state list (opcode 13) of the descriptions that differ from the reference; 0 when
// none remains. A list stops before its pairs would pass 127.
uint32_t BuildRenderStatesCommand(const bdRenderStateDescription* descriptions, const RenderStateReference* reference,
                                  uint32_t count, RenderCommand* out, uint32_t room);
// The same from stored entries {kind, value, second value}; at most 31 are read.
uint32_t BuildRenderStatesFromList(const bdRenderStateListEntry* list, uint32_t count,
                                   const RenderStateReference* reference, RenderCommand* out, uint32_t room);
