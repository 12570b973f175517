#include "support/node_sector_recorder.h"

#include "engine/world/world_node.h"

namespace test_support {

std::string NodeName(const CQWorldNode* node)
{
    if (!node || node->IsNone())
        return "none";
    return std::to_string(node->pageIndex) + "/" + std::to_string(node->slot);
}

RecordingNodeSectorPort::RecordingNodeSectorPort() : previous_(SetNodeSectorPort(this)) {}

RecordingNodeSectorPort::~RecordingNodeSectorPort()
{
    SetNodeSectorPort(previous_);
}

CQMode_World* RecordingNodeSectorPort::SectorWorld(CQSector*)
{
    return world;
}

int32_t RecordingNodeSectorPort::SectorPackageId(CQSector*)
{
    return sectorPackage;
}

int32_t RecordingNodeSectorPort::FirstSectorPackageId(CQMode_World*)
{
    return firstPackage;
}

void RecordingNodeSectorPort::AddBehaviour(CQSector*, CQBehaviour*)
{
    calls.push_back("AddBehaviour");
}

void RecordingNodeSectorPort::RemoveBehaviourFromKindList(CQSector*, CQBehaviour*)
{
    calls.push_back("RemoveBehaviourFromKindList");
}

int RecordingNodeSectorPort::ListIndexOfNode(CQSector*, CQWorldNode*)
{
    return 0;
}

void RecordingNodeSectorPort::MarkListDirty(CQSector*, int list)
{
    calls.push_back("MarkListDirty " + std::to_string(list));
}

void RecordingNodeSectorPort::MarkWorldForResort(CQMode_World*)
{
    calls.push_back("MarkWorldForResort");
}

void RecordingNodeSectorPort::Refile(CQSector*, CQWorldNode* node, int mode)
{
    calls.push_back("Refile " + NodeName(node) + " " + std::to_string(mode));
}

void RecordingNodeSectorPort::QueueDelete(CQWorldNode* node)
{
    calls.push_back("QueueDelete " + NodeName(node));
}

void RecordingNodeSectorPort::DetachFromNode(CQWorldNode* node)
{
    calls.push_back("DetachFromNode " + NodeName(node));
}

void RecordingNodeSectorPort::Unlink(CQWorldNode* node)
{
    calls.push_back("Unlink " + NodeName(node));
}

void RecordingNodeSectorPort::DestroyActionList(CQWorldNode* node)
{
    calls.push_back("DestroyActionList " + NodeName(node));
}

void RecordingNodeSectorPort::Show(CQWorldNode* node, int show)
{
    calls.push_back("Show " + NodeName(node) + " " + std::to_string(show));
}

void RecordingNodeSectorPort::Enable(CQWorldNode* node, int enable)
{
    calls.push_back("Enable " + NodeName(node) + " " + std::to_string(enable));
}

int RecordingNodeSectorPort::Count(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

} // namespace test_support
