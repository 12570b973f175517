#include "platform/online/directory_protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/base/byte_order.h"

namespace {

// Appends fields to a frame, refusing anything past its capacity.
struct FrameWriter {
    uint8_t* out;
    int capacity;
    int at = kDirectoryFrameHeader;
    bool ok = true;

    bool Room(int count)
    {
        ok = ok && at + count <= capacity;
        return ok;
    }
    void U16(uint16_t value)
    {
        if (Room(2))
            bkWriteU16(out, size_t(at), value), at += 2;
    }
    void U32(uint32_t value)
    {
        if (Room(4))
            bkWriteU32(out, size_t(at), value), at += 4;
    }
    void U64(uint64_t value)
    {
        U32(uint32_t(value));
        U32(uint32_t(value >> 32));
    }
    // A text of at most `size` - 1 bytes.
    void Text(const char* text, int size)
    {
        const size_t length = strnlen(text, size_t(size));
        if (length >= size_t(size)) {
            ok = false;
            return;
        }
        U16(uint16_t(length));
        if (Room(int(length)))
            std::memcpy(out + at, text, length), at += int(length);
    }
};

struct FrameReader {
    const uint8_t* bytes;
    int end;
    int at = kDirectoryFrameHeader;
    bool ok = true;

    bool Has(int count)
    {
        ok = ok && count >= 0 && at + count <= end;
        return ok;
    }
    uint16_t U16()
    {
        if (!Has(2))
            return 0;
        const uint16_t value = bkReadU16(bytes, size_t(at));
        at += 2;
        return value;
    }
    uint32_t U32()
    {
        if (!Has(4))
            return 0;
        const uint32_t value = bkReadU32(bytes, size_t(at));
        at += 4;
        return value;
    }
    uint64_t U64()
    {
        const uint64_t low = U32();
        return low | (uint64_t(U32()) << 32);
    }
    void Text(char* text, int size)
    {
        text[0] = '\0';
        const int length = U16();
        if (length >= size) {
            ok = false;
            return;
        }
        if (!Has(length))
            return;
        std::memcpy(text, bytes + at, size_t(length));
        text[length] = '\0';
        // An embedded terminator would make two readers disagree on the text.
        if (strnlen(text, size_t(length)) != size_t(length))
            ok = false;
        at += length;
    }
    // A count of at most `bound`.
    int32_t Count(int bound)
    {
        const uint16_t count = U16();
        if (count > bound)
            ok = false;
        return ok ? count : 0;
    }
};

void WriteBody(const DirectoryMessage& m, FrameWriter& w)
{
    switch (m.type) {
    case kDirHello:
        w.Text(m.name, kDirectoryNameSize);
        w.U16(m.port);
        break;
    case kDirWelcome:
    case kDirLeaveLobby:
    case kDirRequestData:
    case kDirLookupPeer:
        w.U64(m.id);
        break;
    case kDirInvite:
    case kDirInvited:
        w.U64(m.id);
        w.U64(m.id2);
        break;
    case kDirCreateLobby:
        w.U64(m.request);
        w.U32(m.value);
        w.U32(m.value2);
        break;
    case kDirLobbyCreated:
        w.U64(m.request);
        w.U32(m.value);
        w.U64(m.id);
        break;
    case kDirEnterLobby:
        w.U64(m.request);
        w.U64(m.id);
        break;
    case kDirLobbyEntered:
        w.U64(m.request);
        w.U64(m.id);
        w.U32(m.value);
        w.U64(m.id2);
        break;
    case kDirSetLobbyData:
        w.U64(m.id);
        w.Text(m.key, kDirectoryKeySize);
        w.Text(m.text, kDirectoryValueSize);
        break;
    case kDirRequestList:
        w.U64(m.request);
        if (m.filterCount < 0 || m.filterCount > kDirectoryMaxFilters) {
            w.ok = false;
            break;
        }
        w.U16(uint16_t(m.filterCount));
        for (int i = 0; i < m.filterCount; ++i) {
            w.Text(m.filters[i].key, kDirectoryKeySize);
            w.U32(uint32_t(m.filters[i].value));
            w.U32(uint32_t(m.filters[i].comparison));
        }
        break;
    case kDirLobbyList:
        w.U64(m.request);
        if (m.idCount < 0 || m.idCount > kDirectoryMaxListed) {
            w.ok = false;
            break;
        }
        w.U16(uint16_t(m.idCount));
        for (int i = 0; i < m.idCount; ++i)
            w.U64(m.ids[i]);
        break;
    case kDirLobbyData:
        w.U64(m.id);
        w.U32(m.value);
        w.U64(m.id2);
        w.U32(m.value2);
        if (m.idCount < 0 || m.idCount > kDirectoryMaxMembers || m.entryCount < 0 ||
            m.entryCount > kDirectoryMaxEntries) {
            w.ok = false;
            break;
        }
        w.U16(uint16_t(m.idCount));
        for (int i = 0; i < m.idCount; ++i)
            w.U64(m.ids[i]);
        w.U16(uint16_t(m.entryCount));
        for (int i = 0; i < m.entryCount; ++i) {
            w.Text(m.entries[i].key, kDirectoryKeySize);
            w.Text(m.entries[i].value, kDirectoryValueSize);
        }
        break;
    case kDirPeer:
        w.U64(m.id);
        w.U32(m.value);
        w.U32(m.address);
        w.U16(m.port);
        break;
    case kDirFindBoard:
        w.U64(m.request);
        w.Text(m.name, kDirectoryNameSize);
        break;
    case kDirBoardFound:
        w.U64(m.request);
        w.U32(m.value);
        w.U64(m.id);
        w.U32(m.value2);
        break;
    case kDirUploadScore:
        w.U64(m.request);
        w.U64(m.id);
        w.U32(m.value);
        w.U32(m.value2);
        break;
    case kDirScoreUploaded:
        w.U64(m.request);
        w.U64(m.id);
        w.U32(m.value);
        w.U32(m.value2);
        w.U32(m.address);
        w.U32(uint32_t(m.first));
        w.U32(uint32_t(m.last));
        break;
    case kDirDownload:
        w.U64(m.request);
        w.U64(m.id);
        w.U32(m.value);
        w.U32(uint32_t(m.first));
        w.U32(uint32_t(m.last));
        break;
    case kDirBoardRows:
        w.U64(m.request);
        w.U64(m.id);
        w.U32(m.value2);
        if (m.rowCount < 0 || m.rowCount > kDirectoryMaxBoardRows) {
            w.ok = false;
            break;
        }
        w.U16(uint16_t(m.rowCount));
        for (int i = 0; i < m.rowCount; ++i) {
            w.U64(m.rows[i].user);
            w.U32(uint32_t(m.rows[i].rank));
            w.U32(uint32_t(m.rows[i].score));
            w.Text(m.rows[i].name, kDirectoryRowNameSize);
        }
        break;
    default:
        w.ok = false;
        break;
    }
}

void ReadBody(DirectoryMessage& m, FrameReader& r)
{
    switch (m.type) {
    case kDirHello:
        r.Text(m.name, kDirectoryNameSize);
        m.port = r.U16();
        break;
    case kDirWelcome:
    case kDirLeaveLobby:
    case kDirRequestData:
    case kDirLookupPeer:
        m.id = r.U64();
        break;
    case kDirInvite:
    case kDirInvited:
        m.id = r.U64();
        m.id2 = r.U64();
        break;
    case kDirCreateLobby:
        m.request = r.U64();
        m.value = r.U32();
        m.value2 = r.U32();
        break;
    case kDirLobbyCreated:
        m.request = r.U64();
        m.value = r.U32();
        m.id = r.U64();
        break;
    case kDirEnterLobby:
        m.request = r.U64();
        m.id = r.U64();
        break;
    case kDirLobbyEntered:
        m.request = r.U64();
        m.id = r.U64();
        m.value = r.U32();
        m.id2 = r.U64();
        break;
    case kDirSetLobbyData:
        m.id = r.U64();
        r.Text(m.key, kDirectoryKeySize);
        r.Text(m.text, kDirectoryValueSize);
        break;
    case kDirRequestList:
        m.request = r.U64();
        m.filterCount = r.Count(kDirectoryMaxFilters);
        for (int i = 0; i < m.filterCount && r.ok; ++i) {
            r.Text(m.filters[i].key, kDirectoryKeySize);
            m.filters[i].value = int32_t(r.U32());
            m.filters[i].comparison = int32_t(r.U32());
        }
        break;
    case kDirLobbyList:
        m.request = r.U64();
        m.idCount = r.Count(kDirectoryMaxListed);
        for (int i = 0; i < m.idCount && r.ok; ++i)
            m.ids[i] = r.U64();
        break;
    case kDirLobbyData:
        m.id = r.U64();
        m.value = r.U32();
        m.id2 = r.U64();
        m.value2 = r.U32();
        m.idCount = r.Count(kDirectoryMaxMembers);
        for (int i = 0; i < m.idCount && r.ok; ++i)
            m.ids[i] = r.U64();
        m.entryCount = r.Count(kDirectoryMaxEntries);
        for (int i = 0; i < m.entryCount && r.ok; ++i) {
            r.Text(m.entries[i].key, kDirectoryKeySize);
            r.Text(m.entries[i].value, kDirectoryValueSize);
        }
        break;
    case kDirPeer:
        m.id = r.U64();
        m.value = r.U32();
        m.address = r.U32();
        m.port = r.U16();
        break;
    case kDirFindBoard:
        m.request = r.U64();
        r.Text(m.name, kDirectoryNameSize);
        break;
    case kDirBoardFound:
        m.request = r.U64();
        m.value = r.U32();
        m.id = r.U64();
        m.value2 = r.U32();
        break;
    case kDirUploadScore:
        m.request = r.U64();
        m.id = r.U64();
        m.value = r.U32();
        m.value2 = r.U32();
        break;
    case kDirScoreUploaded:
        m.request = r.U64();
        m.id = r.U64();
        m.value = r.U32();
        m.value2 = r.U32();
        m.address = r.U32();
        m.first = int32_t(r.U32());
        m.last = int32_t(r.U32());
        break;
    case kDirDownload:
        m.request = r.U64();
        m.id = r.U64();
        m.value = r.U32();
        m.first = int32_t(r.U32());
        m.last = int32_t(r.U32());
        break;
    case kDirBoardRows:
        m.request = r.U64();
        m.id = r.U64();
        m.value2 = r.U32();
        m.rowCount = r.Count(kDirectoryMaxBoardRows);
        for (int i = 0; i < m.rowCount && r.ok; ++i) {
            m.rows[i].user = r.U64();
            m.rows[i].rank = int32_t(r.U32());
            m.rows[i].score = int32_t(r.U32());
            r.Text(m.rows[i].name, kDirectoryRowNameSize);
        }
        break;
    default:
        r.ok = false;
        break;
    }
}

} // namespace

