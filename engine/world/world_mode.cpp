#include "engine/world/world_mode.h"

#include "engine/animation/render_pass.h"
#include "engine/core/application.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_context.h"
#include "engine/core/frame_loop.h"
#include "engine/core/lighting_context.h"
#include "engine/core/media_hooks.h"
#include "engine/core/mode_stack.h"
#include "engine/core/ref_counted.h"
#include "engine/core/settings.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/class_factories.h"
#include "engine/registry/reference_store.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/sound_context.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/light_set.h"
#include "engine/world/node_referencing.h"
#include "engine/world/reflection_planes.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "media/sound/sound_listener.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/task_pool.h"

#include <cstring>

namespace {

constexpr uint32_t kWorldCallbacks =
    kModeKindBit(kModeCallbackUpdate) | kModeKindBit(kModeCallbackRender) | kModeKindBit(kModeCallbackInput);
constexpr uint32_t kWorldPauseGroups = 0x3;
constexpr int kFileNameLength = 128;
constexpr uint32_t kPackageReadyMask = 0x20;

// A package whose file is not there, or whose read failed (off the load lists until asked
// for again): waiting only pumps the handler, so it would never arrive.
bool PackageCannotArrive(const PackageRecord* record)
{
    return (record->flags & (kRecUnavailable | kRecFailed)) != 0;
}

bool CallbacksOnlyUpdate(uint32_t flags)
{
    return (flags & (kWorldUpdateOnly | kWorldNoRender)) != 0;
}

// The listener's view is the inverse of the camera's placement (its turn and its position).
void SetListenerFromCamera(const CQCamera& camera)
{
    Matrix44 placement;
    bQuatToMatrix(&placement, camera.rotation);
    placement.m[3][0] = camera.position.x;
    placement.m[3][1] = camera.position.y;
    placement.m[3][2] = camera.position.z;
    placement.m[3][3] = 1.0f;
    Matrix44 view;
    bMatrixInverseAffineUnchecked(&view, placement);
    bsSetListener(&view);
}

void* CreateWorld(void*, void*, const AllocParams* params, const ClassFactoryEntry* record)
{
    void* block = ClassFactoryAlloc(record->instanceSize, record->alignment, params);
    if (block == nullptr)
        return nullptr;
    auto* world = new (block) CQMode_World(0, "CQMode_World");
    world->SetClassRecord(record);
    return world;
}

void* ConstructWorld(void* storage, void*, const ClassFactoryEntry* record)
{
    if (storage == nullptr)
        return nullptr;
    auto* world = new (storage) CQMode_World(0, "CQMode_World");
    world->SetClassRecord(record);
    return world;
}

// The store the designer-data reader reads a world's instances with.
WorldReferenceStore* ReferenceStoreOfWorld(void* world)
{
    return static_cast<CQMode_World*>(world)->referenceData;
}

} // namespace

CQMode_World::CQMode_World(uint32_t flags, const char* name) : CQMode(name), PackageOwner{kModeFlagWorld}
{
    SetWorldReferenceStoreLookup(ReferenceStoreOfWorld);
    CQMode::modeFlags |= kModeFlagWorld;
    worldFlags = flags | kWorldRoomsRunInstances;
    reader.owner = this;
    SetCallbackMask(CallbacksOnlyUpdate(flags) ? kModeKindBit(kModeCallbackUpdate) : kWorldCallbacks, kWorldCallbacks);
    pauseGroups = kWorldPauseGroups;
    const float rate = g_application != nullptr && g_application->rateSteps[0] > 0.0f ? g_application->rateSteps[0]
                                                                                      : 60.0f;
    fixupBudgetMs = float(GetSettingInt("fixuptime", "ft", kWorldFixupTimeDefault)) * 10.0f / rate;
    lightManagement = GetSettingInt("managelights", "ml", 0);
    reservationHeapHashes[0] = HashName("default");
    reservationHeapHashes[1] = HashName("default");
    currentVertexArray = SecondVertexArray();
}

void CQMode_World::RegisterClass()
{
    RegisterModeType("CQMode_World", alignof(CQMode_World) > 4 ? alignof(CQMode_World) : 4, 1, 0,
                     sizeof(CQMode_World), CreateWorld, ConstructWorld);
}

