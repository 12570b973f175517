#include "engine/registry/class_registry.h"

#include "engine/core/ref_counted.h"
#include "engine/registry/class_factories.h"
#include "platform/kernel/base/name_hash.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;

// Classes whose factories say which one ran.
struct MadeKind {
    int kind;
    void* contextA;
    void* contextB;
    const ClassFactoryEntry* record;
};

template <int Kind>
void* MakeKind(void* a, void* b, const AllocParams*, const ClassFactoryEntry* record)
{
    return new MadeKind{Kind, a, b, record};
}

void* ConstructNothing(void* storage)
{
    return storage;
}

void* ConstructModeNothing(void* storage, void*, const ClassFactoryEntry*)
{
    return storage;
}

void* MakeBehaviour(void*, const char*, void*, const AllocParams*, const ClassFactoryEntry*)
{
    return nullptr;
}

void* ConstructBehaviourNothing(void*, void* storage)
{
    return storage;
}

// One kind of class: its registration call (size, alignment and flag given), its table and
// whether a record holds the factories that call passes.
struct RegistrationKind {
    const char* function;
    void (*registerClass)(const char* name, uint32_t alignment, uint32_t flag, uint32_t instanceSize);
    const ClassFactoryTable* table;
    const ClassFactoryEntry* (*find)(uint32_t nameHash);
    bool (*holdsItsFactories)(const ClassFactoryEntry& record);
};

const RegistrationKind kKinds[] = {
    {"RegisterBehaviourType",
     [](const char* name, uint32_t alignment, uint32_t flag, uint32_t size) {
         RegisterBehaviourType(name, alignment, 1, flag, size, MakeBehaviour, ConstructBehaviourNothing);
     },
     &g_behaviourFactories, FindBehaviourType,
     [](const ClassFactoryEntry& record) {
         return record.createBehaviour == MakeBehaviour && record.constructBehaviour == ConstructBehaviourNothing;
     }},
    {"RegisterModeType",
     [](const char* name, uint32_t alignment, uint32_t flag, uint32_t size) {
         RegisterModeType(name, alignment, 1, flag, size, MakeKind<2>, ConstructModeNothing);
     },
     &g_modeFactories, FindModeType,
     [](const ClassFactoryEntry& record) {
         return record.create == MakeKind<2> && record.constructMode == ConstructModeNothing;
     }},
    {"RegisterRefCountedType",
     [](const char* name, uint32_t alignment, uint32_t flag, uint32_t size) {
         RegisterRefCountedType(name, alignment, 1, flag, size, MakeKind<3>, ConstructNothing);
     },
     &g_refCountedFactories, FindRefCountedType,
     [](const ClassFactoryEntry& record) {
         return record.create == MakeKind<3> && record.construct == ConstructNothing;
     }},
};

struct ClassRegistry : testing::Test {
    void SetUp() override
    {
        // Every case starts from empty tables, whatever classes earlier tests registered.
        TearDown();
        AllocRefCountedFactoryTable(8);
        AllocModeFactoryTable(4);
        AllocEntityDataFactoryTable(4);
        AllocSectorFactoryTable(4);
        AllocBehaviourFactoryTable(4);
        AllocDesignerNodeFactoryTable(4);
    }
    void TearDown() override
    {
        FreeRefCountedFactoryTable();
        FreeModeFactoryTable();
        FreeEntityDataFactoryTable();
        FreeSectorFactoryTable();
        FreeBehaviourFactoryTable();
        FreeDesignerNodeFactoryTable();
    }
    static std::vector<uint32_t> Hashes(const ClassFactoryTable& table)
    {
        std::vector<uint32_t> hashes;
        for (int i = 0; i < table.count; ++i)
            hashes.push_back(table.records[i].nameHash);
        return hashes;
    }
};

const char* const kNames[] = {"CQCamera", "CQController", "CQDisplayContext", "CQCameraContext",
                              "CQLightingContext", "CQSoundContext", "CQPackageHandler"};

