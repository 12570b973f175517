// Slot items written by WritePassCommandList for materials loaded from packages, played by a
// render view against the recording device (no Direct3D device takes the calls): for every
// kind, what each draw is made with: the shaders of the technique's pass, the object's textures,
// the object constant from the material's defaults or from the draw item the pass table pairs
// with it, and one draw for every pass and repetition of a multi-pass item.

#include "render_fixture.h"

#include "display/resources/texture.h"
#include "engine/render/pass_state.h"
#include "material_fixture.h"

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace material_fixture;
using test_support::CallKind;
using test_support::DeviceCall;

constexpr float kObjectValue = 77.0f;
constexpr float kNeverUploaded = -999.0f;
constexpr int kRegisters = 256;

enum class Shape { OnePass, ObjectPasses, SomeObjectPasses, CallerTextures, SomeCallerTextures, Chained, Repeated };

struct PlayCase {
    const char* name;
    Shape shape;
    uint16_t materialFlags;
    uint32_t bindingTextures;  // the object's textures given to the item
    bool pairedDrawItem;       // a pass table pairs the material with a draw item whose cObject is set
    uint8_t technique;         // chosen by a pass record before the item
    uint8_t kind;              // the item written
    std::vector<int> drawn;    // the technique's passes drawn, in order
};
void PrintTo(const PlayCase& c, std::ostream* os)
{
    *os << c.name;
}

// What one draw was made with, read from the calls recorded before it.
struct DrawState {
    const void* vertexShader = nullptr;
    const void* pixelShader = nullptr;
    const void* textures[2] = {};
    std::vector<std::array<float, 4>> vertex;
};

// Texture records whose device words are only told apart, never bound.
struct FakeItemTextures {
    bdTexture records[2] = {};
    bdTexture* pointers[2] = {&records[0], &records[1]};
    FakeItemTextures()
    {
        for (int i = 0; i < 2; ++i)
            records[i].current = reinterpret_cast<IDirect3DBaseTexture9*>(uintptr_t(0x7000 + 0x100 * i));
    }
};

class SlotItemPlayback : public render_test::RenderFixture, public testing::WithParamInterface<PlayCase> {};

