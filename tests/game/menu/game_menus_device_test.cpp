// What a player sees of the game's list box and character select page, drawn by their page's
// overlay set on Wine's Direct3D 9 and read back (a 256 x 192 world on a 128 x 96 display, half
// a pixel a unit). The list box of three white rows draws its flagged entry's row red and its
// centre row wider, and after a scroll the red entry has moved into the centre. The character
// grid with cells 0 and 5 open draws the others with their column's locked picture, the
// preview at the picture's own size and the cursor beside the cell; a move right goes to cell 5.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "engine/core/current_world.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_calls.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_page.h"
#include "framework/overlays/list_sources.h"
#include "game/menu/character_select_page.h"
#include "game/menu/game_menu_fields.h"
#include "game/menu/game_menu_items.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_save_block.h"
#include "maths/animated_float.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using korvex::framework::menu::MenuIndexSource;
using korvex::framework::menu::MenuPage;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::MenuScene;

constexpr int kGameMenusWide = 128;
constexpr int kGameMenusHigh = 96;
constexpr int kGameMenusCentrePivot = 4;
constexpr uint32_t kSeenWhite = 0xFFFFFF, kSeenRed = 0xFF0000, kSeenBlue = 0x0000FF, kSeenGreen = 0x00FF00,
                   kSeenYellow = 0xFFFF00, kSeenBlack = 0x000000;

uint32_t GameMenusPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    return p.At(test_support::CentredColumn(unitsX * 0.5f, kGameMenusWide),
                test_support::CentredRow(unitsY * 0.5f, kGameMenusHigh)) &
           0xFFFFFF;
}

bdTexture* GameMenusTexture(uint32_t argb)
{
    const uint32_t texels[4] = {argb, argb, argb, argb};
    return test_support::MakeTexture2x2(texels);
}

// An overlay drawn as a plain quad of the picture, centred on its position.
void GameMenusQuad(BehaviourTextureOverlay* o, float w, float h, bdTexture* picture)
{
    o->SetDisplayFlags(0xffffffffu, 0);
    o->SetSize(w, h);
    o->SetPivot(kGameMenusCentrePivot, nullptr);
    o->SetDisplayTexture(picture);
    o->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
}

test_support::BackBufferPixels GameMenusDraw(MenuScene& scene, MenuPage* page)
{
    page->OnSectorRefresh();
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    if (bdBeginFrame() != 1)
        return {};
    PushCurrentWorld(&scene.World());
    scene.World().DrawOverlaySets();
    PopCurrentWorld();
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

struct GameMenusProbe {
    const char* what;
    float x, y;
    uint32_t expected;
};

void ExpectProbes(const test_support::BackBufferPixels& seen, const std::vector<GameMenusProbe>& probes,
                  const char* when)
{
    ASSERT_FALSE(seen.pixels.empty());
    for (const GameMenusProbe& probe : probes)
        EXPECT_TRUE(test_support::PixelNear(GameMenusPixel(seen, probe.x, probe.y), probe.expected))
            << when << ": " << probe.what << ": " << std::hex << GameMenusPixel(seen, probe.x, probe.y);
}

// The scene's world made drawable for the life of a test body.
struct GameMenusWorld {
    explicit GameMenusWorld(MenuScene& s) : scene(s)
    {
        test_support::TestWorld& world = scene.World();
        world.headerFloats[0] = 256.0f;
        world.headerFloats[1] = 192.0f;
        scene.Sector()->sectorFlags |= kSectorActive;
        world.vertexArrays[1].Init(0, 1024);
        world.currentVertexArray = &world.vertexArrays[1];
    }
    ~GameMenusWorld()
    {
        scene.World().vertexArrays[1].Release();
        scene.World().currentVertexArray = nullptr;
    }
    MenuScene& scene;
};

CQEntityClass* GameMenusRecord(const char* className)
{
    const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className), nullptr);
    return descriptor != nullptr ? CreateEntityClassInstance(descriptor, nullptr, 1, nullptr) : nullptr;
}

