#include "support/net_session_fixture.h"

#include "platform/kernel/base/timers.h"
#include "support/test_ticks.h"

namespace test_support {

int NetCountType(const std::vector<std::vector<uint8_t>>& packets, int type)
{
    int n = 0;
    for (const std::vector<uint8_t>& p : packets)
        n += p[0] == type;
    return n;
}

void NetRecordHeard(NetContext*, int, uint8_t* packet, uintptr_t userData)
{
    reinterpret_cast<NetHeard*>(userData)->packets.emplace_back(packet, packet + NetPacketLength(packet));
}

void NetSessionFixture::SetUp()
{
    g_testTicks = startTicks_;
    bSetTickSource(TestTicks, 1000);
    ASSERT_EQ(NetAddRef(0), 1);
}

void NetSessionFixture::TearDown()
{
    for (NetContext* client : clients_)
        NetDestroyContext(client);
    NetDestroyContext(host_);
    NetRelease();
    bSetTickSource(nullptr, 0);
    NetSetKeepAlive(kNetDefaultKeepAliveInterval, kNetDefaultKeepAliveMissed);
    NetSetDefaultPacketSize(kNetDefaultPacketSize);
}

} // namespace test_support
