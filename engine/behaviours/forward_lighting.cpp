#include "engine/behaviours/forward_lighting.h"

#include "display/materials/material.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/plain_light_record.h"
#include "engine/render/compiled_material.h"
#include "engine/render/pass_state.h"
#include "engine/render/shadow_light_pass.h"
#include "engine/world/light_set.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kSwitchRegion = kLightPickerKinds;
constexpr uint32_t kCountsKind = 3;

RenderCommand* CompiledOf(const bdMaterial* material)
{
    return material != nullptr ? static_cast<RenderCommand*>(material->compiled) : nullptr;
}

// The most registers any use of the parameter takes; 0 when absent.
uint32_t LongestUse(const uint8_t* table, uint16_t index)
{
    uint32_t low = 0;
    uint32_t high = 0;
    return ConstantTable::GetSizeRange(table, index, &low, &high) != 0 ? high : 0;
}

void Put(float* out, const float* xyz, float w)
{
    out[0] = xyz[0];
    out[1] = xyz[1];
    out[2] = xyz[2];
    out[3] = w;
}

} // namespace

ForwardLightRegisters ForwardLightOf(const DynamicLight& light, int32_t weight)
{
    ForwardLightRegisters out;
    ShadowLightPass shading;
    SetShadowLightShading(&shading, LightPassShape(light, LightNodePlacement(light.node)));
    uint8_t bytes[3] = {};
    light.ColourAt(weight, bytes);
    float colour[3];
    for (int c = 0; c < 3; ++c)
        colour[c] = std::min(2.0f * float(bytes[c]), 255.0f) / 255.0f;
    switch (light.lightKind) {
    case kLightKindDirectional:
        out.kind = 0;
        Put(out.registers[0], shading.light, 0.0f);
        Put(out.registers[1], colour, 0.0f);
        break;
    case kLightKindPoint:
        out.kind = 1;
        Put(out.registers[0], shading.light, light.attenuation);
        Put(out.registers[1], colour, 0.0f);
        break;
    default:
        out.kind = 2;
        Put(out.registers[0], shading.light, light.attenuation);
        Put(out.registers[1], shading.axis, shading.falloff[1]);
        Put(out.registers[2], colour, shading.falloff[2]);
        break;
    }
    return out;
}

ForwardLighting* ForwardLighting::first_ = nullptr;

void ForgetForwardLight(const CQBehaviourLight* light)
{
    for (ForwardLighting* at = ForwardLighting::first_; at != nullptr; at = at->next_) {
        if (at->picker == nullptr)
            continue;
        for (auto& lights : at->picker->lights) {
            uint32_t kept = 0;
            for (uint32_t i = 0; i < lights.Count(); ++i)
                if (lights[i] != light)
                    lights[kept++] = lights[i];
            while (lights.Count() > kept)
                lights.PopBack();
        }
    }
}

ForwardLighting* ForwardLighting::Make(LightPicker& picker, const DrawListMaterials* parts, uint32_t partCount,
                                       CQMode_World* world)
{
    if (world == nullptr || parts == nullptr)
        return nullptr;
    auto* lighting = new ForwardLighting;
    lighting->picker = &picker;
    lighting->next_ = first_;
    if (first_ != nullptr)
        first_->previous_ = lighting;
    first_ = lighting;
    // The regions: each kind's slots, at least the longest use any material makes of it.
    uint32_t slots = 0;
    for (uint32_t kind = 0; kind < kLightPickerKinds + 1; ++kind) {
        uint32_t registers = kind == kCountsKind || kind == kSwitchRegion ? 1u : 0u;
        if (kind < kCountsKind) {
            registers = uint32_t(picker.lastSlot[kind]) * kLightPickerRegistersPerLight[kind];
            slots += picker.lastSlot[kind];
        }
        const LightPickerEntry* entry = picker.Entries();
        for (uint32_t e = 0; e < picker.materialCount; ++e) {
            const uint16_t index = kind == kSwitchRegion ? entry[e].lightSwitch : entry[e].parameter[kind];
            const RenderCommand* compiled = CompiledOf(entry[e].material);
            const uint8_t* table = compiled != nullptr ? CompiledMaterial::ConstantTableOf(compiled, kLevelObject)
                                                       : nullptr;
            registers = std::max(registers, LongestUse(table, index));
        }
        lighting->regionAt[kind] = uint32_t(lighting->scratch.size()) / 4;
        lighting->regionRegisters[kind] = registers;
        lighting->scratch.resize(lighting->scratch.size() + size_t(registers) * 4, 0.0f);
    }
    for (uint32_t kind = 0; kind < kCountsKind; ++kind)
        picker.lights[kind].Reserve(picker.lastSlot[kind]);
    lighting->set = world->CreateLightSet(uint8_t(std::clamp<uint32_t>(slots, 1, 255)), kWorldLightFadeStep);

    // One pass table a part over its colour-pass materials: measured, then written.
    std::vector<RenderCommand*> compiled;
    RenderCommandWriter writer;
    for (int run = 0; run < 2; ++run) {
        lighting->tables.assign(partCount, nullptr);
        for (uint32_t p = 0; p < partCount; ++p) {
            compiled.clear();
            for (uint32_t m = 0; m < parts[p].count; ++m)
                if (RenderCommand* c = CompiledOf(parts[p].materials[m]))
                    compiled.push_back(c);
            lighting->tables[p] = writer.AppendPassTable(compiled.data(), uint32_t(compiled.size()), nullptr, 0);
        }
        if (run == 0) {
            lighting->block = writer.Allocate(nullptr);
            if (lighting->block == nullptr)
                break;
        }
    }
    return lighting;
}

