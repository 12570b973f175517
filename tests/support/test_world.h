#pragma once
// A world for tests of sectors and nodes: sectors made with the package ids a test names,
// nodes found by name hash from a table the test fills, and every sector deleted with it.

#include "engine/world/sector.h"
#include "engine/world/world_mode.h"

#include <cstdint>
#include <map>
#include <vector>

namespace test_support {

class TestWorld : public CQMode_World {
public:
    explicit TestWorld(const char* name = "TestWorld");
    ~TestWorld() override;

    // A sector of this world with the given package id; the first one made is the first sector.
    CQSector* MakeSector(const char* name, int32_t packageId);
    // Files the node under its name hash for FindNodeByHash.
    void Name(CQWorldNode* node, uint32_t nameHash);
    CQWorldNode* FindNodeByHash(uint32_t nameHash) override;

    std::map<uint32_t, CQWorldNode*> named;

private:
    std::vector<CQSector*> made_;
};

// A new node (renderable or not) added at the top level of the sector, flags as given.
CQWorldNode* AddTopLevelNode(CQSector* sector, uint32_t nodeFlags = 0, int renderable = 0);

// A renderable node, shown and enabled, with a transform of its own at the origin: at the
// sector's top level, or under `parent` when one is given. The caller releases it.
CQWorldNode* AddPlacedNode(CQSector* sector, CQWorldNode* parent = nullptr);

// The handles of a sector list from its head, in ring order.
std::vector<CQNodeHandle> ListHandles(const CQSector* sector, int list);

} // namespace test_support
