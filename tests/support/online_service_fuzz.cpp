#include "support/online_service_fuzz.h"

#include <winsock2.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/p2p/online_p2p.h"
#include "engine/online/transport/net_transport.h"
#include "platform/online/directory_protocol.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/guard_page_bytes.h"
#include "support/online_directory.h"
#include "support/online_layer_scope.h"

namespace test_support {

namespace {

constexpr DWORD kArriveLimitMs = 3000;
constexpr int kTagAttribute = 17;
constexpr int kHookPacketSize = 592;

std::string RandomText(std::mt19937& random, int bound)
{
    static const char kAlphabet[] = "0123456789xXabcdefABCDEF+- \t%s'\"\\";
    const int length = int(random() % uint32_t(bound));
    std::string text;
    for (int i = 0; i < length; ++i)
        text += random() % 8 == 0 ? char(1 + random() % 255) : kAlphabet[random() % (sizeof kAlphabet - 1)];
    return text;
}

void PutText(char* field, int size, const std::string& text)
{
    const size_t length = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

DirectoryMessage* RandomMessage(std::mt19937& random)
{
    static DirectoryMessage m;
    std::memset(&m, 0, sizeof m);
    m.type = uint16_t(1 + random() % kDirBoardRows);
    m.request = (uint64_t(random()) << 32) | random();
    m.id = (uint64_t(random()) << 32) | random();
    m.id2 = (uint64_t(random()) << 32) | random();
    m.value = random();
    m.value2 = random();
    m.address = random();
    m.port = uint16_t(random());
    PutText(m.name, kDirectoryNameSize, RandomText(random, kDirectoryNameSize));
    PutText(m.key, kDirectoryKeySize, RandomText(random, kDirectoryKeySize));
    PutText(m.text, kDirectoryValueSize, RandomText(random, kDirectoryValueSize));
    m.filterCount = int32_t(random() % (kDirectoryMaxFilters + 1));
    for (int i = 0; i < m.filterCount; ++i) {
        PutText(m.filters[i].key, kDirectoryKeySize, RandomText(random, 12));
        m.filters[i].value = int32_t(random());
        m.filters[i].comparison = int32_t(random() % 7) - 3;
    }
    m.idCount = int32_t(random() % (kDirectoryMaxMembers + 1));
    for (int i = 0; i < m.idCount; ++i)
        m.ids[i] = (uint64_t(random()) << 32) | random();
    m.entryCount = int32_t(random() % 6);
    for (int i = 0; i < m.entryCount; ++i) {
        PutText(m.entries[i].key, kDirectoryKeySize, RandomText(random, 16));
        PutText(m.entries[i].value, kDirectoryValueSize, RandomText(random, kDirectoryValueSize));
    }
    // The boards' fields: ranges of any sign and rows up to their bound.
    m.first = int32_t(random());
    m.last = int32_t(random());
    m.rowCount = int32_t(random() % (kDirectoryMaxBoardRows + 1));
    for (int i = 0; i < m.rowCount; ++i) {
        m.rows[i].user = (uint64_t(random()) << 32) | random();
        m.rows[i].rank = int32_t(random());
        m.rows[i].score = int32_t(random());
        PutText(m.rows[i].name, kDirectoryRowNameSize, RandomText(random, kDirectoryRowNameSize));
    }
    return &m;
}

// A frame, damaged more often than not.
std::vector<uint8_t> DamagedFrame(std::mt19937& random, std::string* how)
{
    static uint8_t frame[kDirectoryMaxFrame];
    const int length = DirectoryEncode(*RandomMessage(random), frame, sizeof frame);
    std::vector<uint8_t> bytes(frame, frame + length);
    switch (random() % 6) {
    case 0:
        *how = "whole";
        break;
    case 1:
        *how = "cut short";
        bytes.resize(random() % (bytes.size() + 1));
        break;
    case 2:
        *how = "bytes flipped";
        for (int i = 0, n = 1 + int(random() % 8); i < n && !bytes.empty(); ++i)
            bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
        break;
    case 3:
        *how = "length changed";
        if (bytes.size() >= 2) {
            const uint16_t length16 = uint16_t(random());
            bytes[0] = uint8_t(length16);
            bytes[1] = uint8_t(length16 >> 8);
        }
        break;
    case 4:
        *how = "garbage after";
        for (int i = 0, n = int(random() % 64); i < n; ++i)
            bytes.push_back(uint8_t(random()));
        if (bytes.size() >= 2) {
            const uint16_t grown = uint16_t(bytes.size() - 2);
            bytes[0] = uint8_t(grown);
            bytes[1] = uint8_t(grown >> 8);
        }
        break;
    default:
        *how = "garbage";
        bytes.resize(random() % 64);
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        break;
    }
    return bytes;
}

bool Terminated(const char* text, int size)
{
    return strnlen(text, size_t(size)) < size_t(size);
}

// What a C reader makes of a lobby value: a literal of automatic base, wrapped to 32 bits.
int32_t CNumber(const std::string& text)
{
    if (text.empty())
        return 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    return end == text.c_str() ? 0 : int32_t(uint32_t(uint64_t(value)));
}

void IgnoreReceived(NetContext*, int, uint8_t*, uintptr_t) {}

} // namespace

std::string DirectoryFrameFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    std::string how;
    *input = DamagedFrame(random, &how);
    GuardPageBytes guarded(*input);
    if (guarded.data() == nullptr && !input->empty())
        return "no guarded pages";
    DirectoryMessage decoded;
    const int used = DirectoryDecode(guarded.data(), int(input->size()), &decoded);
    *outcome = how + (used > 0 ? ": read" : used == 0 ? ": incomplete" : ": refused");
    if (used < -1 || used > int(input->size()))
        return "the decoder claims " + std::to_string(used) + " of " + std::to_string(input->size()) + " bytes";
    if (used <= 0)
        return "";
    if (!Terminated(decoded.name, kDirectoryNameSize) || !Terminated(decoded.key, kDirectoryKeySize) ||
        !Terminated(decoded.text, kDirectoryValueSize))
        return "a text left unterminated";
    if (decoded.filterCount < 0 || decoded.filterCount > kDirectoryMaxFilters || decoded.idCount < 0 ||
        decoded.idCount > kDirectoryMaxListed || decoded.entryCount < 0 || decoded.entryCount > kDirectoryMaxEntries)
        return "a count past its bound";
    // What was read is exactly what the frame says: written again, it is the same bytes.
    uint8_t again[kDirectoryMaxFrame];
    const int length = DirectoryEncode(decoded, again, sizeof again);
    if (length != used || std::memcmp(again, input->data(), size_t(used)) != 0)
        return "the frame read does not write back the same";
    return "";
}

struct OnlineFuzzRig::State {
    std::unique_ptr<OnlineServiceScope> service;
    std::unique_ptr<OnlineLayerScope> layer;
    uint16_t directoryPort = 0;
    int peer = -1;
    uint64_t gameId = 0;
    uint64_t peerId = 0;
    uint16_t gamePort = 0;
    SOCKET raw = INVALID_SOCKET;
    uint64_t lobby = 0;
    int32_t tag = 0;
    NetContext* context = nullptr;
    OnlineP2PLink link;
    bool referenced = false;
};

OnlineFuzzRig::OnlineFuzzRig(uint16_t port) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.directoryPort = port;
    s.referenced = NetAddRef(0) == 1;
    s.service = std::make_unique<OnlineServiceScope>(port, "Fuzz");
    if (!s.service->Started())
        return;
    s.layer = std::make_unique<OnlineLayerScope>(4, 0);
    s.gameId = SteamUser()->OwnId();
    s.gamePort = OnlineServiceUdpPort();
    OnlineP2P_Init(&s.link);
    OnlineSetP2PLink(&s.link);
    s.peer = s.service->AddIdentity("Owner");
    if (s.peer < 0)
        return;
    OnlineServiceSelectIdentity(s.peer);
    s.peerId = SteamUser()->OwnId();
    // The owner's lobby, whose values the cases damage; the tag keeps other lobbies out.
    struct Made : OnlineCallbackBase {
        void Run(void*) override {}
        void RunResult(void* data, bool, uint64_t) override { std::memcpy(&result, data, sizeof result); }
        int DataSize() const override { return 16; }
        OnlineLobbyCreatedData result{};
    } made;
    made.callbackId = kOnlineLobbyCreated;
    SteamAPI_RegisterCallResult(&made, SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4));
    PumpUntil(s.peer, [&] { return made.result.lobbyId != 0; });
    s.lobby = made.result.lobbyId;
    s.tag = int32_t(GetCurrentProcessId() % 100000) * 10 + 7;
    OnlineServiceSelectIdentity(s.peer);
    SteamMatchmaking()->SetLobbyData(s.lobby, "insession", "0");
    SteamMatchmaking()->SetLobbyData(s.lobby, "name", "Owner's lobby 0");
    SteamMatchmaking()->SetLobbyData(s.lobby, "Attr17", std::to_string(s.tag).c_str());
    OnlineServiceSelectIdentity(0);
    s.layer->Block().OnlineSessionSettings[kTagAttribute] = s.tag;
    s.layer->Block().settingDescriptors[kTagAttribute][kOnlineSettingFilter] = 1;
    s.layer->Session().searchKind = 1;

    s.raw = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s.raw, reinterpret_cast<sockaddr*>(&where), sizeof where);
    const int32_t previous = NetGetDefaultPacketSize();
    NetSetDefaultPacketSize(kHookPacketSize);
    // A client callback gives the context its buffers; nothing is delivered to it here.
    s.context = NetCreateContext(0, nullptr, IgnoreReceived, nullptr, nullptr, 0, kNetHooksOnly, 2);
    NetSetDefaultPacketSize(previous);
}

