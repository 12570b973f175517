// The menu request queue over string and texture overlays of a menu scene, their tweens advanced
// frame by frame: a change fades the overlay out, is applied on the first frame it has stopped
// fading and the fade back in starts a frame later; which requests are accepted and declined;
// a second change replaces the pending one; no text leaves the overlay faded out; the literal is
// the queue's own copy; removing the requests of an overlay takes every one of it and of the
// overlays below it, and a page's removal and its shutdown stop their fades from coming back.

#include "framework/menu/menu_request_queue.h"

#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_page.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::MenuScene;

constexpr int32_t kQueueHeap = kFrameworkAllocMainMenu;
constexpr float kQueueFrame = 0.125f;
constexpr float kQueueFade = 0.25f;
constexpr uint8_t kFullAlpha = 127;
constexpr int32_t kLinear = 0;

std::u16string Shown(const BehaviourStringOverlay* text)
{
    return text->Text() != nullptr ? std::u16string(text->Text()) : std::u16string();
}

bool Fading(const BehaviourOverlay* overlay)
{
    return overlay->channels.channel[kOverlayAlpha].interpolator != kNoInterpolator;
}

float Alpha(const BehaviourOverlay* overlay)
{
    return overlay->channels.channel[kOverlayAlpha].value;
}

class MenuQueueTest : public ::testing::Test {
protected:
    MenuQueueTest() : queue_(kQueueHeap, 10, 10, 10) {}
    ~MenuQueueTest() override
    {
        queue_.Clear();
        // A texture overlay lets go of its texture only when it is deactivated.
        for (BehaviourTextureOverlay* picture : pictures_)
            picture->SetTexture(nullptr);
        for (CQResource* resource : resources_)
            resource->Release();
    }

    BehaviourStringOverlay* Text(CQWorldNode* parent, const char* name, const char16_t* shown = u"Old")
    {
        BehaviourStringOverlay* text = scene_.StringOverlay(parent, name);
        text->SetText(shown);
        overlays_.push_back(text);
        return text;
    }
    BehaviourTextureOverlay* Picture(CQWorldNode* parent, const char* name)
    {
        BehaviourTextureOverlay* picture = scene_.TextureOverlay(parent, name);
        overlays_.push_back(picture);
        pictures_.push_back(picture);
        return picture;
    }
    template <class Resource>
    Resource* Make(const char* name)
    {
        auto* resource = new Resource(0, HashName(name));
        resources_.push_back(resource);
        return resource;
    }
    // The overlays' tweens move on by one frame, then the queue runs.
    void Frame()
    {
        for (BehaviourOverlay* overlay : overlays_)
            AdvanceOverlayChannels(&overlay->channels, kQueueFrame);
        queue_.Process();
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }

    MenuScene scene_;
    MenuRequestQueue queue_;
    std::vector<BehaviourOverlay*> overlays_;
    std::vector<BehaviourTextureOverlay*> pictures_;
    std::vector<CQResource*> resources_;
};

TEST_F(MenuQueueTest, AChangeFadesOutIsAppliedOnceTheFadeEndsAndFadesBackInAFrameLater)
{
    BehaviourStringOverlay* text = Text(nullptr, "Label");
    ASSERT_EQ(queue_.QueueLiteralText(text, u"New", kQueueFade, kLinear, 0, kFullAlpha), 1);
    EXPECT_TRUE(Fading(text)) << "the fade-out starts with the request";
    int frames = 0;
    while (Shown(text) == u"Old" && frames < 20) {
        const bool fadingBefore = Fading(text);
        AdvanceOverlayChannels(&text->channels, kQueueFrame);
        const bool fadingNow = Fading(text);
        queue_.Process();
        ++frames;
        if (Shown(text) == u"Old") {
            EXPECT_TRUE(fadingNow) << "frame " << frames << ": the text waits for the fade";
        } else {
            EXPECT_TRUE(fadingBefore) << "changed on the first frame the overlay stopped fading";
            EXPECT_FALSE(fadingNow);
        }
    }
    ASSERT_EQ(Shown(text), u"New");
    EXPECT_GE(float(frames) * kQueueFrame, kQueueFade);
    EXPECT_EQ(Alpha(text), 0.0f);
    EXPECT_FALSE(Fading(text)) << "the fade back in waits a frame";
    EXPECT_EQ(queue_.Fades().Count(), 1u);
    EXPECT_EQ(queue_.TextRequests().Count(), 0u);

    Frame();
    EXPECT_TRUE(Fading(text)) << "fading back in";
    EXPECT_EQ(queue_.Fades().Count(), 0u);
    Frames(4);
    EXPECT_FALSE(Fading(text));
    EXPECT_FLOAT_EQ(Alpha(text), 1.0f) << "back to the final alpha, 127 of 127";
}

