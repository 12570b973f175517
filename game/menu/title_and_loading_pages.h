#pragma once
// The game's two pages over the framework's title and transition pages. The title page is the
// framework's press-start page under the game's class name. The transition loading page shows a
// loading text while a level loads and, for a solo level started from the level selection, the
// information panel of the level's game mode (its picture on a 3D panel and its text), which the
// player leaves with accept once loading has finished; the first time a mode's information is
// shown from a save slot it holds the player at least three seconds.

#include "engine/registry/value_layout.h"
#include "framework/menu/title_page.h"
#include "framework/transitions/transition_page.h"

#include <cstdint>

class CQResource;
class CQWorldNode;
struct bdMaterialInstance;

namespace korvex::overlay {
class BehaviourOverlay;
}

class CWendral_MenuPage_TitlePage : public korvex::framework::menu::MenuPage_TitlePage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_TitlePage";
    explicit CWendral_MenuPage_TitlePage(CQWorldNode* node) : MenuPage_TitlePage(node) {}
};

// The page that holds the game modes' information rows (the how-to-play page).
constexpr uint32_t kModeInfoPageId = 23;
// At most this many rows of its table are searched.
constexpr int32_t kModeInfoRowsSearched = 16;
// The least time the first showing of a mode's information stays up.
constexpr float kModeInfoFirstShowSeconds = 3.0f;
// The input kind that leaves the panel.
constexpr int32_t kLoadingInputAccept = 4;
// The 3D panel's material that takes the mode picture: the third of its model's set.
constexpr int32_t kPanelPictureMaterial = 2;

// One row of the mode information table: the mode's picture, its text (string table and id)
// and the mode-information index it stands for.
struct ModeInfoRow {
    CQResource* picture = nullptr;
    AssetAttributeValue text = {};
    int32_t modeIndex = 0;
};

// What the page's designer data names, resolved by whoever builds the page: the two panel
// overlays, the overlay shown with the mode information, the 3D panel node, the animation its
// model plays (the second word is the animation id), the loading and the continue texts (string
// table and id each), and the rows of the information page's table.
struct TransitionLoadingParts {
    CQWorldNode* panelOverlays[2] = {};
    CQWorldNode* infoOverlay = nullptr;
    CQWorldNode* panelNode = nullptr;
    AssetAttributeValue panelAnimation = {};
    AssetAttributeValue loadingText = {};
    AssetAttributeValue continueText = {};
    const ModeInfoRow* modeInfoRows = nullptr;
    int32_t modeInfoRowCount = 0;
};

class CWendral_MenuPage_TransitionLoading : public korvex::framework::menu::MenuPage_TransitionPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_TransitionLoading";

    explicit CWendral_MenuPage_TransitionLoading(CQWorldNode* node);
    ~CWendral_MenuPage_TransitionLoading() override;

    void OnSectorUpdate() override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    // The transition page's listener, which also hears the loading's end; the page's text
    // overlays are found under its node.
    void RegisterEventListener() override;
    void Shutdown() override;

    // Before the listener is registered: what the designer data names.
    void SetParts(const TransitionLoadingParts& parts) { parts_ = parts; }

    bool Active() const { return active_; }
    bool Exited() const { return exited_; }
    bool Loaded() const { return loaded_; }
    bool ShowingInfo() const { return showing_; }
    bool Waiting() const { return waiting_; }
    float Elapsed() const { return elapsed_; }
    float MinimumDisplayTime() const { return minimum_; }
    CQResource* CurrentPicture() const { return picture_; }
    korvex::overlay::BehaviourOverlay* ModeText() const { return modeText_; }
    korvex::overlay::BehaviourOverlay* StatusText() const { return statusText_; }
    bdMaterialInstance* PanelMaterial() const { return panelMaterial_; }

private:
    static void OnDisplayed(const Delegate* message, void* context);
    static void OnLoadFinished(const Delegate* message, void* context);
    void Displayed(const korvex::framework::transition::CTransition* transition);
    void LoadFinished();
    void Leave();
    void ShowModePanel();
    void LeaveLoading();

    TransitionLoadingParts parts_;
    korvex::overlay::BehaviourOverlay* modeText_ = nullptr;
    korvex::overlay::BehaviourOverlay* statusText_ = nullptr;
    CQResource* picture_ = nullptr;
    bdMaterialInstance* panelMaterial_ = nullptr;
    float elapsed_ = 0.0f;
    float minimum_ = 0.0f;
    bool active_ = false;
    bool exited_ = false;
    bool loaded_ = false;
    bool showing_ = false;
    bool waiting_ = false;
    bool joined_ = false;
};
