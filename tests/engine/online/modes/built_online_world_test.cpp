// The program's online menu world as the content build writes it (content/worlds/w_Online.world),
// loaded from the built packages by the real PC online mode over the real online layer: its menu
// sector binds every list and button the layer fills, the menus' words bind from the world's own
// table, the match menu shows the match types as clones of the list's template, and the
// designer's channels drive the pages' actions.

#include "online_menu_world_fixture.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/text/font.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/program_display_ports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace resource_tests {
namespace {

using namespace online_menu_world;

// The list nodes and the slots they are bound to, and the kept buttons with their channels.
struct BuiltOnlineNode {
    int index;
    const char* node;
    int32_t channel;  // a button's action id; -1 for a list
};
constexpr BuiltOnlineNode kBuiltOnlineNodes[] = {
    {1, "MatchTypes", -1}, {2, "Message", -1},     {3, "Status", -1},    {4, "MatchList", -1},
    {5, "MatchInfo", -1},  {6, "Lobby", -1},       {7, "InGame", -1},    {8, "PostGame", -1},
    {9, "TitleBanner", -1}, {10, "LocalPlayers", -1}, {13, "Button1", 2}, {14, "Button2", 3},
    {15, "Button3", 4},    {16, "Button4", 5},
};

// The designer channels of every list: vertical, horizontal, select, back, refresh, create,
// invite (button slots 1, 2, 8, 9 and 12 of the pages).
constexpr int32_t kBuiltVertical = 0;
constexpr int32_t kBuiltSelect = 2;
constexpr int32_t kBuiltChannels[kOnlineButtonSlots] = {-1, 2, 3, -1, -1, -1, -1, -1, 4, 5, -1, -1, 6, -1, -1};

// Every text id the online layer asks its menu table for.
constexpr uint32_t kBuiltOnlineTextIds[] = {
    // match types
    0x649ec269, 0x4ef3232f, 0x09135cc2, 0x10c18268,
    // the pages' button labels
    0xe2c16a88, 0xef824c51, 0x0ec31fb9, 0xead811ea, 0xe35a2a84, 0xccd0fc52, 0xf9dc6736, 0xf50401e3, 0xaf4aca09,
    0xe79b3733, 0xa6c8f167,
    // titles
    0xc1fd117c, 0x3b90fa8c, 0xb3cbeb28, 0x2509f2db, 0xe600773f, 0x16e7718c, 0x99baf721,
    // status lines and the match lines' labels
    0x3bcf84dd, 0x98fb2d54, 0x3f0e996a, 0x2588d4d8, 0x8f3e463f, 0x3061cc88, 0x3d22ea51, 0x39e3f7e6,
    // messages
    0x86bc7d51, 0xe28c50dc, 0xd780cbb8, 0x12387829, 0xd341d60f, 0x9b902b35, 0xa8cb10f7, 0x16f9659e, 0xf1882600,
    0x2a77c594, 0x23f5fefa, 0x9d2429d6, 0x2734e34d, 0x0a02020e,
};

std::u16string BuiltText(uint32_t id)
{
    const uint16_t* text = OnlineMenuText_Get(id);
    return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"<none>";
}

// A directory of this test's own on 127.0.0.1, up before the fixture's service meets it (a base
// made first) and ended with the test.
struct BuiltOnlineDirectory {
    BuiltOnlineDirectory() { started = directory.Start(); }
    test_support::OnlineDirectoryProcess directory;
    bool started = false;
};

class BuiltOnlineWorld : protected BuiltOnlineDirectory, public OnlineMenuWorldRun {
public:
    BuiltOnlineWorld() : OnlineMenuWorldRun(directory.Port()) {}

protected:
    void SetUp() override
    {
        OnlineMenuWorldRun::SetUp();
        ASSERT_TRUE(started) << "the online directory did not come up";
    }

