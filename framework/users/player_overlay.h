#pragma once
// The player overlay: shows the picture and the name of one user of the user manager's list
// through a texture overlay and a string overlay of its designer data. It follows its user's
// profile every frame and again when the profile's player changes; a user without a profile
// shows the framework's default player text and picture.

#include "engine/overlays/behaviour_overlay.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;
class UserProfile;
struct bdTexture;

namespace korvex::overlay {
class BehaviourStringOverlay;
class BehaviourTextureOverlay;
}

namespace korvex::framework::overlays {

// Designer fields of Framework_PlayerOverlay.
constexpr uint32_t kPlayerPictureKey = 0x61f5b173;  // m_playerpicture
constexpr uint32_t kPlayerTagKey = 0x8aebaaa6;      // m_playertag
constexpr uint32_t kPlayerIndexKey = 0x90d5dc71;    // m_playerindex
constexpr uint32_t kPlayerHeapKey = 0x41c208fe;     // m_heaptype
constexpr int32_t kDefaultPlayerHeap = 8;

class CPlayerOverlay : public korvex::overlay::BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::framework::overlays::CPlayerOverlay";
    static constexpr int32_t kNoPlayer = -1;
    static constexpr uint8_t kFlagNeverActive = 0x1;
    static constexpr uint8_t kFlagSecondName = 0x2;
    static constexpr uint32_t kDispatcherHandlers = 8;
    static constexpr float kShownAlpha = 127.0f;

    explicit CPlayerOverlay(CQWorldNode* node);
    ~CPlayerOverlay() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // After the overlay's, at the loaded notification: the dispatcher on the users' source,
    // the player index and the two overlays (both hidden at once). A node whose first
    // behaviour is of another overlay class gives none.
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override { RefreshPlayer(); }

    // The user's profile (none without a user) with the name in its second form or not.
    void SetProfile(CUser* user, bool secondName);
    // Follows the user at the player index; the picture for the active state when active.
    void RefreshPlayer();
    bool IsPlayerActive() const;

    int32_t playerIndex = kNoPlayer;
    korvex::overlay::BehaviourTextureOverlay* pictureOverlay = nullptr;
    korvex::overlay::BehaviourStringOverlay* tagOverlay = nullptr;
    UserProfile* profile = nullptr;
    uint8_t playerFlags = 0;
    CMessageDispatcher* dispatcher = nullptr;

private:
    static void OnPlayerChanged(const Delegate* message, void* context);
    void ShowPicture(bdTexture* picture);
};

CPlayerOverlay* PlayerOverlayOf(CQBehaviour* behaviour);

} // namespace korvex::framework::overlays
