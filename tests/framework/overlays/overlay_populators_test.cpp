// The overlay populators on data tables of rows made by the framework's own record factories:
// the list source built at the loaded notification in the heap the node's record names, rows
// of the other class and empty rows (entries left empty, never read as the wrong class), a
// wrong first row and no rows (nothing built), hostile heap ids, the type identities, and the
// list sources handing their entries only to overlays of their kind.

#include "engine/designer/entity_class.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/overlays/list_sources.h"
#include "framework/overlays/overlay_populators.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"
#include "support/framework_data_record.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::overlays::populator;

// A row as the test describes it: 's' a string row {table, id}, 't' a texture row, '0' an
// empty row (no instance).
struct RowSpec {
    char kind;
    uint32_t table;
    uint32_t id;
};

class PopulatorScene {
public:
    ~PopulatorScene()
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }

    template <class Populator>
    Populator* Make(const std::vector<RowSpec>& rows, const char* nodeClass, int32_t heap)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        nodes_.push_back(node);
        auto* populator = new Populator(node);
        node->AddBehaviour(populator);
        if (!rows.empty()) {
            populator->rows.instances = static_cast<CQEntityClass**>(
                bkAlloc(rows.size() * sizeof(CQEntityClass*), &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw,
                        0, nullptr, 0));
            for (const RowSpec& row : rows)
                populator->rows.instances[populator->rows.count++] = Row(row);
        }
        CQEntityClass* record = test_support::NewFrameworkDataRecord(nodeClass);
        if (uint8_t* field = FindFrameworkField(record, kPopulatorHeapKey))
            std::memcpy(field, &heap, sizeof heap);
        else
            ADD_FAILURE() << nodeClass << " has no heap field";
        populator->instance = record;
        records_.push_back(record);
        return populator;
    }

    static CQEntityClass* Row(const RowSpec& row)
    {
        if (row.kind == '0')
            return nullptr;
        if (row.kind == 's') {
            CQEntityClass* record = test_support::NewFrameworkDataRecord("Framework_OverlayPopulator_String");
            const AssetAttributeValue value{row.table, row.id};
            if (uint8_t* field = FindFrameworkField(record, kStringRowValueKey))
                std::memcpy(field, &value, sizeof value);
            else
                ADD_FAILURE() << "the string row has no value field";
            return record;
        }
        return test_support::NewFrameworkDataRecord("Framework_OverlayPopulator_Texture");
    }

    CQWorldNode* OverlayNode()
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        nodes_.push_back(node);
        return node;
    }

    test_support::ScopedFrameworkTypes types;
    test_support::ScopedInterpolatorPool pool{32};
    test_support::BehaviourFixture fixture{32};
    test_support::TestWorld world{"PopulatorScene"};
    CQSector* sector = world.MakeSector("World", 7);

private:
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> records_;
};

struct StringPopulatorCase {
    const char* name;
    std::vector<RowSpec> rows;
    bool built;
    // Per entry: the id and table expected (0, 0 for an empty entry).
    std::vector<std::pair<uint32_t, uint32_t>> entries;
};

void PrintTo(const StringPopulatorCase& c, std::ostream* os) { *os << c.name; }

const StringPopulatorCase kStringCases[] = {
    {"EveryRowInOrder", {{'s', 0x11, 1}, {'s', 0x22, 2}, {'s', 0x33, 3}}, true, {{1, 0x11}, {2, 0x22}, {3, 0x33}}},
    {"ATextureRowLaterGivesAnEmptyEntry", {{'s', 0x11, 1}, {'t', 0, 0}, {'s', 0x33, 3}}, true,
     {{1, 0x11}, {0, 0}, {3, 0x33}}},
    {"AnEmptyRowGivesAnEmptyEntry", {{'s', 0x11, 1}, {'0', 0, 0}}, true, {{1, 0x11}, {0, 0}}},
    {"AnEmptyFirstRowCountsAsOfTheClass", {{'0', 0, 0}, {'s', 0x22, 2}}, true, {{0, 0}, {2, 0x22}}},
    {"ATextureFirstRowBuildsNothing", {{'t', 0, 0}, {'s', 0x22, 2}}, false, {}},
    {"NoRowsBuildNothing", {}, false, {}},
};

class StringPopulators : public ::testing::TestWithParam<StringPopulatorCase> {};

