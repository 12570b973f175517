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

void RecordingNodeSectorPort::ResolveAttachment(CQWorldNode* node)
{
    calls.push_back("ResolveAttachment " + NodeName(node));
}

CQActionListEntry* RecordingNodeSectorPort::ActionListOf(CQWorldNode*)
{
    return actionList;
}

void RecordingNodeSectorPort::RunPoolStage(CQWorldNode* node, CQMode_World*, int stage)
{
    calls.push_back("RunPoolStage " + NodeName(node) + " " + std::to_string(stage));
}

void RecordingNodeSectorPort::DetachFromNode(CQWorldNode* node)
{
    calls.push_back("DetachFromNode " + NodeName(node));
}

void RecordingNodeSectorPort::DestroyActionList(CQWorldNode* node)
{
    calls.push_back("DestroyActionList " + NodeName(node));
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
