// Creation, the global list, destruction and the module's reference count.
#include <gtest/gtest.h>

#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/events.h"
#include "support/test_ticks.h"

namespace {

void ContextNoop(NetContext*, int, uint8_t*, uintptr_t) {}

bool InList(const NetContext* context)
{
    for (NetContext* c = NetFirstContext(); c != nullptr; c = c->next)
        if (c == context)
            return true;
    return false;
}

TEST(NetContextCreation, CallbacksChooseTheRole)
{
    struct Case {
        const char* name;
        NetReceiveCallback host, client, user;
        bool made;
        int32_t role;
    };
    const Case cases[] = {
        {"none: idle", nullptr, nullptr, nullptr, true, kNetRoleIdle},
        {"host only: star", ContextNoop, nullptr, nullptr, true, kNetRoleStar},
        {"client only: star", nullptr, ContextNoop, nullptr, true, kNetRoleStar},
        {"user transport only: mesh", nullptr, nullptr, ContextNoop, true, kNetRoleMesh},
        {"host and client", ContextNoop, ContextNoop, nullptr, false, 0},
        {"client and user transport", nullptr, ContextNoop, ContextNoop, false, 0},
    };
    for (const Case& c : cases) {
        NetContext* context = NetCreateContext(0, c.host, c.client, c.user, nullptr, 0, 0, 4);
        EXPECT_EQ(context != nullptr, c.made) << c.name;
        if (context == nullptr)
            continue;
        EXPECT_EQ(context->role, c.role) << c.name;
        EXPECT_EQ(InList(context), c.role != kNetRoleIdle) << c.name;
        NetDestroyContext(context);
        EXPECT_FALSE(InList(context) && c.role != kNetRoleIdle) << c.name;
    }
}

TEST(NetContextCreation, SettingsStartAtTheirDefaults)
{
    NetContext* context = NetCreateContext(1234, nullptr, ContextNoop, nullptr, nullptr, 7, kNetHosting, 40);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->maxPeers, 16);
    EXPECT_EQ(context->state, kNetStateIdle);
    EXPECT_EQ(context->ownIndex, kNetIndexNone);
    EXPECT_EQ(context->flags & kNetHosting, 0u);
    EXPECT_EQ(context->packetSize, kNetDefaultPacketSize);
    EXPECT_EQ(context->connectTimeout, 150000);
    EXPECT_EQ(context->baseResendTime, 3000);
    EXPECT_EQ(context->resendLimit, 5000);
    EXPECT_EQ(context->tries, 3);
    EXPECT_EQ(context->resendSlotsPerPeer, 64);
    EXPECT_EQ(context->transportKind, kNetKindOfDatagram);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(context->peers[i].index, i);
        EXPECT_EQ(context->peers[i].socket, kNetNoSocket);
        EXPECT_EQ(context->links[i].index, i);
    }
    NetDestroyContext(context);
    NetContext* doubled = NetCreateContext(0, nullptr, ContextNoop, nullptr, nullptr, 0, kNetDoubleBuffer | kNetStreamKind, 2);
    ASSERT_NE(doubled, nullptr);
    EXPECT_EQ(doubled->packetSize, kNetDefaultPacketSize - 2);
    EXPECT_EQ(doubled->receiveBuffer, doubled->bufferBlock + kNetDefaultPacketSize);
    EXPECT_EQ(doubled->transportKind, kNetKindOfStream);
    NetDestroyContext(doubled);
    EXPECT_EQ(NetCreateContext(-1, nullptr, ContextNoop, nullptr, nullptr, 0, 0, 2), nullptr);
    EXPECT_EQ(NetCreateContext(65536, nullptr, ContextNoop, nullptr, nullptr, 0, 0, 2), nullptr);
}

