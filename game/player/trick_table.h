#pragma once
// The Global world's trick table: the node "TricksParameters EC" whose designer table holds one
// "TricksParameters DataTable" row per trick. Its rows are read by field name, so each field is
// found where the game's type module lays it out at the program's pointer width (a row's
// picture holds a pointer, so the fields after it move on a 64-bit build).

#include <cstdint>

class CQEntityClass;
class CQEntityClassList;
class CQResource;

constexpr char kTrickTableNodeClass[] = "TricksParameters EC";
constexpr char kTrickTableField[] = "m_Table";
constexpr char kTrickRowClass[] = "TricksParameters DataTable";

// The row's fields in the designer's order (136 bytes at pointer width 4: the id at 0, the
// points at 4, the gauge at 8, the picture at 12, the name at 24, the description at 32, two
// strings of 32 characters at 40 and 72 that nothing reads, the video's file name at 104).
constexpr char kTrickRowIdField[] = "m_TrickId";
constexpr char kTrickRowPointsField[] = "m_Points";
constexpr char kTrickRowGaugeField[] = "m_Gauge";
constexpr char kTrickRowPictureField[] = "m_Picture";
constexpr char kTrickRowNameField[] = "m_Name";
constexpr char kTrickRowDescriptionField[] = "m_Description";
constexpr char kTrickRowVideoField[] = "m_VideoName";
constexpr int kTrickRowStringLength = 32;

// One row. A field the row's record lacks (or holds with another type) reads as zero or empty
// and leaves its `has` flag false; the video name is bounded by its field and terminated.
struct TrickTableRow {
    int32_t id = 0;
    int16_t points = 0;
    float gauge = 0.0f;
    CQResource* picture = nullptr;
    uint32_t nameTable = 0, nameId = 0;
    uint32_t descriptionTable = 0, descriptionId = 0;
    char video[kTrickRowStringLength + 1] = {};
    bool hasId = false, hasPoints = false, hasGauge = false, hasName = false;
};

// The row's fields; false (an empty row) for a null record.
bool ReadTrickTableRecord(CQEntityClass* record, TrickTableRow* out);
// The table's row at the index; false (an empty row) outside the table or for a null row.
bool ReadTrickTableRow(const CQEntityClassList* table, int32_t index, TrickTableRow* out);

// The table of the first "TricksParameters EC" node in the Global world (its rows may be
// none); null without one.
const CQEntityClassList* FindTrickParameterTable();
