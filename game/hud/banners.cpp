#include "game/hud/banners.h"

#include "engine/designer/entity_class.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/menu/menu_user_hooks.h"
#include "game/world/designer_values.h"
#include "platform/kernel/base/name_hash.h"

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

namespace {

constexpr int kStageSetUp = 2;
constexpr int kStageBanner = 8;

bool Usable(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

// The next sibling, or null when the ring of siblings comes back to the first.
CQWorldNode* NextOf(CQWorldNode* node, const CQWorldNode* first)
{
    CQWorldNode* next = Usable(node) ? node->NextSibling().Resolve() : nullptr;
    return Usable(next) && !(next->Handle() == first->Handle()) ? next : nullptr;
}

BehaviourStringOverlay* TextOn(CQWorldNode* node)
{
    BehaviourOverlay* overlay = Usable(node) ? korvex::overlay::NodeOverlay(node) : nullptr;
    return overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId())
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

} // namespace

uint32_t CScrollTextBanner::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CScrollTextBanner::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralPlainBehaviour::IsA(typeId);
}

int CScrollTextBanner::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralPlainBehaviour::Notify(world, stage);
    if (stage != kStageBanner)
        return result;
    data = ScrollTextBannerData{};
    if (CQEntityClass* record = GetEntityInstance(true)) {
        ReadDesignerField(record, kBannerTextKey, kTypeAssetAttribute, &data.bannerText, sizeof data.bannerText);
        ReadDesignerField(record, kShowSecondTextKey, kTypeByteBool, &data.showSecondText, sizeof data.showSecondText);
    }
    CQWorldNode* first = Usable(node) ? node->FirstChild().Resolve() : nullptr;
    CQWorldNode* second = Usable(first) ? NextOf(first, first) : nullptr;
    CQWorldNode* third = Usable(second) ? NextOf(second, first) : nullptr;
    firstText = TextOn(second);
    secondText = TextOn(third);
    auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(data.bannerText.assetHash));
    if (firstText != nullptr && secondText != nullptr && table != nullptr) {
        firstText->SetStringTable(table, data.bannerText.attributeHash, 0);
        secondText->SetStringTable(table, data.bannerText.attributeHash, 0);
    }
    if (secondText != nullptr)
        third->Show(data.showSecondText != 0 ? 1 : 0, 1);
    return result;
}

uint32_t CIconifiedInstructionBanner::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CIconifiedInstructionBanner::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralPlainBehaviour::IsA(typeId);
}

int CIconifiedInstructionBanner::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralPlainBehaviour::Notify(world, stage);
    if (stage == kStageSetUp) {
        instructionTable = nullptr;
        if (CQEntityClass* record = GetEntityInstance(true))
            ReadDesignerField(record, kInstructionTableKey, kTypeDataTable, &instructionTable, sizeof instructionTable);
    }
    return result;
}

void CIconifiedInstructionBanner::OnSectorRefresh()
{
    CWendralPlainBehaviour::OnSectorRefresh();
    if (state == 1)
        state = 0;
}
