#pragma once
// The connection quality of one lobby player as one of four pictures (no value, good, medium,
// poor), chosen from the player's measured latency by two exclusive limits. A lobby row hands
// the display its player and takes it away again; while a player is set the display follows
// that player's latency every update. Without a texture overlay among its node's children the
// display does nothing at all.

#include "framework/menu/menu_component.h"

#include <cstdint>

class CQResource;
struct OnlineUserRecord;

namespace korvex::overlay {
class BehaviourTextureOverlay;
}

namespace korvex::framework::menu {

constexpr uint32_t kLatencyDisplayClass = 0xbac144f6;  // Framework_MenuComponent_LatencyDisplay
constexpr uint32_t kLatencyNoValuePictureKey = 0x5ea6b4a3;
constexpr uint32_t kLatencyGoodPictureKey = 0xc8fcd576;
constexpr uint32_t kLatencyMediumPictureKey = 0xa52af65b;
constexpr uint32_t kLatencyPoorPictureKey = 0xe633b161;
constexpr uint32_t kLatencyGoodLimitKey = 0xf0a5cef3;
constexpr uint32_t kLatencyMediumLimitKey = 0x5e4b4334;

class MenuComponent_LatencyDisplay : public MenuComponent {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_LatencyDisplay";
    static constexpr float kFadeSeconds = 0.3f;
    static constexpr float kShownAlpha = 127.0f;
    static constexpr uint16_t kDefaultGoodLimit = 50;
    static constexpr uint16_t kDefaultMediumLimit = 150;

    explicit MenuComponent_LatencyDisplay(CQWorldNode* node);
    ~MenuComponent_LatencyDisplay() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Follows the player's latency while it has a connection record.
    void OnSectorUpdate() override;
    // The base, then the picture overlay (showing the no-value picture, faded out at once).
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;

    // The player to follow (null: none). A player shows the medium picture fading in, none
    // fades out; nothing without a picture overlay.
    void SetUser(CUser* user);
    // The picture of the latency (ms) fades in; a latency without a picture fades out.
    void ShowLatency(uint16_t latency);

    // The picture the latency calls for, null for none (an empty or unresolved field).
    CQResource* PictureFor(uint16_t latency) const;
    // Takes the pictures and limits from the designer data again (Init does; the fields are
    // resolved when the data is activated, before).
    void ReadData();
    CUser* User() const { return user_; }
    korvex::overlay::BehaviourTextureOverlay* Picture() const { return picture_; }

    // The player's connection record (its session slot's user record), null without one.
    static const OnlineUserRecord* ConnectionRecord(const CUser* user);
    // The record's latency as the display's 16-bit value: a longer one shows as the longest.
    static uint16_t LatencyOf(const OnlineUserRecord& record);

private:
    static constexpr uint32_t kNoValue = 0;
    static constexpr uint32_t kGood = 1;
    static constexpr uint32_t kMedium = 2;
    static constexpr uint32_t kPoor = 3;
    static constexpr uint32_t kPictures = 4;

    CQResource* AssetPicture(uint32_t key) const;
    void FadeTo(float alpha);

    CQResource* pictures_[kPictures] = {};
    uint16_t goodLimit_ = kDefaultGoodLimit;
    uint16_t mediumLimit_ = kDefaultMediumLimit;

    korvex::overlay::BehaviourTextureOverlay* picture_ = nullptr;
    CUser* user_ = nullptr;
    float target_ = 0.0f;  // the alpha the picture last began fading to
};

} // namespace korvex::framework::menu
