#pragma once
// A host context and joined clients over the in-memory wire, with the online layer's state
// block and session record set: the session messages go out over the real transport and the
// test reads every type-37 datagram the wire carried. The kernel's clock is the test's own.

#include <cstring>
#include <string>
#include <vector>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/session/online_session_messages.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/name_hash.h"
#include "support/net_hook_wire.h"
#include "support/net_session_fixture.h"
#include "support/online_layer_scope.h"
#include "support/test_ticks.h"

namespace online_message_test {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

inline void Put16(Bytes& bytes, size_t at, uint16_t value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

inline uint32_t Get32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

inline void PutText(Bytes& bytes, size_t at, const char* text)
{
    std::memcpy(bytes.data() + at, text, std::strlen(text));
}

// A packet of type 37 as a peer would send it: header, kind at +8, the rest zero.
inline Bytes Message(uint32_t kind, int length, uint8_t sender)
{
    Bytes bytes(size_t(length < 12 ? 12 : length), 0);
    bytes[0] = 37;
    bytes[2] = uint8_t(length);
    bytes[3] = uint8_t(length >> 8);
    bytes[6] = sender;
    Put32(bytes, 8, kind);
    return bytes;
}

class OnlineMessageWire : public test_support::NetSessionFixture {
protected:
    explicit OnlineMessageWire(int maximumPlayers = 4) : NetSessionFixture(1000000), layer_(maximumPlayers) {}

    void SetUp() override
    {
        NetSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        NetSetDefaultPacketSize(592);
        host_ = NetCreateHost(0, 16, test_support::NetRecordHeard, test_support::NetHeardValue(&hostHeard_),
                              kWireFlags, kNetNoSocket);
        ASSERT_NE(host_, nullptr);
        wire_.Attach(host_, HostAddress());
        OnlineSessionTable_Create();
        layer_.Session().sessionTable->flags = kNetTableCreated;
        layer_.Session().transportContext = host_;
        OnlineTableSync_SetBuffer(&buffer_, 504);
    }

    void TearDown() override
    {
        OnlineTableSync_SetBuffer(nullptr, 0);
        OnlineSetLobby(nullptr);
        NetSessionFixture::TearDown();
    }

    // Joins n clients, transport indices 1..n.
    void JoinClients(int n)
    {
        for (int i = 0; i < n; ++i) {
            NetContext* client = NetCreateContext(0, nullptr, test_support::NetRecordHeard, nullptr, nullptr,
                                                  test_support::NetHeardValue(&clientHeard_), kWireFlags, 16);
            ASSERT_NE(client, nullptr);
            wire_.Attach(client, NetMakeAddressFrom(0x7F000001, uint16_t(40001 + i)));
            clients_.push_back(client);
            NetJoinHost(client, kNetNoSocket, HostAddress());
            for (int k = 0; k < 4; ++k)
                NetUpdateAll();
            ASSERT_EQ(NetOwnIndex(client), i + 1);
        }
        wire_.sent.clear();
    }

    // The session messages the wire carried since the last call, in order.
    std::vector<Bytes> TakeMessages()
    {
        std::vector<Bytes> messages;
        for (const Bytes& datagram : wire_.sent)
            if (!datagram.empty() && datagram[0] == 37)
                messages.push_back(datagram);
        wire_.sent.clear();
        return messages;
    }

    // Puts a record in session as the host's slot handling and description leave it.
    OnlineUserRecord& InSession(int index, const char* name, uint8_t transportIndex)
    {
        OnlineUserRecord& record = layer_.Session().tableA[index];
        record.slotState = 4;
        record.transportIndex = transportIndex;
        record.recordFlags = 0x3;
        std::memset(record.name, 0, sizeof record.name);
        std::strncpy(record.name, name, sizeof record.name - 1);
        return record;
    }

    static NetAddress HostAddress() { return NetMakeAddressFrom(0x7F000001, 40000); }

    static constexpr uint32_t kWireFlags = kNetHooksOnly | kNetSharedSocket;
    test_support::OnlineLayerScope layer_;
    test_support::NetHookWire wire_;
    test_support::NetHeard clientHeard_;
    OnlineTableSyncBuffer buffer_{};
};

} // namespace online_message_test
