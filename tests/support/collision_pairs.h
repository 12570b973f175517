#pragma once
// Recording pair tests for the collision tests: a table built from recording tests is
// installed for a scope through the pair table's seam, and every call of a recording test
// is logged on the calling thread's log with its tag, which says which cell was reached.
// What a recording test writes is the log's answer to the call.

#include "engine/collision/pair_table.h"

#include <functional>
#include <vector>

namespace test_support {

// One call of a recording pair test, with the arguments it was given.
struct PairCall {
    int tag;
    const void* shapeA;
    const void* shapeB;
    bool hasDisplacement;
    Vector3 displacement;
    uint32_t flags;
    CollContact* contacts;
    int32_t maximum;
    CollMeshNodeCache* nodeCache;
};

// Collects the calls made on the thread that made it, while it lives (the newest one of a
// thread is in force). `answer` writes the contacts of a call and returns their number; the
// default writes none.
class PairCallLog {
public:
    using Answer = std::function<int32_t(const PairCall& call, CollContact* contacts, int32_t maximum)>;

    PairCallLog();
    ~PairCallLog();
    PairCallLog(const PairCallLog&) = delete;
    PairCallLog& operator=(const PairCallLog&) = delete;

    std::vector<PairCall> calls;
    Answer answer;

    // The tags of the calls, in order.
    std::vector<int> Tags() const;

private:
    PairCallLog* previous_;
};

int32_t RecordPairCall(int tag, const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                       CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// A pair test that logs its calls under `Tag`.
template <int Tag>
int32_t RecordingPairTest(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    return RecordPairCall(Tag, shapeA, shapeB, displacement, flags, contacts, maximum, nodeCache);
}

// The tag a recording cell test of (row kind, column kind) carries: row * 100 + column.
constexpr int CellTag(int row, int column)
{
    return row * 100 + column;
}

// Kind tests whose every cell the kinds fill is a recording test tagged CellTag(row, column).
CollKindTests RecordingKindTests();

// Installs a table for its lifetime and puts the previous one back.
class ScopedPairTable {
public:
    explicit ScopedPairTable(const CollisionPairTable& table);
    explicit ScopedPairTable(const CollKindTests& kinds);
    ~ScopedPairTable();
    ScopedPairTable(const ScopedPairTable&) = delete;
    ScopedPairTable& operator=(const ScopedPairTable&) = delete;
    const CollisionPairTable& table() const { return table_; }

private:
    CollisionPairTable table_;
    const CollisionPairTable* previous_;
};

} // namespace test_support
