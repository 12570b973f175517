#include "engine/render/texture_state_block.h"

#include "display/resources/state_cache.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "engine/render/render_context.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

constexpr uint32_t P = kPointerWidth;

bool IsTexture(const bdTexture* texture)
{
    return texture != nullptr && texture != bdGetWhiteTexture();
}

IDirect3DBaseTexture9* DeviceTexture(const bdTexture* texture)
{
    return texture != nullptr ? texture->current : bdGetWhiteTextureDevice();
}

// One listed stage and the entries it takes.
struct StageEntry {
    uint8_t stage;
    const bdTexture* texture;
    SamplerDesc desc;
    bool f, a, l, b, x;
};

uint32_t Census(bdTexture* const* textures, const SamplerDesc* samplers, uint32_t first, uint32_t count,
                uint32_t include, uint32_t skipMask, uint32_t force, StageEntry* out)
{
    uint32_t n = 0;
    for (uint32_t v = 0; v < count && first + v < kStateBlockMaxStages; ++v) {
        const uint32_t s = first + v;
        if ((skipMask >> (s % 32) & 1u) != 0)
            continue;
        StageEntry& e = out[n];
        const bdTexture* texture = textures != nullptr ? textures[v] : nullptr;
        if (IsTexture(texture)) {
            FillSamplerDesc(texture, &e.desc, samplers != nullptr ? &samplers[v] : nullptr);
            SanitiseSamplerDesc(&e.desc);
            e.texture = texture;
        } else if ((include & kIncludeEmptyStages) != 0) {
            FillSamplerDesc(nullptr, &e.desc, samplers != nullptr ? &samplers[v] : nullptr);
            e.texture = nullptr;
        } else {
            continue;
        }
        e.stage = uint8_t(s);
        e.f = (force & kForceFilter) != 0 || e.desc.filter != kDefaultSamplerFilter;
        e.a = (force & kForceAddressing) != 0 || e.desc.addressing != 0;
        e.l = (force & kForceLodBias) != 0 || e.desc.lodBias != 0.0f;
        e.b = (force & kForceBorder) != 0 || (e.desc.addressing & kBorderAddressing) != 0;
        e.x = (force & kForceAnisotropy) != 0 || e.desc.filter == kAnisotropicFilter;
        ++n;
    }
    return n;
}

uint8_t AnisotropyByte(uint8_t anisotropy)
{
    return anisotropy != 0 ? anisotropy : 1;
}

} // namespace

void SamplerDesc::Init(SamplerDesc* desc)
{
    desc->unused = 0;
    desc->addressing = 0;
    desc->filter = kDefaultSamplerFilter;
    desc->anisotropy = 0;
    desc->lodBias = 0.0f;
    desc->border = 0;
}

void SamplerDesc::Copy(SamplerDesc* to, const SamplerDesc* from)
{
    to->addressing = from->addressing;
    to->filter = from->filter;
    to->anisotropy = from->anisotropy;
    to->lodBias = from->lodBias;
    to->border = from->border;
}

void FillSamplerDesc(const bdTexture* texture, SamplerDesc* out, const SamplerDesc* given)
{
    SamplerDesc::Init(out);
    if (given != nullptr) {
        SamplerDesc::Copy(out, given);
    } else if (texture != nullptr) {
        // Our texture record keeps no anisotropy of its own: an anisotropic texture takes the
        // sanitising rule's default.
        out->addressing = texture->addressing;
        out->filter = texture->filter;
        out->border = texture->border;
        out->lodBias = texture->bias;
    }
}

void SanitiseSamplerDesc(SamplerDesc* d)
{
    if (d->filter == 0)
        d->filter = 1;
    if (d->lodBias > 16.0f || d->lodBias < -16.0f)
        d->lodBias = 0.0f;
    if (d->addressing > 32)
        d->addressing = 0;
    if (d->anisotropy > 16)
        d->anisotropy = 16;
    if (d->filter == kAnisotropicFilter && d->anisotropy == 0)
        d->filter = kDefaultSamplerFilter;
    if (d->anisotropy == 0)
        d->anisotropy = 1;
}

