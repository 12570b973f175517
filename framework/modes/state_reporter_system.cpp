#include "framework/modes/state_reporter_system.h"

#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/build_info.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/modes/state_reporter.h"
#include "maths/dispatcher.h"
#include "platform/app/platform_startup.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>
#include <cstring>

using korvex::framework::overlays::CStateReporter;

namespace {

constexpr uint8_t kDefaultFadeLayer = 79;
constexpr uint8_t kDefaultFadeLayerHigh = 96;
// The render layer is the third byte of the node's render information.
constexpr int kFadeRenderLayer = 2;
constexpr float kFullFadeLevel = 1.0f;

constexpr uint32_t kLineShown = 1;
constexpr uint32_t kLineHidden = 2;

constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerMinute = 60;
// Running times beyond this are shown as this (the counter would not fit a whole number).
constexpr float kLongestRunningTime = 4.0e9f;

const AllocParams* ReporterParams()
{
    return GetFrameworkAllocParams(kFrameworkAllocStateReporter);
}

uint8_t ReadByte(CQEntityClass* record, uint32_t key, uint8_t fallback)
{
    const uint8_t* field = record != nullptr ? FindFrameworkField(record, key) : nullptr;
    return field != nullptr ? *field : fallback;
}

CQBehaviour* FirstBehaviour(CQWorldNode* node)
{
    return node != nullptr ? node->GetBehaviourAt(0) : nullptr;
}

// A 32-character text of the project-settings record, terminated.
void ProjectText(char (&out)[kProjectTextSize + 1], size_t offset)
{
    out[0] = '\0';
    const auto* settings = static_cast<const char*>(bGetProjectSettings());
    if (settings == nullptr)
        return;
    std::memcpy(out, settings + offset, kProjectTextSize);
    out[kProjectTextSize] = '\0';
}

float RunningSeconds()
{
    const auto* flow = dynamic_cast<const FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow));
    return flow != nullptr ? flow->RunningTime().GetElapsedSeconds() : 0.0f;
}

} // namespace

void FormatRunningTime(char* out, size_t size, float seconds)
{
    if (out == nullptr || size == 0)
        return;
    if (!(seconds >= 0.0f))
        seconds = 0.0f;
    if (seconds > kLongestRunningTime)
        seconds = kLongestRunningTime;
    const uint32_t whole = uint32_t(seconds);
    std::snprintf(out, size, "Running Time %d:%.2d.%.2d", int(whole / kSecondsPerHour),
                  int((whole / kSecondsPerMinute) % 60), int(whole % kSecondsPerMinute));
}

StateReporterSystem::StateReporterSystem(FrameworkMode* owner) : FrameworkSystem(owner) {}

StateReporterSystem::~StateReporterSystem()
{
    if (listener_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceFades, listener_);
        RemoveFrameworkEventListener(EventSourceOnline, listener_);
        delete listener_;
        listener_ = nullptr;
    }
    // The reporter belongs to its node.
    reporter_ = nullptr;
    state_ = 0;
}

void StateReporterSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    if (listener_ == nullptr) {
        listener_ = new CMessageDispatcher(kListenerHandlers, ReporterParams(), 0);
        AddFrameworkEventListener(EventSourceFades, listener_, 0);
        AddFrameworkEventListener(EventSourceOnline, listener_, 0);
        listener_->AddHandler(PlatformOverlayMessage::TypeId(), &StateReporterSystem::OnPlatformOverlay, this);
        listener_->AddHandler(ScreenFadeRequestMessage::TypeId(), &StateReporterSystem::OnFadeRequest, this);
    }

    CQWorldNode* screenRender =
        mainSector != nullptr ? FindNodeInSubtree(mainSector, nullptr, HashName(kScreenRenderPropertiesClassName), 0, 1)
                              : nullptr;
    settings_ = screenRender != nullptr ? screenRender->EntityInstance() : nullptr;
    if (settings_ == nullptr)
        bkMessage("StateReporterSystem::Initialise: no %s node; fade requests are answered at once\n",
                  kScreenRenderPropertiesClassName);

    // Only a reporter below the screen-render node counts (the search falls back to the
    // sector's top level when that node has no children).
    CQWorldNode* reporterNode =
        screenRender != nullptr ? FindNodeInSubtree(mainSector, screenRender, HashName(kStateReporterClassName), 0, 1)
                                : nullptr;
    if (reporterNode != nullptr && !IsNodeDescendantOf(reporterNode, screenRender))
        reporterNode = nullptr;
    // The reporter is the node's own behaviour, bound at its loaded notification.
    reporter_ = reporterNode != nullptr ? korvex::framework::overlays::StateReporterOf(FirstBehaviour(reporterNode))
                                        : nullptr;
    if (reporterNode != nullptr && reporter_ == nullptr)
        bkMessage("StateReporterSystem::Initialise: the %s node carries no state reporter\n", kStateReporterClassName);
    runningTimeLine_ = 0;
    editionLine_ = 0;
    if (reporter_ != nullptr)
        AddBuildLines();

    fadeNode_ = ResolveFrameworkNodeField(settings_, kFullScreenFadeKey, screenRender);
    fade_ = FirstBehaviour(fadeNode_);
    overlayFade_ = FirstBehaviour(ResolveFrameworkNodeField(settings_, kOverlayFadeKey, screenRender));
    if (settings_ != nullptr && !CanFade())
        bkMessage("StateReporterSystem::Initialise: the full-screen fade names no node with a fade and render "
                  "information; fade requests are answered at once\n");
}

