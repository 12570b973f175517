// A world node's designer data end to end: a package carries the entity-class resource of
// WorldNode, the kernel fixes it up against the engine's catalogue, and a record of designer
// data becomes a WorldNode instance that holds the designer's values, is copied into a clone
// and into a camera's data, and is released.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource_fixture.h"
#include "engine/startup/resource_types.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/entity_class_support.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"

namespace {

using test_support::DesignerDataWriter;
using test_support::PackageWriter;
using test_support::PackedNameHash;
using test_support::RefdWriter;
using test_support::TestEntityClassResource;

// WorldNode's fields (BaseNode's first).
constexpr uint32_t kNodeFlags = 0x1410eddc;     // m_nodeflags
constexpr uint32_t kNodeOption = 0xfe6a38cd;    // m_basenodeoption1, a bit of m_nodeflags
constexpr uint32_t kNodeText = 0x37a53c97;      // m_basenodetext1
constexpr uint32_t kEnabled = 0x7e3f5d64;       // m_enabled
constexpr uint32_t kVisible = 0xd6bfcb92;       // m_visible
constexpr uint32_t kIsStatic = 0xf6b3c8f0;      // m_isstatic
constexpr uint32_t kPortalBehaviour = 0xb7d70b03;  // m_portalbehaviour
constexpr uint32_t kAnimationSpline = 0x175c63bc;  // m_animationspline
constexpr uint32_t kFieldOfView = 0x2f0f1bb7;   // m_fieldofview, WorldNodeCamera's
// A field only the designer's resource has.
constexpr uint32_t kDesignerOnly = 0xd0000001;
constexpr uint8_t kOptionBit = 3;
constexpr uint32_t kSplineHash = 0xabc0;

class WorldNodePackages : public resource_tests::ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        InstallEntityClassResourceHandlers();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        ClearTypeModules();
        RemoveEntityClassResourceHandlers();
        ResourceTest::TearDown();
    }

    // The designer's fields of WorldNode: m_visible is missing, m_isstatic is mistyped and one
    // field is the designer's own.
    static std::vector<uint8_t> WorldNodeRecord()
    {
        return RefdWriter(HashName("WorldNode"), 0)
            .Field(kNodeFlags, kPropBitfield)
            .Field(kNodeOption, kPropBitfieldEntry, 1, 0, kOptionBit)
            .Field(kNodeText, kPropString, 32)
            .Field(kEnabled, kPropByteBool)
            .Field(kPortalBehaviour, kPropEnum)
            .Field(kAnimationSpline, kPropNode)
            .Field(kDesignerOnly, kPropFloat)
            .Field(kIsStatic, kPropInt32)
            .Build();
    }
    static std::vector<uint8_t> Record(bool binary)
    {
        DesignerDataWriter data(binary);
        data.String("WorldNode").Int(1).Hash(0).Hash(0).Hash(PackedNameHash("world node fields")).Int(9);
        auto named = [&](const char* name, const char* type) {
            if (!binary)
                data.String(name).String(type);
        };
        // The flag word has no value of its own: its entries follow.
        named("m_basenodeoption1", "BitfieldEntry");
        data.Int(1);
        named("m_basenodetext1", "String");
        data.String("tower");
        named("m_enabled", "ByteBool");
        data.Int(0);
        named("m_portalbehaviour", "Enum");
        data.Int(2);
        named("m_animationspline", "Node");
        data.Hash(kSplineHash).Int(1);
        named("m_designeronly", "Float");
        data.Float(2.5f);
        named("m_isstatic", "Int32");
        data.Int(7);
        if (!binary)
            data.String("end");
        data.String("after");
        return data.Bytes();
    }
    template <class T>
    static T* Value(CQEntityClass* instance, uint32_t key)
    {
        PropertyRef ref = PropertyRef::Init();
        return instance->FindProperty(key, &ref) != 0 ? static_cast<T*>(ref.address) : nullptr;
    }
    static uint8_t* Compiled(CQEntityClass* instance, uint32_t key)
    {
        const int32_t offset = EngineCatalogueFieldOffset(instance->typeHash, key, kNativePointerWidth);
        EXPECT_GE(offset, 0) << std::hex << key;
        return instance->Attributes() + offset;
    }
    // Checks the values the record gave, and the compiled defaults the designer left alone.
    static void ExpectDesignerValues(CQEntityClass* node)
    {
        const uint32_t compiledSize = FindTypeDescriptor(HashName("WorldNode"), nullptr)->size;
        const char* text = Value<char>(node, kNodeText);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "tower");
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(text), Compiled(node, kNodeText)) << "the compiled field";
        const auto* flags = Value<uint32_t>(node, kNodeFlags);
        ASSERT_NE(flags, nullptr);
        EXPECT_EQ(*flags, 1u << kOptionBit);
        EXPECT_EQ(*Value<uint8_t>(node, kEnabled), 0);
        EXPECT_EQ(*Value<int32_t>(node, kPortalBehaviour), 2);
        const auto* spline = Value<NodeValue>(node, kAnimationSpline);
        ASSERT_NE(spline, nullptr);
        EXPECT_EQ(spline->nameHash, kSplineHash);
        EXPECT_EQ(spline->scope, 1);
        // The designer's own field and the mistyped one lie behind the compiled block.
        const auto* extra = Value<float>(node, kDesignerOnly);
        ASSERT_NE(extra, nullptr);
        EXPECT_GE(reinterpret_cast<const uint8_t*>(extra), node->Attributes() + compiledSize);
        EXPECT_EQ(*extra, 2.5f);
        const auto* mistyped = Value<int32_t>(node, kIsStatic);
        ASSERT_NE(mistyped, nullptr);
        EXPECT_GE(reinterpret_cast<const uint8_t*>(mistyped), node->Attributes() + compiledSize);
        EXPECT_EQ(*mistyped, 7);
        EXPECT_EQ(*Compiled(node, kIsStatic), 0) << "the compiled m_isstatic keeps its default";
        // A field the resource does not list has no property but keeps its compiled default.
        EXPECT_EQ(Value<uint8_t>(node, kVisible), nullptr);
        EXPECT_EQ(*Compiled(node, kVisible), 1);
    }
};