TEST_P(StringPopulators, BuildOneEntryPerRowReadOnlyFromRowsOfTheirClass)
{
    const StringPopulatorCase& c = GetParam();
    PopulatorScene scene;
    auto* populator = scene.Make<COverlayPopulatorStringWorldNode>(c.rows, "Framework_PopulatorNode_String",
                                                                  kFrameworkAllocMainMenu);
    populator->Notify(&scene.world, 9);
    ASSERT_EQ(populator->listSource != nullptr, c.built);
    if (!c.built)
        return;
    ASSERT_EQ(populator->listSource->Count(), c.entries.size());
    for (uint32_t i = 0; i < populator->listSource->Count(); ++i) {
        EXPECT_EQ(populator->listSource->EntryAt(i).stringId, c.entries[i].first) << "entry " << i;
        EXPECT_EQ(populator->listSource->EntryAt(i).value, c.entries[i].second) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StringPopulators, ::testing::ValuesIn(kStringCases),
                         [](const ::testing::TestParamInfo<StringPopulatorCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TexturePopulators, AStringRowIsNeverReadAsATextureRow)
{
    PopulatorScene scene;
    auto* populator = scene.Make<COverlayPopulatorTextureWorldNode>({{'t', 0, 0}, {'s', 0x1234, 0x5678}, {'0', 0, 0}},
                                                                   "Framework_PopulatorNode_Texture",
                                                                   kFrameworkAllocMainMenu);
    EXPECT_EQ(populator->BuildData(kFrameworkAllocMainMenu), 3u);
    ASSERT_NE(populator->listSource, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(populator->listSource->EntryAt(i).texture, nullptr) << "entry " << i;
        EXPECT_EQ(populator->listSource->EntryAt(i).displayTexture, nullptr) << "entry " << i;
    }
    // A second build replaces the first list.
    EXPECT_EQ(populator->BuildData(kFrameworkAllocMainMenu), 3u);
    EXPECT_EQ(populator->listSource->Count(), 3u);

    auto* wrongFirst = scene.Make<COverlayPopulatorTextureWorldNode>({{'s', 1, 1}}, "Framework_PopulatorNode_Texture",
                                                                    kFrameworkAllocMainMenu);
    EXPECT_EQ(wrongFirst->BuildData(kFrameworkAllocMainMenu), 0u);
    EXPECT_EQ(wrongFirst->listSource, nullptr);
}

TEST(PopulatorRows, RowIsOfClassByIndexAndClass)
{
    PopulatorScene scene;
    auto* populator = scene.Make<COverlayPopulatorStringWorldNode>({{'s', 1, 1}, {'t', 0, 0}, {'0', 0, 0}},
                                                                  "Framework_PopulatorNode_String",
                                                                  kFrameworkAllocMainMenu);
    EXPECT_TRUE(populator->RowIsOfClass(0, kStringRowClassHash));
    EXPECT_FALSE(populator->RowIsOfClass(0, kTextureRowClassHash));
    EXPECT_TRUE(populator->RowIsOfClass(1, kTextureRowClassHash));
    EXPECT_FALSE(populator->RowIsOfClass(1, kStringRowClassHash));
    EXPECT_TRUE(populator->RowIsOfClass(2, kStringRowClassHash)) << "an empty row";
    EXPECT_FALSE(populator->RowIsOfClass(3, kStringRowClassHash)) << "past the rows";
    EXPECT_FALSE(populator->RowIsOfClass(0xffffffffu, kStringRowClassHash));
}

TEST(PopulatorRows, TheRowClassesAreTheDesignerClasses)
{
    test_support::ScopedFrameworkTypes types;
    // The class constants name the designer classes the factories make.
    CQEntityClass* stringRow = PopulatorScene::Row({'s', 0, 0});
    CQEntityClass* textureRow = PopulatorScene::Row({'t', 0, 0});
    ASSERT_NE(stringRow, nullptr);
    ASSERT_NE(textureRow, nullptr);
    EXPECT_EQ(stringRow->typeHash, kStringRowClassHash);
    EXPECT_EQ(textureRow->typeHash, kTextureRowClassHash);
    stringRow->Release();
    textureRow->Release();
}

TEST(PopulatorHeaps, AHeapIdOutsideTheTableStillBuildsInSlotZero)
{
    for (int32_t heap : {int32_t(-7), int32_t(23), int32_t(1000000), int32_t(kFrameworkAllocStateReporter)}) {
        PopulatorScene scene;
        auto* populator = scene.Make<COverlayPopulatorStringWorldNode>({{'s', 5, 6}}, "Framework_PopulatorNode_String",
                                                                      heap);
        populator->Notify(&scene.world, 9);
        ASSERT_NE(populator->listSource, nullptr) << heap;
        EXPECT_EQ(populator->listSource->Count(), 1u) << heap;
    }
}

TEST(PopulatorIdentity, EachAnswersForItselfItsBasesAndNotItsSibling)
{
    PopulatorScene scene;
    auto* strings = scene.Make<COverlayPopulatorStringWorldNode>({}, "Framework_PopulatorNode_String", 8);
    auto* textures = scene.Make<COverlayPopulatorTextureWorldNode>({}, "Framework_PopulatorNode_Texture", 8);
    for (CQBehaviour* populator : {static_cast<CQBehaviour*>(strings), static_cast<CQBehaviour*>(textures)}) {
        EXPECT_TRUE(populator->IsA(COverlayPopulatorWorldNode::GetTypeId()));
        EXPECT_TRUE(populator->IsA(CQBehaviourDataTable::GetTypeId()));
        EXPECT_TRUE(populator->IsA(CQBehaviour::GetTypeId()));
        EXPECT_EQ(populator->kind, kBehaviourKindDataTable);
    }
    EXPECT_TRUE(strings->IsA(HashName(COverlayPopulatorStringWorldNode::kClassName)));
    EXPECT_FALSE(strings->IsA(COverlayPopulatorTextureWorldNode::GetTypeId()));
    EXPECT_TRUE(textures->IsA(HashName(COverlayPopulatorTextureWorldNode::kClassName)));
    EXPECT_FALSE(textures->IsA(COverlayPopulatorStringWorldNode::GetTypeId()));
}

// Callers build each literal in one line buffer they reuse: every entry keeps its own copy, cut
// at the longest text an overlay takes, its bytes widened one for one.
TEST(ListSources, ALiteralIsTheSourcesOwnBoundedCopy)
{
    PopulatorScene scene;
    CQWorldNode* textNode = scene.OverlayNode();
    auto* text = new korvex::overlay::BehaviourStringOverlay(textNode);
    textNode->AddBehaviour(text);

    StringListSource strings(kFrameworkAllocMainMenu);
    char line[2048];
    std::strcpy(line, "alpha");
    strings.AddLiteral(line);
    std::strcpy(line, "be\xe9");
    strings.AddLiteral(line);
    std::memset(line, 'x', sizeof line - 1);
    line[sizeof line - 1] = 0;
    strings.AddLiteral(line);
    std::strcpy(line, "overwritten");

    struct Expect {
        uint32_t index;
        std::u16string text;
    };
    const Expect expected[] = {{0, u"alpha"},
                               {1, std::u16string(u"be") + char16_t(0xe9)},
                               {2, std::u16string(StringListSource::kMaxLiteral, u'x')}};
    for (const Expect& e : expected) {
        ASSERT_TRUE(strings.Apply(text, e.index));
        EXPECT_EQ(std::u16string(text->Text()), e.text) << "entry " << e.index;
    }
    strings.Clear();
    EXPECT_EQ(strings.Count(), 0u);
    EXPECT_FALSE(strings.Apply(text, 0));
    strings.AddLiteral("again");
    ASSERT_TRUE(strings.Apply(text, 0));
    EXPECT_EQ(std::u16string(text->Text()), u"again");
}

TEST(ListSources, EntriesGoOnlyToOverlaysOfTheirKind)
{
    PopulatorScene scene;
    CQWorldNode* textNode = scene.OverlayNode();
    auto* text = new korvex::overlay::BehaviourStringOverlay(textNode);
    textNode->AddBehaviour(text);
    CQWorldNode* pictureNode = scene.OverlayNode();
    auto* picture = new korvex::overlay::BehaviourTextureOverlay(pictureNode);
    pictureNode->AddBehaviour(picture);
    CQWorldNode* plainNode = scene.OverlayNode();
    auto* plain = new korvex::overlay::BehaviourOverlay(plainNode);
    plainNode->AddBehaviour(plain);

    StringListSource strings(kFrameworkAllocMainMenu);
    strings.AddLiteral("first");
    strings.AddLiteral(nullptr);
    EXPECT_TRUE(strings.Apply(text, 0));
    EXPECT_EQ(std::u16string(text->Text()), u"first");
    EXPECT_FALSE(strings.Apply(picture, 0)) << "a texture overlay takes no strings";
    EXPECT_FALSE(strings.Apply(plain, 0)) << "the base takes no strings";
    EXPECT_FALSE(strings.Apply(text, 2)) << "past the end";
    EXPECT_FALSE(strings.Apply(nullptr, 0));
    EXPECT_TRUE(strings.Apply(text, 1));
    EXPECT_TRUE(text->Text() == nullptr || text->Text()[0] == 0) << "an empty entry empties the text";

    TextureListSource textures(kFrameworkAllocMainMenu);
    auto* shown = reinterpret_cast<bdTexture*>(uintptr_t(0x1000));  // never drawn here
    textures.AddDisplayTexture(shown);
    EXPECT_FALSE(textures.Apply(text, 0)) << "a string overlay takes no textures";
    EXPECT_FALSE(textures.Apply(plain, 0));
    EXPECT_TRUE(textures.Apply(picture, 0));
    EXPECT_EQ(picture->displayTexture, shown);
    picture->SetDisplayTexture(nullptr);
}

} // namespace
