#pragma once
// The hooks the package handler and its records call for the designer user data of packages,
// which only the layers above can read: the run of animation-event actions, the entity
// instances of animation-graph user data, and the registration of the readers with the actor
// library and the display layer. Each hook may be none.

#include <cstdint>

class CQActionListEntry;

struct PackageUserDataHooks {
    int (*executeAnimEventActions)(CQActionListEntry* list, void* actor, void* node, int event) = nullptr;
    // The entity instance described by the bytes that follow the header (null: the reader's).
    void* (*readEntityInstance)(const uint8_t* data, uint32_t size, int textMode) = nullptr;
    void (*releaseEntityInstance)(void* instance) = nullptr;
    // Registration with the actor library and the display layer.
    void (*setAnimEventCallbacks)() = nullptr;
    void (*setAnimGraphCallbacks)() = nullptr;
    void (*setPostProcessCallbacks)() = nullptr;
};
PackageUserDataHooks SetPackageUserDataHooks(const PackageUserDataHooks& hooks);
const PackageUserDataHooks& GetPackageUserDataHooks();

void RegisterPackageUserDataCallbacks();
void SetRecordUserDataCallbacks();
