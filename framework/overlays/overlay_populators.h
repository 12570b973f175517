#pragma once
// Data tables whose rows list strings or textures: at the loaded notification a populator
// turns its rows into a list source (in the framework heap its node's record names), which
// list-type menu items hand to overlays entry by entry. Every row is checked for the row class
// before it is read: a row of another class gives an empty entry.

#include "engine/behaviours/data_table_behaviour.h"

#include <cstdint>

class StringListSource;
class TextureListSource;

namespace korvex::framework::overlays::populator {

// Designer classes of the rows.
constexpr uint32_t kStringRowClassHash = 0x63de92dd;   // Framework_OverlayPopulator_String
constexpr uint32_t kTextureRowClassHash = 0x6ac7db9d;  // Framework_OverlayPopulator_Texture
constexpr uint32_t kStringRowValueKey = 0xe664bbec;    // its AssetAttribute field
constexpr uint32_t kTextureRowValueKey = 0xa130a605;   // its Asset field
// The node record's first field: the heap of the list source (Framework_PopulatorNode).
constexpr uint32_t kPopulatorHeapKey = 0x41c208fe;  // m_heaptype
constexpr int32_t kDefaultPopulatorHeap = 8;

class COverlayPopulatorWorldNode : public CQBehaviourDataTable {
public:
    static constexpr char kClassName[] = "korvex::framework::overlays::populator::COverlayPopulatorWorldNode";

    explicit COverlayPopulatorWorldNode(CQWorldNode* node) : CQBehaviourDataTable(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // After the table's, at the loaded notification: BuildData in the heap of the node
    // record's first field.
    int Notify(CQMode_World* world, int stage) override;

    // Builds the list source from the rows; the entries built.
    virtual uint32_t BuildData(int32_t /*heapId*/) { return 0; }

    // False past the row count; true for an empty row and for a row of the class (or one
    // derived from it).
    bool RowIsOfClass(uint32_t row, uint32_t classHash) const;
};

class COverlayPopulatorStringWorldNode : public COverlayPopulatorWorldNode {
public:
    static constexpr char kClassName[] =
        "korvex::framework::overlays::populator::COverlayPopulatorStringWorldNode";

    explicit COverlayPopulatorStringWorldNode(CQWorldNode* node) : COverlayPopulatorWorldNode(node) {}
    ~COverlayPopulatorStringWorldNode() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Nothing when row 0 is of another class; otherwise one entry a row (a row of another
    // class, or an empty one, gives an empty entry). A second build replaces the first.
    uint32_t BuildData(int32_t heapId) override;

    StringListSource* listSource = nullptr;

private:
    void DestroyListSource();
};

class COverlayPopulatorTextureWorldNode : public COverlayPopulatorWorldNode {
public:
    static constexpr char kClassName[] =
        "korvex::framework::overlays::populator::COverlayPopulatorTextureWorldNode";

    explicit COverlayPopulatorTextureWorldNode(CQWorldNode* node) : COverlayPopulatorWorldNode(node) {}
    ~COverlayPopulatorTextureWorldNode() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    uint32_t BuildData(int32_t heapId) override;

    TextureListSource* listSource = nullptr;

private:
    void DestroyListSource();
};

} // namespace korvex::framework::overlays::populator