TEST_P(SlotItemPlayback, EachDrawTakesThePassShadersTexturesAndObjectConstantOfItsTechnique)
{
    const PlayCase& c = GetParam();
    WithShaders([&](const Shaders& s) {
        PassShape plain{s.plainVertex, s.repeatPixel, 0x200};
        PassShape object{s.vertex, s.pixel, 0x200};
        PassShape textured{s.plainVertex, s.repeatPixel, 0x200};
        textured.slots = {test_support::StoredMaterialSlot{}, test_support::StoredMaterialSlot{}};
        for (uint8_t i = 0; i < 2; ++i) {
            textured.slots[i].stage = i;
            textured.slots[i].flags = kSlotCallerTexture;
            textured.slots[i].filter = 5;
        }
        Techniques techniques;
        switch (c.shape) {
        case Shape::OnePass: techniques = {{plain}}; break;
        case Shape::ObjectPasses: techniques = {{object}, {object}}; break;
        case Shape::SomeObjectPasses: techniques = {{object}, {plain}}; break;
        case Shape::CallerTextures: techniques = {{textured}, {textured}}; break;
        case Shape::SomeCallerTextures: techniques = {{textured}, {plain}}; break;
        case Shape::Chained: techniques = {{plain, object}}; break;
        case Shape::Repeated: plain.repeat = 3, techniques = {{plain}}; break;
        }
        MaterialFixture m(techniques);
        m.material.flags = c.materialFlags;
        FakeItemTextures fake;

        // The slot item, written as the mesh parts write theirs.
        MeshPartBinding binding;
        binding.material = &m.material;
        binding.textureCount = c.bindingTextures;
        binding.textures = fake.pointers;
        const uint32_t size = WritePassCommandList(0, binding, 0, true, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(size, 0u);
        RenderCommand* item = Keep(std::vector<uint8_t>(size, 0));
        ASSERT_EQ(WritePassCommandList(0, binding, 0, true, nullptr, item, size, nullptr), size);
        ASSERT_EQ(RecordOpcode(item), c.kind);
        auto* compiled = static_cast<RenderCommand*>(m.material.compiled);
        ASSERT_NE(compiled, nullptr);

        // The pass record choosing the technique, and the pass table with its draw item.
        std::vector<uint8_t> passRecord(L::SetPassLength(P), 0);
        passRecord[0] = RenderCmd_SetPass;
        passRecord[1] = c.technique;
        RenderCommand* setPass = Keep(passRecord);
        RenderCommand* table = nullptr;
        const uint32_t objectHash = HashName("cObject");
        if (c.pairedDrawItem) {
            RenderCommand* materials[1] = {compiled};
            table = Make([&](RenderCommand* out, uint32_t room) {
                return WritePassTableCommand(materials, 1, nullptr, 0, out, room);
            });
            ASSERT_EQ(PassTable::PairCount(table), 1u);
            const uint8_t* constants = CompiledMaterial::ConstantTableOf(compiled, kLevelObject);
            const uint16_t index = uint16_t(ConstantTable::Find(constants, objectHash));
            const float value[4] = {kObjectValue, 0.0f, 0.0f, 0.0f};
            ASSERT_TRUE(DrawItem::SetConstant(constants, PassTable::PairItem(table, 0), &index, value, 0));
        }
        RenderCommand* draw = Make([](RenderCommand* out, uint32_t room) { return WriteDrawCommand(4, 0, 1, out, room); });

        // Played by the view on no device: every call is only recorded.
        Begin(4096, 1024);
        RenderContext& ctx = Context();
        ctx.device = nullptr;
        ctx.AddItem(setPass);
        if (table != nullptr)
            ctx.AddItem(table);
        ctx.AddItem(item);
        ctx.AddPostItem(draw);
        test_support::DeviceCallRecorder& calls = Calls();
        std::vector<std::array<float, 4>> vertex(kRegisters, {kNeverUploaded, 0.0f, 0.0f, 0.0f});
        calls.onConstants = [&](bool isVertex, uint32_t first, const float* data, uint32_t count) {
            for (uint32_t r = 0; isVertex && r < count && first + r < kRegisters; ++r)
                std::memcpy(vertex[first + r].data(), data + 4 * r, 16);
        };
        std::vector<DrawState> draws;
        calls.onDraw = [&](IDirect3DDevice9*) {
            DrawState d;
            for (const DeviceCall& call : calls.calls) {
                if (call.kind == CallKind::VertexShader)
                    d.vertexShader = reinterpret_cast<const void*>(call.value);
                else if (call.kind == CallKind::PixelShader)
                    d.pixelShader = reinterpret_cast<const void*>(call.value);
                else if (call.kind == CallKind::Texture && call.index < 2)
                    d.textures[call.index] = reinterpret_cast<const void*>(call.value);
            }
            d.vertex = vertex;
            draws.push_back(d);
        };
        view->Render();
        calls.onDraw = nullptr;
        calls.onConstants = nullptr;

        const bdMaterialTechnique& technique = m.material.techniques[c.technique];
        ASSERT_EQ(draws.size(), c.drawn.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            const bdMaterialPass& pass = technique.passes[c.drawn[i]];
            const DrawState& d = draws[i];
            EXPECT_EQ(d.vertexShader, bdGetDeviceVertexShader(pass.vertexShader)) << "draw " << i;
            EXPECT_EQ(d.pixelShader, bdGetDevicePixelShader(pass.pixelShader)) << "draw " << i;
            if (pass.slotCount != 0) {
                EXPECT_EQ(d.textures[0], fake.records[0].current) << "draw " << i;
                if (c.bindingTextures > 1)
                    EXPECT_EQ(d.textures[1], fake.records[1].current) << "draw " << i;
                else
                    EXPECT_NE(d.textures[1], fake.records[1].current) << "no texture given: none bound";
            } else {
                EXPECT_NE(d.textures[0], fake.records[0].current) << "a pass without slots takes no object texture";
            }
            const bdMaterialConstant* entry =
                bdFindMaterialVertexConstant(&m.material, c.technique, c.drawn[i], objectHash);
            if (entry != nullptr && entry->descriptor != nullptr) {
                const float expected = c.pairedDrawItem ? kObjectValue : pass.vertexValues[entry->offset][0];
                EXPECT_EQ(d.vertex[entry->descriptor->firstRegister][0], expected) << "draw " << i;
            }
        }

        if (table != nullptr)
            ReleasePassTable(table);
        EXPECT_EQ(CompiledMaterial::References(compiled), 1u) << "the item's reference alone";
        ReleaseCompiledMaterial(compiled);
        EXPECT_EQ(m.material.compiled, nullptr);
    });
}

const uint16_t kObjects = kMaterialPerObjectConstants;
const PlayCase kPlayCases[] = {
    {"PlainPass", Shape::OnePass, kObjects, 0, false, 0, RenderCmd_SlotItem, {0}},
    {"OverridesFromTheMaterialDefaults", Shape::ObjectPasses, kObjects, 0, false, 0, RenderCmd_SlotItemOverrides, {0}},
    {"OverridesFromThePairedDrawItem", Shape::ObjectPasses, kObjects, 0, true, 1, RenderCmd_SlotItemOverrides, {0}},
    {"SomeOverridesOnTheObjectTechnique", Shape::SomeObjectPasses, kObjects, 0, true, 0,
     RenderCmd_SlotItemSomeOverrides, {0}},
    {"SomeOverridesOnThePlainTechnique", Shape::SomeObjectPasses, kObjects, 0, true, 1,
     RenderCmd_SlotItemSomeOverrides, {0}},
    {"ObjectTextures", Shape::CallerTextures, 0, 2, false, 0, RenderCmd_SlotItemTextures, {0}},
    {"ObjectTexturesOfTheSecondTechnique", Shape::CallerTextures, 0, 2, false, 1, RenderCmd_SlotItemTextures, {0}},
    {"TooFewObjectTextures", Shape::CallerTextures, 0, 1, false, 0, RenderCmd_SlotItemTextures, {0}},
    {"SomeTexturesOnTheTexturedTechnique", Shape::SomeCallerTextures, 0, 2, false, 0,
     RenderCmd_SlotItemSomeTextures, {0}},
    {"SomeTexturesOnThePlainTechnique", Shape::SomeCallerTextures, 0, 2, false, 1, RenderCmd_SlotItemSomeTextures,
     {0}},
    {"ChainedPassesEachDrawn", Shape::Chained, kObjects, 0, true, 0, RenderCmd_SlotItemMultiPass, {0, 1}},
    {"RepeatedPassDrawnThrice", Shape::Repeated, kObjects, 0, false, 0, RenderCmd_SlotItemMultiPass, {0, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Kinds, SlotItemPlayback, testing::ValuesIn(kPlayCases),
                         [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

} // namespace