    // The built world loaded and the match menu opened through the front end's wrapper: frames
    // until the match-type list shows its items.
    CQMode_PCOnline* OpenMatchMenu()
    {
        CQMode_PCOnline* mode = LoadBuilt();
        if (mode == nullptr || mode->menusBound == 0)
            return mode;
        // The layer watches the service come online before the menu can offer anything.
        for (int frame = 0; frame < 200 && OnlineGetPlatformStatus() != kOnlinePlatformOnline; ++frame)
            Frame();
        EXPECT_EQ(OnlineGetPlatformStatus(), kOnlinePlatformOnline);
        EXPECT_EQ(OnlineMode_OpenMatchMenu(0), 1);
        for (int frame = 0; frame < 60 && (List(mode, 1) == nullptr || List(mode, 1)->ItemCount() == 0); ++frame)
            Frame();
        return mode;
    }
};

TEST_F(BuiltOnlineWorld, TheSectorBindsEveryListAndButtonAndItsOwnWords)
{
    CQMode_PCOnline* mode = LoadBuilt();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->LoadState(), kWorldLoadRunning);
    ASSERT_EQ(mode->onlineActive, 1);
    ASSERT_EQ(mode->menusBound, 1);
    CQSector* sector = mode->FindSectorByName("OnlineMenus");
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->sectorFlags & kOnlineMenuSectorFlags, kOnlineMenuSectorFlags);

    for (int i = 0; i < kOnlineMenuNodeCount; ++i) {
        SCOPED_TRACE(i);
        const BuiltOnlineNode* expected = nullptr;
        for (const BuiltOnlineNode& n : kBuiltOnlineNodes)
            expected = n.index == i ? &n : expected;
        if (expected == nullptr) {
            EXPECT_EQ(mode->menuNodes[i], nullptr);
            continue;
        }
        SCOPED_TRACE(expected->node);
        ASSERT_NE(mode->menuNodes[i], nullptr);
        EXPECT_EQ(mode->menuNodes[i]->node->NameHashField(), HashName(expected->node));
        if (expected->channel >= 0) {
            ASSERT_TRUE(mode->menuNodes[i]->IsA(CQWorldNodeOnlineButton::GetTypeId()));
            auto* button = static_cast<CQWorldNodeOnlineButton*>(mode->menuNodes[i]);
            EXPECT_EQ(button->ActionId(), expected->channel);
            EXPECT_NE(button->label, nullptr) << "its label is a string overlay";
            EXPECT_NE(button->background, nullptr) << "its plate is an overlay set";
            continue;
        }
        CQWorldNodeOnlineMenu* list = List(mode, i);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(block_->dataSlots[i].bound, 1u);
        EXPECT_NE(list->controller, nullptr);
        EXPECT_NE(list->itemTemplate, nullptr);
        EXPECT_NE(list->frame, nullptr);
        EXPECT_EQ(list->itemTemplate->Flags() & kNodeEnabled, 0u) << "the template stays hidden";
        EXPECT_EQ(list->navigationChannel, kBuiltVertical);
        for (int slot = 0; slot < kOnlineButtonSlots; ++slot) {
            EXPECT_EQ(list->ChannelOfSlot(slot), kBuiltChannels[slot]) << "slot " << slot;
        }
    }
    ASSERT_NE(mode->toBackBehaviour, nullptr);
    EXPECT_EQ(mode->toBackBehaviour->node->NameHashField(), HashName("TOBack"));

    // The table came from the world's reference package, in the game's language.
    ASSERT_NE(mode->menuTextAsset, nullptr);

    ASSERT_NE(block_->menuTextTable, nullptr);
    EXPECT_EQ(mode->textSource, mode->menuTextAsset);
    for (uint32_t id : kBuiltOnlineTextIds) {
        EXPECT_NE(OnlineMenuText_Get(id), nullptr) << "no words for 0x" << std::hex << id;
    }
    EXPECT_EQ(BuiltText(0xead811ea), u"SELECT");
    EXPECT_EQ(BuiltText(0xe35a2a84), u"BACK");
}

