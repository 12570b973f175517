#pragma once
// The description a node is built from at run time (CQMode_World::CreateNode). Behaviour
// classes that take more data derive their own record from it and read their fields by
// name in their ReadEntityData (a behaviour is handed the record it was created with and
// casts it to its own record type).

#include <cstdint>

class CQEntityClass;

struct NodeCreationRecord {
    // Local box: minimum x, y, z, w then maximum x, y, z, w.
    float bounds[8] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float position[3] = {};
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Render data instance; cloned for the node, never taken over.
    CQEntityClass* renderInstance = nullptr;
    uint32_t nodeFlags = 0;
    uint32_t stateFlags = 0;
    float timer = 0.0f;
    int32_t counter = 0;
    // A room node's name hash, resolved at load stage 0.
    uint32_t renderRoom = 0;
    int32_t placementPresent = 0;
    uint8_t drawLayers[4] = {};
    uint16_t lightGroups = 0;
    uint16_t passMask = 0;
    uint32_t viewportMask = 0;
    float maxDistance = 0.0f;

    // Copies the fields from the bounds through placement present and clears the render
    // instance (the copy does not hold one); the render-info fields stay as they are.
    void Copy(const NodeCreationRecord& source);
};