bool StateReporterSystem::CanFade() const
{
    return fadeNode_ != nullptr && fade_ != nullptr && fadeNode_->RenderItem() != nullptr;
}

void StateReporterSystem::AddBuildLines()
{
    char product[kProjectTextSize + 1];
    char applicationId[kProjectTextSize + 1];
    ProjectText(product, kProjectProductOffset);
    ProjectText(applicationId, kProjectApplicationIdOffset);
    char version[kBuildTextSize] = {};
    FormatBuildVersion(version, sizeof version);
    char builtOn[kBuildTextSize] = {};
    GetBuildDateTime(builtOn, sizeof builtOn);
    std::snprintf(buildConfiguration_, sizeof buildConfiguration_, "%s", kBuildConfigurationText);
    const char* edition = (GetFrameworkProjectFlags() & kProjectFlagArcadeEdition) != 0 ? "Arcade" : "Retail";

    const int32_t id = kFrameworkAllocStateReporter;
    reporter_->AddLine(kLineShown, id, "%s Build %s", product, version);
    reporter_->AddLine(kLineShown, id, "Last built on %s", builtOn);
    reporter_->AddLine(kLineHidden, id, "Title ID %s", applicationId);
    reporter_->AddLine(kLineHidden, id, "Korvex v%s", kEngineVersionText);
    editionLine_ = reporter_->AddLine(kLineHidden, id, "%s (%s)", buildConfiguration_, edition);
    runningTimeLine_ = reporter_->AddLine(kLineHidden, id, "Running Time 0:00.00");
}

void StateReporterSystem::Update()
{
    if (reporter_ != nullptr) {
        char text[CStateReporter::kFormatBufferSize];
        FormatRunningTime(text, sizeof text, RunningSeconds());
        reporter_->SetLine(runningTimeLine_, "%s", text);
        reporter_->Update();
    }
    if ((state_ & kStateFading) != 0 && (!CanFade() || !GetOverlayCallsPort().IsFadeRunning(fade_))) {
        state_ = uint8_t(state_ & ~kStateFading);
        SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage());
    }
}

void StateReporterSystem::OnFadeRequest(const Delegate* message, void* context)
{
    auto* self = static_cast<StateReporterSystem*>(context);
    const auto* request = static_cast<const ScreenFadeRequestMessage*>(message);
    // Without a fade to run the request is still answered, at the next update.
    if (self->CanFade()) {
        const uint8_t layer = request->selector == kScreenFadeLayerHigh
                                  ? ReadByte(self->settings_, kFadeLayerHighKey, kDefaultFadeLayerHigh)
                                  : ReadByte(self->settings_, kFadeLayerKey, kDefaultFadeLayer);
        self->fadeNode_->RenderItem()->layers[kFadeRenderLayer] = int8_t(layer);
        GetOverlayCallsPort().BeginFade(self->fade_, request->direction, request->duration, kFullFadeLevel, true);
    }
    self->state_ = uint8_t(self->state_ | kStateFading);
}

void StateReporterSystem::OnPlatformOverlay(const Delegate* message, void* context)
{
    auto* self = static_cast<StateReporterSystem*>(context);
    const int32_t value = static_cast<const PlatformOverlayMessage*>(message)->value;
    if (self->overlayFade_ == nullptr || (value != kPlatformOverlayOpened && value != kPlatformOverlayClosed))
        return;
    const int32_t direction = value == kPlatformOverlayOpened ? kScreenFadeCover : kScreenFadeReveal;
    GetOverlayCallsPort().StartFade(self->overlayFade_, direction, 1);
}