TEST_F(ClassRegistry, EachNewClassLeavesTheTableSortedUnsigned)
{
    bool highBitSeen = false;
    for (const char* name : kNames) {
        RegisterRefCountedType(name, 4, 1, 0, 16, MakeKind<1>, ConstructNothing);
        EXPECT_EQ(g_refCountedFactories.flags & kClassTableUnsorted, 0u);
        highBitSeen = highBitSeen || (HashName(name) & 0x80000000u) != 0;
    }
    ASSERT_TRUE(highBitSeen) << "the names must include a hash with the top bit set";
    const std::vector<uint32_t> hashes = Hashes(g_refCountedFactories);
    ASSERT_EQ(hashes.size(), std::size(kNames));
    for (size_t i = 1; i < hashes.size(); ++i)
        EXPECT_LT(hashes[i - 1], hashes[i]);
    for (const char* name : kNames) {
        const ClassFactoryEntry* record = FindRefCountedType(HashName(name));
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->className, name);
    }
    EXPECT_EQ(FindRefCountedType(HashName("CQNotRegistered")), nullptr);
}

TEST_F(ClassRegistry, RegisteringANameAgainReplacesTheRecordInPlace)
{
    static const char kFramework[] = "korvex::framework::mode::Global";
    static const char kGame[] = "korvex::framework::mode::Global";
    RegisterModeType("CQMode_World", 4, 1, 0, 100, MakeKind<1>, ConstructModeNothing);
    RegisterModeType(kFramework, 4, 1, 0, 200, MakeKind<2>, ConstructModeNothing);
    const ClassFactoryEntry* first = FindModeType(HashName(kFramework));
    ASSERT_NE(first, nullptr);

    RegisterModeType(kGame, 16, 1, 1, 300, MakeKind<3>, ConstructModeNothing);
    EXPECT_EQ(g_modeFactories.count, 2);
    const ClassFactoryEntry* replaced = FindModeType(HashName(kGame));
    EXPECT_EQ(replaced, first) << "the record keeps its place";
    EXPECT_EQ(replaced->className, kFramework) << "and its name";
    EXPECT_EQ(replaced->instanceSize, 300u);
    EXPECT_EQ(replaced->alignment, 16u);
    EXPECT_EQ(replaced->flag, 1u);

    uint32_t flag = 7;
    MadeKind* made = static_cast<MadeKind*>(CreateModeByHash(HashName(kFramework), nullptr, nullptr, &flag, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 3) << "the game's class is made";
    EXPECT_EQ(flag, 1u);
    delete made;
}

TEST_F(ClassRegistry, EachKindFilesIntoItsOwnTableWithItsOwnFactories)
{
    for (const RegistrationKind& kind : kKinds) {
        SCOPED_TRACE(kind.function);
        // The call's own name doubles as a class name that no other kind registers.
        kind.registerClass(kind.function, 8, 1, 48);
        const ClassFactoryEntry* record = kind.find(HashName(kind.function));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->className, kind.function);
        EXPECT_EQ(record->alignment, 8u);
        EXPECT_EQ(record->flag, 1u);
        EXPECT_EQ(record->instanceSize, 48u);
        EXPECT_TRUE(kind.holdsItsFactories(*record));
        for (const RegistrationKind& other : kKinds) {
            if (&other == &kind)
                continue;
            EXPECT_EQ(other.find(HashName(kind.function)), nullptr) << other.function;
        }
    }
}

TEST_F(ClassRegistry, EachKindNamesItsOwnCallWhenItsTableIsFull)
{
    const char* const names[] = {"Fill0", "Fill1", "Fill2", "Fill3", "Fill4", "Fill5", "Fill6", "Fill7"};
    for (const RegistrationKind& kind : kKinds) {
        SCOPED_TRACE(kind.function);
        ASSERT_LE(kind.table->capacity, std::size(names));
        for (uint32_t i = 0; i < kind.table->capacity; ++i)
            kind.registerClass(names[i], 4, 0, 16);
        MessageCapture messages;
        kind.registerClass("OneTooMany", 4, 0, 16);
        EXPECT_TRUE(messages.Has(std::string(kind.function) + ": the table is full"));
        EXPECT_EQ(kind.find(HashName("OneTooMany")), nullptr);
    }
}

