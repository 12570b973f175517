#include "engine/registry/data_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/world/behaviour.h"
#include "engine/registry/reference_store.h"
#include "engine/world/script_behaviour.h"
#include "engine/world/state_machine.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/resources/resource.h"
#include "engine/world/world_mode.h"
#include "maths/maths_types.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr char kNoEntityClass[] = "<noentclass>";
constexpr size_t kNameLength = 64;
constexpr size_t kIntLength = 32;
constexpr size_t kHashLength = 32;
constexpr size_t kFloatLength = 64;
constexpr size_t kHashDigits = 8;
constexpr uint32_t kHexBase = 16;
constexpr int kDecimal = 10;
constexpr int kLetterDigitBias = 87;  // 'a' reads as 10; other letters are not checked

constexpr signed char kFirstTokenByte = 0x21;
constexpr signed char kFirstQuotedByte = 0x20;
constexpr char kComment = '#';
constexpr char kQuote = '"';
constexpr char kEscape = '\\';

// Binary tags and their payload sizes.
constexpr int kTagInt8 = 0;
constexpr int kTagUInt8 = 1;
constexpr int kTagInt16 = 2;
constexpr int kTagUInt16 = 3;
constexpr int kTagInt32 = 4;
constexpr int kTagHash = 5;
constexpr int kTagFloat = 6;
constexpr int kTagString = 7;
constexpr size_t kTagPayload[] = {1, 1, 2, 2, 4, 4, 4};

// Record modes whose values follow.
constexpr int32_t kModeNewInstance = 1;
constexpr int32_t kModeSharedInstance = 2;

bool IsNoEntityClass(const char* name)
{
    return std::strcmp(name, kNoEntityClass) == 0;
}

WorldReferenceStore* g_globalStore = nullptr;


// A behaviour of the record's creation class, else of the fallback class.
CQBehaviour* CreateForInstance(const CQEntityClass* instance, const char* fallback, CQWorldNode* node)
{
    const uint32_t fallbackHash = HashName(fallback);
    const uint32_t named = instance != nullptr && instance->companionClassHash != 0 ? instance->companionClassHash
                                                                                    : fallbackHash;
    CQBehaviour* made = CQBehaviour::Create(named, node, "Unknown", nullptr, nullptr);
    if (made == nullptr && named != fallbackHash)
        made = CQBehaviour::Create(fallbackHash, node, "Unknown", nullptr, nullptr);
    return made;
}

} // namespace

void CQDataReader::Start(const void* data, size_t size)
{
    cursor = static_cast<const char*>(data);
    end = cursor + size;
    status = 0;
}

void CQDataReader::StartStream(const void* data, size_t size)
{
    Start(data, size);
    if (size > 0 && *cursor == kComment)
        flags &= uint16_t(~kFlagBinary);
    else
        flags |= kFlagBinary;
    missing = 0;
    skippedFeatures = 0;
    line = 1;
}

void CQDataReader::SkipSpace()
{
    // Whitespace is every byte below 0x21 as a signed number, so 0x80-0xFF too.
    while (cursor < end) {
        const auto c = static_cast<signed char>(*cursor);
        if (c == kComment) {
            while (cursor < end && *cursor != '\n' && *cursor != '\r')
                ++cursor;
        } else if (c < kFirstTokenByte) {
            if (c == '\n')
                ++line;
            ++cursor;
        } else {
            break;
        }
    }
}

void CQDataReader::ReadToken(char* buffer, size_t length)
{
    size_t written = 0;
    auto put = [&](char c) {
        if (written + 1 < length)
            buffer[written++] = c;
    };
    SkipSpace();
    if (cursor >= end) {
        status = kStatusRanOut;
    } else if (*cursor == kQuote) {
        ++cursor;
        // An unclosed quote ends at the end of its line.
        while (cursor < end && static_cast<signed char>(*cursor) >= kFirstQuotedByte) {
            if (*cursor == kQuote) {
                ++cursor;
                break;
            }
            if (*cursor == kEscape && cursor + 1 < end && cursor[1] == kQuote)
                ++cursor;
            put(*cursor++);
        }
    } else {
        // Bytes 0x80-0xFF are negative as signed numbers: they end a token like whitespace.
        while (cursor < end && static_cast<signed char>(*cursor) >= kFirstTokenByte)
            put(*cursor++);
    }
    if (length > 0)
        buffer[written] = '\0';
}

