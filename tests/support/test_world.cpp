#include "support/test_world.h"

#include "engine/world/world_node.h"
#include "maths/transform.h"

#include <algorithm>

namespace test_support {

TestWorld::TestWorld(const char* name) : CQMode_World(name) {}

TestWorld::~TestWorld()
{
    // Sectors that moved into this world from another are deleted by their maker.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        CQSector* sector = *it;
        if (sector->world != nullptr)
            sector->world->RemoveSector(sector);
        delete sector;
    }
}

CQSector* TestWorld::MakeSector(const char* name, int32_t packageId)
{
    auto* sector = new CQSector(name, nullptr, this);
    sector->SetPackage(packageId, 0, 1);
    AddSector(sector);
    made_.push_back(sector);
    return sector;
}

void TestWorld::Name(CQWorldNode* node, uint32_t nameHash)
{
    node->NameHashField() = nameHash;
    named[nameHash] = node;
}

CQWorldNode* TestWorld::FindNodeByHash(uint32_t nameHash)
{
    auto found = named.find(nameHash);
    return found != named.end() ? found->second : nullptr;
}

CQWorldNode* AddTopLevelNode(CQSector* sector, uint32_t nodeFlags, int renderable)
{
    CQWorldNode* node = AllocWorldNode(renderable);
    if (node == nullptr)
        return nullptr;
    node->Flags() |= nodeFlags;
    sector->AddNode(node, nullptr);
    return node;
}

CQWorldNode* AddPlacedNode(CQSector* sector, CQWorldNode* parent)
{
    CQWorldNode* node = parent == nullptr ? AddTopLevelNode(sector, 0, 1) : AllocWorldNode(1);
    if (parent != nullptr)
        sector->AddNodeUnder(node, parent);
    node->Flags() |= kNodeShown | kNodeEnabled;
    auto* transform = new Transform(0);
    transform->AddRef(0);
    node->TransformField() = transform;
    return node;
}

std::vector<CQNodeHandle> ListHandles(const CQSector* sector, int list)
{
    std::vector<CQNodeHandle> handles;
    for (CQNodeHandle at = sector->FirstHandleInList(list, kNoNode, 0); !at.IsNone();
         at = sector->NextHandleInList(list, at)) {
        handles.push_back(at);
        if (handles.size() > 100000)
            break;  // a broken ring
    }
    return handles;
}

} // namespace test_support
