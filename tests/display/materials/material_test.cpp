// Materials: the stored record's fix-up (shaders, constants, slots, render states, refusals of
// records that lie), release, technique selection with the shadow-receiver switch, and the
// pass constant values.

#include "display/device/display_record.h"
#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/shaders/shader.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/material_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::StoredMaterial;
using test_support::StoredMaterialPass;
using test_support::WriteMaterialRecord;

const uint32_t kVertexHash = HashName("material test vertex");
const uint32_t kPixelHash = HashName("material test pixel");
const uint32_t kTintHash = HashName("tint");
const uint32_t kScaleHash = HashName("scale");
const uint32_t kAbsentHash = HashName("absent");

// Shaders as the registry holds them, with descriptors and own registers of the test's own.
class ShaderShelf {
public:
    ShaderShelf()
    {
        bkInitResources();
        vertex_ = Add(kVertexHash, kResourceVSHR, kConstantVertexStage);
        pixel_ = Add(kPixelHash, kResourcePSHR, kConstantPixelStage);
    }
    ~ShaderShelf()
    {
        // Nothing current may point at the shelf's shaders once they are gone.
        bdSetVertexShader(nullptr, 0);
        bdSetPixelShader(nullptr, 0);
        bkReleaseAllResources();
        bkShutdownResources();
    }
    bdShader* vertex() { return vertex_; }
    bdShader* pixel() { return pixel_; }

private:
    bdShader* Add(uint32_t hash, int type, uint16_t stage)
    {
        auto* shader = reinterpret_cast<bdShader*>(bkAllocateResource(sizeof(bdShader)));
        shader->header.nameHash = hash;
        shader->header.typeIndex = uint8_t(type);
        const int slot = type == kResourceVSHR ? 0 : 1;
        bdConstantDescriptor* d = descriptors_[slot];
        std::memset(d, 0, sizeof descriptors_[slot]);
        d[0].nameHash = kTintHash;
        d[0].flags = stage;
        d[0].firstRegister = 0;
        d[0].elementCount = 1;
        d[0].registersPerElement = 1;
        d[1].nameHash = kScaleHash;
        d[1].flags = uint16_t(stage | kConstantMaterialValue);
        d[1].firstRegister = 1;
        d[1].elementCount = 2;
        d[1].registersPerElement = 1;
        shader->descriptors = d;
        shader->descriptorCount = 2;
        shader->own.storage = own_[slot];
        shader->own.count = 3;
        std::memset(own_[slot], 0, sizeof own_[slot]);
        bkAddResource(&shader->header);
        return shader;
    }
    bdConstantDescriptor descriptors_[2][2];
    float own_[2][3][4];
    bdShader* vertex_;
    bdShader* pixel_;
};

