#pragma once
// The base of the framework's world modes. Over the render-world mode it adds:
// - two-phase activation tied to the world's loading: activated once the world resource has
//   loaded, ready (and set up by the concrete mode) once the sectors have loaded;
// - mode listeners called around the world update (before it, and twice after it);
// - the search for the sector that carries the mode's settings;
// - announcements of push, pop and notify on EventSourceFlow.
// Each concrete mode derives through FrameworkModeInstance<Mode>, which keeps a process-wide
// pointer to the live mode of that class; other code reaches the live modes only through it.
// The process-wide current framework mode is the mode constructed or staged last.

#include "engine/render/mode_render_world.h"
#include "framework/base/framework_system.h"
#include "maths/lists.h"

#include <cstdint>

class CQSector;
class FrameworkMode;

// "Framework_Base_Mode": the designer-data class of a mode's settings sector.
constexpr uint32_t kFrameworkBaseModeClass = 0xa9711890;

// The package event on which a framework mode raises the notification state.
constexpr int kFrameworkNotifyPackageEvent = 6;

// Added to a mode by the menu systems that attach to it; the mode calls every listener's
// hooks in list order each frame: PreUpdate before the world update, PostUpdate after it,
// then SecondPostUpdate.
class FrameworkModeListener {
public:
    virtual ~FrameworkModeListener() = default;
    virtual void PreUpdate(FrameworkMode* /*mode*/) {}
    virtual void PostUpdate(FrameworkMode* /*mode*/) {}
    virtual void SecondPostUpdate(FrameworkMode* /*mode*/) {}
};

class FrameworkMode : public CQMode_RenderWorld {
public:
    static constexpr uint8_t kFlagActivated = 0x1;
    static constexpr uint8_t kFlagReady = 0x2;
    // Never set by the framework; a game's mode may set it to be set up without waiting for
    // its world (it is then set up on both activation calls).
    static constexpr uint8_t kFlagActivateWithoutWaiting = 0x4;

    // A bare framework mode, named "FrameworkMode", world flags 0.
    FrameworkMode();
    // Becomes the current framework mode.
    FrameworkMode(uint32_t worldFlags, const char* name);
    // Leaves no current framework mode, whichever mode was current; empties the listener list
    // and clears the flags.
    ~FrameworkMode() override;

    // The world's start, then ModePushedMessage {mode, argument} on EventSourceFlow.
    int OnPush(int argument) override;
    // The world's teardown, then ModePoppedMessage {mode, argument} on EventSourceFlow.
    void OnPopped(int argument) override;
    // Listener pre-update hooks, the render-world update, then both post-update walks. A
    // listener added during a walk is called from the next walk on; one taken off during a
    // walk is not called again.
    void Update() override;
    // ModeNotifyMessage {mode, value} on EventSourceFlow.
    virtual void Notify(int32_t value);
    // The base handling, then on package event 6 (unless kFlagActivateWithoutWaiting) the
    // notification state (1, 0).
    void PackageCallback(int event, const ModePackageEventData* data) override;

    // Waiting for the world resource: once it has loaded (the world has moved on to loading
    // its file), Activate (wait) with wait = not kFlagActivateWithoutWaiting.
    void WaitForResource() override;
    // Finishing the load: once the world is ready (or running), Activate (false).
    int FinishLoading() override;
    // The world's sector stage, then this mode becomes the current framework mode.
    int SetSectorStage(int stage, CQSector* sector) override;

    // The sector whose designer data is a Framework_Base_Mode: the main sector when its data
    // is one, else the first such sector of the sector list, else the main sector; none
    // without a main sector.
    virtual CQSector* FindSettingsSector();
    virtual bool IsActivated();
    virtual bool IsReady();
    virtual bool CanTakeInput();
    // With kFlagActivateWithoutWaiting: activated and ready, true. Otherwise activated; with
    // wait, false (not ready yet); without, ready and true. Concrete modes set themselves up
    // only when this answers true.
    virtual bool Activate(bool wait);

    // The mode's sectors in list order, the first FrameworkSectorList::kCapacity only; the
    // settings are left as they were.
    void CollectSectors(FrameworkSectorList* out) const;
    CQSector* MainSector() const { return firstSector; }

    // False when the listener is null, already listed, or the list could not grow.
    bool AddListener(FrameworkModeListener* listener);
    void RemoveListener(FrameworkModeListener* listener);
    bool HasListener(const FrameworkModeListener* listener) const;
    CQSingleList<FrameworkModeListener*>& Listeners() { return listeners_; }

    uint8_t frameworkFlags = 0;

private:
    using ListenerHook = void (FrameworkModeListener::*)(FrameworkMode*);
    void WalkListeners(ListenerHook hook);

    CQSingleList<FrameworkModeListener*> listeners_;
};

FrameworkMode* GetCurrentFrameworkMode();

// The layer between FrameworkMode and a concrete mode class: one process-wide pointer to the
// live instance of that class, set on construction and on every sector stage, cleared when
// that instance goes.
template <class Mode>
class FrameworkModeInstance : public FrameworkMode {
public:
    FrameworkModeInstance(uint32_t worldFlags, const char* name) : FrameworkMode(worldFlags, name)
    {
        live_ = this;
    }
    ~FrameworkModeInstance() override
    {
        // A successor constructed before this one went keeps its place.
        if (live_ == this)
            live_ = nullptr;
    }
    int SetSectorStage(int stage, CQSector* sector) override
    {
        const int result = FrameworkMode::SetSectorStage(stage, sector);
        live_ = this;
        return result;
    }

    // The live mode of the class, or null.
    static Mode* Live() { return static_cast<Mode*>(live_); }

private:
    inline static FrameworkModeInstance* live_ = nullptr;
};
