#pragma once
// The world mode as its sectors and nodes meet it: the world's flags and phase, its folder
// and name, its sector list with the first and current sector, the pending-delete list and
// the stack of current worlds. The world's loading, frame and drawing build on this class.

#include "engine/core/mode.h"
#include "engine/resources/package_handler.h"
#include "engine/world/node_data_pools.h"
#include "maths/array.h"

#include <cstdint>

class CQSector;
class WorldReferenceStore;
class CQWorldNode;

// World flags.
constexpr uint32_t kWorldPerSectorPackages = 0x1;
constexpr uint32_t kWorldNoCollisionNodes = 0x2;
constexpr uint32_t kWorldLanguageVariants = 0x10;
constexpr uint32_t kWorldClosing = 0x1000;
constexpr uint32_t kWorldReflectionPlanes = 0x200000;

// World phases: idle between frames, the frame steps 0 to 8 while a frame runs.
constexpr int32_t kWorldPhaseIdle = 11;
constexpr int32_t kWorldPhaseSectorUpdateBegin = 0;
constexpr int32_t kWorldPhaseLastFrameStep = 8;

constexpr int kWorldFolderLength = 128;
constexpr int kWorldNameLength = 64;
constexpr int kWorldSlotNameLength = 32;

class CQMode_World : public CQMode, public PackageOwner {
public:
    explicit CQMode_World(const char* name);
    ~CQMode_World() override;

    // Appends the sector to the sector list; the first sector appended becomes the first.
    void AddSector(CQSector* sector);
    // Takes every entry of the sector out of the list; forgets it as first or current sector.
    void RemoveSector(CQSector* sector);
    uint32_t SectorCount() const { return sectors.Count(); }
    CQSector* SectorAt(uint32_t index) const { return sectors[index]; }

    // True while a frame step runs: nodes given up then wait in the pending-delete list.
    bool InFrameStep() const { return phase >= kWorldPhaseSectorUpdateBegin && phase <= kWorldPhaseLastFrameStep; }
    // Releases the queued nodes, newest first; nodes queued meanwhile are released too.
    void ProcessDeleteQueue();

    // The world's node of that name hash; none until the world files node names.
    virtual CQWorldNode* FindNodeByHash(uint32_t nameHash);

    uint32_t worldFlags = 0;
    int32_t phase = kWorldPhaseIdle;
    char folder[kWorldFolderLength] = {};
    char worldName[kWorldNameLength] = {};
    CQSector* firstSector = nullptr;
    CQSector* currentSector = nullptr;
    CQNodeHandle pendingDelete = kNoNode;
    // Set whenever a sector's node lists change.
    int32_t listsChanged = 0;
    // Reserved-group kinds and slot names of the first and the other sectors' packages.
    int32_t reservationKinds[2] = {};
    char slotNames[2][kWorldSlotNameLength] = {};
    // Sectors listed by the current room; null with a count of 0 when no room is current.
    bool hasCurrentRoom = false;
    CQSector* const* currentRoomSectors = nullptr;
    int32_t currentRoomSectorCount = 0;
    // The world's reference data: the entity-class instances its designer data names.
    WorldReferenceStore* referenceData = nullptr;

private:
    CQArray<CQSector*, ArrayAllocDefaultHeap> sectors;
};

// The world whose callbacks run now (null outside any); a stack of 16.
constexpr int kCurrentWorldDepth = 16;
CQMode_World* GetCurrentWorld();
void PushCurrentWorld(CQMode_World* world);
void PopCurrentWorld();
