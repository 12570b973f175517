// The typed value operations, type by type: reading in both encodings of designer data,
// copying, acquiring and releasing, resolving against a world, blending and freeing.

#include "engine/designer/typed_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/animation/actor_asset_creators.h"
#include "engine/animation/actor_instance.h"
#include "engine/core/world_hooks.h"
#include "engine/designer/behaviour_hooks.h"
#include "engine/designer/condition_tree.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_seam.h"
#include "engine/designer/script_container.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/resources/resource_manager.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/entity_class_support.h"
#include "support/message_capture.h"

namespace {

using test_support::DesignerDataWriter;
using test_support::MessageCapture;

constexpr int16_t kHandleType = 37;
using CountingHandles = test_support::CountingResource<kHandleType>;

// A reference to a value of the test's own, as a lookup would fill it.
PropertyRef Ref(uint32_t typeIndex, void* address, uint32_t count = 1, uint32_t flags = 0,
                const void* range = nullptr, uint32_t mask = kWholeValueMask)
{
    PropertyRef ref = PropertyRef::Init();
    ref.nameHash = 0x4e4e;
    ref.address = address;
    ref.count = count;
    ref.flags = flags;
    ref.range = range;
    ref.mask = mask;
    ref.type = PropertyTypes[typeIndex];
    return ref;
}

CQDataReader ReaderOn(const std::vector<uint8_t>& bytes)
{
    CQDataReader reader;
    reader.StartStream(bytes.data(), bytes.size());
    return reader;
}

// One type read from designer data: what the designer wrote and what the value then holds.
struct ReadCase {
    const char* name;
    uint32_t typeIndex;
    uint32_t count;
    uint32_t flags;
    std::function<void(DesignerDataWriter&)> write;
    std::function<void(const uint8_t* value)> check;
    uint32_t mask = kWholeValueMask;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

template <class T>
T At(const uint8_t* value, size_t offset = 0)
{
    T out;
    std::memcpy(&out, value + offset, sizeof out);
    return out;
}

const std::vector<ReadCase>& ReadCases()
{
    static const std::vector<ReadCase> cases = {
        {"float", kPropFloat, 1, 0, [](DesignerDataWriter& w) { w.Float(1.5f); },
         [](const uint8_t* v) { EXPECT_EQ(At<float>(v), 1.5f); }},
        {"byte bool", kPropByteBool, 1, 0, [](DesignerDataWriter& w) { w.Int8(1); },
         [](const uint8_t* v) { EXPECT_EQ(v[0], 1); }},
        {"int8", kPropInt8, 1, 0, [](DesignerDataWriter& w) { w.Int8(-5); },
         [](const uint8_t* v) { EXPECT_EQ(int8_t(v[0]), -5); }},
        {"uint16", kPropUInt16, 1, 0, [](DesignerDataWriter& w) { w.UInt16(60000); },
         [](const uint8_t* v) { EXPECT_EQ(At<uint16_t>(v), 60000); }},
        {"int32", kPropInt32, 1, 0, [](DesignerDataWriter& w) { w.Int(-70000); },
         [](const uint8_t* v) { EXPECT_EQ(At<int32_t>(v), -70000); }},
        {"uint32 is a hash", kPropUInt32, 1, 0, [](DesignerDataWriter& w) { w.Hash(0xdeadbeef); },
         [](const uint8_t* v) { EXPECT_EQ(At<uint32_t>(v), 0xdeadbeefu); }},
        {"enum is an integer", kPropEnum, 1, 0, [](DesignerDataWriter& w) { w.Int(7); },
         [](const uint8_t* v) { EXPECT_EQ(At<int32_t>(v), 7); }},
        {"node crc drops its integer", kPropNodeCrc, 1, 0, [](DesignerDataWriter& w) { w.Hash(0x55).Int(9); },
         [](const uint8_t* v) { EXPECT_EQ(At<uint32_t>(v), 0x55u); }},
        {"bitfield is reset", kPropBitfield, 1, 0, [](DesignerDataWriter&) {},
         [](const uint8_t* v) { EXPECT_EQ(At<uint32_t>(v), 0u); }},
        {"bit entry 1 sets its bit", kPropBitfieldEntry, 1, 0, [](DesignerDataWriter& w) { w.Int(1); },
         [](const uint8_t* v) { EXPECT_EQ(At<uint32_t>(v), 0xf0f0f0f8u); }, 0x8},
        {"bit entry 0 clears only its bit", kPropBitfieldEntry, 1, 0, [](DesignerDataWriter& w) { w.Int(0); },
         [](const uint8_t* v) { EXPECT_EQ(At<uint32_t>(v), 0xf0f0f0e0u); }, 0x10},
        {"enum set", kPropEnumSet, 2, 0, [](DesignerDataWriter& w) { w.Hash(0xa).Hash(0xb); },
         [](const uint8_t* v) {
             EXPECT_EQ(At<uint32_t>(v), 0xau);
             EXPECT_EQ(At<uint32_t>(v, 4), 0xbu);
         }},
        {"string cut to its count", kPropString, 6, 0, [](DesignerDataWriter& w) { w.String("crates"); },
         [](const uint8_t* v) { EXPECT_STREQ(reinterpret_cast<const char*>(v), "crate"); }},
        {"colour", kPropColour, 1, 0, [](DesignerDataWriter& w) { w.Int(1).Int(2).Int(3).Int(250); },
         [](const uint8_t* v) {
             EXPECT_EQ(v[0], 1);
             EXPECT_EQ(v[3], 250);
         }},
        {"vector w is 1", kPropVector3, 1, 0, [](DesignerDataWriter& w) { w.Float(1).Float(2).Float(3); },
         [](const uint8_t* v) {
             EXPECT_EQ(At<float>(v, 8), 3.0f);
             EXPECT_EQ(At<float>(v, 12), 1.0f);
         }},
        {"cylinder", kPropCylinder, 1, 0, [](DesignerDataWriter& w) { w.Float(1).Float(2).Int(3).Int(4); },
         [](const uint8_t* v) {
             EXPECT_EQ(At<float>(v, 4), 2.0f);
             EXPECT_EQ(At<int32_t>(v, 12), 4);
         }},
        {"box", kPropBox, 1, 0, [](DesignerDataWriter& w) { w.Float(1).Float(2).Float(3).Int(5).Int(6); },
         [](const uint8_t* v) {
             EXPECT_EQ(At<float>(v, 8), 3.0f);
             EXPECT_EQ(At<int32_t>(v, 16), 5);
             EXPECT_EQ(At<int32_t>(v, 20), 6);
         }},
        {"plane", kPropPlane, 1, 0, [](DesignerDataWriter& w) { w.Float(1).Float(2).Int(7); },
         [](const uint8_t* v) {
             EXPECT_EQ(At<float>(v, 4), 2.0f);
             EXPECT_EQ(At<uint32_t>(v, 8), 0xf0f0f0f0u);  // not read
             EXPECT_EQ(At<int32_t>(v, 16), 7);
         }},
        {"node", kPropNode, 1, 0, [](DesignerDataWriter& w) { w.Hash(0x66).Int(2); },
         [](const uint8_t* v) {
             EXPECT_EQ(At<uint32_t>(v), 0x66u);
             EXPECT_EQ(At<int32_t>(v, 4), 2);
         }},
        {"node attribute clears its element", kPropNodeAttribute, 1, 0, [](DesignerDataWriter& w) { w.Hash(0x77).Int(4); },
         [](const uint8_t* v) {
             const auto a = At<NodeAttributeValue>(v);
             EXPECT_EQ(a.nodeHash, 0x77u);
             EXPECT_EQ(a.index, 4);
             EXPECT_EQ(a.element, nullptr);
         }},
        {"node attribute text", kPropNodeAttributeStr, 1, 0, [](DesignerDataWriter& w) { w.Hash(0x88).String("tile"); },
         [](const uint8_t* v) {
             const auto a = At<NodeAttributeStrValue>(v);
             EXPECT_EQ(a.nodeHash, 0x88u);
             EXPECT_STREQ(a.name, "tile");
         }},
        {"asset attribute", kPropAssetAttribute, 1, 0, [](DesignerDataWriter& w) { w.Hash(0x99).Hash(0xaa); },
         [](const uint8_t* v) { EXPECT_EQ(At<uint32_t>(v, 4), 0xaau); }},
        {"asset attribute text", kPropAssetAttributeStr, 1, 0, [](DesignerDataWriter& w) { w.Hash(0xbb).String("attr"); },
         [](const uint8_t* v) { EXPECT_STREQ(reinterpret_cast<const char*>(v + 4), "attr"); }},
        {"asset list", kPropAssetList, 3, 0, [](DesignerDataWriter& w) { w.Int(3).Hash(1).Hash(2).Hash(3); },
         [](const uint8_t* v) { EXPECT_EQ(At<uint32_t>(v, 8), 3u); }},
        {"quaternion", kPropQuaternion, 1, 0, [](DesignerDataWriter& w) { w.Float(0).Float(0).Float(0).Float(1); },
         [](const uint8_t* v) { EXPECT_EQ(At<float>(v, 12), 1.0f); }},
        {"curve constant, then a curve", kPropCurveValue, 1, kCurveFlagSecondPair,
         [](DesignerDataWriter& w) { w.Hash(0).Float(0.25f).Hash(0x1c); },
         [](const uint8_t* v) {
             const auto* pairs = reinterpret_cast<const CurvePair*>(v);
             EXPECT_EQ(pairs[0].hash, 0u);
             EXPECT_EQ(pairs[0].constant, 0.25f);
             EXPECT_EQ(pairs[1].hash, 0x1cu);
             EXPECT_EQ(pairs[1].handle, nullptr);
         }},
        {"pointer is cleared", kPropPointer, 1, 0, [](DesignerDataWriter&) {},
         [](const uint8_t* v) { EXPECT_EQ(At<void*>(v), nullptr); }},
        {"asset with a name", kPropAsset, 1, kAssetFlagName,
         [](DesignerDataWriter& w) { w.Hash(0x42).String("barrel").Int(2); },
         [](const uint8_t* v) {
             const auto a = At<AssetValue>(v);
             EXPECT_EQ(a.nameHash, 0x42u);
             EXPECT_EQ(a.handle, nullptr);
             EXPECT_EQ(a.mode, 2);
             EXPECT_STREQ(reinterpret_cast<const char*>(v + AssetLayout(kNativePointerWidth, kAssetFlagName).name),
                          "barrel");
         }},
        {"asset with levels", kPropAsset, 1, kAssetFlagLevels,
         [](DesignerDataWriter& w) { w.Hash(0x42).Int(1).Int(2).Float(0.5f).Hash(0x10).Float(30).Hash(0x20); },
         [](const uint8_t* v) {
             const auto a = At<AssetLevelsValue>(v);
             EXPECT_EQ(a.levelCount, 2u);
             EXPECT_EQ(a.meshHashes[1], 0x20u);
             EXPECT_EQ(a.distances[1], 30.0f);
         }},
        {"asset without its second resource", kPropAsset, 1, kAssetFlagSecond,
         [](DesignerDataWriter& w) { w.Hash(0x42).Int(1).Hash(0).Int(3); },
         [](const uint8_t* v) {
             const auto a = At<AssetSecondValue>(v);
             EXPECT_EQ(a.secondMode, 3);
             EXPECT_EQ(a.hashCount, 0u);
             EXPECT_EQ(a.hashes, nullptr);
         }},
    };
    return cases;
}

class ReadTypes : public ::testing::TestWithParam<std::tuple<ReadCase, bool>> {};

TEST_P(ReadTypes, ValueReadsAsWrittenAndTheStreamStaysAligned)
{
    const ReadCase& c = std::get<0>(GetParam());
    const bool binary = std::get<1>(GetParam());
    alignas(16) uint8_t value[256];
    std::memset(value, 0xf0, sizeof value);
    DesignerDataWriter data(binary);
    c.write(data);
    data.String("after");
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = ReaderOn(bytes);
    PropertyRef ref = Ref(c.typeIndex, value, c.count, c.flags, nullptr, c.mask);
    EXPECT_EQ(ReadPropertyValue(&reader, &ref), 1);
    c.check(value);
    char next[16];
    reader.ReadString(next, sizeof next);
    EXPECT_STREQ(next, "after");
    EXPECT_EQ(reader.flags & CQDataReader::kFlagTypeError, 0);
}

std::string ReadCaseName(const ::testing::TestParamInfo<std::tuple<ReadCase, bool>>& info)
{
    return test_support::CaseName(std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? " binary" : " text"));
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, ReadTypes,
                         ::testing::Combine(::testing::ValuesIn(ReadCases()), ::testing::Bool()), ReadCaseName);

TEST(TypedValues, AValueThatIsNotReadKeepsItsBytesAndTheData)
{
    float value = 4.0f;
    const std::vector<uint8_t> bytes = DesignerDataWriter(true).Float(1.0f).Bytes();
    CQDataReader reader = ReaderOn(bytes);
    PropertyRef ref = Ref(kPropFloat, &value, 1, kAttrNotRead);
    EXPECT_EQ(ReadPropertyValue(&reader, &ref), 1);
    EXPECT_EQ(value, 4.0f);
    EXPECT_EQ(reader.cursor, reinterpret_cast<const char*>(bytes.data()));
}

// Counts from designer data are bounded by the value: the excess is consumed and dropped.
TEST(TypedValues, CountsBeyondTheValuesRoomAreDroppedWithAMessage)
{
    for (bool binary : {true, false}) {
        AssetLevelsValue levels{};
        uint32_t list[2] = {};
        DesignerDataWriter data(binary);
        data.Hash(0x42).Int(1).Int(7);
        for (int i = 0; i < 7; ++i)
            data.Float(float(i)).Hash(0x100 + uint32_t(i));
        data.Int(4).Hash(1).Hash(2).Hash(3).Hash(4).String("after");
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader = ReaderOn(bytes);
        MessageCapture messages;
        PropertyRef asset = Ref(kPropAsset, &levels, 1, kAssetFlagLevels);
        PropertyRef hashes = Ref(kPropAssetList, list, 2);
        ReadPropertyValue(&reader, &asset);
        ReadPropertyValue(&reader, &hashes);
        EXPECT_EQ(levels.levelCount, 5u);
        EXPECT_EQ(levels.meshHashes[4], 0x104u);
        EXPECT_EQ(list[1], 2u);
        EXPECT_EQ(messages.CountStartingWith("ReadPropertyValue:"), 2);
        char next[16];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after") << binary;
    }
}

class TypedValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CountingHandles::live = 0;
        CreateAssetCreatorRegistry();
        // The engine's creators name the model-instance creators' defaults, as at start-up.
        RegisterEngineAssetCreators();
        RegisterResourceType(0xc0c0, CountingHandles::Create);
        RegisterResourceType(0xac70, CreateActorInstanceAsset);
    }
    void TearDown() override
    {
        DeleteAssetCreatorRegistry();
        EXPECT_EQ(CountingHandles::live, 0);
    }
    ResourceCreatorRecord Creator(uint32_t hash, int16_t type = kHandleType)
    {
        ResourceCreatorRecord record{uint32_t(type), 0, nullptr, kCreatorUnset, -1, hash};
        SetAssetAttributeDefaults(&record);
        return record;
    }
};