CQMode_World::~CQMode_World()
{
    ReleaseWorldInstances();
    ReleaseStaticVisibilityTask(3);
    for (int i = 0; i < animationTaskCount; ++i)
        bkReleaseTask(animationTasks[i], 3);
    animationTaskCount = 0;
    // The queues hold references to their instances.
    const int savedPass = g_renderPassMode;
    for (int pass = 0; pass < kRenderPassCount; ++pass) {
        g_renderPassMode = pass;
        FlushQueuedActors();
    }
    g_renderPassMode = savedPass;
    delete visibility;
    visibility = nullptr;
    ReleaseViewports();
    for (DynamicVertexArray& array : vertexArrays)
        array.Release();
    DestroyLightSet(lightSet);
    lightSet = nullptr;
    DetachNameTree();
    if (worldInstance != nullptr) {
        worldInstance->Release();
        worldInstance = nullptr;
    }
    ReleaseShadowBuffers();
    if (worldResource != nullptr) {
        worldResource->Release();
        worldResource = nullptr;
    }
    DeactivateWorldObjects();
    ReleaseWorldObjects();
    ReleaseOwnBehaviours();
    for (uint32_t i = 0; i < fileRenderCallbacks.Count(); ++i)
        if (fileRenderCallbacks[i].list != nullptr)
            DestroyActionList(fileRenderCallbacks[i].list);
    fileRenderCallbacks.Reserve(0);
    // The sectors the world file made go with the world, newest first; sectors that other
    // code added belong to that code.
    while (madeSectors.Count() > 0) {
        CQSector* sector = madeSectors[madeSectors.Count() - 1];
        madeSectors.PopBack();
        if (sector->world != nullptr)
            sector->world->RemoveSector(sector);
        delete sector;
    }
    madeSectors.Reserve(0);
    if (g_packageHandler != nullptr)
        g_packageHandler->ReleaseRequestsOf(static_cast<PackageOwner*>(this));
    sectors.Reserve(0);
    // After the sectors: their nodes give their records back first.
    ReleaseAttachmentPools();
    FreeSpriteStorage();
}

void CQMode_World::AddSector(CQSector* sector)
{
    sectors.PushBack(sector);
    if (firstSector == nullptr)
        firstSector = sector;
}

void CQMode_World::RemoveSector(CQSector* sector)
{
    const uint32_t count = sectors.Count();
    for (uint32_t i = 0; i < count && i < sectorCursor; ++i)
        if (sectors[i] == sector)
            --sectorCursor;
    sectors.RemoveValue(sector);
    if (firstSector == sector)
        firstSector = sectors.Count() > 0 ? sectors[0] : nullptr;
    if (currentSector == sector)
        currentSector = nullptr;
}

void CQMode_World::ProcessDeleteQueue()
{
    while (CQWorldNode* node = pendingDelete.Resolve()) {
        pendingDelete = node->NextPendingDelete();
        node->NextPendingDelete() = kNoNode;
        node->ReleaseNow();
    }
    pendingDelete = kNoNode;
}

int CQMode_World::OnPush(int argument)
{
    stopReported = false;
    AllocateRenderLists();
    if (CallbacksOnlyUpdate(worldFlags)) {
        SetCallbackMask(0, kModeKindBit(kModeCallbackRender) | kModeKindBit(kModeCallbackInput));
    } else {
        if (cameraContext == nullptr)
            cameraContext = CreateCameraContext();
        if (lightingContext == nullptr)
            lightingContext = CreateLightingContext();
        if (displayContext == nullptr)
            displayContext = CreateDisplayContext();
        if (soundContext == nullptr)
            SetSoundContext(CreateSoundContext());
        AllocateVisibility();
        if (staticVisibilityTask == nullptr)
            staticVisibilityTask = CreateStaticVisibilityTask(this);
    }
    // A world built in code before its push reads no file.
    CQPackageHandler* handler = LoadState() == kWorldLoadWaiting ? g_packageHandler : nullptr;
    if (handler != nullptr && worldResource == nullptr) {
        char fileName[kFileNameLength];
        char packageName[kFileNameLength];
        bkSnprintf(fileName, int(sizeof fileName), "%s.zvtm", worldName);
        bkSnprintf(packageName, int(sizeof packageName), "%s%s_zvtm", folder, worldName);
        worldPackage = handler->RequestPackage(packageName, kWorldPackagePriority, this, 0, 1, nullptr);
        if (worldPackage != nullptr) {
            auto* resource = new DataResource(int32_t(worldPackage->id), HashNameExact(fileName));
            worldResource = static_cast<DataResource*>(
                CQResource::Register(resource, int32_t(worldPackage->id), 0, 1, 0, 0));
        }
    }
    if (handler != nullptr && referencePackage == nullptr) {
        char name[kFileNameLength];
        bkSnprintf(name, int(sizeof name), "%s%s_%s", folder, worldName, "refm");
        referencePackage = handler->RequestPackage(name, kWorldPackagePriority, this, 0, 1, nullptr);
    }
    references.package = referencePackage;
    return CQMode::OnPush(argument);
}