int CQDataReader::PeekTag()
{
    if (cursor >= end) {
        status = kStatusRanOut;
        return -1;
    }
    return static_cast<uint8_t>(*cursor);
}

bool CQDataReader::TakePayload(size_t size, const char** payload)
{
    if (size_t(end - cursor) < 1 + size) {
        cursor = end;
        status = kStatusRanOut;
        return false;
    }
    *payload = cursor + 1;
    cursor += 1 + size;
    return true;
}

void CQDataReader::PeekString(char* buffer, size_t length)
{
    const char* const savedCursor = cursor;
    const int32_t savedStatus = status;
    const uint16_t savedFlags = flags;
    const int32_t savedLine = line;
    ReadString(buffer, length);
    cursor = savedCursor;
    status = savedStatus;
    flags = savedFlags;
    line = savedLine;
}

void CQDataReader::ReadString(char* buffer, size_t length)
{
    if (!Binary()) {
        ReadToken(buffer, length);
        return;
    }
    if (length > 0)
        buffer[0] = '\0';
    const int tag = PeekTag();
    if (tag < 0)
        return;
    if (tag > kTagString) {
        if (length > 1)
            std::snprintf(buffer, length, "0");
        flags |= kFlagTypeError;
        return;
    }
    if (tag == kTagString) {
        size_t written = 0;
        ++cursor;
        while (cursor < end && *cursor != '\0') {
            if (written + 1 < length)
                buffer[written++] = *cursor;
            ++cursor;
        }
        if (cursor < end)
            ++cursor;  // the terminating zero
        else
            status = kStatusRanOut;
        if (length > 0)
            buffer[written] = '\0';
        return;
    }
    const char* payload = nullptr;
    if (!TakePayload(kTagPayload[tag], &payload))
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload);
    char text[kFloatLength];
    switch (tag) {
    case kTagInt8:
        std::snprintf(text, sizeof text, "%d", int(int8_t(bytes[0])));
        break;
    case kTagUInt8:
        std::snprintf(text, sizeof text, "%d", int(bytes[0]));
        break;
    case kTagInt16:
        std::snprintf(text, sizeof text, "%d", int(int16_t(bkReadU16(bytes, 0))));
        break;
    case kTagUInt16:
        std::snprintf(text, sizeof text, "%d", int(bkReadU16(bytes, 0)));
        break;
    case kTagInt32:
        std::snprintf(text, sizeof text, "%d", int32_t(bkReadU32(bytes, 0)));
        break;
    case kTagHash:
        std::snprintf(text, sizeof text, "0x%.8x", bkReadU32(bytes, 0));
        break;
    default: {
        const uint32_t word = bkReadU32(bytes, 0);
        float value;
        std::memcpy(&value, &word, sizeof value);
        std::snprintf(text, sizeof text, "%f", double(value));
        break;
    }
    }
    if (length > 0) {
        std::strncpy(buffer, text, length - 1);
        buffer[length - 1] = '\0';
    }
}

int32_t CQDataReader::ReadInt()
{
    if (!Binary()) {
        char text[kIntLength];
        ReadToken(text, sizeof text);
        return int32_t(std::strtol(text, nullptr, kDecimal));
    }
    const int tag = PeekTag();
    if (tag < kTagInt8 || tag > kTagInt32) {
        if (tag >= 0)
            flags |= kFlagTypeError;
        return 0;
    }
    const char* payload = nullptr;
    if (!TakePayload(kTagPayload[tag], &payload))
        return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload);
    switch (tag) {
    case kTagInt8:
        return int8_t(bytes[0]);
    case kTagUInt8:
        return bytes[0];
    case kTagInt16:
        return int16_t(bkReadU16(bytes, 0));
    case kTagUInt16:
        return bkReadU16(bytes, 0);
    default:
        return int32_t(bkReadU32(bytes, 0));
    }
}

