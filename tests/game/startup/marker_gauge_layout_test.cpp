// The player markers' and the gauge's designer classes: the panel's 48 bytes with its scales
// at 20 and 24, the off-screen marker's ranges past them, the triggered marker's two event
// names of 32 characters around its show time, and the gauge's three words; the world
// chooser's one String of 512 characters. The same offsets at both pointer widths (none of
// them holds a pointer).

#include "game/hud/player_markers.h"
#include "game/menu/debug_menus.h"
#include "game/objects/gauge.h"
#include "game/startup/game_type_module.h"
#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MarkerFieldCase {
    const char* name;
    const char* className;
    uint32_t key;
    int32_t at;
};

class MarkerGaugeFields : public ::testing::TestWithParam<MarkerFieldCase> {};

TEST_P(MarkerGaugeFields, LieWhereTheDesignerToolsPutThemAtBothWidths)
{
    const MarkerFieldCase& c = GetParam();
    for (uint32_t width : {4u, 8u})
        EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), c.key, width), c.at) << "width " << width;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, MarkerGaugeFields,
    ::testing::Values(MarkerFieldCase{"PanelXScale", "PanelGui3D", HashName("m_XScale"), 20},
                      MarkerFieldCase{"PanelYScale", "PanelGui3D", HashName("m_YScale"), 24},
                      MarkerFieldCase{"CutRopeInheritsTheScale", kPlayerInGameGuiCutRopeClass, HashName("m_YScale"),
                                      24},
                      MarkerFieldCase{"ImpactInheritsTheScale", kPlayerInGameGuiImpactClass, HashName("m_XScale"), 20},
                      MarkerFieldCase{"RangeAbove", kPlayerInGameGuiOutOfScreenClass, kMarkerRangeAboveKey, 48},
                      MarkerFieldCase{"RangeOther", kPlayerInGameGuiOutOfScreenClass, kMarkerRangeOtherKey, 52},
                      MarkerFieldCase{"MinimumScale", kPlayerInGameGuiOutOfScreenClass, kMarkerMinimumScaleKey, 56},
                      MarkerFieldCase{"GaugeMeasure", kGaugeClass, kGaugeMeasureKey, 0},
                      MarkerFieldCase{"GaugeMaximum", kGaugeClass, kGaugeMaximumKey, 4},
                      MarkerFieldCase{"GaugeAggregation", kGaugeClass, kGaugeAggregationKey, 8},
                      MarkerFieldCase{"TriggeredShowEvent", kPlayerInGameGuiTriggeredClass, kMarkerShowEventKey, 48},
                      MarkerFieldCase{"TriggeredShowTimeAfterTheName", kPlayerInGameGuiTriggeredClass,
                                      kMarkerShowTimeKey, 80},
                      MarkerFieldCase{"TriggeredHideEvent", kPlayerInGameGuiTriggeredClass, kMarkerHideEventKey, 84},
                      MarkerFieldCase{"TriggeredInheritsTheScale", kPlayerInGameGuiTriggeredClass,
                                      HashName("m_YScale"), 24},
                      MarkerFieldCase{"DebugWorldList", "DebugWorldSelectionMenu", HashName("m_Worlds"), 0}),
    [](const ::testing::TestParamInfo<MarkerFieldCase>& info) { return std::string(info.param.name); });

TEST(MarkerGaugeBlocks, HaveTheDesignerToolsSizes)
{
    // A block ends at the alignment of the record header's pointers: 4 or 8.
    const struct {
        const char* className;
        uint32_t size4, size8;
    } rows[] = {{"PanelGui3D", 48, 48}, {kPlayerInGameGuiCutRopeClass, 48, 48}, {kPlayerInGameGuiImpactClass, 48, 48},
                {kPlayerInGameGuiOutOfScreenClass, 60, 64}, {kGaugeClass, 12, 16},
                // The last event name ends at 84 + 32.
                {kPlayerInGameGuiTriggeredClass, 116, 120}, {"DebugWorldSelectionMenu", 512, 512}};
    for (const auto& row : rows) {
        EXPECT_EQ(GameDesignerBlockSize(HashName(row.className), 4), row.size4) << row.className;
        EXPECT_EQ(GameDesignerBlockSize(HashName(row.className), 8), row.size8) << row.className;
    }
}

} // namespace
