#pragma once
// Services of subsystems above the kernel that the package code calls: the sound layer's
// lip-sync step and the display and collision work that finishes a streamed section. Each
// does nothing (or answers 0) unless that subsystem installs a hook.

#include <cstdint>

struct Package;
struct StreamedSection;

namespace package_detail {

struct PackageHooks {
    // The sound layer's lip-sync step that runs before the LIPS resources; returns a count.
    int (*lipSyncStep)(Package* package) = nullptr;
    // Finishing a streamed section: vertex and index buffer unlock, collision mesh.
    void (*unlockVertexBuffer)(StreamedSection* section) = nullptr;
    void (*unlockIndexBuffer)(StreamedSection* section) = nullptr;
    void (*finishCollisionMesh)(StreamedSection* section) = nullptr;
};

// Installs a set of hooks (null restores the defaults); returns the previous set.
PackageHooks SetHooks(const PackageHooks& hooks);

int LipSyncStep(Package* package);
void UnlockVertexBuffer(StreamedSection* section);
void UnlockIndexBuffer(StreamedSection* section);
void FinishCollisionMesh(StreamedSection* section);

} // namespace package_detail