uint32_t CQDataReader::ReadHash()
{
    if (!Binary()) {
        char text[kHashLength];
        ReadToken(text, sizeof text);
        uint32_t value = 0;
        for (size_t i = 0; i < kHashDigits && text[i] != '\0'; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c - kLetterDigitBias;
            value = value * kHexBase + uint32_t(digit);
        }
        return value;
    }
    const int tag = PeekTag();
    if (tag != kTagHash) {
        if (tag >= 0)
            flags |= kFlagTypeError;
        return 0;
    }
    const char* payload = nullptr;
    if (!TakePayload(kTagPayload[kTagHash], &payload))
        return 0;
    return bkReadU32(reinterpret_cast<const uint8_t*>(payload), 0);
}

float CQDataReader::ReadFloat()
{
    if (!Binary()) {
        char text[kFloatLength];
        ReadToken(text, sizeof text);
        return std::strtof(text, nullptr);
    }
    const int tag = PeekTag();
    if (tag != kTagFloat) {
        if (tag >= 0)
            flags |= kFlagTypeError;
        return 0.0f;
    }
    const char* payload = nullptr;
    if (!TakePayload(kTagPayload[kTagFloat], &payload))
        return 0.0f;
    const uint32_t word = bkReadU32(reinterpret_cast<const uint8_t*>(payload), 0);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

void CQDataReader::ReadVector3(Vector3* out)
{
    out->x = ReadFloat();
    out->y = ReadFloat();
    out->z = ReadFloat();
    out->w = 1.0f;
}

void CQDataReader::ReadColour(uint8_t* out)
{
    for (int channel = 0; channel < 4; ++channel)
        out[channel] = uint8_t(ReadInt());
}

void CQDataReader::Skip()
{
    char ignored[1];
    if (!Binary()) {
        ReadToken(ignored, sizeof ignored);
        return;
    }
    const int tag = PeekTag();
    if (tag < 0)
        return;
    if (tag > kTagString) {
        // Not a tag: passed over as a text token, without error.
        ReadToken(ignored, sizeof ignored);
        return;
    }
    ReadString(ignored, sizeof ignored);
}

WorldReferenceStore* SetGlobalReferenceStore(WorldReferenceStore* store)
{
    WorldReferenceStore* previous = g_globalStore;
    g_globalStore = store;
    return previous;
}

WorldReferenceStore* GetGlobalReferenceStore()
{
    return g_globalStore;
}

void CQDataReader::SkipValues(int32_t count)
{
    for (int32_t i = 0; i < count && !RanOut(); ++i)
        Skip();
}

uint32_t ReferenceWordOf(const CQEntityClass* instance)
{
    return instance->resource != nullptr ? instance->resource->nameHash : 0;
}

CQEntityClass* CQDataReader::ReadEntityInstance(void* worldOwner, int readValues, int forceLookup,
                                                CQEntityClass* existing)
{
    char name[kNameLength];
    ReadString(name, sizeof(name));
    if (IsNoEntityClass(name))
        return existing;
    const int32_t mode = ReadInt();
    const uint32_t creationClass = ReadHash();
    ReadHash();
    const uint32_t reference = ReadHash();  // the entity-class resource of the class's fields
    int32_t valueCount = ReadInt();
    if (valueCount < 0)
        valueCount = 0;
    const bool withValues = readValues != 0 && (mode == kModeNewInstance || mode == kModeSharedInstance);
    if (RanOut())
        return existing;

    auto* world = static_cast<CQMode_World*>(worldOwner);
    WorldReferenceStore* store = world != nullptr && world->referenceData != nullptr ? world->referenceData
                                                                                      : g_globalStore;
    CQEntityClass* instance = existing;
    if (instance == nullptr) {
        if (store != nullptr) {
            store->Register(name, reference);
            instance = mode == kModeNewInstance && !forceLookup ? store->CreateInstance(HashName(name), world)
                                                                : store->GetInstance(HashName(name));
        } else {
            // Without a store the name is the class's, and every mode makes a fresh instance.
            const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(name), nullptr);
            if (descriptor != nullptr)
                instance = CreateEntityClassInstanceFromResource(descriptor, reference, nullptr, 1, nullptr);
        }
        if (instance == nullptr) {
            ++missing;
            SkipValues(valueCount);
            return nullptr;
        }
    } else if (withValues && store != nullptr && ReferenceWordOf(instance) != reference) {
        ++missing;
        SkipValues(valueCount);
        return instance;
    }
    instance->companionClassHash = creationClass;
    // A record that carries no values leaves the instance's alone: its table would read the
    // next record's values.
    if (withValues && valueCount > 0 && instance->LiveTable().count != 0) {
        if (nesting >= kMaxNesting) {
            bkMessage("CQDataReader::ReadEntityInstance: records nest deeper than %d; reading stops\n", kMaxNesting);
            status = kStatusRanOut;
            return instance;
        }
        ++nesting;
        if (instance->Read(this) == 0)
            instance->flags |= CQEntityClass::kFlagRead;
        --nesting;
        instance->flags |= CQEntityClass::kFlagZeroFilled;
        return instance;
    }
    // Skipped whole, so the stream stays aligned whatever became of the instance.
    SkipValues(valueCount);
    if (withValues)
        instance->flags |= CQEntityClass::kFlagZeroFilled;
    return instance;
}

