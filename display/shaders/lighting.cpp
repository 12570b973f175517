// The lighting constants of a shader: ambient, the light counts, and the slots of directional,
// point and spot lights from the active lights, the unused slots filled with (0, 0, 0, 1).

#include "display/shaders/lighting.h"

#include "display/shaders/shader_internal.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"

#include <algorithm>
#include <initializer_list>

namespace {

const bdLightSource* g_source = nullptr;
bdLightSource g_sourceCopy{};
const bdLight* g_shadowing = nullptr;

constexpr float kEmptySlot[4] = {0.0f, 0.0f, 0.0f, 1.0f};

const bdLight* NextLight(const bdLight* previous)
{
    return g_source != nullptr && g_source->next != nullptr ? g_source->next(previous) : nullptr;
}

float Channel(int value)
{
    return float(value) / kLightChannelFull;
}

// The register of slot i of a lighting array, or null past its registers.
float* Slot(bdShader* shader, const bdShaderConstantHandle& h, int i)
{
    if (h.storage == kStorageNone || i >= h.count)
        return nullptr;
    float* base = bdGetShaderConstantData(shader, &h);
    if (base == nullptr)
        return nullptr;
    const bdShaderRegisterBlock& block = h.storage == kStorageOwn ? shader->own : *bdGetImplicitRegisterBlock();
    if (h.reg + i >= block.count)
        return nullptr;
    return base + 4 * i;
}

void Put(float* out, float x, float y, float z, float w)
{
    if (out == nullptr)
        return;
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void PutEmpty(float* out)
{
    Put(out, kEmptySlot[0], kEmptySlot[1], kEmptySlot[2], kEmptySlot[3]);
}

struct Arrays {
    bdShaderConstantHandle h[4];
    int count;
};

Arrays Find(const bdShader* shader, std::initializer_list<int> kinds)
{
    Arrays a{};
    for (int kind : kinds)
        bdFindShaderConstantByKind(&a.h[a.count++], shader, kind);
    return a;
}

void MarkAll(bdShader* shader, const Arrays& a)
{
    for (int i = 0; i < a.count; ++i)
        bdMarkShaderConstantDirty(shader, &a.h[i]);
}

// Writes up to `written` lights of one type into the arrays, then empties the slots up to
// the capacity.
template <class Write>
void WriteType(bdShader* shader, int type, int written, int capacity, const Arrays& a, Write write)
{
    int slot = 0;
    for (const bdLight* light = NextLight(nullptr); light != nullptr && slot < written; light = NextLight(light)) {
        if (light->type != type)
            continue;
        const float shadow = light == g_shadowing ? 1.0f : 0.0f;
        write(light, shadow, slot);
        ++slot;
    }
    for (; slot < capacity; ++slot) {
        for (int i = 0; i < a.count; ++i)
            PutEmpty(Slot(shader, a.h[i], slot));
    }
    MarkAll(shader, a);
}

} // namespace

void bdSetLightSource(const bdLightSource* source)
{
    if (source == nullptr) {
        g_source = nullptr;
        return;
    }
    g_sourceCopy = *source;
    g_source = &g_sourceCopy;
}

void bdSetShadowingLight(const bdLight* light)
{
    g_shadowing = light;
}

void bdReadAmbientLight(int* red, int* green, int* blue)
{
    *red = *green = *blue = 0;
    if (g_source != nullptr && g_source->ambient != nullptr)
        g_source->ambient(red, green, blue);
}

void bdSetLightingConstants(bdShader* shader)
{
    if (shader == nullptr || shader->device == nullptr || shader->device->handles == nullptr)
        return;
    const bool fixedSlots = (shader->flags & kShaderLightingFixed) != 0;
    if (!fixedSlots) {
        bdShaderConstantHandle ambient;
        bdFindShaderConstantByKind(&ambient, shader, kConstAmbient);
        if (ambient.storage == kStorageOwn) {
            int r = 0, g = 0, b = 0;
            bdReadAmbientLight(&r, &g, &b);
            const float value[4] = {Channel(r), Channel(g), Channel(b), 1.0f};
            bdSetShaderConstantVector(shader, &ambient, value);
        }
    }
    if ((shader->flags & kShaderUsesLighting) == 0)
        return;

    const bdShaderDeviceData* device = shader->device;
    const int capacity[3] = {device->directionalCapacity, device->pointCapacity, device->spotCapacity};
    int count[3] = {0, 0, 0};
    if (bdGetRenderState(kRsLighting) != 0) {
        for (const bdLight* light = NextLight(nullptr); light != nullptr; light = NextLight(light)) {
            if (light->type >= kLightDirectional && light->type <= kLightSpot)
                ++count[light->type - kLightDirectional];
        }
    }
    int written[3];
    int reported[3];
    for (int t = 0; t < 3; ++t) {
        written[t] = std::min(count[t], capacity[t]);
        reported[t] = fixedSlots ? capacity[t] : written[t];
    }

    bdShaderConstantHandle counts;
    bdFindShaderConstantByKind(&counts, shader, kConstLightCounts);
    if (counts.storage != kStorageNone) {
        const float value[4] = {float(reported[0]), float(reported[1]), float(reported[2]),
                                float(reported[0] + reported[1] + reported[2])};
        bdSetShaderConstantVector(shader, &counts, value);
    }

    if (reported[0] != 0) {
        const Arrays a = Find(shader, {kConstDirLightDirections, kConstDirLightColours});
        WriteType(shader, kLightDirectional, written[0], capacity[0], a,
                  [&](const bdLight* light, float shadow, int slot) {
                      Put(Slot(shader, a.h[0], slot), light->direction[0], light->direction[1], light->direction[2],
                          light->direction[3]);
                      Put(Slot(shader, a.h[1], slot), Channel(light->red), Channel(light->green), Channel(light->blue),
                          shadow);
                  });
    }
    if (reported[1] != 0) {
        const Arrays a = Find(shader, {kConstPointLightPositions, kConstPointLightColours});
        WriteType(shader, kLightPoint, written[1], capacity[1], a, [&](const bdLight* light, float shadow, int slot) {
            Put(Slot(shader, a.h[0], slot), light->position[0], light->position[1], light->position[2],
                light->attenuation);
            Put(Slot(shader, a.h[1], slot), Channel(light->red), Channel(light->green), Channel(light->blue), shadow);
        });
    }
    if (reported[2] != 0) {
        const Arrays a = Find(shader, {kConstSpotLightPositions, kConstSpotLightDirections, kConstSpotLightColours,
                                       kConstSpotLightShadows});
        WriteType(shader, kLightSpot, written[2], capacity[2], a, [&](const bdLight* light, float shadow, int slot) {
            const float first = light->cone[0];
            const float second = light->cone[1];
            const float falloff = first >= second ? kSpotFalloffLimit : 1.0f / (second - first);
            Put(Slot(shader, a.h[0], slot), light->position[0], light->position[1], light->position[2],
                light->attenuation);
            Put(Slot(shader, a.h[1], slot), light->direction[0], light->direction[1], light->direction[2], first);
            Put(Slot(shader, a.h[2], slot), Channel(light->red), Channel(light->green), Channel(light->blue), falloff);
            Put(Slot(shader, a.h[3], slot), shadow, 0.0f, 0.0f, 0.0f);
        });
    }
}