TEST_F(BuiltOnlineWorld, TheMatchMenuShowsTheMatchTypesStackedFromTheTemplateWithTheirButtons)
{
    CQMode_PCOnline* mode = OpenMatchMenu();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->menusBound, 1);
    CQWorldNodeOnlineMenu* list = List(mode, 1);
    ASSERT_NE(list, nullptr);
    // Without the extra flag the layer offers quick, custom and create, from the top down, each
    // an item's height (50 units) below the one before, the first at the template's place.
    const char16_t* const texts[] = {u"QUICK MATCH", u"CUSTOM MATCH", u"CREATE MATCH"};
    ASSERT_EQ(list->ItemCount(), 3);
    EXPECT_FLOAT_EQ(list->templateY, 120.0f);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        BehaviourStringOverlay* item = list->ItemOverlay(i);
        ASSERT_NE(item, nullptr);
        // The clone fetches its words from its table as it is drawn.
        EXPECT_TRUE(item->RefreshText());
        EXPECT_EQ(TextOf(item), texts[i]);
        EXPECT_FLOAT_EQ(item->channels.channel[kOverlayPositionY].value, 120.0f - 50.0f * float(i));
        EXPECT_NE(item->node->Flags() & kNodeEnabled, 0u);
    }
    EXPECT_NE(list->frame->Flags() & kNodeEnabled, 0u) << "the frame shows with the items";
    EXPECT_EQ(list->selected, 1) << "the page marks its list";

    // The page's select and back actions show on the kept buttons of their channels.
    auto* select = static_cast<CQWorldNodeOnlineButton*>(mode->menuNodes[13]);
    auto* back = static_cast<CQWorldNodeOnlineButton*>(mode->menuNodes[14]);
    EXPECT_EQ(list->actionButtons[1], select);
    EXPECT_EQ(list->actionButtons[2], back);
    EXPECT_EQ(TextOf(select->label), u"SELECT");
    EXPECT_EQ(TextOf(back->label), u"BACK");
    EXPECT_EQ(static_cast<CQWorldNodeOnlineButton*>(mode->menuNodes[15])->shown, 0) << "no refresh on this page";
    EXPECT_NE(mode->toBackBehaviour->node->Flags() & kNodeEnabled, 0u) << "the cover shows while in use";
}

// The match types dimmed but for the page's selection, which a press down moves: the dimming
// follows it.
TEST_F(BuiltOnlineWorld, TheDimmingFollowsTheSelectionAPressDownMoves)
{
    CQMode_PCOnline* mode = OpenMatchMenu();
    ASSERT_NE(mode, nullptr);
    CQWorldNodeOnlineMenu* list = List(mode, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->ItemCount(), 3);
    block_->menuControllerMask = 1;
    const auto red = [&](int i) {
        BehaviourStringOverlay* item = list->ItemOverlay(i);
        return item != nullptr ? item->channels.channel[kOverlayRed].value : -1.0f;
    };
    Frame();
    const float bright = red(0);
    EXPECT_GT(bright, red(1)) << "the first highlighted, the others dimmed";
    EXPECT_FLOAT_EQ(red(1), red(2));
    SetChannel(list, kBuiltVertical, 2, 100, 100);
    Frame();
    SetChannel(list, kBuiltVertical, 0, 0, 100);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    ASSERT_EQ(OnlineMenu_CurrentPage()->selection, 1);
    EXPECT_FLOAT_EQ(red(1), bright) << "the second highlighted";
    EXPECT_LT(red(0), bright) << "the first dimmed";
    EXPECT_FLOAT_EQ(red(0), red(2));
}

// The world's screen its overlays are placed on (the world writer's 640 x 480 units, about the
// centre, y up), whatever size their sets give.
constexpr float kBuiltScreenHalfWidth = 320.0f;
constexpr float kBuiltScreenHalfHeight = 240.0f;

struct BuiltOnlineBox {
    float left, right, bottom, top;
};

BuiltOnlineBox BuiltBoxOf(const korvex::overlay::BehaviourOverlay* overlay)
{
    const float x = overlay->channels.channel[kOverlayPositionX].value;
    const float y = overlay->channels.channel[kOverlayPositionY].value;
    return {x - overlay->width * 0.5f, x + overlay->width * 0.5f, y - overlay->height * 0.5f, y + overlay->height * 0.5f};
}

