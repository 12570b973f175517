#include "engine/designer/entity_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

namespace {

// What happened to the instances, in order.
std::vector<std::string> g_events;

class LoggedEntity : public CQEntityClass {
public:
    static constexpr uint32_t kPattern = 0xABABABABu;
    static constexpr uint32_t kDefault = 7;

    LoggedEntity() { first = second = kPattern; }
    ~LoggedEntity() override { g_events.push_back("destroyed"); }
    void Deactivate() override
    {
        g_events.push_back("deactivated");
        CQEntityClass::Deactivate();
    }
    void ReleaseOwnedData() override { g_events.push_back("owned data released"); }
    void InitDefaults(const AllocParams*) override { first = kDefault; }

    uint32_t first;
    uint32_t second;
};
constexpr uint16_t kLoggedAttributes = sizeof(LoggedEntity) - sizeof(CQEntityClass);

class EntityClass : public ::testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
    void TearDown() override { ClearTypeModules(); }
};

TEST_F(EntityClass, LastReleaseDeactivatesReleasesOwnedDataThenDestroys)
{
    auto* entity = static_cast<LoggedEntity*>(CreateEntityClassOf<LoggedEntity>(nullptr, 0, sizeof(LoggedEntity)));
    ASSERT_NE(entity, nullptr);
    entity->AddRef();
    entity->Activate(nullptr, 0, 0);
    EXPECT_NE(entity->flags & CQEntityClass::kFlagActive, 0u);

    entity->Release();
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(entity->refCount, 1);

    entity->Release();
    EXPECT_EQ(g_events, (std::vector<std::string>{"deactivated", "owned data released", "destroyed"}));
}

TEST_F(EntityClass, InactiveInstanceIsNotDeactivatedAtItsLastRelease)
{
    CQEntityClass* entity = CreateEntityClassOf<LoggedEntity>(nullptr, 0, sizeof(LoggedEntity));
    ASSERT_NE(entity, nullptr);
    entity->Release();
    EXPECT_EQ(g_events, (std::vector<std::string>{"owned data released", "destroyed"}));
}

TEST_F(EntityClass, InstanceWhoseMemoryIsNotOwnedIsDestroyedWithoutBeingFreed)
{
    alignas(LoggedEntity) unsigned char storage[sizeof(LoggedEntity)];
    auto* entity = new (storage) LoggedEntity();
    entity->flags |= CQEntityClass::kFlagMemoryNotOwned;
    entity->Release();  // freeing stack storage would bring the test down
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back(), "destroyed");
}

TEST_F(EntityClass, ActivatedTwiceStaysActiveUntilTheSecondDeactivation)
{
    CQEntityClass entity;
    entity.Activate(nullptr, 0, 0);
    entity.Activate(nullptr, 0, 0);
    entity.Deactivate();
    EXPECT_NE(entity.flags & CQEntityClass::kFlagActive, 0u);
    entity.Deactivate();
    EXPECT_EQ(entity.flags & CQEntityClass::kFlagActive, 0u);
    EXPECT_EQ(entity.activationCount, 0u);
}

// A module of `count` classes named prefix0, prefix1, ...
struct Module {
    std::vector<std::string> names;
    std::vector<TypeDescriptor> table;
    FieldDescriptor fields[1] = {};

    Module(const std::string& prefix, uint32_t count) : names(count), table(count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            names[i] = prefix + std::to_string(i);
            table[i] = EntityClassBaseDescriptor();
            table[i].className = names[i].c_str();
        }
    }
    void Register() { RegisterTypeModule(uint32_t(table.size()), table.data(), fields); }
};

TEST_F(EntityClass, TypeIndexKeepsAtLeast1024EntriesAndGrowsPastThreeQuarters)
{
    Module engine("Engine", 259), framework("Framework", 129), game("Game", 228), more("More", 200);
    engine.Register();
    EXPECT_EQ(TypeIndexCapacity(), 1024u);
    framework.Register();
    game.Register();
    EXPECT_EQ(TypeIndexCapacity(), 1024u);  // 616 * 4 / 3 = 821
    more.Register();
    EXPECT_EQ(TypeIndexCapacity(), (616u + 200u) * 4u / 3u);

    // Every class is still found after the rebuild.
    for (Module* module : {&engine, &framework, &game, &more}) {
        for (size_t i = 0; i < module->names.size(); ++i) {
            FieldDescriptor* fields = nullptr;
            EXPECT_EQ(FindTypeDescriptor(HashName(module->names[i].c_str()), &fields), &module->table[i])
                << module->names[i];
            EXPECT_EQ(fields, module->fields);
        }
    }
}

TEST_F(EntityClass, NameRegisteredAgainAnswersWithTheLaterModule)
{
    Module first("Shared", 3), second("Shared", 2);
    first.Register();
    second.Register();
    FieldDescriptor* fields = nullptr;
    EXPECT_EQ(FindTypeDescriptor(HashName("Shared1"), &fields), &second.table[1]);
    EXPECT_EQ(fields, second.fields);
    EXPECT_EQ(FindTypeDescriptor(HashName("Shared2"), nullptr), &first.table[2]);
    EXPECT_EQ(FindTypeDescriptor(0, nullptr), nullptr);
    EXPECT_EQ(FindTypeDescriptor(HashName("Unknown"), nullptr), nullptr);
}

TEST_F(EntityClass, ZeroFillClearsTheAttributeBlockBeforeTheDefaults)
{
    TypeDescriptor descriptor{CreateEntityClassOf<LoggedEntity>, kLoggedAttributes, 4, "LoggedEntity", 0, 0, 0, 0,
                              0, nullptr};
    struct Case {
        uint32_t zeroFill;
        uint32_t second;
        uint32_t flag;
    };
    const Case cases[] = {{1, 0, CQEntityClass::kFlagZeroFilled}, {0, LoggedEntity::kPattern, 0}};
    for (const Case& c : cases) {
        auto* entity = static_cast<LoggedEntity*>(CreateEntityClassInstance(&descriptor, nullptr, c.zeroFill, nullptr));
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->first, LoggedEntity::kDefault);
        EXPECT_EQ(entity->second, c.second);
        EXPECT_EQ(entity->flags & CQEntityClass::kFlagZeroFilled, c.flag);
        EXPECT_EQ(entity->refCount, 1);
        entity->Release();
    }
}

TEST_F(EntityClass, CreationWithoutMemoryGivesNull)
{
    test_support::FullHeap full;
    void* created;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        created = CreateEntityClassInstance(&EntityClassBaseDescriptor(), nullptr, 1, nullptr);
    }
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(CreateEntityClassInstance(nullptr, nullptr, 1, nullptr), nullptr);
}

} // namespace
