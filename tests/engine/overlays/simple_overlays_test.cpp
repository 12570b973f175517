// The texture box's nine cells, the pie chart's triangles and the splash screen and text holder
// without a display: cell corners and texture coordinates against stops worked out by hand,
// sizes changed after the first build, the pie's angle cases with each corner's angle read back
// from its texture coordinates, a pie without its designer data or without room in the world's
// array, a box without texture, a splash that never loads, a text holder shown and hidden.

#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/pie_chart_overlay.h"
#include "engine/overlays/splash_screen.h"
#include "engine/overlays/texture_box_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourPieChartOverlay;
using korvex::overlay::BehaviourTextureBoxOverlay;
using korvex::overlay::BuildPieTriangles;

constexpr double kSimplePi = 3.14159265358979323846;
constexpr uint32_t kMinAngle = 0x12827f55;  // m_minangle
constexpr uint32_t kMaxAngle = 0x8d0ae194;  // m_maxangle

// --- pie chart angles ---------------------------------------------------------------------

struct PieCase {
    const char* name;
    float start;
    float end;
    std::vector<std::pair<float, float>> triangles;  // (from, to) degrees of each
};

void PrintTo(const PieCase& c, std::ostream* os)
{
    *os << c.name;
}

const PieCase kPieCases[] = {
    {"FullTurnIsFourQuadrants", 0, 360, {{0, 90}, {90, 180}, {180, 270}, {270, 360}}},
    {"AcrossOneQuadrantEdge", 45, 100, {{45, 90}, {90, 100}}},
    {"StartAfterEndCoversNothing", 100, 50, {}},
    {"ReversedInsideAQuadrant", 10, 5, {{10, 5}}},
    {"AnglesPastAFullTurnAreNotDrawn", 300, 720, {{300, 360}}},
    {"NeverMoreThanFourQuadrants", -90, 720, {{0, 90}, {90, 180}, {180, 270}, {270, 360}}},
    {"EndingOnAQuadrantEdge", 0, 90, {{0, 90}, {90, 90}}},
};

class PieChartAngles : public testing::TestWithParam<PieCase> {};

// The corner's angle (0 at the top, clockwise) from its texture coordinates, which lie at half
// the diagonal from the texture's centre; its position lies as far out in the rectangle's units.
TEST_P(PieChartAngles, EachTriangleFansFromTheCentreOverItsQuadrant)
{
    const PieCase& c = GetParam();
    const float width = 100.0f;
    const float height = 60.0f;
    // Pivot at the top-left corner: the centre is half the size right and down.
    const float cx = 50.0f;
    const float cy = -30.0f;
    OverlayVertex out[16] = {};
    const int count = BuildPieTriangles(c.start, c.end, width, height, 0.0f, 0.0f, 0x80FF0000u, out);
    ASSERT_EQ(count, int(c.triangles.size()));
    for (int t = 0; t < count; ++t) {
        SCOPED_TRACE(t);
        const OverlayVertex* tri = out + t * 3;
        EXPECT_FLOAT_EQ(tri[0].x, cx);
        EXPECT_FLOAT_EQ(tri[0].y, cy);
        EXPECT_FLOAT_EQ(tri[0].u, 0.5f);
        EXPECT_FLOAT_EQ(tri[0].v, 0.5f);
        const float expected[2] = {c.triangles[size_t(t)].first, c.triangles[size_t(t)].second};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(tri[k].colour, 0x80FF0000u);
            EXPECT_EQ(tri[k].z, 0.0f);
        }
        for (int e = 0; e < 2; ++e) {
            const OverlayVertex& v = tri[1 + e];
            const double du = double(v.u) - 0.5;
            const double dv = double(v.v) - 0.5;
            EXPECT_NEAR(std::sqrt(du * du + dv * dv), std::sqrt(0.5), 1e-5);
            double angle = std::atan2(du, dv) * 180.0 / kSimplePi;
            const double want = expected[e];
            // The same direction, whichever turn atan2 names it in.
            const double apart = std::remainder(angle - want, 360.0);
            EXPECT_NEAR(apart, 0.0, 1e-3) << "edge " << e << " at " << angle << ", wanted " << want;
            EXPECT_NEAR(v.x, cx + width * du, 1e-3);
            EXPECT_NEAR(v.y, cy + height * dv, 1e-3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pie, PieChartAngles, testing::ValuesIn(kPieCases), test_support::CaseNameFrom(&PieCase::name));

// A sector of nodes carrying the simple overlays; every node goes with the test.
class SimpleOverlays : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        for (CQEntityClass* instance : instances_)
            instance->Release();
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        nodes_.clear();
        ClearTypeModules();
    }
    CQWorldNode* Node()
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_);
        nodes_.push_back(node);
        return node;
    }
    template <class T>
    T* Add()
    {
        CQWorldNode* node = Node();
        T* behaviour = new T(node);
        node->AddBehaviour(behaviour);
        return behaviour;
    }
    CQEntityClass* Instance(const char* className)
    {
        CQEntityClass* instance = test_support::NewRegisteredInstance(className);
        if (instance != nullptr)
            instances_.push_back(instance);
        return instance;
    }

    test_support::ScopedInterpolatorPool pool_{32};
    test_support::BehaviourFixture fixture_{32};
    test_support::TestWorld world_{"SimpleOverlays"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> instances_;
};

