// Times the world's gather on a generated maze: a grid of rooms, each in a sector of its own
// with a number of drawn nodes, every pair of neighbouring rooms joined by a door (a portal our
// writer's record describes). The camera stands in a corner room looking along the grid; the
// portal walk reaches only the rooms it sees through the doors, and the gather then visits
// only their sectors. The same world with portal visibility switched off visits every sector.
// Target: the gather with portals costs at most 0.3x the gather without. Best of several
// rounds.

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "display/views/views.h"
#include "engine/registry/data_reader.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/room_portal_writer.h"
#include "support/test_world.h"

namespace {

constexpr int kColumns = 20;
constexpr int kRows = 15;
constexpr int kNodesPerRoom = 20;
constexpr float kCell = 10.0f;
constexpr float kDoorHalfWidth = 1.5f;
constexpr float kEyeX = 4.0f;
constexpr float kEyeZ = 1.0f;
constexpr float kCameraYaw = 0.3f;
constexpr int kRounds = 7;
constexpr int kFrames = 200;

// A node with an opaque draw.
class Drawn : public CQBehaviour {
public:
    explicit Drawn(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindUser) {}
};

std::vector<uint8_t> Record(const std::function<void(test_support::DesignerDataWriter&)>& write)
{
    test_support::DesignerDataWriter out(true);
    write(out);
    return out.Bytes();
}

template <class Behaviour, class Write>
void ReadFrom(Behaviour* behaviour, Write write)
{
    const std::vector<uint8_t> bytes = Record(write);
    CQDataReader reader;
    reader.StartStream(bytes.data(), bytes.size());
    behaviour->ReadRecord(reader);
}

std::string RoomName(int column, int row)
{
    return "Room" + std::to_string(column) + "_" + std::to_string(row);
}

CQWorldNode* PlacedNode(CQSector* sector, float x, float y, float z, int renderable)
{
    CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, renderable);
    auto* transform = new Transform(0);
    const Vector3 position = {x, y, z, 1.0f};
    transform->Set(0, nullptr, &position);
    node->TransformField() = transform;
    return node;
}

struct Maze {
    test_support::TestWorld world{"Maze"};
    std::vector<CQBehaviourRoom*> rooms;
    int portals = 0;
};

// A door between two rooms: on the plane x = const (axis 2, room B on +x) or z = const
// (axis 1, room B on -z).
void AddDoor(Maze& maze, CQSector* sector, const std::string& roomA, const std::string& roomB, int axis, float x,
             float z)
{
    CQWorldNode* node = PlacedNode(sector, x, 0.0f, z, 0);
    auto* portal = new CQBehaviourPortal(nullptr);
    node->AddBehaviour(portal);
    test_support::PortalRecord record;
    for (auto& r : record.rectangles) {
        r[0] = -kDoorHalfWidth;
        r[1] = -2.0f;
        r[2] = kDoorHalfWidth;
        r[3] = 2.0f;
    }
    record.axis = axis;
    record.roomA = roomA;
    record.roomB = roomB;
    ReadFrom(portal, [&](test_support::DesignerDataWriter& out) { test_support::WritePortal(out, record); });
    portal->ResolveRooms(&maze.world);
    ++maze.portals;
}

void Build(Maze& maze)
{
    maze.world.renderItems.Allocate(kColumns * kRows * kNodesPerRoom + 16);
    maze.world.AllocateVisibility();
    std::vector<CQSector*> sectors;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const std::string name = RoomName(column, row);
            CQSector* sector = maze.world.MakeSector(name.c_str(), int32_t(sectors.size()) + 1);
            sector->sectorFlags |= kSectorActive | kSectorLoadedWithoutPackage;
            sectors.push_back(sector);
            const float x0 = kCell * float(column);
            const float z0 = kCell * float(row);
            CQWorldNode* roomNode = PlacedNode(sector, x0 + kCell / 2, 0.0f, z0 + kCell / 2, 0);
            maze.world.Name(roomNode, HashName(name.c_str()));
            auto* room = new CQBehaviourRoom(nullptr);
            roomNode->AddBehaviour(room);
            ReadFrom(room, [](test_support::DesignerDataWriter& out) { test_support::WriteRoom(out, {}); });
            maze.rooms.push_back(room);
            for (int i = 0; i < kNodesPerRoom; ++i) {
                CQWorldNode* node = PlacedNode(sector, x0 + 1.0f + float(i % 5) * 2.0f, 0.0f,
                                               z0 + 1.0f + float(i / 5) * 2.0f, 1);
                node->GetOrCreateRenderInfo();
                auto* drawn = new Drawn(nullptr);
                node->AddBehaviour(drawn);
                drawn->SetCallbackFlags(0x8, 0x8, 1, 0, 1);
                node->StateFlags() |= kNodeStateVisible;
            }
        }
    }
    // Doors on the east and north side of every room that has a neighbour there.
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            CQSector* sector = sectors[size_t(row * kColumns + column)];
            const float x0 = kCell * float(column);
            const float z0 = kCell * float(row);
            if (column + 1 < kColumns)
                AddDoor(maze, sector, RoomName(column, row), RoomName(column + 1, row), 2, x0 + kCell,
                        z0 + kCell / 2);
            if (row + 1 < kRows)
                AddDoor(maze, sector, RoomName(column, row + 1), RoomName(column, row), 1, x0 + kCell / 2,
                        z0 + kCell);
        }
    }
    for (CQSector* sector : sectors)
        sector->Refresh();
}

// One frame's visibility and gather, with the stale items let go.
void Gather(Maze& maze)
{
    CQMode_World& world = maze.world;
    world.ComputeVisibility(0);
    world.GatherVisible();
    PrepareWorldRenderItems(&world);
}

} // namespace

int main()
{
    test_support::BehaviourFixture fixture(250);
    Maze maze;
    Build(maze);
    CQMode_World& world = maze.world;
    // The camera in the south-west room, looking a little east of north into the grid.
    bdInitViewState();
    const float s = std::sin(kCameraYaw);
    const float c = std::cos(kCameraYaw);
    const Matrix44 camera = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {kEyeX, 0.0f, kEyeZ, 1}}};
    bdSetCameraMatrix(camera);
    bdSetNearFarPlanes(0.5f, 1000.0f);
    bdSetFieldOfView(1.2f, 0.9f);
    world.currentRoom = maze.rooms[0];
    world.cameraPosition = {kEyeX, 0.0f, kEyeZ, 1.0f};

    Gather(maze);
    const int reached = world.visibility->recordCount;
    const int sectorsSeen = world.visibility->sectors.count;
    const double withPortals = BestSecondsPerRun(kRounds, kFrames, [&] { Gather(maze); });
    world.worldFlags &= ~kWorldPortalVisibilityOn;
    const double without = BestSecondsPerRun(kRounds, kFrames, [&] { Gather(maze); });

    const int rooms = int(maze.rooms.size());
    std::printf("maze of %d rooms (%d x %d), %d doors, %d drawn nodes a room\n", rooms, kColumns, kRows, maze.portals,
                kNodesPerRoom);
    std::printf("rooms reached by the walk: %d (%.0f %%)%s, sectors gathered: %d\n", reached,
                100.0 * reached / rooms, reached == kViewRecordCount ? ", every view record used" : "",
                sectorsSeen);
    std::printf("gather with portals    %8.2f us\n", withPortals * 1e6);
    std::printf("gather without portals %8.2f us\n", without * 1e6);
    std::printf("with / without %.3f (target 0.3 or below)\n", withPortals / without);
    return 0;
}
