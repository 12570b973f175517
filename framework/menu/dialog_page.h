#pragma once
// The page a screen dialog is drawn on: a title, a body and up to four buttons. Once the page
// is current the screen dialog hands it the dialog's key and texts; the page hides the buttons
// without a text, links the shown ones for navigation in order and highlights the default one.
// A button is a menu item (its text overlay below it) or a plain overlay faded in and out.

#include "framework/base/framework_messages.h"
#include "framework/menu/dialog_text.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/screen_dialog_messages.h"

#include <cstdint>

class CUser;

namespace korvex::overlay {
class BehaviourOverlay;
class BehaviourStringOverlay;
} // namespace korvex::overlay

namespace korvex::framework::menu {

// Fields of Framework_MenuPage_DialogPage.
constexpr uint32_t kDialogPageTitleNodeKey = 0x6dd5741f;
constexpr uint32_t kDialogPageBodyNodeKey = 0xa6562957;
constexpr uint32_t kDialogPageUseButtonTextNodesKey = 0xe2530530;
constexpr uint32_t kDialogPageButtonTextKeys[kDialogButtonCount] = {0xecc1f0ac, 0x3d38489f, 0x726f208e, 0x9a0a254e};
constexpr uint32_t kDialogPageButtonsAreItemsKey = 0x6353e803;
constexpr uint32_t kDialogPageButtonItemKeys[kDialogButtonCount] = {0x9ae1b67b, 0x97a290a2, 0x93638d15, 0x8d24dd10};
constexpr uint32_t kDialogPageButtonOverlayKeys[kDialogButtonCount] = {0xd1ef9d09, 0xdcacbbd0, 0xd86da667,
                                                                      0xc62af662};

class MenuPage_DialogPage : public MenuPage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_DialogPage";

    struct Button {
        int32_t shown = 0;
        korvex::overlay::BehaviourStringOverlay* textOverlay = nullptr;
        MenuItem* item = nullptr;
        korvex::overlay::BehaviourOverlay* plainOverlay = nullptr;
    };

    explicit MenuPage_DialogPage(CQWorldNode* node);
    ~MenuPage_DialogPage() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    uint32_t GetClassFlag() const { return 0; }
    // The page base's Init, then the four button records.
    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    // The texts' placeholders are unbound, then the page base's shutdown.
    void Shutdown() override;

    virtual void SetDialogKey(int32_t key, int32_t customId);
    // The texts, the shown buttons linked in order, and the highlight on the default button
    // (else the first shown one) for the user, unless a pointer drives the menus.
    virtual void SetContents(const DialogContents& contents, ScreenDialogTextProvider formatter,
                             void* formatterContext, int32_t defaultButton, CUser* user);
    // 0 for an index outside 0 to 3.
    virtual int32_t IsButtonShown(int32_t index) const;

    int32_t DialogKey() const { return key_; }
    int32_t CustomId() const { return customId_; }
    const Button& ButtonAt(uint32_t index) const { return buttons_[index]; }

private:
    int32_t key_ = 37;
    int32_t customId_ = 0;
    Button buttons_[kDialogButtonCount];
    // The shown dialog's formatter, which all six of its texts share.
    DialogFormatterBinding formatter_;
    korvex::overlay::BehaviourStringOverlay* title_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* body_ = nullptr;
};

// The page when the behaviour is a dialog page, else null.
MenuPage_DialogPage* AsDialogPage(CQBehaviour* behaviour);

} // namespace korvex::framework::menu