// --- texture box --------------------------------------------------------------------------

// The expected corner of vertex `corner` of cell (column, row) from the four stops of each axis.
struct BoxStops {
    float x[4], y[4], u[4], v[4];
};

void ExpectCells(const BehaviourTextureBoxOverlay& box, const BoxStops& s)
{
    const int columnStep[4] = {0, 0, 1, 1};  // top-left, bottom-left, top-right, bottom-right
    const int rowStep[4] = {0, 1, 0, 1};
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            for (int corner = 0; corner < 4; ++corner) {
                SCOPED_TRACE(testing::Message() << "cell " << column << "," << row << " corner " << corner);
                const OverlayVertex& v = box.box[(column * 3 + row) * 4 + corner];
                EXPECT_FLOAT_EQ(v.x, s.x[column + columnStep[corner]]);
                EXPECT_FLOAT_EQ(v.y, s.y[row + rowStep[corner]]);
                EXPECT_FLOAT_EQ(v.u, s.u[column + columnStep[corner]]);
                EXPECT_FLOAT_EQ(v.v, s.v[row + rowStep[corner]]);
                EXPECT_EQ(v.z, 0.0f);
            }
}

TEST_F(SimpleOverlays, ABoxCutsItsRectangleAndTextureIntoNineCellsByColumn)
{
    auto* box = Add<BehaviourTextureBoxOverlay>();
    box->SetSize(100.0f, 40.0f);
    box->SetPivot(0, nullptr);  // top-left at the origin, y upwards
    box->borderSize = 10.0f;
    box->uvBorder = 0.25f;
    box->colour[0] = 127;
    box->colour[1] = 64;
    box->colour[2] = 0;
    box->colour[3] = 126;
    box->BuildBox();
    ExpectCells(*box, {{0, 10, 90, 100}, {0, -10, -30, -40}, {0, 0.25f, 0.75f, 1}, {0, 0.25f, 0.75f, 1}});
    for (const OverlayVertex& v : box->box)
        EXPECT_EQ(v.colour, 0xFCFF8000u) << "alpha 126 -> 252, red 127 -> 255, green 64 -> 128";
    EXPECT_EQ(box->dirtyFlags & (korvex::overlay::kOverlayDirtyCorners | korvex::overlay::kOverlayDirtyColourBytes), 0u);
    EXPECT_EQ(box->uvsDirty, 0);
}

// Resizing rebuilds the positions and leaves the texture coordinates as they were built.
TEST_F(SimpleOverlays, ResizingABoxMovesItsCellsButKeepsTheirTextureCoordinates)
{
    auto* box = Add<BehaviourTextureBoxOverlay>();
    box->SetSize(100.0f, 40.0f);
    box->SetPivot(4, nullptr);
    box->BuildBox();
    // Defaults: border 5 units, texture halves; the middle cells span no texels.
    ExpectCells(*box, {{-50, -45, 45, 50}, {20, 15, -15, -20}, {0, 0.5f, 0.5f, 1}, {0, 0.5f, 0.5f, 1}});
    box->box[0].u = -7.0f;  // a mark a rebuild of the coordinates would overwrite
    box->SetSize(200.0f, 40.0f);
    box->BuildBox();
    EXPECT_EQ(box->box[0].u, -7.0f);
    EXPECT_FLOAT_EQ(box->box[(2 * 3 + 2) * 4 + 3].x, 100.0f);
    EXPECT_FLOAT_EQ(box->box[(1 * 3 + 0) * 4 + 2].x, 95.0f);
    // A border wider than half the box crosses the middle column over.
    box->borderSize = 60.0f;
    box->SetSize(100.0f, 40.0f);
    box->BuildBox();
    EXPECT_FLOAT_EQ(box->box[(1 * 3 + 1) * 4 + 0].x, 10.0f);
    EXPECT_FLOAT_EQ(box->box[(1 * 3 + 1) * 4 + 2].x, -10.0f);
}

