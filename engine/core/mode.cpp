#include "engine/core/mode.h"

#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/core/display_context.h"
#include "engine/core/frame_loop.h"
#include "engine/core/lighting_context.h"
#include "engine/core/media_hooks.h"
#include "engine/core/mode_stack.h"
#include "engine/core/package_service.h"
#include "engine/core/render_hooks.h"
#include "engine/core/sound_context_base.h"
#include "engine/registry/class_registry.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <climits>

namespace {

template <class T>
T* CreateByName(const char* className)
{
    return static_cast<T*>(CreateRefCountedObject(HashName(className), nullptr, nullptr, nullptr, nullptr));
}

} // namespace

CQMode::CQMode(const char* name) : name_(name), nameHash_(HashName(name != nullptr ? name : ""))
{
    for (int k = 0; k < kModeCallbackKindCount; ++k)
        priorities[k] = kModeDefaultPriorities[k];
}

CQMode::~CQMode()
{
    delete displayContext;
    displayContext = nullptr;
    delete lightingContext;
    lightingContext = nullptr;
    delete cameraContext;
    cameraContext = nullptr;
    delete soundContext;
    soundContext = nullptr;
    RemoveAllControllers();
    // A request's owner is known by its address only; dropping reads nothing through it.
    if (g_packageService != nullptr)
        g_packageService->ReleaseRequestsOf(reinterpret_cast<PackageOwner*>(this));
}

int CQMode::OnPush(int)
{
    return 0;
}

void CQMode::OnRemoveRequest(int) {}

int CQMode::IsReadyToRemove(int)
{
    return 1;
}

void CQMode::OnPop(int) {}

void CQMode::OnPopped(int)
{
    if (cameraContext != nullptr)
        cameraContext->ReleaseCameras();
    stack = nullptr;
}

void CQMode::Update()
{
    if (cameraContext != nullptr)
        cameraContext->Apply();
    if (stack == nullptr || stack->pausedGroups == 0)
        modeTime += timedelta;
    modeTimeSixtieths += g_frameStepSixtieths;
    if (cameraContext != nullptr)
        cameraContext->Update(g_frameStepSixtieths);
    if (displayContext != nullptr)
        displayContext->Update(g_frameStepSixtieths);
    if (lightingContext != nullptr)
        lightingContext->Update(g_frameStepSixtieths);
    if (soundContext != nullptr)
        if (auto* sound = dynamic_cast<SoundContextBase*>(soundContext))
            sound->Update(timedelta);
}

void CQMode::PausedUpdate() {}
void CQMode::PostUpdate() {}

void CQMode::Render()
{
    if (cameraContext != nullptr)
        cameraContext->Apply();
    if (displayContext != nullptr)
        displayContext->Apply(0);
    if (lightingContext != nullptr)
        lightingContext->Apply();
}

void CQMode::PostRender() {}

void CQMode::Input(void*)
{
    if (cameraContext != nullptr)
        cameraContext->InputCameras(g_frameStepSixtieths);
    CQController* controller = controllers_;
    if (controller == nullptr)
        return;
    do {
        CQController* next = controller->modeNext;
        controller->Update();
        controller = next;
    } while (controllers_ != nullptr && controller != controllers_);
}

void CQMode::OnBecomePrimary(uint32_t)
{
    if ((modeFlags & kModeFlagTakesPostProcess) == 0)
        return;
    RenderPort& render = GetRenderPort();
    savedPostProcess = render.CurrentPostProcessPipeline();
    render.SetPostProcessPipeline(nullptr);
}

void CQMode::OnLosePrimary(uint32_t)
{
    if ((modeFlags & kModeFlagTakesPostProcess) != 0)
        GetRenderPort().SetPostProcessPipeline(savedPostProcess);
}

void CQMode::EnableControllers(uint32_t kinds)
{
    if ((kinds & kModeKindBit(kModeCallbackInput)) == 0 || controllers_ == nullptr)
        return;
    CQController* controller = controllers_;
    do {
        controller->Enable();
        controller = controller->modeNext;
    } while (controller != controllers_);
}

void CQMode::DisableControllers(uint32_t kinds)
{
    if ((kinds & kModeKindBit(kModeCallbackInput)) == 0 || controllers_ == nullptr)
        return;
    CQController* controller = controllers_;
    do {
        controller->Disable();
        controller = controller->modeNext;
    } while (controller != controllers_);
}

void CQMode::PackageCallback(int, const ModePackageEventData*) {}

