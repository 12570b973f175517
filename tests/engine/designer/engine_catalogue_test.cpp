// The engine's designer-data catalogue: every class is registered in the engine type module,
// made through its descriptor with its identity and designer defaults, answers the kind test
// for its ancestors only and lays its attribute block out by one rule at any pointer width.
// Instances are read back through the property interface of an entity-class resource that
// lists the designer's fields, as a package would bind them.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "maths/maths_types.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/heap_backend.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"

namespace {

using test_support::RefdWriter;
using test_support::TestEntityClassResource;

// One designer value: its key, type (and String buffer) and the default the class must hold.
struct Expected {
    uint32_t key;
    uint8_t type;
    uint8_t count;
    double number;  // numbers, enumerations, booleans, flag words, an Asset's name hash
    std::array<float, 4> vector;
    std::array<uint8_t, 4> colour;
    const char* text;
    // Quaternion, Cylinder, Box, Plane: the words and which of them the class writes; a Node's
    // scope; an AssetAttribute's attribute hash.
    std::array<uint32_t, 6> words{};
    uint32_t wordMask = 0;
};

Expected Float(uint32_t key, double value)
{
    return Expected{key, kPropFloat, 1, value, {}, {}, nullptr};
}
Expected Bool(uint32_t key, bool value)
{
    return Expected{key, kPropByteBool, 1, value ? 1.0 : 0.0, {}, {}, nullptr};
}
Expected Word(uint32_t key, uint8_t type, double value)
{
    return Expected{key, type, 1, value, {}, {}, nullptr};
}
Expected Vec(uint32_t key, float x, float y, float z)
{
    return Expected{key, kPropVector3, 1, 0, {x, y, z, 1.0f}, {}, nullptr};
}
Expected Colour(uint32_t key, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return Expected{key, kPropColour, 1, 0, {}, {r, g, b, a}, nullptr};
}
Expected Text(uint32_t key, uint8_t length, const char* text)
{
    return Expected{key, kPropString, length, 0, {}, {}, text};
}
// An Asset default holds no handle and package mode 4; `nameHash` 0 is none.
Expected Asset(uint32_t key, uint32_t nameHash)
{
    return Expected{key, kPropAsset, 1, double(nameHash), {}, {}, nullptr};
}
Expected Sphere(uint32_t key, double radius)
{
    return Expected{key, kPropSphere, 1, radius, {}, {}, nullptr};
}
Expected NoNode(uint32_t key)
{
    return Expected{key, kPropNode, 1, 0, {}, {}, nullptr};
}
Expected NodeRef(uint32_t key, uint32_t nameHash, uint32_t scope)
{
    return Expected{key, kPropNode, 1, double(nameHash), {}, {}, nullptr, {scope}, 0};
}
Expected AssetAttr(uint32_t key, uint32_t asset, uint32_t attribute)
{
    return Expected{key, kPropAssetAttribute, 1, double(asset), {}, {}, nullptr, {attribute}, 0};
}
// One word of a value of several words: a float, a whole number, or none written.
struct W {
    uint32_t bits;
    bool written;
    W(double value) : bits(std::bit_cast<uint32_t>(float(value))), written(true) {}
    W(int value) : bits(uint32_t(value)), written(true) {}
    W(std::nullptr_t) : bits(0), written(false) {}
};
Expected Words(uint32_t key, uint8_t type, std::initializer_list<W> words)
{
    Expected e{key, type, 1, 0, {}, {}, nullptr};
    uint32_t i = 0;
    for (const W& w : words) {
        e.words[i] = w.bits;
        e.wordMask |= w.written ? 1u << i : 0u;
        ++i;
    }
    return e;
}
constexpr std::nullptr_t kUnwritten = nullptr;

struct DefaultsCase {
    const char* className;
    std::vector<Expected> values;
};

void PrintTo(const DefaultsCase& c, std::ostream* os)
{
    *os << c.className << " (" << c.values.size() << " values)";
}

constexpr float kTolerance = 1e-6f;

// Keys of the fields, as the catalogue gives them.
const std::vector<DefaultsCase> kDefaultsCases = {
    {"AnimGraphComponent 2BoneIKConstrained",
     {Text(0x47668ec3, 32, ""), Word(0xc14e82a3, kPropInt32, 4), Bool(0x1b0e07bd, true), Text(0x8daf54a3, 32, ""),
      Text(0x9f5c70bc, 32, ""), Text(0xe9cd4dd5, 32, ""), Vec(0xa88a2050, 0, 0, 0), Vec(0xf9cead64, 0, 0, 0),
      Vec(0x78975d03, 0, 0, 0), Vec(0xb53c6e9c, 0, 0, 0), Vec(0x34659efb, 0, 0, 0)}},
    {"AnimGraphComponent Anim",
     {Word(0x0c1c0177, kPropEnum, 0), Float(0xee66eb82, 1.0), Text(0x0ed64d68, 64, ""), Bool(0x6e651929, false),
      Word(0xc14e82a3, kPropInt32, 4)}},
    {"AnimGraphComponent SwitcherRandom",
     {Bool(0xd05d6ffc, true), Bool(0x84b02e9d, true), Word(0x14f8e558, kPropUInt8, 0), Bool(0x66345c8d, true)}},
    {"AnimGraphComponent BlenderParametric Input", {Float(0x80002d6f, 0.0), Float(0x57718ee3, 0.0)}},
    {"ec_stock_Lua_Click_Event_Generator",
     {Word(0x252fa719, kPropUInt16, 0), Word(0xa3720a59, kPropUInt16, 1), Word(0x66cbc715, kPropUInt16, 2),
      NoNode(0x646eb265)}},
    {"event_stock_World_Loaded", {Text(0xa1120fab, 64, "")}},
    {"event_stock_World_Deleted", {Text(0xa1120fab, 64, "")}},
    {"CircularStringOverlay", {Float(0x0c24fb7f, 0.5), Float(0xb4831939, 180.0)}},
    {"MassiveAdvert",
     {Asset(0x94219b22, 0), Text(0x79cee4b1, 64, "comment"), Word(0x06f8a6f9, kPropEnum, 0), Bool(0x1936b8a2, true)}},
    {"WorldNodeController",
     {Word(0x78d50f6e, kPropEnum, 917504), Bool(0x37611f3b, true), Bool(0x7e3f5d64, true), Bool(0xd6bfcb92, true),
      Word(0xb7d70b03, kPropEnum, 1), Bool(0xdf4deed3, false), NoNode(0x175c63bc)}},
    {"WorldNodeGenusTile",
     {Float(0xb87ccd69, 10000.0), Word(0x773010ec, kPropUInt32, 64), Asset(0x8fb366e3, 0),
      Asset(0x4e3a384f, 0x1948e1eb)}},
    {"WorldNodeTextHolderRefPoint", {Text(0xdace19da, 128, ""), Colour(0x51e650a0, 127, 127, 127, 127)}},
    {"WorldNodeSector",
     {Bool(0xdf4deed3, true), Bool(0x7e3f5d64, true), Text(0xed4d01f2, 32, ""), Colour(0x10169c3d, 255, 255, 255, 255),
      Colour(0x1e8ef26a, 170, 170, 170, 127), Float(0xfbeb682c, 0.4), Word(0x2bdc9975, kPropInt32, 4096),
      Word(0x7d52986a, kPropEnum, 3)}},
    {"WorldNodePortal",
     {Float(0x30800edc, 100.0), Float(0xaed9aef0, 100.0), Float(0xabffcb94, -50.0), Float(0xfd30a6a7, 50.0),
      Float(0x85d08b87, 50.0), Float(0x7aa81c3b, -50.0), Float(0xcb7b98df, 300.0), Float(0xf7bc9b98, 300.0),
      Float(0x55b1065f, -150.0), Float(0x06cb30a4, 150.0), Float(0x63f1ea21, 150.0), Float(0x23cd2953, -150.0),
      Colour(0x0472e2e7, 127, 127, 127, 127)}},
    {"WorldNodeCamera",
     {Float(0x2f0f1bb7, 45.0), Float(0xe0bb9e7e, 15.0), Float(0xfd5ed9fb, 20000.0), Bool(0x5ba9181d, false),
      Word(0x9fccfcd0, kPropInt32, 1), Word(0xb72cb183, kPropInt32, -64), Word(0x9d57b38b, kPropInt32, 64),
      Float(0x599617ac, 10000.0), Word(0xc3b8851b, kPropEnum, 2)}},
    {"WorldNodeDynamicSpot",
     {Float(0xab2c6689, 0.0015), Float(0xad9a0296, 90.0), Colour(0x30eddda8, 255, 255, 255, 255),
      Float(0x6e22906c, 1.0), Float(0x084d0ae6, 10000.0)}},
    {"WorldNodeDynamicDirectional", {Bool(0xbbdd67a3, false), Float(0x3318b1d9, 5000.0), Float(0xc119d2ef, 10000.0)}},
    {"WorldNodeLightMatrix", {Word(0x2fc422ae, kPropInt32, 16), Word(0xd668a540, kPropInt32, 8), Float(0x4abddcd7, 250.0)}},
    {"WorldNodeSkyBox",
     {Colour(0x30eddda8, 127, 127, 127, 127), Float(0x43d84f17, 25.0), Float(0xbc523970, 45.0), Bool(0xc16bf18c, true),
      Asset(0x85d08b87, 0)}},
    {"WorldNodeProp",
     {Bool(0x33790d8c, true), Asset(0x89e36a51, 0), Word(0x3577ab2e, kPropInt32, 3), Float(0x6679cc7e, 1.0)}},
    {"WorldNodeDecalSystem",
     {Word(0xbb187680, kPropInt32, 1000), Word(0x7e7aea22, kPropInt32, 300), Float(0xe4f800aa, 2.0),
      Float(0x5a36f65d, 200.0)}},
    {"WorldNodeSprite",
     {Float(0x30800edc, 50.0), Float(0xaed9aef0, 50.0), Word(0x26b265fa, kPropEnum, 4),
      Colour(0x30eddda8, 127, 127, 127, 127)}},
    {"WorldNodeJoint_SprungHinge",
     {Word(0x44b85ad2, kPropEnum, 0), Float(0x4caf28ad, 0.0), Float(0x790ba51d, -30.0), Float(0x8b0ac62b, 30.0),
      Float(0x0ffb2ef9, 0.0), Float(0x8ec27499, 100.0), Bool(0xda1e9b76, true), Float(0xa1032080, 1.0)}},
    {"WorldNodeJoint_Line",
     {Word(0x05456d02, kPropEnum, 2), Float(0x0e0b0b09, -100.0), Float(0xf4a74945, 100.0)}},
    {"WorldNodeTriggerBeam", {Vec(0xec729ef5, 0, 0, 100), Float(0x78dbdc87, 100.0), Float(0x977b3fd7, 5.0)}},
    {"WorldNodeSimulation",
     {Vec(0xd1ff6100, 0, -9.8f, 0), Bool(0xd6bfcb92, false), Bool(0xdf4deed3, true), Bool(0x7e3f5d64, true),
      Word(0xa7cee741, kPropInt32, 1000), Word(0xb4cebf32, kPropInt32, 200), Word(0xe0bfdf63, kPropInt32, 500),
      Word(0x5b137d7f, kPropInt32, 60), Float(0x5298a244, 1.81)}},
    {"WorldNodeSoundEmitter",
     {Word(0xc3596ed2, kPropInt32, 255), Word(0x151646c7, kPropEnum, 2), Float(0x3318b1d9, -1.0),
      Float(0xc119d2ef, -1.0), Bool(0x684b33c6, true)}},
    {"WorldNodeAudioEffectEmitter",
     {Text(0xa0f48b17, 32, ""), Float(0x3318b1d9, 150.0), Float(0xc119d2ef, 300.0), Word(0x539dc77d, kPropInt32, 5000),
      Float(0x8026538c, 20.0), Float(0x49bb8de2, 50.0), Float(0xc40729fa, 0.5), Float(0x7e7d9fe5, 0.5)}},
    {"WorldNodeAudioStreamEmitter", {Word(0x7d30fd27, kPropInt32, -1), Float(0xc119d2ef, 200.0)}},
    {"WorldNodeOverlay",
     {Word(0x956ad436, kPropInt32, 80), Float(0x837165ee, 1.0), Float(0x87b07859, 1.0), Float(0x30800edc, 1.0),
      Float(0xaed9aef0, 1.0), Word(0x44b77330, kPropEnum, 4), Word(0x0c1f89d1, kPropEnum, 4),
      Word(0x20f97076, kPropEnumSet, 0xfff), Asset(0x5fbf1999, 0x56dddc0a)}},
    {"WorldNodeOverlaySet",
     {Word(0x9d57b38b, kPropInt32, 80), Word(0x20f97076, kPropEnumSet, 0x7ff), Word(0xb72cb183, kPropInt32, -64)}},
    {"WorldNodeStringOverlay",
     {Colour(0x703fb5cd, 0, 0, 0, 255), Colour(0x01a9ec5d, 0, 0, 0, 64), Bool(0x05bfcea7, false),
      Word(0x31eb18f3, kPropEnumSet, 0x7), Word(0x3a22fe91, kPropEnum, 4)}},
    {"PieChartOverlay", {Float(0x12827f55, 0.0), Float(0x8d0ae194, 360.0)}},    // Particle systems: every stock variant holds its emitter's defaults but for its changes.
    {"ec_stock_lit_trail_particle_system",
     {Asset(0x5fbf1999, 0x66b9fd39), Colour(0xa7c38f1e, 255, 255, 255, 255), Colour(0x3f530924, 255, 255, 255, 255),
      Asset(0xae276118, 0), Word(0x393c618c, kPropUInt8, 1), Float(0xaff36f43, 30.0), Word(0x34803b53, kPropInt32, 50),
      Word(0xd74397fa, kPropEnum, 2), Vec(0xd1ff6100, 0, -980, 0), Float(0x70b9d9e1, 0.01), Bool(0xa6fa8980, true),
      Word(0xccf0aa00, kPropUInt8, 1), Float(0xb7f1d892, 0.1), Float(0x1842130d, 20.0)}},
    {"EngineTestNonEPIParticleSystem",
     {Asset(0xae276118, 0xb2cbf202), Asset(0x5fbf1999, 0), Bool(0xe79088bd, true), Colour(0xa7c38f1e, 0, 127, 0, 127),
      Colour(0x3f530924, 0, 127, 127, 127), Word(0x34803b53, kPropInt32, 25), Float(0x54ebe4cd, 0.35),
      Float(0x70b9d9e1, 1.25), Vec(0xd1ff6100, 0, 120, 0), Float(0x2985db4a, 0.0), Float(0xc2e17539, 650.0),
      Word(0xbf67d163, kPropInt32, 1)}},
    {"DefaultAreaParticleSystem", {Float(0x30800edc, 50.0), Float(0xbc623d96, 20.0), Float(0xecb594e0, 2.0)}},
    {"DefaultGPUParticleSystem",
     {Word(0x34803b53, kPropInt32, 2048), Words(0xcce62146, kPropBox, {100.0, 100.0, 100.0, 1.0, 0, 0}),
      Asset(0xae276118, 0xcd55a0bb), Word(0x393c618c, kPropInt32, 1), Colour(0xa7c38f1e, 127, 127, 127, 75),
      Colour(0x3f530924, 127, 127, 127, 25), Float(0xaf6f4c08, -9000.0), Float(0xef6da4fc, -1.0),
      Asset(0x0049a39a, 0xc02cb959)}},
    {"GPUParticleSystem_Fog",
     {Word(0x34803b53, kPropInt32, 1024), Float(0xb862db14, 40.0),
      Words(0xcce62146, kPropBox, {1400.0, 0.0, 1400.0, 1.0, 0.0, 0.0}), Bool(0xf11aa1d2, false),
      Bool(0xa6fa8980, false), Float(0xc2510952, -1.0), Asset(0x4c2bf405, 0xcbba7983), Asset(0x6fdfe58d, 0x486fab01),
      Float(0x7df233f1, 0.2), Float(0xc6432167, 180.0), Float(0x2985db4a, 0.1), Asset(0xae276118, 0xcf3c5532),
      Colour(0xa7c38f1e, 127, 127, 127, 18), Float(0xa962e68a, 0.0), Float(0xcb48f54e, 4.5), Float(0xef6da4fc, -1.0),
      Word(0xa8e47cba, kPropInt32, 4)}},
    {"DefaultGPUActorParticleSystem",
     {Word(0x34803b53, kPropInt32, 1024), Asset(0x4c2bf405, 0xed7c6b6c), Asset(0xd2afbede, 0),
      Asset(0x65b18696, 0xb52a6fa1)}},
    {"ShatteringGlass", {Word(0x34803b53, kPropInt32, 50), Word(0xd74397fa, kPropEnum, 2), Bool(0xa6fa8980, true)}},
    // Characters, players and cameras.
    {"AnimGraphCharacterSimple",
     {Asset(0x86397ea2, 0), Bool(0xf91caa25, true), Word(0x78d50f6e, kPropEnum, 917504), Bool(0x37611f3b, true)}},
    {"DefaultStrellPlayer3rdPerson",
     {AssetAttr(0xa2b1a8bc, 0, 0), AssetAttr(0x06384c91, 0, 0), Float(0x4497e9ef, 200.0), NoNode(0x515a6fdf),
      Vec(0xecd64e34, 0, 0, 0)}},
    {"KorvexRobot3rdPerson",
     {AssetAttr(0xa2b1a8bc, 0x6432f7f8, 0x59809e25), AssetAttr(0xd676c371, 0x4fb943e6, 0x34bc88fc),
      AssetAttr(0x114fb62d, 0x4fb943e6, 0x34bc88fc), AssetAttr(0x06384c91, 0x4fb943e6, 0x7a51f032),
      Float(0x53b9c7c0, 0.2), Float(0xc15de9ec, 600.0), Float(0x4497e9ef, 240.0), NodeRef(0x515a6fdf, 0x4b41a9b4, 3),
      Bool(0x6f6c8aae, true), Bool(0x91f2ea73, false)}},
    {"DefaultCrowd", {Word(0x71e0c17d, kPropInt32, 1000), Word(0x2dc313a6, kPropInt32, 3)}},
    {"DefaultStrellFollowCamera",
     {NoNode(0xfe701d84), Float(0xb006021b, 0.1), Float(0xf4a74945, 1000.0), Float(0x86e1169b, 90.0),
      Float(0x53b9c7c0, 0.5)}},
    {"DefaultStrellTrackingCamera",
     {Text(0x0c7a6ec7, 32, ""), Text(0xaf3b835a, 32, ""), Word(0xc2f2dc85, kPropEnum, 1),
      Word(0x8003d74f, kPropBitfield, 0), Word(0x5cdf2193, kPropEnum, 2)}},
    // Effects and reflection planes.
    {"DefaultHaloEffect",
     {Colour(0x30eddda8, 255, 255, 255, 255), Word(0x1b012820, kPropBitfield, 0x2), Word(0xe627e0ac, kPropUInt8, 60),
      Asset(0xd4e916b4, 0x275158ec), Sphere(0xcd2c5e7c, 65.0),
      Words(0xb4a754ee, kPropPlane, {190.0, 85.0, kUnwritten, kUnwritten, 1}),
      Words(0x36cf256f, kPropCylinder, {100.0, 500.0, 1, 1}), Word(0x7b216403, kPropUInt8, 100),
      Float(0xe9cfa569, 100.0)}},
    {"DefaultSmokeHaloEffect",
     {Asset(0x5ef67ea8, 0x20f0c9ff), Asset(0xf94cbfff, 0x20f0c9ff), Asset(0xf5d24ede, 0x8ed6bfb5),
      Word(0x828a799a, kPropUInt32, 200), Vec(0x8ffefa75, 0, -1, 0), Word(0xcbf36211, kPropUInt8, 50)}},
    {"ec_stock_lit_Halo", {Asset(0x5ef67ea8, 0x07cf9f2f), Asset(0xf94cbfff, 0x07cf9f2f), Asset(0xd4e916b4, 0x275158ec)}},
    {"DefaultSparkEffect",
     {Colour(0xd12dbc06, 128, 128, 128, 255), Float(0x54ebe4cd, 0.2), Float(0x347bcf6d, 250.0), Float(0x70b9d9e1, 0.0),
      Float(0x82680650, 0.3)}},
    {"CrossGenReflectionPlane",
     {Asset(0x5fbf1999, 0xaf6b0226), Float(0x8c43cc29, 100.0), Bool(0x0a124585, true), Word(0xcb7fbfe6, kPropEnum, 5),
      Word(0xbc1427d2, kPropInt32, 64)}},
    {"DynamicEnvironmentMap",
     {Word(0xa96aaa32, kPropBitfield, 0x18), Word(0xb386e416, kPropEnum, 32), Word(0xf82211b9, kPropEnumSet, 0x3f),
      Colour(0x48a8356c, 0, 0, 0, 127), Word(0x0a9e569c, kPropEnum, 11), Float(0xfd5ed9fb, 100000.0)}},
    {"DefaultShadowMapProjector",
     {Word(0x30800edc, kPropInt32, 500), Word(0xaed9aef0, kPropInt32, 500), Float(0x88901c81, 5000.0)}},
    // Render-state blocks: each variant changes some of the base block's defaults.
    {"EffectRenderStateBlock",
     {Word(0xf0bd57e7, kPropBitfield, 0x51e), Word(0xf9fc1c26, kPropEnum, 2), Bool(0xcc7208e3, false),
      Bool(0x9e6f8540, true), Word(0x555432a6, kPropEnum, 5)}},
    {"HaloEffectRenderStateBlock",
     {Word(0xf0bd57e7, kPropBitfield, 0x55f), Word(0x5bc6bf4a, kPropEnum, 4), Word(0x42d05e52, kPropEnum, 3),
      Word(0xf9fc1c26, kPropEnum, 3), Word(0x40b32ea6, kPropEnum, 1), Bool(0xcc7208e3, false), Bool(0x26127e9e, true),
      Bool(0xc771e7f7, true), Float(0x6944d664, 0.0)}},
    {"CustomRenderStateBlock",
     {Word(0xf0bd57e7, kPropBitfield, 0x51e), Word(0xf9fc1c26, kPropEnum, 3), Bool(0xcc7208e3, true)}},
    {"OverlayRenderStateBlock",
     {Word(0xf0bd57e7, kPropBitfield, 0x151e), Word(0xf9fc1c26, kPropEnum, 1), Bool(0xcc7208e3, false),
      Bool(0x26127e9e, true), Bool(0x66ed76ab, true), Word(0x42d05e52, kPropEnum, 0)}},
    {"PropRenderStateBlock",
     {Word(0xf0bd57e7, kPropBitfield, 0x51e), Word(0xf9fc1c26, kPropEnum, 2), Bool(0xcc7208e3, true)}},
    {"SkyboxRenderStateBlock", {Word(0xf9fc1c26, kPropEnum, 1), Bool(0xcc7208e3, false), Bool(0x26127e9e, false)}},
    {"SpriteBatchRenderStateBlock",
     {Word(0x42d05e52, kPropEnum, 3), Bool(0xcc7208e3, false), Word(0xf9fc1c26, kPropEnum, 3)}},
    {"BaseRedrawGroups", {Bool(0x5782ebec, true), Bool(0x6c6c1c28, false), Bool(0x5aee7cde, false)}},
    {"BaseLightGroups", {Bool(0x72f42727, false), Bool(0xc0a15777, false)}},
    // Stock lighting and rendering.
    {"ec_stock_Spot_Light",
     {Colour(0x30eddda8, 255, 255, 255, 255), Bool(0x6b4c6739, true), Asset(0x7c321d13, 0xab0a425b),
      NoNode(0x08151872), NoNode(0x05563eab), Float(0x34d69284, 1000.0), Asset(0x506d8245, 0x2c1617e9),
      Word(0x26bc819e, kPropEnumSet, 0x3f), Word(0x40b9ac05, kPropUInt32, 1), Float(0xeeb09d07, 0.001),
      Word(0x90b75ced, kPropUInt8, 1), Float(0xfe900dfd, 100.0), Float(0x56bae418, 60.0), Float(0xd0e827bd, 1.0)}},
    {"ec_stock_SM_system_config",
     {Word(0x14c317ac, kPropUInt8, 4), Word(0xd40d24b4, kPropInt8, 1), Asset(0x5bedf20c, 0x89bc6b9c),
      Word(0xa278ec0b, kPropUInt32, 1024), Word(0x0d389d14, kPropUInt32, 20), Asset(0x998bb67c, 0x6b793ae1)}},
    {"ec_stock_World_Rendering_Options",
     {Colour(0x1e8ef26a, 0, 0, 0, 255), Word(0x0e698c48, kPropInt32, 1), Word(0x9c8acd77, kPropUInt32, 1024),
      Word(0xf9eec103, kPropUInt16, 448), Word(0x8411fcdb, kPropUInt16, 1152), Word(0x91115252, kPropUInt16, 704),
      Asset(0x1bb83106, 0), Asset(0xf79f930f, 0x05ed3fdb), Word(0x9e1af0ff, kPropEnum, 2)}},
    {"ec_stock_viewport_size", {Word(0xd54ab612, kPropUInt8, 100), Word(0xb60d2de2, kPropUInt8, 100)}},
    {"ec_stock_LitProp", {Word(0x599d7ba5, kPropBitfield, 0), Word(0xf7167669, kPropEnum, 2)}},
    {"ec_stock_Actor_Bone_Cloth",
     {Word(0xc42ffad5, kPropBitfield, 0x1), Float(0xf78cee50, 800.0), Word(0x759e8cd2, kPropBitfield, 0),
      Float(0x72601086, 0.85), Word(0x599d7ba5, kPropBitfield, 0x1), AssetAttr(0x6f028f17, 0, 0),
      Bool(0xf91caa25, true)}},
    {"ec_stock_360_Avatar_Renderer",
     {Word(0x670823f8, kPropInt8, 0), Asset(0x34791082, 0x39773b51), Asset(0x31e624ba, 0x8ab1d580)}},
    {"ec_stock_Tag", {Text(0xb818fc06, 32, "")}},
    // Simulation items.
    {"SimBodyBox",
     {Word(0xe69ffcab, kPropBitfield, 0), Bool(0xb3ea0ae6, false), Word(0x5cb2f5bf, kPropBitfield, 0),
      Float(0x8681ca23, 1.0), Float(0xe9dbc85c, 1.0), Bool(0xb64cd893, true), Word(0x5b9ba943, kPropUInt16, 0),
      Words(0xba81455d, kPropBox, {100.0, 100.0, 100.0, 1.0, 0, 0})}},
    {"SimBodySphere", {Sphere(0x977b3fd7, 50.0)}},
    {"SimBodyCapsule", {Words(0xee34387e, kPropCylinder, {50.0, 100.0, 1, 0})}},
    {"SimBodyCone", {Words(0x817b1556, kPropCylinder, {50.0, 100.0, 1, 0})}},
    {"SimBodyCylinder", {Words(0x82ae6328, kPropCylinder, {50.0, 100.0, 1, 0})}},
    {"SimBodyPlane",
     {Float(0x6bacec1c, 1.0), Bool(0xa58e6864, false), Float(0x30800edc, 500.0), Float(0x78dbdc87, 500.0),
      Bool(0xb64cd893, false)}},
    {"SimBodyMesh", {Word(0x5cb2f5bf, kPropBitfield, 0x800), Bool(0xb64cd893, true)}},
    {"SimBodyAnimMesh", {Word(0x5cb2f5bf, kPropBitfield, 0), Bool(0xb64cd893, false)}},
    {"SimSystem",
     {Word(0x829749c5, kPropBitfield, 0x18), Word(0x741f97ab, kPropBitfield, 0x1), Word(0x0890154c, kPropEnum, 0),
      Word(0xbbf76e6c, kPropEnum, 2), Float(0xe9dbc85c, 1.0), Float(0xbcd5031e, 100.0), Float(0xa26f832e, 0.0),
      Float(0x24c098ef, 1.0)}},
    {"SimSystemBuoyancy",
     {Float(0xccbc1105, 0.0), Float(0xe33fe805, 997.0), Float(0xc37f084e, 1.0), Word(0x829749c5, kPropBitfield, 0x18)}},
    {"SimSystemBuoyancyBox",
     {Float(0xe33fe805, 997.0), Words(0xba81455d, kPropBox, {100.0, 100.0, 100.0, 1.0, 0, 0})}},
    {"SimSystemBuoyancySphere", {Sphere(0x977b3fd7, 50.0), Float(0xccbc1105, 0.0)}},
    {"SimSystemRagDoll",
     {Word(0x829749c5, kPropBitfield, 0x12), Word(0x741f97ab, kPropBitfield, 0x41), Word(0x0890154c, kPropEnum, 1),
      Float(0xe9dbc85c, 85.0), Float(0xa26f832e, 11.0), Float(0x7659f0cb, 40.0), Float(0xece569d1, 20.0),
      Float(0x4df5b2a4, 15.0), Float(0x74572383, 20.0), Float(0x9a67208c, -10.0), Float(0xef97adfd, 15.0),
      Float(0x0d963235, 0.0), Float(0xbcd5031e, 100.0)}},
    {"SimSystemRagDog",
     {Word(0x829749c5, kPropBitfield, 0x12), Word(0x741f97ab, kPropBitfield, 0x41), Word(0x0890154c, kPropEnum, 1),
      Float(0xe9dbc85c, 60.0), Float(0xa26f832e, 9.0), Float(0x7659f0cb, 40.0), Float(0xece569d1, 10.0),
      Float(0x76575db1, 8.0), Float(0x146a6078, 1.0), Float(0x4df5b2a4, 23.0), Float(0x74572383, 25.0),
      Float(0x9a67208c, 0.0), Float(0x97240655, -15.0), Float(0xef97adfd, 18.0), Float(0xd6353cda, 15.0),
      Float(0x0d963235, 0.0)}},
    // Online menus: every channel starts at -1, and four services name "OnlineStrings".
    {"OnlineMenuBase",
     {NoNode(0x515a6fdf), Word(0xc5815c80, kPropInt32, -1), Word(0x00750a62, kPropInt32, -1),
      Word(0x94462a6f, kPropInt32, -1), Word(0x76fb03e6, kPropInt32, -1), Word(0x72f29b8a, kPropInt32, -1),
      Word(0x61f8a1f3, kPropInt32, -1), Word(0x9834b7b2, kPropInt32, -1), Word(0xcec146b0, kPropInt32, -1),
      Word(0x42934099, kPropInt32, -1), Word(0xa088f7de, kPropInt32, -1), Word(0x9cf3c3f3, kPropInt32, -1),
      Word(0x2fc8233b, kPropInt32, -1), Word(0x95e95fac, kPropInt32, -1), Word(0x8bae0fa9, kPropInt32, -1)}},
    {"OnlineMenuLeaderboard", {Word(0x8bae0fa9, kPropInt32, -1), NoNode(0xff8094a5), NoNode(0x2bf85ff0)}},
    {"OnlineButton", {Word(0x235b7f1c, kPropInt32, 0), NoNode(0xff8094a5)}},
    {"OnlineMenuSector360", {NoNode(0x154ca4d6), NoNode(0x8bae0fa9), Asset(0x25df27ce, HashName("OnlineStrings"))}},
    {"OnlineMenuSector3DS", {NoNode(0xcb88dadb), Asset(0x25df27ce, 0)}},
    {"OnlineMenuSectorGameSpy", {NoNode(0x3ac55fb1), Asset(0x25df27ce, HashName("OnlineStrings"))}},
    {"OnlineMenuSectorPS3NP", {NoNode(0xcf764a1b), Asset(0x25df27ce, HashName("OnlineStrings"))}},
    {"OnlineMenuSectorSteam", {NoNode(0x154ca4d6), Asset(0x25df27ce, HashName("OnlineStrings"))}},
    {"OnlineMenuSectorWii", {NoNode(0xaadc3e5e), Asset(0x25df27ce, 0)}},
    // Stock controls and decal records.
    {"StockFlyAroundControl", {Bool(0xa1568f07, true), Bool(0xefe1f24b, false)}},
    {"Stock Character Decal System",
     {NoNode(0x87af4709), Asset(0x9bf7a49e, 0x7416ed03), Word(0x109848c5, kPropStringCrc, 0x288da086),
      Word(0x5ef163ba, kPropStringCrc, 0xb7e1bab8), Word(0x508ce2e3, kPropInt8, 0), Word(0x531d94e9, kPropInt8, 1),
      Word(0x8b29cbbe, kPropInt16, 512)}},
    {"Stock Mesh Decal System",
     {NoNode(0xb104c82b), Word(0x94e42036, kPropInt16, 60), Word(0xea316356, kPropInt16, 60), Asset(0x0f8a2042, 0)}},
    {"Stock Decal Table Header", {Word(0x22d3514e, kPropUInt32, 0), Asset(0x9bf7a49e, 0)}},
    {"Stock Decal Actor Bounding Box List Header",
     {AssetAttr(0x4b9c084e, 0, 0), Word(0xef2c0b39, kPropStringCrc, 0), Bool(0x5081f215, false)}},
    {"PostProcessingPipeline", {Asset(0x59ca836d, 0)}},
};

// Registers the engine's module for each test and forgets every module after it.
class EngineCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override { ClearTypeModules(); }

