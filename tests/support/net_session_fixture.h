#pragma once
// A host and its clients in one test: the transport started on the test's own clock, what each
// context's receive callback heard kept by packet, and every context the test made destroyed
// after it with the transport's settings put back.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/online/transport/net_transport.h"

namespace test_support {

// How many of the packets are of the type (its first byte).
int NetCountType(const std::vector<std::vector<uint8_t>>& packets, int type);

struct NetHeard {
    std::vector<std::vector<uint8_t>> packets;
    int Count(int type) const { return NetCountType(packets, type); }
};

// A receive callback whose user value is the NetHeard* of NetHeardValue.
void NetRecordHeard(NetContext* context, int index, uint8_t* packet, uintptr_t userData);

inline uintptr_t NetHeardValue(NetHeard* heard)
{
    return reinterpret_cast<uintptr_t>(heard);
}

class NetSessionFixture : public testing::Test {
protected:
    explicit NetSessionFixture(uint64_t startTicks) : startTicks_(startTicks) {}
    void SetUp() override;
    void TearDown() override;

    NetContext* host_ = nullptr;
    std::vector<NetContext*> clients_;
    NetHeard hostHeard_;

private:
    uint64_t startTicks_;
};

} // namespace test_support