void CQMode_World::ReleaseStaticVisibilityTask(int mode)
{
    if (staticVisibilityTask == nullptr)
        return;
    FinishStaticVisibility();
    bkReleaseTask(staticVisibilityTask, mode);
    staticVisibilityTask = nullptr;
}

void CQMode_World::OnPopped(int argument)
{
    // Placed sectors go back to their sub-worlds before the world's own sectors go.
    ReleaseWorldInstances();
    ReleaseStaticVisibilityTask(1);
    Unload();
    bkMessage("CQMode_World: world \"%s\" unloaded\n", worldName);
    SetLoadState(kWorldLoadWaiting);
    if (worldInstance != nullptr) {
        worldInstance->Release();
        worldInstance = nullptr;
    }
    ReleaseWorldPackage();
    // The shared instances, the map and the reference package go with the store.
    references.package = referencePackage;
    references.Release(this);
    referencePackage = nullptr;
    CQMode::OnPopped(argument);
}

void CQMode_World::ReleaseWorldPackage()
{
    if (worldPackage == nullptr || g_packageHandler == nullptr)
        return;
    worldPackage->flags |= kRecReleaseWhenUnused;
    g_packageHandler->RequestPackageRecord(worldPackage, 0, this, 1, nullptr);
}

void CQMode_World::StopLoad(const char* step, uint16_t readerFlag)
{
    reader.flags |= readerFlag;
    SetLoadState(kWorldLoadStopped);
    // One message per failed load: the step that found the fault names it.
    if (!stopReported)
        bkMessage("%s: world \"%s\" stopped loading (reader flag 0x%x)\n", step, worldName, unsigned(readerFlag));
    stopReported = true;
}

void CQMode_World::Update()
{
    const float step = g_frameStepSixtieths;
    // With viewports each camera's room follows its node; viewport 0's camera is the one the
    // frame starts from, else the camera context's.
    for (int n = 0; n < kWorldViewportCount; ++n)
        if (viewportMask & (1 << n))
            viewports[n].room = viewports[n].camera != nullptr ? GetNodeRoom(viewports[n].camera->node) : nullptr;
    CQCamera* listenerCamera = nullptr;
    if (CQCamera* first = viewportMask != 0 ? ViewportCamera(0) : nullptr) {
        first->BuildMatrices(nullptr);
        g_currentCamera = first;
        listenerCamera = first;
    } else if (cameraContext != nullptr) {
        cameraContext->Apply();
        listenerCamera = cameraContext->CurrentCamera();
    }
    // The sound is heard from where the frame is seen; the listener takes the camera once its
    // matrices are this frame's, before the sound context places its voices.
    if (listenerCamera != nullptr && (worldFlags & kWorldListenerStays) == 0)
        SetListenerFromCamera(*listenerCamera);
    if (stack == nullptr || stack->pausedGroups == 0)
        modeTime += timedelta;
    modeTimeSixtieths += step;
    if (cameraContext != nullptr)
        cameraContext->Update(step);
    if (soundContext != nullptr)
        if (auto* sound = dynamic_cast<CQSoundContext*>(soundContext))
            sound->Update(timedelta);
    if (displayContext != nullptr)
        displayContext->Update(step);
    switch (LoadState()) {
    case kWorldLoadWaiting:
        WaitForResource();
        break;
    case kWorldLoadLoading:
        LoadStep();
        break;
    case kWorldLoadStopped:
        if (worldPackage != nullptr) {
            ReleaseWorldPackage();
            worldPackage = nullptr;
        }
        OnLoadStopped();
        break;
    case kWorldLoadReady:
        SetLoadState(kWorldLoadRunning);
        bkMessage("CQMode_World: world \"%s\" running\n", worldName);
        // Written out at once: whoever watches the log learns that the world runs.
        bkFlushDebugLogIfIdle();
        [[fallthrough]];
    case kWorldLoadRunning:
        if ((worldFlags & (kWorldUpdateHalted | kWorldUpdateOnly)) == 0) {
            UpdateWorldInstances();
            phase = kWorldPhaseSectorUpdateBegin;
            BeginSectorUpdate();
            AnimationPrep();
            Step();
        }
        break;
    case kWorldLoadFinishing:
        UpdateWorldInstances();
        FinishLoading();
        break;
    default:
        break;
    }
    if (lightingContext != nullptr)
        lightingContext->Update(step);
    ProcessDeleteQueue();
}

