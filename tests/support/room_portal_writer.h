#pragma once
// The records of room and portal behaviours as a world file holds them after their nodes.

#include "support/designer_data_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct PortalRecord {
    // {u-min, v-min, u-max, v-max} of the visible opening and of the crossing opening.
    float rectangles[2][4] = {{-1.0f, -1.0f, 1.0f, 1.0f}, {-1.0f, -1.0f, 1.0f, 1.0f}};
    int32_t axis = 1;
    bool viewBToA = true;
    bool viewAToB = true;
    bool passBToA = true;
    bool passAToB = true;
    std::string roomA;
    bool stopInA = false;
    std::string roomB;
    bool stopInB = false;
    bool stopBeyond = false;
    float farDistance = 0.0f;
    float nearDistance = 0.0f;
    int32_t colour[3] = {};
};

struct OccluderRecord {
    std::string name;
    float position[3] = {};
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float width = 1.0f;
    float height = 1.0f;
    int32_t axis = 1;
};

struct RoomRecord {
    int32_t ambient[3] = {};
    bool ownAmbient = false;
    bool fog = false;
    int32_t fogColour[3] = {};
    float fog3[3] = {};
    bool ownEnvironment = false;
    int32_t clearColour[4] = {};
    int32_t portalCount = 0;
    std::vector<OccluderRecord> occluders;
    std::string simulationNode;
    std::vector<std::string> sectors;
    std::vector<std::string> instanceNames;
    // Run when the room becomes, and stops being, the world's current room.
    std::vector<StoredActionRecord> enterList;
    std::vector<StoredActionRecord> exitList;
};

void WritePortal(DesignerDataWriter& out, const PortalRecord& portal);
void WriteRoom(DesignerDataWriter& out, const RoomRecord& room);

} // namespace test_support
