// The designer data of transitions, the screen fade, overlays, the state reporter, screen
// messages, rendering and dialogs, dialog boxes, confirmations and the enrolment display: the
// kinds and times each transition class resets to, and the defaults every field of these
// classes is reset to over a poisoned block (their sizes are in the framework data class tests).

#include "framework/core/framework_schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "engine/registry/entity_class.h"
#include "engine/registry/value_layout.h"
#include "framework/core/framework_data_module.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "framework_data_probe.h"

namespace {

using namespace framework_data_probe;

constexpr uint32_t kFrameworkStrings = 0xa3199c66;  // "Framework_Strings"

template <class T>
T ValueAt(CQEntityClass* instance, int32_t offset)
{
    T value{};
    std::memcpy(&value, instance->Attributes() + offset, sizeof value);
    return value;
}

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
struct KindCase {
    const char* name;
    int32_t kind;
    float minimumTime;
    bool isTransition;  // derived from Framework_Transition (the base itself is not)
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransitionKinds : public TransitionScreenData, public ::testing::WithParamInterface<KindCase> {};

TEST_P(TransitionKinds, ResetGivesTheClassesKindAndMinimumTime)
{
    const KindCase& c = GetParam();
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
                         ::testing::Values(KindCase{"Framework_Transition", 0, 3.0f, false},
                                           KindCase{"Framework_Transition_Static", 1, 3.0f, true},
                                           KindCase{"Framework_Transition_Video", 2, 0.0f, true},
                                           KindCase{"Framework_Transition_Quick", 3, 0.0f, true},
                                           KindCase{"Framework_Transition_SingleHint", 4, 3.0f, true}),
                         test_support::CaseNameFrom(&KindCase::name));

// Every other default of these classes, written over poison.
enum class Stored { Byte, Word, Float, Node, Asset, Attribute, Pointer, Text };

struct DefaultCase {
    const char* label;
    const char* className;
    uint32_t key;
    Stored stored;
    uint32_t word;  // a byte or word, a Node's or Asset's name hash, an attribute's entry hash
    float number;
};

void PrintTo(const DefaultCase& c, std::ostream* os)
{
    *os << c.label;
}

class TransitionScreenDefaults : public TransitionScreenData, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(TransitionScreenDefaults, ResetWritesTheDefault)
{
    const DefaultCase& c = GetParam();
    CQEntityClass* instance = PoisonedThenReset(c.className);
    ASSERT_NE(instance, nullptr);
    const int32_t offset = FieldOffset(c.className, c.key);
    ASSERT_GE(offset, 0);
    switch (c.stored) {
    case Stored::Byte:
        EXPECT_EQ(ValueAt<uint8_t>(instance, offset), c.word);
        break;
    case Stored::Word:
        EXPECT_EQ(ValueAt<uint32_t>(instance, offset), c.word);
        break;
    case Stored::Float:
        EXPECT_EQ(ValueAt<float>(instance, offset), c.number);
        break;
    case Stored::Node: {
        const NodeValue node = ValueAt<NodeValue>(instance, offset);
        EXPECT_EQ(node.nameHash, c.word);
        EXPECT_EQ(node.scope, 0);
        EXPECT_EQ(node.handle, nullptr);
        break;
    }
    case Stored::Asset: {
        const AssetValue asset = ValueAt<AssetValue>(instance, offset);
        EXPECT_EQ(asset.nameHash, c.word);
        EXPECT_EQ(asset.handle, nullptr);
        EXPECT_EQ(asset.mode, kAssetLookupFlags);
        break;
    }
    case Stored::Attribute: {
        const AssetAttributeValue attribute = ValueAt<AssetAttributeValue>(instance, offset);
        EXPECT_EQ(attribute.assetHash, c.word != 0 ? kFrameworkStrings : 0u);
        EXPECT_EQ(attribute.attributeHash, c.word);
        break;
    }
    case Stored::Pointer:
        EXPECT_EQ(ValueAt<void*>(instance, offset), nullptr);
        break;
    case Stored::Text:
        EXPECT_EQ(ValueAt<char>(instance, offset), '\0');
        break;
    }
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, TransitionScreenDefaults,
    ::testing::Values(
        DefaultCase{"VideoNameEmpty", "Framework_Transition_Video", 0x97c121f2, Stored::Text, 0, 0},
        DefaultCase{"VideoFlagOn", "Framework_Transition_Video", 0xd9dfb223, Stored::Byte, 1, 0},
        DefaultCase{"StaticNodeNone", "Framework_Transition_Static", 0xfd5a27ee, Stored::Node, 0, 0},
        DefaultCase{"HintSectorType", "Framework_TransitionSector_SingleHint", 0xb30b04c0, Stored::Word, 2, 0},
        DefaultCase{"FadeKind", "Framework_ScreenFade", 0x861f08e2, Stored::Word, 0, 0},
        DefaultCase{"FullFadeKind", "Framework_ScreenFade_FullFade", 0x861f08e2, Stored::Word, 1, 0},
        DefaultCase{"FullFadeTime", "Framework_ScreenFade_FullFade", 0xfcda9de6, Stored::Float, 0, 0.5f},
        DefaultCase{"FullFadeLevel", "Framework_ScreenFade_FullFade", 0x2138cdf2, Stored::Float, 0, 1.0f},
        DefaultCase{"PopulatorHeap", "Framework_PopulatorNode_String", 0x41c208fe, Stored::Word, 8, 0},
        DefaultCase{"PopulatorText", "Framework_OverlayPopulator_String", 0xe664bbec, Stored::Attribute, 0, 0},
        DefaultCase{"PopulatorTexture", "Framework_OverlayPopulator_Texture", 0xa130a605, Stored::Asset, 0, 0},
        DefaultCase{"PlayerPicture", "Framework_PlayerOverlay", 0x61f5b173, Stored::Node, 0, 0},
        DefaultCase{"PlayerIndex", "Framework_PlayerOverlay", 0x90d5dc71, Stored::Word, 0, 0},
        DefaultCase{"PlayerHeap", "Framework_PlayerOverlay", 0x41c208fe, Stored::Word, 8, 0},
        DefaultCase{"ReporterTemplate", "Framework_StateReporter", 0xb33a264f, Stored::Node, 0, 0},
        DefaultCase{"ReporterBackground", "Framework_StateReporter", 0x5493cb7f, Stored::Node, 0, 0},
        DefaultCase{"MessageKind", "Framework_ScreenMessageString", 0x3b9eefe6, Stored::Word, 0, 0},
        DefaultCase{"MessageSeconds", "Framework_ScreenMessageString", 0xfea3a7b4, Stored::Float, 0, 3.0f},
        DefaultCase{"MessageByte", "Framework_ScreenMessageString", 0xfd840745, Stored::Byte, 5, 0},
        DefaultCase{"MessageLastList", "Framework_ScreenMessageString", 0x1bf98588, Stored::Pointer, 0, 0},
        DefaultCase{"RenderFadeNone", "Framework_ScreenRender_Properties", 0xeabf103e, Stored::Node, 0, 0},
        DefaultCase{"RenderFadeLayer", "Framework_ScreenRender_Properties", 0x93271096, Stored::Byte, 79, 0},
        DefaultCase{"RenderFadeLayerHigh", "Framework_ScreenRender_Properties", 0x1ca25239, Stored::Byte, 96, 0},
        DefaultCase{"RenderOverlayFadeNone", "Framework_ScreenRender_Properties", 0x9054c742, Stored::Node, 0, 0},
        DefaultCase{"DialogFirstNode", "Framework_ScreenDialog_Properties", 0x0270a10c, Stored::Node, 0x268a6b86, 0},
        DefaultCase{"DialogLastNode", "Framework_ScreenDialog_Properties", 0x9b318f6f, Stored::Node, 0x89232b04, 0},
        DefaultCase{"BoxFirst", "Framework_DialogBoxEntry", 0xdf6db9ad, Stored::Word, 0, 0},
        DefaultCase{"BoxSecond", "Framework_DialogBoxEntry", 0x550dff5d, Stored::Word, 2, 0},
        DefaultCase{"BoxPage", "Framework_DialogBoxEntry", 0xc9601229, Stored::Word, 38, 0},
        DefaultCase{"BoxTextNone", "Framework_DialogBoxEntry", 0x9a0a254e, Stored::Attribute, 0, 0},
        DefaultCase{"BoxTenth", "Framework_DialogBoxEntry", 0x8c372c91, Stored::Word, 1, 0},
        DefaultCase{"BoxThirteenth", "Framework_DialogBoxEntry", 0xbb7609b6, Stored::Word, 4, 0},
        DefaultCase{"BoxLast", "Framework_DialogBoxEntry", 0xfad0acc5, Stored::Word, 1, 0},
        DefaultCase{"OverlaysList", "Framework_DialogBoxOverlays", 0xeb169e66, Stored::Pointer, 0, 0},
        DefaultCase{"OverlaysSeconds", "Framework_DialogBoxOverlays", 0x4aedafb1, Stored::Float, 0, 0.5f},
        DefaultCase{"ConfirmSecond", "Framework_ConfirmationEntry", 0xe1d08d24, Stored::Word, 1, 0},
        DefaultCase{"ConfirmQuestion", "Framework_ConfirmationEntry", 0x197769b5, Stored::Attribute, 0xa03c9ebb, 0},
        DefaultCase{"ConfirmAnswer", "Framework_ConfirmationEntry", 0xb30db542, Stored::Attribute, 0xeb9e8b4b, 0},
        DefaultCase{"EnrolmentHeap", "Framework_EnrolmentDisplay", 0x777b5a00, Stored::Word, 11, 0},
        DefaultCase{"GamerImageKeepsHeap", "Framework_EnrolmentDisplay_GamerImage", 0x777b5a00, Stored::Word, 11, 0},
        DefaultCase{"GamerImageNode", "Framework_EnrolmentDisplay_GamerImage", 0x9dc07eca, Stored::Node, 0x54643e01, 0},
        DefaultCase{"GamerImageAsset", "Framework_EnrolmentDisplay_GamerImage", 0x35fa2515, Stored::Asset, 0x80d95cfc,
                    0},
        DefaultCase{"GamerImageByte", "Framework_EnrolmentDisplay_GamerImage", 0xbf2ab7d0, Stored::Byte, 50, 0}),
    test_support::CaseNameFrom(&DefaultCase::label));

} // namespace