TEST_F(ClassRegistry, NamesDifferingOnlyInCaseAreOneClass)
{
    static const char kFirst[] = "CQController";
    RegisterRefCountedType(kFirst, 4, 1, 0, 8, MakeKind<1>, ConstructNothing);
    RegisterRefCountedType("cqcontroller", 4, 1, 0, 24, MakeKind<2>, ConstructNothing);
    EXPECT_EQ(g_refCountedFactories.count, 1);
    EXPECT_EQ(FindRefCountedType(HashName("CQCONTROLLER"))->className, kFirst);
    EXPECT_EQ(FindRefCountedType(HashName("CQCONTROLLER"))->instanceSize, 24u);
}

TEST_F(ClassRegistry, UnsortedTableIsScannedUntilSorted)
{
    for (const char* name : kNames)
        RegisterRefCountedType(name, 4, 0, 0, 16, MakeKind<1>, ConstructNothing);
    EXPECT_NE(g_refCountedFactories.flags & kClassTableUnsorted, 0u);
    EXPECT_EQ(g_refCountedFactories.records[0].className, kNames[0]) << "appended in registration order";
    for (const char* name : kNames)
        EXPECT_NE(FindRefCountedType(HashName(name)), nullptr) << name;

    SortRefCountedTypes();
    EXPECT_EQ(g_refCountedFactories.flags & kClassTableUnsorted, 0u);
    const std::vector<uint32_t> hashes = Hashes(g_refCountedFactories);
    for (size_t i = 1; i < hashes.size(); ++i)
        EXPECT_LT(hashes[i - 1], hashes[i]);
    for (const char* name : kNames)
        EXPECT_NE(FindRefCountedType(HashName(name)), nullptr) << name;
}

TEST_F(ClassRegistry, FullTableRefusesANewClassWithAMessage)
{
    const char* const modes[] = {"ModeA", "ModeB", "ModeC", "ModeD"};
    for (const char* name : modes)
        RegisterModeType(name, 4, 1, 0, 10, MakeKind<1>, ConstructModeNothing);
    MessageCapture messages;
    RegisterModeType("ModeE", 4, 1, 0, 10, MakeKind<2>, ConstructModeNothing);
    EXPECT_EQ(g_modeFactories.count, 4);
    EXPECT_EQ(FindModeType(HashName("ModeE")), nullptr);
    EXPECT_TRUE(messages.Has("RegisterModeType: the table is full"));
    for (const char* name : modes)
        EXPECT_NE(FindModeType(HashName(name)), nullptr) << name;

    RegisterModeType("ModeB", 8, 1, 0, 99, MakeKind<2>, ConstructModeNothing);
    EXPECT_EQ(FindModeType(HashName("ModeB"))->instanceSize, 99u) << "a known name is still replaced";
}

TEST_F(ClassRegistry, UnallocatedTableFindsAndCreatesNothing)
{
    FreeRefCountedFactoryTable();
    MessageCapture messages;
    RegisterRefCountedType("CQCamera", 4, 1, 0, 16, MakeKind<1>, ConstructNothing);
    EXPECT_TRUE(messages.Has("RegisterRefCountedType: the table is not allocated"));
    uint32_t flag = 5;
    EXPECT_EQ(CreateRefCountedObject(HashName("CQCamera"), nullptr, nullptr, &flag, nullptr), nullptr);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(FindRefCountedType(HashName("CQCamera")), nullptr);
    AllocRefCountedFactoryTable(8);
    EXPECT_EQ(g_refCountedFactories.count, 0) << "a table allocated again starts empty";
}

