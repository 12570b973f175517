#pragma once
// The Global system of the screen: the framework's screen fade service (a fade per
// ScreenFadeRequestMessage on EventSourceFades, one ScreenFadeDoneMessage when the last fade of a
// burst ends; a second fade covers the screen while the online service's overlay is open) and
// the debug information display's build lines and running-time line.

#include "framework/base/framework_system.h"

#include <cstddef>
#include <cstdint>

class CMessageDispatcher;
class CQBehaviour;
class CQEntityClass;
class CQWorldNode;
class Delegate;

namespace korvex::framework::overlays {
class CStateReporter;
}

// Designer fields read (Framework_ScreenRender_Properties and Framework_StateReporter).
constexpr char kScreenRenderPropertiesClassName[] = "Framework_ScreenRender_Properties";
constexpr char kStateReporterClassName[] = "Framework_StateReporter";
constexpr uint32_t kFullScreenFadeKey = 0xeabf103e;            // m_FullScreenFade
constexpr uint32_t kFadeLayerKey = 0x93271096;                 // m_FadeLayer
constexpr uint32_t kFadeLayerHighKey = 0x1ca25239;             // m_FadeLayerHigh
constexpr uint32_t kOverlayFadeKey = 0x9054c742;               // m_OverlayFade

constexpr char kEngineVersionText[] = "164.1.0";
constexpr char kBuildConfigurationText[] = "Master";

class StateReporterSystem : public FrameworkSystem {
public:
    static constexpr uint32_t kListenerHandlers = 2;
    static constexpr uint8_t kStateFading = 0x1;
    static constexpr int32_t kBuildConfigurationSize = 32;
    static constexpr int32_t kBuildTextSize = 128;

    explicit StateReporterSystem(FrameworkMode* owner);
    ~StateReporterSystem() override;

    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    // The running-time line when there is a reporter, then the fade-done check.
    void Update() override;

    CMessageDispatcher* Listener() const { return listener_; }
    CQBehaviour* Fade() const { return fade_; }
    CQWorldNode* FadeNode() const { return fadeNode_; }
    CQBehaviour* OverlayFade() const { return overlayFade_; }
    korvex::framework::overlays::CStateReporter* Reporter() const { return reporter_; }
    int32_t RunningTimeLine() const { return runningTimeLine_; }
    int32_t EditionLine() const { return editionLine_; }
    const char* BuildConfiguration() const { return buildConfiguration_; }
    CQEntityClass* Settings() const { return settings_; }
    bool IsFading() const { return (state_ & kStateFading) != 0; }

private:
    static void OnFadeRequest(const Delegate* message, void* context);
    static void OnPlatformOverlay(const Delegate* message, void* context);
    void AddBuildLines();
    // A fade node with its fade and its render information: what a request needs to run.
    bool CanFade() const;

    CMessageDispatcher* listener_ = nullptr;
    CQBehaviour* fade_ = nullptr;
    CQBehaviour* overlayFade_ = nullptr;
    korvex::framework::overlays::CStateReporter* reporter_ = nullptr;
    int32_t runningTimeLine_ = 0;
    int32_t editionLine_ = 0;
    char buildConfiguration_[kBuildConfigurationSize] = {};
    CQEntityClass* settings_ = nullptr;
    uint8_t state_ = 0;
    CQWorldNode* fadeNode_ = nullptr;  // whose render layer the requests set
};

// "Running Time H:MM.SS" of whole seconds, bounded by size.
void FormatRunningTime(char* out, size_t size, float seconds);