TEST_F(TypedValueTest, AnAssetIsAcquiredWithItsPackageAndReleasedAtTheLastRelease)
{
    const ResourceCreatorRecord record = Creator(0xc0c0);
    struct Case {
        int32_t mode;
        int32_t package;
    };
    const Case cases[] = {{0, -1}, {1, 7}, {2, 9}, {3, 7}, {4, -1}, {5, 0}};
    for (const Case& c : cases) {
        AssetValue asset{0x1234, nullptr, c.mode};
        PropertyRef ref = Ref(kPropAsset, &asset, 1, kAttrAcquire, &record);
        AcquirePropertyValue(&ref, nullptr, 7, 9);
        ASSERT_NE(asset.handle, nullptr);
        EXPECT_EQ(asset.handle->nameHash, 0x1234u);
        EXPECT_EQ(PackageModeFor(c.mode, 7, 9), c.package);
        ReleasePropertyValue(&ref);
        EXPECT_EQ(asset.handle, nullptr);
        EXPECT_EQ(CountingHandles::live, 0);
    }
    // Without flag 0x100, a name or a creator record nothing is acquired.
    AssetValue asset{0x1234, nullptr, 1};
    PropertyRef plain = Ref(kPropAsset, &asset, 1, 0, &record);
    PropertyRef noRecord = Ref(kPropAsset, &asset, 1, kAttrAcquire, nullptr);
    AcquirePropertyValue(&plain, nullptr, 1, 2);
    AcquirePropertyValue(&noRecord, nullptr, 1, 2);
    asset.nameHash = 0;
    PropertyRef unnamed = Ref(kPropAsset, &asset, 1, kAttrAcquire, &record);
    AcquirePropertyValue(&unnamed, nullptr, 1, 2);
    EXPECT_EQ(CountingHandles::live, 0);
}