TEST_F(ClassRegistry, CreatePassesContextsAndRecordAndReportsTheFlag)
{
    RegisterRefCountedType("CQCamera", 4, 1, 1, 16, MakeKind<4>, ConstructNothing);
    int a = 0;
    int b = 0;
    uint32_t flag = 0;
    MadeKind* made = static_cast<MadeKind*>(CreateRefCountedObject(HashName("CQCamera"), &a, &b, &flag, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->contextA, &a);
    EXPECT_EQ(made->contextB, &b);
    EXPECT_EQ(made->record, FindRefCountedType(HashName("CQCamera")));
    EXPECT_EQ(flag, 1u);
    delete made;
    flag = 9;
    EXPECT_EQ(CreateRefCountedObject(HashName("CQUnknown"), nullptr, nullptr, &flag, nullptr), nullptr);
    EXPECT_EQ(flag, 0u);
}

TEST_F(ClassRegistry, EntityDataAndSectorTablesCreateNothing)
{
    const uint32_t hashes[] = {0, HashName("CQSector"), 0xFFFFFFFFu};
    for (uint32_t hash : hashes) {
        uint32_t flag = 3;
        EXPECT_EQ(CreateEntityData(hash, nullptr, nullptr, &flag, nullptr), nullptr);
        EXPECT_EQ(flag, 0u);
        flag = 3;
        EXPECT_EQ(CreateSectorByHash(hash, nullptr, nullptr, &flag, nullptr), nullptr);
        EXPECT_EQ(flag, 0u);
        EXPECT_EQ(FindEntityDataType(hash), nullptr);
        EXPECT_EQ(FindSectorType(hash), nullptr);
    }
}

TEST(ClassRecordSearch, BinarySearchFindsEveryHashAndNothingElse)
{
    const uint32_t sorted[] = {0x00000005, 0x10000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE};
    ClassFactoryEntry records[std::size(sorted)] = {};
    for (size_t i = 0; i < std::size(sorted); ++i)
        records[i].nameHash = sorted[i];
    for (int count = 0; count <= int(std::size(sorted)); ++count) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(BinarySearchClassRecords(sorted[i], records, count), &records[i]) << count << " " << i;
        const uint32_t absent[] = {0, 6, 0x80000001, 0xFFFFFFFF};
        for (uint32_t hash : absent)
            EXPECT_EQ(BinarySearchClassRecords(hash, records, count), nullptr) << std::hex << hash;
    }
    EXPECT_EQ(CompareClassFactoryEntries(&records[3], &records[2]), 1) << "0x80000000 sorts after 0x7FFFFFFF";
    EXPECT_EQ(CompareClassFactoryEntries(&records[2], &records[3]), -1);
    EXPECT_EQ(CompareClassFactoryEntries(&records[1], &records[1]), 0);
}

// A shared object made by class-name hash and ended by its last release.
int g_liveCameras = 0;

struct TestCamera : CQNamedRefCounted {
    TestCamera() : CQNamedRefCounted("TestCamera") { ++g_liveCameras; }
    ~TestCamera() override { --g_liveCameras; }
    alignas(16) float view[16] = {};
};

TEST_F(ClassRegistry, SharedFactoriesCreateAndConstructInPlace)
{
    RegisterRefCountedType("TestCamera", alignof(TestCamera), 1, 0, sizeof(TestCamera),
                           CreateClassInstance<TestCamera>, ConstructClassInstance<TestCamera>);
    auto* camera = static_cast<TestCamera*>(CreateRefCountedObject(HashName("TestCamera"), nullptr, nullptr,
                                                                   nullptr, nullptr));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(camera) % alignof(TestCamera), 0u);
    EXPECT_EQ(camera->NameHash(), HashName("TestCamera"));
    EXPECT_EQ(g_liveCameras, 1);
    EXPECT_EQ(camera->Release(), 0);
    EXPECT_EQ(g_liveCameras, 0);

    const ClassFactoryEntry* record = FindRefCountedType(HashName("TestCamera"));
    EXPECT_EQ(record->construct(nullptr), nullptr);
    alignas(TestCamera) unsigned char storage[sizeof(TestCamera)];
    auto* placed = static_cast<TestCamera*>(record->construct(storage));
    EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(storage));
    EXPECT_EQ(placed->RefCount(), 1);
    placed->~TestCamera();
}

TEST(ClassFactoryAlloc, RefusesAnAlignmentBeyondTheHeapsWithAMessage)
{
    MessageCapture messages;
    EXPECT_EQ(ClassFactoryAlloc(64, 64, nullptr), nullptr);
    EXPECT_TRUE(messages.Has("ClassFactoryAlloc:"));
}

} // namespace
