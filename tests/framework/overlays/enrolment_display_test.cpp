// The enrolment display under the HCI modes of the platform start-up record: switched off
// with mode 0; hidden but updated, listening on its two sources with its own runner and its
// start list run with modes 1 and 2; its display states; the four message lists its messages
// run; the re-subscription; the gamer-image variant's identity; and the sources let go.

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/overlays/enrolment_display.h"
#include "maths/dispatcher.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/name_hash.h"
#include "support/framework_data_record.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/menu_test_features.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::overlays::EnrolmentDisplay;
using korvex::framework::overlays::EnrolmentDisplay_GamerImage;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr uint16_t kDrawCallbacks = kCallbackDrawStage0 | kCallbackDrawStage1 | kCallbackDrawStage2;

// Tags the display's five lists fire.
constexpr int32_t kTagOther = 1;
constexpr int32_t kTagTwo = 2;
constexpr int32_t kTagStarted = 3;
constexpr int32_t kTagFinished = 4;
constexpr int32_t kTagStart = 5;

class EnrolmentScene {
public:
    explicit EnrolmentScene(uint32_t hciMode) : savedRecord_(bGetPlatformStartupRecord())
    {
        PlatformStartupRecord record = savedRecord_;
        record.hciMode = hciMode;
        bSetPlatformStartupRecord(record);
        if (GetFrameworkEventSource(EventSourcePads) == nullptr) {
            CreateFrameworkEventSources();
            ownsSources_ = true;
        }
    }
    ~EnrolmentScene()
    {
        for (EnrolmentDisplay* display : displays_) {
            if (display->instance != nullptr)
                for (uint32_t key : kListKeys)
                    if (uint8_t* field = FindFrameworkField(display->instance, key))
                        std::memset(field, 0, sizeof(CQActionListEntry*));
        }
        for (CQEntityClass* record : records_)
            record->Release();
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        if (ownsSources_)
            DestroyFrameworkEventSources();
        bSetPlatformStartupRecord(savedRecord_);
    }

    template <class T = EnrolmentDisplay>
    T* Display(int32_t heap = 11)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        nodes_.push_back(node);
        auto* display = new T(node);
        node->AddBehaviour(display);
        CQEntityClass* record = test_support::NewFrameworkDataRecord("Framework_EnrolmentDisplay");
        if (record != nullptr) {
            const int32_t tags[] = {kTagOther, kTagTwo, kTagStarted, kTagFinished, kTagStart};
            for (int i = 0; i < 5; ++i) {
                CQActionListEntry* list = test_support::MakeMenuTestList({Tag(tags[i])});
                lists_.push_back(list);
                if (uint8_t* field = FindFrameworkField(record, kListKeys[i]))
                    std::memcpy(field, &list, sizeof list);
                else
                    ADD_FAILURE() << "no list field " << i;
            }
            if (uint8_t* field = FindFrameworkField(record, korvex::framework::overlays::kEnrolmentAllocationHeapKey))
                std::memcpy(field, &heap, sizeof heap);
            records_.push_back(record);
        }
        display->instance = record;
        displays_.push_back(display);
        display->Notify(&world, 9);
        return display;
    }

    static constexpr uint32_t kListKeys[5] = {
        korvex::framework::overlays::kEnrolmentOnValueOtherKey, korvex::framework::overlays::kEnrolmentOnValueTwoKey,
        korvex::framework::overlays::kEnrolmentOnStartedKey, korvex::framework::overlays::kEnrolmentOnFinishedKey,
        korvex::framework::overlays::kEnrolmentOnStartKey};

    test_support::ScopedFrameworkTypes types;
    test_support::ScopedMenuTestFeatures features;
    test_support::ScopedInterpolatorPool pool{32};
    test_support::BehaviourFixture fixture{32};
    test_support::TestWorld world{"EnrolmentWorld"};
    CQSector* sector = world.MakeSector("World", 7);

private:
    PlatformStartupRecord savedRecord_;
    bool ownsSources_ = false;
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> records_;
    std::vector<CQActionListEntry*> lists_;
    std::vector<EnrolmentDisplay*> displays_;
};

bool Listens(int32_t source, CMessageDispatcher* dispatcher)
{
    const FrameworkEventSource* s = GetFrameworkEventSource(source);
    if (s == nullptr || dispatcher == nullptr)
        return false;
    for (const MessageListenerEntry* e = s->ListenersBegin(); e != s->ListenersEnd(); ++e)
        if (e->dispatcher == dispatcher)
            return true;
    return false;
}

struct HciCase {
    const char* name;
    uint32_t mode;
    bool started;
};

void PrintTo(const HciCase& c, std::ostream* os) { *os << c.name; }

const HciCase kHciCases[] = {
    {"NotSupportedSwitchesItOff", kHciNotSupported, false},
    {"OptionalStartsHidden", kHciOptional, true},
    {"RequiredStartsHidden", kHciRequired, true},
};

class EnrolmentModes : public ::testing::TestWithParam<HciCase> {};