void CQMode_World::Step()
{
    phase = kWorldPhaseNodeUpdate;
    UpdateSectorConditions();
    UpdateNodes();
    phase = kWorldPhaseLateSectorUpdate;
    LateSectorUpdate();
    phase = kWorldPhasePostSectorUpdate;
    PostSectorUpdate();
    phase = kWorldPhaseIdle;
    if (lightingContext != nullptr)
        lightingContext->Update(g_frameStepSixtieths);
}

void CQMode_World::Render()
{
    if (CallbacksOnlyUpdate(worldFlags))
        return;
    switch (LoadState()) {
    case kWorldLoadWaiting:
        CQMode::Render();
        RenderWaiting();
        break;
    case kWorldLoadStopped:
        CQMode::Render();
        RenderStopped();
        break;
    case kWorldLoadReady:
    case kWorldLoadFinishing:
        CQMode::Render();
        RenderLoading();
        break;
    case kWorldLoadRunning:
        if (SectorCount() > 0) {
            // The visibility results are used only once the pool's pass is done.
            FinishStaticVisibility();
            PrepareShadowProjectors();
            SelectCurrentCamera();
            CQMode::Render();
            DrawFrame();
        }
        break;
    default:
        break;
    }
    FlushQueuedActors();
    ResetVertexArrays();
    ProcessDeleteQueue();
}

float CQMode_World::MsSince(uint64_t startTicks)
{
    return bkTicksToMs(bTickDelta(startTicks, bGetTicks()));
}

bool CQMode_World::OverBudget(uint64_t startTicks) const
{
    return fixupBudgetMs > 0.0f && MsSince(startTicks) > fixupBudgetMs;
}

void CQMode_World::WaitForResource()
{
    if (worldResource == nullptr || referencePackage == nullptr) {
        if (g_packageHandler == nullptr || worldName[0] == 0)
            return;
        StopLoad("CQMode_World::WaitForResource", kWorldReadResourceMissing);
        return;
    }
    if (worldResource->IsMissing()) {
        StopLoad("CQMode_World::WaitForResource", kWorldReadResourceMissing);
        return;
    }
    // A reference package that is not there, or whose read or set-up failed, never arrives.
    if (PackageCannotArrive(referencePackage)) {
        StopLoad("CQMode_World::WaitForResource", kWorldReadReferencesCancelled);
        return;
    }
    const bool referencesThere =
        referencePackage->state == kPackageLoaded || (referencePackage->flags & kRecEmpty) != 0;
    if (worldResource->data != nullptr && referencesThere) {
        // Room for four thirds of the reference package's resources.
        const Package* held = referencePackage->package;
        references.Reserve(held != nullptr ? held->header.recordCount : 0);
        SetLoadState(kWorldLoadLoading);
        loadSubStep = 0;
    }
}

