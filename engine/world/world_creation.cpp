// Opening worlds by name and building worlds without a file: the world-open function and the
// world class name, the world's name and folder, and code-built worlds.

#include "engine/world/world_creation.h"

#include "engine/core/mode_stack.h"
#include "engine/resources/small_resources.h"
#include "engine/world/light_set.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"

#include <cctype>
#include <cstring>

namespace {

char g_worldClassName[kWorldClassNameLength] = "CQMode_World";
WorldOpenFunction g_worldOpen = CreateWorldMode;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Copies at most `length` characters of the text and a terminator.
void CopyCut(char* to, const char* from, size_t length)
{
    size_t n = 0;
    while (n < length && from[n] != 0)
        ++n;
    std::memcpy(to, from, n);
    to[n] = 0;
}

constexpr uint32_t kCodeSectorFlags = kSectorVisible | kSectorStreamed | kSectorInactiveUntilLoaded |
                                      kSectorLoadedWithoutPackage | kSectorInActiveSet | kSectorActive;
constexpr uint32_t kCodeFirstSectorFlags = kSectorFirst | kSectorNoPortalVisibility | kSectorAlwaysWanted;
constexpr uint8_t kCodeSectorAmbient = 40;
constexpr uint8_t kCodeSectorColour = 127;
constexpr float kCodeWorldFloat = 100.0f;

} // namespace

void SetWorldClassName(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return;
    CopyCut(g_worldClassName, name, sizeof g_worldClassName - 1);
}

const char* WorldClassName()
{
    return g_worldClassName;
}

WorldOpenFunction SetWorldOpenFunction(WorldOpenFunction function)
{
    const WorldOpenFunction previous = g_worldOpen;
    g_worldOpen = function != nullptr ? function : CreateWorldMode;
    return previous;
}

CQMode_World* OpenWorld(WorldCreator* creator, uint32_t classHash, const char* name, const char* folder, int type)
{
    return g_worldOpen(creator, classHash, name, folder, type);
}

CQMode_World* CreateWorldMode(WorldCreator* creator, uint32_t classHash, const char* name, const char* folder,
                              int type)
{
    CQModeStack* stack = g_modeStack;
    if (stack == nullptr) {
        bkMessage("CreateWorldMode: no mode stack; world \"%s\" not opened\n", name != nullptr ? name : "");
        return nullptr;
    }
    CQMode* mode = nullptr;
    if (creator != nullptr && creator->create != nullptr) {
        mode = creator->create("Unknown", 0, 0, creator);
        if (mode != nullptr && stack->QueuePushMode(nullptr, mode, kModePushAbove, 0) == 0) {
            mode->Release();
            return nullptr;
        }
    } else {
        const uint32_t configured = HashName(g_worldClassName);
        const uint32_t hash = classHash != 0 ? classHash : configured;
        mode = stack->PushModeByHash(nullptr, hash, kModePushAbove, 0);
        // An unknown class falls back to the configured one.
        if (mode == nullptr && hash != configured)
            mode = stack->PushModeByHash(nullptr, configured, kModePushAbove, 0);
    }
    if (mode == nullptr)
        return nullptr;
    // A mode that is not a world is pushed as it is; only worlds are named.
    if ((mode->modeFlags & kModeFlagWorld) == 0)
        return nullptr;
    auto* world = static_cast<CQMode_World*>(mode);
    if (name == nullptr || name[0] == 0)
        return nullptr;
    if (type == kWorldOpenKeepReservations)
        world->worldFlags &= ~kWorldClosing;
    else if (type == kWorldOpenNoReservations)
        world->worldFlags |= kWorldClosing;
    world->SetWorldName(name, folder != nullptr ? folder : "", 0);
    return world;
}

void CQMode_World::SetWorldName(const char* name, const char* folderName, int)
{
    char work[kWorldNameWorkLength];
    if (name == nullptr)
        name = "";
    if (folderName != nullptr && folderName[0] != 0)
        bkSnprintf(work, int(sizeof work), "%s\\%s", folderName, name);
    else
        bkSnprintf(work, int(sizeof work), "%s", name);
    for (char* c = work; *c != 0; ++c)
        *c = char(std::tolower(static_cast<unsigned char>(*c)));
    char* split = nullptr;
    for (char* c = work; *c != 0; ++c)
        if (IsSeparator(*c))
            split = c;
    CopyCut(worldName, split != nullptr ? split + 1 : work, sizeof worldName - 1);
    CopyCut(slotNames[1], worldName, kWorldSlotNameCut);
    char stem[kWorldSlotNameStem + 1];
    CopyCut(stem, worldName, kWorldSlotNameStem);
    bkSnprintf(slotNames[0], int(sizeof slotNames[0]), "%sworld", stem);
    if (split == nullptr) {
        work[0] = 0;
    } else {
        *split = 0;
        for (size_t n = std::strlen(work); n > 0 && IsSeparator(work[n - 1]); --n)
            work[n - 1] = 0;
    }
    SetWorldFolder(work);
}

void CQMode_World::CreateCodeWorld(int count)
{
    sectorsLinked = 0;
    worldFlags &= ~(kWorldPackagesMarked | kWorldOwnPool);
    reservationKinds[0] = reservationKinds[1] = 0;
    worldFloat = kCodeWorldFloat;
    declaredSectorCount = count;
    for (int i = 0; i < count; ++i) {
        char name[kSectorNameLength];
        if (i == 0)
            bkSnprintf(name, int(sizeof name), "World");
        else
            bkSnprintf(name, int(sizeof name), "CodeCreatedSector%03d", i);
        CQSector* sector = CreateSector(name, nullptr);
        if (sector == nullptr)
            break;
        bkStrCopyN(sector->sectorName, name, int(sizeof sector->sectorName));
        sector->sectorNameHash = HashName(sector->sectorName);
        sector->world = this;
        sector->homeWorld = this;
        sector->sectorFlags = kCodeSectorFlags | (i == 0 ? kCodeFirstSectorFlags : 0);
        for (uint8_t& byte : sector->ambient)
            byte = kCodeSectorAmbient;
        for (uint8_t& byte : sector->clearColour)
            byte = kCodeSectorColour;
        sector->firstTopLevel = nullptr;
        sector->nodeTree = 0;
        sector->nodeCount = 0;
        AddSector(sector);
        madeSectors.PushBack(sector);
    }
    loadStage = kWorldFirstStage;
    sectorCursor = 0;
    BuildNameTree();
    loadStage = kWorldLastStage + 1;
    if (lightSet == nullptr)
        lightSet = CreateLightSet(kCodeWorldLights, kWorldLightFadeStep);
    if (currentSector == nullptr)
        SetCurrentSector(firstSector);
    AllocateRenderLists();
    OnLoadStage(kWorldFirstStage);
    if (firstSector != nullptr)
        firstSector->OnWorldStage(kWorldFirstStage);
    SetLoadState(kWorldLoadReady);
    // Nothing is read: a load of the world package that was asked for is dropped.
    ReleaseWorldPackage();
    worldPackage = nullptr;
    if (worldResource != nullptr) {
        worldResource->Release();
        worldResource = nullptr;
    }
    references.package = referencePackage;
    references.Release(this);
    referencePackage = nullptr;
}
