#pragma once
// The game's two settings pages, whose behaviour is carried by their designer data (items,
// components and action lists, run by the menu page base): the local multiplayer match settings
// page and the screen-size and video options page. They exist as classes so that designers can
// place them under the game's class names and other code can find them by page id. The video
// page's work is done by the game's ScreenSize feature actions (game/startup/game_features.h).

#include "framework/menu/menu_page.h"

#include <cstdint>

// An object that a user of the local game settings page makes for the page to keep (a list
// source or similar), made in a framework heap; the page ends it.
class LocalGameSettingsObject {
public:
    virtual ~LocalGameSettingsObject() = default;
};

constexpr int32_t kLocalGameSettingsObjects = 5;

class CWendral_MenuPage_LocalGameSettings : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_LocalGameSettings";

    explicit CWendral_MenuPage_LocalGameSettings(CQWorldNode* node) : MenuPage(node) {}
    // Ends each of the five objects that is set.
    ~CWendral_MenuPage_LocalGameSettings() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The page keeps the object (made with NewInFrameworkHeap) in the slot, ending one it held
    // there; false (the object left to the caller) for a slot outside 0-4.
    bool Keep(int32_t slot, LocalGameSettingsObject* object);
    LocalGameSettingsObject* Kept(int32_t slot) const;
    int32_t Word() const { return word_; }

private:
    int32_t word_ = 2;
    LocalGameSettingsObject* objects_[kLocalGameSettingsObjects] = {};
};

class CWendral_MenuPage_VideoSettings : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_VideoSettings";

    explicit CWendral_MenuPage_VideoSettings(CQWorldNode* node) : MenuPage(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};