void CQMode_World::LoadStep()
{
    switch (loadSubStep) {
    case 0:
        loadStage = kWorldFirstStage;
        sectorsLinked = 0;
        if (worldResource == nullptr || worldResource->data == nullptr)
            return;
        if (ReadWorldHeader() != 0 && LoadState() == kWorldLoadLoading)
            loadSubStep = 1;
        return;
    case 1:
        if (worldResource == nullptr || worldResource->data == nullptr)
            return;
        if (ReadWorldBody() != 0 && LoadState() == kWorldLoadLoading)
            loadSubStep = 2;
        return;
    case 2:
        if (worldPackage != nullptr && g_packageHandler != nullptr) {
            ReleaseWorldPackage();
            worldPackage = nullptr;
        }
        loadSubStep = 3;
        [[fallthrough]];
    case 3:
        BuildNameTree();
        sectorCursor = 0;
        loadSubStep = 4;
        return;
    case 4:
        if (StageSectors() != 0)
            loadSubStep = 5;
        return;
    case 5:
        if (RequestListedPackages() != 0)
            loadSubStep = 6;
        return;
    case 6:
        AllocateFrameData();
        loadSubStep = 7;
        return;
    case 7:
        SetLoadState(kWorldLoadFinishing);
        return;
    default:
        return;
    }
}

int CQMode_World::ReadWorldHeader()
{
    // Starting the stream clears the status word, which is the load state.
    reader.StartStream(worldResource->data, size_t(worldResource->size));
    SetLoadState(kWorldLoadLoading);
    const int32_t version = reader.ReadInt();
    char ignored[128];
    reader.ReadString(ignored, sizeof ignored);
    const int32_t format = reader.ReadInt();
    if (reader.RanOut()) {
        StopLoad("CQMode_World::ReadWorldHeader", 0);
        return 0;
    }
    if (version < 220) {
        StopLoad("CQMode_World::ReadWorldHeader", kWorldReadTooOld);
        return 0;
    }
    if (version > 220) {
        StopLoad("CQMode_World::ReadWorldHeader", kWorldReadTooNew);
        return 0;
    }
    if (format != 2) {
        StopLoad("CQMode_World::ReadWorldHeader", kWorldReadOldFormat);
        return 0;
    }
    // The header's own instance is a record of the current format too: its values come
    // without names (set later, the instance read names that are not there and the stream
    // lost its place).
    reader.flags |= kWorldReadCurrentFormat;
    worldInstance = reader.ReadEntityInstance(this, 1, 0, nullptr);
    OnHeaderRead();
    poolSizeThousands = reader.ReadInt();
    poolSize = reader.ReadInt();
    headerFloats[0] = reader.ReadFloat();
    headerFloats[1] = reader.ReadFloat();
    if (reader.RanOut()) {
        StopLoad("CQMode_World::ReadWorldHeader", 0);
        return 0;
    }
    reader.flags |= kWorldReadCurrentFormat;
    return 1;
}

int CQMode_World::SetSectorStage(int stage, CQSector* sector)
{
    sector->SetStage(stage);
    return 1;
}

void CQMode_World::OnSectorResource(CQSector* sector)
{
    // The sector takes its package id first: every activation below hands it on.
    sector->Register();
    if (sector->firstTopLevel != nullptr)
        sector->firstTopLevel->ActivateRing(this);
    if (sector != firstSector)
        return;
    const int32_t firstPackage = sector->GetPackageId();
    BindShadowBuffers(firstPackage);
    if (worldInstance != nullptr && !worldInstanceActive) {
        worldInstance->Activate(this, firstPackage, firstPackage);
        worldInstanceActive = true;
    }
    ActivateWorldObjects(firstPackage);
}

int CQMode_World::StageSectors()
{
    const uint64_t start = bGetTicks();
    while (loadStage <= kWorldLastStage) {
        if (sectorsLinked == 0 && loadStage >= kWorldLinkStage) {
            while (sectorCursor < sectors.Count()) {
                OnSectorResource(sectors[sectorCursor++]);
                if (OverBudget(start))
                    return 0;
            }
            sectorCursor = 0;
            sectorsLinked = 1;
        }
        while (sectorCursor < sectors.Count()) {
            SetSectorStage(loadStage, sectors[sectorCursor++]);
            if (OverBudget(start))
                return 0;
        }
        RunWorldObjectStage(loadStage);
        sectorCursor = 0;
        ++loadStage;
    }
    if (sectorsLinked != 0)
        return 1;
    while (sectorCursor < sectors.Count()) {
        OnSectorResource(sectors[sectorCursor++]);
        if (OverBudget(start))
            return 0;
    }
    sectorsLinked = 1;
    return 1;
}