TEST(NetContextCreation, RetriesAndKeepAliveKeepOnlyUsableValues)
{
    const int32_t interval = NetDefaultResendTime();
    const int32_t tries = NetDefaultTries();
    NetSetTransportRetries(2000, 1);
    EXPECT_EQ(NetDefaultResendTime(), 2000);
    EXPECT_EQ(NetDefaultTries(), tries);
    NetSetTransportRetries(0, 6);
    EXPECT_EQ(NetDefaultResendTime(), 2000);
    EXPECT_EQ(NetDefaultTries(), 6);
    NetContext* context = NetCreateContext(0, nullptr, ContextNoop, nullptr, nullptr, 0, 0, 2);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->baseResendTime, 2000);
    EXPECT_EQ(context->currentResendTime, 2000);
    EXPECT_EQ(context->tries, 6);
    NetDestroyContext(context);
    NetSetTransportRetries(interval, tries);

    NetSetKeepAlive(0, 9);
    NetSetKeepAlive(1000, 1);
    EXPECT_EQ(NetKeepAliveInterval(), kNetDefaultKeepAliveInterval);
    EXPECT_EQ(NetKeepAliveMaximumMissed(), kNetDefaultKeepAliveMissed);
    NetSetKeepAlive(1000, 2);
    EXPECT_EQ(NetKeepAliveInterval(), 1000);
    NetSetKeepAlive(kNetDefaultKeepAliveInterval, kNetDefaultKeepAliveMissed);
}

TEST(NetContextCreation, DestroyDeliversTheClosedNotice)
{
    static int s_closed;
    s_closed = 0;
    NetContext* context = NetCreateContext(0, nullptr,
                                           [](NetContext*, int type, uint8_t* packet, uintptr_t) {
                                               if (type == kNetContextClosed && NetPacketLength(packet) == 8)
                                                   ++s_closed;
                                           },
                                           nullptr, nullptr, 0, 0, 2);
    ASSERT_NE(context, nullptr);
    NetDestroyContext(context);
    EXPECT_EQ(s_closed, 1);
}

TEST(NetContextCreation, SendHelpersRefuseOversizedAndInactive)
{
    NetContext* context = NetCreateContext(0, nullptr, ContextNoop, nullptr, nullptr, 0, 0, 2);
    ASSERT_NE(context, nullptr);
    uint8_t packet[300] = {};
    EXPECT_EQ(NetSendToIndex(context, 0, packet, 100, 0, 12), -1);  // not connected
    context->flags |= kNetConnectedState;
    context->flags |= kNetSendingDisabled;
    EXPECT_EQ(NetSendToIndex(context, 0, packet, 100, 0, context->packetSize + 1), -1);
    EXPECT_EQ(NetSendToAll(context, packet, 100, 0, context->packetSize + 1), -1);
    EXPECT_EQ(NetSendRaw(context, 0, packet, 12), -1);
    context->flags &= ~(kNetConnectedState | kNetSendingDisabled);
    NetDestroyContext(context);
}

TEST(NetModule, ReferencesStartSocketsOnceAndHoldTheErrorEvent)
{
    const int before = NetReferenceCount();
    ASSERT_EQ(NetAddRef(0), 1);
    ASSERT_EQ(NetAddRef(0), 1);
    EXPECT_EQ(NetReferenceCount(), before + 2);
    EXPECT_NE(bkCountEventClients("_NetworkError", 1), -1);
    EXPECT_NE(NetLocalAddressText()[0], 0);
    NetRelease();
    NetRelease();
    EXPECT_EQ(NetReferenceCount(), before);
    if (before == 0) {
        EXPECT_EQ(bkCountEventClients("_NetworkError", 1), -1);
    }
}

TEST(NetModule, KernelModuleUpdatesEveryContextOnceStarted)
{
    test_support::g_testTicks = 10000;
    bSetTickSource(test_support::TestTicks, 1000);
    ASSERT_EQ(NetAddRef(0), 1);
    NetContext* context = NetCreateContext(0, nullptr, ContextNoop, nullptr, nullptr, 0, 0, 2);
    ASSERT_NE(context, nullptr);
    test_support::g_testTicks += 250;
    bkCallModules(kModuleKeyTransport, kModuleSlotAfterUpdate);
    EXPECT_EQ(context->networkTime, 250);
    NetDestroyContext(context);
    NetRelease();
    bSetTickSource(nullptr, 0);
}

TEST(NetSocketSets, HoldEachSocketOnceAndAtMostSixtyFour)
{
    NetSocketSet set = {};
    NetSocketSetClear(&set);
    for (NetSocket s = 1; s <= 70; ++s) {
        NetSocketSetAdd(&set, s);
        NetSocketSetAdd(&set, s);
    }
    EXPECT_EQ(set.count, 64u);
    EXPECT_TRUE(NetSocketSetHas(set, 64));
    EXPECT_FALSE(NetSocketSetHas(set, 65));
}

} // namespace
