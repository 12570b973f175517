#include "game/player/trick_table.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/node_kinds.h"
#include "platform/kernel/base/name_hash.h"

namespace {

template <class T>
bool RowValue(CQEntityClass* row, const char* field, uint32_t typeHash, T* out)
{
    return ReadDesignerField(row, HashName(field), typeHash, out, sizeof *out);
}

} // namespace

bool ReadTrickTableRecord(CQEntityClass* record, TrickTableRow* out)
{
    *out = TrickTableRow{};
    if (record == nullptr)
        return false;
    // The designer class gives the id as an Enum; older tables stored a plain Int32.
    out->hasId = RowValue(record, kTrickRowIdField, kTypeEnum, &out->id) ||
                 RowValue(record, kTrickRowIdField, kTypeInt32, &out->id);
    if (!out->hasId)
        out->id = 0;
    out->hasPoints = RowValue(record, kTrickRowPointsField, kTypeInt16, &out->points);
    out->hasGauge = RowValue(record, kTrickRowGaugeField, kTypeFloat, &out->gauge);
    AssetValue picture{};
    if (RowValue(record, kTrickRowPictureField, kTypeAsset, &picture))
        out->picture = picture.handle;
    AssetAttributeValue text{};
    if (RowValue(record, kTrickRowNameField, kTypeAssetAttribute, &text)) {
        out->hasName = true;
        out->nameTable = text.assetHash;
        out->nameId = text.attributeHash;
    }
    if (RowValue(record, kTrickRowDescriptionField, kTypeAssetAttribute, &text)) {
        out->descriptionTable = text.assetHash;
        out->descriptionId = text.attributeHash;
    }
    ReadDesignerString(record, HashName(kTrickRowVideoField), out->video, sizeof out->video);
    return true;
}

bool ReadTrickTableRow(const CQEntityClassList* table, int32_t index, TrickTableRow* out)
{
    *out = TrickTableRow{};
    if (table == nullptr || table->instances == nullptr || index < 0 || uint32_t(index) >= table->count)
        return false;
    return ReadTrickTableRecord(table->instances[index], out);
}

const CQEntityClassList* FindTrickParameterTable()
{
    CQMode_World* global = FindGlobalWorld();
    if (global == nullptr)
        return nullptr;
    WorldNodeIterator nodes(HashName(kTrickTableNodeClass), global);
    CQWorldNode* node = nodes.Next();
    CQEntityClass* record = node != nullptr ? node->EntityInstance() : nullptr;
    CQEntityClassList* rows = nullptr;
    if (record == nullptr || !ReadFirstDesignerValueOfType(record, kTypeDataTable, &rows, sizeof rows))
        return nullptr;
    return rows;
}
