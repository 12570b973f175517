// The service actions' and feature functions' parameter blocks: each field lies where the
// schema's view places it (at width 4 as the designer tools laid the blocks out, at the
// program's width where the block really holds it), the block resets to the designers'
// defaults, and the view finds only the class's own fields.

#include "framework/base/feature_functions.h"
#include "framework/base/service_actions.h"

#include "framework/base/framework_schema.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kSfbByteBool = 1, kSfbInt8 = 2, kSfbUInt8 = 3, kSfbEnum = 15, kSfbNode = 18;

struct SfbField {
    uint32_t key;
    uint8_t type;
    uint16_t at4;
};

struct SfbCase {
    const char* name;
    uint32_t table;
    CQFunctionActionParms* (*create)(const AllocParams*);
    uint8_t* (*block)(CQFunctionActionParms*);
    uint32_t instanceSize;
    std::vector<SfbField> fields;
};

void PrintTo(const SfbCase& c, std::ostream* out)
{
    *out << c.name;
}

template <class C>
uint8_t* SfbBlockOf(CQFunctionActionParms* instance)
{
    return reinterpret_cast<uint8_t*>(&static_cast<C*>(instance)->params);
}

template <class C>
SfbCase SfbAction(std::vector<SfbField> fields)
{
    return SfbCase{C::kName, kFrameworkActionTable, &C::Create, &SfbBlockOf<C>, uint32_t(sizeof(C)), std::move(fields)};
}

template <class C>
SfbCase SfbFunction(std::vector<SfbField> fields)
{
    return SfbCase{C::kName, kFrameworkFunctionTable, &C::Create, &SfbBlockOf<C>, uint32_t(sizeof(C)),
                   std::move(fields)};
}

// Keys and width-4 offsets: each field naturally aligned after the one before (Node 12 bytes).
std::vector<SfbCase> SfbCases()
{
    const uint32_t userIndex = 0x0858d589, required = 0x6d44a271, showDenial = 0x5a602c87, anyUser = 0x059b7a0e,
                   handleNode = 0x9d32c1ff, enrolmentState = 0x6547b441;
    return {
        SfbAction<faFramework_ResetScreenMessage>({{0x5ec825b1, kSfbNode, 0}}),
        SfbAction<faFramework_ToggleAutoSave>({{0xbe918b52, kSfbNode, 0}}),
        SfbAction<faFramework_SetControllerMap>({{0x4c3759cd, kSfbUInt8, 0}}),
        SfbAction<faFramework_SetControllerMapItem>({{0xd6d6503f, kSfbNode, 0}}),
        SfbAction<faFramework_ValidateControllerSetUp>({{userIndex, kSfbInt8, 0}, {required, kSfbByteBool, 1}}),
        SfbAction<faFramework_Enrolment_ChangeState>({{enrolmentState, kSfbEnum, 0}, {0xc27c0e97, kSfbByteBool, 4}}),
        SfbAction<faFramework_Enrolment_RerollPlayer>({{0x3eacf6d6, kSfbUInt8, 0}}),
        SfbAction<faFramework_StartTransition>({{0xfa460359, kSfbEnum, 0}}),
        SfbAction<faFramework_Menu_StartLocalGame>({{0xa6747843, kSfbEnum, 0}}),
        SfbAction<faFramework_Menu_ExitToSystem>({{0x9d07374b, kSfbEnum, 0}, {0x024c0719, kSfbByteBool, 4}}),
        SfbAction<faFramework_Audio_AlterVolume>({{0x7398b690, kSfbEnum, 0}, {0x37bf18b3, kSfbNode, 4}}),
        SfbAction<faFramework_HCI_EnableTroubleShooter>({{0x684b33c6, kSfbByteBool, 0}}),
        SfbFunction<ffFramework_IsStateItemSet>({{0x4b9090ae, kSfbNode, 0}}),
        SfbFunction<ffFramework_MenuComponent_Handle_IsHandleEnabled>({{handleNode, kSfbNode, 0}}),
        SfbFunction<ffFramework_MenuComponent_Handle_IsTriggerEnabled>(
            {{handleNode, kSfbNode, 0}, {0x6ff18069, kSfbNode, 12}}),
        SfbFunction<ffFramework_IsControllerSetUpValidate>(
            {{userIndex, kSfbInt8, 0}, {0xcf16e386, kSfbByteBool, 1}, {required, kSfbByteBool, 2}}),
        SfbFunction<ffFramework_Achievements_CanUserAccessAchievements>({{showDenial, kSfbByteBool, 0}}),
        SfbFunction<ffFramework_Leaderboards_CanUserAccessLeaderboards>({{showDenial, kSfbByteBool, 0}}),
        SfbFunction<ffFramework_HCI_CheckEnrolmentState>({{enrolmentState, kSfbEnum, 0}}),
        SfbFunction<ffFramework_HCI_AreEnroledPlayersAvailable>({{anyUser, kSfbByteBool, 0}}),
        SfbFunction<ffFramework_HCI_AreIdentifiedPlayersAvailable>({{anyUser, kSfbByteBool, 0}}),
    };
}

