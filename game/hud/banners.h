#pragma once
// Two banners set up from designer data, with no frame work of their own: the scrolling text
// banner fills its two text overlays (its node's second and third children) from a string
// table entry and shows the second one when asked; the iconified instruction banner keeps its
// table of instruction icons, which its designer overlays draw.

#include "engine/registry/value_layout.h"
#include "game/world/game_behaviours.h"

#include <cstdint>

class CQEntityClassList;
namespace korvex::overlay {
class BehaviourStringOverlay;
} // namespace korvex::overlay

// The keys of `ScrollTextBanner`.
constexpr uint32_t kBannerTextKey = 0x6c698d60;      // BannerText (AssetAttribute)
constexpr uint32_t kShowSecondTextKey = 0xbd69c74e;  // ShowSecondText (ByteBool)
// The key of `IconifiedInstructionBanner`.
constexpr uint32_t kInstructionTableKey = 0x29228560;  // InstructionTable (DataTable)

struct ScrollTextBannerData {
    // The string table's name hash and the entry's key.
    AssetAttributeValue bannerText{0, 0};
    uint8_t showSecondText = 0;
};

class CScrollTextBanner : public CWendralPlainBehaviour {
public:
    static constexpr char kClassName[] = "CScrollTextBanner";
    explicit CScrollTextBanner(CQWorldNode* node) : CWendralPlainBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 8, after the base's: the record, the two overlays, their text and the second one's
    // visibility.
    int Notify(CQMode_World* world, int stage) override;

    ScrollTextBannerData data;
    korvex::overlay::BehaviourStringOverlay* firstText = nullptr;
    korvex::overlay::BehaviourStringOverlay* secondText = nullptr;
};

class CIconifiedInstructionBanner : public CWendralPlainBehaviour {
public:
    static constexpr char kClassName[] = "CIconifiedInstructionBanner";
    explicit CIconifiedInstructionBanner(CQWorldNode* node) : CWendralPlainBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2: the instruction table.
    int Notify(CQMode_World* world, int stage) override;
    // The first refresh ends the state of a banner just made.
    void OnSectorRefresh() override;

    CQEntityClassList* instructionTable = nullptr;
    // 1 from construction until the first refresh.
    int32_t state = 1;
    uint8_t shown = 0;
};