TEST_F(TypedValueTest, AnAssetLooksForAnExistingHandleFirstWhenAsked)
{
    ResourceManager manager;
    g_resourceManager = &manager;
    CQResource* existing = CQResource::Register(new CountingHandles::Handle(7, 0x1234), 7, 9, 1, 1, 0);
    ASSERT_NE(existing, nullptr);
    const ResourceCreatorRecord record = Creator(0xc0c0);
    AssetValue asset{0x1234, nullptr, 1};
    PropertyRef ref = Ref(kPropAsset, &asset, 1, kAttrAcquire | kAttrLookupFirst, &record);
    AcquirePropertyValue(&ref, nullptr, 7, 9);
    EXPECT_EQ(asset.handle, existing);
    EXPECT_EQ(existing->refCount, 2);
    EXPECT_EQ(CountingHandles::live, 1);
    ReleasePropertyValue(&ref);
    existing->Release();
    g_resourceManager = nullptr;
}

TEST_F(TypedValueTest, AModelAssetGivesItsDetailLevelsToTheNewInstance)
{
    const ResourceCreatorRecord record = Creator(0xac70, 1);
    EXPECT_EQ(record.creationFlags, 0x40414u);
    AssetLevelsValue model{0x5100, nullptr, 0, 2, {0x10, 0x20}, {0.5f, 10.0f}};
    PropertyRef ref = Ref(kPropAsset, &model, 1, kAttrAcquire | kAssetFlagLevels, &record);
    AcquirePropertyValue(&ref, nullptr, 1, 2);
    ASSERT_NE(model.handle, nullptr);
    auto* instance = static_cast<CQActorInstance*>(model.handle);
    EXPECT_EQ(instance->levelCount, 2);
    EXPECT_EQ(instance->meshHashes[1], 0x20u);
    EXPECT_EQ(instance->switchDistances[0], 0.5f);
    EXPECT_EQ(instance->switchDistances[1], 100.0f);  // beyond 1: kept squared
    EXPECT_EQ(instance->stateFlags & 0x40414u, 0x40414u);
    ReleasePropertyValue(&ref);
    EXPECT_EQ(model.handle, nullptr);
}