    static const TypeDescriptor* Descriptor(const char* className)
    {
        return FindTypeDescriptor(HashName(className), nullptr);
    }
    // A new instance of the class, or null with a failure that says which step failed.
    static CQEntityClass* NewInstance(const char* className, uint32_t zeroFill)
    {
        const TypeDescriptor* descriptor = Descriptor(className);
        if (descriptor == nullptr) {
            ADD_FAILURE() << className << " is no class of the module";
            return nullptr;
        }
        CQEntityClass* instance = CreateEntityClassInstance(descriptor, nullptr, zeroFill, nullptr);
        if (instance == nullptr)
            ADD_FAILURE() << "no instance of " << className;
        return instance;
    }
    // An instance whose block is scribbled over before its defaults are written again, so a
    // value the defaults leave alone shows as 0xab bytes.
    static CQEntityClass* DefaultsOverScribble(const char* className)
    {
        CQEntityClass* instance = NewInstance(className, 0);
        if (instance != nullptr) {
            std::memset(instance->Attributes(), 0xab, Descriptor(className)->size);
            instance->InitDefaults(nullptr);
        }
        return instance;
    }
    // An entity-class resource that lists the values, as a package's designer fields would.
    static std::vector<uint8_t> RecordFor(const char* className, const std::vector<Expected>& values)
    {
        RefdWriter writer(HashName(className), 0);
        for (const Expected& value : values)
            writer.Field(value.key, value.type, value.count);
        return writer.Build();
    }
};

