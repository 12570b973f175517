// The AI's classes as the game registers them: one row per behaviour class, each found under
// its name, and every designer class that carries a behaviour has its class among them.

#include "game/ai/ai_designer_classes.h"
#include "game/ai/ai_registration.h"

#include "engine/registry/class_registry.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(AIRegistration, EveryBehaviourClassIsRegisteredUnderItsName)
{
    test_support::EnsureMemorySystem();
    test_support::OwnBehaviourTable table(128);
    RegisterAIClasses();
    const ClassRows<BehaviourClassRow> rows = AIBehaviourRows();
    std::set<std::string> names;
    for (size_t i = 0; i < rows.count; ++i) {
        const BehaviourClassRow& row = rows.rows[i];
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
        const ClassFactoryEntry* entry = FindBehaviourType(HashName(row.name));
        ASSERT_NE(entry, nullptr) << row.name;
        EXPECT_EQ(entry->createBehaviour, row.create) << row.name;
        EXPECT_GE(entry->instanceSize, 1u) << row.name;
    }
    // The designer classes whose nodes carry a behaviour of the class named after them.
    uint32_t count = 0;
    const AIDesignerClass* classes = AIDesignerClasses(&count);
    int evaluators = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = classes[i].name;
        if (name.rfind("AIEval", 0) == 0)
            ++evaluators;
        if (name.rfind("AI", 0) == 0) {
            EXPECT_EQ(names.count("C" + name), 1u) << name;
        }
    }
    EXPECT_EQ(evaluators, 17);
    EXPECT_EQ(names.count("CWendralFuzzyModel"), 1u);
    EXPECT_EQ(names.count("CDebugDeathInput"), 1u);
}

} // namespace
