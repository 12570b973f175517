#pragma once
// The data-table behaviour: gives its node a table of rows, each an entity-class instance with
// its own values, read from designer data. It interprets no row: it carries the rows through
// the node's load stages, activation and deactivation, and shares them with copies of the
// node. Derived classes read the rows by index.

#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindDataTable = 10;

class CQBehaviourDataTable : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourDataTable";

    explicit CQBehaviourDataTable(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // A row count, then that many instance records with their values; a record whose instance
    // cannot be had gives a null row.
    void ReadData(CQMode_World* world) override;
    // The base, then every row resolves its node references.
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    // The target holds the same row instances, one more reference each.
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;

    uint32_t RowCount() const { return rows.count; }
    // Null past the end and for a row whose instance was not found.
    CQEntityClass* RowAt(uint32_t index) const { return index < rows.count ? rows.instances[index] : nullptr; }

    // Holds one reference on each row; released with the behaviour.
    CQEntityClassList rows;
};