TEST_F(MenuQueueTest, ATableEntryIsSetFromItsTable)
{
    BehaviourStringOverlay* text = Text(nullptr, "Label");
    auto* table = Make<StringTableResource>("MenuStrings");
    ASSERT_EQ(queue_.QueueText(text, table, 0x1234, 0.0f, kLinear, 0, kFullAlpha), 1);
    EXPECT_EQ(text->stringId, 0u) << "nothing changes before the queue runs";
    Frame();
    EXPECT_EQ(text->table, table);
    EXPECT_EQ(text->stringId, 0x1234u);
    EXPECT_EQ(queue_.QueueText(text, table, 0x1234, 0.0f, kLinear, 0, kFullAlpha), 1)
        << "its fade is still in the queue";
    Frames(3);
    EXPECT_EQ(queue_.QueueText(text, table, 0x1234, 0.0f, kLinear, 0, kFullAlpha), 0) << "the same entry again";
}

struct AcceptCase {
    const char* name;
    const char16_t* shown;  // the overlay's literal before the request
    char request;           // 'l' literal, 't' table entry, 'n' no text
    const char16_t* literal;
    uint32_t entry;         // with 't', on the table the overlay shows entry 7 of
    bool otherTable;
    int force;
    int expected;
};
void PrintTo(const AcceptCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueueAcceptance : public MenuQueueTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(QueueAcceptance, TakesOnlyAChangeUnlessForced)
{
    const AcceptCase& c = GetParam();
    BehaviourStringOverlay* text = Text(nullptr, "Label", c.shown);
    auto* shownTable = Make<StringTableResource>("Shown");
    auto* otherTable = Make<StringTableResource>("Other");
    if (c.request == 't')
        text->SetStringTable(shownTable, 7, 0);
    int accepted = 0;
    if (c.request == 'l')
        accepted = queue_.QueueLiteralText(text, c.literal, 0.0f, kLinear, c.force, kFullAlpha);
    else if (c.request == 't')
        accepted = queue_.QueueText(text, c.otherTable ? otherTable : shownTable, c.entry, 0.0f, kLinear, c.force,
                                    kFullAlpha);
    else
        accepted = queue_.QueueText(text, nullptr, 0, 0.0f, kLinear, c.force, kFullAlpha);
    EXPECT_EQ(accepted, c.expected);
    EXPECT_EQ(queue_.Fades().Count(), uint32_t(c.expected));
    EXPECT_EQ(queue_.TextRequests().Count(), uint32_t(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, QueueAcceptance,
    ::testing::Values(AcceptCase{"SameLiteral", u"Play", 'l', u"Play", 0, false, 0, 0},
                      AcceptCase{"SameLiteralForced", u"Play", 'l', u"Play", 0, false, 1, 1},
                      AcceptCase{"OtherLiteral", u"Play", 'l', u"Quit", 0, false, 0, 1},
                      AcceptCase{"LiteralOnAnEmptyOverlay", nullptr, 'l', u"Play", 0, false, 0, 1},
                      AcceptCase{"SameEntry", u"", 't', nullptr, 7, false, 0, 0},
                      AcceptCase{"SameEntryForced", u"", 't', nullptr, 7, false, 1, 1},
                      AcceptCase{"OtherEntry", u"", 't', nullptr, 8, false, 0, 1},
                      AcceptCase{"SameEntryOfAnotherTable", u"", 't', nullptr, 7, true, 0, 1},
                      AcceptCase{"NoTextAtAll", u"Play", 'n', nullptr, 0, false, 0, 1}),
    [](const ::testing::TestParamInfo<AcceptCase>& info) { return std::string(info.param.name); });

TEST_F(MenuQueueTest, DeclinesNoOverlayAndOverlaysOfTheOtherKind)
{
    BehaviourStringOverlay* text = Text(nullptr, "Label");
    BehaviourTextureOverlay* picture = Picture(nullptr, "Icon");
    auto* texture = Make<CQTextureResource>("Icon");
    EXPECT_EQ(queue_.QueueLiteralText(nullptr, u"New", 0.0f, kLinear, 1, kFullAlpha), 0);
    EXPECT_EQ(queue_.QueueTexture(nullptr, texture, 0.0f, kLinear, 1, kFullAlpha), 0);
    EXPECT_EQ(queue_.QueueLiteralText(picture, u"New", 0.0f, kLinear, 1, kFullAlpha), 0) << "no text to show";
    EXPECT_EQ(queue_.QueueTexture(text, texture, 0.0f, kLinear, 1, kFullAlpha), 0) << "no texture to show";
    EXPECT_EQ(queue_.Fades().Count(), 0u);
    EXPECT_FALSE(Fading(text));
    EXPECT_FALSE(Fading(picture));
}

TEST_F(MenuQueueTest, ATextureChangeIsTakenOnlyWhenItChangesAndIsAppliedAfterItsFade)
{
    BehaviourTextureOverlay* picture = Picture(nullptr, "Icon");
    auto* first = Make<CQTextureResource>("First");
    auto* second = Make<CQTextureResource>("Second");
    ASSERT_EQ(queue_.QueueTexture(picture, first, kQueueFade, kLinear, 0, kFullAlpha), 1);
    EXPECT_EQ(picture->texture, nullptr);
    Frames(4);
    EXPECT_EQ(picture->texture, first);
    Frames(4);
    EXPECT_TRUE(queue_.Fades().Count() == 0 && queue_.TextureRequests().Count() == 0);
    EXPECT_EQ(queue_.QueueTexture(picture, first, kQueueFade, kLinear, 0, kFullAlpha), 0) << "unchanged";
    EXPECT_EQ(queue_.QueueTexture(picture, second, kQueueFade, kLinear, 0, kFullAlpha), 1);
    Frames(4);
    EXPECT_EQ(picture->texture, second);

    // No texture fades the overlay out for good.
    Frames(4);
    ASSERT_EQ(queue_.QueueTexture(picture, nullptr, 0.0f, kLinear, 0, kFullAlpha), 1);
    Frames(6);
    EXPECT_EQ(picture->texture, nullptr);
    EXPECT_EQ(Alpha(picture), 0.0f);
    EXPECT_FALSE(Fading(picture));
    EXPECT_EQ(queue_.Fades().Count(), 0u);
}

TEST_F(MenuQueueTest, ASecondChangeDuringTheFadeReplacesThePendingOne)
{
    BehaviourStringOverlay* text = Text(nullptr, "Label");
    ASSERT_EQ(queue_.QueueLiteralText(text, u"First", kQueueFade, kLinear, 0, kFullAlpha), 1);
    Frame();
    ASSERT_TRUE(Fading(text));
    ASSERT_EQ(queue_.QueueLiteralText(text, u"Old", kQueueFade, kLinear, 0, kFullAlpha), 1)
        << "the text it shows, but its fade is under way";
    EXPECT_EQ(queue_.Fades().Count(), 1u);
    ASSERT_EQ(queue_.TextRequests().Count(), 1u);
    EXPECT_EQ(std::u16string(queue_.TextRequests()[0].literal), u"Old");
    Frames(8);
    EXPECT_EQ(Shown(text), u"Old");
    EXPECT_EQ(queue_.Fades().Count(), 0u);
    EXPECT_FLOAT_EQ(Alpha(text), 1.0f);
}

TEST_F(MenuQueueTest, NoTextClearsTheOverlayAndLeavesItTransparent)
{
    BehaviourStringOverlay* text = Text(nullptr, "Label");
    ASSERT_EQ(queue_.QueueLiteralText(text, nullptr, kQueueFade, kLinear, 0, kFullAlpha), 1);
    ASSERT_EQ(queue_.Fades().Count(), 1u);
    EXPECT_NE(queue_.Fades()[0].flags & MenuRequestQueue::kFadeStaysOut, 0);
    Frames(10);
    EXPECT_EQ(Shown(text), u"");
    EXPECT_EQ(Alpha(text), 0.0f);
    EXPECT_FALSE(Fading(text));
    EXPECT_EQ(queue_.Fades().Count(), 0u);
    EXPECT_EQ(queue_.TextRequests().Count(), 0u);
}

TEST_F(MenuQueueTest, KeepsItsOwnCopyOfTheLiteralCutAt1023Characters)
{
    BehaviourStringOverlay* text = Text(nullptr, "Label");
    std::u16string line(1500, u'x');
    line[0] = u'A';
    line[1022] = u'Z';
    ASSERT_EQ(queue_.QueueLiteralText(text, line.c_str(), 0.0f, kLinear, 0, kFullAlpha), 1);
    line.assign(1500, u'#');  // the caller's buffer is reused before the queue runs
    Frame();
    const std::u16string shown = Shown(text);
    ASSERT_EQ(shown.size(), 1023u);
    EXPECT_EQ(shown[0], u'A');
    EXPECT_EQ(shown[1022], u'Z');
    EXPECT_EQ(shown.find(u'#'), std::u16string::npos);
}

// Removing an overlay's requests with all of them asked for takes every pending change and
// fade of the overlay and of the overlays below it, of both kinds; without, only the overlay's
// own of its kind.
TEST_F(MenuQueueTest, RemovingAnOverlaysRequestsTakesEveryOneOfItAndBelowIt)
{
    BehaviourStringOverlay* panel = Text(nullptr, "Panel");
    BehaviourStringOverlay* caption = Text(panel->node, "Caption");
    BehaviourTextureOverlay* icon = Picture(panel->node, "Icon");
    BehaviourStringOverlay* deep = Text(icon->node, "Deep");
    BehaviourStringOverlay* stranger = Text(nullptr, "Stranger");
    auto* texture = Make<CQTextureResource>("Icon");
    auto queueAll = [&] {
        queue_.Clear();
        for (BehaviourStringOverlay* t : {panel, caption, deep, stranger})
            ASSERT_EQ(queue_.QueueLiteralText(t, u"New", kQueueFade, kLinear, 1, kFullAlpha), 1);
        ASSERT_EQ(queue_.QueueTexture(icon, texture, kQueueFade, kLinear, 1, kFullAlpha), 1);
    };
    auto owners = [&] {
        std::vector<const BehaviourOverlay*> left;
        for (uint32_t i = 0; i < queue_.Fades().Count(); ++i)
            left.push_back(queue_.Fades()[i].overlay);
        for (uint32_t i = 0; i < queue_.TextRequests().Count(); ++i)
            left.push_back(queue_.TextRequests()[i].overlay);
        for (uint32_t i = 0; i < queue_.TextureRequests().Count(); ++i)
            left.push_back(queue_.TextureRequests()[i].overlay);
        return left;
    };
    using Left = std::vector<const BehaviourOverlay*>;

    queueAll();
    queue_.RemoveRequestsFor(panel, MenuRequestQueue::kAllRequests);
    EXPECT_EQ(owners(), (Left{stranger, stranger}));

    queueAll();
    queue_.RemoveRequestsFor(icon, MenuRequestQueue::kAllRequests);
    EXPECT_EQ(owners(), (Left{panel, caption, stranger, panel, caption, stranger}));

    queueAll();
    queue_.RemoveRequestsFor(panel, 0);
    EXPECT_EQ(owners(), (Left{caption, deep, stranger, icon, caption, deep, stranger, icon}));
    queue_.RemoveRequestsFor(icon, 0);
    EXPECT_EQ(owners(), (Left{caption, deep, stranger, caption, deep, stranger}));
    queue_.Clear();
    EXPECT_TRUE(owners().empty());
}

TEST_F(MenuQueueTest, RemovedPageRequestsNeverFadeBackIn)
{
    CQWorldNode* pageNode = scene_.Page("Page");
    CQWorldNode* otherPage = scene_.Page("OtherPage");
    auto* page = new korvex::framework::menu::MenuPage(pageNode);
    pageNode->AddBehaviour(page);
    BehaviourStringOverlay* title = Text(pageNode, "Title");
    BehaviourStringOverlay* nested = Text(scene_.Node(pageNode, "Group"), "Nested");
    BehaviourStringOverlay* elsewhere = Text(otherPage, "Elsewhere");
    for (BehaviourStringOverlay* t : {title, nested, elsewhere})
        ASSERT_EQ(queue_.QueueLiteralText(t, u"New", kQueueFade, kLinear, 0, kFullAlpha), 1);
    Frames(3);  // the fades have ended, each marked to come back in
    ASSERT_EQ(queue_.Fades().Count(), 3u);

    queue_.RemovePageRequests(page);
    ASSERT_EQ(queue_.Fades().Count(), 1u);
    EXPECT_EQ(queue_.Fades()[0].overlay, elsewhere);
    Frames(6);
    EXPECT_EQ(Alpha(title), 0.0f);
    EXPECT_EQ(Alpha(nested), 0.0f);
    EXPECT_FLOAT_EQ(Alpha(elsewhere), 1.0f);
}

TEST_F(MenuQueueTest, APageShutdownRemovesItsRequestsFromTheMainMenusQueue)
{
    MainMenuSystem mainMenus(nullptr);
    MenuRequestQueue& queue = mainMenus.Requests();
    CQWorldNode* pageNode = scene_.Page("Page");
    auto* page = new korvex::framework::menu::MenuPage(pageNode);
    pageNode->AddBehaviour(page);
    page->Notify(nullptr, 0);
    page->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kQueueHeap);
    BehaviourStringOverlay* title = Text(pageNode, "Title");
    BehaviourStringOverlay* nested = Text(scene_.Node(pageNode, "Group"), "Nested");
    BehaviourStringOverlay* elsewhere = Text(nullptr, "Elsewhere");
    for (BehaviourStringOverlay* t : {title, nested, elsewhere})
        ASSERT_EQ(queue.QueueLiteralText(t, u"New", kQueueFade, kLinear, 0, kFullAlpha), 1);
    page->Shutdown();
    ASSERT_EQ(queue.Fades().Count(), 1u);
    EXPECT_EQ(queue.Fades()[0].overlay, elsewhere);
    ASSERT_EQ(queue.TextRequests().Count(), 1u);
    EXPECT_EQ(queue.TextRequests()[0].overlay, elsewhere);
}

// Random sequences of requests, removals and frames (fixed seeds): after every step an overlay
// has at most one fade and one change pending, each change of its own kind and with its fade;
// the requests of a removed overlay, of the overlays below it and of a removed page are gone;
// with no new request every fade and change is over within a few frames.
TEST_F(MenuQueueTest, RandomSequencesKeepOneFadeAndOneChangeAnOverlayAndDrain)
{
    CQWorldNode* pageNode = scene_.Page("Page");
    auto* page = new korvex::framework::menu::MenuPage(pageNode);
    pageNode->AddBehaviour(page);
    BehaviourStringOverlay* title = Text(pageNode, "Title");
    BehaviourTextureOverlay* icon = Picture(title->node, "Icon");
    BehaviourStringOverlay* nested = Text(scene_.Node(pageNode, "Group"), "Nested");
    BehaviourTextureOverlay* badge = Picture(pageNode, "Badge");
    BehaviourStringOverlay* outside = Text(nullptr, "Outside");
    BehaviourTextureOverlay* outsideIcon = Picture(nullptr, "OutsideIcon");
    const std::vector<BehaviourOverlay*> all = {title, icon, nested, badge, outside, outsideIcon};
    CQResource* tables[2] = {Make<StringTableResource>("TableA"), Make<StringTableResource>("TableB")};
    CQResource* textures[2] = {Make<CQTextureResource>("TexA"), Make<CQTextureResource>("TexB")};
    const char16_t* literals[] = {nullptr, u"", u"Play", u"Quit"};
    const float fades[] = {0.0f, 0.1f, 0.25f};

    auto count = [](const auto& array, const BehaviourOverlay* overlay) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < array.Count(); ++i)
            n += array[i].overlay == overlay ? 1u : 0u;
        return n;
    };
    auto pending = [&](const BehaviourOverlay* overlay) {
        return count(queue_.Fades(), overlay) + count(queue_.TextRequests(), overlay) +
               count(queue_.TextureRequests(), overlay);
    };
    auto below = [](const BehaviourOverlay* overlay, const BehaviourOverlay* ancestor) {
        return overlay == ancestor || overlay->node->IsDescendantOf(ancestor->node);
    };

    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        queue_.Clear();
        for (int step = 0; step < 300; ++step) {
            BehaviourOverlay* target = all[size_t(pick(int(all.size())))];
            const int force = pick(4) == 0 ? 1 : 0;
            const float fade = fades[pick(3)];
            switch (pick(7)) {
            case 0:
                queue_.QueueLiteralText(target, literals[pick(4)], fade, kLinear, force, kFullAlpha);
                break;
            case 1:
                queue_.QueueText(target, tables[pick(2)], uint32_t(1 + pick(3)), fade, kLinear, force, kFullAlpha);
                break;
            case 2:
                queue_.QueueTexture(target, pick(3) == 0 ? nullptr : textures[pick(2)], fade, kLinear, force,
                                    kFullAlpha);
                break;
            case 3: {
                const int widened = pick(2);
                queue_.RemoveRequestsFor(target, widened);
                for (BehaviourOverlay* o : all) {
                    const bool gone = widened != 0 ? below(o, target) : o == target;
                    if (gone) {
                        EXPECT_EQ(pending(o), 0u) << "step " << step;
                    }
                }
                break;
            }
            case 4:
                queue_.RemovePageRequests(page);
                for (BehaviourOverlay* o : {static_cast<BehaviourOverlay*>(title), static_cast<BehaviourOverlay*>(icon),
                                            static_cast<BehaviourOverlay*>(nested), static_cast<BehaviourOverlay*>(badge)})
                    EXPECT_EQ(pending(o), 0u) << "step " << step;
                break;
            default:
                Frame();
                break;
            }
            for (BehaviourOverlay* o : all) {
                ASSERT_LE(count(queue_.Fades(), o), 1u) << "step " << step;
                const uint32_t texts = count(queue_.TextRequests(), o);
                const uint32_t pictures = count(queue_.TextureRequests(), o);
                ASSERT_LE(texts + pictures, 1u) << "step " << step;
                if (texts + pictures != 0) {
                    ASSERT_EQ(count(queue_.Fades(), o), 1u) << "a change waits with its fade, step " << step;
                }
                if (texts != 0) {
                    ASSERT_TRUE(o->IsA(BehaviourStringOverlay::GetTypeId()));
                }
                if (pictures != 0) {
                    ASSERT_TRUE(o->IsA(BehaviourTextureOverlay::GetTypeId()));
                }
            }
        }
        Frames(8);
        EXPECT_EQ(queue_.Fades().Count(), 0u);
        EXPECT_EQ(queue_.TextRequests().Count(), 0u);
        EXPECT_EQ(queue_.TextureRequests().Count(), 0u);
    }
}

TEST(MenuQueueCapacities, AreReservedAsGivenAndZeroReservesNothing)
{
    MenuRequestQueue queue(kQueueHeap, 16, 8, 0);
    EXPECT_EQ(queue.Fades().Capacity(), 16u);
    EXPECT_EQ(queue.TextRequests().Capacity(), 8u);
    EXPECT_EQ(queue.TextureRequests().Capacity(), 0u);
}

} // namespace
