#pragma once
// Forward lighting of a render prop whose materials take lights (its light picker): once a
// frame (however many viewports draw it) the lights that reach the prop are chosen by the
// world's light selection (nearest first for their range, fading in and out over gatherings),
// sorted by kind into the picker's arrays, and written into the prop's own instances of its
// colour-pass materials, whose pass tables its colour-pass draws carry ahead of their groups.
//
// The light parameters, per light, in the device's colour units (a 7-bit channel doubled, over
// 255):
//   kind 0, directional, 2 registers: (the way towards the light, 0), (colour, 0)
//   kind 1, point,       2 registers: (position, attenuation), (colour, 0)
//   kind 2, spot,        4 registers: (position, attenuation), (the way it shines, the cosine of
//                        half the cone), (colour, the cone's ramp: 1 / (the inner angle's half
//                        cosine - the edge's), 1000 for a hard edge), (0, 0, 0, 0)
//   kind 3,              1 register:  (directional, point and spot lights written, their sum)
//   the switch,          1 register:  (1, 0, 0, 0) while any light is written, else zeros
// A parameter's array holds as many lights as its registers give; the slots past the lights
// written are zeros, so a program that sums its whole array adds nothing for them. What a light
// adds is meant to be shaded as the lit built-in programs and the deferred light pass shade it:
// 1 / (1 + attenuation x distance), the ramp saturate((cosine from the axis - edge) x ramp), and
// the cosine between the surface and the way to the light.

#include "engine/render/light_picker.h"
#include "engine/render/render_command.h"

#include <cstdint>
#include <vector>

class CQBehaviourLight;
class CQMode_World;
class CQWorldNode;
class DynamicLight;
struct LightSet;

// A forward light's registers, as above: the first two, the spot's four.
struct ForwardLightRegisters {
    uint32_t kind = 0;  // the picker's kind: 0 directional, 1 point, 2 spot
    float registers[4][4] = {};
};
// The light at the weight (0 to 256) of its place in a light set.
ForwardLightRegisters ForwardLightOf(const DynamicLight& light, int32_t weight);
// Every prop's forward lighting lets go of a light that leaves its world or goes: its picker's
// arrays no longer hold it (its set, like every live set, lets go by RemoveLightFromEverySet).
void ForgetForwardLight(const CQBehaviourLight* light);

class ForwardLighting {
public:
    // Over the picker and the colour-pass materials of each built part: one pass table a part
    // (none for a part without an instance), a light set sized for the lights the materials
    // address, the scratch the values are put together in. Null when nothing could be made.
    static ForwardLighting* Make(LightPicker& picker, const DrawListMaterials* parts, uint32_t partCount,
                                 CQMode_World* world);
    ~ForwardLighting();
    ForwardLighting(const ForwardLighting&) = delete;
    ForwardLighting& operator=(const ForwardLighting&) = delete;

    // Chooses the node's lights and writes them, once for each frame number.
    void Update(LightPicker& picker, CQMode_World* world, CQWorldNode* node, uint32_t frame);
    // Writes the lights of the set as they stand (its entries in order, past each kind's slots
    // left out) into the picker's arrays and the instances.
    void Write(LightPicker& picker);
    // The part's pass table, or null.
    const RenderCommand* PassTable(uint32_t part) const
    {
        return part < tables.size() ? tables[part] : nullptr;
    }

    LightSet* set = nullptr;
    // The picker it writes (the prop's, which outlives it).
    LightPicker* picker = nullptr;
    std::vector<RenderCommand*> tables;
    uint8_t* block = nullptr;
    // One region a parameter (kinds 0 to 3, then the switch), each as long as the longest use.
    std::vector<float> scratch;
    uint32_t regionAt[kLightPickerKinds + 1] = {};
    uint32_t regionRegisters[kLightPickerKinds + 1] = {};
    bool written = false;
    uint32_t frame = 0;

private:
    ForwardLighting() = default;
    friend void ForgetForwardLight(const CQBehaviourLight* light);
    // Every live forward lighting, so that a light that goes can be taken out of each.
    static ForwardLighting* first_;
    ForwardLighting* next_ = nullptr;
    ForwardLighting* previous_ = nullptr;
};
