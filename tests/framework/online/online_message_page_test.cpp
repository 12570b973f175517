// The online message page: page 11 shows the online mode's first message menu and page 12 its
// second; the message's text goes into the text overlay (bounded), buttons of kinds 13 to 20
// give the legend slots 0 to 7 unless a slot is locked, a changed legend set is announced on
// the page's event source; a changed message fades out over 0.2 s, is replaced and fades back
// in; the same message never fades; suspending fades the text out over 0.3 s.

#include "framework/online/online_message_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_display_records.h"
#include "framework/online/online_layer_stand_in.h"
#include "maths/animated_float.h"
#include "maths/dispatcher.h"
#include "support/case_names.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvex::framework::menu::ButtonDisplayChangedMessage;
using korvex::framework::menu::ButtonDisplayRecord;
using korvex::framework::menu::FindButtonDisplayRecord;
using korvex::framework::menu::kButtonDisplaySlots;
using korvex::framework::menu::MenuPage;
using korvex::framework::menu::MenuPage_OnlineMessage;
using korvex::overlay::BehaviourOverlay;
using test_support::MenuScene;

constexpr int32_t kMessageHeap = kFrameworkAllocMainMenu;
constexpr uint32_t kMessageA = 0x1111;
constexpr uint32_t kMessageB = 0x2222;

class MessagePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        madeSource_ = GetFrameworkEventSource(EventSourceSpare) == nullptr;
        if (madeSource_)
            CreateFrameworkEventSource(EventSourceSpare);
        online_.menuTexts[kMessageA] = u"Connection lost";
        online_.menuTexts[kMessageB] = u"Host left the game";
        online_.messageMenus[0] = &first_;
        online_.messageMenus[1] = &second_;
        first_.messageId = kMessageA;
        second_.messageId = kMessageB;

        pageNode_ = scene_.Node(nullptr, "Message", 0.0f, 0.0f, "Framework_MenuPage_OnlineMessage");
        CQWorldNode* parts = scene_.Node(nullptr, "Parts", 0.0f, 0.0f, "Framework_MenuPage");
        text_ = scene_.StringOverlay(parts, "Text");
        MenuScene::SetNode(pageNode_->EntityInstance(), MenuPage_OnlineMessage::kTextOverlayKey, text_->node);
        scene_.eventSource.AddListener(&heard_, 0);
        heard_.AddHandler(ButtonDisplayChangedMessage::TypeId(), &Heard, this);
    }
    void TearDown() override
    {
        if (page_ != nullptr)
            page_->Shutdown();
        scene_.eventSource.RemoveListener(&heard_);
        if (madeSource_)
            DestroyFrameworkEventSource(EventSourceSpare);
    }
    // The page, made with the page id and the legend slots' lock bytes set as given.
    MenuPage_OnlineMessage* Make(uint32_t pageId, std::vector<uint32_t> lockedSlots = {})
    {
        ButtonDisplayRecord* legends = Legends();
        EXPECT_NE(legends, nullptr);
        for (uint32_t slot = 0; slot < kButtonDisplaySlots; ++slot) {
            legends->used[slot] = 1;
            legends->prompt[slot].attributeHash = 900 + slot;
            legends->locked[slot] = 0;
        }
        for (uint32_t slot : lockedSlots)
            legends->locked[slot] = 1;
        page_ = new MenuPage_OnlineMessage(pageNode_);
        pageNode_->AddBehaviour(page_);
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kMessageHeap);
        page_->pageId = pageId;
        return page_;
    }
    ButtonDisplayRecord* Legends() const { return FindButtonDisplayRecord(pageNode_->EntityInstance()); }
    // Each slot's shown text id, 0 for a free slot.
    std::vector<uint32_t> Shown() const
    {
        std::vector<uint32_t> shown;
        const ButtonDisplayRecord* legends = Legends();
        for (uint32_t slot = 0; slot < kButtonDisplaySlots; ++slot)
            shown.push_back(legends->used[slot] != 0 ? legends->prompt[slot].attributeHash : 0);
        return shown;
    }
    std::u16string Text() const { return text_->Text() != nullptr ? std::u16string(text_->Text()) : u""; }
    float AlphaTarget() const
    {
        const AnimatedFloat& value = text_->channels.channel[kOverlayAlpha];
        if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
            return move->end * kOverlayColourUnit;
        return value.value * kOverlayColourUnit;
    }
    float AlphaDuration() const
    {
        const FloatInterpolator* move = GetFloatInterpolator(text_->channels.channel[kOverlayAlpha].interpolator);
        return move != nullptr ? move->duration : 0.0f;
    }
    bool Fading() const { return text_->channels.channel[kOverlayAlpha].interpolator != kNoInterpolator; }
    // The fade ends where it was going.
    void FinishFade()
    {
        AnimatedFloat& value = text_->channels.channel[kOverlayAlpha];
        if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
            value.value = move->end;
        value.interpolator = kNoInterpolator;
    }
    void Frame()
    {
        page_->SetState(MenuPage::kStateCurrent);
        page_->OnSectorUpdate();
    }
    static void Heard(const Delegate*, void* context) { ++static_cast<MessagePage*>(context)->announced_; }

    MenuScene scene_;
    test_support::OnlineLayerRecorder online_;
    OnlineMessageMenu first_{};
    OnlineMessageMenu second_{};
    CQWorldNode* pageNode_ = nullptr;
    MenuPage_OnlineMessage* page_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* text_ = nullptr;
    CMessageDispatcher heard_{4, nullptr, 0};
    int announced_ = 0;
    bool madeSource_ = false;
};

