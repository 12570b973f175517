// The directory's frames, the peer datagrams, lobby numbers and platform ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/base/byte_order.h"
#include "platform/online/directory_protocol.h"
#include "platform/online/online_startup.h"

namespace {

DirectoryMessage Blank(uint16_t type)
{
    DirectoryMessage m;
    std::memset(&m, 0, sizeof m);
    m.type = type;
    return m;
}

TEST(DirectoryProtocol, EveryMessageTypeReadsBackWhatWasWritten)
{
    std::vector<DirectoryMessage> messages;
    DirectoryMessage hello = Blank(kDirHello);
    std::strcpy(hello.name, "Ann");
    hello.port = 51234;
    messages.push_back(hello);
    DirectoryMessage created = Blank(kDirLobbyCreated);
    created.request = 0x1122334455667788ull;
    created.value = kDirResultOk;
    created.id = PlatformIdMake(kPlatformAccountChat, 0, 9);
    messages.push_back(created);
    DirectoryMessage entered = Blank(kDirLobbyEntered);
    entered.request = 3;
    entered.id = 4;
    entered.value = kDirEnterFull;
    entered.id2 = 0xFFFFFFFFFFFFFFFFull;
    messages.push_back(entered);
    DirectoryMessage list = Blank(kDirRequestList);
    list.request = 7;
    list.filterCount = 2;
    std::strcpy(list.filters[0].key, "insession");
    list.filters[1] = DirectoryFilter{"Attr9", -12, kDirCompareGreaterOrEqual};
    messages.push_back(list);
    DirectoryMessage data = Blank(kDirLobbyData);
    data.id = 5;
    data.value = 1;
    data.id2 = 6;
    data.value2 = 8;
    data.idCount = 2;
    data.ids[0] = 6;
    data.ids[1] = 10;
    data.entryCount = 2;
    data.entries[0] = DirectoryEntry{"name", "Ann's lobby 205"};
    data.entries[1] = DirectoryEntry{"maxplayers", "010"};
    messages.push_back(data);
    DirectoryMessage peer = Blank(kDirPeer);
    peer.id = 77;
    peer.value = 1;
    peer.address = 0x7F000001;
    peer.port = 40000;
    messages.push_back(peer);
    DirectoryMessage invite = Blank(kDirInvite);
    invite.id = PlatformIdMake(kPlatformAccountIndividual, 1, 3);
    invite.id2 = PlatformIdMake(kPlatformAccountChat, 0, 9);
    messages.push_back(invite);
    DirectoryMessage invited = Blank(kDirInvited);
    invited.id = invite.id2;
    invited.id2 = 0x0110000100000005ull;
    messages.push_back(invited);
    DirectoryMessage find = Blank(kDirFindBoard);
    find.request = 11;
    std::strcpy(find.name, "Board07");
    messages.push_back(find);
    DirectoryMessage found = Blank(kDirBoardFound);
    found.request = 11;
    found.value = 1;
    found.id = 0xB0A2000000000008ull;
    found.value2 = 400;
    messages.push_back(found);
    DirectoryMessage upload = Blank(kDirUploadScore);
    upload.request = 12;
    upload.id = found.id;
    upload.value = 1;
    upload.value2 = uint32_t(-25);
    messages.push_back(upload);
    DirectoryMessage uploaded = Blank(kDirScoreUploaded);
    uploaded.request = 12;
    uploaded.id = found.id;
    uploaded.value = 1;
    uploaded.value2 = uint32_t(-25);
    uploaded.address = 1;
    uploaded.first = 3;
    uploaded.last = 9;
    messages.push_back(uploaded);
    DirectoryMessage download = Blank(kDirDownload);
    download.request = 13;
    download.id = found.id;
    download.value = 1;
    download.first = -48;
    download.last = 49;
    messages.push_back(download);
    DirectoryMessage rows = Blank(kDirBoardRows);
    rows.request = 13;
    rows.id = found.id;
    rows.value2 = 400;
    rows.rowCount = 2;
    rows.rows[0] = DirectoryBoardRow{0x0110000100000005ull, 1, 900, "Ann"};
    rows.rows[1] = DirectoryBoardRow{0x0110000100000006ull, 2, -3, "Ben"};
    messages.push_back(rows);

    for (const DirectoryMessage& m : messages) {
        SCOPED_TRACE(m.type);
        uint8_t frame[kDirectoryMaxFrame];
        const int length = DirectoryEncode(m, frame, sizeof frame);
        ASSERT_GT(length, kDirectoryFrameHeader);
        EXPECT_EQ(bkReadU16(frame, 0), length - 2);
        DirectoryMessage back;
        EXPECT_EQ(DirectoryDecode(frame, length - 1, &back), 0) << "one byte short is incomplete";
        ASSERT_EQ(DirectoryDecode(frame, length, &back), length);
        EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
    }
}

TEST(DirectoryProtocol, MalformedFramesAreRefusedNotCut)
{
    DirectoryMessage data = Blank(kDirSetLobbyData);
    std::strcpy(data.key, "name");
    std::strcpy(data.text, "x");
    uint8_t good[kDirectoryMaxFrame];
    const int length = DirectoryEncode(data, good, sizeof good);
    ASSERT_GT(length, 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> unknown(good, good + length);
    bkWriteU16(unknown.data(), 2, 99);
    cases.push_back({"unknown type", unknown});
    std::vector<uint8_t> trailing(good, good + length);
    trailing.push_back(0);
    bkWriteU16(trailing.data(), 0, uint16_t(length - 1));
    cases.push_back({"a byte past the fields", trailing});
    std::vector<uint8_t> longKey(good, good + length);
    bkWriteU16(longKey.data(), kDirectoryFrameHeader + 8, kDirectoryKeySize);
    cases.push_back({"a key length over its bound", longKey});
    std::vector<uint8_t> pastEnd(good, good + length);
    bkWriteU16(pastEnd.data(), kDirectoryFrameHeader + 8, 40);
    cases.push_back({"a key running past the frame", pastEnd});
    std::vector<uint8_t> tiny = {1, 0, 1};
    cases.push_back({"a frame shorter than its header", tiny});
    DirectoryMessage list = Blank(kDirLobbyList);
    uint8_t listFrame[64];
    const int listLength = DirectoryEncode(list, listFrame, sizeof listFrame);
    std::vector<uint8_t> manyIds(listFrame, listFrame + listLength);
    bkWriteU16(manyIds.data(), kDirectoryFrameHeader + 8, kDirectoryMaxListed + 1);
    cases.push_back({"a list count over its bound", manyIds});
    std::vector<uint8_t> embedded(good, good + length);
    embedded[kDirectoryFrameHeader + 10 + 1] = 0;
    cases.push_back({"a terminator inside a text", embedded});

    for (const Case& c : cases) {
        DirectoryMessage back;
        EXPECT_EQ(DirectoryDecode(c.bytes.data(), int(c.bytes.size()), &back), -1) << c.what;
    }
}

TEST(DirectoryProtocol, MessagesOverTheirBoundsAreNotWritten)
{
    DirectoryMessage list = Blank(kDirLobbyList);
    list.idCount = kDirectoryMaxListed + 1;
    uint8_t frame[kDirectoryMaxFrame];
    EXPECT_EQ(DirectoryEncode(list, frame, sizeof frame), 0);
    DirectoryMessage hello = Blank(kDirHello);
    std::memset(hello.name, 'a', sizeof hello.name);  // no terminator within the bound
    EXPECT_EQ(DirectoryEncode(hello, frame, sizeof frame), 0);
    DirectoryMessage rows = Blank(kDirBoardRows);
    rows.rowCount = kDirectoryMaxBoardRows + 1;
    EXPECT_EQ(DirectoryEncode(rows, frame, sizeof frame), 0);
    rows.rowCount = 1;
    std::memset(rows.rows[0].name, 'r', sizeof rows.rows[0].name);
    EXPECT_EQ(DirectoryEncode(rows, frame, sizeof frame), 0) << "a row's name past its field";
    rows.rows[0].name[kDirectoryRowNameSize - 1] = '\0';
    EXPECT_GT(DirectoryEncode(rows, frame, sizeof frame), 0);
    DirectoryMessage fits = Blank(kDirWelcome);
    EXPECT_EQ(DirectoryEncode(fits, frame, kDirectoryFrameHeader + 7), 0) << "one byte short of the id";
    EXPECT_EQ(DirectoryEncode(fits, frame, kDirectoryFrameHeader + 8), kDirectoryFrameHeader + 8);
}

TEST(DirectoryProtocol, DatagramsCarryTheirSenderAndReceiverAndRefuseStrangers)
{
    const uint8_t payload[3] = {9, 8, 7};
    uint8_t bytes[kOnlineDatagramHeader + kOnlineDatagramMaxPayload + 1];
    const OnlineDatagramHead head{0, 0x0110000100000005ull, 0x0110000100000006ull};
    const int length = OnlineDatagramWrite(head, payload, 3, bytes, sizeof bytes);
    ASSERT_EQ(length, kOnlineDatagramHeader + 3);
    OnlineDatagramHead back{};
    ASSERT_EQ(OnlineDatagramRead(bytes, length, &back), 3);
    EXPECT_EQ(back.sender, head.sender);
    EXPECT_EQ(back.receiver, head.receiver);
    EXPECT_EQ(bytes[kOnlineDatagramHeader + 2], 7);
    EXPECT_EQ(OnlineDatagramRead(bytes, kOnlineDatagramHeader - 1, &back), -1) << "short";
    EXPECT_EQ(OnlineDatagramRead(bytes, kOnlineDatagramHeader + kOnlineDatagramMaxPayload + 1, &back), -1)
        << "too long";
    bytes[0] ^= 1;
    EXPECT_EQ(OnlineDatagramRead(bytes, length, &back), -1) << "not our magic";
    EXPECT_EQ(OnlineDatagramWrite(head, payload, kOnlineDatagramMaxPayload + 1, bytes, sizeof bytes), 0);
}

TEST(DirectoryProtocol, LobbyNumbersReadAsCLiteralsOfAutomaticBase)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"010", 8},      {"0x1F", 31}, {"-5", -5}, {"", 0},   {"abc", 0},
                 {"12abc", 12},   {"+7", 7},    {"0", 0},   {"09", 0}, {"4294967295", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(DirectoryReadNumber(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(DirectoryReadNumber(nullptr), 0);
}

TEST(DirectoryProtocol, PlatformIdsFollowTheValidityRule)
{
    const auto id = [](uint64_t universe, uint64_t type, uint64_t instance, uint64_t account) {
        return (universe << 56) | (type << 52) | (instance << 32) | account;
    };
    const struct {
        uint64_t id;
        bool valid;
    } cases[] = {
        {id(1, 1, 1, 5), true},   {id(1, 1, 4, 5), true},  {id(1, 1, 5, 5), false}, {id(1, 1, 1, 0), false},
        {id(1, 7, 0, 3), true},   {id(1, 7, 1, 3), false}, {id(1, 7, 0, 0), false}, {id(1, 3, 9, 1), true},
        {id(1, 3, 0, 0), false},  {id(1, 4, 9, 0), true},  {id(0, 1, 1, 5), false}, {id(6, 1, 1, 5), false},
        {id(5, 10, 0, 0), true},  {id(1, 11, 0, 1), false}, {id(1, 0, 0, 1), false}, {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatformIdIsValid(c.id), c.valid) << std::hex << c.id;
    EXPECT_TRUE(PlatformIdIsValid(PlatformIdMake(kPlatformAccountIndividual, 1, 1)));
    EXPECT_TRUE(PlatformIdIsValid(PlatformIdMake(kPlatformAccountChat, 0, 1)));
}

TEST(OnlineStartup, DirectoryTextGivesAddressAndPort)
{
    const struct {
        const char* text;
        bool ok;
        const char* address;
        uint16_t port;
    } cases[] = {
        {"10.0.0.2:5000", true, "10.0.0.2", 5000}, {":6000", true, "127.0.0.1", 6000},
        {"192.168.1.9", true, "192.168.1.9", 47880}, {"1.2.3.4:0", false, "127.0.0.1", 47880},
        {"1.2.3.4:70000", false, "127.0.0.1", 47880}, {"1.2.3.4:x", false, "127.0.0.1", 47880},
        {"", false, "127.0.0.1", 47880},
    };
    for (const auto& c : cases) {
        OnlineServiceStartup startup{};
        std::strcpy(startup.directoryAddress, "127.0.0.1");
        startup.directoryPort = kDirectoryDefaultPort;
        EXPECT_EQ(OnlineServiceParseDirectory(c.text, &startup), c.ok) << c.text;
        EXPECT_STREQ(startup.directoryAddress, c.address) << c.text;
        EXPECT_EQ(startup.directoryPort, c.port) << c.text;
    }
}

TEST(OnlineStartup, DefaultsAreTheLoopbackDirectoryAndAName)
{
    OnlineServiceResetStartup();
    const OnlineServiceStartup& startup = OnlineServiceGetStartup();
    EXPECT_STREQ(startup.directoryAddress, "127.0.0.1");
    EXPECT_EQ(startup.directoryPort, kDirectoryDefaultPort);
    EXPECT_NE(startup.name[0], '\0');
}

} // namespace
