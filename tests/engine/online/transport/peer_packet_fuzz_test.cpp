// The peer-packet fuzz program's cases from fixed seeds (the program runs the same cases by
// the ten thousand on demand).

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/timers.h"
#include "support/case_random.h"
#include "support/peer_packet_fuzz.h"
#include "support/test_ticks.h"

namespace {

constexpr uint32_t kPeerPacketFuzzSeeds[] = {1u, 20261229u, 0x5A5Au};
constexpr int kPeerPacketCasesPerSeed = 150;

class PeerPacketFuzzSeeds : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        test_support::g_testTicks = 1000000;
        bSetTickSource(test_support::TestTicks, 1000);
        ASSERT_EQ(NetAddRef(0), 1);
    }
    void TearDown() override
    {
        NetRelease();
        bSetTickSource(nullptr, 0);
    }
};

TEST_P(PeerPacketFuzzSeeds, DamagedDatagramsLeaveTheSessionSound)
{
    std::map<std::string, int> outcomes;
    for (int i = 0; i < kPeerPacketCasesPerSeed; ++i) {
        std::mt19937 random = test_support::CaseRandom(GetParam(), uint64_t(i));
        std::string outcome;
        std::vector<uint8_t> input;
        const std::string fault = test_support::PeerPacketFuzzCase(random, &outcome, &input);
        ASSERT_EQ(fault, "") << "case " << i << " (" << outcome << ")";
        ++outcomes[outcome];
    }
    EXPECT_EQ(NetFirstContext(), nullptr);
    EXPECT_EQ(NetHeldCount(), 0);
    EXPECT_GT(outcomes["all ignored, session carries"], 0);
    EXPECT_GT(outcomes["taken, session carries"], 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PeerPacketFuzzSeeds, testing::ValuesIn(kPeerPacketFuzzSeeds),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