TEST_P(EnrolmentModes, TheHciModeDecidesWhetherTheDisplayStarts)
{
    const HciCase& c = GetParam();
    EnrolmentScene scene(c.mode);
    EnrolmentDisplay* display = scene.Display();
    EXPECT_EQ(display->flags & kDrawCallbacks, 0) << "never drawn at load";
    EXPECT_EQ((display->flags & kCallbackSectorUpdate) != 0, c.started);
    EXPECT_EQ(display->started, c.started ? EnrolmentDisplay::kStarted : 0);
    EXPECT_EQ(display->dispatcher != nullptr, c.started);
    EXPECT_EQ(display->actionRunner != nullptr, c.started);
    EXPECT_EQ(Listens(EventSourceSignIn, display->dispatcher), c.started);
    EXPECT_EQ(Listens(EventSourcePads, display->dispatcher), c.started);
    EXPECT_EQ(TheMenuTestLog().Tags(), c.started ? std::vector<int32_t>{kTagStart} : std::vector<int32_t>{});
    if (c.started) {
        ASSERT_EQ(TheMenuTestLog().fires.size(), 1u);
        EXPECT_EQ(TheMenuTestLog().fires[0].runner, display->actionRunner);
        EXPECT_EQ(TheMenuTestLog().fires[0].node, display->node);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EnrolmentModes, ::testing::ValuesIn(kHciCases),
                         [](const ::testing::TestParamInfo<HciCase>& info) { return std::string(info.param.name); });

TEST(EnrolmentDisplayStates, ZeroShowsOneHidesTheDrawingTwoSwitchesOffOthersChangeNothing)
{
    EnrolmentScene scene(kHciOptional);
    EnrolmentDisplay* display = scene.Display();
    display->SetDisplayState(EnrolmentDisplay::kStateShown);
    EXPECT_EQ(display->flags & (kDrawCallbacks | kCallbackSectorUpdate), kDrawCallbacks | kCallbackSectorUpdate);
    display->SetDisplayState(7);
    EXPECT_EQ(display->flags & (kDrawCallbacks | kCallbackSectorUpdate), kDrawCallbacks | kCallbackSectorUpdate);
    display->SetDisplayState(EnrolmentDisplay::kStateHidden);
    EXPECT_EQ(display->flags & (kDrawCallbacks | kCallbackSectorUpdate), kCallbackSectorUpdate);
    display->SetDisplayState(EnrolmentDisplay::kStateOff);
    EXPECT_EQ(display->flags & (kDrawCallbacks | kCallbackSectorUpdate), 0);
}

struct MessageCase {
    const char* name;
    int kind;  // 0 value, 1 pair
    int32_t value;
    int32_t expectedTag;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

const MessageCase kMessageCases[] = {
    {"ValueTwo", 0, 2, kTagTwo},
    {"AnyOtherValue", 0, 5, kTagOther},
    {"ValueZero", 0, 0, kTagOther},
    {"PairStarted", 1, 1, kTagStarted},
    {"PairFinished", 1, 0, kTagFinished},
    {"PairOtherValue", 1, 9, kTagFinished},
};

class EnrolmentMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(EnrolmentMessages, EachMessageRunsItsList)
{
    const MessageCase& c = GetParam();
    EnrolmentScene scene(kHciRequired);
    scene.Display();
    TheMenuTestLog().fires.clear();
    if (c.kind == 0)
        SendFrameworkEvent(EventSourcePads, korvex::framework::overlays::EnrolmentValueMessage(c.value));
    else
        SendFrameworkEvent(EventSourceSignIn, korvex::framework::overlays::EnrolmentPairMessage(c.value, 77));
    EXPECT_EQ(TheMenuTestLog().Tags(), std::vector<int32_t>{c.expectedTag});
}

INSTANTIATE_TEST_SUITE_P(Cases, EnrolmentMessages, ::testing::ValuesIn(kMessageCases),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(EnrolmentDisplaySources, TheThirdMessageListensOnThePadsAgainAndTheDisplayLetsBothGo)
{
    EnrolmentScene scene(kHciOptional);
    EnrolmentDisplay* display = scene.Display(9999);  // a heap outside the table: slot 0
    ASSERT_NE(display->dispatcher, nullptr);
    CMessageDispatcher* dispatcher = display->dispatcher;
    RemoveFrameworkEventListener(EventSourcePads, dispatcher);
    EXPECT_FALSE(Listens(EventSourcePads, dispatcher));
    SendFrameworkEvent(EventSourceSignIn, korvex::framework::overlays::EnrolmentResubscribeMessage());
    EXPECT_TRUE(Listens(EventSourcePads, dispatcher));
    // A second loaded notification makes nothing again.
    display->Notify(&scene.world, 9);
    EXPECT_EQ(display->dispatcher, dispatcher);

    CQWorldNode* node = test_support::AddPlacedNode(scene.sector);
    {
        EnrolmentDisplay_GamerImage gamer(node);
        gamer.Notify(&scene.world, 9);
        ASSERT_NE(gamer.dispatcher, nullptr);
        EXPECT_TRUE(Listens(EventSourcePads, gamer.dispatcher));
        dispatcher = gamer.dispatcher;
        EXPECT_TRUE(gamer.IsA(EnrolmentDisplay_GamerImage::GetTypeId()));
        EXPECT_TRUE(gamer.IsA(EnrolmentDisplay::GetTypeId()));
        EXPECT_TRUE(gamer.IsA(HashName("EnrolmentDisplay")));
        EXPECT_TRUE(gamer.IsA(korvex::overlay::BehaviourOverlaySet::GetTypeId()));
        EXPECT_TRUE(gamer.IsA(CQBehaviour::GetTypeId()));
        EXPECT_FALSE(display->IsA(EnrolmentDisplay_GamerImage::GetTypeId()));
    }
    EXPECT_FALSE(Listens(EventSourcePads, dispatcher));
    EXPECT_FALSE(Listens(EventSourceSignIn, dispatcher));
    node->Release();
}

} // namespace