uint32_t BuildStateBlock(bdTexture* const* textures, const SamplerDesc* samplers, uint32_t firstStage,
                         uint32_t count, RenderCommand* out, uint32_t room, uint32_t include, uint32_t skipMask,
                         uint32_t force)
{
    StageEntry entries[kStateBlockMaxStages];
    const uint32_t n = Census(textures, samplers, firstStage, count, include, skipMask, force, entries);
    if (n == 0)
        return 0;
    uint8_t stagesT[16], stagesF[16], stagesA[16], stagesL[16], stagesB[16], stagesX[16];
    void* devices[16];
    uint8_t filters[16][3], addresses[16], anisotropies[16];
    uint32_t biases[16], borders[16];
    TextureStateLists lists;
    uint32_t t = 0, f = 0, a = 0, l = 0, b = 0, x = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const StageEntry& e = entries[i];
        stagesT[t] = e.stage;
        devices[t++] = DeviceTexture(e.texture);
        if (e.f) {
            bdFilter filter{};
            RenderStateCache::SetFilterPreset(&filter, e.desc.filter);
            stagesF[f] = e.stage;
            filters[f][0] = filter.minification, filters[f][1] = filter.magnification, filters[f][2] = filter.mip;
            ++f;
        }
        if (e.a) {
            stagesA[a] = e.stage;
            RenderStateCache::SetAddressMode(&addresses[a++], e.desc.addressing);
        }
        if (e.l) {
            stagesL[l] = e.stage;
            std::memcpy(&biases[l++], &e.desc.lodBias, 4);
        }
        if (e.b) {
            stagesB[b] = e.stage;
            borders[b++] = e.desc.border;
        }
        if (e.x) {
            stagesX[x] = e.stage;
            anisotropies[x++] = AnisotropyByte(e.desc.anisotropy);
        }
    }
    lists.textureCount = t, lists.textureStages = stagesT, lists.textures = devices;
    lists.filterCount = f, lists.filterStages = stagesF, lists.filters = filters;
    lists.addressCount = a, lists.addressStages = stagesA, lists.addresses = addresses;
    lists.biasCount = l, lists.biasStages = stagesL, lists.biases = biases;
    lists.borderCount = b, lists.borderStages = stagesB, lists.borders = borders;
    lists.anisotropyCount = x, lists.anisotropyStages = stagesX, lists.anisotropies = anisotropies;
    return WriteTextureStatesCommand(lists, out, room);
}

uint32_t BuildStateBlockFromSlots(bdTexture* const* slots, const SamplerDesc* samplers, RenderCommand* out,
                                  uint32_t room, uint32_t include, uint32_t skipMask, uint32_t force)
{
    int high = int(kStateBlockMaxStages) - 1;
    while (high >= 0 && slots[high] == nullptr)
        --high;
    if (high < 0)
        return 0;
    int low = 0;
    while (slots[low] == nullptr)
        ++low;
    return BuildStateBlock(slots + low, samplers != nullptr ? samplers + low : nullptr, uint32_t(low),
                           uint32_t(high - low + 1), out, room, include, skipMask, force);
}

uint32_t StateBlock::FindTextureStage(const RenderCommand* block, uint32_t stage)
{
    const TextureStatesView v(block);
    return TextureStatesView::Find(v.stagesT, v.t, stage);
}

int StateBlock::SetTexture(RenderCommand* block, const bdTexture* texture, uint32_t stage, const SamplerDesc* desc)
{
    const TextureStatesView v(block);
    const uint32_t n = TextureStatesView::Find(v.stagesT, v.t, stage);
    if (n == v.t)
        return 0;
    PutPtr(block, v.words + n * P, DeviceTexture(texture));
    SamplerDesc d;
    SamplerDesc::Init(&d);
    if (desc != nullptr)
        SamplerDesc::Copy(&d, desc);
    SanitiseSamplerDesc(&d);
    uint8_t* bytes = RecordBytes(block);
    const uint32_t f = TextureStatesView::Find(v.stagesF, v.f, stage);
    if (d.filter != kDefaultSamplerFilter && f < v.f) {
        bdFilter filter{};
        RenderStateCache::SetFilterPreset(&filter, d.filter);
        uint8_t* at = bytes + (v.valuesF - bytes) + 3 * f;
        at[0] = filter.minification, at[1] = filter.magnification, at[2] = filter.mip;
    }
    const uint32_t a = TextureStatesView::Find(v.stagesA, v.a, stage);
    if (d.addressing != 0 && a < v.a)
        RenderStateCache::SetAddressMode(bytes + (v.valuesA - bytes) + a, d.addressing);
    const uint32_t b = TextureStatesView::Find(v.stagesB, v.b, stage);
    if ((d.addressing & kBorderAddressing) != 0 && b < v.b)
        PutU32(block, v.wordsB + 4 * b, d.border);
    const uint32_t x = TextureStatesView::Find(v.stagesX, v.x, stage);
    if (d.filter == kAnisotropicFilter && x < v.x)
        bytes[(v.valuesX - bytes) + x] = AnisotropyByte(d.anisotropy);
    return 1;
}