class CatalogueDefaults : public EngineCatalogueTest, public ::testing::WithParamInterface<DefaultsCase> {};

TEST_P(CatalogueDefaults, ANewInstanceHoldsTheDesignerDefaultsOfItsClassAndBases)
{
    const DefaultsCase& c = GetParam();
    const TypeDescriptor* descriptor = Descriptor(c.className);
    ASSERT_NE(descriptor, nullptr);
    TestEntityClassResource resource(RecordFor(c.className, c.values));
    // Not zero-filled: each default must be written, not left from a cleared block.
    CQResource* handle = resource.NewHandle();
    CQEntityClass* instance = CreateEntityClassInstance(descriptor, handle, 0, nullptr);
    ASSERT_NE(instance, nullptr);
    for (const Expected& value : c.values) {
        SCOPED_TRACE(::testing::Message() << std::hex << value.key);
        PropertyRef ref = PropertyRef::Init();
        ASSERT_EQ(instance->FindProperty(value.key, &ref), 1);
        ASSERT_LT(static_cast<uint8_t*>(ref.address), instance->Attributes() + descriptor->size)
            << "a compiled field of the class";
        const void* at = ref.address;
        switch (value.type) {
        case kPropFloat: {
            float stored = 0;
            std::memcpy(&stored, at, sizeof stored);
            EXPECT_NEAR(stored, float(value.number), kTolerance);
            break;
        }
        case kPropByteBool:
        case kPropUInt8:
        case kPropInt8:
            EXPECT_EQ(*static_cast<const uint8_t*>(at), uint8_t(int(value.number)));
            break;
        case kPropUInt16:
        case kPropInt16: {
            uint16_t stored = 0;
            std::memcpy(&stored, at, sizeof stored);
            EXPECT_EQ(stored, uint16_t(int(value.number)));
            break;
        }
        case kPropSphere: {
            float stored = 0;
            std::memcpy(&stored, at, sizeof stored);
            EXPECT_EQ(stored, float(value.number));
            break;
        }
        case kPropQuaternion:
        case kPropCylinder:
        case kPropBox:
        case kPropPlane:
            for (uint32_t w = 0; w < PropertyTypes[value.type].size / 4; ++w) {
                uint32_t stored = 0;
                std::memcpy(&stored, static_cast<const uint8_t*>(at) + 4 * w, sizeof stored);
                if ((value.wordMask & (1u << w)) != 0) {
                    EXPECT_EQ(stored, value.words[w]) << "word " << w;
                }
            }
            break;
        case kPropAssetAttribute: {
            std::array<uint32_t, 2> stored{};
            std::memcpy(stored.data(), at, sizeof stored);
            EXPECT_EQ(stored[0], uint32_t(value.number));
            EXPECT_EQ(stored[1], value.words[0]);
            break;
        }
        case kPropVector3: {
            const auto* stored = static_cast<const Vector3*>(at);
            const std::array<float, 4> components = {stored->x, stored->y, stored->z, stored->w};
            EXPECT_EQ(components, value.vector);
            break;
        }
        case kPropColour: {
            std::array<uint8_t, 4> stored{};
            std::memcpy(stored.data(), at, stored.size());
            EXPECT_EQ(stored, value.colour);
            break;
        }
        case kPropString: {
            const auto* text = static_cast<const char*>(at);
            EXPECT_STREQ(text, value.text);
            EXPECT_EQ(text[value.count - 1], '\0');
            break;
        }
        case kPropAsset: {
            const auto* asset = static_cast<const AssetValue*>(at);
            EXPECT_EQ(asset->nameHash, uint32_t(value.number));
            EXPECT_EQ(asset->handle, nullptr);
            EXPECT_EQ(asset->mode, 4);
            break;
        }
        case kPropNode: {
            const auto* node = static_cast<const NodeValue*>(at);
            EXPECT_EQ(node->nameHash, uint32_t(value.number));
            EXPECT_EQ(node->scope, int32_t(value.words[0]));
            break;
        }
        default: {
            int32_t stored = 0;
            std::memcpy(&stored, at, sizeof stored);
            EXPECT_EQ(stored, int32_t(int64_t(value.number)));
            break;
        }
        }
    }
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(Classes, CatalogueDefaults, ::testing::ValuesIn(kDefaultsCases),
                         test_support::CaseNameFrom(&DefaultsCase::className));

struct KindCase {
    const char* className;
    std::vector<const char*> ancestors;
    std::vector<const char*> others;  // classes it is not derived from
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.className;
}

const std::vector<KindCase> kKindCases = {
    {"AnimGraphComponent StateMachineEngineReverse",
     {"AnimGraphComponent StateMachineEngine", "AnimGraphComponent StateMachine", "AnimGraphComponent Switcher",
      "AnimGraphComponent Base"},
     {"AnimGraphComponent SwitcherVariable", "AnimGraphComponent StateMachineReverse"}},
    {"AnimGraphComponent FootIK Input",
     {"AnimGraphComponent IK Input", "AnimGraphComponent Modifier Input", "AnimGraphComponent Base Input"},
     {"AnimGraphComponent FootIK", "AnimGraphComponent IK", "AnimGraphComponent Base"}},
    {"AnimGraphComponent Base Input", {}, {"AnimGraphComponent Base"}},
    {"ec_stock_collision_event_generator", {}, {"event_stock_Collision"}},
    {"WorldNode", {"BaseNode"}, {"WorldNodeAdvanced"}},
    {"WorldNodeCamera", {"WorldNodeAdvanced", "WorldNode", "BaseNode"}, {"WorldNodeDynamicLight"}},
    {"WorldNodeTextHolderRefPoint", {}, {"WorldNode", "WorldNodeRefPoint", "BaseNode"}},
    {"WorldNodeSector", {"WorldNode", "BaseNode"}, {"WorldNodeAdvanced", "WorldNodeRoom"}},
    {"WorldNodeDynamicSpot", {"WorldNodeDynamicLight", "WorldNodeAdvanced", "WorldNode", "BaseNode"}, {}},
    {"StaticSunLight", {"StaticLightNode", "BaseNode"}, {"WorldNode", "StaticSpotLight"}},
    {"WorldNodeSprite", {"BaseNode"}, {"WorldNodeAdvanced", "WorldNode"}},
    {"WorldNodeProp", {"WorldNodeLitMesh", "WorldNodeAdvanced", "WorldNode", "BaseNode"}, {"WorldNodeMeshSpline"}},
    {"WorldNodeJoint_SprungHinge",
     {"WorldNodeJoint_LimitedHinge", "WorldNodeJoint_Hinge", "WorldNodeJoint", "WorldNode", "BaseNode"},
     {"WorldNodeJoint_LimitedBall", "WorldNodeAdvanced"}},
    {"WorldNodeJoint_TwistablePlanar", {"WorldNodeJoint_Planar", "WorldNodeJoint", "WorldNode", "BaseNode"},
     {"WorldNodeJoint_LimitedPlanar"}},
    {"WorldNodeSimulation", {"WorldNode", "BaseNode"}, {"WorldNodeAdvanced"}},
    {"WorldNodeAudioStreamEmitter", {"WorldNode", "BaseNode"}, {"DefaultAudioStreamEmitter"}},
    {"SoundSector", {}, {"WorldNode"}},
    {"WorldNodeMeshOverlay", {"WorldNodeOverlay", "WorldNode", "BaseNode"}, {"WorldNodeAdvanced"}},
    {"WorldNodeOverlaySet", {"WorldNodeAdvanced", "WorldNode", "BaseNode"}, {"WorldNodeOverlay"}},
    {"PieChartOverlay", {}, {"WorldNodeOverlay"}},    {"ec_stock_lit_trail_particle_system",
     {"ec_stock_multi_method_trail_particle_system", "DefaultTrailParticleSystem", "DefaultParticleSystem"},
     {"ec_stock_multi_method_particle_system", "GPUParticleSystemBase"}},
    {"GPUParticleSystem_Fog", {"DefaultGPUParticleSystem", "GPUParticleSystemBase"},
     {"DefaultGPUActorParticleSystem", "DefaultParticleSystem"}},
    {"DefaultGPUActorParticleSystem", {"GPUParticleSystemBase"}, {"DefaultGPUParticleSystem", "DefaultActorParticleSystem"}},
    {"ShatteringGlass", {"DefaultParticleSystem"}, {"DefaultAreaParticleSystem"}},
    {"KorvexRobot3rdPerson", {"DefaultStrellPlayer3rdPerson"}, {"DefaultStrellPlayer1stPerson", "KorvexRobot3rdPersonByGraph"}},
    {"KorvexRobot3rdPersonByGraph", {"DefaultStrellPlayer3rdPerson"}, {"KorvexRobot3rdPerson"}},
    {"AnimGraphMovementTest", {"DefaultAnimGraphCharacter"}, {"AnimGraphCharacterBehaviour", "AnimGraphCharacterSimple"}},
    {"AnimGraphCharacterBehaviour", {}, {"DefaultAnimGraphCharacter"}},
    {"ec_stock_lit_Halo", {"ec_stock_multi_method_Halo", "DefaultHaloEffect"}, {"DefaultSmokeHaloEffect"}},
    {"DefaultSmokeHaloEffect", {"DefaultHaloEffect"}, {"ec_stock_multi_method_Halo"}},
    {"CrossGenReflectionPlane", {"ReflectionPlane"}, {"CameraPlane"}},
    {"HaloEffectRenderStateBlock", {"BaseRenderStateBlock"}, {"CustomRenderStateBlock", "EffectRenderStateBlock"}},
    {"CustomRenderStateBlock", {}, {"BaseRenderStateBlock"}},
    {"SpriteBatchRenderStateBlock", {"BaseRenderStateBlock"}, {"OverlayRenderStateBlock"}},
    {"ec_stock_Spot_Light", {"ec_stock_Conventional_Light", "ec_stock_Light"},
     {"ec_stock_Matrix_Light", "ec_stock_Point_Light"}},
    {"ec_stock_Matrix_Light", {"ec_stock_Light"}, {"ec_stock_Conventional_Light"}},
    {"ec_stock_LitProp", {"ec_stock_multi_method_prop"}, {"PropRenderStateBlock"}},
    {"SimBodyBox", {"SimBody", "SimItem"}, {"SimSystem", "SimBodyMesh"}},
    {"SimSystemBuoyancyPlane", {"SimSystemBuoyancy", "SimSystem", "SimItem"}, {"SimBody", "SimBodyPlane"}},
    {"SimSystemRagDog", {"SimSystem", "SimItem"}, {"SimSystemRagDoll", "SimBody"}},
    {"SimItem", {}, {"SimBody"}},
    {"OnlineMenuLeaderboard", {"OnlineMenu", "OnlineMenuBase", "OnlineBase"}, {"OnlineGameSettings"}},
    {"OnlineLobby", {"OnlineMenuBase", "OnlineBase"}, {"OnlineMenu"}},
    {"OnlineButton", {"OnlineBase"}, {"OnlineMenuBase"}},
    {"OnlineMenuSectorSteam", {"OnlineMenuSectorBase"}, {"OnlineBase", "OnlineMenuSector360"}},
    {"StockPivotControl", {"StockBehaviourControl"}, {"StockFlyAroundControl"}},
    {"Stock Decal Table Header", {}, {"Stock Character Decal System", "Stock Mesh Decal System"}},
};

class CatalogueKinds : public EngineCatalogueTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CatalogueKinds, AClassIsDerivedExactlyFromItsAncestors)
{
    const KindCase& c = GetParam();
    CQEntityClass* instance = NewInstance(c.className, 1);
    ASSERT_NE(instance, nullptr);
    for (const char* ancestor : c.ancestors) {
        ASSERT_NE(Descriptor(ancestor), nullptr) << ancestor;
        EXPECT_EQ(instance->IsDerivedFrom(HashName(ancestor)), 1) << ancestor;
        EXPECT_TRUE(instance->IsKindOf(HashName(ancestor))) << ancestor;
    }
    for (const char* other : c.others) {
        ASSERT_NE(Descriptor(other), nullptr) << other;
        EXPECT_EQ(instance->IsDerivedFrom(HashName(other)), 0) << other;
    }
    EXPECT_EQ(instance->IsDerivedFrom(HashName(c.className)), 0) << "not from itself";
    EXPECT_TRUE(instance->IsKindOf(HashName(c.className)));
    EXPECT_EQ(instance->IsDerivedFrom(HashName("CQEntityClass")), 0);
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(Classes, CatalogueKinds, ::testing::ValuesIn(kKindCases),
                         test_support::CaseNameFrom(&KindCase::className));

struct IdentityCase {
    const char* className;
    const char* companionName;  // null: the companion is companionHash
    uint32_t companionHash;
    uint32_t layoutHash;
};

void PrintTo(const IdentityCase& c, std::ostream* os)
{
    *os << c.className;
}

const IdentityCase kIdentityCases[] = {
    {"AnimGraphAnimSetEntry", nullptr, 0, 0x1dac9463},
    {"AnimGraphComponent IK", nullptr, 0x82afa9b0, 0xab819726},
    {"AnimGraphComponent Anim", "CQDesignerGraphNodeAnim", 0, 0x2342dd15},
    {"AnimGraphComponent StateMachineEngine", "CQDesignerGraphNodeStateMachineEngine", 0, 0x19e910c9},
    {"AnimGraphComponent Base Input", nullptr, 0, 0x4f6293e7},
    {"ec_stock_collision_event_generator", "korvex::engine::BehaviourCollisionEvent", 0, 0x712491ba},
    {"CircularStringOverlay", "korvex::overlay::BehaviourCircularStringOverlay", 0, 0xe15425e6},
    {"DefaultTerrainSystem", nullptr, 0x3e6cd0f9, 0x23b9b84a},
    {"MassiveAdvert", nullptr, 0x755b45ba, 0x187eb30b},
    {"BaseNode", nullptr, 0, 0x7deecd80},
    {"WorldNode", "CQBehaviour", 0, 0xb1d502b0},
    {"WorldNodeAdvanced", nullptr, 0xf3e8bef4, 0x0170f027},
    {"WorldNodeSector", nullptr, 0x8abd88b1, 0x0e9cbe64},
    {"WorldNodeRoom", "CQBehaviourRoom", 0, 0x221ccba2},
    {"WorldNodeCamera", "CQBehaviourCamera", 0, 0x84ee4550},
    {"StaticSunLight", nullptr, 0, 0xa8036816},
    {"WorldNodeMeshSpline", "CQBehaviourProp", 0, 0xba621020},
    {"WorldNodeJoint_Box", "CQBehaviourJoint", 0, 0x0e5d9d3c},
    {"WorldNodeCollisionNode", "CQBehaviourCollisionNode", 0, 0xabe0a5aa},
    {"SoundSector", nullptr, 0xb4ffc756, 0x5ea756be},
    {"WorldNodeContainerOverlay", nullptr, 0x89bbb8c0, 0x5e764e09},
    {"WorldNodeOverlaySet", "korvex::overlay::BehaviourOverlaySet", 0, 0x43b15392},
    {"DefaultActorParticleSystem", "CQBehaviourActorParticleSystem", 0, 0x5e901017},
    {"DefaultAreaParticleSystem", nullptr, 0x21255208, 0x3a6af0fc},
    {"ec_stock_lit_actor_particle_system", nullptr, 0xe99e27d8, 0x63f0e9c5},
    {"GPUParticleSystemBase", nullptr, 0, 0x2fa790d2},
    {"GPUParticleSystem_Fog", "CQBehaviourGPUParticleSystem", 0, 0xbd48c0c5},
    {"DefaultNPC", nullptr, 0x33e787f7, 0x1b8053a4},
    {"DefaultStrellFollowCamera", "CQBehaviourFollowCamera", 0, 0x9ce3f289},
    {"KorvexRobot3rdPersonByGraph", "CQBehaviourPlayer3rdPersonGraph", 0, 0xbfc67523},
    {"ec_stock_lit_Halo", nullptr, 0xc9209381, 0xed99060f},
    {"DefaultShadowMapProjector", nullptr, 0, 0x19fb9193},
    {"CustomRenderStateBlock", nullptr, 0, 0x7d3de230},
    {"ec_stock_viewport_manager", "korvex::engine::render::ViewportManager", 0, 0xc110a73e},
    {"ec_stock_Tag", nullptr, 0, 0x77d9830f},
    {"SimSystemRagDog", nullptr, 0, 0x2c89556d},
    {"OnlineBase", nullptr, 0x2872eae1, 0x6a8aa117},
    {"OnlineMenu", "CQWorldNodeOnlineMenu", 0, 0xdb337767},
    {"OnlineMenuSectorWii", nullptr, 0, 0x5c7c0a24},
    {"OverlayRenderStateBlock", nullptr, 0, 0x62818112},
    {"StockPivotControl", "korvex::engine::BehaviourPivotControl", 0, 0xf937f3f0},
    {"Stock Decal Actor Bounding Box List Header", nullptr, 0, 0xeb9af9dc},
    {"PostProcessingPipeline", "CQBehaviourPostProcessing", 0, 0x2f3f55cc},
    {"ShatteringGlass", nullptr, 0xea36fd32, 0x6c1a5cfc},
};

class CatalogueIdentity : public EngineCatalogueTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(CatalogueIdentity, TheConstructorSetsNameHashesAndCompanion)
{
    const IdentityCase& c = GetParam();
    CQEntityClass* instance = NewInstance(c.className, 1);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->className, c.className);
    EXPECT_EQ(instance->typeHash, HashName(c.className));
    EXPECT_EQ(instance->layoutHash, c.layoutHash);
    EXPECT_EQ(instance->companionClassHash, c.companionName != nullptr ? HashName(c.companionName) : c.companionHash);
    EXPECT_EQ(instance->flags, uint32_t(CQEntityClass::kFlagZeroFilled)) << "flags 0, then zero-filled";
    EXPECT_EQ(instance->refCount, 1u);
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(Classes, CatalogueIdentity, ::testing::ValuesIn(kIdentityCases),
                         test_support::CaseNameFrom(&IdentityCase::className));

// Every class of the engine's catalogue, by its table.
const char* const kCatalogueClassNames[] = {
    // Anim-graph component data (53)
    "AnimGraphAnimSetEntry", "AnimGraphComponent Base", "AnimGraphComponent Modifier", "AnimGraphComponent IK",
    "AnimGraphComponent 2BoneIK", "AnimGraphComponent 2BoneIKConstrained", "AnimGraphComponent FootIK",
    "AnimGraphComponent Procedural", "AnimGraphComponent LookAt", "AnimGraphComponent ProceduralExample",
    "AnimGraphComponent ProceduralSine", "AnimGraphComponent Anim", "AnimGraphComponent Blender",
    "AnimGraphComponent BlenderAdditive", "AnimGraphComponent BlenderParametric", "AnimGraphComponent Splitter",
    "AnimGraphComponent Switcher", "AnimGraphComponent SwitcherVariable", "AnimGraphComponent SwitcherParametric",
    "AnimGraphComponent SwitcherRandom", "AnimGraphComponent SwitcherRandomParametric",
    "AnimGraphComponent SwitcherSequencer", "AnimGraphComponent Reference", "AnimGraphComponent StateMachine",
    "AnimGraphComponent StateMachineEngine", "AnimGraphComponent StateMachineEngineReverse",
    "AnimGraphComponent StateMachineReverse", "AnimGraphComponent Base Input", "AnimGraphComponent Modifier Input",
    "AnimGraphComponent IK Input", "AnimGraphComponent 2BoneIK Input", "AnimGraphComponent 2BoneIKConstrained Input",
    "AnimGraphComponent FootIK Input", "AnimGraphComponent Procedural Input", "AnimGraphComponent LookAt Input",
    "AnimGraphComponent ProceduralExample Input", "AnimGraphComponent ProceduralSine Input",
    "AnimGraphComponent Anim Input", "AnimGraphComponent Blender Input", "AnimGraphComponent BlenderAdditive Input",
    "AnimGraphComponent BlenderParametric Input", "AnimGraphComponent Splitter Input",
    "AnimGraphComponent Switcher Input", "AnimGraphComponent SwitcherVariable Input",
    "AnimGraphComponent SwitcherParametric Input", "AnimGraphComponent SwitcherRandom Input",
    "AnimGraphComponent SwitcherRandomParametric Input", "AnimGraphComponent SwitcherSequencer Input",
    "AnimGraphComponent Reference Input", "AnimGraphComponent StateMachine Input",
    "AnimGraphComponent StateMachineEngine Input", "AnimGraphComponent StateMachineEngineReverse Input",
    "AnimGraphComponent StateMachineReverse Input",
    // Particle-system data (17)
    "DefaultParticleSystem", "DefaultActorParticleSystem", "DefaultAreaParticleSystem", "DefaultTrailParticleSystem",
    "EngineTestNonEPIParticleSystem", "ec_stock_multi_method_particle_system", "ec_stock_lit_particle_system",
    "ec_stock_multi_method_actor_particle_system", "ec_stock_lit_actor_particle_system",
    "ec_stock_multi_method_area_particle_system", "ec_stock_lit_area_particle_system",
    "ec_stock_multi_method_trail_particle_system", "ec_stock_lit_trail_particle_system", "GPUParticleSystemBase",
    "DefaultGPUParticleSystem", "DefaultGPUActorParticleSystem", "GPUParticleSystem_Fog",
    // Character, player and camera data (15)
    "AnimGraphCharacterBehaviour", "DefaultAnimGraphCharacter", "AnimGraphCharacterSimple", "AnimGraphMovementTest",
    "DefaultStrellPlayer1stPerson", "DefaultStrellPlayer3rdPerson", "KorvexRobot3rdPerson",
    "KorvexRobot3rdPersonByGraph", "DefaultNPC", "DefaultCrowd", "KorvexRollerBall", "KorvexGravityGun",
    "DefaultStrellFollowCamera", "DefaultStrellSecurityCamera", "DefaultStrellTrackingCamera",
    // Effect and reflection data (12)
    "DefaultHaloEffect", "DefaultSmokeHaloEffect", "ec_stock_multi_method_Halo", "ec_stock_lit_Halo",
    "DefaultSingleElectricityEffect", "DefaultSingleTrailEffect", "DefaultSparkEffect", "CameraPlane",
    "ReflectionPlane", "CrossGenReflectionPlane", "DynamicEnvironmentMap", "DefaultShadowMapProjector",
    // Render-state blocks and render groups (6)
    "BaseRenderStateBlock", "EffectRenderStateBlock", "HaloEffectRenderStateBlock", "CustomRenderStateBlock",
    "BaseLightGroups", "BaseRedrawGroups",
    // Stock lighting and rendering data (16)
    "ec_stock_Light", "ec_stock_Conventional_Light", "ec_stock_Dir_Light", "ec_stock_Point_Light",
    "ec_stock_Spot_Light", "ec_stock_Matrix_Light", "ec_stock_SM_system_config", "ec_stock_World_Rendering_Options",
    "ec_stock_PP_pipeline", "ec_stock_viewport_manager", "ec_stock_viewport_size", "ec_stock_multi_method_prop",
    "ec_stock_LitProp", "ec_stock_Actor_Bone_Cloth", "ec_stock_360_Avatar_Renderer", "ec_stock_Tag",
    // Event and other engine data (13)
    "ec_stock_collision_event_generator", "ec_stock_Lua_Click_Event_Generator", "event_stock_Click",
    "event_stock_Collision", "event_stock_Debugging", "event_stock_World_Loaded", "event_stock_World_Deleted",
    "BaseNode", "CircularStringOverlay", "DefaultSoundEmitter", "DefaultAudioStreamEmitter", "DefaultTerrainSystem",
    "MassiveAdvert",
    // World-node designer data (18)
    "WorldNode", "WorldNodeAdvanced", "WorldNodeGroup", "WorldNodeRefPoint", "WorldNodeNodeRef",
    "WorldNodeTextHolderRefPoint", "WorldNodeCondition", "WorldNodeController", "WorldNodeDataTable",
    "WorldNodeCellArray", "WorldNodeNavMesh", "WorldNodeNavigator", "WorldNodeTileMesh", "WorldNodeGenusTile",
    "WorldNodeWorldReference", "WorldNodeSplineShape", "WorldNodeSplashScreen", "WorldNodeVideoStream",
    // Sector, room and portal designer data (4)
    "WorldNodeSector", "WorldNodeRoom", "WorldNodePortal", "WorldNodePortalOccluder",
    // Camera, light and sky designer data (15)
    "WorldNodeCamera", "WorldNodeDynamicLight", "WorldNodeDynamicDirectional", "WorldNodeDynamicPoint",
    "WorldNodeDynamicSpot", "WorldNodeLightMatrix", "WorldNodeSkyBox", "StaticLightNode", "StaticAmbientLight",
    "StaticDirectionalFreeLight", "StaticLightShade", "StaticOmniLight", "StaticSkyLight", "StaticSpotLight",
    "StaticSunLight",
    // Mesh, prop, spline, sprite, effect and decal designer data (7)
    "WorldNodeLitMesh", "WorldNodeProp", "WorldNodeMeshSpline", "WorldNodeSpline", "WorldNodeSprite",
    "WorldNodeEffect", "WorldNodeDecalSystem",
    // Joint designer data (13)
    "WorldNodeJoint", "WorldNodeJoint_BallAndSocket", "WorldNodeJoint_Box", "WorldNodeJoint_Fixed",
    "WorldNodeJoint_Hinge", "WorldNodeJoint_LimitedBall", "WorldNodeJoint_LimitedHinge", "WorldNodeJoint_SprungHinge",
    "WorldNodeJoint_Line", "WorldNodeJoint_LimitedLine", "WorldNodeJoint_Planar", "WorldNodeJoint_LimitedPlanar",
    "WorldNodeJoint_TwistablePlanar",
    // Trigger, collision-node and simulation designer data (6)
    "WorldNodeTriggerBeam", "WorldNodeTriggerBox", "WorldNodeTriggerPlane", "WorldNodeTriggerSphere",
    "WorldNodeCollisionNode", "WorldNodeSimulation",
    // Sound-node designer data (4)
    "WorldNodeSoundEmitter", "WorldNodeAudioEffectEmitter", "WorldNodeAudioStreamEmitter", "SoundSector",
    // Overlay designer data (10)
    "WorldNodeOverlay", "WorldNodeContainerOverlay", "WorldNodeStringOverlay", "WorldNodeTextureOverlay",
    "WorldNodeTextureBoxOverlay", "WorldNodeMeshOverlay", "WorldNodeOverlaySet", "PieChartOverlay",
    "ScrollingStringOverlay", "VideoTextureOverlay",
    // Simulation item designer data (21)
    "SimItem", "SimBody", "SimBodyAnimMesh", "SimBodyBox", "SimBodyCapsule", "SimBodyCone", "SimBodyCylinder",
    "SimBodyMesh", "SimBodyPlane", "SimBodySphere", "SimSystem", "SimSystemBuoyancy", "SimSystemBuoyancyBox",
    "SimSystemBuoyancyCapsule", "SimSystemBuoyancyCone", "SimSystemBuoyancyCylinder", "SimSystemBuoyancyMesh",
    "SimSystemBuoyancyPlane", "SimSystemBuoyancySphere", "SimSystemRagDoll", "SimSystemRagDog",
    // Online menu designer data (15)
    "OnlineBase", "OnlineMenuBase", "OnlineMenu", "OnlineMenuLeaderboard", "OnlineGameSettings",
    "OnlineQuerySettings", "OnlineLobby", "OnlineButton", "OnlineMenuSectorBase", "OnlineMenuSector360",
    "OnlineMenuSector3DS", "OnlineMenuSectorGameSpy", "OnlineMenuSectorPS3NP", "OnlineMenuSectorSteam",
    "OnlineMenuSectorWii",
    // Render-state block, stock control, decal record and post-processing designer data (14)
    "OverlayRenderStateBlock", "PropRenderStateBlock", "SkyboxRenderStateBlock", "SpriteBatchRenderStateBlock",
    "StockBehaviourControl", "StockFlyAroundControl", "StockPivotControl", "Stock Character Decal System",
    "Stock Mesh Decal System", "Stock Decal Table Header", "Stock Decal Actor Bounding Box List Header",
    "Stock Decal UV Bounding Box Header", "PostProcessingPipeline", "ShatteringGlass",
};

TEST_F(EngineCatalogueTest, TheModuleHoldsEveryClassOfTheCatalogue)
{
    constexpr uint32_t kClassCount = 259;
    ASSERT_EQ(std::size(kCatalogueClassNames), size_t(kClassCount));
    EXPECT_EQ(EngineTypeCount(), kClassCount);
    for (const char* name : kCatalogueClassNames) {
        const TypeDescriptor* descriptor = Descriptor(name);
        ASSERT_NE(descriptor, nullptr) << name;
        EXPECT_STREQ(descriptor->className, name);
    }
    // An unknown class hash gets the base descriptor.
    FieldDescriptor* fields = nullptr;
    EXPECT_EQ(FindTypeDescriptorOrBase(HashName("WorldNodeNothing"), &fields), &EntityClassBaseDescriptor());
    const TypeDescriptor* worldNode = FindTypeDescriptor(HashName("WorldNode"), &fields);
    ASSERT_NE(worldNode, nullptr);
    EXPECT_GE(worldNode, EngineTypeDescriptors());
    EXPECT_LT(worldNode, EngineTypeDescriptors() + EngineTypeCount());
    EXPECT_EQ(fields, EngineFieldDescriptors());
}

// What holds for every class the module registers, at the program's own width.
TEST_F(EngineCatalogueTest, EveryClassIsLaidOutAndMadeByTheSameRules)
{
    const TypeDescriptor* descriptors = EngineTypeDescriptors();
    const FieldDescriptor* fields = EngineFieldDescriptors();
    for (uint32_t i = 0; i < EngineTypeCount(); ++i) {
        const TypeDescriptor& d = descriptors[i];
        SCOPED_TRACE(d.className);
        ASSERT_EQ(FindTypeDescriptor(HashName(d.className), nullptr), &d);
        EXPECT_EQ(d.size % d.alignment, 0u);
        EXPECT_GE(d.alignment, uint32_t(alignof(CQEntityClass)));
        // The parent's block comes first and whole: the own fields lie behind it, in order.
        uint32_t next = 0;
        if (d.parentHash != 0) {
            const TypeDescriptor* parent = FindTypeDescriptor(d.parentHash, nullptr);
            ASSERT_NE(parent, nullptr);
            next = parent->size;
        }
        uint32_t flagWord = 0;
        for (uint32_t f = 0; f < d.fieldCount; ++f) {
            const FieldDescriptor& field = fields[d.firstField + f];
            if (field.typeIndex == kPropBitfieldEntry) {
                EXPECT_EQ(field.offset, flagWord) << "a flag lies in the word before it";
                continue;
            }
            const PropertyType& type = PropertyTypes[field.typeIndex];
            EXPECT_GE(field.offset, next) << std::hex << field.nameHash;
            EXPECT_EQ(field.offset % type.alignment, 0u) << std::hex << field.nameHash;
            if (field.typeIndex == kPropBitfield)
                flagWord = field.offset;
            next = field.offset + type.size;
        }
        EXPECT_LE(next, d.size);

        CQEntityClass* instance = CreateEntityClassInstance(&d, nullptr, 1, nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->typeHash, HashName(d.className));
        EXPECT_EQ(instance->GetInstanceSize(), uint32_t(sizeof(CQEntityClass)) + d.size);
        EXPECT_EQ(instance->IsDerivedFrom(instance->typeHash), 0);
        if (d.parentHash != 0) {
            EXPECT_EQ(instance->IsDerivedFrom(d.parentHash), 1);
        }
        EXPECT_EQ(instance->CreateEntityData() != nullptr, std::strcmp(d.className, "MassiveAdvert") == 0);
        instance->Release();
    }
}

// Strings of a known length and texts laid out before them tell where a class's fields lie.
TEST_F(EngineCatalogueTest, LayoutAtWidthFourGivesTheDesignerToolsFigures)
{
    const uint32_t worldNode = HashName("WorldNode");
    const uint32_t advanced = HashName("WorldNodeAdvanced");
    EXPECT_EQ(EngineCatalogueShape(worldNode, 4).size, 164u);
    EXPECT_EQ(EngineCatalogueShape(advanced, 4).size, 240u);
    EXPECT_EQ(EngineCatalogueShape(worldNode, 4).alignment, 4u);
    struct Offset {
        uint32_t classHash;
        uint32_t key;
        int32_t at;
    };
    // By hand from the field tables: BaseNode's flag word, enumeration, 32-byte text, flag and
    // script pointer take 48 bytes; the nine words of WorldNode's asset list end its block.
    const Offset offsets[] = {
        {worldNode, 0x1410eddc, 0},    // m_nodeflags
        {worldNode, 0xfe6a38cd, 0},    // m_basenodeoption1, a bit of it
        {worldNode, 0x37a53c97, 8},    // m_basenodetext1
        {worldNode, 0xa0c804ba, 44},   // m_script
        {worldNode, 0x7e3f5d64, 48},   // m_enabled
        {worldNode, 0xbac031c1, 52},   // m_secondroom
        {worldNode, 0xb7d70b03, 68},   // m_portalbehaviour
        {worldNode, 0x55cfa29d, 124},  // m_nodeassetlist1
        {advanced, 0x9fccfcd0, 164},   // m_poolsize
        {advanced, 0x4dc8828a, 224},   // m_shadowmapflags
        {advanced, 0xb09ad9d1, 228},   // m_advancednode2
        {advanced, 0x7e3f5d64, 48},    // m_enabled, inherited
        {worldNode, 0x9fccfcd0, -1},   // m_poolsize is not WorldNode's
    };
    for (const Offset& o : offsets)
        EXPECT_EQ(EngineCatalogueFieldOffset(o.classHash, o.key, 4), o.at) << std::hex << o.key;
    EXPECT_EQ(EngineCatalogueShape(HashName("NoSuchClass"), 4).size, 0u);
}

TEST_F(EngineCatalogueTest, PointerWideValuesGrowTheBlockAtWidthEight)
{
    const uint32_t worldNode = HashName("WorldNode");
    const uint32_t node = NodeLayout(8).whole.alignment;
    // m_script is a pointer: it moves to the next multiple of 8 behind the flag at 40.
    EXPECT_EQ(EngineCatalogueFieldOffset(worldNode, 0xa0c804ba, 8), 48);
    // m_enabled and m_visible follow the 56-byte BaseNode block, then the first Node value.
    EXPECT_EQ(EngineCatalogueFieldOffset(worldNode, 0x7e3f5d64, 8), 56);
    EXPECT_EQ(EngineCatalogueFieldOffset(worldNode, 0xbac031c1, 8), int32_t((58 + node - 1) / node * node));
    // By hand: five Node values of 16 bytes and the 8-byte script pointer, each on a multiple
    // of 8; WorldNodeAdvanced adds two more Node values.
    EXPECT_EQ(EngineCatalogueShape(worldNode, 8).size, 192u);
    EXPECT_EQ(EngineCatalogueShape(HashName("WorldNodeAdvanced"), 8).size, 280u);
    EXPECT_EQ(EngineCatalogueShape(worldNode, 8).alignment, 8u);
    // The program's own width is what its descriptors hold.
    const TypeDescriptor* descriptor = Descriptor("WorldNode");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(EngineCatalogueShape(worldNode, kNativePointerWidth).size, descriptor->size);
}

TEST_F(EngineCatalogueTest, ClassesWithoutFieldsAreTheHeaderAndTheirBasesBlock)
{
    const TypeDescriptor* staticLight = Descriptor("StaticLightNode");
    ASSERT_NE(staticLight, nullptr);
    const uint32_t lightSize = uint32_t(sizeof(CQEntityClass)) + staticLight->size;
    for (const char* name : {"StaticLightNode", "StaticAmbientLight", "StaticDirectionalFreeLight", "StaticLightShade",
                             "StaticOmniLight", "StaticSkyLight", "StaticSpotLight", "StaticSunLight"}) {
        CQEntityClass* light = CreateEntityClassInstance(Descriptor(name), nullptr, 1, nullptr);
        ASSERT_NE(light, nullptr) << name;
        EXPECT_EQ(light->GetInstanceSize(), lightSize) << name;
        light->Release();
    }
    for (const char* name : {"AnimGraphComponent Base Input", "DefaultSoundEmitter", "DefaultAudioStreamEmitter"}) {
        CQEntityClass* bare = CreateEntityClassInstance(Descriptor(name), nullptr, 1, nullptr);
        ASSERT_NE(bare, nullptr) << name;
        EXPECT_EQ(bare->GetInstanceSize(), uint32_t(sizeof(CQEntityClass))) << name;
        bare->Release();
    }
}

// Defaults are written, not inherited from a cleared block: the asset lists' storage words and
// the flag words included.
TEST_F(EngineCatalogueTest, DefaultsRewriteAScribbledBlock)
{
    constexpr uint32_t kNodeFlags = 0x1410eddc;      // m_nodeflags
    constexpr uint32_t kNodeAssets = 0x55cfa29d;     // m_nodeassetlist1
    constexpr uint32_t kNoPosition = 0xdf4deed3;     // m_noposition
    constexpr uint32_t kListWords = 1 + 9;           // the list's word and its storage
    struct ListCase {
        const char* className;
        uint32_t ownList;
        uint8_t noPosition;
    };
    const ListCase cases[] = {
        {"WorldNode", kNodeAssets, 0},
        {"WorldNodeSector", 0x20b6a758, 1},  // m_sectorassetlist1
        {"WorldNodeRoom", 0x54f68ceb, 0},    // m_roomassetlist1
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.className);
        CQEntityClass* node = DefaultsOverScribble(c.className);
        ASSERT_NE(node, nullptr);
        const TypeDescriptor* descriptor = Descriptor(c.className);
        const uint32_t hash = HashName(c.className);
        for (uint32_t list : {kNodeAssets, c.ownList}) {
            const int32_t at = EngineCatalogueFieldOffset(hash, list, kNativePointerWidth);
            ASSERT_GE(at, 0);
            ASSERT_LE(uint32_t(at) + kListWords * 4, descriptor->size);
            uint32_t words[kListWords];
            std::memcpy(words, node->Attributes() + at, sizeof words);
            for (uint32_t word : words)
                EXPECT_EQ(word, 0u) << std::hex << list;
        }
        uint32_t flags = 1;
        std::memcpy(&flags, node->Attributes() + EngineCatalogueFieldOffset(hash, kNodeFlags, kNativePointerWidth),
                    sizeof flags);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(node->Attributes()[EngineCatalogueFieldOffset(hash, kNoPosition, kNativePointerWidth)], c.noPosition);
        node->Release();
    }
}

