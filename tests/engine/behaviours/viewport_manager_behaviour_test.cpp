// The viewport-manager behaviour over the back end's manager: constructed in view-rectangle
// mode with nothing prepared; at stage 9 its designer data (ec_stock_viewport_manager with its
// size rows) chooses the mode and, in command mode, the records prepared in one buffer; the
// records are handed out once a frame, filled for each target, and go at the stage 0 reset.

#include "../render/render_fixture.h"

#include "engine/behaviours/viewport_manager_behaviour.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/reference_store.h"
#include "engine/registry/value_layout.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/pipeline_viewport_hooks.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/render_view.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using korvex::engine::render::kViewportCommandCountField;
using korvex::engine::render::kViewportConfigurationField;
using korvex::engine::render::kViewportHeightField;
using korvex::engine::render::kViewportRectModeField;
using korvex::engine::render::kViewportWidthField;
using korvex::engine::render::ViewportManager;
using korvex::engine::render::ViewportManagerBehaviour;

struct SizeRow {
    uint8_t width;
    uint8_t height;
};

class ViewportManagerBehaviourTest : public render_test::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        manager_.reset();
        if (settings_ != nullptr) {
            // The rows are the test's: the instance must not let them go as well.
            const int32_t at = EngineCatalogueFieldOffset(settings_->typeHash, kViewportConfigurationField,
                                                          kNativePointerWidth);
            if (at >= 0)
                std::memset(settings_->Attributes() + at, 0, sizeof(void*));
            settings_->Release();
        }
        delete rows_;
        ClearTypeModules();
        RenderFixture::TearDown();
    }

    // A manager given designer data of these rows, mode and command count, at stage 9.
    ViewportManagerBehaviour* Manager(const std::vector<SizeRow>& sizes, bool viewRectMode, uint8_t commands)
    {
        settings_ = test_support::NewRegisteredInstance("ec_stock_viewport_manager");
        if (settings_ == nullptr)
            return nullptr;
        rows_ = new CQEntityClassList;
        rows_->instances = static_cast<CQEntityClass**>(bkAlloc(sizeof(CQEntityClass*) * sizes.size(),
                                                                &MemoryCategoryTable[kMemCategoryDefault],
                                                                kAllocKindRaw, alignof(CQEntityClass*), __FILE__,
                                                                __LINE__));
        for (const SizeRow& size : sizes) {
            CQEntityClass* row = test_support::NewRegisteredInstance("ec_stock_viewport_size");
            test_support::PutCatalogueValue(row, kViewportWidthField, size.width);
            test_support::PutCatalogueValue(row, kViewportHeightField, size.height);
            rows_->instances[rows_->count++] = row;
        }
        test_support::PutCatalogueValue(settings_, kViewportConfigurationField, rows_);
        test_support::PutCatalogueValue(settings_, kViewportRectModeField, uint8_t(viewRectMode ? 1 : 0));
        test_support::PutCatalogueValue(settings_, kViewportCommandCountField, commands);
        manager_ = std::make_unique<ViewportManagerBehaviour>(nullptr);
        manager_->SetEntityInstance(settings_);
        manager_->Notify(nullptr, korvex::engine::render::kViewportManagerDataStage);
        return manager_.get();
    }
    // The rectangle of the record the context was handed last.
    static std::vector<uint32_t> Rectangle(const RenderCommand* record)
    {
        return {RecordU32(record, 4), RecordU32(record, 8), RecordU32(record, 12), RecordU32(record, 16)};
    }

    CQEntityClass* settings_ = nullptr;
    CQEntityClassList* rows_ = nullptr;
    std::unique_ptr<ViewportManagerBehaviour> manager_;
};

TEST_F(ViewportManagerBehaviourTest, AnswersForItsOwnTypeAndItsBases)
{
    ViewportManagerBehaviour manager(nullptr);
    EXPECT_TRUE(manager.IsA(HashName("korvex::engine::render::ViewportManager")));
    EXPECT_TRUE(manager.IsA(CQBehaviourRefPoint::GetTypeId()));
    EXPECT_TRUE(manager.IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(manager.IsA(HashName("CQBehaviourRoom")));
    EXPECT_EQ(manager.kind, kBehaviourKindRefPoint);
    EXPECT_FALSE(manager.AllowsKindBehaviour());
}

TEST_F(ViewportManagerBehaviourTest, AsBuiltItChangesNothing)
{
    ViewportManagerBehaviour manager(nullptr);
    EXPECT_EQ(manager.modeFlag, 1u) << "view-rectangle mode";
    EXPECT_EQ(manager.layoutIndex, 0u);
    manager.Notify(nullptr, korvex::engine::render::kViewportManagerDataStage);  // no designer data
    EXPECT_EQ(ViewportManager::AddNextViewport(&manager, &Context(), 1280, 720), 0);
    ViewportManager::PlaceViewRect(&manager, view.get());
    EXPECT_EQ(view->viewportRects, nullptr);
    EXPECT_EQ(view->viewportRectCount, 0);
}

struct CommandCase {
    const char* name;
    uint32_t row;
    std::vector<uint32_t> rectangle;  // left, top, width, height, worked by hand
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class ViewportCommands : public ViewportManagerBehaviourTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ViewportCommands, FillTheCentredFractionOfATwelveEightyBySevenTwentyTarget)
{
    const CommandCase& c = GetParam();
    ViewportManagerBehaviour* manager = Manager({{50, 50}, {33, 33}}, false, 3);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->modeFlag, 0u) << "command mode from the designer data";
    manager->layoutIndex = c.row;
    ASSERT_EQ(manager->items.Count(), 3u);
    ASSERT_EQ(ViewportManager::AddNextViewport(manager, &Context(), 1280, 720), 1);
    EXPECT_EQ(Rectangle(manager->items[0]), c.rectangle);
}

