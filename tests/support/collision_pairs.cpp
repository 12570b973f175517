#include "support/collision_pairs.h"

#include <array>
#include <utility>

namespace test_support {

namespace {

thread_local PairCallLog* t_log = nullptr;

template <size_t... Cell>
constexpr std::array<CollPairTest, sizeof...(Cell)> RecordingCells(std::index_sequence<Cell...>)
{
    return {{&RecordingPairTest<CellTag(int(Cell) / kCollKindCount, int(Cell) % kCollKindCount)>...}};
}

constexpr auto kRecordingCells = RecordingCells(std::make_index_sequence<kCollKindCount * kCollKindCount>());

} // namespace

PairCallLog::PairCallLog() : previous_(t_log)
{
    t_log = this;
}

PairCallLog::~PairCallLog()
{
    t_log = previous_;
}

std::vector<int> PairCallLog::Tags() const
{
    std::vector<int> tags;
    for (const PairCall& call : calls)
        tags.push_back(call.tag);
    return tags;
}

int32_t RecordPairCall(int tag, const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                       CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    PairCallLog* log = t_log;
    if (!log)
        return 0;
    const PairCall call = {tag,   shapeA,   shapeB,  displacement != nullptr, displacement ? *displacement : Vector3{},
                           flags, contacts, maximum, nodeCache};
    log->calls.push_back(call);
    return log->answer ? log->answer(call, contacts, maximum) : 0;
}

CollKindTests RecordingKindTests()
{
    CollKindTests kinds{};
    for (int row = 0; row < kCollKindCount; ++row)
        for (int column = 0; column < kCollKindCount; ++column)
            kinds.pair[row][column] = kRecordingCells[size_t(row * kCollKindCount + column)];
    return kinds;
}

ScopedPairTable::ScopedPairTable(const CollisionPairTable& table)
    : table_(table), previous_(collInstallPairTable(&table_))
{
}

ScopedPairTable::ScopedPairTable(const CollKindTests& kinds) : ScopedPairTable(collBuildPairTable(kinds)) {}

ScopedPairTable::~ScopedPairTable()
{
    collInstallPairTable(previous_);
}

} // namespace test_support