ForwardLighting::~ForwardLighting()
{
    if (previous_ != nullptr)
        previous_->next_ = next_;
    else if (first_ == this)
        first_ = next_;
    if (next_ != nullptr)
        next_->previous_ = previous_;
    for (RenderCommand* table : tables)
        ReleasePassTable(table);
    bkFree(block, 0);
    DestroyLightSet(set);
}

void ForwardLighting::Update(LightPicker& picker, CQMode_World* world, CQWorldNode* node, uint32_t now)
{
    if (written && now == frame)
        return;
    frame = now;
    written = true;
    if (set != nullptr && world != nullptr)
        world->GatherLights(node, set, picker.lightGroups, nullptr);
    Write(picker);
}

void ForwardLighting::Write(LightPicker& picker)
{
    std::fill(scratch.begin(), scratch.end(), 0.0f);
    uint32_t count[kCountsKind] = {};
    for (uint32_t kind = 0; kind < kLightPickerKinds; ++kind)
        picker.lights[kind].Clear();
    for (uint32_t j = 0; set != nullptr && j < set->count; ++j) {
        const LightSetEntry& entry = set->Entries()[j];
        auto* light = dynamic_cast<DynamicLight*>(entry.light);
        if (light == nullptr || light->lightKind == kLightKindNone || !LightNodeWhole(light->node))
            continue;
        const ForwardLightRegisters r = ForwardLightOf(*light, entry.weight);
        if (count[r.kind] >= picker.lastSlot[r.kind] || picker.lights[r.kind].Count() >= picker.lights[r.kind].Capacity())
            continue;
        const uint32_t per = kLightPickerRegistersPerLight[r.kind];
        std::memcpy(&scratch[size_t(regionAt[r.kind] + count[r.kind] * per) * 4], r.registers, per * 16);
        picker.lights[r.kind].PushBack(entry.light);
        ++count[r.kind];
    }
    const uint32_t total = count[0] + count[1] + count[2];
    if (regionRegisters[kCountsKind] != 0) {
        float* counts = &scratch[size_t(regionAt[kCountsKind]) * 4];
        for (uint32_t kind = 0; kind < kCountsKind; ++kind)
            counts[kind] = float(count[kind]);
        counts[3] = float(total);
    }
    if (regionRegisters[kSwitchRegion] != 0)
        scratch[size_t(regionAt[kSwitchRegion]) * 4] = total != 0 ? 1.0f : 0.0f;

    LightPickerEntry* entry = picker.Entries();
    for (uint32_t e = 0; e < picker.materialCount; ++e) {
        RenderCommand* compiled = CompiledOf(entry[e].material);
        const uint8_t* table = compiled != nullptr ? CompiledMaterial::ConstantTableOf(compiled, kLevelObject) : nullptr;
        if (table == nullptr)
            continue;
        for (RenderCommand* passTable : tables) {
            for (uint32_t i = 0; passTable != nullptr && i < PassTable::PairCount(passTable); ++i) {
                if (PassTable::PairMaterial(passTable, i) != compiled)
                    continue;
                RenderCommand* item = PassTable::PairItem(passTable, i);
                for (uint32_t kind = 0; kind < kLightPickerKinds + 1; ++kind) {
                    const uint16_t* index = kind == kSwitchRegion ? &entry[e].lightSwitch : &entry[e].parameter[kind];
                    if (*index == kLightPickerAbsent || regionRegisters[kind] == 0)
                        continue;
                    DrawItem::SetConstant(table, item, index, &scratch[size_t(regionAt[kind]) * 4],
                                          DrawItem::kAllStages);
                }
            }
        }
    }
}
