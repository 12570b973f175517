#include "framework/menu/menu_highlight.h"

#include "engine/overlays/screen_units.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursor_regions.h"
#include "framework/menu/menu_item.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

namespace {

// The node-binding stage of Notify.
constexpr int kNotifyBinding = 0;
constexpr int32_t kAnchorGridCentre = 4;

using actions::FindMenuActionSlot;
using actions::MenuActionSlot;
using actions::MenuSlotKind;

// Where a node stands in its parent: its overlay's position, else its transform's.
void NodePlacement(CQWorldNode* node, float out[2])
{
    out[0] = out[1] = 0.0f;
    if (node == nullptr)
        return;
    if (korvex::overlay::BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node)) {
        out[0] = overlay->channels.channel[kOverlayPositionX].value;
        out[1] = overlay->channels.channel[kOverlayPositionY].value;
    } else if (const Transform* transform = node->TransformField()) {
        out[0] = transform->position.x;
        out[1] = transform->position.y;
    }
}

} // namespace

HighLight::HighLight(CQWorldNode* owner)
    : BehaviourTextureOverlay(owner), targetItem(nullptr), runner(nullptr), highlightFlags(0)
{
}

uint32_t HighLight::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool HighLight::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourTextureOverlay::IsA(typeId);
}

int HighLight::Notify(CQMode_World* world, int stage)
{
    const int result = BehaviourTextureOverlay::Notify(world, stage);
    if (stage == kNotifyBinding)
        record = GetEntityInstance(true);
    return result;
}

CQEntityClass* HighLight::Data() const
{
    return record != nullptr ? record : GetEntityInstance(true);
}

CQActionListEntry* HighLight::SlotList(uint32_t slot) const
{
    const MenuActionSlot found = FindMenuActionSlot(Data(), MenuSlotKind::Highlight, slot);
    return found.list != nullptr ? *found.list : nullptr;
}

int HighLight::RunSlot(uint32_t slot)
{
    CQActionListEntry* list = SlotList(slot);
    if (list == nullptr || runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
    return runner->Run(list, context, 0);
}

void HighLight::SetTarget(MenuItem* item)
{
    if (item != nullptr)
        targetItem = item;
}

void HighLight::RunBindList()
{
    RunSlot(kHighLightOnBind);
}

void HighLight::RunMoveList()
{
    RunSlot(kHighLightOnMove);
}

void HighLight::SetShown(int shown)
{
    if (shown != 0) {
        RunSlot(kHighLightOnShow);
        highlightFlags |= kFlagShown;
    } else {
        RunSlot(kHighLightOnHide);
        highlightFlags &= uint8_t(~kFlagShown);
    }
}

void HighLight::WithdrawActionLists(CActionListRunner* releaser)
{
    if (releaser == nullptr)
        return;
    for (uint32_t slot = 0; slot < actions::kHighlightSlots; ++slot)
        if (CQActionListEntry* list = SlotList(slot))
            releaser->Withdraw(list);
}

void HighLight::UpdatePlacement(float time, int32_t mode)
{
    if (targetItem == nullptr || targetItem->node == nullptr || node == nullptr)
        return;
    CQWorldNode* itemNode = targetItem->node;
    CQWorldNode* oldParent = node->Parent().Resolve();
    if (oldParent != itemNode && itemNode != node) {
        // The highlight keeps its place on screen while its parent changes.
        float old[2] = {channels.channel[kOverlayPositionX].value, channels.channel[kOverlayPositionY].value};
        float parentAt[2];
        float itemAt[2];
        NodePlacement(oldParent, parentAt);
        NodePlacement(itemNode, itemAt);
        node->Reparent(itemNode, nullptr, 0, nullptr);
        AlterToPosition(old[0] + parentAt[0] - itemAt[0], old[1] + parentAt[1] - itemAt[1], 0.0f, 0, 0);
        UpdateNodeTransform();
    }
    // The designers' anchor is a cell of the 3 x 3 grid over the item's rectangle.
    const int32_t code = CursorRegion::GridToAnchor(FrameworkFieldOr<int32_t>(Data(), kHighLightAnchorKey,
                                                                              kAnchorGridCentre));
    const MenuItemAnchorRecord* size = targetItem->GetAnchorPosition();
    // Now below the item, the highlight places itself in the item's own space.
    CursorRegion region;
    region.width = size->width;
    region.height = size->height;
    region.centreX = targetItem->anchor[0] - targetItem->channels.channel[kOverlayPositionX].value;
    region.centreY = targetItem->anchor[1] - targetItem->channels.channel[kOverlayPositionY].value;
    float point[2];
    region.GetAnchor(code, point, 0);
    DisplayPixelsToReference(point, float(kDefaultContextWidth), float(kDefaultContextHeight));
    AlterToPosition(point[0], point[1], time, mode, 0);
}

HighLight* NodeHighLight(CQWorldNode* node)
{
    CQBehaviour* first = node != nullptr ? node->GetBehaviourAt(0) : nullptr;
    return first != nullptr && first->IsA(HighLight::GetTypeId()) ? static_cast<HighLight*>(first) : nullptr;
}

} // namespace korvex::framework::menu