TEST_F(EngineCatalogueTest, InstancesComeFromTheEntityClassCategory)
{
    CQEntityClass* node = NewInstance("WorldNodeSimulation", 1);
    ASSERT_NE(node, nullptr);
    int pool = 0;  // set only for a pool's block
    ASSERT_NE(bkFindBlockHeap(node, &pool), nullptr);
    ASSERT_EQ(pool, 0) << "a heap block, whose header names its category";
    const auto* header = reinterpret_cast<const bkBlockHeader*>(reinterpret_cast<uint8_t*>(node) - kBlockHeaderSize);
    EXPECT_STREQ(header->category, "Entity Class");
    node->Release();
}

// A resource laid out for a smaller class still gives the class room for its own defaults.
TEST_F(EngineCatalogueTest, AResourceOfASmallerClassLeavesRoomForTheDefaults)
{
    TestEntityClassResource resource(
        RefdWriter(HashName("PieChartOverlay"), 0).Field(0x12827f55, kPropFloat).Build());
    CQResource* handle = resource.NewHandle();
    CQEntityClass* simulation = CreateEntityClassInstance(Descriptor("WorldNodeSimulation"), handle, 1, nullptr);
    ASSERT_NE(simulation, nullptr);
    const int32_t matrixSize = EngineCatalogueFieldOffset(HashName("WorldNodeSimulation"), 0x5b137d7f,
                                                          kNativePointerWidth);
    ASSERT_GT(matrixSize, 0);
    int32_t stored = 0;
    std::memcpy(&stored, simulation->Attributes() + matrixSize, sizeof stored);
    EXPECT_EQ(stored, 60);
    simulation->Release();
}