int CQMode_World::RequestListedPackages()
{
    CQPackageHandler* handler = g_packageHandler;
    if (handler == nullptr || extraPackageList[0] == 0)
        return 1;
    if (listedPackages[0] == nullptr) {
        const char* at = extraPackageList;
        int kept = 0;
        for (int n = 0; n < kWorldExtraPackages; ++n) {
            while (*at == ' ')
                ++at;
            if (*at == 0)
                break;
            char name[kWorldExtraListLength];
            int length = 0;
            while (at[length] != 0 && at[length] != ' ' && length < kWorldExtraListLength - 1) {
                name[length] = at[length];
                ++length;
            }
            name[length] = 0;
            at += length;
            while (*at != 0 && *at != ' ')
                ++at;
            // A listed package lies beside the world's own packages: a bare name is looked for
            // in the world's folder, as the sectors' packages are; a name with a folder of its
            // own is taken as it is. A name cut to fit could open another file: one too long is
            // left out.
            char path[kPackageNameCapacity];
            const char* from = std::strpbrk(name, "\\/") == nullptr ? folder : "";
            if (bkSnprintf(path, int(sizeof path), "%s%s", from, name) < 0) {
                bkMessage("CQMode_World::RequestListedPackages: listed package \"%s%s\" has a name longer than %d "
                          "characters; the world loads without it\n",
                          from, name, kPackageNameCapacity - 1);
                continue;
            }
            listedPackages[kept] = handler->RequestPackage(path, kWorldPackagePriority, this, 0, 1, nullptr);
            if (listedPackages[kept] != nullptr)
                ++kept;
        }
    }
    for (PackageRecord* record : listedPackages)
        if (record != nullptr && record->state != kPackageLoaded && !PackageCannotArrive(record))
            return 0;
    // An extra package is not part of the world: one whose file is not there or whose read
    // failed is left out, said once, rather than held for a read that never comes.
    for (PackageRecord* record : listedPackages)
        if (record != nullptr && record->state != kPackageLoaded && PackageCannotArrive(record))
            bkMessage("CQMode_World::RequestListedPackages: listed package \"%s\" cannot arrive; the world "
                      "loads without it\n",
                      record->name);
    return 1;
}

void CQMode_World::SetExtraPackages(const char* const* names, int count)
{
    CQPackageHandler* handler = g_packageHandler;
    if (handler == nullptr)
        return;
    if (count < 0)
        count = 0;
    if (count > kWorldExtraPackages)
        count = kWorldExtraPackages;
    uint32_t wanted[kWorldExtraPackages] = {};
    bool held[kWorldExtraPackages] = {};
    for (int i = 0; i < count; ++i)
        wanted[i] = names[i] != nullptr ? HashName(names[i]) : 0;
    for (PackageRecord*& record : runtimePackages) {
        if (record == nullptr)
            continue;
        const uint32_t hash = HashName(record->name);
        bool keep = false;
        for (int i = 0; i < count && !keep; ++i) {
            if (!held[i] && wanted[i] != 0 && wanted[i] == hash) {
                held[i] = true;
                keep = true;
            }
        }
        if (keep)
            continue;
        record->flags |= kRecReleaseWhenUnused;
        handler->RequestPackageRecord(record, 0, this, 1, nullptr);
        record = nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (held[i] || wanted[i] == 0 || names[i][0] == 0)
            continue;
        PackageRecord** slot = nullptr;
        for (PackageRecord*& record : runtimePackages)
            if (slot == nullptr && record == nullptr)
                slot = &record;
        if (slot == nullptr)
            break;
        *slot = handler->RequestPackage(names[i], kWorldPackagePriority, this, 0, 1, nullptr);
        if (*slot != nullptr && audioPackageName[0] != 0)
            (*slot)->SetReservedGroup(HashName(audioPackageName));
    }
}

