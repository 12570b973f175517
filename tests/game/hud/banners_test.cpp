// The banners in a level from our world writer: the scrolling text banner's two text overlays
// (its node's second and third children) take the entry of the string table its record names,
// found through the menus' hooks, and the second is shown or hidden by its flag, with or without
// the table; the iconified instruction banner keeps its table and leaves its first state at the
// first refresh.

#include "game/hud/banners.h"

#include "../player/player_arena.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "framework/menu/menu_user_hooks.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;
using korvex::overlay::BehaviourStringOverlay;

constexpr uint32_t kBannerTableHash = 0xba7e;
constexpr uint32_t kBannerEntry = 0x51;

// The banner texts' table, found by name hash through the menus' hooks.
class BannerStrings : public MenuUserHooks {
public:
    BannerStrings()
        : bytes_(test_support::StringTableRecord({{kBannerEntry, u"Swing to the goal", "goal", {}}})),
          table_(new StringTableResource(0, kBannerTableHash)), previous_(SetMenuUserHooks(this))
    {
        made_ = FixupStringTableResource(nullptr, "", kBannerTableHash, nullptr, bytes_.data(), uint32_t(bytes_.size()));
        table_->table = reinterpret_cast<StringTableData*>(made_);
    }
    ~BannerStrings() override
    {
        SetMenuUserHooks(previous_);
        table_->table = nullptr;
        table_->Release();
        if (made_ != nullptr)
            bkFreeResource(made_);
    }
    CQResource* StringTable(uint32_t nameHash) override { return nameHash == kBannerTableHash ? table_ : nullptr; }
    StringTableResource* Table() const { return table_; }

private:
    test_support::Bytes bytes_;
    StringTableResource* table_;
    MenuUserHooks* previous_;
    bkResource* made_ = nullptr;
};

NodeRecord BannerPart(const std::string& name, bool text)
{
    NodeRecord node;
    node.kind = text ? "stringoverlay" : "refpoint";
    node.className = text ? BehaviourStringOverlay::kClassName : "";
    node.name = name;
    node.transformKind = 1;
    if (text)
        node.behaviourData = [](DesignerDataWriter& d) {
            test_support::WriteStringOverlayData(d, test_support::OverlayRecord{}, test_support::StringOverlayRecord{});
        };
    return node;
}

class BannerArena : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CScrollTextBanner>(CScrollTextBanner::kClassName, 0);
        RegisterBehaviourClass<CIconifiedInstructionBanner>(CIconifiedInstructionBanner::kClassName, 0);
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        HashBehaviourKindTable();
    }
    void OpenWith(const std::vector<NodeRecord>& nodes, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& more)
    {
        ArenaRecords records;
        records.extraNodes = nodes;
        records.extraRecords = more;
        OpenArena(records);
    }
    BehaviourStringOverlay* TextNamed(const char* name) const
    {
        CQWorldNode* node = Named(name);
        return node != nullptr ? static_cast<BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(node)) : nullptr;
    }
    bool Shown(const char* name) const { return (Named(name)->Flags() & kNodeShown) != 0; }

    BannerStrings strings_;
};

struct ScrollBannerCase {
    const char* name;
    uint32_t table;       // the record's table name hash
    uint8_t showSecond;
    bool secondIsText;    // whether the third child has a text overlay
    bool textsFromTable;  // expected
    int children = 3;
};

void PrintTo(const ScrollBannerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScrollBanner : public BannerArena, public ::testing::WithParamInterface<ScrollBannerCase> {};

TEST_P(ScrollBanner, FillsBothTextsFromTheTableAndShowsTheSecondByItsFlag)
{
    const ScrollBannerCase& c = GetParam();
    NodeRecord banner;
    banner.kind = "user";
    banner.name = "Banner";
    banner.className = CScrollTextBanner::kClassName;
    banner.transformKind = 1;
    banner.children = {BannerPart("Backdrop", false), BannerPart("First", true), BannerPart("Second", c.secondIsText)};
    banner.children.resize(size_t(c.children));
    banner.instance = PlayerRecord("ScrollTextBanner", "banner data", 4, [c](DesignerDataWriter& d) {
        d.Int(1).Int(0).Hash(c.table).Hash(kBannerEntry).Int(c.showSecond);
    });
    OpenWith({banner}, {{"banner data", RefdWriter(HashName("ScrollTextBanner"), 0)
                                            .Field(0x51f44d55, kPropByteBool)
                                            .Field(0xdb2c20bd, kPropEnum)
                                            .Field(kBannerTextKey, kPropAssetAttribute)
                                            .Field(kShowSecondTextKey, kPropByteBool)
                                            .Build()}});
    if (HasFatalFailure())
        return;
    CQBehaviour* behaviour = Named("Banner")->GetBehaviour(kBehaviourKindUser);
    ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CScrollTextBanner::GetTypeId()));
    auto* scroll = static_cast<CScrollTextBanner*>(behaviour);
    EXPECT_EQ(scroll->data.bannerText.assetHash, c.table);
    EXPECT_EQ(scroll->data.bannerText.attributeHash, kBannerEntry);
    EXPECT_EQ(scroll->firstText, c.children >= 2 ? TextNamed("First") : nullptr) << "the second child's overlay";
    EXPECT_EQ(scroll->secondText, c.secondIsText && c.children == 3 ? TextNamed("Second") : nullptr)
        << "the third child's overlay";
    StringTableResource* expected = c.textsFromTable ? strings_.Table() : nullptr;
    if (c.children < 2)
        return;
    EXPECT_EQ(TextNamed("First")->table, expected);
    EXPECT_EQ(TextNamed("First")->stringId, c.textsFromTable ? kBannerEntry : 0u);
    if (c.secondIsText && c.children == 3) {
        EXPECT_EQ(TextNamed("Second")->table, expected);
        EXPECT_EQ(TextNamed("Second")->stringId, c.textsFromTable ? kBannerEntry : 0u);
        EXPECT_EQ(Shown("Second"), c.showSecond != 0);
    }
    EXPECT_TRUE(Shown("First"));
}

