// The light picker over materials' constant tables written here in the compiled format: which
// materials take lights, the entries in part and material order with their parameters'
// indices, and the slot ranges from the parameters' registers.

#include "engine/render/compiled_material.h"
#include "engine/render/light_picker.h"
#include "platform/kernel/base/byte_order.h"
#include "support/case_names.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <vector>

namespace {

constexpr uint32_t kPickerKind0 = 0xba7ba769;
constexpr uint32_t kPickerKind1 = 0xa7edc54c;
constexpr uint32_t kPickerKind2 = 0xff1cb28f;
constexpr uint32_t kPickerKind3 = 0x8bd25e33;
constexpr uint32_t kPickerSwitch = 0xca3b2369;
constexpr uint32_t kPickerOther = 0x12345678;

// A constant table: each constant's hash and the registers of its uses, sorted by hash.
std::vector<uint8_t> PickerTable(const std::map<uint32_t, std::vector<uint16_t>>& constants)
{
    const uint32_t P = kPointerWidth;
    uint32_t uses = 0;
    for (const auto& [hash, registers] : constants)
        uses += uint32_t(registers.size());
    const uint32_t distinct = uint32_t(constants.size());
    std::vector<uint8_t> bytes(ConstantTable::Size(P, distinct, uses));
    bkWriteU16(bytes.data(), 0, uint16_t(distinct));
    bkWriteU16(bytes.data(), 2, uint16_t(uses));
    uint32_t i = 0;
    uint32_t use = 0;
    for (const auto& [hash, registers] : constants) {
        bkWriteU32(bytes.data(), 4 + 8 * i, hash);
        bkWriteU16(bytes.data(), 4 + 8 * i + 4, uint16_t(use));
        bkWriteU16(bytes.data(), 4 + 8 * i + 6, uint16_t(registers.size()));
        for (uint16_t r : registers) {
            // The field's top bits are flags, not part of the register.
            bkWriteU16(bytes.data(), ConstantTable::UsesAt(P, distinct) + use * ConstantTable::UseSize(P) + 2,
                       uint16_t(r | 0x8000));
            ++use;
        }
        ++i;
    }
    return bytes;
}

// Materials stand for their tables: the picker reads each through the test's table lookup.
std::map<const bdMaterial*, std::vector<uint8_t>>& PickerTables()
{
    static std::map<const bdMaterial*, std::vector<uint8_t>> tables;
    return tables;
}

const uint8_t* PickerTableOf(const bdMaterial* material)
{
    auto it = PickerTables().find(material);
    return it != PickerTables().end() ? it->second.data() : nullptr;
}

bdMaterial* PickerMaterial(int n)
{
    return reinterpret_cast<bdMaterial*>(uintptr_t(0x1000 + 0x10 * n));
}

class LightPickerTest : public testing::Test {
protected:
    LightPickerTest() { test_support::EnsureMemorySystem(); }
    ~LightPickerTest() override { PickerTables().clear(); }
};

struct TakesLightsCase {
    const char* name;
    std::vector<uint32_t> hashes;
    bool takes;
};

void PrintTo(const TakesLightsCase& c, std::ostream* os)
{
    *os << c.name;
}

class MaterialTakesLightsRule : public LightPickerTest, public testing::WithParamInterface<TakesLightsCase> {};

TEST_P(MaterialTakesLightsRule, KindThreeAloneOrTheSwitchWithAKindNoughtToTwo)
{
    std::map<uint32_t, std::vector<uint16_t>> constants;
    for (uint32_t h : GetParam().hashes)
        constants[h] = {4};
    const std::vector<uint8_t> table = PickerTable(constants);
    EXPECT_EQ(MaterialTakesLights(table.data()), GetParam().takes);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MaterialTakesLightsRule,
    testing::Values(TakesLightsCase{"SwitchAlone", {kPickerSwitch, kPickerOther}, false},
                    TakesLightsCase{"KindThreeAlone", {kPickerKind3}, true},
                    TakesLightsCase{"SwitchAndKindNought", {kPickerSwitch, kPickerKind0}, true},
                    TakesLightsCase{"SwitchAndKindTwo", {kPickerKind2, kPickerSwitch}, true},
                    TakesLightsCase{"KindOneWithoutSwitch", {kPickerKind1}, false},
                    TakesLightsCase{"Unrelated", {kPickerOther}, false}),
    test_support::CaseNameFrom(&TakesLightsCase::name));

TEST_F(LightPickerTest, EntriesFollowPartsAndMaterialsAndSlotRangesComeFromTheRegisters)
{
    // Part 0: a spot-kind material on registers 8 and 20, then one that takes no lights;
    // part 1: kind 0 on registers 6 and 11 with kind 3.
    PickerTables()[PickerMaterial(0)] = PickerTable({{kPickerSwitch, {0}}, {kPickerKind2, {20, 8}}});
    PickerTables()[PickerMaterial(1)] = PickerTable({{kPickerOther, {3}}});
    PickerTables()[PickerMaterial(2)] =
        PickerTable({{kPickerSwitch, {1}}, {kPickerKind0, {6, 11}}, {kPickerKind3, {30}}});
    bdMaterial* const first[] = {PickerMaterial(0), PickerMaterial(1)};
    bdMaterial* const second[] = {PickerMaterial(2)};
    const DrawListMaterials parts[] = {{2, first}, {1, second}};
    LightPicker* picker = PickLights(parts, 2, kLightPickerAllGroups, nullptr, PickerTableOf);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->lightGroups, 0xFFF);
    ASSERT_EQ(picker->materialCount, 2);
    const LightPickerEntry* e = picker->Entries();
    EXPECT_EQ(e[0].material, PickerMaterial(0));
    EXPECT_EQ(e[1].material, PickerMaterial(2));
    // Sorted by hash: 0xca3b2369 < 0xff1cb28f; 0x8bd25e33 < 0xba7ba769 < 0xca3b2369.
    EXPECT_EQ(e[0].parameter[2], 1);
    EXPECT_EQ(e[0].lightSwitch, 0);
    EXPECT_EQ(e[0].parameter[0], kLightPickerAbsent);
    EXPECT_EQ(e[0].parameter[3], kLightPickerAbsent);
    EXPECT_EQ(e[1].parameter[0], 1);
    EXPECT_EQ(e[1].parameter[3], 0);
    EXPECT_EQ(e[1].lightSwitch, 2);
    EXPECT_EQ(e[1].parameter[2], kLightPickerAbsent);
    // Kind 0: 6 / 2 and 11 / 2; kind 1 untouched; kind 2: 8 / 4 and 20 / 4; kind 3 present.
    const uint8_t first0[] = {3, 255, 2, 1};
    const uint8_t last0[] = {5, 0, 5, 1};
    for (int k = 0; k < kLightPickerKinds; ++k) {
        EXPECT_EQ(picker->firstSlot[k], first0[k]) << "kind " << k;
        EXPECT_EQ(picker->lastSlot[k], last0[k]) << "kind " << k;
        EXPECT_EQ(picker->lights[k].Count(), 0u) << "kind " << k;
    }
    DestroyLightPicker(&picker);
    EXPECT_EQ(picker, nullptr);
    DestroyLightPicker(&picker);  // an empty slot stays empty
}

TEST_F(LightPickerTest, AModelWithoutMaterialsThatTakeLightsGetsNoPicker)
{
    PickerTables()[PickerMaterial(0)] = PickerTable({{kPickerSwitch, {0}}, {kPickerOther, {2}}});
    bdMaterial* const only[] = {PickerMaterial(0), PickerMaterial(5)};
    const DrawListMaterials parts[] = {{2, only}};
    EXPECT_EQ(PickLights(parts, 1, kLightPickerAllGroups, nullptr, PickerTableOf), nullptr);
    EXPECT_EQ(PickLights(parts, 0, kLightPickerAllGroups, nullptr, PickerTableOf), nullptr);
}

} // namespace