OnlineFuzzRig::~OnlineFuzzRig()
{
    State& s = *state_;
    if (s.context != nullptr)
        NetDestroyContext(s.context);
    if (s.raw != INVALID_SOCKET)
        closesocket(s.raw);
    OnlineServiceSelectIdentity(0);
    OnlineP2P_Release(&s.link);
    s.layer.reset();
    s.service.reset();
    if (s.referenced)
        NetRelease();
}

bool OnlineFuzzRig::Ready() const
{
    const State& s = *state_;
    return s.lobby != 0 && s.raw != INVALID_SOCKET && s.context != nullptr;
}

std::string OnlineFuzzRig::DatagramCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    State& s = *state_;
    OnlineServiceSelectIdentity(0);
    std::set<uint64_t> mayArrive;
    std::set<uint64_t> senders;
    const int count = 1 + int(random() % 8);
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t kind = random() % 8;
        uint64_t sender = PlatformIdMake(kPlatformAccountIndividual, 1, 0x70000000u + random() % 64);
        uint64_t receiver = s.gameId;
        int length = int(random() % 700);
        if (kind == 1)
            sender = (uint64_t(random()) << 32) | random();  // mostly no valid id
        if (kind == 2)
            receiver = s.peerId;
        if (kind == 3)
            length = kOnlineDatagramMaxPayload + 1 + int(random() % 200);
        std::vector<uint8_t> payload(static_cast<size_t>(length), 0);
        for (uint8_t& b : payload)
            b = uint8_t(random());
        std::vector<uint8_t> bytes(kOnlineDatagramHeader + payload.size());
        const OnlineDatagramHead head{uint32_t(kind == 4 ? 1 + random() % 3 : 0), sender, receiver};
        if (OnlineDatagramWrite(head, payload.data(), length, bytes.data(), int(bytes.size())) == 0) {
            // Too long for the writer: the head by hand, so that the oversized datagram goes out.
            bytes.assign(bytes.size(), 0);
            OnlineDatagramWrite(head, nullptr, 0, bytes.data(), kOnlineDatagramHeader);
        }
        if (kind == 5)
            bytes[random() % 4] ^= 0x5A;  // not our magic
        if (kind == 6)
            bytes.resize(random() % kOnlineDatagramHeader);
        if (kind == 0 || kind == 7)
            if (PlatformIdIsValid(sender) && receiver == s.gameId && length <= kOnlineDatagramMaxPayload)
                mayArrive.insert(sender);
        if (PlatformIdIsValid(sender))
            senders.insert(sender);
        input->insert(input->end(), bytes.begin(), bytes.end());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(s.gamePort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sent += sendto(s.raw, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
    }
    // Wait (bounded) until the service has seen every datagram.
    const OnlineServiceCounts before = OnlineServiceGetCounts();
    (void)before;
    const DWORD start = GetTickCount();
    uint32_t size = 0;
    while (GetTickCount() - start < 200)
        SteamNetworking()->IsPacketAvailable(&size, 0);
    const OnlineServiceCounts counts = OnlineServiceGetCounts();
    if (counts.heldDatagrams > 64)
        return "more datagrams held than the queue has room for";
    for (uint64_t sender : senders)
        SteamNetworking()->AcceptSession(sender);
    int read = 0;
    for (int round = 0; round < 80; ++round) {
        NetAddress address{};
        int addressLength = 0;
        const int got = OnlineP2P_ReceiveHook(s.context, kNetNoSocket, s.context->receiveBuffer, s.context->packetSize,
                                              0, &address, &addressLength);
        if (got <= 0)
            break;
        ++read;
        if (got > s.context->packetSize)
            return "the hook handed over more than the packet size";
        const uint64_t from = OnlineP2P_AddressId(address);
        if (addressLength != kNetAddressSize || mayArrive.count(from) == 0)
            return "a datagram arrived from a sender that could not have sent it";
    }
    if (SteamNetworking()->IsPacketAvailable(&size, 0))
        return "packets of accepted peers left waiting (" + std::to_string(size) + " bytes, " +
               std::to_string(read) + " read, packet size " + std::to_string(s.context->packetSize) + ")";
    for (uint64_t sender : senders)
        SteamNetworking()->CloseSession(sender);
    if (OnlineServiceGetCounts().heldDatagrams != 0)
        return "closed sessions left datagrams held";
    *outcome = read > 0 ? "some read" : sent > 0 ? "none read" : "none sent";
    return "";
}

