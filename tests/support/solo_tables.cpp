#include "support/solo_tables.h"

#include "support/memory_system.h"

#include <cstring>

namespace test_support {

namespace {

constexpr uint32_t kLevelBytes = 96;
constexpr uint32_t kWorldBytes = 36;

void Put(uint8_t* fields, uint32_t offset, uint32_t value)
{
    std::memcpy(fields + offset, &value, sizeof value);
}

} // namespace

SoloTables::SoloTables()
{
    EnsureMemorySystem();
    levelDescriptor_.factory = &CreateEntityClassOf<CQEntityClass>;
    levelDescriptor_.size = kLevelBytes;
    levelDescriptor_.alignment = 4;
    levelDescriptor_.className = "LevelDescription";
    worldDescriptor_.factory = &CreateEntityClassOf<CQEntityClass>;
    worldDescriptor_.size = kWorldBytes;
    worldDescriptor_.alignment = 4;
    worldDescriptor_.className = "WorldLevelDescription";
}

SoloTables::~SoloTables()
{
    // The lists do not own the rows: they go here.
    levels_.instances = nullptr;
    levels_.count = 0;
    worlds_.instances = nullptr;
    worlds_.count = 0;
    for (CQEntityClass* row : levelRows_)
        if (row != nullptr)
            row->Release();
    for (CQEntityClass* row : worldRows_)
        row->Release();
}

CQEntityClass* SoloTables::Make(TypeDescriptor* descriptor)
{
    return CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
}

void SoloTables::Sync()
{
    levels_.instances = levelRows_.data();
    levels_.count = uint32_t(levelRows_.size());
    worlds_.instances = worldRows_.data();
    worlds_.count = uint32_t(worldRows_.size());
}

uint8_t* SoloTables::AddRawLevel()
{
    CQEntityClass* row = Make(&levelDescriptor_);
    levelRows_.push_back(row);
    Sync();
    std::memset(row->Attributes(), 0, kLevelBytes);
    return row->Attributes();
}

void SoloTables::AddEmptyLevel()
{
    levelRows_.push_back(nullptr);
    Sync();
}

uint8_t* SoloTables::AddRawWorld()
{
    CQEntityClass* row = Make(&worldDescriptor_);
    worldRows_.push_back(row);
    Sync();
    std::memset(row->Attributes(), 0, kWorldBytes);
    return row->Attributes();
}

uint8_t* SoloTables::AddLevel(const LevelRowRecipe& recipe)
{
    uint8_t* f = AddRawLevel();
    Put(f, 12, recipe.titleTable);
    Put(f, 16, recipe.title);
    Put(f, 20, uint32_t(recipe.board));
    Put(f, 28, recipe.secondTitle);
    std::strncpy(reinterpret_cast<char*>(f + 32), recipe.worldName.c_str(), 32);
    f[64] = recipe.inSequence ? 1 : 0;
    Put(f, 68, recipe.t1);
    Put(f, 72, recipe.t2);
    Put(f, 76, recipe.t3);
    Put(f, 80, uint32_t(recipe.world));
    f[84] = recipe.noModeInfo ? 1 : 0;
    Put(f, 88, uint32_t(recipe.modeInfo));
    Put(f, 92, uint32_t(recipe.cell));
    return f;
}

uint8_t* SoloTables::AddWorld(const WorldRowRecipe& recipe)
{
    uint8_t* f = AddRawWorld();
    Put(f, 0, uint32_t(recipe.world));
    Put(f, 16, recipe.nameTable);
    Put(f, 20, recipe.nameId);
    Put(f, 24, uint32_t(recipe.helmetsNeeded));
    return f;
}

} // namespace test_support
