#pragma once
// Services of other subsystems that the package code calls, held here until those
// subsystems arrive: each does nothing (or answers the start-up value) unless a hook is
// installed, so tests can watch the calls and the merge replaces one file. Load events and
// section reads already go to the named events and the background loader.

#include <cstdint>

struct Package;
struct StreamedSection;
struct bkFile;

namespace package_detail {

struct PackageHooks {
    // Posts a load's completion event: its parameter text and completion data.
    void (*postLoadEvent)(const char* event, const char* parameter, uint32_t code, uint32_t userValue, void* data,
                          bkFile* file) = nullptr;
    // The sound layer's lip-sync step that runs before the LIPS resources; returns a count.
    int (*lipSyncStep)(Package* package) = nullptr;
    // Queues the background read of a package's streamed sections; returns 1 when queued.
    int (*queueSectionReads)(Package* package, const char* loadEvent) = nullptr;
    // Finishing a streamed section: vertex and index buffer unlock, collision mesh.
    void (*unlockVertexBuffer)(StreamedSection* section) = nullptr;
    void (*unlockIndexBuffer)(StreamedSection* section) = nullptr;
    void (*finishCollisionMesh)(StreamedSection* section) = nullptr;
    // The current language id.
    int (*language)() = nullptr;
};

// Installs a set of hooks (null restores the defaults); returns the previous set.
PackageHooks SetHooks(const PackageHooks& hooks);

void PostLoadEvent(const char* event, const char* parameter, uint32_t code, uint32_t userValue, void* data,
                   bkFile* file);
int LipSyncStep(Package* package);
int QueueSectionReads(Package* package, const char* loadEvent);
void UnlockVertexBuffer(StreamedSection* section);
void UnlockIndexBuffer(StreamedSection* section);
void FinishCollisionMesh(StreamedSection* section);
// 1 at start until the platform's language setting exists.
int CurrentLanguage();

} // namespace package_detail