// The words of a Plane default that the class names none for keep what the block held; the
// others are written over it.
TEST_F(EngineCatalogueTest, APlaneDefaultLeavesItsUnnamedWordsAsCreated)
{
    constexpr uint32_t kHaloPlane = 0xb4a754ee;  // m_haloplane1: (190.0, 85.0, -, -, 1)
    CQEntityClass* halo = DefaultsOverScribble("DefaultHaloEffect");
    ASSERT_NE(halo, nullptr);
    const int32_t at = EngineCatalogueFieldOffset(HashName("DefaultHaloEffect"), kHaloPlane, kNativePointerWidth);
    ASSERT_GE(at, 0);
    uint32_t words[5];
    std::memcpy(words, halo->Attributes() + at, sizeof words);
    EXPECT_EQ(words[0], std::bit_cast<uint32_t>(190.0f));
    EXPECT_EQ(words[1], std::bit_cast<uint32_t>(85.0f));
    EXPECT_EQ(words[2], 0xababababu);
    EXPECT_EQ(words[3], 0xababababu);
    EXPECT_EQ(words[4], 1u);
    halo->Release();
}

// The pipeline's asset list keeps nine words of storage behind it, cleared by the defaults.
TEST_F(EngineCatalogueTest, ThePipelinesAssetListEndsItsBlockWithNineClearedWords)
{
    constexpr uint32_t kPipeline = 0x59ca836d;   // m_pipeline
    constexpr uint32_t kAssetList = 0x31ac19f5;  // m_pipelineassetlist1
    const uint32_t hash = HashName("PostProcessingPipeline");
    // Width 4: a 12-byte Asset value, the list's word, nine words. Width 8: the Asset value
    // holds a pointer and takes 24 bytes.
    EXPECT_EQ(EngineCatalogueFieldOffset(hash, kPipeline, 4), 0);
    EXPECT_EQ(EngineCatalogueFieldOffset(hash, kAssetList, 4), 12);
    EXPECT_EQ(EngineCatalogueShape(hash, 4).size, 52u);
    EXPECT_EQ(EngineCatalogueFieldOffset(hash, kAssetList, 8), 24);
    EXPECT_EQ(EngineCatalogueShape(hash, 8).size, 64u);

    CQEntityClass* pipeline = DefaultsOverScribble("PostProcessingPipeline");
    ASSERT_NE(pipeline, nullptr);
    const TypeDescriptor* descriptor = Descriptor("PostProcessingPipeline");
    const int32_t at = EngineCatalogueFieldOffset(hash, kAssetList, kNativePointerWidth);
    ASSERT_GE(at, 0);
    ASSERT_EQ(uint32_t(at) + 10 * 4, descriptor->size) << "the storage ends the block";
    uint32_t words[10];
    std::memcpy(words, pipeline->Attributes() + at, sizeof words);
    for (uint32_t word : words)
        EXPECT_EQ(word, 0u);
    pipeline->Release();
}

