// A render prop's shadow-caster entries: one for each built part whose list of the designer
// data's caster index is built, only with the caster bit and in a world with shadow maps,
// sharing the culling-off override when the data asks for it.

#include "engine/behaviours/render_prop.h"
#include "engine/designer/entity_class.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_options.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <ostream>
#include <string>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;

class CasterRenderWorld : public CQMode_RenderWorld {
public:
    CasterRenderWorld() : CQMode_RenderWorld(0, "CasterWorld") {}
    ~CasterRenderWorld() override
    {
        if (sector != nullptr) {
            RemoveSector(sector);
            delete sector;
        }
    }
    CQSector* Make()
    {
        sector = new CQSector("Casters", nullptr, this);
        sector->SetPackage(1, 0, 1);
        AddSector(sector);
        return sector;
    }
    CQSector* sector = nullptr;
};

// Designer data whose attribute block starts with the flags byte and the caster list index.
struct CasterSettings {
    CasterSettings(uint8_t flags, uint32_t list)
    {
        instance = new (storage) CQEntityClass();
        uint8_t* a = instance->Attributes();
        a[0] = flags;
        std::memcpy(a + 4, &list, sizeof list);
    }
    ~CasterSettings() { instance->~CQEntityClass(); }
    alignas(16) uint8_t storage[sizeof(CQEntityClass) + 16] = {};
    CQEntityClass* instance;
};

struct CasterCase {
    const char* name;
    uint8_t flags;
    uint32_t list;
    bool shadowMaps;
    uint32_t entries;
    bool cullingOff;
    int parts[2];  // the parts the entries draw
};
void PrintTo(const CasterCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderPropCasters : public ::testing::TestWithParam<CasterCase> {};

TEST_P(RenderPropCasters, EntriesFollowTheCasterBitTheWorldAndTheBuiltLists)
{
    const CasterCase& c = GetParam();
    BehaviourFixture fixture(16);
    CasterRenderWorld world;
    world.pipelineFlags = c.shadowMaps ? RenderPipelineFlag::ShadowMaps : RenderPipelineFlag::Forward;
    CQSector* sector = world.Make();
    CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown);
    auto* prop = new RenderProp(node);
    CasterSettings settings(c.flags, c.list);
    prop->nodeSettings = settings.instance;
    // Three parts: the caster list (index 2) built for parts 0 and 2, the pre-pass list for 1.
    PropPartDrawLists parts[3];
    int lists[3] = {};
    parts[0].entries[kDrawListCaster].drawList = &lists[0];
    parts[1].entries[kDrawListPrePass].drawList = &lists[1];
    parts[2].entries[kDrawListCaster].drawList = &lists[2];
    prop->partLists = parts;
    prop->partCount = 3;
    prop->builtCount = 3;
    ASSERT_EQ(ShadowCasterEntry::OverrideReferences(), 0u);

    prop->BuildCasterEntries(sector);
    ASSERT_EQ(prop->casterEntries.size(), c.entries);
    for (uint32_t i = 0; i < c.entries; ++i) {
        EXPECT_EQ(prop->casterEntries[i].draw, &parts[c.parts[i]].entries[c.list]) << i;
        EXPECT_EQ(prop->casterEntries[i].overrideList != nullptr, c.cullingOff) << i;
        EXPECT_EQ(prop->casterEntries[i].item, nullptr) << "not in a tree yet";
    }
    EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), c.cullingOff ? c.entries : 0u);
    // Building again replaces the entries, never adds to them.
    prop->BuildCasterEntries(sector);
    EXPECT_EQ(prop->casterEntries.size(), c.entries);
    EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), c.cullingOff ? c.entries : 0u);

    prop->ClearCasterEntries();
    EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), 0u);
    prop->partLists = nullptr;
    prop->partCount = 0;
    prop->builtCount = 0;
    prop->nodeSettings = nullptr;
    delete prop;
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderPropCasters,
    ::testing::Values(CasterCase{"CasterWithCulling", 0x1, 2, true, 2, false, {0, 2}},
                      CasterCase{"CasterWithCullingOff", 0x3, 2, true, 2, true, {0, 2}},
                      CasterCase{"PrePassListOnlyOnePart", 0x1, 1, true, 1, false, {1, 0}},
                      CasterCase{"NoCasterBit", 0x2, 2, true, 0, false, {0, 0}},
                      CasterCase{"WorldWithoutShadowMaps", 0x3, 2, false, 0, false, {0, 0}},
                      CasterCase{"ListIndexOutOfRange", 0x1, 3, true, 0, false, {0, 0}}),
    [](const ::testing::TestParamInfo<CasterCase>& info) { return std::string(info.param.name); });

} // namespace
