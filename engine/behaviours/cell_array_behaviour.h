#pragma once
// The cell-array behaviour: gives its node a rectangle of cells addressed by integer bounds,
// each with nine designer flags and, optionally, its own entity-class instance made from one
// template the designer data names for the whole array. It only holds this data: reads it,
// copies it with the node, hands the cells' instances the load stages and frees it. Users of
// the array map a column and row to a cell themselves.

#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindCellArray = 6;

struct CellArrayCell {
    // Bits 1 to 9: the nine designer flags; the other bits stay clear.
    uint32_t flags;
    // Held with one reference; null for a cell without one.
    CQEntityClass* instance;
};

// The creation data of a cell-array node made at run time.
struct CellArrayCreationRecord : NodeCreationRecord {
    int32_t minX = 0;
    int32_t maxX = 0;
    int32_t minY = 0;
    int32_t maxY = 0;
    float floatParam0 = 0.0f;
    float floatParam1 = 0.0f;
};

class CQBehaviourCellArray : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourCellArray";
    static constexpr int kCellFlagCount = 9;

    explicit CQBehaviourCellArray(CQWorldNode* node);
    // Releases the cells' instances and frees the cells.
    ~CQBehaviourCellArray() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Two floats, the bounds, the cells' class record, then per cell nine flag integers and,
    // with a class, the cell's instance. Bounds that give more cells than the data could hold
    // stop the world's reader with status 2 and build no cells.
    void ReadData(CQMode_World* world) override;
    // The base, then every cell's instance resolves its node references at the stage.
    int Notify(CQMode_World* world, int stage) override;
    // The target gets its own cells sharing these cells' instances, the bounds and the floats.
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // Bounds and floats from a CellArrayCreationRecord, and empty cells.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;

    // The cells the bounds give: none when either side is empty.
    static int64_t CellCountOf(int32_t minX, int32_t maxX, int32_t minY, int32_t maxY);

    int32_t cellCount = 0;
    int32_t minX = 0;
    int32_t maxX = 0;
    int32_t minY = 0;
    int32_t maxY = 0;
    float floatParam0 = 0.0f;
    float floatParam1 = 0.0f;
    CellArrayCell* cells = nullptr;

private:
    // Zeroed cells, cellCount of them; false without memory (cellCount is then 0).
    bool AllocateCells();
    void FreeCells();
};