uint32_t BuildRenderStatesCommand(const bdRenderStateDescription* descriptions, const RenderStateReference* reference,
                                  uint32_t count, RenderCommand* out, uint32_t room)
{
    RenderStatePair pairs[kMaxRenderStatePairs];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const bdRenderStateDescription& d = descriptions[i];
        if (reference != nullptr && d.kind >= 0 && uint32_t(d.kind) < kRenderStateKinds &&
            reference[d.kind].value == d.value && reference[d.kind].extra == d.extra)
            continue;
        const uint32_t cost = uint32_t(bdBlendModeCost(&d));
        if (cost == 0)
            continue;
        if (n + cost > kMaxRenderStatePairs) {
            bkMessage("BuildRenderStatesCommand: the list stops at %u of its %u states (at most %u pairs)\n", i, count,
                      kMaxRenderStatePairs);
            break;
        }
        bdCacheSlotValue slots[3];
        const int got = bdTranslateBlendMode(&d, slots, 3);
        for (int k = 0; k < got; ++k)
            pairs[n++] = RenderStatePair{slots[k].value, uint32_t(slots[k].slot)};
    }
    if (n == 0)
        return 0;
    return WriteRenderStatesCommand(RenderCmd_SetRenderStates, pairs, n, out, room);
}

uint32_t BuildRenderStatesFromList(const bdRenderStateListEntry* list, uint32_t count,
                                   const RenderStateReference* reference, RenderCommand* out, uint32_t room)
{
    if (count > kMaxStoredRenderStates) {
        bkMessage("BuildRenderStatesFromList: %u stored states, only the first %u are read\n", count,
                  kMaxStoredRenderStates);
        count = kMaxStoredRenderStates;
    }
    bdRenderStateDescription descriptions[kMaxStoredRenderStates];
    for (uint32_t i = 0; i < count; ++i)
        descriptions[i] = bdRenderStateDescription{list[i].value, list[i].extra, list[i].state};
    return BuildRenderStatesCommand(descriptions, reference, count, out, room);
}

RenderCommand* AppendStateBlock(RenderCommandWriter& writer, bdTexture* const* textures, const SamplerDesc* samplers,
                                uint32_t firstStage, uint32_t count, uint32_t include, uint32_t skipMask,
                                uint32_t force)
{
    return writer.Append([&](RenderCommand* out, uint32_t room) {
        return BuildStateBlock(textures, samplers, firstStage, count, out, room, include, skipMask, force);
    });
}

RenderCommand* AppendRenderStates(RenderCommandWriter& writer, const bdRenderStateDescription* descriptions,
                                  const RenderStateReference* reference, uint32_t count)
{
    return writer.Append([&](RenderCommand* out, uint32_t room) {
        return BuildRenderStatesCommand(descriptions, reference, count, out, room);
    });
}

void RenderContext::ApplySamplerBlock(const RenderCommand* block, uint32_t skipMask)
{
    const TextureStatesView v(block);
    for (uint32_t i = 0; i < v.t; ++i) {
        const uint32_t s = v.stagesT[i] & 15u;
        const uint32_t bit = 1u << s;
        // The texture is the stage's default as well: playback starts from the defaults, and a
        // binding kept only as requested would be gone before the first item drew.
        if ((skipMask & bit) == 0)
            cache.defaultTextures[s] = cache.requestedTextures[s] = RecordPtr<IDirect3DBaseTexture9>(block, v.words + i * P);

        const uint32_t a = TextureStatesView::Find(v.stagesA, v.a, s);
        if (a < v.a)
            cache.addressing.defaults[s] = v.valuesA[a];
        else
            RenderStateCache::SetAddressMode(&cache.addressing.defaults[s], 0);
        const uint32_t f = TextureStatesView::Find(v.stagesF, v.f, s);
        if (f < v.f)
            std::memcpy(&cache.filter.defaults[s], v.valuesF + 3 * f, 3);
        else
            RenderStateCache::SetFilterPreset(&cache.filter.defaults[s], kDefaultSamplerFilter);
        const uint32_t b = TextureStatesView::Find(v.stagesB, v.b, s);
        cache.border.defaults[s] = b < v.b ? RecordU32(block, v.wordsB + 4 * b) : 0;
        const uint32_t x = TextureStatesView::Find(v.stagesX, v.x, s);
        cache.anisotropy.defaults[s] = x < v.x ? v.valuesX[x] : 1;

        cache.addressing.requested[s] = cache.addressing.defaults[s];
        cache.filter.requested[s] = cache.filter.defaults[s];
        cache.border.requested[s] = cache.border.defaults[s];
        cache.anisotropy.requested[s] = cache.anisotropy.defaults[s];
        cache.bias.requested[s] = cache.bias.DefaultOf(int(s));

        cache.textureForcedMask |= bit;
        cache.addressing.forcedMask |= bit;
        cache.filter.forcedMask |= bit;
        cache.border.forcedMask |= bit;
        cache.anisotropy.forcedMask |= bit;
        cache.bias.forcedMask |= bit;
    }
}