// 50 %: 640 x 360 at (640 - 320, 360 - 180). 33 %: 422.4 -> 422 -> 424 wide, 237.6 -> 237 ->
// 240 high, at (640 - 212, 360 - 120).
INSTANTIATE_TEST_SUITE_P(Rows, ViewportCommands,
                         ::testing::Values(CommandCase{"half", 0, {320, 180, 640, 360}},
                                           CommandCase{"a_third", 1, {428, 240, 424, 240}}),
                         test_support::CaseNameFrom(&CommandCase::name));

TEST_F(ViewportManagerBehaviourTest, StageNinePreparesTheRecordsInOneBufferAndEachFrameHandsThemOutOnce)
{
    ViewportManagerBehaviour* manager = Manager({{50, 50}}, false, 2);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->items.Count(), 2u);
    ASSERT_NE(manager->commandBuffer, nullptr);
    const uint32_t length = RecordLayout::ViewportLength(kPointerWidth);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(manager->items[i]), manager->commandBuffer + i * length);
        EXPECT_EQ(RecordOpcode(manager->items[i]), RenderCmd_Viewport);
        EXPECT_EQ(Rectangle(manager->items[i]), (std::vector<uint32_t>{0, 0, 0, 0})) << "written empty";
    }
    EXPECT_EQ(ViewportManager::AddNextViewport(manager, &Context(), 1280, 720), 1);
    EXPECT_EQ(ViewportManager::AddNextViewport(manager, &Context(), 640, 480), 1);
    EXPECT_EQ(ViewportManager::AddNextViewport(manager, &Context(), 640, 480), 0) << "more than were prepared";
    EXPECT_EQ(Rectangle(manager->items[1]), (std::vector<uint32_t>{160, 120, 320, 240}));
    manager->Reset();
    EXPECT_EQ(ViewportManager::AddNextViewport(manager, &Context(), 1280, 720), 1) << "again from the first";
    EXPECT_EQ(manager->next, 1);

    manager->OnStageReset(0);
    EXPECT_EQ(manager->items.Count(), 0u);
    EXPECT_EQ(manager->commandBuffer, nullptr);
    manager->Reset();
    EXPECT_EQ(ViewportManager::AddNextViewport(manager, &Context(), 1280, 720), 0) << "the records went";
}

TEST_F(ViewportManagerBehaviourTest, ViewRectangleModeGivesViewSetsTheCentredFractionAndNoRecords)
{
    ViewportManagerBehaviour* manager = Manager({{50, 50}}, true, 4);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->items.Count(), 0u) << "no records in view-rectangle mode";
    EXPECT_EQ(ViewportManager::AddNextViewport(manager, &Context(), 1280, 720), 0);

    ViewportManager::PlaceViewRect(manager, view.get());
    ASSERT_EQ(view->viewportRectCount, 1);
    ASSERT_NE(view->viewportRects, nullptr);
    EXPECT_FLOAT_EQ(view->viewportRects->x, 0.25f);
    EXPECT_FLOAT_EQ(view->viewportRects->y, 0.25f);
    EXPECT_FLOAT_EQ(view->viewportRects->width, 0.5f);
    EXPECT_FLOAT_EQ(view->viewportRects->height, 0.5f);

    RenderView plain;
    plain.flags = 0;  // does not take rectangles
    ViewportManager::PlaceViewRect(manager, &plain);
    EXPECT_EQ(plain.viewportRects, nullptr);
}

// A store that hands out one instance as the shared one of every name.
class OneInstanceStore : public WorldReferenceStore {
public:
    explicit OneInstanceStore(CQEntityClass* shared) : shared_(shared) {}
    void Register(const char*, uint32_t) override {}
    CQEntityClass* CreateInstance(uint32_t, CQMode_World*) override { return nullptr; }
    CQEntityClass* GetInstance(uint32_t nameHash) override
    {
        asked = nameHash;
        if (shared_ != nullptr)
            shared_->AddRef();
        return shared_;
    }
    uint32_t asked = 0;

private:
    CQEntityClass* shared_;
};

