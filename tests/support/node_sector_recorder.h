#pragma once
// A stand-in for the node operations a world node reaches through its port (attachments,
// action list and pools): it records every call as text and answers with the action list it
// is given. Installed while it lives.

#include "engine/world/node_sector_port.h"

#include <string>
#include <vector>

namespace test_support {

class RecordingNodeSectorPort : public NodeSectorPort {
public:
    RecordingNodeSectorPort();
    ~RecordingNodeSectorPort() override;
    RecordingNodeSectorPort(const RecordingNodeSectorPort&) = delete;
    RecordingNodeSectorPort& operator=(const RecordingNodeSectorPort&) = delete;

    void ResolveAttachment(CQWorldNode* node) override;
    CQActionListEntry* ActionListOf(CQWorldNode* node) override;
    void RunPoolStage(CQWorldNode* node, CQMode_World* world, int stage) override;
    void DetachFromNode(CQWorldNode* node) override;
    void DestroyActionList(CQWorldNode* node) override;

    // Calls whose text starts with the prefix.
    int Count(const std::string& prefix) const;

    std::vector<std::string> calls;
    // What ActionListOf answers for every node.
    CQActionListEntry* actionList = nullptr;
private:
    NodeSectorPort* previous_;
};

// "page/slot" of a node, or "none".
std::string NodeName(const CQWorldNode* node);

} // namespace test_support