// The kind tests the effect behaviours make of their data: a kind (the class or one derived
// from it) or an exact type.
TEST_F(EngineCatalogueTest, TheEffectBehavioursKindTestsTellTheirDataApart)
{
    struct KindTest {
        const char* className;
        const char* tested;
        bool exact;  // the type hash alone, not the classes derived from it
        bool passes;
    };
    const KindTest tests[] = {
        // Emit from an actor: a GPU actor system or one derived from it.
        {"DefaultGPUActorParticleSystem", "DefaultGPUActorParticleSystem", false, true},
        {"DefaultGPUParticleSystem", "DefaultGPUActorParticleSystem", false, false},
        {"GPUParticleSystem_Fog", "DefaultGPUActorParticleSystem", false, false},
        // An electricity effect works only on its own data.
        {"DefaultSingleElectricityEffect", "DefaultSingleElectricityEffect", false, true},
        {"DefaultSingleTrailEffect", "DefaultSingleElectricityEffect", false, false},
        // Only the lit actor system itself makes no actor of its own.
        {"ec_stock_lit_actor_particle_system", "ec_stock_lit_actor_particle_system", true, true},
        {"ec_stock_multi_method_actor_particle_system", "ec_stock_lit_actor_particle_system", true, false},
        {"DefaultActorParticleSystem", "ec_stock_lit_actor_particle_system", true, false},
        // The game's test for a CPU particle system by its type.
        {"DefaultParticleSystem", "DefaultParticleSystem", true, true},
        {"ShatteringGlass", "DefaultParticleSystem", true, false},
    };
    for (const KindTest& t : tests) {
        SCOPED_TRACE(::testing::Message() << t.className << " as " << t.tested);
        CQEntityClass* instance = NewInstance(t.className, 1);
        ASSERT_NE(instance, nullptr);
        const uint32_t hash = HashName(t.tested);
        EXPECT_EQ(t.exact ? instance->typeHash == hash : instance->IsKindOf(hash), t.passes);
        instance->Release();
    }
}