int DirectoryEncode(const DirectoryMessage& message, uint8_t* out, int capacity)
{
    if (out == nullptr || capacity < kDirectoryFrameHeader)
        return 0;
    FrameWriter writer{out, capacity < kDirectoryMaxFrame ? capacity : kDirectoryMaxFrame};
    WriteBody(message, writer);
    if (!writer.ok)
        return 0;
    bkWriteU16(out, 0, uint16_t(writer.at - 2));
    bkWriteU16(out, 2, message.type);
    return writer.at;
}

int DirectoryDecode(const uint8_t* bytes, int available, DirectoryMessage* message)
{
    if (available < 2)
        return 0;
    const int length = bkReadU16(bytes, 0) + 2;
    if (length < kDirectoryFrameHeader || length > kDirectoryMaxFrame)
        return -1;
    if (available < length)
        return 0;
    std::memset(message, 0, sizeof *message);
    message->type = bkReadU16(bytes, 2);
    FrameReader reader{bytes, length};
    ReadBody(*message, reader);
    // Bytes left over mean the sender and this reader disagree on the type's fields.
    if (!reader.ok || reader.at != length)
        return -1;
    return length;
}

int32_t DirectoryReadNumber(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 0);
    if (end == text)
        return 0;
    // Out of range wraps as the 32-bit value the writer's "%d" could never have made anyway.
    return int32_t(uint32_t(uint64_t(value)));
}