void CQMode::ResetInput()
{
    if (controllers_ == nullptr)
        return;
    CQController* controller = controllers_;
    do {
        controller->ResetChannels(-1);
        controller = controller->modeNext;
    } while (controller != controllers_);
}

CQCameraContext* CQMode::CreateCameraContext()
{
    return CreateByName<CQCameraContext>("CQCameraContext");
}

CQLightingContext* CQMode::CreateLightingContext()
{
    return CreateByName<CQLightingContext>("CQLightingContext");
}

CQDisplayContext* CQMode::CreateDisplayContext()
{
    return CreateByName<CQDisplayContext>("CQDisplayContext");
}

CQRefCounted* CQMode::CreateSoundContext()
{
    return CreateByName<CQRefCounted>("CQSoundContext");
}

void CQMode::MarkOrderDirty()
{
    CQModeStack* owner = stack != nullptr ? stack : g_modeStack;
    if (owner != nullptr)
        owner->MarkOrderDirty();
}

void CQMode::SetCallbackMask(uint32_t values, uint32_t bits)
{
    callbackKinds = (callbackKinds & ~bits) | (values & bits);
    MarkOrderDirty();
}

void CQMode::SetExclusiveMask(uint32_t values, uint32_t bits)
{
    exclusiveKinds = (exclusiveKinds & ~bits) | (values & bits);
    MarkOrderDirty();
}

int CQMode::SetCallbackPriority(int kind, int priority)
{
    if (kind < 0 || kind >= kModeCallbackKindCount || priority < SCHAR_MIN || priority > SCHAR_MAX) {
        bkMessage("CQMode::SetCallbackPriority: kind %d priority %d is out of range\n", kind, priority);
        return 0;
    }
    priorities[kind] = int8_t(priority);
    MarkOrderDirty();
    return 1;
}

int CQMode::SetCallbackMode(int kind, int32_t mode)
{
    if (kind < 0 || kind >= kModeCallbackKindCount) {
        bkMessage("CQMode::SetCallbackMode: kind %d is out of range\n", kind);
        return 0;
    }
    callbackModes[kind] = mode;
    MarkOrderDirty();
    return 1;
}

void CQMode::RequestRemove(int argument)
{
    if (g_modeStack == nullptr) {
        bkMessage("CQMode::RequestRemove: there is no mode stack\n");
        return;
    }
    g_modeStack->QueueRemove(this, argument);
}

CQController* CQMode::AddController(CQController* controller)
{
    if (controller == nullptr) {
        controller = CreateByName<CQController>("CQController");
        if (controller == nullptr) {
            bkMessage("CQMode::AddController: no controller could be made\n");
            return nullptr;
        }
    } else {
        if (controller->mode_ != nullptr) {
            bkMessage("CQMode::AddController: the controller already belongs to a mode\n");
            return nullptr;
        }
        controller->AddRef();
    }
    controller->mode_ = this;
    if (controllers_ == nullptr) {
        controller->modeNext = controller->modePrev = controller;
        controllers_ = controller;
    } else {
        CQController* last = controllers_->modePrev;
        controller->modePrev = last;
        controller->modeNext = controllers_;
        last->modeNext = controller;
        controllers_->modePrev = controller;
    }
    if ((runningKinds & kModeKindBit(kModeCallbackInput)) == 0)
        controller->Disable();
    return controller;
}

void CQMode::RemoveController(CQController* controller)
{
    if (controller == nullptr || controller->mode_ != this) {
        bkMessage("CQMode::RemoveController: the controller is not this mode's\n");
        return;
    }
    UnlinkController(controller);
    controller->Release();
}

void CQMode::UnlinkController(CQController* controller)
{
    if (controller->mode_ != this)
        return;
    controller->mode_ = nullptr;
    if (controller->modeNext == controller) {
        controllers_ = nullptr;
    } else {
        if (controllers_ == controller)
            controllers_ = controller->modeNext;
        controller->modePrev->modeNext = controller->modeNext;
        controller->modeNext->modePrev = controller->modePrev;
    }
    controller->modeNext = controller->modePrev = controller;
}

void CQMode::RemoveAllControllers()
{
    while (controllers_ != nullptr)
        RemoveController(controllers_);
}

void CQMode::SetSoundContext(CQRefCounted* context)
{
    soundContext = context;
    if (context != nullptr)
        GetMediaPort().SetSoundContextMode(context, this);
}

int32_t CQMode::Release()
{
    const int32_t count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}