TEST_F(EngineCatalogueTest, EveryCpuEmitterDerivesFromTheParticleSystem)
{
    const uint32_t particleSystem = HashName("DefaultParticleSystem");
    const char* const emitters[] = {
        "DefaultActorParticleSystem", "DefaultAreaParticleSystem", "DefaultTrailParticleSystem",
        "EngineTestNonEPIParticleSystem", "ec_stock_multi_method_particle_system", "ec_stock_lit_particle_system",
        "ec_stock_multi_method_actor_particle_system", "ec_stock_lit_actor_particle_system",
        "ec_stock_multi_method_area_particle_system", "ec_stock_lit_area_particle_system",
        "ec_stock_multi_method_trail_particle_system", "ec_stock_lit_trail_particle_system",
    };
    for (const char* name : emitters) {
        CQEntityClass* emitter = CreateEntityClassInstance(Descriptor(name), nullptr, 1, nullptr);
        ASSERT_NE(emitter, nullptr) << name;
        EXPECT_EQ(emitter->IsDerivedFrom(particleSystem), 1) << name;
        emitter->Release();
    }
    CQEntityClass* base = CreateEntityClassInstance(Descriptor("DefaultParticleSystem"), nullptr, 1, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->IsDerivedFrom(particleSystem), 0);
    base->Release();
}

} // namespace