bool DirectoryCompare(int32_t lobbyValue, int32_t filterValue, int32_t comparison)
{
    switch (comparison) {
    case kDirCompareLessOrEqual: return lobbyValue <= filterValue;
    case kDirCompareLess: return lobbyValue < filterValue;
    case kDirCompareEqual: return lobbyValue == filterValue;
    case kDirCompareGreater: return lobbyValue > filterValue;
    case kDirCompareGreaterOrEqual: return lobbyValue >= filterValue;
    default: return false;
    }
}

int OnlineDatagramWrite(const OnlineDatagramHead& head, const uint8_t* payload, int length, uint8_t* out,
                        int capacity)
{
    if (length < 0 || length > kOnlineDatagramMaxPayload || capacity < kOnlineDatagramHeader + length)
        return 0;
    bkWriteU32(out, 0, kOnlineDatagramMagic);
    bkWriteU32(out, 4, head.channel);
    bkWriteU32(out, 8, uint32_t(head.sender));
    bkWriteU32(out, 12, uint32_t(head.sender >> 32));
    bkWriteU32(out, 16, uint32_t(head.receiver));
    bkWriteU32(out, 20, uint32_t(head.receiver >> 32));
    if (length > 0)
        std::memcpy(out + kOnlineDatagramHeader, payload, size_t(length));
    return kOnlineDatagramHeader + length;
}

int OnlineDatagramRead(const uint8_t* bytes, int length, OnlineDatagramHead* head)
{
    if (bytes == nullptr || length < kOnlineDatagramHeader ||
        length > kOnlineDatagramHeader + kOnlineDatagramMaxPayload || bkReadU32(bytes, 0) != kOnlineDatagramMagic)
        return -1;
    head->channel = bkReadU32(bytes, 4);
    head->sender = bkReadU32(bytes, 8) | (uint64_t(bkReadU32(bytes, 12)) << 32);
    head->receiver = bkReadU32(bytes, 16) | (uint64_t(bkReadU32(bytes, 20)) << 32);
    return length - kOnlineDatagramHeader;
}

bool PlatformIdIsValid(uint64_t id)
{
    const uint32_t account = uint32_t(id);
    const uint32_t instance = uint32_t(id >> 32) & 0xFFFFF;
    const uint32_t type = uint32_t(id >> 52) & 0xF;
    const uint32_t universe = uint32_t(id >> 56);
    if (type < 1 || type > 10 || universe < 1 || universe > 5)
        return false;
    switch (type) {
    case 1: return account != 0 && instance <= 4;
    case 7: return account != 0 && instance == 0;
    case 3: return account != 0;
    default: return true;
    }
}