// Every line the lists show lies on the screen: each template's band (its words are centred in
// a box wider than the screen) between the screen's top and foot; the four kept buttons' plates
// whole on the screen, side by side without overlapping, below the status line.
TEST_F(BuiltOnlineWorld, EveryListsLineAndEveryButtonLiesOnTheWorldsScreen)
{
    CQMode_PCOnline* mode = LoadBuilt();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->menusBound, 1);
    const char* const templates[] = {"MatchTypesItem", "MessageItem",  "StatusItem",     "MatchListItem",
                                     "MatchInfoItem",  "LobbyItem",    "InGameItem",     "PostGameItem",
                                     "TitleBannerItem", "LocalPlayersItem"};
    for (const char* name : templates) {
        SCOPED_TRACE(name);
        CQWorldNode* node = mode->FindNodeByHash(HashName(name));
        ASSERT_NE(node, nullptr);
        const korvex::overlay::BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
        ASSERT_NE(overlay, nullptr);
        const BuiltOnlineBox box = BuiltBoxOf(overlay);
        EXPECT_GE(box.bottom, -kBuiltScreenHalfHeight);
        EXPECT_LE(box.top, kBuiltScreenHalfHeight);
        EXPECT_FLOAT_EQ(overlay->channels.channel[kOverlayPositionX].value, 0.0f) << "centred";
    }
    const korvex::overlay::BehaviourOverlay* status =
        korvex::overlay::NodeOverlay(mode->FindNodeByHash(HashName("StatusItem")));
    ASSERT_NE(status, nullptr);
    const char* const plates[] = {"Button1Plate", "Button2Plate", "Button3Plate", "Button4Plate"};
    const char* const labels[] = {"Button1Label", "Button2Label", "Button3Label", "Button4Label"};
    float lastRight = -kBuiltScreenHalfWidth;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(plates[i]);
        const korvex::overlay::BehaviourOverlay* plate =
            korvex::overlay::NodeOverlay(mode->FindNodeByHash(HashName(plates[i])));
        const korvex::overlay::BehaviourOverlay* label =
            korvex::overlay::NodeOverlay(mode->FindNodeByHash(HashName(labels[i])));
        ASSERT_NE(plate, nullptr);
        ASSERT_NE(label, nullptr);
        const BuiltOnlineBox box = BuiltBoxOf(plate);
        EXPECT_GE(box.left, lastRight) << "left to right, apart from the one before";
        EXPECT_LE(box.right, kBuiltScreenHalfWidth);
        EXPECT_GE(box.bottom, -kBuiltScreenHalfHeight);
        EXPECT_LE(box.top, BuiltBoxOf(status).bottom) << "below the status line";
        EXPECT_FLOAT_EQ(label->channels.channel[kOverlayPositionX].value, plate->channels.channel[kOverlayPositionX].value);
        EXPECT_FLOAT_EQ(label->channels.channel[kOverlayPositionY].value, plate->channels.channel[kOverlayPositionY].value)
            << "the label over its plate";
        lastRight = box.right;
    }
}

// A press on the list's designer channels: the page's action it starts.
struct BuiltMatchTypePress {
    const char* name;
    int downs;  // presses down the vertical channel first
    int32_t state, mode;
};

void PrintTo(const BuiltMatchTypePress& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltOnlineMatchTypes : public BuiltOnlineWorld, public testing::WithParamInterface<BuiltMatchTypePress> {};

TEST_P(BuiltOnlineMatchTypes, TheDesignersChannelsPickAMatchType)
{
    const BuiltMatchTypePress& c = GetParam();
    CQMode_PCOnline* mode = OpenMatchMenu();
    ASSERT_NE(mode, nullptr);
    CQWorldNodeOnlineMenu* list = List(mode, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->ItemCount(), 3);
    block_->menuControllerMask = 1;
    for (int i = 0; i < c.downs; ++i) {
        SetChannel(list, kBuiltVertical, 1, 100, 100);
        Frame();
        SetChannel(list, kBuiltVertical, 0, 0, 100);
        Frame();
    }
    EXPECT_EQ(OnlineMenu_CurrentPage()->selection, c.downs);
    SetChannel(list, kBuiltSelect, 1, 100, 100);
    Frame();
    SetChannel(list, kBuiltSelect, 0, 0, 100);
    const OnlineSession* session = OnlineGetSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->state, c.state);
    EXPECT_EQ(session->mode, c.mode);
}

