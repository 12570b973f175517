#include "game/startup/game_type_module.h"

#include "engine/designer/entity_class.h"
#include "game/world/level_list.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

constexpr char kLevelDescriptionName[] = "LevelDescription";
// Descriptors are aligned for the header's pointers.
constexpr uint16_t kDescriptorAlignment = uint16_t(alignof(void*));

// A level's designer record: the header, then the 96 bytes the level list reads by offset.
class LevelDescriptionRecord : public CQEntityClass {
public:
    LevelDescriptionRecord()
    {
        className = kLevelDescriptionName;
        typeHash = kLevelDescriptionClassHash;
    }
    uint32_t GetInstanceSize() const override { return uint32_t(sizeof(CQEntityClass)) + kLevelDescriptionSize; }
};

// A size from package data may be smaller than the record: the block is never smaller, and
// what lies past the asked size is cleared.
CQEntityClass* CreateLevelDescription(const AllocParams* params, uint32_t alignment, uint32_t totalSize)
{
    const uint32_t own = uint32_t(sizeof(CQEntityClass)) + kLevelDescriptionSize;
    const uint32_t size = std::max(totalSize, own);
    void* block = EntityClassAlloc(size, alignment, params);
    if (block == nullptr)
        return nullptr;
    memset(block, 0, size);
    return new (block) LevelDescriptionRecord();
}

TypeDescriptor g_descriptors[] = {
    {CreateLevelDescription, uint16_t(kLevelDescriptionSize), kDescriptorAlignment, kLevelDescriptionName, 0, 0, 0, 0,
     0, nullptr},
};

// The module's fields; the level description is read by offset and names none.
FieldDescriptor g_fields[1] = {};

} // namespace

uint32_t GameTypeCount()
{
    return uint32_t(std::size(g_descriptors));
}

TypeDescriptor* GameTypeDescriptors()
{
    return g_descriptors;
}

FieldDescriptor* GameFieldDescriptors()
{
    return g_fields;
}

void RegisterGameTypeModule()
{
    RegisterTypeModule(GameTypeCount(), GameTypeDescriptors(), GameFieldDescriptors());
}
