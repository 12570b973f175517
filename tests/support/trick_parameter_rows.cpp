#include "support/trick_parameter_rows.h"

#include "engine/registry/property_types.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/refd_writer.h"

#include <iterator>
#include <limits>

namespace test_support {

namespace {
constexpr int32_t kNewInstance = 1;
} // namespace

std::vector<TrickParameterRow> MutatedTrickParameterRows(std::mt19937& random)
{
    const float gauges[] = {0.0f, 1e-40f, 0.25f, 1.0f, 1e30f, -1e30f, -0.5f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    const int16_t points[] = {0, 1, -1, 300, 32767, -32768};
    std::vector<TrickParameterRow> rows;
    const int count = int(random() % 24);
    for (int i = 0; i < count; ++i) {
        TrickParameterRow row;
        row.id = random() % 6 == 0 ? int32_t(random()) : int32_t(random() % 30) - 2;
        row.points = points[random() % std::size(points)];
        row.gauge = gauges[random() % std::size(gauges)];
        row.full = random() % 5 != 0;
        rows.push_back(row);
    }
    return rows;
}

NodeRecord TrickParameterNode(const std::string& name, const std::vector<TrickParameterRow>& rows)
{
    NodeRecord node;
    node.kind = "refpoint";
    node.name = name;
    node.transformKind = 1;
    node.instance = [rows](DesignerDataWriter& d) {
        d.EntityInstance("TricksParameters EC", kNewInstance, 0, PackedNameHash("fuzz tricks data"), 1);
        d.Int(int32_t(rows.size()));
        for (const TrickParameterRow& row : rows) {
            const int32_t spare = row.full ? kTrickRowSpareWords : 0;
            d.EntityInstance("TricksParameters DataTable", kNewInstance, 0,
                             PackedNameHash(row.full ? "fuzz row data" : "fuzz short row data"), (row.full ? 3 : 2) + spare)
                .Int(row.id)
                .Int16(row.points);
            if (row.full)
                d.Float(row.gauge);
            for (int32_t i = 0; i < spare; ++i)
                d.Int(0);
        }
    };
    return node;
}

void AddTrickParameterReferences(PackageWriter& refs)
{
    refs.Add("fuzz tricks data", "REFD",
             RefdWriter(HashName("TricksParameters EC"), 0).Field(HashName("m_Table"), kPropDataTable).Build());
    RefdWriter row(HashName("TricksParameters DataTable"), 0);
    row.Field(HashName("m_TrickId"), kPropInt32).Field(HashName("m_Points"), kPropInt16).Field(HashName("m_Gauge"), kPropFloat);
    for (int i = 0; i < kTrickRowSpareWords; ++i)
        row.Field(HashName(("m_Spare" + std::to_string(i)).c_str()), kPropInt32);
    refs.Add("fuzz row data", "REFD", row.Build());
    refs.Add("fuzz short row data", "REFD", RefdWriter(HashName("TricksParameters DataTable"), 0)
                                                .Field(HashName("m_TrickId"), kPropInt32)
                                                .Field(HashName("m_Points"), kPropInt16)
                                                .Build());
}

} // namespace test_support
