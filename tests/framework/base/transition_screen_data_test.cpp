// The designer data of transitions, the screen fade, overlays, the state reporter, screen
// messages, rendering and dialogs, dialog boxes, confirmations and the enrolment display: the
// kinds and times each transition class resets to, and the defaults every field of these
// classes is reset to over a poisoned block (their sizes are in the framework data class tests).

#include "framework/base/framework_schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_data_module.h"
#include "framework_data_probe.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"

namespace {

using namespace framework_data_probe;

class TransitionScreenData : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_F(TransitionScreenData, TheTransitionClassesAreFoundByTheirListedHashes)
{
    const TypeDescriptor* transition = FindFrameworkDataClass(0x10338dd6);  // Framework_Transition
    ASSERT_NE(transition, nullptr);
    EXPECT_STREQ(transition->className, "Framework_Transition");
    const TypeDescriptor* hint = FindFrameworkDataClass(0x9e04c530);  // Framework_TransitionSector_SingleHint
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint->className, "Framework_TransitionSector_SingleHint");
}

// Every transition class is a Framework_Transition and resets to its own kind and time.
struct TransitionKindCase {
    const char* name;
    int32_t kind;
    float minimumTime;
    bool isTransition;  // derived from Framework_Transition (the base itself is not)
};

void PrintTo(const TransitionKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransitionKinds : public TransitionScreenData, public ::testing::WithParamInterface<TransitionKindCase> {};

TEST_P(TransitionKinds, ResetGivesTheClassesKindAndMinimumTime)
{
    const TransitionKindCase& c = GetParam();
    CQEntityClass* instance = PoisonedThenReset(c.name);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ValueAt<int32_t>(instance, FieldOffset(c.name, 0x50d3d2a8)), c.kind);          // m_TransitionType
    EXPECT_EQ(ValueAt<float>(instance, FieldOffset(c.name, 0xd9598dd3)), c.minimumTime);  // m_MinimumDisplayTime
    EXPECT_EQ(instance->IsDerivedFrom(0x10338dd6) != 0, c.isTransition);
    EXPECT_EQ(instance->IsKindOf(0x10338dd6), true) << "of the class Framework_Transition";
    // The rest of the base's fields keep the base's defaults.
    EXPECT_EQ(ValueAt<uint8_t>(instance, FieldOffset(c.name, 0xbd3100c5)), 0);   // m_StopAtMinimumDisplayTime
    EXPECT_EQ(ValueAt<uint8_t>(instance, FieldOffset(c.name, 0x4bf717da)), 1);   // m_ExitWhenStopped
    EXPECT_EQ(ValueAt<int32_t>(instance, FieldOffset(c.name, 0xc9601229)), 0);   // m_MenuPage
    EXPECT_EQ(ValueAt<uint8_t>(instance, FieldOffset(c.name, 0xe0e0d184)), 1);   // m_FadeTransition
    EXPECT_EQ(ValueAt<float>(instance, FieldOffset(c.name, 0xfe3d5014)), 0.5f);  // m_FadeSpeed
    EXPECT_EQ(ValueAt<float>(instance, FieldOffset(c.name, 0xc9e826b2)), 0.5f);  // m_TransitionDelay
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(Classes, TransitionKinds,
                         ::testing::Values(TransitionKindCase{"Framework_Transition", 0, 3.0f, false},
                                           TransitionKindCase{"Framework_Transition_Static", 1, 3.0f, true},
                                           TransitionKindCase{"Framework_Transition_Video", 2, 0.0f, true},
                                           TransitionKindCase{"Framework_Transition_Quick", 3, 0.0f, true},
                                           TransitionKindCase{"Framework_Transition_SingleHint", 4, 3.0f, true}),
                         test_support::CaseNameFrom(&TransitionKindCase::name));

// Every other default of these classes, written over poison.
enum class ScreenStored { Byte, Word, Float, Node, Asset, Attribute, Pointer, Text };

struct ScreenDefaultCase {
    const char* label;
    const char* className;
    uint32_t key;
    ScreenStored stored;
    uint32_t word;  // a byte or word, a Node's or Asset's name hash, an attribute's entry hash
    float number;
};

void PrintTo(const ScreenDefaultCase& c, std::ostream* os)
{
    *os << c.label;
}

class TransitionScreenDefaults : public TransitionScreenData, public ::testing::WithParamInterface<ScreenDefaultCase> {};

TEST_P(TransitionScreenDefaults, ResetWritesTheDefault)
{
    const ScreenDefaultCase& c = GetParam();
    CQEntityClass* instance = PoisonedThenReset(c.className);
    ASSERT_NE(instance, nullptr);
    const int32_t offset = FieldOffset(c.className, c.key);
    ASSERT_GE(offset, 0);
    switch (c.stored) {
    case ScreenStored::Byte:
        EXPECT_EQ(ValueAt<uint8_t>(instance, offset), c.word);
        break;
    case ScreenStored::Word:
        EXPECT_EQ(ValueAt<uint32_t>(instance, offset), c.word);
        break;
    case ScreenStored::Float:
        EXPECT_EQ(ValueAt<float>(instance, offset), c.number);
        break;
    case ScreenStored::Node: {
        const NodeValue node = ValueAt<NodeValue>(instance, offset);
        EXPECT_EQ(node.nameHash, c.word);
        EXPECT_EQ(node.scope, 0);
        EXPECT_EQ(node.handle, nullptr);
        break;
    }
    case ScreenStored::Asset: {
        const AssetValue asset = ValueAt<AssetValue>(instance, offset);
        EXPECT_EQ(asset.nameHash, c.word);
        EXPECT_EQ(asset.handle, nullptr);
        EXPECT_EQ(asset.mode, kAssetLookupFlags);
        break;
    }
    case ScreenStored::Attribute: {
        const AssetAttributeValue attribute = ValueAt<AssetAttributeValue>(instance, offset);
        EXPECT_EQ(attribute.assetHash, c.word != 0 ? kFrameworkStrings : 0u);
        EXPECT_EQ(attribute.attributeHash, c.word);
        break;
    }
    case ScreenStored::Pointer:
        EXPECT_EQ(ValueAt<void*>(instance, offset), nullptr);
        break;
    case ScreenStored::Text:
        EXPECT_EQ(ValueAt<char>(instance, offset), '\0');
        break;
    }
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, TransitionScreenDefaults,
    ::testing::Values(
        ScreenDefaultCase{"VideoNameEmpty", "Framework_Transition_Video", 0x97c121f2, ScreenStored::Text, 0, 0},
        ScreenDefaultCase{"VideoFlagOn", "Framework_Transition_Video", 0xd9dfb223, ScreenStored::Byte, 1, 0},
        ScreenDefaultCase{"StaticNodeNone", "Framework_Transition_Static", 0xfd5a27ee, ScreenStored::Node, 0, 0},
        ScreenDefaultCase{"HintSectorType", "Framework_TransitionSector_SingleHint", 0xb30b04c0, ScreenStored::Word, 2, 0},
        ScreenDefaultCase{"FadeKind", "Framework_ScreenFade", 0x861f08e2, ScreenStored::Word, 0, 0},
        ScreenDefaultCase{"FullFadeKind", "Framework_ScreenFade_FullFade", 0x861f08e2, ScreenStored::Word, 1, 0},
        ScreenDefaultCase{"FullFadeTime", "Framework_ScreenFade_FullFade", 0xfcda9de6, ScreenStored::Float, 0, 0.5f},
        ScreenDefaultCase{"FullFadeLevel", "Framework_ScreenFade_FullFade", 0x2138cdf2, ScreenStored::Float, 0, 1.0f},
        ScreenDefaultCase{"PopulatorHeap", "Framework_PopulatorNode_String", 0x41c208fe, ScreenStored::Word, 8, 0},
        ScreenDefaultCase{"PopulatorText", "Framework_OverlayPopulator_String", 0xe664bbec, ScreenStored::Attribute, 0, 0},
        ScreenDefaultCase{"PopulatorTexture", "Framework_OverlayPopulator_Texture", 0xa130a605, ScreenStored::Asset, 0, 0},
        ScreenDefaultCase{"PlayerPicture", "Framework_PlayerOverlay", 0x61f5b173, ScreenStored::Node, 0, 0},
        ScreenDefaultCase{"PlayerIndex", "Framework_PlayerOverlay", 0x90d5dc71, ScreenStored::Word, 0, 0},
        ScreenDefaultCase{"PlayerHeap", "Framework_PlayerOverlay", 0x41c208fe, ScreenStored::Word, 8, 0},
        ScreenDefaultCase{"ReporterTemplate", "Framework_StateReporter", 0xb33a264f, ScreenStored::Node, 0, 0},
        ScreenDefaultCase{"ReporterBackground", "Framework_StateReporter", 0x5493cb7f, ScreenStored::Node, 0, 0},
        ScreenDefaultCase{"MessageKind", "Framework_ScreenMessageString", 0x3b9eefe6, ScreenStored::Word, 0, 0},
        ScreenDefaultCase{"MessageSeconds", "Framework_ScreenMessageString", 0xfea3a7b4, ScreenStored::Float, 0, 3.0f},
        ScreenDefaultCase{"MessageByte", "Framework_ScreenMessageString", 0xfd840745, ScreenStored::Byte, 5, 0},
        ScreenDefaultCase{"MessageLastList", "Framework_ScreenMessageString", 0x1bf98588, ScreenStored::Pointer, 0, 0},
        ScreenDefaultCase{"RenderFadeNone", "Framework_ScreenRender_Properties", 0xeabf103e, ScreenStored::Node, 0, 0},
        ScreenDefaultCase{"RenderFadeLayer", "Framework_ScreenRender_Properties", 0x93271096, ScreenStored::Byte, 79, 0},
        ScreenDefaultCase{"RenderFadeLayerHigh", "Framework_ScreenRender_Properties", 0x1ca25239, ScreenStored::Byte, 96, 0},
        ScreenDefaultCase{"RenderOverlayFadeNone", "Framework_ScreenRender_Properties", 0x9054c742, ScreenStored::Node, 0, 0},
        ScreenDefaultCase{"DialogFirstNode", "Framework_ScreenDialog_Properties", 0x0270a10c, ScreenStored::Node, 0x268a6b86, 0},
        ScreenDefaultCase{"DialogLastNode", "Framework_ScreenDialog_Properties", 0x9b318f6f, ScreenStored::Node, 0x89232b04, 0},
        ScreenDefaultCase{"BoxFirst", "Framework_DialogBoxEntry", 0xdf6db9ad, ScreenStored::Word, 0, 0},
        ScreenDefaultCase{"BoxSecond", "Framework_DialogBoxEntry", 0x550dff5d, ScreenStored::Word, 2, 0},
        ScreenDefaultCase{"BoxPage", "Framework_DialogBoxEntry", 0xc9601229, ScreenStored::Word, 38, 0},
        ScreenDefaultCase{"BoxTextNone", "Framework_DialogBoxEntry", 0x9a0a254e, ScreenStored::Attribute, 0, 0},
        ScreenDefaultCase{"BoxTenth", "Framework_DialogBoxEntry", 0x8c372c91, ScreenStored::Word, 1, 0},
        ScreenDefaultCase{"BoxThirteenth", "Framework_DialogBoxEntry", 0xbb7609b6, ScreenStored::Word, 4, 0},
        ScreenDefaultCase{"BoxLast", "Framework_DialogBoxEntry", 0xfad0acc5, ScreenStored::Word, 1, 0},
        ScreenDefaultCase{"OverlaysList", "Framework_DialogBoxOverlays", 0xeb169e66, ScreenStored::Pointer, 0, 0},
        ScreenDefaultCase{"OverlaysSeconds", "Framework_DialogBoxOverlays", 0x4aedafb1, ScreenStored::Float, 0, 0.5f},
        ScreenDefaultCase{"ConfirmSecond", "Framework_ConfirmationEntry", 0xe1d08d24, ScreenStored::Word, 1, 0},
        ScreenDefaultCase{"ConfirmQuestion", "Framework_ConfirmationEntry", 0x197769b5, ScreenStored::Attribute, 0xa03c9ebb, 0},
        ScreenDefaultCase{"ConfirmAnswer", "Framework_ConfirmationEntry", 0xb30db542, ScreenStored::Attribute, 0xeb9e8b4b, 0},
        ScreenDefaultCase{"EnrolmentHeap", "Framework_EnrolmentDisplay", 0x777b5a00, ScreenStored::Word, 11, 0},
        ScreenDefaultCase{"GamerImageKeepsHeap", "Framework_EnrolmentDisplay_GamerImage", 0x777b5a00, ScreenStored::Word, 11, 0},
        ScreenDefaultCase{"GamerImageNode", "Framework_EnrolmentDisplay_GamerImage", 0x9dc07eca, ScreenStored::Node, 0x54643e01, 0},
        ScreenDefaultCase{"GamerImageAsset", "Framework_EnrolmentDisplay_GamerImage", 0x35fa2515, ScreenStored::Asset, 0x80d95cfc,
                    0},
        ScreenDefaultCase{"GamerImageByte", "Framework_EnrolmentDisplay_GamerImage", 0xbf2ab7d0, ScreenStored::Byte, 50, 0}),
    test_support::CaseNameFrom(&ScreenDefaultCase::label));

} // namespace
