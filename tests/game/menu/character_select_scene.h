#pragma once
// The solo character select page on a menu scene with its designer record, for the page's tests
// and fuzz_worlds' menu-worlds case: sixteen textured cells under the grid node, cell and
// locked pictures of their own sizes, save slot 0's cell bytes setting which cells are open.

#include "game/menu/character_select_page.h"

#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_page.h"
#include "game/menu/game_menu_fields.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/game_save_block.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/case_names.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace character_select_scene {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::MenuScene;

constexpr float kCellStepX = 100.0f;
constexpr float kCellStepY = -80.0f;

struct HeardCharacterSelect {
    CQWorldNode* node;
    int32_t code;
};
inline std::vector<HeardCharacterSelect> g_heardCharacterSelects;

inline void HeardCharacterSelectEvent(const char*, const char*, const void* data, void*)
{
    if (data != nullptr) {
        const auto* event = static_cast<const CharacterSelectEventData*>(data);
        g_heardCharacterSelects.push_back({event->node, event->characterCode});
    }
}

class CharacterSelectScene : public ::testing::Test {
public:
    // Driven outside GoogleTest too (fuzz_worlds).
    void TestBody() override {}
    // Hostile save bytes (any value, not only 0 and 1) and cursors drawn from the generator,
    // then presses: "" when after every press the cursor stood on an open cell of the grid and
    // the choice was that cell's.
    std::string RunHostile(std::mt19937& random, int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            uint8_t* bytes = GameSaveSlot(0)->Bytes() + kSaveCharacterCellsOffset;
            for (int32_t k = 0; k < kSaveCharacterCellCount; ++k)
                bytes[k] = random() % 3 == 0 ? 1 : uint8_t(random());
            page_->SetCursor(int32_t(random() % 40) - 12);
            page_->Enter(0);
            for (int press = 0; press < 30; ++press) {
                const int32_t inputs[] = {2, 3, 0, 4, 9};
                page_->HandleInput(nullptr, inputs[random() % 5], float(int(random() % 3) - 1));
                const int32_t at = page_->Cursor();
                const std::string where = "round " + std::to_string(round) + " press " + std::to_string(press);
                if (at < 0 || at >= kCharacterCellCount)
                    return where + ": the cursor left the grid for " + std::to_string(at);
                if (at != 0 && bytes[at] != 1)
                    return where + ": the cursor on locked cell " + std::to_string(at);
                if (GameMenu.skinSelection[0] != at / 4)
                    return where + ": skin " + std::to_string(GameMenu.skinSelection[0]) + " for cell " +
                           std::to_string(at);
            }
        }
        return "";
    }

    CharacterSelectScene()
    {
        RegisterGameTypeModule();
        g_heardCharacterSelects.clear();
        CreateFrameworkEventSources();
        bkInitEvents();
        RegisterGameEvents();
        SubscribeGameEvent("OnCharacterSelect", &heard_, HeardCharacterSelectEvent, nullptr);
        std::memcpy(savedSlot_, GameSaveSlot(0)->Bytes(), kGameSaveBlockSize);
        GameSaveSlot(0)->ResetToNewGame();
        savedMenu_ = GameMenu;

        pageNode_ = scene_.Page("CharacterSelect");
        CQEntityClass* plain = pageNode_->EntityInstance();
        const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(kCharacterSelectDataClass), nullptr);
        EXPECT_NE(descriptor, nullptr);
        CQEntityClass* data = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        pageNode_->EntityInstance() = data;
        plain->Release();

        CQWorldNode* grid = scene_.Node(pageNode_, "Grid");
        MenuScene::SetNode(data, HashName(kCharacterGridField), grid);
        for (int32_t k = 0; k < kCharacterCellCount; ++k) {
            BehaviourTextureOverlay* cell = scene_.TextureOverlay(grid, ("Cell" + std::to_string(k)).c_str());
            cell->AlterToPosition(float(k % 4) * kCellStepX, float(k / 4) * kCellStepY, 0.0f, 0, 0);
            designer_[k] = Texture("designer" + std::to_string(k), 50, 50);
            cell->SetTexture(designer_[k]);
            pictures_[k] = Texture("picture" + std::to_string(k), uint16_t(64 + k), uint16_t(32 + 2 * k));
            SetAsset(data, kCharacterCellPictureFields[k], pictures_[k]);
        }
        for (int32_t c = 0; c < kCharacterGridSide; ++c) {
            locked_[c] = Texture("locked" + std::to_string(c), 50, 50);
            SetAsset(data, kCharacterLockedPictureFields[c], locked_[c]);
        }
        preview_ = scene_.TextureOverlay(pageNode_, "Preview");
        MenuScene::SetNode(data, HashName(kCharacterPreviewField), preview_->node);
        cursor_ = scene_.TextureOverlay(pageNode_, "Cursor");
        MenuScene::SetNode(data, HashName(kCharacterCursorField), cursor_->node);
        name_ = scene_.StringOverlay(pageNode_, "Name");
        MenuScene::SetNode(data, HashName(kCharacterPlayerNameField), name_->node);

        page_ = new CWendral_MenuPage_SP_CharacterSelect(pageNode_);
        pageNode_->AddBehaviour(page_);
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kFrameworkAllocMainMenu);
    }
    ~CharacterSelectScene() override
    {
        page_->Shutdown();
        std::memcpy(GameSaveSlot(0)->Bytes(), savedSlot_, kGameSaveBlockSize);
        GameMenu = savedMenu_;
        heard_.Release();
        UnregisterGameEvents();
        bkShutdownEvents();
        DestroyFrameworkEventSources();
        for (CQTextureResource* texture : held_)
            texture->Release();
    }

