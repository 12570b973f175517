#include "engine/features/world/world_features.h"

#include <cstring>

#include "engine/core/current_world.h"
#include "engine/core/mode_stack.h"
#include "engine/designer/action_context.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr char kFolderSeparator = '\\';

// The asset's name, terminated whatever the data held.
struct AssetNameText {
    explicit AssetNameText(const NamedAssetValue& value)
    {
        std::memcpy(text, value.name, sizeof value.name);
        text[sizeof value.name] = '\0';
    }
    char text[kNameTextLength + 1];
};

char FoldAsciiCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// True when the world's folder and name together read as `name`, A-Z in either case. The
// folder is empty or ends in a backslash, so "levels\\" and "arena" read as "levels\\arena".
bool WorldNamed(const CQMode_World* world, const char* name)
{
    const char* parts[2] = {world->folder, world->worldName};
    const char* given = name;
    for (const char* part : parts) {
        for (const char* c = part; *c != '\0'; ++c, ++given) {
            if (*given == '\0' || FoldAsciiCase(*c) != FoldAsciiCase(*given))
                return false;
        }
    }
    return *given == '\0';
}

// The sector a sector reference names: the one bound into it, else the one of its name in
// the current world.
CQSector* ReferencedSector(const NodeValue& reference)
{
    if (reference.handle != nullptr)
        return static_cast<CQSector*>(reference.handle);
    CQMode_World* world = GetCurrentWorld();
    return world != nullptr && reference.nameHash != 0 ? world->FindSectorByHash(reference.nameHash) : nullptr;
}

// A behaviour of that kind is only taken when it is of the class the kind stands for.
template <class Behaviour>
Behaviour* BehaviourOfClass(CQBehaviour* found, const char* className)
{
    if (found == nullptr || !found->IsA(HashName(className)))
        return nullptr;
    return static_cast<Behaviour*>(found);
}

CQBehaviourRoom* RoomOfNode(CQWorldNode* node)
{
    if (node == nullptr)
        return nullptr;
    CQBehaviour* room = node->Room() != nullptr ? node->Room() : node->GetBehaviour(kBehaviourKindRoom);
    return BehaviourOfClass<CQBehaviourRoom>(room, "CQBehaviourRoom");
}

CQBehaviourPortal* PortalOf(CQFunctionActionParms* instance, NodeValue* reference)
{
    CQBehaviour* found = FindNodeValueBehaviour(reference, kBehaviourKindPortal, FeatureActionNode(instance));
    return BehaviourOfClass<CQBehaviourPortal>(found, "CQBehaviourPortal");
}

// The world a node's sector belongs to now, or null.
CQMode_World* WorldOfNode(const CQWorldNode* node)
{
    const CQSector* sector = node != nullptr ? node->Sector() : nullptr;
    return sector != nullptr ? sector->world : nullptr;
}

} // namespace

int ExecuteLoadWorld(CQFunctionActionParms* instance)
{
    AssetNameText name(FeatureParamsOf<faLoadWorld>(instance).world);
    char* split = std::strrchr(name.text, kFolderSeparator);
    const char* world = split != nullptr ? split + 1 : name.text;
    // A nameless world would be pushed with nothing to load.
    if (world[0] == '\0')
        return 0;
    if (split == nullptr) {
        OpenWorld(nullptr, 0, world, nullptr, kWorldOpenLoadAction);
        return 0;
    }
    *split = '\0';
    OpenWorld(nullptr, 0, world, name.text, kWorldOpenLoadAction);
    return 0;
}

int ExecuteCloseWorld(CQFunctionActionParms* instance)
{
    if (g_modeStack == nullptr)
        return 0;
    const AssetNameText name(FeatureParamsOf<faCloseWorld>(instance).world);
    CQMode* closing = nullptr;
    if (name.text[0] == '\0') {
        closing = GetCurrentWorld();
    } else {
        for (int i = 0; i < g_modeStack->Count() && closing == nullptr; ++i) {
            CQMode* mode = g_modeStack->At(i);
            if (mode != nullptr && (mode->modeFlags & kModeFlagWorld) != 0 &&
                WorldNamed(static_cast<CQMode_World*>(mode), name.text))
                closing = mode;
        }
    }
    // The stack itself refuses a removal already queued.
    if (closing != nullptr)
        g_modeStack->QueueRemove(closing, 0);
    return 0;
}

