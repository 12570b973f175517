// The data and joint behaviour classes are made from the behaviour kind table's short names
// (as world files name them) and from the class names the entity classes give.

#include "engine/behaviours/data_behaviours.h"

#include <gtest/gtest.h>

#include <ostream>

#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/behaviour.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"

namespace {

struct KindCase {
    const char* shortName;
    const char* typeName;  // the made behaviour answers IsA for it
    uint8_t kind;
};
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.shortName;
}
class DataBehaviourKinds : public testing::TestWithParam<KindCase> {
protected:
    DataBehaviourKinds() { RegisterDataBehaviours(); }

    test_support::OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{16};
};

TEST_P(DataBehaviourKinds, TheShortNameMakesTheClassOfItsKind)
{
    const KindCase& c = GetParam();
    HashBehaviourKindTable();
    const BehaviourKindRecord* record = FindBehaviourKindByName(c.shortName);
    ASSERT_NE(record, nullptr);
    CQBehaviour* made = CQBehaviour::Create(record->classNameHash, nullptr, "Unknown", nullptr, nullptr);
    ASSERT_NE(made, nullptr) << record->className << " is registered";
    EXPECT_EQ(made->kind, c.kind);
    EXPECT_EQ(record->kind, int32_t(c.kind));
    EXPECT_TRUE(made->IsA(HashName(c.typeName)));
    EXPECT_TRUE(made->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(made->AllowsKindBehaviour());
    delete made;
}

const KindCase kKinds[] = {
    {"group", "CQBehaviourGroup", 14},
    {"datatable", "CQBehaviourDataTable", 10},
    {"cellarray", "CQBehaviourCellArray", 6},
    {"navmesh", "CQBehaviourNavMesh", 19},
    {"joint", "CQBehaviourJoint", 16},
};
INSTANTIATE_TEST_SUITE_P(Kinds, DataBehaviourKinds, testing::ValuesIn(kKinds),
                         test_support::CaseNameFrom(&KindCase::shortName));

TEST(DataBehaviourClasses, AJointIsAlsoItsBaseAndMadeByTheJointNodesClassName)
{
    test_support::OwnBehaviourTable table;
    test_support::BehaviourFixture fixture(16);
    RegisterDataBehaviours();
    CQBehaviour* made = CQBehaviour::Create(HashName("CQBehaviourJoint"), nullptr, "Unknown", nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsA(HashName("korvex::engine::BehaviourJointBase")));
    EXPECT_EQ(made->kind, 16);
    delete made;
}

} // namespace