const FixedField* SfbViewEntries(uint32_t tableIndex, const char* className, uint32_t* count)
{
    const FixedTable& table = PreparedFrameworkSchema().tables[tableIndex];
    for (uint32_t v = 0; v < table.viewCount; ++v) {
        if (std::strcmp(table.views[v].className, className) == 0) {
            *count = table.views[v].end - table.views[v].first;
            return &table.entries[table.views[v].first];
        }
    }
    *count = 0;
    return nullptr;
}

class ServiceFeatureBlocks : public ::testing::TestWithParam<SfbCase> {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_P(ServiceFeatureBlocks, FieldsLieWhereTheViewPlacesThemAndOnlyTheirOwnAreFound)
{
    const SfbCase& c = GetParam();
    uint32_t count = 0;
    const FixedField* entries = SfbViewEntries(c.table, c.name, &count);
    const PropertyView* view = FindFrameworkView(HashName(c.name));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, c.fields.size());
    CQFunctionActionParms* instance = c.create(nullptr);
    ASSERT_NE(instance, nullptr);
    instance->ResetParams();
    EXPECT_STREQ(instance->GetName(), c.name);
    EXPECT_EQ(instance->GetSize(), c.instanceSize);
    uint8_t* block = c.block(instance);
    for (size_t i = 0; i < c.fields.size(); ++i) {
        const SfbField& f = c.fields[i];
        SCOPED_TRACE(::testing::Message() << "field " << i);
        EXPECT_EQ(entries[i].key, f.key);
        EXPECT_EQ(entries[i].typeIndex, f.type);
        EXPECT_EQ(entries[i].at4, f.at4);
        PropertyRef ref = PropertyRef::Init();
        ASSERT_EQ(instance->FindProperty(f.key, &ref), 1);
        EXPECT_EQ(size_t(static_cast<uint8_t*>(ref.address) - block), FixedOffset(entries[i], kNativePointerWidth));
        EXPECT_LE(static_cast<uint8_t*>(ref.address) + view->table->entries[view->first + i].size,
                  reinterpret_cast<uint8_t*>(instance) + instance->GetSize());
    }
    // Keys of other classes' fields are not this class's.
    PropertyRef other = PropertyRef::Init();
    for (uint32_t foreign : {0x7ace5b0au, 0xd38b5d87u, 0x0c7b821bu})
        EXPECT_EQ(instance->FindProperty(foreign, &other), 0) << std::hex << foreign;
    delete instance;
}

INSTANTIATE_TEST_SUITE_P(Classes, ServiceFeatureBlocks, ::testing::ValuesIn(SfbCases()),
                         [](const ::testing::TestParamInfo<SfbCase>& info) {
                             return std::string(info.param.name + std::strlen("faFramework_"));
                         });

TEST(ServiceFeatureDefaults, ResetWritesTheDesignersDefaults)
{
    test_support::EnsureMemorySystem();
    faFramework_ValidateControllerSetUp validate;
    validate.params.userIndex = 5;
    validate.params.required = 1;
    validate.ResetParams();
    EXPECT_EQ(validate.params.userIndex, 0);
    EXPECT_EQ(validate.params.required, 0);
    faFramework_Menu_ExitToSystem exit;
    exit.ResetParams();
    EXPECT_EQ(exit.params.exitKind, 1);
    EXPECT_EQ(exit.params.exitFlag, 0);
    faFramework_HCI_EnableTroubleShooter troubleShooter;
    troubleShooter.ResetParams();
    EXPECT_EQ(troubleShooter.params.enable, 1);
    ffFramework_IsControllerSetUpValidate setUp;
    setUp.ResetParams();
    EXPECT_EQ(setUp.params.userIndex, 0);
    EXPECT_EQ(setUp.params.valid, 1);
    EXPECT_EQ(setUp.params.required, 0);
    ffFramework_Leaderboards_CanUserAccessLeaderboards boards;
    boards.params.showDenial = 0;
    boards.ResetParams();
    EXPECT_EQ(boards.params.showDenial, 1);
    ffFramework_HCI_AreEnroledPlayersAvailable enroled;
    enroled.ResetParams();
    EXPECT_EQ(enroled.params.anyUser, 1);
    faFramework_ResetScreenMessage message;
    message.ResetParams();
    EXPECT_EQ(message.params.messageNode.nameHash, 0xdc26d74au);
    EXPECT_EQ(message.params.messageNode.scope, 1);
    faFramework_SetControllerMapItem mapItem;
    mapItem.ResetParams();
    EXPECT_EQ(mapItem.params.pageNode.nameHash, 0u);
}

} // namespace
