// The engine's designer-data catalogue: every class is registered in the engine type module,
// made through its descriptor with its identity and designer defaults, answers the kind test
// for its ancestors only and lays its attribute block out by one rule at any pointer width.
// Instances are read back through the property interface of an entity-class resource that
// lists the designer's fields, as a package would bind them.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/registry/catalogue.h"
#include "engine/registry/engine_type_module.h"
#include "engine/registry/entity_class.h"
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
Expected NoNode(uint32_t key)
{
    return Expected{key, kPropNode, 1, 0, {}, {}, nullptr};
}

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
    {"PieChartOverlay", {Float(0x12827f55, 0.0), Float(0x8d0ae194, 360.0)}},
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
            EXPECT_EQ(*static_cast<const uint8_t*>(at), uint8_t(value.number));
            break;
        case kPropUInt16: {
            uint16_t stored = 0;
            std::memcpy(&stored, at, sizeof stored);
            EXPECT_EQ(stored, uint16_t(value.number));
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
            EXPECT_EQ(node->nameHash, 0u);
            EXPECT_EQ(node->scope, 0);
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
    {"PieChartOverlay", {}, {"WorldNodeOverlay"}},
};

class CatalogueKinds : public EngineCatalogueTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CatalogueKinds, AClassIsDerivedExactlyFromItsAncestors)
{
    const KindCase& c = GetParam();
    const TypeDescriptor* descriptor = Descriptor(c.className);
    ASSERT_NE(descriptor, nullptr);
    CQEntityClass* instance = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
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
};

class CatalogueIdentity : public EngineCatalogueTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(CatalogueIdentity, TheConstructorSetsNameHashesAndCompanion)
{
    const IdentityCase& c = GetParam();
    const TypeDescriptor* descriptor = Descriptor(c.className);
    ASSERT_NE(descriptor, nullptr);
    CQEntityClass* instance = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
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

TEST_F(EngineCatalogueTest, TheModuleHoldsTheCataloguesClasses)
{
    // Part one of the engine's catalogue: anim-graph components and their inputs, event and
    // base data, and the world-node classes.
    EXPECT_EQ(EngineTypeCount(), 143u);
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
        const TypeDescriptor* descriptor = Descriptor(c.className);
        ASSERT_NE(descriptor, nullptr);
        CQEntityClass* node = CreateEntityClassInstance(descriptor, nullptr, 0, nullptr);
        ASSERT_NE(node, nullptr);
        std::memset(node->Attributes(), 0xab, descriptor->size);
        node->InitDefaults(nullptr);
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
    CQEntityClass* node = CreateEntityClassInstance(Descriptor("WorldNodeSimulation"), nullptr, 1, nullptr);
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

} // namespace