CQActionListEntry* CQDataReader::ReadActionList(const char* name, int32_t count, const AllocParams* params)
{
    return ::ReadActionList(this, name, count, params);
}

CQBehaviour* CQDataReader::CreateStateMachine(int32_t count, CQWorldNode* node)
{
    if (count == 0)
        return nullptr;
    CQEntityClass* instance = ReadEntityInstance(owner, 1, 0, nullptr);
    CQBehaviour* made = CreateForInstance(instance, kDefaultStateMachineClass, node);
    if (made != nullptr && made->kind != kBehaviourKindStateMachine) {
        // A class of another kind cannot read the states that follow.
        delete made;
        made = CQBehaviour::Create(HashName(kDefaultStateMachineClass), node, "Unknown", nullptr, nullptr);
    }
    if (made != nullptr) {
        static_cast<CQStateMachine*>(made)->ReadStates(this, count);
        made->SetEntityInstance(instance);
    } else {
        // Nothing can read the states: the rest of the stream cannot be found.
        bkMessage("CQDataReader::CreateStateMachine: no state machine class; reading stops\n");
        status = kStatusRanOut;
    }
    if (instance != nullptr)
        instance->Release();
    return made;
}

CQBehaviour* CQDataReader::CreateScriptBehaviour(CQWorldNode* node)
{
    CQEntityClass* instance = ReadEntityInstance(owner, 1, 0, nullptr);
    CQBehaviour* made = CreateForInstance(instance, kDefaultScriptClass, node);
    if (made != nullptr && !made->IsA(CQScriptBehaviour::GetTypeId())) {
        delete made;
        made = nullptr;
    }
    if (made != nullptr) {
        static_cast<CQScriptBehaviour*>(made)->ReadScriptData(this);
        made->SetEntityInstance(instance);
    } else {
        ReadHash();  // the script's data, which only a script class can read
    }
    if (instance != nullptr)
        instance->Release();
    return made;
}

ScriptControllerRecord* CQDataReader::ReadScriptController(CQWorldNode* node)
{
    auto* record = new (std::nothrow) ScriptControllerRecord{0, nullptr};
    if (record == nullptr)
        return nullptr;
    record->kind = ReadInt();
    const int32_t present = ReadInt();
    if (present != 0 && !RanOut()) {
        if (record->kind == kScriptControllerStateMachine)
            record->behaviour = CreateStateMachine(ReadInt(), node);
        else if (record->kind == kScriptControllerScript)
            record->behaviour = CreateScriptBehaviour(node);
    }
    return record;
}
