#pragma once
// The framework's node in the online menu world: it draws nothing; it tells the framework's
// menus which page stands for the online menu the layer opened or closed on it, and feeds that
// online menu from the current online user's pad only while the page is the current one and
// its designer data asks for it (page 11 always does).

#include "engine/online/modes/online_menu_nodes.h"

#include <cstdint>

class CQEntityClass;

namespace korvex::framework::online {

class COnlineMenuNode : public CQWorldNodeOnlineMenuBase {
public:
    static constexpr char kClassName[] = "korvex::framework::online::COnlineMenuNode";
    // The designer data's drive-when-current ByteBool (byte 68 at width 4).
    static constexpr uint32_t kDriveWhenCurrentKey = 0x98923952;
    static constexpr uint32_t kDriveWhenCurrentOffset4 = 68;
    // The one page whose node always drives its online menu.
    static constexpr int32_t kDrivenPage = 11;

    explicit COnlineMenuNode(CQWorldNode* node);
    ~COnlineMenuNode() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Takes the node's designer-data instance.
    void OnSectorUpdate() override;

    // The layer's opening: the menu index kept, the node shown and its button slots cleared,
    // then OnMenuOpened.
    void Open(int index) override;
    // The page of the menu (42 none; page 11 sets drive-when-current); OnlineMenuOpenedMessage.
    virtual void OnMenuOpened(int32_t menuIndex);
    // Not shown, the button slots released; OnlineMenuClosedMessage.
    virtual void OnMenuClosed();
    // Once a frame while open: with drive-when-current and the node's page current, the input
    // mask becomes the current online user's pad bit and the base reads the pad.
    virtual void UpdateMenu();

    int32_t PageId() const { return pageId_; }
    int32_t MenuIndex() const { return menuIndex_; }
    CQEntityClass* DesignerData() const { return data_; }
    // The designer data's flag (false without the data or the field).
    bool DrivesWhenCurrent() const;

private:
    int32_t pageId_;
    CQEntityClass* data_ = nullptr;
    int32_t menuIndex_ = -1;
};

// The main menus' current page id (-1 without the main menu system or a current page). A test
// installed here answers in its place (null: none).
using CurrentMenuPageQuery = int32_t (*)();
CurrentMenuPageQuery SetCurrentMenuPageQuery(CurrentMenuPageQuery query);
int32_t CurrentMainMenuPageId();

} // namespace korvex::framework::online