// Each object goes through its own class's instance (its values were laid out by that class);
// neighbouring objects of one class share one instance.
template <typename Fn>
void CQMode_World::EachWorldObjectWithClass(Fn&& fn)
{
    CQEntityClass* instance = nullptr;
    uint32_t instanceClass = 0;
    for (uint32_t i = 0; i < worldObjects.Count(); ++i) {
        const WorldObjectEntry& entry = worldObjects[i];
        if (entry.object == nullptr)
            continue;
        if (instance == nullptr || instanceClass != entry.classHash) {
            if (instance != nullptr)
                instance->Release();
            instance = referenceData->GetInstance(entry.classHash);
            instanceClass = entry.classHash;
        }
        fn(entry, instance);
    }
    if (instance != nullptr)
        instance->Release();
}

void CQMode_World::RunWorldObjectStage(int stage)
{
    if (referenceData == nullptr)
        return;
    EachWorldObjectWithClass([&](const WorldObjectEntry& entry, CQEntityClass* instance) {
        if (instance != nullptr)
            EntityData::Resolve(entry.object, instance, this, nullptr, uint32_t(stage));
    });
}

void CQMode_World::ActivateWorldObjects(int32_t firstPackage)
{
    if (referenceData == nullptr || worldObjectsActive)
        return;
    worldObjectsActive = true;
    EachWorldObjectWithClass([&](const WorldObjectEntry& entry, CQEntityClass* instance) {
        // Before stage 1 the object still holds its node's name hash, not the node.
        CQWorldNode* node = loadStage < 1 ? FindNodeByHash(uint32_t(entry.object->nodeWord))
                                          : reinterpret_cast<CQWorldNode*>(entry.object->nodeWord);
        const int32_t nodePackage =
            node != nullptr && node->Sector() != nullptr ? node->Sector()->GetPackageId() : firstPackage;
        EntityData::Acquire(entry.object, instance, this, firstPackage, nodePackage);
    });
}

void CQMode_World::DeactivateWorldObjects()
{
    if (!worldObjectsActive)
        return;
    worldObjectsActive = false;
    if (referenceData == nullptr)
        return;
    EachWorldObjectWithClass([](const WorldObjectEntry& entry, CQEntityClass* instance) {
        EntityData::Release(entry.object, instance);
    });
}

void CQMode_World::DeactivateLinked()
{
    for (uint32_t i = 0; i < sectors.Count(); ++i)
        if (sectors[i]->firstTopLevel != nullptr)
            sectors[i]->firstTopLevel->DeactivateRing();
    DeactivateWorldObjects();
    ReleaseResources();
}

void CQMode_World::AllocateFrameData()
{
    if (vertexArraySizes[0] > 0)
        vertexArrays[0].Init(1, uint32_t(vertexArraySizes[0]));
    if (vertexArraySizes[1] > 0)
        vertexArrays[1].Init(0, uint32_t(vertexArraySizes[1]));
    currentVertexArray = SecondVertexArray();
    if ((worldFlags & kWorldClosing) == 0)
        ReservePackageSlots();
    RequestWantedSectorPackages();
    if (currentSector == nullptr)
        SetCurrentSector(firstSector);
    PrepareWorldReferences(this);
    if (worldFlags & kWorldHasReflectionPlanes)
        AllocReflectionTargets(this);
    worldFlags &= ~(kWorldClosing | kWorldHasAdverts);
    for (uint32_t i = 0; i < worldObjects.Count(); ++i)
        if (worldObjects[i].object != nullptr && worldObjects[i].typeHash == kAdvertObjectClass)
            worldFlags |= kWorldHasAdverts;
}

void CQMode_World::ReservePackageSlots()
{
    CQPackageHandler* handler = g_packageHandler;
    if (handler == nullptr)
        return;
    if (SlotKindReserves(reservationKinds[0]))
        handler->AllocReservedSlot(1, slotSizes[0], slotNames[0], 0, 0, bkFindHeap(reservationHeapHashes[0]));
    if (SlotKindReserves(reservationKinds[1]))
        handler->AllocReservedSlot(secondSlotCount, slotSizes[1], slotNames[1],
                                   reservationKinds[1] == kSlotReserveOneBlock ? 1 : 0, 0,
                                   bkFindHeap(reservationHeapHashes[1]));
    if (audioKind == kSlotReserve)
        handler->AllocReservedSlot(audioSlotCount, audioSlotSize, audioPackageName, 0, 1, nullptr);
}