const BuiltMatchTypePress kBuiltMatchTypePresses[] = {
    {"SelectTheFirstForAQuickMatch", 0, 57, 9},
    {"DownOnceForACustomMatch", 1, 42, 10},
    {"DownTwiceToCreateAMatch", 2, 63, 1},
};
INSTANTIATE_TEST_SUITE_P(Presses, BuiltOnlineMatchTypes, testing::ValuesIn(kBuiltMatchTypePresses),
                         [](const testing::TestParamInfo<BuiltMatchTypePress>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace resource_tests

// ---- on the device -------------------------------------------------------------------------

namespace resource_tests {
namespace {

constexpr int kDeviceOnlineWide = 640;
constexpr int kDeviceOnlineHigh = 480;
constexpr uint32_t kDeviceOnlineVertices = 8192;
// The cover's one texel (content/worlds/w_Online/online_panel.texture): alpha B0 over deep blue.
constexpr uint32_t kDeviceCoverTexel = 0xB0081030;
// A spot of the screen no list or button covers: left of the lists, above the buttons.
constexpr int kDeviceEmptyColumn = 30;
constexpr int kDeviceEmptyRow = 300;
// The world's lines at their templates' places (y up about the centre, one pixel a unit here).
constexpr float kDeviceLocalPlayersY = -140.0f;
constexpr float kDeviceButtonY = -214.0f;
constexpr float kDeviceLineHalfHeight = 17.0f;

// What the front end shows beneath the menus, as the back buffer is cleared before each frame.
struct DeviceBackdrop {
    uint8_t red, green, blue;
};

// The built world drawn on Wine's Direct3D 9 through the program's display-side ports: the match
// menu as a person sees it, read back from the back buffer. Each frame is drawn over a backdrop
// cleared first, as the front end's world would leave it.
class BuiltOnlineWorldOnDevice : public BuiltOnlineWorld {
protected:
    void SeeMatchMenu(const std::function<void(CQMode_PCOnline*)>& body)
    {
        test_support::RunWithDisplay(
            [&](HWND) {
                test_support::DisplayResourceHandlers handlers;
                ASSERT_EQ(bdOpenDisplay(kDeviceOnlineWide, kDeviceOnlineHigh, 32, 24, kDisplayFlagWindowed), 1);
                test_support::ProgramDisplayPorts ports;
                CQMode_PCOnline* mode = OpenMatchMenu();
                if (mode != nullptr && mode->menusBound == 1) {
                    // The text's vertices, which the program's application array holds for every
                    // world.
                    ASSERT_EQ(mode->vertexArrays[1].Init(0, kDeviceOnlineVertices), 1);
                    mode->currentVertexArray = &mode->vertexArrays[1];
                    body(mode);
                    mode->currentVertexArray = nullptr;
                    mode->vertexArrays[1].Release();
                } else {
                    ADD_FAILURE() << "the built online world did not bind its menus";
                }
                RemoveModes();
            },
            test_support::DisplayEvents::kCallers);
    }

    test_support::BackBufferPixels Draw(const DeviceBackdrop& backdrop = {0x80, 0x80, 0x80})
    {
        bdClear(backdrop.red, backdrop.green, backdrop.blue, 127, 1.0f, 0, kClearColour | kClearDepth);
        Frame();
        return test_support::ReadBackBuffer();
    }
};

// The first and last columns between `left` and `right` of the band of rows about `y` (a world
// height) where `ink` holds; -1 for both when it holds nowhere.
struct DeviceInkSpan {
    int first = -1;
    int last = -1;
    int Width() const { return first < 0 ? 0 : last - first + 1; }
};

DeviceInkSpan DeviceInkIn(const test_support::BackBufferPixels& shot, float y, int left, int right,
                          const std::function<bool(uint32_t)>& ink)
{
    DeviceInkSpan span;
    const int top = test_support::CentredRow(y + kDeviceLineHalfHeight, kDeviceOnlineHigh);
    const int bottom = test_support::CentredRow(y - kDeviceLineHalfHeight, kDeviceOnlineHigh);
    for (int row = top < 0 ? 0 : top; row <= bottom && row < shot.height; ++row)
        for (int column = left < 0 ? 0 : left; column <= right && column < shot.width; ++column)
            if (ink(shot.At(column, row))) {
                span.first = span.first < 0 || column < span.first ? column : span.first;
                span.last = column > span.last ? column : span.last;
            }
    return span;
}

// How wide a line's ink is when every character of it draws: each glyph's advance at the scale,
// less the clear column after the last; -1 when the font lacks one of them.
int DeviceInkWidthOf(const bdFont* font, const std::u16string& text, float scale)
{
    int texels = 0;
    for (char16_t c : text) {
        bdFontGlyph glyph{};
        if (font == nullptr || !bdFindFontGlyph(font, uint16_t(c), &glyph))
            return -1;
        texels += glyph.width;
    }
    return texels > 0 ? int(float(texels - 1) * scale) : 0;
}

uint8_t DeviceChannel(uint32_t colour, int shift)
{
    return uint8_t(colour >> shift & 0xFF);
}

// The cover lets what lies beneath show through by its texture's alpha: over two backdrops a spot
// the menus leave empty shows each backdrop darkened by the cover (drawn opaque it would show the
// cover's own blue over both).
TEST_F(BuiltOnlineWorldOnDevice, TheCoverDimsWhatLiesBeneathByItsTexturesAlpha)
{
    const DeviceBackdrop backdrops[] = {{0x80, 0x80, 0x80}, {0xE0, 0x40, 0x20}};
    SeeMatchMenu([&](CQMode_PCOnline* mode) {
        ASSERT_NE(mode->toBackBehaviour->node->Flags() & kNodeEnabled, 0u) << "the cover shows while in use";
        const float alpha = float(kDeviceCoverTexel >> 24) / 255.0f;
        for (const DeviceBackdrop& backdrop : backdrops) {
            SCOPED_TRACE(testing::Message() << std::hex << "backdrop " << int(backdrop.red) << " " << int(backdrop.green)
                                            << " " << int(backdrop.blue));
            const test_support::BackBufferPixels shot = Draw(backdrop);
            ASSERT_EQ(shot.width, kDeviceOnlineWide);
            const uint8_t beneath[3] = {backdrop.red, backdrop.green, backdrop.blue};
            uint32_t expected = 0;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const float seen = float(DeviceChannel(kDeviceCoverTexel, shift)) * alpha + float(beneath[c]) * (1.0f - alpha);
                expected |= uint32_t(seen + 0.5f) << shift;
            }
            EXPECT_TRUE(test_support::PixelNear(shot.At(kDeviceEmptyColumn, kDeviceEmptyRow), expected, 3));
        }
    });
}

// The local players' list shows the service's name for this machine's player, "Alone", in mixed
// case: its ink is as wide as all its glyphs (a font of capitals alone draws the "A" only), centred.
// The font holds every printable character a name from the service may have.
TEST_F(BuiltOnlineWorldOnDevice, ANameInMixedCaseDrawsWholeInTheOnlineFont)
{
    SeeMatchMenu([&](CQMode_PCOnline* mode) {
        CQWorldNodeOnlineMenu* players = List(mode, 10);
        ASSERT_NE(players, nullptr);
        ASSERT_EQ(players->ItemCount(), 1);
        BehaviourStringOverlay* line = players->ItemOverlay(0);
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(TextOf(line), u"Alone");
        const bdFont* font = line->Font();
        ASSERT_NE(font, nullptr);
        for (uint16_t c = 0x20; c < 0x7F; ++c) {
            bdFontGlyph glyph{};
            EXPECT_TRUE(bdFindFontGlyph(font, c, &glyph)) << "no glyph for '" << char(c) << "'";
        }
        const test_support::BackBufferPixels shot = Draw();
        const DeviceInkSpan span = DeviceInkIn(shot, kDeviceLocalPlayersY, 0, kDeviceOnlineWide - 1, [](uint32_t p) {
            return DeviceChannel(p, 16) > 0xC0 && DeviceChannel(p, 8) > 0xC0 && DeviceChannel(p, 0) > 0xC0;
        });
        const int expected = DeviceInkWidthOf(font, u"Alone", line->scaleX);
        EXPECT_GT(expected, 0);
        EXPECT_NEAR(span.Width(), expected, 2);
        EXPECT_NEAR((span.first + span.last + 1) / 2, kDeviceOnlineWide / 2, 2) << "centred";
    });
}

// Every label the pages put on a kept button draws whole inside its 150-unit plate.
TEST_F(BuiltOnlineWorldOnDevice, EveryButtonLabelDrawsWholeInsideItsPlate)
{
    const uint32_t labels[] = {0xe2c16a88, 0xef824c51, 0x0ec31fb9, 0xead811ea, 0xe35a2a84, 0xccd0fc52, 0xf9dc6736,
                               0xf50401e3, 0xaf4aca09, 0xe79b3733, 0xa6c8f167};
    SeeMatchMenu([&](CQMode_PCOnline* mode) {
        auto* button = static_cast<CQWorldNodeOnlineButton*>(mode->menuNodes[13]);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->label, nullptr);
        const korvex::overlay::BehaviourOverlay* plate =
            korvex::overlay::NodeOverlay(mode->FindNodeByHash(HashName("Button1Plate")));
        ASSERT_NE(plate, nullptr);
        const float x = plate->channels.channel[kOverlayPositionX].value;
        const int left = test_support::CentredColumn(x - plate->width * 0.5f, kDeviceOnlineWide);
        const int right = test_support::CentredColumn(x + plate->width * 0.5f, kDeviceOnlineWide) - 1;
        ASSERT_EQ(right - left + 1, 150);
        // The label's ink: far brighter in red than the plate's blue beneath it.
        const auto ink = [](uint32_t p) { return DeviceChannel(p, 16) > 0x40; };
        for (uint32_t id : labels) {
            const std::u16string words = BuiltText(id);
            SCOPED_TRACE(std::string(words.begin(), words.end()));
            ASSERT_NE(words, u"<none>");
            button->label->SetText(words.c_str());
            const test_support::BackBufferPixels shot = Draw();
            // Looked for across the whole row of buttons' left part, beyond the plate's edges.
            const DeviceInkSpan span = DeviceInkIn(shot, kDeviceButtonY, 0, right + 4, ink);
            EXPECT_GE(span.first, left);
            EXPECT_LE(span.last, right);
            EXPECT_NEAR(span.Width(), DeviceInkWidthOf(button->label->Font(), words, button->label->scaleX), 2);
        }
    });
}

// The kept buttons lie over the cover: each shown button's plate shows its own opaque blue, not
// dimmed by the cover, in a row above its label's letters.
TEST_F(BuiltOnlineWorldOnDevice, TheKeptButtonsLieOverTheCover)
{
    // The plate's one texel (content/worlds/w_Online/online_button.texture), opaque.
    constexpr uint32_t kPlateTexel = 0x284C9C;
    // Three rows below the plate's top edge: the label's 22-pixel line leaves six clear.
    constexpr float kAboveLabel = kDeviceLineHalfHeight - 3.0f;
    constexpr int kFirstKeptButton = 13;
    constexpr int kKeptButtons = 4;
    SeeMatchMenu([&](CQMode_PCOnline* mode) {
        const test_support::BackBufferPixels shot = Draw();
        ASSERT_EQ(shot.width, kDeviceOnlineWide);
        int shown = 0;
        for (int i = 0; i < kKeptButtons; ++i) {
            auto* button = static_cast<CQWorldNodeOnlineButton*>(mode->menuNodes[kFirstKeptButton + i]);
            if (button == nullptr || button->background == nullptr)
                continue;
            const CQWorldNode* back = button->background->node;
            if ((back->Flags() & kNodeShown) == 0 || (back->Flags() & kNodeEnabled) == 0)
                continue;
            ++shown;
            const std::string name = "Button" + std::to_string(i + 1) + "Plate";
            SCOPED_TRACE(name);
            const korvex::overlay::BehaviourOverlay* plate =
                korvex::overlay::NodeOverlay(mode->FindNodeByHash(HashName(name.c_str())));
            ASSERT_NE(plate, nullptr);
            const float x = plate->channels.channel[kOverlayPositionX].value;
            const uint32_t seen = shot.At(test_support::CentredColumn(x, kDeviceOnlineWide),
                                          test_support::CentredRow(kDeviceButtonY + kAboveLabel, kDeviceOnlineHigh));
            EXPECT_TRUE(test_support::PixelNear(seen & 0xFFFFFF, kPlateTexel, 3)) << std::hex << seen;
        }
        EXPECT_GT(shown, 0) << "the match menu shows a kept button";
    });
}

} // namespace
} // namespace resource_tests

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