int ExecuteForceSectorLoaded(CQFunctionActionParms* instance)
{
    const ForceSectorParams& p = FeatureParamsOf<faForceSectorLoaded>(instance);
    if (CQSector* sector = ReferencedSector(p.sector))
        sector->SetAlwaysWanted(p.forced != 0 ? 1 : 0);
    return 0;
}

int ExecuteLoadRequiredSectors(CQFunctionActionParms* instance)
{
    NodeOnlyParams& p = FeatureParamsOf<faLoadRequiredSectors>(instance);
    CQBehaviour* found = FindNodeValueBehaviour(&p.node, kBehaviourKindRoom, FeatureActionNode(instance));
    CQBehaviourRoom* room = BehaviourOfClass<CQBehaviourRoom>(found, "CQBehaviourRoom");
    CQMode_World* world = WorldOfNode(FeatureActionNode(instance));
    if (room != nullptr && world != nullptr)
        world->ApplyRoomSectors(room);
    return 0;
}

int ExecuteSetSectorsRequiredForRoom(CQFunctionActionParms* instance)
{
    SectorsForRoomParams& p = FeatureParamsOf<faSetSectorsRequiredForRoom>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.room);
    CQBehaviourRoom* room = RoomOfNode(node);
    if (room == nullptr)
        return 0;
    const NodeValue* references[kRoomSectorReferences] = {&p.sector1, &p.sector2, &p.sector3, &p.sector4};
    CQSector* sectors[kRoomSectorReferences] = {};
    int count = 0;
    for (const NodeValue* reference : references) {
        if (CQSector* sector = ReferencedSector(*reference))
            sectors[count++] = sector;
    }
    room->SetSectors(sectors, count);
    CQMode_World* world = WorldOfNode(node);
    if (world != nullptr && world->currentRoom == room) {
        // The world's view of its current room's list must follow the new list, or letting
        // go of a forced sector would test the old one.
        world->currentRoomSectors = room->sectors;
        world->currentRoomSectorCount = room->sectorCount;
        world->ApplyRoomSectors(room);
    }
    return 0;
}

int ExecuteMakePortalPassable(CQFunctionActionParms* instance)
{
    PortalSwitchParams& p = FeatureParamsOf<faMakePortalPassable>(instance);
    if (CQBehaviourPortal* portal = PortalOf(instance, &p.portal))
        portal->SetPassable(p.on != 0);
    return 0;
}

int ExecuteMakePortalTransparent(CQFunctionActionParms* instance)
{
    PortalSwitchParams& p = FeatureParamsOf<faMakePortalTransparent>(instance);
    if (CQBehaviourPortal* portal = PortalOf(instance, &p.portal))
        portal->SetTransparent(p.on != 0);
    return 0;
}

FeatureParamList WorldAssetParamList()
{
    static const FeatureParam params[] = {
        {HashName("world"), uint16_t(offsetof(WorldAssetParams, world)), kPropAsset, 1, kAssetFlagName},
    };
    return ParamsOf(params);
}

FeatureParamList ForceSectorLoadedParamList()
{
    using P = ForceSectorParams;
    static const FeatureParam params[] = {
        // A sector reference: once bound its handle holds the sector.
        {HashName("sector"), uint16_t(offsetof(P, sector)), kPropNode, 1, kAttrFlag40},
        ENGINE_FEATURE_KEYED_PARAM(P, forced, "forceloaded", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList LoadRequiredSectorsParamList()
{
    static const FeatureParam params[] = {ENGINE_FEATURE_KEYED_PARAM(NodeOnlyParams, node, "roomnode", kPropNode)};
    return ParamsOf(params);
}

FeatureParamList SetSectorsRequiredForRoomParamList()
{
    using P = SectorsForRoomParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, room, "roomnode", kPropNode),
        {HashName("sector1"), uint16_t(offsetof(P, sector1)), kPropNode, 1, kAttrFlag40},
        {HashName("sector2"), uint16_t(offsetof(P, sector2)), kPropNode, 1, kAttrFlag40},
        {HashName("sector3"), uint16_t(offsetof(P, sector3)), kPropNode, 1, kAttrFlag40},
        {HashName("sector4"), uint16_t(offsetof(P, sector4)), kPropNode, 1, kAttrFlag40},
    };
    return ParamsOf(params);
}

FeatureParamList PortalSwitchParamList()
{
    using P = PortalSwitchParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, portal, "portalnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, on, "switch", kPropByteBool),
    };
    return ParamsOf(params);
}
