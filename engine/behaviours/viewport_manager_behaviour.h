#pragma once
// The viewport-manager behaviour: the render world's manager of centred viewports as a
// reference point with designer data (ec_stock_viewport_manager). At load stage 9 it takes its
// mode and its size table from the data and, in command mode, prepares its viewport records;
// the back end's operations (engine/render/viewport_manager.h) hand them out and place the
// view sets' rectangles.

#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/render/pipeline_viewport_hooks.h"
#include "engine/render/viewport_manager.h"
#include "maths/array.h"

#include <cstdint>

class CQEntityClass;
class WorldReferenceStore;

namespace korvex::engine::render {

// The designer fields, by name hash.
constexpr uint32_t kViewportConfigurationField = 0x8662806b;  // m_viewportconfiguration (DataTable)
constexpr uint32_t kViewportRectModeField = 0xe1905c47;       // m_viewportmanagerflag1 (ByteBool)
constexpr uint32_t kViewportCommandCountField = 0x425f3280;   // m_viewportmanagernumber1 (UInt8)
constexpr uint32_t kViewportWidthField = 0xd54ab612;          // m_viewportwidth (UInt8)
constexpr uint32_t kViewportHeightField = 0xb60d2de2;         // m_viewportheight (UInt8)
constexpr char kViewportManagerClassName[] = "ec_stock_viewport_manager";
// The stage at which the designer data is taken.
constexpr int kViewportManagerDataStage = 9;

// Registered under its class name; the back end's manager is its second base, so the steps pass
// it to ViewportManager's operations as it is.
class ViewportManagerBehaviour : public CQBehaviourRefPoint, public ViewportManager {
public:
    static constexpr char kClassName[] = "korvex::engine::render::ViewportManager";

    // View-rectangle mode, size row 0, no records, no size table.
    explicit ViewportManagerBehaviour(CQWorldNode* node);
    ~ViewportManagerBehaviour() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // The reference point's own first; at stage 9 the designer data (its own, else the node's).
    int Notify(CQMode_World* world, int stage) override;
    // Stage 0: the prepared records go.
    void OnStageReset(int stage) override;
    void Reset() override { ViewportManager::Reset(this); }

    // Takes mode, size table and records from an instance of ec_stock_viewport_manager; null
    // (or an instance of another class) leaves the manager without designer data.
    void ApplySettings(CQEntityClass* settings);
    // What the render world does when it builds its pipeline: the store's shared instance of
    // ec_stock_viewport_manager becomes the manager's designer data, then stage 9 runs. Without
    // one the manager stays as built.
    void TakeSettingsFrom(WorldReferenceStore* store, CQMode_World* world);

    // One pointer per prepared record, into the one command buffer.
    CQArray<RenderCommand*> items;
    uint8_t* commandBuffer = nullptr;

private:
    void FreeRecords();
    void FreeSizeTable();
    // The rows copied out of the data table; the back end reads them as its layouts.
    ViewportLayout* sizeTable_ = nullptr;
};

void RegisterViewportManagerBehaviour();

// The render world's pipeline builds this behaviour as its manager, with the world's shared
// designer data (the engine's start-up installs it).
class PipelineViewportManagers : public PipelineViewportPort {
public:
    uint32_t ManagerSize() override { return uint32_t(sizeof(ViewportManagerBehaviour)); }
    uint32_t ManagerAlignment() override { return uint32_t(alignof(ViewportManagerBehaviour)); }
    ViewportManager* Construct(void* storage, CQMode_World* world) override;
    void Destroy(ViewportManager* manager) override;
};

} // namespace korvex::engine::render
