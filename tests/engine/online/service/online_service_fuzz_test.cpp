// The online service's and the online layer's outside input from fixed seeds (the peer-packet
// fuzz program runs the same cases on demand): directory frames, peer datagrams to a game
// identity, lobby values and counts, damaged streams to a live directory.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/case_random.h"
#include "support/online_directory.h"
#include "support/online_service_fuzz.h"

namespace {

constexpr uint32_t kOnlineFuzzSeeds[] = {1u, 20261229u, 0x5A5Au};
constexpr int kFrameCasesPerSeed = 400;
constexpr int kLiveCasesPerSeed = 24;

TEST(OnlineFuzzFrames, DamagedDirectoryFramesAreReadWithinTheirBoundsOrRefused)
{
    for (uint32_t seed : kOnlineFuzzSeeds) {
        std::map<std::string, int> outcomes;
        for (int i = 0; i < kFrameCasesPerSeed; ++i) {
            std::mt19937 random = test_support::CaseRandom(seed, uint64_t(i));
            std::string outcome;
            std::vector<uint8_t> input;
            ASSERT_EQ(test_support::DirectoryFrameFuzzCase(random, &outcome, &input), "")
                << "seed " << seed << " case " << i << " (" << outcome << ")";
            ++outcomes[outcome];
        }
        EXPECT_GT(outcomes["whole: read"], 0) << seed;
        EXPECT_GT(outcomes["bytes flipped: refused"], 0) << seed;
    }
}

class OnlineFuzzLive : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory_ = new test_support::OnlineDirectoryProcess;
        directory_->Start();
    }
    static void TearDownTestSuite()
    {
        delete directory_;
        directory_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(directory_->Running());
        rig_ = std::make_unique<test_support::OnlineFuzzRig>(directory_->Port());
        ASSERT_TRUE(rig_->Ready());
    }
    void TearDown() override { rig_.reset(); }

    using Case = std::string (test_support::OnlineFuzzRig::*)(std::mt19937&, std::string*, std::vector<uint8_t>*);
    std::map<std::string, int> Run(Case kind)
    {
        std::map<std::string, int> outcomes;
        for (uint32_t seed : kOnlineFuzzSeeds)
            for (int i = 0; i < kLiveCasesPerSeed; ++i) {
                std::mt19937 random = test_support::CaseRandom(seed, uint64_t(i));
                std::string outcome;
                std::vector<uint8_t> input;
                const std::string fault = ((*rig_).*kind)(random, &outcome, &input);
                EXPECT_EQ(fault, "") << "seed " << seed << " case " << i << " (" << outcome << ")";
                if (!fault.empty())
                    return outcomes;
                ++outcomes[outcome];
            }
        return outcomes;
    }

    static test_support::OnlineDirectoryProcess* directory_;
    std::unique_ptr<test_support::OnlineFuzzRig> rig_;
};

test_support::OnlineDirectoryProcess* OnlineFuzzLive::directory_ = nullptr;

TEST_F(OnlineFuzzLive, DamagedDatagramsNeverReachTheHooksUnlessTheyCouldHaveBeenSent)
{
    const auto outcomes = Run(&test_support::OnlineFuzzRig::DatagramCase);
    EXPECT_GT(outcomes.count("some read"), 0u);
}

TEST_F(OnlineFuzzLive, DamagedLobbyValuesAreReadAsLiteralsWithinTheirBounds)
{
    const auto outcomes = Run(&test_support::OnlineFuzzRig::LobbyValueCase);
    EXPECT_GT(outcomes.count("count clamped"), 0u);
}

TEST_F(OnlineFuzzLive, DamagedStreamsLeaveTheDirectoryServing)
{
    const auto outcomes = Run(&test_support::OnlineFuzzRig::DirectoryStreamCase);
    EXPECT_EQ(outcomes.count("directory serves"), 1u);
}

} // namespace
