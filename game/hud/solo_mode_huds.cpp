#include "game/hud/solo_mode_huds.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/modes/solo_modes.h"
#include "game/world/designer_values.h"

#include <algorithm>
#include <cstdio>

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;

namespace {

constexpr int kStageSetUp = 2;
constexpr int kStageFind = 9;

const char* const kTrickNames[kSoloHudTrickNameCount] = {
    "Big0",     "Wendral",  "Bounce",   "Centipede",    "GetIt",      "MShape", "Pancake", "Risky",    "RopeBridge",
    "ShowOff",  "Sponge",   "Square",   "Triangle",     "Ballet",     "DoubleMoon", "PingPong", "Pursuit", "1Turn",
    "Bing",     "CrescentMoon", "JourneyMan", "StopIt", "Spike", "Cut", "Hit", "Trick",
};

bool Usable(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

// Narrow text widened unit by unit; the HUD's texts are ASCII.
void Widen(const char* from, char16_t* out, int size)
{
    int i = 0;
    for (; i < size - 1 && from[i] != 0; ++i)
        out[i] = char16_t(static_cast<unsigned char>(from[i]));
    out[i] = 0;
}

} // namespace

const char* SoloHudTrickName(int32_t trickId)
{
    return trickId >= 0 && trickId < kSoloHudTrickNameCount ? kTrickNames[trickId] : nullptr;
}

int SoloHudCountText(char16_t* out, int size, const char* format, int32_t count, int32_t target)
{
    if (out == nullptr || size <= 0)
        return 0;
    // Raised first, lowered second: a target below 0 wins, as the mode's values say.
    const int32_t shown = std::min(std::max(count, 0), target);
    char narrow[kSoloHudTextLength];
    const int written = std::snprintf(narrow, sizeof narrow, format, int(shown), int(target));
    if (written < 0) {
        out[0] = 0;
        return 0;
    }
    Widen(narrow, out, size);
    int length = 0;
    while (out[length] != 0)
        ++length;
    return length;
}

CGameModeSoloHud::~CGameModeSoloHud()
{
    gameStart_.Release();
    levelComplete_.Release();
}

uint32_t CGameModeSoloHud::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CGameModeSoloHud::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CGameModeSoloHud::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageSetUp) {
        record_ = GetEntityInstance(true);
        SubscribeGameEvent("OnGameStart", &gameStart_, &OnGameStart, this);
        SubscribeGameEvent("OnLevelComplete", &levelComplete_, &OnLevelComplete, this);
    } else if (stage == kStageFind) {
        CQWorldNode* first = Usable(node) ? node->FirstChild().Resolve() : nullptr;
        CQBehaviour* set = Usable(first) ? first->GetBehaviour(kBehaviourKindOverlaySet) : nullptr;
        overlaySet_ = set != nullptr && set->IsA(BehaviourOverlaySet::GetTypeId())
                          ? static_cast<BehaviourOverlaySet*>(set)
                          : nullptr;
        text_ = nullptr;
        NodeValue value{0, 0, nullptr};
        if (ReadDesignerField(record_, kSoloHudProgressTextKey, kTypeNode, &value, sizeof value)) {
            CQWorldNode* textNode = DesignerNodeOf(&value, node);
            BehaviourOverlay* overlay = Usable(textNode) ? korvex::overlay::NodeOverlay(textNode) : nullptr;
            if (overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId()))
                text_ = static_cast<BehaviourStringOverlay*>(overlay);
        }
        ShowSet(false);
        mode_ = FindMode();
    }
    return result;
}

void CGameModeSoloHud::OnSectorUpdate()
{
    if (mode_ != nullptr && text_ != nullptr)
        Refresh();
}

bool CGameModeSoloHud::IsOwnMode(const CQBehaviour* behaviour) const
{
    return behaviour != nullptr && behaviour->IsA(CWendralGameModeSoloGeneric::GetTypeId());
}

void CGameModeSoloHud::ShowText(const char16_t* text)
{
    if (text_ != nullptr)
        text_->SetText(text);
}

void CGameModeSoloHud::OnGameStart(const char*, const char*, const void*, void* context)
{
    static_cast<CGameModeSoloHud*>(context)->ShowSet(true);
}

void CGameModeSoloHud::OnLevelComplete(const char*, const char*, const void*, void* context)
{
    static_cast<CGameModeSoloHud*>(context)->ShowSet(false);
}

void CGameModeSoloHud::ShowSet(bool show)
{
    CQWorldNode* setNode = overlaySet_ != nullptr ? overlaySet_->node : nullptr;
    if (Usable(setNode))
        setNode->Show(show ? 1 : 0, 1);
}

CWendralGameModeSoloGeneric* CGameModeSoloHud::FindMode() const
{
    CQSector* sector = Usable(node) ? node->Sector() : nullptr;
    CQWorldNode* modeNode = sector != nullptr ? sector->FindNodeOfClass(HashName(ModeClass()), 0, nullptr) : nullptr;
    CQBehaviour* behaviour = Usable(modeNode) ? modeNode->GetBehaviour(kBehaviourKindRefPoint) : nullptr;
    return IsOwnMode(behaviour) ? static_cast<CWendralGameModeSoloGeneric*>(behaviour) : nullptr;
}

void CGameModeSoloCountHud::Refresh()
{
    const int32_t count = Mode()->Progress();
    if (count == lastShown_)
        return;
    char16_t text[kSoloHudTextLength];
    SoloHudCountText(text, kSoloHudTextLength, Format(), count, Mode()->Target());
    ShowText(text);
    lastShown_ = count;
}

uint32_t CGameModeSoloSurvivalHud::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CGameModeSoloSurvivalHud::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CGameModeSoloHud::IsA(typeId);
}

uint32_t CGameModeSoloTricksHud::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CGameModeSoloTricksHud::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CGameModeSoloHud::IsA(typeId);
}

bool CGameModeSoloTricksHud::IsOwnMode(const CQBehaviour* behaviour) const
{
    return behaviour != nullptr && behaviour->IsA(CWendralGameModeSoloTricks::GetTypeId());
}

void CGameModeSoloTricksHud::Refresh()
{
    const auto* tricks = static_cast<const CWendralGameModeSoloTricks*>(Mode());
    const int32_t count = tricks->TrickCount();
    if (count <= 0) {
        // No trick to name: min(index, count - 1) would read before the list.
        if (!cleared_)
            ShowText(nullptr);
        cleared_ = true;
        return;
    }
    const int32_t id = tricks->TrickId(std::min(std::max(tricks->NextTrickIndex(), 0), count - 1));
    if (id == lastShown_)
        return;
    char16_t text[kSoloHudTextLength];
    const char* name = SoloHudTrickName(id);
    Widen(name != nullptr ? name : "", text, kSoloHudTextLength);
    ShowText(text);
    lastShown_ = id;
}