TEST_F(MessagePage, InitFreesTheUnlockedLegendSlotsAndEachPageTakesItsOwnMenuOnce)
{
    Make(12, {3});
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 0, 0, 903, 0, 0, 0, 0})) << "the locked slot stays";
    page_->Enter(0);
    EXPECT_EQ(page_->Menu(), &second_);
    EXPECT_EQ(Text(), u"Host left the game");
    online_.messageMenus[1] = &first_;
    page_->Exit(0);
    page_->Enter(0);
    EXPECT_EQ(page_->Menu(), &second_) << "the menu is kept once found";
}

TEST_F(MessagePage, PagesOtherThanTheTwoMessagePagesHaveNoMenu)
{
    Make(13);
    const std::u16string designerText = Text();
    page_->Enter(0);
    EXPECT_EQ(page_->Menu(), nullptr);
    EXPECT_EQ(Text(), designerText);
    EXPECT_EQ(Shown(), std::vector<uint32_t>(kButtonDisplaySlots, 0));
}

TEST_F(MessagePage, ALongTextFromTheLayerIsCutToSixtyFourCharacters)
{
    online_.menuTexts[kMessageA] = std::u16string(200, u'w');
    Make(11);
    page_->Enter(0);
    EXPECT_EQ(Text(), std::u16string(MenuPage_OnlineMessage::kTextLength, u'w'));
}

struct LegendCase {
    const char* name;
    std::vector<OnlineMessageMenuButton> buttons;
    std::vector<uint32_t> locked;
    std::vector<uint32_t> shown;  // each slot's text id, 0 free (locked slots keep 900 + slot)
    int announced;                // ButtonDisplayChangedMessage on entering
};

const LegendCase kLegendCases[] = {
    {"kinds 13 and 20 give the first and last slots", {{13, 7}, {20, 8}}, {}, {7, 0, 0, 0, 0, 0, 0, 8}, 1},
    {"kinds outside 13 to 20 give none", {{12, 7}, {21, 8}, {0, 9}, {-1, 10}}, {}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"a button without a text gives none", {{15, 0}, {16, 4}}, {}, {0, 0, 0, 4, 0, 0, 0, 0}, 1},
    {"a locked slot keeps its legend", {{14, 5}, {15, 6}}, {1}, {0, 901, 6, 0, 0, 0, 0, 0}, 1},
};

class MessageLegends : public MessagePage, public ::testing::WithParamInterface<LegendCase> {};