const ScrollBannerCase kScrollBanners[] = {
    {"TableSecondShown", kBannerTableHash, 1, true, true},
    {"TableSecondHidden", kBannerTableHash, 0, true, true},
    {"NoTableSecondShown", 0x0bad, 1, true, false},
    {"NoTableSecondHidden", 0x0bad, 0, true, false},
    // Both overlays or neither: the first keeps its text.
    {"SecondWithoutText", kBannerTableHash, 1, false, false},
    // The siblings are a ring: without a third child the first is not taken for it.
    {"NoThirdChild", kBannerTableHash, 1, true, false, 2},
    {"OnlyTheBackdrop", kBannerTableHash, 1, true, false, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, ScrollBanner, ::testing::ValuesIn(kScrollBanners),
                         [](const ::testing::TestParamInfo<ScrollBannerCase>& info) { return std::string(info.param.name); });

struct InstructionBannerCase {
    const char* name;
    int32_t rows;  // -1: the record has no table field
};

void PrintTo(const InstructionBannerCase& c, std::ostream* os)
{
    *os << c.name;
}

class InstructionBanner : public BannerArena, public ::testing::WithParamInterface<InstructionBannerCase> {};

TEST_P(InstructionBanner, KeepsItsTableAndLeavesItsFirstStateAtTheFirstRefresh)
{
    const InstructionBannerCase& c = GetParam();
    NodeRecord banner;
    banner.kind = "user";
    banner.name = "Icons";
    banner.className = CIconifiedInstructionBanner::kClassName;
    banner.transformKind = 1;
    RefdWriter record(HashName("IconifiedInstructionBanner"), 0);
    if (c.rows >= 0) {
        record.Field(kInstructionTableKey, kPropDataTable);
        banner.instance = PlayerRecord("IconifiedInstructionBanner", "icons data", 1, [c](DesignerDataWriter& d) {
            d.Int(c.rows);
            for (int32_t i = 0; i < c.rows; ++i)
                d.EntityInstance("InstructionIcon", kPlayerNewInstance, 0, test_support::PackedNameHash("icon row"), 1)
                    .Int(i + 7);
        });
    } else {
        banner.instance = PlayerRecord("IconifiedInstructionBanner", "icons data", 0);
    }
    OpenWith({banner}, {{"icons data", record.Build()},
                        {"icon row", RefdWriter(HashName("InstructionIcon"), 0).Field(HashName("m_Icon"), kPropInt32).Build()}});
    if (HasFatalFailure())
        return;
    CQBehaviour* behaviour = Named("Icons")->GetBehaviour(kBehaviourKindUser);
    ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CIconifiedInstructionBanner::GetTypeId()));
    auto* icons = static_cast<CIconifiedInstructionBanner*>(behaviour);
    if (c.rows < 0) {
        EXPECT_EQ(icons->instructionTable, nullptr);
    } else {
        ASSERT_NE(icons->instructionTable, nullptr);
        EXPECT_EQ(icons->instructionTable->count, uint32_t(c.rows));
    }
    StepFrame();
    EXPECT_EQ(icons->state, 0) << "refreshed since it was made";
    EXPECT_EQ(icons->shown, 0);
}

const InstructionBannerCase kInstructionBanners[] = {
    {"TwoIcons", 2},
    {"EmptyTable", 0},
    {"NoTableField", -1},
};
INSTANTIATE_TEST_SUITE_P(Table, InstructionBanner, ::testing::ValuesIn(kInstructionBanners),
                         [](const ::testing::TestParamInfo<InstructionBannerCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace resource_tests
