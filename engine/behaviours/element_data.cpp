#include "engine/behaviours/element_data.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/memory/memory.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kClassNameLength = 200;
constexpr size_t kBlockFlagLength = 32;
constexpr char kNoEntityClass[] = "<noentclass>";

} // namespace

ElementClass ReadElementClass(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    ElementClass result;
    // A copy of the reader looks ahead and leaves the world's where it was.
    CQDataReader ahead = reader;
    char name[kClassNameLength];
    char blockFlag[kBlockFlagLength];
    ahead.ReadString(name, sizeof name);
    ahead.ReadString(blockFlag, sizeof blockFlag);
    result.blocksFollow = std::strcmp(name, kNoEntityClass) != 0 && std::strtol(blockFlag, nullptr, 10) != 0;
    result.instance = reader.ReadEntityInstance(world, 0, 0, nullptr);
    return result;
}

CQEntityClass* ReadElementInstance(CQMode_World* world, const ElementClass& elementClass)
{
    CQDataReader& reader = world->reader;
    CQEntityClass* pattern = elementClass.instance;
    if (pattern != nullptr && (pattern->flags & CQEntityClass::kFlagShared) != 0) {
        pattern->AddRef();
        return pattern;
    }
    if (pattern == nullptr && !elementClass.blocksFollow)
        return nullptr;

    CQEntityClass* made = nullptr;
    if (pattern != nullptr) {
        AllocParams params{};
        world->GetInstanceAllocParams(pattern, &params);
        made = CloneEntityClassInstanceShallow(pattern, &params);
    }
    reader.ReadHash();  // the element's own name
    const uint32_t classHash = reader.ReadHash();
    const int32_t valueCount = reader.ReadInt();
    // Only a block of the copy's own class, with values its table can take, is read into it;
    // anything else is passed over so the stream stays aligned.
    if (made != nullptr && classHash == made->typeHash && valueCount > 0 && made->LiveTable().count != 0 &&
        !reader.RanOut())
        made->Read(&reader);
    else
        reader.SkipValues(valueCount);
    return made;
}

void ReleaseElementClass(ElementClass* elementClass)
{
    if (elementClass->instance != nullptr)
        elementClass->instance->Release();
    elementClass->instance = nullptr;
}