TEST_P(MessageLegends, ButtonsOfTheLegendKindsFillTheirSlots)
{
    const LegendCase& c = GetParam();
    for (size_t i = 0; i < c.buttons.size(); ++i)
        first_.buttons[i] = c.buttons[i];
    Make(11, c.locked);
    announced_ = 0;
    page_->Enter(0);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(announced_, c.announced);
    for (uint32_t slot = 0; slot < kButtonDisplaySlots; ++slot)
        if (c.shown[slot] != 0 && c.shown[slot] < 900) {
            EXPECT_EQ(Legends()->value[slot], 0u) << "slot " << slot;
        }
    announced_ = 0;
    page_->Exit(0);
    std::vector<uint32_t> afterExit(kButtonDisplaySlots, 0);
    for (uint32_t slot : c.locked)
        afterExit[slot] = 900 + slot;
    EXPECT_EQ(Shown(), afterExit) << "leaving frees the legends";
    EXPECT_EQ(announced_, c.announced);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageLegends, ::testing::ValuesIn(kLegendCases),
                         test_support::CaseNameFrom(&LegendCase::name));

TEST_F(MessagePage, TheSameMessageNeverFades)
{
    Make(11);
    page_->Enter(0);
    for (int frame = 0; frame < 4; ++frame)
        Frame();
    EXPECT_FALSE(Fading());
    EXPECT_EQ(page_->MessageFlags(), 0);
}

TEST_F(MessagePage, AChangedMessageFadesOutIsReplacedAndFadesBackIn)
{
    first_.buttons[0] = {13, 21};
    Make(11);
    page_->Enter(0);
    first_.messageId = kMessageB;
    first_.buttons[0] = {14, 22};
    Frame();
    EXPECT_EQ(AlphaTarget(), 0.0f);
    EXPECT_FLOAT_EQ(AlphaDuration(), 0.2f);
    EXPECT_EQ(page_->MessageFlags(), MenuPage_OnlineMessage::kFadedOutForChange);
    Frame();
    EXPECT_EQ(Text(), u"Connection lost") << "the text changes only once it has faded out";
    FinishFade();
    announced_ = 0;
    Frame();
    EXPECT_EQ(Text(), u"Host left the game");
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 22, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(announced_, 1);
    EXPECT_EQ(AlphaTarget(), 127.0f);
    EXPECT_FLOAT_EQ(AlphaDuration(), 0.2f);
    EXPECT_EQ(page_->MessageFlags(), MenuPage_OnlineMessage::kFadingIn);
    Frame();
    EXPECT_EQ(page_->MessageFlags(), MenuPage_OnlineMessage::kFadingIn) << "until the fade ends";
    FinishFade();
    Frame();
    EXPECT_EQ(page_->MessageFlags(), 0);
    Frame();
    EXPECT_FALSE(Fading()) << "the new message is the shown one";
}

TEST_F(MessagePage, AMessageThatGoesAwayEmptiesTheTextOnceInsteadOfFadingForever)
{
    Make(11);
    page_->Enter(0);
    first_.messageId = 0;
    Frame();
    FinishFade();
    Frame();
    EXPECT_EQ(Text(), u"");
    FinishFade();
    Frame();
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_FALSE(Fading());
    EXPECT_EQ(page_->MessageFlags(), 0);
}

TEST_F(MessagePage, OnlyTheCurrentPageFollowsItsMessage)
{
    Make(11);
    page_->Enter(0);
    first_.messageId = kMessageB;
    page_->SetState(MenuPage::kStateSuspended);
    page_->OnSectorUpdate();
    EXPECT_FALSE(Fading());
}

TEST_F(MessagePage, SuspendingFadesTheTextOutAndForgetsAChange)
{
    Make(11);
    page_->Enter(0);
    first_.messageId = kMessageB;
    Frame();
    ASSERT_NE(page_->MessageFlags(), 0);
    page_->Suspend(0, 0);
    EXPECT_EQ(AlphaTarget(), 0.0f);
    EXPECT_FLOAT_EQ(AlphaDuration(), 0.3f);
    EXPECT_EQ(page_->MessageFlags(), 0);
}

} // namespace