void CQMode_World::RequestWantedSectorPackages()
{
    CQPackageHandler* handler = g_packageHandler;
    if (handler == nullptr)
        return;
    const bool perSector = (worldFlags & kWorldPerSectorPackages) != 0;
    for (uint32_t i = 0; i < sectors.Count(); ++i) {
        CQSector* sector = sectors[i];
        if (perSector ? (sector->sectorFlags & kSectorWanted) == 0 : sector != firstSector)
            continue;
        PackageRecord* record =
            handler->FindOrCreatePackage(sector->packageName, 1, int32_t(sector->packedSize), sector->language,
                                         int32_t(sector->packedPosition));
        sector->packageRecord = record;
        if (record == nullptr)
            continue;
        record->SwitchLanguage((worldFlags & kWorldLanguageVariants) ? 1 : 0,
                               sector->language != bkGetLanguage() ? 1 : 0);
        // The first sector's package of a world without per-sector packages is always marked
        // and always goes into its group: it holds the whole world.
        if (!perSector || (worldFlags & kWorldPackagesMarked) != 0)
            record->flags |= kRecSectorFlag400;
        const bool grouped =
            !perSector || ((sector->sectorFlags & kSectorReservedGroup) != 0 && (worldFlags & kWorldClosing) == 0);
        uint32_t group = 0;
        if (grouped && sector->GetReservedGroupKey(&group))
            record->SetReservedGroup(group);
        // A refused request leaves the sector without a record, which ends the load's wait
        // with its message instead of waiting for a read nobody asked for.
        sector->packageRecord = sector->RequestPackage(kWorldPackagePriority);
    }
}

int CQMode_World::UpdateLoading(int wait)
{
    if (wait == 0 && LoadState() != kWorldLoadRunning)
        return 0;
    CQPackageHandler* handler = g_packageHandler;
    if (handler == nullptr)
        return 1;
    for (PackageRecord* record : listedPackages)
        if (record != nullptr && record->state != kPackageLoaded && (record->flags & kPackageReadyMask) == 0 &&
            !PackageCannotArrive(record))
            return 0;
    const uint64_t start = bGetTicks();
    for (;;) {
        bool ready = true;
        for (uint32_t i = 0; i < sectors.Count() && ready; ++i) {
            CQSector* sector = sectors[i];
            if ((sector->sectorFlags & kSectorWanted) == 0 || sector->IsLoaded())
                continue;
            ready = false;
            // Waiting only pumps the handler: a package nobody asked for, one whose file is
            // not there, or one whose read failed (off the load lists until asked for again)
            // never arrives, and the wait below would never end. A load stops on it; a
            // running world is only told it is not ready.
            const PackageRecord* record = sector->GetPackageRecord();
            if (record == nullptr || PackageCannotArrive(record)) {
                if (LoadState() == kWorldLoadFinishing) {
                    bkMessage("CQMode_World::UpdateLoading: sector \"%s\" wants package \"%s\", which cannot "
                              "arrive\n",
                              sector->sectorName, record != nullptr ? record->name : sector->packageName);
                    StopLoad("CQMode_World::UpdateLoading", kWorldReadResourceMissing);
                }
                return 0;
            }
        }
        if (ready)
            return 1;
        // Without a budget this waits for the packages, but never past the engine's quit.
        if (fixupBudgetMs > 0.0f ? OverBudget(start) : (g_application == nullptr || g_application->quit != 0))
            return 0;
        handler->Update();
    }
}

int CQMode_World::FinishLoading()
{
    if (UpdateLoading(1) == 0)
        return 0;
    const int stage = 0;
    OnLoadStage(stage);
    for (uint32_t i = 0; i < sectors.Count(); ++i)
        sectors[i]->OnWorldStage(stage);
    SetLoadState(kWorldLoadReady);
    return 1;
}