std::string OnlineFuzzRig::LobbyValueCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    State& s = *state_;
    // The owner writes damaged values.
    OnlineServiceSelectIdentity(s.peer);
    std::vector<std::pair<std::string, std::string>> written;
    const auto value = [&](int kind) {
        switch (kind) {
        case 0: return std::to_string(int32_t(random()));
        case 1: return "0x" + std::to_string(random() % 100000);
        case 2: return "0" + std::to_string(random() % 8) + std::to_string(random() % 8);
        case 3: return std::string(size_t(1 + random() % 254), char('0' + random() % 10));
        case 4: return RandomText(random, 255);
        case 5: return std::string();
        default: return "-" + std::to_string(random());
        }
    };
    std::vector<std::string> keys = {"name", "maxplayers", "noofplayers"};
    for (int n = 1; n <= 18; ++n)
        if (n != kTagAttribute)
            keys.push_back("Attr" + std::to_string(n));
    for (const std::string& key : keys) {
        if (random() % 3 == 0)
            continue;
        std::string v = key == "name" ? (random() % 4 == 0 ? std::string(size_t(200 + random() % 55), 'N')
                                                          : "N" + value(int(random() % 7)))
                                      : value(int(random() % 7));
        if (SteamMatchmaking()->SetLobbyData(s.lobby, key.c_str(), v.c_str()))
            written.emplace_back(key, v);
        input->insert(input->end(), key.begin(), key.end());
        input->push_back('=');
        input->insert(input->end(), v.begin(), v.end());
        input->push_back('\n');
    }
    // The searcher finds the one lobby of the tag; once the lobby's data has come again it has
    // read what the owner holds now.
    OnlineServiceSelectIdentity(0);
    struct Heard : OnlineCallbackBase {
        void Run(void*) override { ++count; }
        void RunResult(void*, bool, uint64_t) override {}
        int DataSize() const override { return 24; }
        int count = 0;
    } heard;
    OnlineLobbySearch search;
    OnlineLobbySearch_Init(&search);
    OnlineLobbySearch_Request(&search);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < kArriveLimitMs && search.status == kOnlineSearchWaiting)
        SteamAPI_RunCallbacks();
    SteamAPI_RegisterCallback(&heard, kOnlineLobbyDataUpdate);
    SteamMatchmaking()->RequestLobbyData(s.lobby);
    start = GetTickCount();
    while (GetTickCount() - start < kArriveLimitMs && heard.count == 0)
        SteamAPI_RunCallbacks();
    SteamAPI_UnregisterCallback(&heard);
    std::string fault;
    if (search.resultCount != 1)
        fault = "the tag's search did not find exactly its lobby";
    for (const auto& [key, v] : written)
        if (fault.empty() && v != SteamMatchmaking()->LobbyData(s.lobby, key.c_str()))
            fault = "the service does not hold what the owner wrote for " + key;
    if (fault.empty() && heard.count > 0) {
        const OnlineLobbyResult& r = search.results[0];
        const std::string name = SteamMatchmaking()->LobbyData(s.lobby, "name");
        if (!Terminated(r.name, kOnlineLobbyNameSize))
            fault = "a name left unterminated";
        else if (name.empty())
            fault = "the owner's lobby lost its name";
        else if (name.substr(0, 127) != r.name)
            fault = "the name is not the first 127 characters of the value";
        else if (r.attributes[kTagAttribute] != s.tag)
            fault = "the tag was misread";
        else if (r.maximumPlayers != CNumber(SteamMatchmaking()->LobbyData(s.lobby, "maxplayers")) ||
                 r.players != CNumber(SteamMatchmaking()->LobbyData(s.lobby, "noofplayers")))
            fault = "a count was not read as a C literal";
        for (int n = 1; n <= 18 && fault.empty(); ++n)
            if (r.attributes[n] != CNumber(SteamMatchmaking()->LobbyData(s.lobby, ("Attr" + std::to_string(n)).c_str())))
                fault = "attribute " + std::to_string(n) + " was misread";
    }
    // Answers of any count stay within the table.
    search.status = kOnlineSearchWaiting;
    OnlineLobbyMatchListData answer{uint32_t(random()) % 3 == 0 ? uint32_t(random()) : uint32_t(random() % 64)};
    OnlineLobbySearch_OnResults(&search, &answer, false);
    if (fault.empty() && search.resultCount > uint32_t(kOnlineLobbyResults))
        fault = "more results than the table holds";
    for (uint32_t i = 0; fault.empty() && i < search.resultCount; ++i)
        if (!Terminated(search.results[i].name, kOnlineLobbyNameSize))
            fault = "a result name left unterminated";
    OnlineLobbySearch_Release(&search);
    // The lobby keeps its tag and stays searchable for the next case.
    OnlineServiceSelectIdentity(s.peer);
    SteamMatchmaking()->SetLobbyData(s.lobby, "insession", "0");
    OnlineServiceSelectIdentity(0);
    *outcome = answer.lobbiesMatching > uint32_t(kOnlineLobbyResults) ? "count clamped" : "count within the table";
    return fault;
}

std::string OnlineFuzzRig::DirectoryStreamCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    State& s = *state_;
    const SOCKET stream = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(s.directoryPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(stream, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        closesocket(stream);
        return "the directory took no connection";
    }
    if (random() % 2 == 0) {
        DirectoryMessage hello{};
        hello.type = kDirHello;
        std::strcpy(hello.name, "fuzz");
        uint8_t frame[256];
        const int length = DirectoryEncode(hello, frame, sizeof frame);
        send(stream, reinterpret_cast<const char*>(frame), length, 0);
    }
    std::string how;
    for (int i = 0, n = 1 + int(random() % 4); i < n; ++i) {
        const std::vector<uint8_t> bytes = DamagedFrame(random, &how);
        input->insert(input->end(), bytes.begin(), bytes.end());
        if (!bytes.empty())
            send(stream, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0);
    }
    closesocket(stream);
    // Whatever came, the directory still greets a new identity.
    const int fresh = s.service->AddIdentity("After");
    if (fresh < 0)
        return "the directory stopped serving";
    OnlineServiceRemoveIdentity(fresh);
    OnlineServiceSelectIdentity(0);
    *outcome = "directory serves";
    return "";
}

} // namespace test_support
