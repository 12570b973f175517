#pragma once
// A stand-in for the sectors and worlds a world node reaches: it records every call as text
// and answers with the world and package ids it is given. Installed while it lives.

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

    CQMode_World* SectorWorld(CQSector* sector) override;
    int32_t SectorPackageId(CQSector* sector) override;
    int32_t FirstSectorPackageId(CQMode_World* world) override;
    void AddBehaviour(CQSector* sector, CQBehaviour* behaviour) override;
    void RemoveBehaviourFromKindList(CQSector* sector, CQBehaviour* behaviour) override;
    int ListIndexOfNode(CQSector* sector, CQWorldNode* node) override;
    void MarkListDirty(CQSector* sector, int list) override;
    void MarkWorldForResort(CQMode_World* world) override;
    void Refile(CQSector* sector, CQWorldNode* node, int mode) override;
    void QueueDelete(CQWorldNode* node) override;
    void DetachFromNode(CQWorldNode* node) override;
    void Unlink(CQWorldNode* node) override;
    void DestroyActionList(CQWorldNode* node) override;
    void Show(CQWorldNode* node, int show) override;
    void Enable(CQWorldNode* node, int enable) override;

    // Calls whose text starts with the prefix.
    int Count(const std::string& prefix) const;

    std::vector<std::string> calls;
    CQMode_World* world = nullptr;
    int32_t firstPackage = 11;
    int32_t sectorPackage = 22;
    // Nodes named in the calls are written as this prefix and their "page/slot".
private:
    NodeSectorPort* previous_;
};

// "page/slot" of a node, or "none".
std::string NodeName(const CQWorldNode* node);

} // namespace test_support