TEST(GameMenusOnDevice, TheListBoxDrawsItsFlaggedEntryRedAndItsCentreRowWide)
{
    RegisterGameTypeModule();
    test_support::g_testTicks = 0;
    bSetTickSource(test_support::TestTicks, 1000);
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kGameMenusWide, kGameMenusHigh, 32, 24, kDisplayFlagWindowed), 1);
        EngineOverlayCalls calls;
        OverlayCallsPort* previousCalls = SetOverlayCallsPort(&calls);
        {
            MenuScene scene;
            // The rows are cloned by the template's class.
            RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
            GameMenusWorld drawable(scene);
            test_support::ScopedTimeDelta step{0.5f};
            bdTexture* white = GameMenusTexture(0xFFFFFFFFu);
            ASSERT_NE(white, nullptr);
            StringListSource entries(kFrameworkAllocMainMenu);
            for (const char* text : {"A", "B", "C"})
                entries.AddLiteral(text);

            CQWorldNode* pageNode = scene.Page("Page");
            auto* page = new MenuPage(pageNode);
            pageNode->AddBehaviour(page);
            // Three rows 60 units wide and 16 high, 40 apart from y 40, the centre one 1.5 wide.
            auto* row = new BehaviourTextureOverlay(scene.Node(pageNode, "Row", 0.0f, 40.0f));
            row->node->AddBehaviour(row);
            row->creationHash = HashName(BehaviourTextureOverlay::kClassName);
            GameMenusQuad(row, 60.0f, 16.0f, white);
            SetAnimatedFloat(&row->channels.channel[kOverlayPositionY], 40.0f, 0);
            CQWorldNode* boxNode = scene.Node(pageNode, "Box", 0.0f, 0.0f, nullptr);
            CQEntityClass* data = GameMenusRecord(kGameListBoxDataClass);
            ASSERT_NE(data, nullptr);
            boxNode->EntityInstance() = data;
            MenuScene::SetNode(data, HashName(kGameListRowTemplateField), row->node);
            MenuScene::Set<uint32_t>(data, HashName(kGameListVisibleRowsField), 3);
            MenuScene::Set<float>(data, HashName(kGameListRowDistanceField), 40.0f);
            MenuScene::Set<uint16_t>(data, HashName(kGameListSideAlphaField), 127);
            MenuScene::Set<float>(data, HashName(kGameListCentreScaleFields[0]), 1.5f);
            MenuScene::Set<float>(data, HashName(kGameListCentreScaleFields[1]), 1.0f);
            auto* box = new CWendral_MenuItem_ListBox(boxNode);
            MenuScene::PlaceItem(box, 0.0f, 0.0f, 100.0f, 100.0f);
            page->Notify(&scene.World(), 0);
            // The page starts its items, the box among them.
            page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
            ASSERT_EQ(box->RowCount(), 3u);
            for (uint32_t r = 0; r < 3; ++r)
                GameMenusQuad(static_cast<BehaviourTextureOverlay*>(box->RowAt(r).overlay), 60.0f, 16.0f, white);
            // The test world runs no load stages for the clones: the page's set takes them in, as
            // a clone brought up to a loaded world's stage joins it.
            page->CollectOverlays(pageNode->FirstChild().Resolve());
            page->Notify(&scene.World(), 2);
            page->Enter(0);
            box->SetSource(MenuIndexSource{&entries, nullptr});
            box->SetEntryFlag(1, CWendral_MenuItem_ListBox::kEntryFlagged);
            box->RefreshDisplay(1);
            // Rows show entries 2, 0, 1 from the top: the bottom row is the flagged one.
            GameMenusDraw(scene, page);
            ExpectProbes(GameMenusDraw(scene, page),
                         {{"top row", 0, 40, kSeenWhite},
                          {"centre row", 0, 0, kSeenWhite},
                          {"bottom row, flagged", 0, -40, kSeenRed},
                          {"centre row past the others' width", 40, 0, kSeenWhite},
                          {"beside the top row", 40, 40, kSeenBlack},
                          {"beside the bottom row", 40, -40, kSeenBlack}},
                         "at rest");
            test_support::g_testTicks += 400;
            EXPECT_EQ(box->HandleInput(nullptr, 2, 1.0f), 0);
            EXPECT_EQ(box->CentreIndex(), 1u);
            test_support::g_testTicks += 400;
            box->OnSectorUpdate();
            EXPECT_FALSE(box->IsScrolling());
            GameMenusDraw(scene, page);
            ExpectProbes(GameMenusDraw(scene, page),
                         {{"top row", 0, 40, kSeenWhite},
                          {"centre row, now flagged", 0, 0, kSeenRed},
                          {"centre row's wide part", 40, 0, kSeenRed},
                          {"bottom row", 0, -40, kSeenWhite},
                          {"beside the bottom row", 40, -40, kSeenBlack}},
                         "after one scroll");
            page->Shutdown();
            for (uint32_t r = 0; r < 3; ++r)
                static_cast<BehaviourTextureOverlay*>(box->RowAt(r).overlay)->SetDisplayTexture(nullptr);
            for (const CWendral_MenuItem_ListBox::Row* spare : {&box->TopRow(), &box->BelowRow()})
                static_cast<BehaviourTextureOverlay*>(spare->overlay)->SetDisplayTexture(nullptr);
            test_support::ReleaseTexture(white);
        }
        SetOverlayCallsPort(previousCalls);
    });
    bSetTickSource(nullptr, 0);
}

