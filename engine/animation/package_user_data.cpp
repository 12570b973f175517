#include "engine/animation/package_user_data.h"

#include <cstring>
#include <memory>
#include <new>

#include "display/postprocess/pipeline.h"
#include "engine/animation/anim_graph_resources.h"
#include "engine/core/mode_stack.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/package_handler.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr uint32_t kFlagWordTwo = 2;
constexpr uint32_t kHeaderFormatTwo = 0x1;  // UserDataHeader::flags: the flag word was 2
constexpr uint32_t kBinaryWordBytes = 4;
constexpr uint32_t kMaxAnimEventActions = 255;  // the item keeps a one-byte count

bool ReadWord(const uint8_t* data, uint32_t size, int textMode, uint32_t* at, uint32_t* value)
{
    if (textMode == 0) {
        if (*at > size || size - *at < kBinaryWordBytes)
            return false;
        *value = bkReadU32(data, *at);
        *at += kBinaryWordBytes;
        return true;
    }
    while (*at < size && (data[*at] == ' ' || data[*at] == '\t' || data[*at] == '\r' || data[*at] == '\n'))
        ++*at;
    uint64_t number = 0;
    uint32_t digits = 0;
    while (*at < size && data[*at] >= '0' && data[*at] <= '9') {
        number = number * 10 + uint32_t(data[*at] - '0');
        if (number > 0xffffffffull)
            return false;
        ++*at;
        ++digits;
    }
    *value = uint32_t(number);
    return digits > 0;
}

// Binds a fresh list to the world that asked for the completing package, if any.
void BindToCompletingWorld(CQActionListEntry* list)
{
    if (list == nullptr || g_packageHandler == nullptr || g_packageHandler->completing == nullptr)
        return;
    // A package's owner is a world mode (or none); the list's node references resolve there.
    BindActionList(list, reinterpret_cast<CQMode_World*>(g_packageHandler->completing->ownerWorld), nullptr);
}

// Reads the header and the list of an item; the count must fit the bytes that remain.
CQActionListEntry* ReadList(const uint8_t* data, uint32_t size, int textMode, const char* name, uint32_t limit,
                            uint32_t* count, const char* caller)
{
    *count = 0;
    UserDataHeader header{};
    if (data == nullptr || !ReadUserDataHeader(data, size, textMode, true, &header)) {
        bkMessage("%s: unreadable actions of %s\n", caller, name != nullptr ? name : "?");
        return nullptr;
    }
    const uint32_t remaining = size - header.consumed;
    if (header.count > limit || header.count > remaining / kStoredActionMinBytes) {
        bkMessage("%s: %u actions do not fit %u bytes\n", caller, header.count, remaining);
        return nullptr;
    }
    if (header.count == 0)
        return nullptr;
    CQDataReader reader;
    reader.Start(data + header.consumed, remaining);
    reader.flags = uint16_t((textMode == 0 ? CQDataReader::kFlagBinary : 0) |
                            ((header.flags & kHeaderFormatTwo) != 0 ? CQDataReader::kFlagHashedNames : 0));
    CQActionListEntry* list = ReadActionList(&reader, name, int32_t(header.count), nullptr);
    if (list != nullptr)
        *count = header.count;
    return list;
}

} // namespace

bool ReadUserDataHeader(const uint8_t* data, uint32_t size, int textMode, bool withCount, UserDataHeader* out)
{
    uint32_t at = 0;
    uint32_t version = 0;
    uint32_t flagWord = 0;
    uint32_t count = 0;
    if (!ReadWord(data, size, textMode, &at, &version) || !ReadWord(data, size, textMode, &at, &flagWord))
        return false;
    if (withCount && !ReadWord(data, size, textMode, &at, &count))
        return false;
    out->version = uint16_t(version);
    out->flags = flagWord == kFlagWordTwo ? 1u : 0u;
    out->count = count;
    out->consumed = at;
    return true;
}

int ReadAnimEventActions(void*, void* node, AnimEventItem* item)
{
    uint32_t count = 0;
    CQActionListEntry* list = ReadList(item->data, item->size, 0, static_cast<const char*>(node),
                                       kMaxAnimEventActions, &count, "ReadAnimEventActions");
    BindToCompletingWorld(list);
    item->count = uint8_t(count);
    item->list = list;
    return 1;
}

void FreeAnimEventActions(void*, void*, AnimEventItem* item)
{
    DestroyActionList(item->list);
    item->list = nullptr;
}

int RunAnimEventActions(void* actor, void* node, AnimEventItem* item, int event, int, int, int, int)
{
    if (g_currentWorld == nullptr || item->list == nullptr || GetPackageUserDataHooks().executeAnimEventActions == nullptr)
        return 0;
    return GetPackageUserDataHooks().executeAnimEventActions(item->list, actor, node, event);
}