// A box whose data names no texture holds no handle once active; one that names a texture
// holds a handle for it, given back at deactivation.
TEST_F(SimpleOverlays, ABoxWithoutATextureHoldsNoHandle)
{
    auto* bare = Add<BehaviourTextureBoxOverlay>();
    bare->Activate(&world_, 7, 7);
    EXPECT_EQ(bare->texture, nullptr);
    bare->Deactivate();
    auto* named = Add<BehaviourTextureBoxOverlay>();
    named->textureHash = HashName("frame");
    named->Activate(&world_, 7, 7);
    ASSERT_NE(named->texture, nullptr);
    EXPECT_EQ(named->texture->nameHash, HashName("frame"));
    named->Deactivate();
    EXPECT_EQ(named->texture, nullptr);
}

// --- pie chart drawing --------------------------------------------------------------------

// The pie writes into the current world's array only with its designer data and room for 16
// vertices; drawing moves the array past what it appended.
TEST_F(SimpleOverlays, APieDrawsIntoTheWorldsArrayOnlyWithItsDataAndRoom)
{
    PushCurrentWorld(&world_);
    auto* pie = Add<BehaviourPieChartOverlay>();
    pie->SetSize(40.0f, 40.0f);
    DynamicVertexArray& array = world_.vertexArrays[1];
    ASSERT_EQ(array.Init(0, 256), 1);

    pie->Render2D();
    EXPECT_EQ(array.Position(), 0u) << "no PieChartOverlay data: nothing";

    CQEntityClass* other = Instance("VideoTextureOverlay");
    ASSERT_NE(other, nullptr);
    pie->instance = other;
    pie->Render2D();
    EXPECT_EQ(array.Position(), 0u) << "data of another class: nothing";

    CQEntityClass* angles = Instance("PieChartOverlay");
    ASSERT_NE(angles, nullptr);
    test_support::PutCatalogueValue(angles, kMinAngle, 45.0f);
    test_support::PutCatalogueValue(angles, kMaxAngle, 100.0f);
    pie->instance = angles;
    pie->Render2D();
    EXPECT_GE(array.Position(), 6u) << "two triangles appended";
    const auto* written = reinterpret_cast<const OverlayVertex*>(array.Memory());
    EXPECT_FLOAT_EQ(written[0].u, 0.5f);

    // Too little room: nothing is written or appended.
    ASSERT_EQ(array.Init(0, 12), 1);
    pie->Render2D();
    EXPECT_EQ(array.Position(), 0u);
    pie->instance = nullptr;
    array.Release();
    PopCurrentWorld();
}

// --- splash screen and text holder --------------------------------------------------------

// A splash whose image never loads takes its names from its record, draws nothing and raises
// nothing.
TEST_F(SimpleOverlays, ASplashThatNeverLoadsDrawsNothing)
{
    auto* splash = Add<CQBehaviourSplashScreen>();
    SplashCreationRecord record;
    record.splashHash = HashName("title splash");
    record.packageSelector = 1;
    record.drawMode = kSplashLetterboxed;
    record.tint[3] = 64;
    splash->ReadEntityData(&record, 0);
    EXPECT_EQ(splash->splash.nameHash, HashName("title splash"));
    EXPECT_EQ(splash->drawMode, kSplashLetterboxed);
    EXPECT_EQ(splash->tint[3], 64);
    splash->Activate(&world_, 7, 7);
    EXPECT_EQ(splash->Image(), nullptr);
    splash->DrawStage0(nullptr);  // no image: returns before any drawing
    splash->Deactivate();
}

// The text holder follows its node's enabled state at each notification and takes its text
// from the node's designer record, bounded by the field.
TEST_F(SimpleOverlays, ATextHolderShowsItsNodeWhileEnabledAndHoldsItsText)
{
    auto* holder = Add<CQBehaviourTextHolderRefPoint>();
    CQWorldNode* node = holder->node;
    CQEntityClass* data = Instance("WorldNodeTextHolderRefPoint");
    ASSERT_NE(data, nullptr);
    char text[128];
    std::memset(text, 'a', sizeof text);  // no terminator inside the field
    std::memcpy(text, "Lap ", 4);
    test_support::PutCatalogueValue(data, 0xdace19da, text);
    node->EntityInstance() = data;

    node->Flags() &= ~kNodeEnabled;
    holder->Notify(&world_, 5);
    EXPECT_EQ(node->Flags() & kNodeShown, 0u);
    node->Flags() |= kNodeEnabled;
    holder->Notify(&world_, 5);
    EXPECT_NE(node->Flags() & kNodeShown, 0u);
    EXPECT_EQ(holder->text[0], L'L');
    EXPECT_EQ(holder->text[3], L' ');
    EXPECT_EQ(holder->text[126], L'a');
    EXPECT_EQ(holder->text[127], 0) << "terminated inside its 128 units";
    EXPECT_TRUE(holder->IsA(CQBehaviourRefPoint::GetTypeId()));
    node->EntityInstance() = nullptr;
}

} // namespace