TEST_F(ViewportManagerBehaviourTest, ThePipelineHandsItTheWorldsSharedSettings)
{
    ASSERT_NE(Manager({{50, 50}}, false, 1), nullptr);
    // A second manager, as the pipeline builds one: no node, no data until it takes the store's.
    ViewportManagerBehaviour built(nullptr);
    OneInstanceStore store(settings_);
    const uint32_t references = settings_->refCount;
    built.TakeSettingsFrom(&store, nullptr);
    EXPECT_EQ(store.asked, HashName("ec_stock_viewport_manager"));
    EXPECT_EQ(built.GetEntityInstance(false), settings_);
    EXPECT_EQ(settings_->refCount, references + 1) << "the manager's own reference, none left over";
    EXPECT_EQ(built.modeFlag, 0u);
    EXPECT_EQ(built.items.Count(), 1u);

    ViewportManagerBehaviour alone(nullptr);
    OneInstanceStore empty(nullptr);
    alone.TakeSettingsFrom(&empty, nullptr);
    EXPECT_EQ(alone.modeFlag, 1u) << "without an instance it stays as built";
    EXPECT_EQ(alone.layouts, nullptr);
}

// A render world with a fixed viewport, as the pipeline sizes its buffers by it.
class ViewportPipelineWorld : public CQMode_RenderWorld {
public:
    ViewportPipelineWorld() : CQMode_RenderWorld(0, "ViewportPipeline") {}
    void CurrentViewportSize(uint16_t* width, uint16_t* height) const override
    {
        *width = 320;
        *height = 240;
    }
};

TEST_F(ViewportManagerBehaviourTest, ARenderWorldsPipelineManagesItsViewportsWithTheWorldsSharedSettings)
{
    ASSERT_NE(Manager({{50, 50}, {25, 25}}, false, 3), nullptr);
    korvex::engine::render::PipelineViewportManagers port;
    PipelineViewportPort* previous = SetPipelineViewportPort(&port);
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "the world shares settings" : "no shared settings");
        CQEntityClass* options = test_support::NewRegisteredInstance(kRenderOptionsClassName);
        ASSERT_NE(options, nullptr);
        test_support::PutCatalogueValue(options, RenderOptionKey::EnableNewRenderer, uint8_t(1));
        test_support::PutCatalogueValue(options, RenderOptionKey::EnableForwardLighting, uint8_t(1));
        test_support::PutCatalogueValue(options, RenderOptionKey::EnableViewportManager, uint8_t(1));
        auto world = std::make_unique<ViewportPipelineWorld>();
        OneInstanceStore store(shared ? settings_ : nullptr);
        WorldReferenceStore* own = world->referenceData;
        world->referenceData = &store;
        world->worldInstance = options;
        world->SetupPipelineFlags();
        world->worldInstance = nullptr;
        options->Release();
        world->OnLoadStage(0);
        ViewportManager* manager = world->pipeline->viewportManager;
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(store.asked, HashName("ec_stock_viewport_manager"));
        auto* behaviour = static_cast<ViewportManagerBehaviour*>(manager);
        EXPECT_TRUE(behaviour->IsA(HashName("korvex::engine::render::ViewportManager")));
        if (shared) {
            EXPECT_EQ(manager->modeFlag, 0u) << "command mode, as the settings say";
            EXPECT_EQ(manager->layoutCount, 2u);
            EXPECT_EQ(manager->poolSize, 3u) << "the data stage prepared the records";
            EXPECT_EQ(behaviour->GetEntityInstance(false), settings_);
        } else {
            EXPECT_EQ(manager->modeFlag, 1u) << "as built";
            EXPECT_EQ(manager->layouts, nullptr);
        }
        const int32_t references = settings_->refCount;
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        EXPECT_EQ(world->pipeline->viewportManager, nullptr);
        EXPECT_EQ(settings_->refCount, shared ? references - 1 : references) << "the manager's reference goes with it";
        world->referenceData = own;
        world.reset();
    }
    SetPipelineViewportPort(previous);
}

TEST(ViewportManagerSettings, TheAttributeBlockHasThePartsOffsetsAtWidthFour)
{
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    const uint32_t manager = HashName("ec_stock_viewport_manager");
    const uint32_t size = HashName("ec_stock_viewport_size");
    EXPECT_EQ(EngineCatalogueFieldOffset(manager, kViewportConfigurationField, 4), 0);
    EXPECT_EQ(EngineCatalogueFieldOffset(manager, kViewportRectModeField, 4), 4);
    EXPECT_EQ(EngineCatalogueFieldOffset(manager, kViewportCommandCountField, 4), 5);
    EXPECT_EQ(EngineCatalogueFieldOffset(size, kViewportWidthField, 4), 0);
    EXPECT_EQ(EngineCatalogueFieldOffset(size, kViewportHeightField, 4), 1);
    ClearTypeModules();
}

} // namespace