void ReadAnimGraphUserData(AnimGraphBlob* blob)
{
    if (blob == nullptr || blob->chunks == nullptr)
        return;
    blob->result = nullptr;
    const uint8_t* first = blob->chunks;
    const uint32_t available = blob->available / kActionListChunkBytes;
    if (available == 0 || first[kActionListChunkText] == 0)
        return;
    // Count up to the payload's end only: a run without its last flag is not read at all.
    uint32_t chunks = 0;
    while (chunks < available && bkReadU32(first, size_t(chunks) * kActionListChunkBytes + kActionListChunkLast) == 0)
        ++chunks;
    if (chunks == available) {
        bkMessage("ReadAnimGraphUserData: the run has no last chunk within %u chunks\n", available);
        return;
    }
    ++chunks;  // the last chunk belongs to the run
    const size_t bytes = size_t(chunks) * kActionListChunkTextBytes;
    uint8_t stackBuffer[kAnimGraphStackBytes];
    std::unique_ptr<uint8_t[]> heapBuffer;
    uint8_t* buffer = stackBuffer;
    if (bytes > sizeof(stackBuffer)) {
        heapBuffer.reset(new (std::nothrow) uint8_t[bytes]);
        if (heapBuffer == nullptr) {
            bkMessage("ReadAnimGraphUserData: no memory for %u chunks\n", chunks);
            return;
        }
        buffer = heapBuffer.get();
    }
    for (uint32_t i = 0; i < chunks; ++i)
        std::memcpy(buffer + size_t(i) * kActionListChunkTextBytes,
                    first + size_t(i) * kActionListChunkBytes + kActionListChunkText, kActionListChunkTextBytes);
    UserDataHeader header{};
    if (!ReadUserDataHeader(buffer, uint32_t(bytes), 0, false, &header))
        return;
    const uint8_t* data = buffer + header.consumed;
    const uint32_t size = uint32_t(bytes) - header.consumed;
    if (GetPackageUserDataHooks().readEntityInstance != nullptr) {
        blob->result = GetPackageUserDataHooks().readEntityInstance(data, size, 0);
        return;
    }
    CQDataReader reader;
    reader.Start(data, size);
    reader.flags = uint16_t(CQDataReader::kFlagBinary |
                            ((header.flags & kHeaderFormatTwo) != 0 ? CQDataReader::kFlagHashedNames : 0));
    blob->result = reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
}

void ReleaseAnimGraphUserData(AnimGraphBlob* blob)
{
    if (blob == nullptr || blob->result == nullptr)
        return;
    if (GetPackageUserDataHooks().releaseEntityInstance != nullptr)
        GetPackageUserDataHooks().releaseEntityInstance(blob->result);
    else if (GetPackageUserDataHooks().readEntityInstance == nullptr)
        static_cast<CQEntityClass*>(blob->result)->Release();
    blob->result = nullptr;
}

CQActionListEntry* ReadPostProcessActions(void*, PostProcessStep* step)
{
    uint32_t count = 0;
    CQActionListEntry* list =
        ReadList(step->data, step->size, 1, step->name, UINT32_MAX, &count, "ReadPostProcessActions");
    BindToCompletingWorld(list);
    step->count = count;
    step->list = list;
    return list;
}

void FreePostProcessActions(void*, PostProcessStep* step)
{
    DestroyActionList(step->list);
    step->list = nullptr;
}

int RunPostProcessActions(void*, PostProcessStep* step)
{
    if (step->list != nullptr)
        ExecuteActionList(step->list, nullptr, 0);
    return 1;
}

namespace {

// A pipeline's action node seen as a step: its stored data, list, count and name.
PostProcessStep StepOf(const bdPostProcessNode* node)
{
    PostProcessStep step{};
    step.data = node->actionData;
    step.size = node->actionDataSize;
    step.list = static_cast<CQActionListEntry*>(node->actions);
    step.count = node->actionCount;
    step.name = node->name;
    return step;
}

void StoreStep(bdPostProcessNode* node, const PostProcessStep& step)
{
    node->actions = step.list;
    node->actionCount = step.count;
}

int ResolveNodeStep(bdPostProcPipe* pipeline, bdPostProcessNode* node)
{
    PostProcessStep step = StepOf(node);
    ReadPostProcessActions(pipeline, &step);
    StoreStep(node, step);
    return 1;
}

int ReleaseNodeStep(bdPostProcPipe* pipeline, bdPostProcessNode* node)
{
    PostProcessStep step = StepOf(node);
    FreePostProcessActions(pipeline, &step);
    step.count = 0;
    StoreStep(node, step);
    return 1;
}

int RunNodeStep(bdPostProcPipe* pipeline, bdPostProcessNode* node)
{
    PostProcessStep step = StepOf(node);
    return RunPostProcessActions(pipeline, &step);
}

} // namespace

void InstallPostProcessStepHooks()
{
    bdSetPostProcessCallbacks(ResolveNodeStep, ReleaseNodeStep, RunNodeStep);
}