StoredMaterialPass PlainPass()
{
    StoredMaterialPass pass;
    pass.vertexShader = kVertexHash;
    pass.pixelShader = kPixelHash;
    pass.states = {{kRsAlphaBlend, 1, 0}, {kRsBlendMode, 2, 0}};
    pass.vertexConstants = {{kTintHash, 0}};
    pass.vertexValues = {{1, 2, 3, 4}};
    pass.pixelConstants = {{kTintHash, 0}, {kScaleHash, 1}, {kAbsentHash, 2}};
    pass.pixelValues = {{0.5f, 0, 0, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    test_support::StoredMaterialSlot slot;
    slot.stage = 2;
    slot.flags = kSlotCallerTexture;
    pass.slots = {slot};
    return pass;
}

StoredMaterial TwoTechniques()
{
    StoredMaterial m;
    m.techniques.resize(2);
    m.techniques[0].nameHash = HashName("lit");
    m.techniques[0].passes = {PlainPass(), PlainPass()};
    m.techniques[1].nameHash = kShadowReceiverTechnique;
    m.techniques[1].passes = {PlainPass()};
    return m;
}

struct MaterialHolder {
    bdMaterial* material;
    explicit MaterialHolder(bdMaterial* m) : material(m) {}
    ~MaterialHolder()
    {
        if (material != nullptr) {
            bdReleaseMaterialResource(&material->header);
            bkFreeResource(&material->header);
        }
    }
};

bdMaterial* FixupMaterial(const std::vector<uint8_t>& bytes)
{
    return bdFixupMaterial(bytes.data(), uint32_t(bytes.size()), 0xA7E);
}

TEST(Materials, FixupResolvesShadersStatesAndConstantsFromTheStoredBytes)
{
    ShaderShelf shelf;
    const auto record = WriteMaterialRecord(TwoTechniques());
    const std::vector<uint8_t> before = record.bytes;
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(record.bytes, before) << "the stored bytes are left as they were";
    ASSERT_EQ(m->techniqueCount, 2);
    EXPECT_EQ(m->maxPasses, 2);
    const bdMaterialPass& pass = m->techniques[0].passes[1];
    EXPECT_EQ(pass.vertexShader, shelf.vertex());
    EXPECT_EQ(pass.pixelShader, shelf.pixel());
    ASSERT_EQ(pass.stateCount, 2);
    EXPECT_EQ(pass.states[1].state, kRsBlendMode);
    EXPECT_EQ(pass.states[1].value, 2);
    EXPECT_EQ(pass.pixelStages, 3) << "highest stage + 1";
    EXPECT_EQ(pass.vertexValues[0][2], 3.0f);

    // A second fix-up of the same bytes gives the same material.
    MaterialHolder again(FixupMaterial(record.bytes));
    ASSERT_NE(again.material, nullptr);
    EXPECT_EQ(again.material->techniques[0].passes[1].pixelShader, shelf.pixel());

    EXPECT_NE(bdFindMaterialPixelConstant(m, 0, 1, kScaleHash), nullptr);
    EXPECT_NE(bdFindMaterialVertexConstant(m, 0, 0, kTintHash), nullptr);
    EXPECT_EQ(bdFindMaterialPixelConstant(m, 0, 1, kAbsentHash), nullptr) << "the shader has no such constant";
    EXPECT_EQ(bdFindMaterialVertexConstant(m, 0, 0, kScaleHash), nullptr) << "the pass lists no such entry";
    EXPECT_EQ(bdFindMaterialPixelConstant(m, 2, 0, kScaleHash), nullptr) << "technique out of range";
    EXPECT_EQ(bdFindMaterialPixelConstant(m, 1, 1, kScaleHash), nullptr) << "pass out of range";
    EXPECT_EQ(bdFindMaterialPixelConstant(m, -1, 0, kScaleHash), nullptr);
}

// One way a record can lie, and the damage that shows it.
struct DamageCase {
    const char* name;
    std::function<void(StoredMaterial&)> change;
    std::function<void(test_support::MaterialRecordBytes&)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

void PutRecord16(std::vector<uint8_t>& b, uint32_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void PutRecord32(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<DamageCase> DamageCases()
{
    auto none = [](StoredMaterial&) {};
    auto keep = [](test_support::MaterialRecordBytes&) {};
    return {
        {"MissingVertexShader", [](StoredMaterial& m) { m.techniques[0].passes[0].vertexShader = 0x1111; }, keep},
        {"MissingAlternativeShader", [](StoredMaterial& m) { m.techniques[1].passes[0].alternativeShader = 0x2222; },
         keep},
        {"MissingPixelShader", [](StoredMaterial& m) { m.techniques[0].passes[1].pixelShader = 0x3333; }, keep},
        {"MissingPassTarget", [](StoredMaterial& m) { m.techniques[0].passes[0].target = 0x4444; }, keep},
        {"TechniqueCountPastTheRecord", none,
         [](test_support::MaterialRecordBytes& r) { r.bytes[kMaterialRecordTechniqueCount] = 200; }},
        {"TechniqueTableOutside", none,
         [](test_support::MaterialRecordBytes& r) { PutRecord32(r.bytes, kMaterialRecordTechniques, 0xFFFFFFF0u); }},
        {"PassCountPastTheRecord", none,
         [](test_support::MaterialRecordBytes& r) { PutRecord16(r.bytes, 100 + 8, 0x7FFF); }},
        {"SlotCountPastTheRecord", none,
         [](test_support::MaterialRecordBytes& r) { PutRecord16(r.bytes, r.passesAt[0] + 32, 0xFFFF); }},
        {"StateListOutside", none,
         [](test_support::MaterialRecordBytes& r) { PutRecord32(r.bytes, r.passesAt[0] + 28, uint32_t(r.bytes.size()) - 4); }},
        {"ConstantEntriesOutside", none,
         [](test_support::MaterialRecordBytes& r) { PutRecord16(r.bytes, r.passesAt[1] + 54, 0x4000); }},
        {"ValuesOutside", none,
         [](test_support::MaterialRecordBytes& r) { PutRecord16(r.bytes, r.passesAt[2] + 100, 0x4000); }},
        {"StageBeyondTheStages", [](StoredMaterial& m) { m.techniques[0].passes[0].slots[0].stage = 40; }, keep},
        {"ShortRecord", none, [](test_support::MaterialRecordBytes& r) { r.bytes.resize(64); }},
    };
}

class MaterialRefusals : public testing::TestWithParam<DamageCase> {};

TEST_P(MaterialRefusals, ARecordThatLiesIsRefused)
{
    ShaderShelf shelf;
    StoredMaterial stored = TwoTechniques();
    GetParam().change(stored);
    auto record = WriteMaterialRecord(stored);
    GetParam().damage(record);
    MaterialHolder held(FixupMaterial(record.bytes));
    EXPECT_EQ(held.material, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Damage, MaterialRefusals, testing::ValuesIn(DamageCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

uint32_t RoundUp16(size_t value)
{
    return uint32_t((value + 15) / 16 * 16);
}

TEST(Materials, TheFixupLaysOutInstancesOverEveryTechniqueAndPass)
{
    ShaderShelf shelf;
    StoredMaterial stored;
    stored.techniques.resize(2);
    StoredMaterialPass a = PlainPass();  // 1 vertex and 3 pixel registers
    test_support::StoredMaterialSlot own;
    own.flags = kSlotInstanceTexture;
    a.slots.push_back(own);
    StoredMaterialPass b = PlainPass();
    b.vertexConstants.clear();           // its vertex values take no instance registers
    b.pixelConstants.clear();
    b.slots = {own, own};
    StoredMaterialPass c = PlainPass();
    c.vertexConstants.clear();
    c.slots.clear();
    stored.techniques[0].passes = {a, b};
    stored.techniques[1].passes = {c};
    const auto record = WriteMaterialRecord(stored);

    for (int perObject = 0; perObject < 2; ++perObject) {
        SCOPED_TRACE(perObject != 0 ? "pixel shader with the per-object byte" : "plain shaders");
        shelf.pixel()->materialBytes[6] = uint8_t(perObject);
        MaterialHolder held(FixupMaterial(record.bytes));
        bdMaterial* m = held.material;
        ASSERT_NE(m, nullptr);
        const bdMaterialPass& pa = m->techniques[0].passes[0];
        const bdMaterialPass& pb = m->techniques[0].passes[1];
        const bdMaterialPass& pc = m->techniques[1].passes[0];
        EXPECT_EQ(pa.firstInstanceRegister, 0);
        EXPECT_EQ(pb.firstInstanceRegister, 1 + 3);
        EXPECT_EQ(pc.firstInstanceRegister, 1 + 3);
        EXPECT_EQ(m->instanceRegisters, 1 + 3 + 3);
        EXPECT_EQ(pa.firstInstanceSlot, 0);
        EXPECT_EQ(pb.firstInstanceSlot, 1);
        EXPECT_EQ(pc.firstInstanceSlot, 0xFFFF) << "no per-instance slots";
        EXPECT_EQ(m->instanceSlots, 3);
        EXPECT_NE(pb.flags & kPassInstanceSlots, 0);
        EXPECT_EQ(pc.flags & kPassInstanceSlots, 0);
        // The fixed part, 16 bytes a register, a value and a 16-bit surface index a slot.
        const uint32_t indexes = uint32_t((3 * 2 + sizeof(uintptr_t) - 1) / sizeof(uintptr_t) * sizeof(uintptr_t));
        EXPECT_EQ(m->instanceSize,
                  RoundUp16(RoundUp16(sizeof(bdMaterialInstance)) + 7 * 16 + 3 * sizeof(uintptr_t) + indexes));
        EXPECT_EQ((pa.flags & kPassPerObjectConstants) != 0, perObject != 0);
        EXPECT_EQ((pc.flags & kPassPerObjectConstants) != 0, perObject != 0);
        EXPECT_EQ((m->flags & kMaterialPerObjectConstants) != 0, perObject != 0);
    }
    shelf.pixel()->materialBytes[6] = 0;
}

TEST(Materials, ConstantValuesAreWrittenToThePassAndImmediateOnesToTheShader)
{
    ShaderShelf shelf;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    const bdMaterialConstant* tint = bdFindMaterialPixelConstant(m, 0, 1, kTintHash);
    const bdMaterialConstant* scale = bdFindMaterialPixelConstant(m, 0, 1, kScaleHash);
    ASSERT_NE(tint, nullptr);
    ASSERT_NE(scale, nullptr);

    bdSetMaterialConstantFloat(m, 1, tint, 0.25f);
    float out[4] = {};
    bdGetMaterialConstant(m, 1, tint, out);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[3], 1.0f) << "the other components stay";
    EXPECT_EQ(shelf.pixel()->own.storage[0][0], 0.0f) << "a plain constant waits for the pass to begin";

    const float vectors[2][4] = {{5, 6, 7, 8}, {9, 10, 11, 12}};
    bdSetMaterialConstantVector(m, 1, scale, vectors, 2);
    float both[8] = {};
    bdGetMaterialConstant(m, 1, scale, both);
    EXPECT_EQ(both[4], 9.0f);
    EXPECT_EQ(shelf.pixel()->own.storage[1 + 1][3], 12.0f) << "flag 0x4 writes the shader's registers at once";
    EXPECT_EQ(m->techniques[0].passes[0].pixelValues[1][0], 2.0f) << "the other pass is untouched";

    const float tooMany[4][4] = {};
    bdSetMaterialConstantVector(m, 1, scale, tooMany, 4);
    EXPECT_EQ(m->techniques[0].passes[1].pixelValues[2][0], 0.0f);
    EXPECT_EQ(bdGetMaterialPassFlaggedValues(m, 0, nullptr, 0, nullptr, 0), -1) << "no room for the caller's value";
    const bdMaterialValue source[1] = {0xCAFE};
    bdMaterialValue gathered[1] = {};
    EXPECT_EQ(bdGetMaterialPassFlaggedValues(m, 0, source, 1, gathered, 1), 1);
    EXPECT_EQ(gathered[0], 0xCAFEu);
}

TEST(Materials, TechniquesAreSelectedInRangeAndShadowReceiversSwitchForOneDraw)
{
    ShaderShelf shelf;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(bdSetMaterialTechnique(m, 1), 1);
    EXPECT_EQ(bdSetMaterialTechnique(m, 2), 0);
    EXPECT_EQ(m->technique, 1) << "an out-of-range technique changes nothing";
    EXPECT_EQ(bdSetMaterialTechnique(m, 0), 0);

    bdDisplayRecord& display = bdDisplay();
    const uint32_t flags = display.flags;
    display.flags &= ~kDisplayFlagNoRendering;
    bdSetShadowReceiverTechniqueSwitch(1);
    EXPECT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
    EXPECT_EQ(m->technique, 1);
    EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
    EXPECT_EQ(m->technique, 0) << "the technique of before comes back";
    bdSetShadowReceiverTechniqueSwitch(0);
    EXPECT_EQ(bdBeginMaterial(m, nullptr, kMaterialTexturesBound), 1);
    EXPECT_EQ(m->technique, 0);
    EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
    EXPECT_EQ(m->flags & kMaterialTexturesBound, 0);

    display.flags |= kDisplayFlagNoRendering;
    EXPECT_EQ(bdBeginMaterial(m, nullptr, 0), 0);
    EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 0);
    display.flags = flags;
}

} // namespace

namespace {

// Drawing enabled for the test's span.
struct DrawingOn {
    uint32_t flags = bdDisplay().flags;
    DrawingOn() { bdDisplay().flags &= ~kDisplayFlagNoRendering; }
    ~DrawingOn() { bdDisplay().flags = flags; }
};

TEST(MaterialPasses, TheSecondPassLockReplacesTheFirstAndTheEndLeavesNone)
{
    ShaderShelf shelf;
    DrawingOn drawing;
    StoredMaterial stored = TwoTechniques();
    stored.techniques[0].passes[1].flags = kPassPushStates;
    stored.techniques[0].passes[1].states = {{kRsAlphaTest, 3, 0}};
    const auto record = WriteMaterialRecord(stored);
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    bdResetRenderStates();
    bdSetRenderState(kRsAlphaTest, 7, 0);

    ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
    ASSERT_EQ(bdBeginMaterialPass(m, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(bdGetVertexShaderLockCount(), 1);
    EXPECT_EQ(bdGetVertexShader(), shelf.vertex());
    EXPECT_EQ(shelf.vertex()->own.storage[0][3], 4.0f) << "the pass's vertex values reach the shader";
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 1) << "the pass's list is set";
    EXPECT_EQ(bdEndMaterialPass(nullptr, m, 0), 1);
    EXPECT_EQ(bdEndMaterialPass(nullptr, m, 0), 0) << "a pass that is not active has nothing to end";

    ASSERT_EQ(bdBeginMaterialPass(m, 1, nullptr, 0, nullptr), 1);
    EXPECT_EQ(bdGetVertexShaderLockCount(), 1) << "the second pass's lock replaces the first's";
    EXPECT_EQ(bdGetPixelShaderLockCount(), 1);
    EXPECT_EQ(bdGetRenderState(kRsAlphaTest), 3) << "pushed";
    EXPECT_EQ(bdEndMaterialPass(nullptr, m, 1), 1);
    EXPECT_EQ(bdGetRenderState(kRsAlphaTest), 7) << "and popped at the pass's end";
    EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
    EXPECT_EQ(bdGetVertexShaderLockCount(), 0);
    EXPECT_EQ(bdGetPixelShaderLockCount(), 0);
    EXPECT_EQ(bdGetCurrentMaterial(), nullptr);
    bdResetRenderStates();
}

TEST(MaterialPasses, ANestedPassKeepsTheOuterPixelShaderAndItsValues)
{
    ShaderShelf shelf;
    DrawingOn drawing;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    bdShader outer{};
    float outerRegisters[3][4] = {};
    outer.own.storage = outerRegisters;
    outer.own.count = 3;
    ASSERT_EQ(bdSetPixelShaderRef(&outer, 0, 1), 1);

    ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
    ASSERT_EQ(bdBeginMaterialPass(m, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(bdGetPixelShaderLockCount(), 2) << "only counted under the outer lock";
    EXPECT_EQ(shelf.pixel()->own.storage[0][0], 0.0f) << "the inner pass's pixel values are not uploaded";
    EXPECT_EQ(bdEndMaterialPass(nullptr, m, 0), 1);
    EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
    EXPECT_EQ(bdGetPixelShaderLockCount(), 1) << "the outer lock stays";
    bdSetPixelShaderRef(nullptr, 0, 1);
    EXPECT_EQ(bdGetPixelShaderLockCount(), 0);
}

TEST(MaterialPasses, APassCallbackCanSkipThePassAndDisabledDrawingBeginsNothing)
{
    ShaderShelf shelf;
    DrawingOn drawing;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    m->passCallback = [](bdMaterial*, int pass, void*, uintptr_t user) { return pass == int(user) ? 0 : 1; };
    m->passUser = 1;
    ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
    EXPECT_EQ(bdBeginMaterialPass(m, 1, nullptr, 0, nullptr), 0);
    EXPECT_EQ(m->techniques[0].passes[1].flags & kPassActive, 0);
    EXPECT_EQ(bdBeginMaterialPass(m, 5, nullptr, 0, nullptr), 0) << "no such pass";
    EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
    bdDisplay().flags |= kDisplayFlagNoRendering;
    m->passCallback = nullptr;
    EXPECT_EQ(bdBeginMaterialPass(m, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(bdBindPassTextures(m, 0, 0, nullptr, 0, nullptr, 1, nullptr), 0);
    EXPECT_EQ(bdEndMaterialPass(nullptr, m, 0), 0);
    EXPECT_EQ(bdGetVertexShaderLockCount(), 0);
}

} // namespace

namespace {

struct InstanceHolder {
    bdMaterialInstance* instance;
    explicit InstanceHolder(bdMaterialInstance* i) : instance(i) {}
    ~InstanceHolder() { bdDeleteMaterialInstance(instance); }
};

TEST(MaterialInstances, CopyTheirPassValuesAndJoinTheirMaterialAtTheHead)
{
    ShaderShelf shelf;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    bdMaterialInstance* first = bdCreateMaterialInstance(m);
    bdMaterialInstance* second = bdCreateMaterialInstance(m);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(m->firstInstance, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->previous, second);
    EXPECT_EQ(m->liveInstances, 2);

    float(*vertex)[4] = nullptr;
    float(*pixel)[4] = nullptr;
    ASSERT_EQ(bdGetInstancePassRegisters(first, 1, &vertex, &pixel), 1);
    const bdMaterialPass& pass = m->techniques[0].passes[1];
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(vertex[0][c], pass.vertexValues[0][c]);
        EXPECT_EQ(pixel[0][c], pass.pixelValues[0][c]);
        EXPECT_EQ(pixel[2][c], pass.pixelValues[2][c]) << "the second register of the two-register constant";
    }
    EXPECT_EQ(pixel - vertex, 1) << "the pixel registers follow the vertex ones";
    EXPECT_EQ(bdGetInstancePassRegisters(first, 2, &vertex, &pixel), 0) << "no such pass";

    // Deleting the head makes the next instance the head.
    bdDeleteMaterialInstance(second);
    EXPECT_EQ(m->firstInstance, first);
    EXPECT_EQ(first->previous, nullptr);
    EXPECT_EQ(m->liveInstances, 1);
    bdDeleteMaterialInstance(first);
    EXPECT_EQ(m->firstInstance, nullptr);
    EXPECT_EQ(m->liveInstances, 0);
}

TEST(MaterialInstances, ConstantsAreTheInstancesOwnAndPixelWritesAreMarked)
{
    ShaderShelf shelf;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    InstanceHolder a(bdCreateMaterialInstance(m));
    InstanceHolder b(bdCreateMaterialInstance(m));
    ASSERT_NE(a.instance, nullptr);
    const bdMaterialConstant* pixelTint = bdFindMaterialPixelConstant(m, 0, 0, kTintHash);
    const bdMaterialConstant* scale = bdFindMaterialPixelConstant(m, 0, 0, kScaleHash);
    const bdMaterialConstant* vertexTint = bdFindMaterialVertexConstant(m, 0, 0, kTintHash);
    ASSERT_NE(pixelTint, nullptr);
    ASSERT_NE(scale, nullptr);
    ASSERT_NE(vertexTint, nullptr);

    EXPECT_EQ(a.instance->flags & kInstancePixelValuesChanged, 0);
    bdSetMaterialInstanceConstantFloat(a.instance, 0, pixelTint, 0.75f);
    EXPECT_NE(a.instance->flags & kInstancePixelValuesChanged, 0);
    const float four[4] = {9, 8, 7, 6};
    bdSetMaterialInstanceConstant(a.instance, 0, vertexTint, four);
    const float array[2][4] = {{1, 1, 1, 1}, {5, 5, 5, 5}};
    bdSetMaterialInstanceConstantArray(a.instance, 0, scale, &array[0][0]);

    float(*vertex)[4] = nullptr;
    float(*pixel)[4] = nullptr;
    ASSERT_EQ(bdGetInstancePassRegisters(a.instance, 0, &vertex, &pixel), 1);
    EXPECT_EQ(pixel[0][0], 0.75f);
    EXPECT_EQ(pixel[0][3], 1.0f) << "the other components stay";
    EXPECT_EQ(pixel[2][0], 5.0f);
    float out[4] = {};
    bdGetMaterialInstanceConstant(a.instance, 0, vertexTint, out);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(m->techniques[0].passes[0].pixelValues[0][0], 0.5f) << "the material keeps its values";
    ASSERT_EQ(bdGetInstancePassRegisters(b.instance, 0, &vertex, &pixel), 1);
    EXPECT_EQ(pixel[0][0], 0.5f) << "and so does every other instance";
    EXPECT_EQ(vertex[0][0], 1.0f);
}

TEST(MaterialInstances, NoneAreMadeWithoutAMaterialOrAnInstanceSize)
{
    ShaderShelf shelf;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(bdCreateMaterialInstance(nullptr), nullptr);
    EXPECT_EQ(bdCreateMaterialInstanceList(nullptr, 3, nullptr), nullptr);
    const uint32_t size = m->instanceSize;
    m->instanceSize = 0;
    EXPECT_EQ(bdCreateMaterialInstance(m), nullptr);
    bdMaterial* const materials[1] = {m};
    bdMaterialInstanceList* list = bdCreateMaterialInstanceList(materials, 1, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->instances[0], nullptr);
    EXPECT_EQ(bdFindMaterialInstance(m, list), nullptr) << "drawn with the material alone";
    bdDeleteMaterialInstanceList(list);
    m->instanceSize = size;
    EXPECT_EQ(m->liveInstances, 0);
}

TEST(MaterialInstanceLists, InstancesFoundInListOrderAreTheRememberedSuccessors)
{
    ShaderShelf shelf;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder a(FixupMaterial(record.bytes));
    MaterialHolder b(FixupMaterial(record.bytes));
    MaterialHolder c(FixupMaterial(record.bytes));
    ASSERT_NE(c.material, nullptr);
    bdMaterial* const materials[3] = {a.material, b.material, c.material};
    bdMaterialInstanceList* list = bdCreateMaterialInstanceList(materials, 3, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(list->instances[i], nullptr);
        EXPECT_EQ(list->instances[i]->material, materials[i]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(list->instances[i]) % 16, 0u) << i;
        EXPECT_EQ(materials[i]->firstInstance, list->instances[i]);
    }
    // In list order each is the successor of the last one found.
    for (int round = 0; round < 2; ++round)
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t successor = (list->lastFound + 1) % 3;
            EXPECT_EQ(successor, i);
            EXPECT_EQ(bdFindMaterialInstance(materials[i], list), list->instances[i]);
            EXPECT_EQ(list->lastFound, i);
        }
    // Out of order they are still found, by the search.
    EXPECT_EQ(bdFindMaterialInstance(materials[0], list), list->instances[0]);
    EXPECT_EQ(bdFindMaterialInstance(materials[2], list), list->instances[2]);
    EXPECT_EQ(list->lastFound, 2u);
    MaterialHolder outsider(FixupMaterial(record.bytes));
    EXPECT_EQ(bdFindMaterialInstance(outsider.material, list), nullptr);

    // Deleting one of the list's instances only unlinks it; the list frees them all.
    bdDeleteMaterialInstance(list->instances[1]);
    EXPECT_EQ(b.material->liveInstances, 0);
    list->instances[1] = nullptr;
    bdDeleteMaterialInstanceList(list);
    EXPECT_EQ(a.material->firstInstance, nullptr);
    EXPECT_EQ(c.material->liveInstances, 0);
}

TEST(MaterialInstancePasses, UploadTheInstanceRegistersBetweenItsStateLists)
{
    ShaderShelf shelf;
    DrawingOn drawing;
    const auto record = WriteMaterialRecord(TwoTechniques());
    MaterialHolder held(FixupMaterial(record.bytes));
    bdMaterial* m = held.material;
    ASSERT_NE(m, nullptr);
    InstanceHolder held1(bdCreateMaterialInstance(m));
    bdMaterialInstance* instance = held1.instance;
    ASSERT_NE(instance, nullptr);
    const bdRenderStateListEntry before[1] = {{kRsAlphaTest, 5, 0}};
    const bdRenderStateListEntry after[1] = {{kRsBlendMode, 3, 0}};
    instance->firstStates = {before, 1};
    instance->secondStates = {after, 1};
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    bdSetMaterialInstanceConstant(instance, 1, bdFindMaterialPixelConstant(m, 0, 1, kTintHash), colour);
    const float position[4] = {4, 3, 2, 1};
    bdSetMaterialInstanceConstant(instance, 1, bdFindMaterialVertexConstant(m, 0, 1, kTintHash), position);
    bdResetRenderStates();
    const int alphaTestBefore = bdGetRenderState(kRsAlphaTest);
    ASSERT_NE(alphaTestBefore, 5) << "the first list must change what it names";

    ASSERT_EQ(bdBeginMaterial(m, instance, 0), 1);
    ASSERT_EQ(bdBeginMaterialInstancePass(instance, 1, nullptr, 0), 1);
    EXPECT_EQ(shelf.pixel()->own.storage[0][2], 0.3f) << "the instance's pixel registers";
    EXPECT_EQ(shelf.vertex()->own.storage[0][0], 4.0f) << "the instance's vertex registers";
    EXPECT_EQ(instance->flags & kInstancePixelValuesChanged, 0) << "uploaded";
    EXPECT_EQ(bdGetRenderState(kRsAlphaTest), 5) << "the first list";
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 1) << "the pass's list";
    EXPECT_EQ(bdGetRenderState(kRsBlendMode), 3) << "the second list comes after the pass's";
    EXPECT_EQ(bdEndMaterialInstancePass(instance, 1), 1);
    // The pass's end undoes both lists (the pass's own list is set, so it stays): no push is left.
    EXPECT_EQ(bdGetRenderState(kRsAlphaTest), alphaTestBefore) << "the first list popped";
    EXPECT_EQ(bdGetRenderState(kRsBlendMode), 2) << "the second list popped: the pass's own value, set beneath it";
    EXPECT_EQ(bdGetRenderStateDepth(kRsAlphaTest), 0);
    EXPECT_EQ(bdGetRenderStateDepth(kRsBlendMode), 0);
    EXPECT_EQ(bdEndMaterial(m, instance, 0, 0), 1);

    // The shadow-receiver switch changes the instance's technique, not the material's.
    bdSetShadowReceiverTechniqueSwitch(1);
    ASSERT_EQ(bdBeginMaterial(m, instance, 0), 1);
    EXPECT_EQ(instance->technique, 1);
    EXPECT_NE(instance->flags & kInstanceShadowTechnique, 0);
    EXPECT_EQ(m->technique, 0);
    EXPECT_EQ(bdEndMaterial(m, instance, 0, 0), 1);
    EXPECT_EQ(instance->technique, 0);
    bdSetShadowReceiverTechniqueSwitch(0);
    bdDisplay().flags |= kDisplayFlagNoRendering;
    EXPECT_EQ(bdBeginMaterialInstancePass(instance, 0, nullptr, 0), 0);
    bdResetRenderStates();
}

} // namespace
