#pragma once
// The trick information page: the tricks of the Global world's "TricksParameters EC" table in a
// list, with the chosen trick's points, description and a picture or a looping demonstration
// video. While it is up the four music stream groups are paused (each pause counted, so music
// paused by others stays paused after it). A change of video takes two frames: the playing one
// is closed, the next frame opens the new one.

#include "framework/menu/menu_page.h"
#include "game/menu/information_page_fields.h"
#include "game/player/trick_table.h"

#include <cstdint>

class CQEntityClass;
class CQEntityClassList;
class CQResource;
class StringListSource;

namespace korvex::framework::menu {
class MenuItem_SingleIndexItem;
}

constexpr int32_t kTrickMusicGroups = 4;
extern const char* const kTrickMusicGroupNames[kTrickMusicGroups];
// The video's instance name, its open flags and volume.
constexpr char kTrickVideoName[] = "trickvideo";
constexpr uint32_t kTrickVideoFlags = 512;
constexpr int kTrickVideoVolume = 255;
constexpr int32_t kTrickVideoNameLength = 256;
// A vertical move (input kind 2) fades the video overlay in again.
constexpr int32_t kTrickInputVertical = 2;
constexpr float kTrickVideoFadeAlpha = 127.0f;
constexpr float kTrickVideoFadeSeconds = 0.5f;

struct TrickInformationParts {
    korvex::framework::menu::MenuItem_SingleIndexItem* list = nullptr;
    CQWorldNode* description = nullptr;
    CQWorldNode* points = nullptr;
    CQWorldNode* picture = nullptr;
    CQWorldNode* video = nullptr;
    // Null: the Global world's table.
    const CQEntityClassList* table = nullptr;
};
TrickInformationParts TrickInformationPartsFromData(CQEntityClass* data, CQWorldNode* context);

class CWendral_MenuPage_TrickInformation : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_TrickInformation";

    explicit CWendral_MenuPage_TrickInformation(CQWorldNode* node) : MenuPage(node) {}
    ~CWendral_MenuPage_TrickInformation() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    void Shutdown() override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    void Enter(int flags) override;
    void Exit(int flags) override;

    void SetParts(const TrickInformationParts& parts)
    {
        parts_ = parts;
        partsGiven_ = true;
    }

    const char* PlayingVideo() const { return playing_; }
    float RunningTime() const { return running_; }
    const StringListSource* ListSource() const { return listSource_; }
    const CQEntityClassList* Table() const { return table_; }

private:
    void FillList();
    void Refresh();

    TrickInformationParts parts_;
    bool partsGiven_ = false;
    const CQEntityClassList* table_ = nullptr;
    StringListSource* listSource_ = nullptr;
    char playing_[kTrickVideoNameLength] = {};
    float running_ = 0.0f;
};
