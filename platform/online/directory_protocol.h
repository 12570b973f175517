#pragma once
// The messages between a game process's online service and the online directory, over one TCP
// connection each: a frame is a 16-bit length (of what follows), a 16-bit type and the type's
// fields, little-endian, written and read field by field. Peer packets do not pass through the
// directory: they go by UDP straight between the processes (OnlineDatagram below).
//
// Every text and list has a bound; a frame that breaks one is malformed, never cut to fit.

#include <cstddef>
#include <cstdint>

// The port the directory listens on when none is given.
constexpr uint16_t kDirectoryDefaultPort = 47880;

constexpr int kDirectoryFrameHeader = 4;
constexpr int kDirectoryMaxFrame = 16384;
constexpr int kDirectoryNameSize = 128;
constexpr int kDirectoryKeySize = 64;
constexpr int kDirectoryValueSize = 256;
constexpr int kDirectoryMaxFilters = 24;
constexpr int kDirectoryMaxListed = 64;
constexpr int kDirectoryMaxEntries = 40;
constexpr int kDirectoryMaxMembers = 16;
// Leaderboard rows in one answer, and the player's name each carries.
constexpr int kDirectoryMaxBoardRows = 100;
constexpr int kDirectoryRowNameSize = 64;

enum DirectoryMessageType : uint16_t {
    kDirHello = 1,          // name, port (the process's UDP port)
    kDirWelcome = 2,        // id: the process's platform id
    kDirCreateLobby = 3,    // request, value: lobby type, value2: member limit
    kDirLobbyCreated = 4,   // request, value: result (1 made), id: lobby
    kDirEnterLobby = 5,     // request, id: lobby
    kDirLobbyEntered = 6,   // request, id: lobby, value: response (1 entered), id2: owner
    kDirLeaveLobby = 7,     // id: lobby
    kDirSetLobbyData = 8,   // id: lobby, key, text
    kDirRequestList = 9,    // request, filters
    kDirLobbyList = 10,     // request, ids
    kDirRequestData = 11,   // id: lobby
    kDirLobbyData = 12,     // id: lobby, value: 1 known / 0 gone, id2: owner, value2: member limit, members, entries
    kDirLookupPeer = 13,    // id: platform id
    kDirPeer = 14,          // id, value: 1 found, address (host order), port
    kDirInvite = 15,        // id: the invited platform id, id2: lobby
    kDirInvited = 16,       // id: lobby, id2: who invited
    kDirFindBoard = 17,     // request, name: the board's name (made on its first find)
    kDirBoardFound = 18,    // request, value: 1 found, id: board, value2: entry count
    kDirUploadScore = 19,   // request, id: board, value: method (1 keep the better, 2 replace), value2: score
    kDirScoreUploaded = 20, // request, id: board, value: 1 done, value2: score, address: 1 changed,
                            // first: new rank, last: previous rank (0 none)
    kDirDownload = 21,      // request, id: board, value: kind (0 global, 1 around the user, 2 friends),
                            // first, last: the range
    kDirBoardRows = 22,     // request, id: board, value2: entry count, rows
};

// Directory results.
constexpr uint32_t kDirResultOk = 1;
constexpr uint32_t kDirResultFail = 2;
// Enter responses.
constexpr uint32_t kDirEnterSuccess = 1;
constexpr uint32_t kDirEnterMissing = 2;
constexpr uint32_t kDirEnterRefused = 3;
constexpr uint32_t kDirEnterFull = 4;

// Numeric filter comparisons: the lobby's value against the filter's.
constexpr int32_t kDirCompareLessOrEqual = -2;
constexpr int32_t kDirCompareLess = -1;
constexpr int32_t kDirCompareEqual = 0;
constexpr int32_t kDirCompareGreater = 1;
constexpr int32_t kDirCompareGreaterOrEqual = 2;

struct DirectoryFilter {
    char key[kDirectoryKeySize];
    int32_t value;
    int32_t comparison;
};

struct DirectoryEntry {
    char key[kDirectoryKeySize];
    char value[kDirectoryValueSize];
};

struct DirectoryBoardRow {
    uint64_t user;
    int32_t rank;
    int32_t score;
    char name[kDirectoryRowNameSize];
};

// One message of any type; a type uses the fields its line above names, the rest stay zero.
struct DirectoryMessage {
    uint16_t type;
    uint64_t request;
    uint64_t id;
    uint64_t id2;
    uint32_t value;
    uint32_t value2;
    uint32_t address;
    uint16_t port;
    char name[kDirectoryNameSize];
    char key[kDirectoryKeySize];
    char text[kDirectoryValueSize];
    int32_t filterCount;
    DirectoryFilter filters[kDirectoryMaxFilters];
    int32_t idCount;
    uint64_t ids[kDirectoryMaxListed];
    int32_t entryCount;
    DirectoryEntry entries[kDirectoryMaxEntries];
    int32_t first;
    int32_t last;
    int32_t rowCount;
    DirectoryBoardRow rows[kDirectoryMaxBoardRows];
};

// Writes the frame: its length, or 0 when it does not fit `capacity` (or the message breaks a bound).
int DirectoryEncode(const DirectoryMessage& message, uint8_t* out, int capacity);
// Reads the first frame of `bytes`: the bytes it took, 0 while the frame is incomplete, -1 when
// it is malformed (an unknown type, a text or list over its bound, fields past the frame).
int DirectoryDecode(const uint8_t* bytes, int available, DirectoryMessage* message);

// A value of lobby data as a C integer literal of automatic base (0x hexadecimal, 0 octal);
// null, empty or unreadable text reads 0. The directory's filters and the layer's readers agree.
int32_t DirectoryReadNumber(const char* text);
bool DirectoryCompare(int32_t lobbyValue, int32_t filterValue, int32_t comparison);

// --- Peer datagrams (UDP, straight between processes) ---
// magic u32, channel u32, sender id u64, receiver id u64, then the payload.
constexpr uint32_t kOnlineDatagramMagic = 0x50445057;  // "WPDP"
constexpr int kOnlineDatagramHeader = 24;
constexpr int kOnlineDatagramMaxPayload = 1200;

struct OnlineDatagramHead {
    uint32_t channel;
    uint64_t sender;
    uint64_t receiver;
};

// Writes head and payload; the datagram's length, or 0 when the payload is over the bound.
int OnlineDatagramWrite(const OnlineDatagramHead& head, const uint8_t* payload, int length, uint8_t* out,
                        int capacity);
// The payload length, or -1 when the bytes are no datagram of ours (short, wrong magic, too long).
int OnlineDatagramRead(const uint8_t* bytes, int length, OnlineDatagramHead* head);

// --- Platform ids ---
// Ids the directory hands out follow the platform's validity rule: universe 1 in bits 56-63,
// the account type in bits 52-55, the instance in bits 32-51, the account number below.
constexpr uint32_t kPlatformAccountIndividual = 1;
constexpr uint32_t kPlatformAccountChat = 7;
constexpr uint64_t PlatformIdMake(uint32_t accountType, uint32_t instance, uint32_t account)
{
    return (uint64_t(1) << 56) | (uint64_t(accountType & 0xF) << 52) | (uint64_t(instance & 0xFFFFF) << 32) |
           account;
}
bool PlatformIdIsValid(uint64_t id);