TEST(GameMenusOnDevice, TheCharacterGridShowsLockedPicturesThePreviewAndTheCursor)
{
    RegisterGameTypeModule();
    uint8_t savedSlot[kGameSaveBlockSize];
    std::memcpy(savedSlot, GameSaveSlot(0)->Bytes(), kGameSaveBlockSize);
    GameSaveSlot(0)->ResetToNewGame();
    GameSaveSlot(0)->SetCharacterCellUnlocked(5);
    const GameMenuGlobals savedMenu = GameMenu;
    test_support::RunWithDisplay([](HWND) {
        CreateFrameworkEventSources();
        RegisterGameEvents();
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kGameMenusWide, kGameMenusHigh, 32, 24, kDisplayFlagWindowed), 1);
        EngineOverlayCalls calls;
        OverlayCallsPort* previousCalls = SetOverlayCallsPort(&calls);
        {
            MenuScene scene;
            GameMenusWorld drawable(scene);
            test_support::ScopedTimeDelta step{0.5f};
            bdTexture* whiteTexels = GameMenusTexture(0xFFFFFFFFu);
            bdTexture* redTexels = GameMenusTexture(0xFFFF0000u);
            bdTexture* blueTexels = GameMenusTexture(0xFF0000FFu);
            bdTexture* greenTexels = GameMenusTexture(0xFF00FF00u);
            bdTexture* yellowTexels = GameMenusTexture(0xFFFFFF00u);
            ASSERT_NE(yellowTexels, nullptr);
            // Resources standing for the designer's assets, drawing the device textures.
            std::vector<CQTextureResource*> resources;
            const auto resource = [&](const char* name, bdTexture* texels, uint16_t w, uint16_t h) {
                auto* r = new CQTextureResource(0, HashName(name));
                r->texture = texels;
                r->width = w;
                r->height = h;
                resources.push_back(r);
                return r;
            };
            CQTextureResource* cellTexture = resource("cell", whiteTexels, 20, 20);
            CQTextureResource* locked = resource("locked", redTexels, 20, 20);
            CQTextureResource* picture0 = resource("picture0", blueTexels, 24, 16);
            CQTextureResource* picture5 = resource("picture5", greenTexels, 40, 16);

            CQWorldNode* pageNode = scene.Page("CharacterSelect");
            CQEntityClass* plain = pageNode->EntityInstance();
            CQEntityClass* data = GameMenusRecord(kCharacterSelectDataClass);
            ASSERT_NE(data, nullptr);
            pageNode->EntityInstance() = data;
            plain->Release();
            const auto asset = [&](const char* field, CQTextureResource* texture) {
                MenuScene::Set<AssetValue>(data, HashName(field), AssetValue{texture->nameHash, texture, 0});
            };
            for (int32_t k = 0; k < kCharacterCellCount; ++k)
                asset(kCharacterCellPictureFields[k], k == 5 ? picture5 : picture0);
            for (int32_t c = 0; c < kCharacterGridSide; ++c)
                asset(kCharacterLockedPictureFields[c], locked);
            // Cells 20 units square, 30 apart, the first at (-45, 10).
            CQWorldNode* grid = scene.Node(pageNode, "Grid");
            MenuScene::SetNode(data, HashName(kCharacterGridField), grid);
            std::vector<BehaviourTextureOverlay*> overlays;
            const auto quad = [&](CQWorldNode* parent, const char* name, float x, float y, float w, float h) {
                auto* o = new BehaviourTextureOverlay(scene.Node(parent, name, x, y));
                o->node->AddBehaviour(o);
                GameMenusQuad(o, w, h, nullptr);
                SetAnimatedFloat(&o->channels.channel[kOverlayPositionX], x, 0);
                SetAnimatedFloat(&o->channels.channel[kOverlayPositionY], y, 0);
                overlays.push_back(o);
                return o;
            };
            for (int32_t k = 0; k < kCharacterCellCount; ++k)
                quad(grid, ("Cell" + std::to_string(k)).c_str(), -45.0f + 30.0f * float(k % 4),
                     10.0f - 30.0f * float(k / 4), 20.0f, 20.0f)
                    ->SetTexture(cellTexture);
            BehaviourTextureOverlay* preview = quad(pageNode, "Preview", 90.0f, 60.0f, 4.0f, 4.0f);
            MenuScene::SetNode(data, HashName(kCharacterPreviewField), preview->node);
            BehaviourTextureOverlay* cursor = quad(pageNode, "Cursor", 0.0f, 0.0f, 10.0f, 10.0f);
            cursor->SetDisplayTexture(yellowTexels);
            MenuScene::SetNode(data, HashName(kCharacterCursorField), cursor->node);

            auto* page = new CWendral_MenuPage_SP_CharacterSelect(pageNode);
            pageNode->AddBehaviour(page);
            page->Notify(&scene.World(), 0);
            page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
            page->Notify(&scene.World(), 2);
            page->Enter(0);
            GameMenusDraw(scene, page);
            ExpectProbes(GameMenusDraw(scene, page),
                         {{"cell 0, open", -45, 10, kSeenWhite},
                          {"cell 1, locked", -15, 10, kSeenRed},
                          {"cell 5, open", -15, -20, kSeenWhite},
                          {"cell 15, locked", 45, -80, kSeenRed},
                          {"the preview, 24 wide", 100, 60, kSeenBlue},
                          {"past the preview's 24 units", 106, 60, kSeenBlack},
                          {"the cursor at cell 0 + (-60, 67)", -105, 77, kSeenYellow}},
                         "entered");
            EXPECT_EQ(page->HandleInput(nullptr, 3, 1.0f), 1);
            ASSERT_EQ(page->Cursor(), 5);
            GameMenusDraw(scene, page);
            ExpectProbes(GameMenusDraw(scene, page),
                         {{"the preview, now 40 wide", 106, 60, kSeenGreen},
                          {"the cursor at cell 5 + (-60, 67)", -75, 47, kSeenYellow},
                          {"where the cursor was", -105, 77, kSeenBlack},
                          {"cell 2, still locked", 15, 10, kSeenRed}},
                         "after a move right");
            page->Shutdown();
            for (BehaviourTextureOverlay* o : overlays) {
                o->SetTexture(nullptr);
                o->SetDisplayTexture(nullptr);
            }
            for (CQTextureResource* r : resources) {
                r->texture = nullptr;
                r->Release();
            }
            for (bdTexture* t : {whiteTexels, redTexels, blueTexels, greenTexels, yellowTexels})
                test_support::ReleaseTexture(t);
        }
        SetOverlayCallsPort(previousCalls);
        UnregisterGameEvents();
        DestroyFrameworkEventSources();
    });
    GameMenu = savedMenu;
    std::memcpy(GameSaveSlot(0)->Bytes(), savedSlot, kGameSaveBlockSize);
}

} // namespace