// A released handle stays named by a value flagged 0x10 while the resource still lives.
TEST_F(TypedValueTest, AValueNotReadKeepsItsHandleWhileTheResourceLives)
{
    const ResourceCreatorRecord record = Creator(0xc0c0);
    AssetValue asset{0x1234, nullptr, 1};
    PropertyRef ref = Ref(kPropAsset, &asset, 1, kAttrAcquire | kAttrNotRead, &record);
    AcquirePropertyValue(&ref, nullptr, 1, 2);
    CQResource* handle = asset.handle;
    handle->AddRef();  // someone else holds the resource too
    ReleasePropertyValue(&ref);
    EXPECT_EQ(asset.handle, handle);
    EXPECT_EQ(CountingHandles::live, 1);
    // Released again, the resource goes, and the value lets go of it.
    ReleasePropertyValue(&ref);
    EXPECT_EQ(asset.handle, nullptr);
}

TEST_F(TypedValueTest, CopiedAssetsShareTheHandleOnlyBetweenActiveOwners)
{
    const ResourceCreatorRecord record = Creator(0xc0c0);
    AssetValue source{0x1234, nullptr, 1};
    PropertyRef from = Ref(kPropAsset, &source, 1, kAttrAcquire, &record);
    AcquirePropertyValue(&from, nullptr, 1, 2);
    AssetValue inactive{};
    PropertyRef toInactive = Ref(kPropAsset, &inactive, 1, kAttrAcquire, &record);
    CopyPropertyValue(&from, &toInactive, 1, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(inactive.nameHash, 0x1234u);
    EXPECT_EQ(inactive.handle, nullptr);
    AssetValue active{};
    PropertyRef toActive = Ref(kPropAsset, &active, 1, kAttrAcquire, &record);
    CopyPropertyValue(&from, &toActive, 1, 1, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(active.handle, source.handle);
    EXPECT_EQ(source.handle->refCount, 2);
    ReleasePropertyValue(&toActive);
    ReleasePropertyValue(&from);
    EXPECT_EQ(CountingHandles::live, 0);
}

// A copied Asset of the second-resource form owns a hash list of its own: both go freed once.
TEST_F(TypedValueTest, ACopiedHashListIsTheCopysOwn)
{
    for (bool binary : {true, false}) {
        AssetSecondValue source{};
        const std::vector<uint8_t> bytes =
            DesignerDataWriter(binary).Hash(0x42).Int(1).Hash(0x43).Int(1).Int(3).Hash(7).Hash(8).Hash(9).Bytes();
        CQDataReader reader = ReaderOn(bytes);
        PropertyRef from = Ref(kPropAsset, &source, 1, kAssetFlagSecond);
        ReadPropertyValue(&reader, &from);
        ASSERT_EQ(source.hashCount, 3u);
        AssetSecondValue copy{};
        PropertyRef to = Ref(kPropAsset, &copy, 1, kAssetFlagSecond);
        CopyPropertyValue(&from, &to, 0, 0, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(copy.hashes, nullptr);
        EXPECT_NE(copy.hashes, source.hashes);
        EXPECT_EQ(copy.hashes[2], 9u);
        EXPECT_EQ(copy.secondHash, 0x43u);
        MessageCapture messages;
        FreePropertyValue(&from);
        FreePropertyValue(&to);
        EXPECT_TRUE(messages.Messages().empty());
        EXPECT_EQ(source.hashes, nullptr);
        EXPECT_EQ(copy.hashCount, 0u);
    }
}

TEST_F(TypedValueTest, ValuesOfAnotherTypeOrFormAreNotCopiedOverTheirBounds)
{
    float number = 3.0f;
    AssetLevelsValue levels{0x9, nullptr, 2, 3, {1, 2, 3}, {}};
    PropertyRef from = Ref(kPropFloat, &number);
    PropertyRef to = Ref(kPropAsset, &levels, 1, kAssetFlagLevels);
    CopyPropertyValue(&from, &to, 0, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(levels.nameHash, 0x9u);
    // A plain Asset gives a levelled one only the fields every Asset has.
    AssetValue plain{0x77, nullptr, 4};
    PropertyRef plainRef = Ref(kPropAsset, &plain);
    CopyPropertyValue(&plainRef, &to, 0, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(levels.nameHash, 0x77u);
    EXPECT_EQ(levels.mode, 4);
    EXPECT_EQ(levels.levelCount, 3u);
    // Strings and word lists copy no more than either side holds.
    char shortText[4] = "abc";
    char longText[16];
    std::memset(longText, 'x', sizeof longText);
    PropertyRef shortRef = Ref(kPropString, shortText, 3);  // not terminated inside its count
    PropertyRef longRef = Ref(kPropString, longText, 16);
    CopyPropertyValue(&shortRef, &longRef, 0, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(longText, "abc");
    uint32_t two[2] = {1, 2};
    uint32_t four[4] = {9, 9, 9, 9};
    PropertyRef twoRef = Ref(kPropAssetList, two, 2);
    PropertyRef fourRef = Ref(kPropAssetList, four, 4);
    CopyPropertyValue(&twoRef, &fourRef, 0, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(four[1], 2u);
    EXPECT_EQ(four[2], 9u);
}

TEST_F(TypedValueTest, CurvesAcquireHandlesThatLoadLaterAndReleaseThem)
{
    CurvePair pairs[2] = {};
    pairs[0].hash = 0xc1;
    pairs[1].hash = 0;
    pairs[1].constant = 2.0f;
    PropertyRef ref = Ref(kPropCurveValue, pairs, 1, kCurveFlagSecondPair);
    AcquirePropertyValue(&ref, nullptr, 1, 2);
    ASSERT_NE(pairs[0].handle, nullptr);
    EXPECT_EQ(pairs[0].handle->type, kResourceTypeCurve);
    EXPECT_EQ(pairs[0].handle->nameHash, 0xc1u);
    EXPECT_EQ(pairs[1].constant, 2.0f);
    ReleasePropertyValue(&ref);
    EXPECT_EQ(pairs[0].handle, nullptr);
    EXPECT_EQ(pairs[1].constant, 2.0f);
}

// Blending: a x (1 - t) + b x t, integers truncated toward zero and held in their range.
TEST(TypedValues, BlendsTruncateTowardZeroWithinTheTypesRange)
{
    struct Case {
        const char* what;
        uint32_t type;
        int64_t a, b;
        float t;
        int64_t result;
    };
    const Case cases[] = {
        {"int32 halfway", kPropInt32, 0, 3, 0.5f, 1},
        {"uint8 a quarter", kPropUInt8, 10, 20, 0.25f, 12},
        {"int8 toward zero", kPropInt8, -3, 0, 0.5f, -1},
        {"int16 negative", kPropInt16, -100, -200, 0.5f, -150},
        {"uint16", kPropUInt16, 0, 65535, 1.0f, 65535},
        {"int8 held at the top", kPropInt8, 100, 120, 2.0f, 127},
        {"uint8 held at 0", kPropUInt8, 10, 0, 3.0f, 0},
        {"uint32 above the signed range", kPropUInt32, 0xf0000000, 0xf0000000, 0.5f, 0xf0000000},
    };
    for (const Case& c : cases) {
        int64_t a = c.a, b = c.b, out = 0x5555555555555555;
        const int64_t before = out;
        PropertyRef ra = Ref(c.type, &a), rb = Ref(c.type, &b), ro = Ref(c.type, &out);
        InterpolatePropertyValue(&ro, &ra, &rb, c.t);
        const uint32_t size = PropertyTypes[c.type].size;
        int64_t got = 0;
        std::memcpy(&got, &out, size);
        if (c.type == kPropInt8)
            got = int8_t(got);
        else if (c.type == kPropInt16)
            got = int16_t(got);
        else if (c.type == kPropInt32)
            got = int32_t(got);
        EXPECT_EQ(got, c.result) << c.what;
        // Nothing beyond the value's width is written.
        EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&out) + size, reinterpret_cast<const uint8_t*>(&before) + size,
                              8 - size),
                  0)
            << c.what;
    }
}

TEST(TypedValues, StructuredBlendsTouchOnlyTheirFloats)
{
    uint8_t colourA[4] = {0, 100, 255, 10}, colourB[4] = {255, 0, 255, 11}, colour[4] = {};
    PropertyRef ca = Ref(kPropColour, colourA), cb = Ref(kPropColour, colourB), co = Ref(kPropColour, colour);
    InterpolatePropertyValue(&co, &ca, &cb, 0.5f);
    EXPECT_EQ(colour[0], 127);
    EXPECT_EQ(colour[1], 50);
    EXPECT_EQ(colour[2], 255);
    EXPECT_EQ(colour[3], 10);
    float planeA[5] = {0, 0, 0, 4, 0}, planeB[5] = {2, 4, 8, 5, 0}, plane[5] = {9, 9, 9, 9, 9};
    PropertyRef pa = Ref(kPropPlane, planeA), pb = Ref(kPropPlane, planeB), po = Ref(kPropPlane, plane);
    InterpolatePropertyValue(&po, &pa, &pb, 0.5f);
    EXPECT_EQ(plane[2], 4.0f);
    EXPECT_EQ(plane[3], 9.0f);
    EXPECT_EQ(plane[4], 9.0f);
    Quaternion qa{0, 0, 0, 1}, qb{0, 0.70710677f, 0, 0.70710677f}, q{};
    PropertyRef qra = Ref(kPropQuaternion, &qa), qrb = Ref(kPropQuaternion, &qb), qo = Ref(kPropQuaternion, &q);
    InterpolatePropertyValue(&qo, &qra, &qrb, 0.5f);
    EXPECT_NEAR(q.y, 0.38268343f, 2e-3f);  // sin(pi / 8), within the engine's fast slerp
    // A value not read is not blended either; nor are types without a blend.
    float f = 5.0f, fa = 0.0f, fb = 1.0f;
    PropertyRef fo = Ref(kPropFloat, &f, 1, kAttrNotRead), fra = Ref(kPropFloat, &fa), frb = Ref(kPropFloat, &fb);
    InterpolatePropertyValue(&fo, &fra, &frb, 0.5f);
    EXPECT_EQ(f, 5.0f);
    uint32_t h = 7, ha = 1, hb = 3;
    PropertyRef ho = Ref(kPropStringCrc, &h), hra = Ref(kPropStringCrc, &ha), hrb = Ref(kPropStringCrc, &hb);
    InterpolatePropertyValue(&ho, &hra, &hrb, 0.5f);
    EXPECT_EQ(h, 7u);
}

// What a world answers about nodes, recorded.
class RecordingWorld : public WorldPort {
public:
    std::vector<std::string> calls;
    int node = 0, sector = 0, named = 0, tile = 0, secondTile = 0;
    CQWorldNode* FindNodeByHash(CQMode_World*, uint32_t hash) override
    {
        calls.push_back("FindNodeByHash " + std::to_string(hash));
        return reinterpret_cast<CQWorldNode*>(&node);
    }
    void* FindSectorByResource(CQMode_World*, uint32_t hash) override
    {
        calls.push_back("FindSectorByResource " + std::to_string(hash));
        return &sector;
    }
    void* FindNamedNode(uint32_t hash) override
    {
        calls.push_back("FindNamedNode " + std::to_string(hash));
        return &named;
    }
    void RefreshNodeReference(CQNodeReference* reference, CQWorldNode*) override
    {
        calls.push_back("Refresh " + std::to_string(reference->nameHash));
        reference->handle = CQCheckedNodeHandle{1, 2, 3};
    }
    void* TileMeshElement(CQWorldNode*, int secondArray, int32_t index) override
    {
        return secondArray != 0 ? &secondTile + index : &tile + index;
    }
};

class RecordingFeatures : public FeaturePort, public BehaviourPort {
public:
    std::vector<std::string> calls;
    void BindActionList(void*, CQMode_World*, CQWorldNode*) override { calls.push_back("BindActionList"); }
    void BindConditionTree(ConditionTreeValue*, CQMode_World*, CQWorldNode*) override
    {
        calls.push_back("BindConditionTree");
    }
    void NotifyBehaviour(CQBehaviour*, CQMode_World*, uint32_t pass) override
    {
        calls.push_back("NotifyBehaviour " + std::to_string(pass));
    }
    void SetBehaviourNode(CQBehaviour*, CQWorldNode*) override { calls.push_back("SetBehaviourNode"); }
};

TEST(TypedValues, ResolvingBindsNodesAndListsInPassZeroOnly)
{
    RecordingWorld world;
    RecordingFeatures features;
    WorldPort* previousWorld = SetWorldPort(&world);
    FeaturePort* previousFeatures = SetFeaturePort(&features);
    BehaviourPort* previousBehaviours = SetBehaviourPort(&features);
    auto* anyWorld = reinterpret_cast<CQMode_World*>(&world);

    NodeValue named{0x20, 0, nullptr}, sector{0x40, 0, nullptr}, kept{0x41, 0, &world}, plain{0x50, 2, nullptr},
        lazy{0x60, 6, nullptr};
    NodeAttributeValue tileAttribute{0x70, nullptr, 3, nullptr};
    NodeAttributeStrValue text{0x80, nullptr, "x"};
    void* list = &world;
    ConditionTreeValue tree{};
    ScriptContainer script{0, reinterpret_cast<CQBehaviour*>(&world)};
    ScriptContainer* scriptPointer = &script;
    std::vector<PropertyRef> refs = {
        Ref(kPropNode, &named, 1, kAttrFlag20),       Ref(kPropNode, &sector, 1, kAttrFlag40),
        Ref(kPropNode, &kept, 1, kAttrFlag40),        Ref(kPropNode, &plain),
        Ref(kPropNode, &lazy),                        Ref(kPropNodeAttribute, &tileAttribute, 1, kAttrFlag40),
        Ref(kPropNodeAttributeStr, &text),            Ref(kPropActionList, &list),
        Ref(kPropExpression, &tree),                  Ref(kPropScriptContainer, &scriptPointer),
    };
    for (uint32_t pass : {1u, 0u, 2u}) {
        for (PropertyRef& ref : refs)
            ResolvePropertyValue(&ref, anyWorld, nullptr, pass);
    }
    SetBehaviourPort(previousBehaviours);
    SetFeaturePort(previousFeatures);
    SetWorldPort(previousWorld);

    EXPECT_EQ(world.calls, (std::vector<std::string>{"FindNamedNode 32", "FindSectorByResource 64", "Refresh 80",
                                                     "FindNodeByHash 112", "FindNodeByHash 128"}));
    EXPECT_EQ(features.calls,
              (std::vector<std::string>{"NotifyBehaviour 1", "BindActionList", "BindConditionTree", "SetBehaviourNode",
                                        "NotifyBehaviour 0", "NotifyBehaviour 2"}));
    EXPECT_EQ(named.handle, &world.named);
    EXPECT_EQ(sector.handle, &world.sector);
    EXPECT_EQ(kept.handle, &world);
    CQCheckedNodeHandle refreshed;
    std::memcpy(&refreshed, &plain.handle, sizeof refreshed);
    EXPECT_EQ(refreshed.serial, 3);
    EXPECT_EQ(lazy.handle, nullptr);
    EXPECT_EQ(tileAttribute.node, reinterpret_cast<CQWorldNode*>(&world.node));
    EXPECT_EQ(tileAttribute.element, &world.secondTile + 3);
    EXPECT_EQ(text.node, reinterpret_cast<CQWorldNode*>(&world.node));
}

class Nested : public CQEntityClass {};

TEST(TypedValues, EntityClassValuesShareSharedInstancesAndCloneTheRest)
{
    const TypeDescriptor nested{CreateEntityClassOf<Nested>, 0, 4, "Nested", 0, 0, 0, 0, 0, nullptr};
    CQEntityClass* shared = CreateEntityClassInstance(&nested, nullptr, 1, nullptr);
    shared->flags |= CQEntityClass::kFlagShared;
    CQEntityClass* own = CreateEntityClassInstance(&nested, nullptr, 1, nullptr);
    EntityClassValue fromShared{0x1, shared}, fromOwn{0x2, own}, to{0, nullptr};
    PropertyRef sharedRef = Ref(kPropEntityClass, &fromShared), ownRef = Ref(kPropEntityClass, &fromOwn),
                toRef = Ref(kPropEntityClass, &to);
    CopyPropertyValue(&sharedRef, &toRef, 0, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(to.instance, shared);
    EXPECT_EQ(shared->refCount, 2);
    // The release flag lets the value release the instance it held before taking the copy.
    CopyPropertyValue(&ownRef, &toRef, 0, 0, nullptr, nullptr, 1, nullptr);
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_NE(to.instance, own);
    EXPECT_EQ(to.instance->typeHash, own->typeHash);
    FreePropertyValue(&toRef);
    EXPECT_EQ(to.instance, nullptr);
    own->Release();
    shared->Release();
}

TEST(TypedValues, DataTablesAreReadAndCopiedWithSharedInstances)
{
    TypeDescriptor nested{CreateEntityClassOf<Nested>, 0, 4, "Nested", 0, 0, 0, 0, 0, nullptr};
    RegisterTypeModule(1, &nested, nullptr);
    for (bool binary : {true, false}) {
        DesignerDataWriter data(binary);
        data.Int(3);
        data.String("Nested").Int(1).Hash(0).Hash(0).Hash(0).Int(0);
        data.String("<noentclass>");
        data.String("Missing").Int(1).Hash(0).Hash(0).Hash(0).Int(2).Int(5).Int(6);
        data.String("after");
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader = ReaderOn(bytes);
        CQEntityClassList* list = nullptr;
        PropertyRef ref = Ref(kPropDataTable, &list);
        ReadPropertyValue(&reader, &ref);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, 3u);
        ASSERT_NE(list->instances[0], nullptr);
        EXPECT_EQ(list->instances[1], nullptr);
        EXPECT_EQ(list->instances[2], nullptr);
        char next[16];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after");

        CQEntityClassList* copy = nullptr;
        PropertyRef copyRef = Ref(kPropDataTable, &copy);
        CopyPropertyValue(&ref, &copyRef, 0, 0, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->instances[0], list->instances[0]);
        EXPECT_EQ(list->instances[0]->refCount, 2);
        FreePropertyValue(&copyRef);
        EXPECT_EQ(list->instances[0]->refCount, 1);
        FreePropertyValue(&ref);
        EXPECT_EQ(list, nullptr);
    }
    ClearTypeModules();
}

// Without registered features and the behaviour system, stored action lists and script
// behaviours are consumed whole and make nothing, and condition trees keep their leaves
// without instances; a state machine, whose states cannot be passed over, stops the reader.
TEST(TypedValues, WithoutTheirSystemsStoredListsTreesAndScriptsAreConsumed)
{
    for (bool binary : {true, false}) {
        DesignerDataWriter data(binary);
        // An action list of two entries: flags, then per entry two hashes, the older format's
        // extra hash, seven integers, a value count and its values.
        data.Int(2).Int(0);
        for (int entry = 0; entry < 2; ++entry) {
            data.Hash(0x743bc4a1).Hash(0x100 + uint32_t(entry)).Hash(0);
            for (int i = 0; i < 7; ++i)
                data.Int(i);
            data.Int(2).Hash(0xffffffff).Float(1.0f);
        }
        // A tree "more than 1" with a leaf and a subtree holding one leaf.
        data.Int(4).Int(1).Int(0).Hash(0).Int(2);
        data.Int(0).Hash(0x1).Hash(0x2).Hash(0).Int(1).Hash(0x3).Int(1);
        data.Int(2).Int(0).Int(3).Hash(0).Int(1).Int(0).Hash(0x4).Hash(0x5).Hash(0).Int(0).Int(0).Int(0);
        // A script behaviour: kind 1, present, its instance record and one hash.
        data.Int(1).Int(1).String("<noentclass>").Hash(0x77);
        data.String("after");
        // A state machine.
        data.Int(0).Int(1).Int(2).String("states");
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader = ReaderOn(bytes);
        void* list = &reader;
        ConditionTreeValue tree{};
        ScriptContainer* script = nullptr;
        PropertyRef listRef = Ref(kPropActionList, &list), treeRef = Ref(kPropExpression, &tree),
                    scriptRef = Ref(kPropScriptContainer, &script);
        ReadPropertyValue(&reader, &listRef);
        ReadPropertyValue(&reader, &treeRef);
        ReadPropertyValue(&reader, &scriptRef);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(tree.combinator, 4);
        EXPECT_EQ(tree.count, 1);
        ASSERT_EQ(tree.childCount, 2);
        const ConditionChild* children = ConditionChildren(&tree);
        EXPECT_EQ(children[0].kind, kConditionLeaf);
        EXPECT_EQ(children[0].leaf.feature, nullptr);
        EXPECT_EQ(children[0].resultMode, 1);
        EXPECT_EQ(children[1].kind, kConditionSubtree);
        EXPECT_EQ(children[1].tree.childCount, 1);
        EXPECT_EQ(reader.skippedFeatures, 4) << "two entries and two leaves";
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->kind, 1u);
        EXPECT_EQ(script->behaviour, nullptr);
        char next[16];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after") << binary;
        FreePropertyValue(&scriptRef);
        EXPECT_EQ(script, nullptr);
        FreePropertyValue(&treeRef);
        EXPECT_EQ(tree.children, nullptr);

        MessageCapture messages;
        ReadPropertyValue(&reader, &scriptRef);
        EXPECT_EQ(reader.status, CQDataReader::kStatusRanOut);
        FreePropertyValue(&scriptRef);
    }
}

TEST(TypedValues, ATransformValueReadsIntoItsObject)
{
    Transform* transform = new Transform(0);
    PropertyRef ref = Ref(kPropTransform, &transform);
    const std::vector<uint8_t> bytes = DesignerDataWriter(true)
                                           .Float(1).Float(2).Float(3)
                                           .Float(0).Float(0).Float(0).Float(2)
                                           .Float(2).Float(2).Float(2)
                                           .Bytes();
    CQDataReader reader = ReaderOn(bytes);
    ReadPropertyValue(&reader, &ref);
    EXPECT_EQ(transform->position.y, 2.0f);
    EXPECT_EQ(transform->position.w, 1.0f);
    EXPECT_NEAR(transform->rotation.w, 1.0f, 1e-4f);  // renormalised
    EXPECT_EQ(transform->scale.x, 2.0f);
    EXPECT_NE(transform->flags & kTransformChanged, 0);
    EXPECT_NE(transform->flags & kTransformScaled, 0);
    FreePropertyValue(&ref);
    EXPECT_EQ(transform, nullptr);
}

} // namespace