protected:
    CQTextureResource* Texture(const std::string& name, uint16_t width, uint16_t height)
    {
        auto* texture = new CQTextureResource(0, HashName(name.c_str()));
        texture->width = width;
        texture->height = height;
        held_.push_back(texture);
        return texture;
    }
    static void SetAsset(CQEntityClass* data, const char* field, CQResource* texture)
    {
        AssetValue value{texture->nameHash, texture, 0};
        MenuScene::Set<AssetValue>(data, HashName(field), value);
    }
    // Save slot 0 with exactly these cells open (byte 0 too, as the grid must not need it).
    static void OpenOnly(const std::vector<int32_t>& cells)
    {
        uint8_t* bytes = GameSaveSlot(0)->Bytes() + kSaveCharacterCellsOffset;
        std::memset(bytes, 0, kSaveCharacterCellCount);
        for (int32_t cell : cells)
            bytes[cell] = 1;
    }
    CQResource* Shown(int32_t cell) const
    {
        return static_cast<BehaviourTextureOverlay*>(page_->Cell(cell))->texture;
    }
    float CursorAt(int channel) const { return cursor_->channels.channel[channel].value; }

    MenuScene scene_;
    CQWorldNode* pageNode_ = nullptr;
    CWendral_MenuPage_SP_CharacterSelect* page_ = nullptr;
    BehaviourTextureOverlay* preview_ = nullptr;
    BehaviourTextureOverlay* cursor_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* name_ = nullptr;
    CQTextureResource* designer_[kCharacterCellCount] = {};
    CQTextureResource* pictures_[kCharacterCellCount] = {};
    CQTextureResource* locked_[kCharacterGridSide] = {};
    std::vector<CQTextureResource*> held_;

private:
    GameEventSubscription heard_;
    uint8_t savedSlot_[kGameSaveBlockSize];
    GameMenuGlobals savedMenu_;
};

// One hostile case on a scene of its own.
inline std::string RunCharacterSelectCase(std::mt19937& random)
{
    CharacterSelectScene scene;
    return scene.RunHostile(random, 4);
}

} // namespace character_select_scene