TEST_F(WorldNodePackages, ARecordBecomesAWorldNodeThatIsCopiedAndReleased)
{
    PackageWriter writer;
    writer.Add("world node fields", "REFD", WorldNodeRecord());
    loader_->files["nodes"] = writer.Build();
    ASSERT_NE(Request("nodes"), nullptr);
    Pump();

    TestEntityClassResource cameraFields(
        RefdWriter(HashName("WorldNodeCamera"), 0).Field(kNodeText, kPropString, 32).Field(kFieldOfView, kPropFloat).Build());

    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::vector<uint8_t> bytes = Record(binary);
        CQDataReader reader;
        reader.StartStream(bytes.data(), bytes.size());
        if (binary)
            reader.flags |= CQDataReader::kFlagHashedNames;
        CQEntityClass* node = reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->className, "WorldNode");
        ASSERT_NE(node->resource, nullptr) << "bound to the package's resource";
        EXPECT_NE(node->flags & CQEntityClass::kFlagRead, 0u);
        ExpectDesignerValues(node);
        char next[16];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after") << "the record was read whole";

        CQEntityClass* clone = CloneEntityClassInstance(node, nullptr, nullptr, nullptr);
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone, node);
        ExpectDesignerValues(clone);

        // Between classes only the fields both have are copied.
        CQEntityClass* camera = cameraFields.NewInstance(*FindTypeDescriptor(HashName("WorldNodeCamera"), nullptr));
        ASSERT_NE(camera, nullptr);
        camera->CopyFrom(node, nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(Value<char>(camera, kNodeText), "tower");
        EXPECT_EQ(*Value<float>(camera, kFieldOfView), 45.0f);

        camera->Release();
        clone->Release();
        node->Release();
    }
}

} // namespace
