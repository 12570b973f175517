#include "framework/menu/menu_item_container.h"

#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_item.h"
#include "maths/animated_float.h"
#include "maths/dispatcher.h"
#include "maths/transform.h"

#include <cmath>
#include <cstring>

namespace korvex::framework::menu {

namespace {

constexpr int kGatherByClass = 50;
constexpr int kNonExact = 0;
constexpr uint32_t kListenerHandlers = 3;
constexpr uint32_t kOpposite[kMenuDirections] = {1, 0, 3, 2};
// The link each direction or relayout kind names.
constexpr uint32_t kKindLink[5] = {1, 0, 1, 2, 3};
// The links along which gap kinds 1-4 close the gap.
constexpr uint32_t kGapLink[4] = {1, 0, 3, 2};
constexpr float kNoNeighbour = 1e11f;

bool Flag(const MenuItem* item, uint32_t key)
{
    return item != nullptr && FrameworkFieldOr<uint8_t>(item->Data(), key, 0) != 0;
}

int32_t g_menuPointerMode = kMenuPointerUndecided;

} // namespace

int32_t& MenuPointerMode()
{
    return g_menuPointerMode;
}

MenuItemContainer::MenuItemContainer(int32_t heapId)
    : params_(GetFrameworkAllocParams(heapId)), items_(*params_), heapId_(heapId)
{
}

MenuItemContainer::~MenuItemContainer()
{
    if (listener_ != nullptr) {
        if (eventSource_ != nullptr)
            eventSource_->RemoveListener(listener_);
        delete listener_;
        listener_ = nullptr;
    }
}

void MenuItemContainer::ItemPosition(const MenuItem* item, float out[2])
{
    out[0] = out[1] = 0.0f;
    if (item == nullptr)
        return;
    if (item->node != nullptr && !item->node->IsNone() && item->node->TransformField() != nullptr) {
        out[0] = item->node->TransformField()->position.x;
        out[1] = item->node->TransformField()->position.y;
        return;
    }
    out[0] = item->channels.channel[kOverlayPositionX].value;
    out[1] = item->channels.channel[kOverlayPositionY].value;
}

void MenuItemContainer::MoveItem(MenuItem* item, float x, float y)
{
    if (item == nullptr)
        return;
    if (item->node != nullptr && !item->node->IsNone() && item->node->TransformField() != nullptr) {
        Transform* transform = item->node->TransformField();
        transform->SetPositionXYZ(x, y, transform->position.z);
    }
    SetAnimatedFloat(&item->channels.channel[kOverlayPositionX], x, 0);
    SetAnimatedFloat(&item->channels.channel[kOverlayPositionY], y, 0);
    item->GetAnchorPosition();
}

bool MenuItemContainer::Contains(const MenuItem* item) const
{
    for (uint32_t i = 0; i < items_.Count(); ++i)
        if (items_[i] == item)
            return true;
    return false;
}

MenuItem* MenuItemContainer::Link(const MenuItem* item, uint32_t direction) const
{
    if (item == nullptr || direction >= kMenuDirections)
        return nullptr;
    CQWorldNode* target = ResolveFrameworkNodeField(item->Data(), kMenuItemLinkKeys[direction], item->node);
    if (target == nullptr || !target->IsOfClass(kMenuItemClass, kNonExact))
        return nullptr;
    // An item of the same page: one below the page's node (or, before the items are collected
    // from one, one of the list).
    MenuItem* linked = NodeMenuItem(target);
    if (linked == nullptr)
        return nullptr;
    if (pageNode_ != nullptr)
        return IsNodeDescendantOf(target, pageNode_) ? linked : nullptr;
    return Contains(linked) ? linked : nullptr;
}

void MenuItemContainer::SetLink(MenuItem* item, uint32_t direction, MenuItem* target)
{
    if (item == nullptr || direction >= kMenuDirections)
        return;
    uint8_t* field = FindFrameworkField(item->Data(), kMenuItemLinkKeys[direction]);
    if (field == nullptr)
        return;
    NodeValue value{};
    std::memcpy(&value, field, sizeof(value));
    PointNodeValueAt(&value, target != nullptr ? target->node : nullptr);
    std::memcpy(field, &value, sizeof(value));
}

void MenuItemContainer::CollectItems(CQWorldNode* pageNode, MenuItem* initial)
{
    pageNode_ = pageNode;
    if (pageNode != nullptr) {
        GatheredNodes gathered;
        GatherNodes(&gathered, nullptr, nullptr, pageNode, kMenuItemClass, kGatherByClass);
        items_.Reserve(items_.Count() + uint32_t(gathered.count));
        for (int32_t i = 0; i < gathered.count; ++i) {
            CQWorldNode* at = gathered.nodes[i];
            MenuItem* item = NodeMenuItem(at);
            if (item == nullptr || Contains(item))
                continue;
            // An item's own items belong to it.
            CQWorldNode* outer = FindAncestorNode(at, kMenuItemClass, kNonExact);
            if (outer != nullptr && outer != pageNode && IsNodeDescendantOf(outer, pageNode))
                continue;
            if (Flag(item, kMenuItemNavigationKey))
                items_.PushBack(item);
        }
    }
    current_ = initial != nullptr && initial->CursorMode() == kItemCursorOnly ? nullptr : initial;
}

void MenuItemContainer::Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource)
{
    eventSource_ = eventSource;
    if (listener_ == nullptr && eventSource_ != nullptr) {
        listener_ = new CMessageDispatcher(kListenerHandlers, params_, 0);
        listener_->AddHandler(MenuRemoveItemMessage::TypeId(), &OnRemove, this);
        listener_->AddHandler(MenuInsertItemMessage::TypeId(), &OnInsert, this);
        listener_->AddHandler(MenuReplaceItemMessage::TypeId(), &OnReplace, this);
        eventSource_->AddListener(listener_, 0);
    }
    AutoLink(1);
    for (uint32_t i = 0; i < items_.Count(); ++i)
        items_[i]->Init(menuSystem, runner, eventSource, heapId_);
    ComputeFirst();
}

uint32_t MenuItemContainer::LayoutChain(MenuItem* start, float stepX, float stepY)
{
    MenuItem* from = start != nullptr ? start : first_;
    layout_ = Layout{true, from, stepX, stepY};
    if (from == nullptr)
        return 0;
    float p[2];
    ItemPosition(from, p);
    uint32_t placed = 0;
    for (MenuItem* at = from; at != nullptr && placed <= items_.Count();) {
        MoveItem(at, p[0] + float(placed) * stepX, p[1] - float(placed) * stepY);
        ++placed;
        at = Link(at, 1);
        if (at == from)
            break;
    }
    return placed;
}

void MenuItemContainer::ApplyDefaults(const actions::MenuDefaultActions* defaults, CQBehaviour* page,
                                      int lockedSelectable)
{
    if (defaults != nullptr)
        for (uint32_t i = 0; i < items_.Count(); ++i)
            defaults->ApplyToItem(items_[i]->Data(), items_[i]->node, params_);
    page_ = page;
    if (lockedSelectable == 1)
        flags_ |= kLockedSelectable;
    else
        flags_ &= uint8_t(~kLockedSelectable);
    flags_ |= kStarted;
}

void MenuItemContainer::Shutdown()
{
    for (uint32_t i = 0; i < items_.Count(); ++i)
        items_[i]->Shutdown();
    if (listener_ != nullptr) {
        if (eventSource_ != nullptr)
            eventSource_->RemoveListener(listener_);
        delete listener_;
        listener_ = nullptr;
    }
}

int MenuItemContainer::HandleInput(CUser* controller, int32_t input, float value)
{
    return selected_ != nullptr ? selected_->HandleInput(controller, input, value) : 0;
}

int MenuItemContainer::HandleCursors(const korvex::framework::cursor::CursorList& cursors)
{
    if (selected_ == nullptr)
        return 0;
    for (int32_t c = 0; c < cursors.count; ++c) {
        korvex::framework::cursor::CCursor* cursor = cursors.cursors[c];
        if (selected_->HandleCursors(cursor != nullptr ? cursor->owner : nullptr, cursor) == 1)
            return 1;
    }
    return 0;
}

void MenuItemContainer::OnPageEnterExit(int entering, int flags)
{
    const uint32_t itemFlags = flags == 1 ? 1 : 0;
    for (uint32_t i = 0; i < items_.Count(); ++i) {
        MenuItem* item = items_[i];
        uintptr_t value = 0;
        if (item->GetStateValue(&value))
            item->SetStateValue(0, value);
        if (entering == 1)
            item->OnPageEnter(itemFlags);
        else
            item->OnPageExit(itemFlags);
    }
}

bool MenuItemContainer::Selectable(const MenuItem* item, bool allowLocked, bool allowCursorOnly) const
{
    if (item == nullptr || item->IsHidden())
        return false;
    if (item->IsCursorOnly() && !allowCursorOnly)
        return false;
    return !item->IsLocked() || allowLocked || LockedSelectable();
}

void MenuItemContainer::ComputeFirst()
{
    first_ = nullptr;
    float best[2] = {0.0f, 0.0f};
    for (uint32_t i = 0; i < items_.Count(); ++i) {
        MenuItem* item = items_[i];
        if (item->IsHidden() || item->IsCursorOnly())
            continue;
        float p[2];
        ItemPosition(item, p);
        if (first_ == nullptr || (p[0] < best[0] && p[1] < best[1])) {
            first_ = item;
            best[0] = p[0];
            best[1] = p[1];
        }
    }
}

MenuItem* MenuItemContainer::FindInDirection(MenuItem* start, uint32_t direction, bool allowLocked,
                                             bool allowCursorOnly) const
{
    if (start == nullptr || (start->IsCursorOnly() && !allowCursorOnly))
        return nullptr;
    MenuItem* at = start;
    for (uint32_t steps = 0;; ++steps) {
        MenuItem* next = Link(at, direction);
        if (next == nullptr)
            return start;
        if (Selectable(next, allowLocked, allowCursorOnly))
            return next;
        if (next == start)
            return start;
        if (steps > items_.Count())
            return nullptr;
        at = next;
    }
}

MenuItem* MenuItemContainer::FindNextSelectable(MenuItem* item, MenuItem* comingFrom) const
{
    uint32_t direction = 1;
    bool found = false;
    for (uint32_t d = 0; d < kMenuDirections && comingFrom != nullptr; ++d) {
        if (Link(comingFrom, d) == item) {
            direction = d;
            found = true;
            break;
        }
    }
    MenuItem* r = FindInDirection(item, direction, false, true);
    if (!Selectable(r, false, true) && !found)
        r = FindInDirection(item, 2, false, true);
    return r == item ? nullptr : r;
}

void MenuItemContainer::Post(const Delegate& message)
{
    if (eventSource_ != nullptr)
        eventSource_->Broadcast(&message, 1);
}

int MenuItemContainer::SetHighlight(MenuItem* item, CUser* controller, int32_t kind)
{
    if (controller == nullptr)
        return 0;
    return HighlightSlot(item, kind);
}

int MenuItemContainer::HighlightSlot(MenuItem* item, int32_t kind)
{
    if (item == nullptr) {
        if (selected_ != nullptr)
            selected_->Deselect(0);
        return 1;
    }
    if (!Selectable(item, true, true))
        item = FindNextSelectable(item, selected_);
    MenuItem* before = selected_;
    selected_ = item;
    if (before != nullptr && before != item)
        before->Deselect(0);
    if (item != before) {
        if (item != nullptr) {
            uint32_t flags = before == nullptr ? kSelectAlone : 0;
            if (kind >= 0 && kind < int32_t(kMenuDirections))
                flags |= kSelectAlongLink0 << kind;
            item->Select(flags);
        }
        Post(MenuSelectionChangedMessage(item));
        Post(MenuSelectionSetChangedMessage());
    }
    if (item != nullptr)
        previous_ = selected_;
    return 1;
}

void MenuItemContainer::StoreSelection(MenuItem* before, MenuItem* after)
{
    selected_ = after;
    if (before == after)
        return;
    Post(MenuSelectionChangedMessage(after));
    if (after != nullptr && !after->IsCursorOnly())
        previous_ = after;
    else if (before != nullptr && !before->IsCursorOnly())
        previous_ = before;
    Post(MenuSelectionSetChangedMessage());
}

void MenuItemContainer::SelectItems(MenuItem* const* items)
{
    MenuItem* item = items != nullptr ? items[0] : nullptr;
    if (item != nullptr)
        item->Select(kSelectDirect | kSelectAlone);
    MenuItem* before = selected_;
    if (before != nullptr && before != item)
        before->Deselect(0);
    StoreSelection(before, item);
}

void MenuItemContainer::MoveSelection(CUser* controller, int32_t direction)
{
    if (direction < 0 || direction >= int32_t(kMenuDirections))
        return;
    MenuItem* start = selected_;
    if (start == nullptr || start->IsCursorOnly())
        start = previous_;
    if (start == nullptr) {
        start = current_;
        if (start == nullptr || start->IsHidden())
            start = first_;
    }
    MenuItem* r = FindInDirection(start, uint32_t(direction), false, false);
    if (r != nullptr && r != selected_)
        SetHighlight(r, controller, direction);
}

void MenuItemContainer::MakeCurrent(int clear, int madeCurrent)
{
    MenuItem* before = selected_;
    if (clear == 1) {
        if (before != nullptr)
            before->Deselect(0);
        selected_ = nullptr;
        return;
    }
    MenuItem* candidate = selected_ != nullptr ? selected_ : current_;
    for (uint32_t i = 0; candidate == nullptr && i < items_.Count(); ++i)
        if (Selectable(items_[i], false, false))
            candidate = items_[i];
    if (candidate != nullptr && !Selectable(candidate, false, true))
        candidate = FindNextSelectable(candidate, nullptr);
    if (candidate != nullptr)
        candidate->Select(madeCurrent == 1 ? kSelectMadeCurrent : 0);
    if (before != nullptr && before != candidate)
        before->Deselect(0);
    StoreSelection(before, candidate);
}

void MenuItemContainer::RevalidateSelection()
{
    if (selected_ == nullptr)
        return;
    if (!Selectable(selected_, false, true) || selected_->IsLockChanged())
        HighlightSlot(selected_, kHighlightNoMove);
}

void MenuItemContainer::RefreshItems(int reselect)
{
    for (uint32_t i = 0; i < items_.Count(); ++i)
        items_[i]->RefreshItem();
    if (reselect == 1) {
        if (selected_ != nullptr)
            selected_->Deselect(0);
        selected_ = nullptr;
    }
}

void MenuItemContainer::AnnounceLocks()
{
    for (uint32_t i = 0; i < items_.Count(); ++i)
        if (items_[i]->IsLocked())
            items_[i]->OnLocked();
}

void MenuItemContainer::SetUser(CUser* user)
{
    for (uint32_t i = 0; i < items_.Count(); ++i)
        items_[i]->SetUser(user);
}

MenuItem* MenuItemContainer::FindItemById(uint32_t id) const
{
    for (uint32_t i = 0; i < items_.Count(); ++i)
        if (items_[i]->itemId == id)
            return items_[i];
    return nullptr;
}

bool MenuItemContainer::IsHighlighted(const MenuItem* item) const
{
    return item != nullptr && item == selected_;
}

void MenuItemContainer::SetItemStateValue(MenuItem* item, int flag, uintptr_t value)
{
    if (item != nullptr)
        item->SetStateValue(flag, value);
}

void MenuItemContainer::AutoLink(int wrap)
{
    const uint32_t count = items_.Count();
    // Each item's place and initial hide, read once: every item is a candidate of every other.
    struct Candidate {
        float x, y;
        bool hidden;
    };
    CQArray<Candidate> candidates(*params_);
    candidates.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        float p[2];
        ItemPosition(items_[i], p);
        candidates.PushBack(Candidate{p[0], p[1], Flag(items_[i], kMenuItemInitiallyHiddenKey)});
    }
    for (uint32_t i = 0; i < count && candidates.Count() == count; ++i) {
        MenuItem* item = items_[i];
        if (candidates[i].hidden) {
            for (uint32_t d = 0; d < kMenuDirections; ++d)
                SetLink(item, d, nullptr);
            continue;
        }
        if (!Flag(item, kMenuItemAutoLinkKey))
            continue;
        const float cone = FrameworkFieldOr<float>(item->Data(), kMenuItemLinkConeKey, 0.0f);
        const float limit = std::sin(cone) / 2.0f;
        const float p[2] = {candidates[i].x, candidates[i].y};
        for (uint32_t d = 0; d < kMenuDirections; ++d) {
            if (Link(item, d) != nullptr)
                continue;
            const float e = d == 0 ? 1.0f : d == 1 ? -1.0f : 0.0f;
            MenuItem* nearest = nullptr;
            float nearestDistance = kNoNeighbour;
            for (uint32_t j = 0; j < count; ++j) {
                MenuItem* other = items_[j];
                if (other == item || candidates[j].hidden)
                    continue;
                const float q[2] = {candidates[j].x, candidates[j].y};
                const float dx = q[0] - p[0];
                const float dy = q[1] - p[1];
                if ((d == 2 && !(q[0] < p[0])) || (d == 3 && q[0] < p[0]))
                    continue;
                const float distance = std::sqrt(dx * dx + dy * dy);
                if (!(distance > 0.0f))
                    continue;
                if (!(std::fabs(e - dy / distance) < limit))
                    continue;
                if (distance < nearestDistance) {
                    nearestDistance = distance;
                    nearest = other;
                }
            }
            if (nearest != nullptr)
                SetLink(item, d, nearest);
        }
    }
    if (wrap != 1)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        MenuItem* item = items_[i];
        if (!Flag(item, kMenuItemAutoLinkKey) || !Flag(item, kMenuItemWrapLinksKey) ||
            Flag(item, kMenuItemInitiallyHiddenKey))
            continue;
        for (uint32_t d = 0; d < kMenuDirections; ++d) {
            const uint32_t o = kOpposite[d];
            MenuItem* neighbour = Link(item, o);
            if (Link(item, d) != nullptr || neighbour == nullptr)
                continue;
            MenuItem* end = neighbour;
            bool ring = false;
            for (uint32_t steps = 0; steps <= count; ++steps) {
                MenuItem* next = Link(end, o);
                if (next == nullptr)
                    break;
                if (next == neighbour) {
                    ring = true;
                    break;
                }
                end = next;
            }
            if (ring) {
                SetLink(item, o, nullptr);
            } else {
                SetLink(item, d, end);
                SetLink(end, o, item);
            }
        }
    }
}

MenuItem* MenuItemContainer::ChainEnd(MenuItem* from, uint32_t direction) const
{
    MenuItem* at = from;
    for (uint32_t steps = 0; at != nullptr && steps <= items_.Count(); ++steps) {
        MenuItem* next = Link(at, direction);
        if (next == nullptr || next == from)
            break;
        at = next;
    }
    return at;
}

void MenuItemContainer::RemoveItem(MenuItem* item, int32_t gapKind)
{
    if ((flags_ & kStarted) == 0 || !Contains(item) || item->IsHidden())
        return;
    item->SetHidden(1);
    if (gapKind >= 1 && gapKind <= 4) {
        const uint32_t along = kGapLink[gapKind - 1];
        MenuItem* stop = (gapKind == 2 || gapKind == 4) ? Link(first_, gapKind == 2 ? 0 : 2) : nullptr;
        // The chain after the item, then each moves into its predecessor's place, from the back.
        MenuItem* chain[kMenuItemsMax + 1];
        uint32_t length = 0;
        chain[length++] = item;
        for (MenuItem* at = item; length <= items_.Count() && length < kMenuItemsMax + 1;) {
            MenuItem* next = Link(at, along);
            if (next == nullptr || next == item)
                break;
            chain[length++] = next;
            if (next == stop)
                break;
            at = next;
        }
        for (uint32_t k = length; k-- > 1;) {
            float p[2];
            ItemPosition(chain[k - 1], p);
            MoveItem(chain[k], p[0], p[1]);
        }
    }
    // The selection moves on while the item still has its links to follow, whether or not a
    // controller moved it before (the page's one slot is everybody's).
    if (item == selected_)
        HighlightSlot(item, kHighlightNoMove);
    for (uint32_t d = 0; d < kMenuDirections; ++d) {
        MenuItem* onward = Link(item, d);
        for (uint32_t i = 0; i < items_.Count(); ++i) {
            MenuItem* other = items_[i];
            if (other != item && Link(other, d) == item)
                SetLink(other, d, onward == item ? nullptr : onward);
        }
    }
    for (uint32_t d = 0; d < kMenuDirections; ++d)
        SetLink(item, d, nullptr);
    ComputeFirst();
    if (current_ == item)
        current_ = first_;
}

void MenuItemContainer::PositionInserted(MenuItem* item, MenuItem* anchor, int32_t directionKind,
                                         int32_t relayoutKind)
{
    const uint32_t d = kKindLink[directionKind];
    const uint32_t e = kKindLink[relayoutKind];
    const uint32_t o = kOpposite[d];
    MenuItem* end = ChainEnd(first_, relayoutKind == 3 || relayoutKind == 4 ? 3 : 1);
    MenuItem* q = anchor;
    if (directionKind == relayoutKind) {
        q = Link(anchor, d);
        if ((anchor == first_ && (directionKind == 1 || directionKind == 3)) ||
            (anchor == end && (directionKind == 2 || directionKind == 4)))
            q = nullptr;
    }
    if (q == nullptr) {
        MenuItem* behind = Link(anchor, o);
        if (behind == nullptr)
            return;
        float a[2], b[2];
        ItemPosition(anchor, a);
        ItemPosition(behind, b);
        MoveItem(item, a[0] + (a[0] - b[0]), a[1] + (a[1] - b[1]));
        return;
    }
    MenuItem* r = Link(q, o);
    bool reversed = false;
    if ((q == first_ && r == end) || (q == end && r == first_)) {
        r = Link(q, d);
        reversed = true;
    }
    float qp[2], rp[2];
    ItemPosition(q, qp);
    ItemPosition(r != nullptr ? r : q, rp);
    float step[2] = {directionKind == relayoutKind ? qp[0] - rp[0] : rp[0] - qp[0],
                     directionKind == relayoutKind ? qp[1] - rp[1] : rp[1] - qp[1]};
    if (reversed) {
        step[0] = -step[0];
        step[1] = -step[1];
    }
    MoveItem(item, qp[0], qp[1]);
    MenuItem* last = (e == 0 || e == 2) ? first_ : ChainEnd(q, e);
    MenuItem* at = q;
    for (uint32_t steps = 0; at != nullptr && steps <= items_.Count(); ++steps) {
        float p[2];
        ItemPosition(at, p);
        MoveItem(at, p[0] + step[0], p[1] + step[1]);
        if (at == last)
            break;
        MenuItem* next = Link(at, e);
        if (next == nullptr || next == q)
            break;
        at = next;
    }
}

void MenuItemContainer::InsertItem(MenuItem* item, MenuItem* anchor, int32_t directionKind, int32_t relayoutKind)
{
    if ((flags_ & kStarted) == 0 || !Contains(item) || !item->IsHidden() || item == anchor)
        return;
    if (anchor != nullptr && (!Contains(anchor) || anchor->IsHidden()))
        return;
    if (directionKind < 0 || directionKind > 4 || relayoutKind < 0 || relayoutKind > 4)
        return;
    item->SetHidden(0);
    if (relayoutKind != 0 && anchor != nullptr)
        PositionInserted(item, anchor, directionKind, relayoutKind);
    const uint32_t d = kKindLink[directionKind];
    const uint32_t o = kOpposite[d];
    if (anchor == nullptr) {
        for (uint32_t k = 0; k < kMenuDirections; ++k)
            SetLink(item, k, item);
    } else {
        for (uint32_t i = 0; i < items_.Count(); ++i) {
            MenuItem* other = items_[i];
            if (other != item && Link(other, o) == anchor) {
                SetLink(other, o, item);
                SetLink(item, d, other);
            }
        }
        SetLink(anchor, d, item);
        SetLink(item, o, anchor);
    }
    ComputeFirst();
    uint32_t selectable = 0;
    for (uint32_t i = 0; i < items_.Count(); ++i)
        selectable += Selectable(items_[i], false, false) ? 1 : 0;
    if (selectable == 1 && MenuPointerMode() == kMenuPointerPad)
        HighlightSlot(item, kHighlightNoMove);
}

void MenuItemContainer::ReplaceItem(MenuItem* oldItem, MenuItem* newItem)
{
    if ((flags_ & kStarted) == 0 || oldItem == newItem || !Contains(oldItem) || !Contains(newItem) ||
        oldItem->IsHidden() || !newItem->IsHidden())
        return;
    const bool wasSelected = oldItem == selected_;
    oldItem->SetHidden(1);
    newItem->SetHidden(0);
    MenuItem* links[kMenuDirections];
    for (uint32_t d = 0; d < kMenuDirections; ++d) {
        links[d] = Link(oldItem, d);
        for (uint32_t i = 0; i < items_.Count(); ++i)
            if (items_[i] != oldItem && Link(items_[i], d) == oldItem)
                SetLink(items_[i], d, newItem);
    }
    for (uint32_t d = 0; d < kMenuDirections; ++d) {
        SetLink(newItem, d, links[d] == oldItem ? newItem : links[d]);
        SetLink(oldItem, d, nullptr);
    }
    float p[2];
    ItemPosition(oldItem, p);
    MoveItem(newItem, p[0], p[1]);
    if (wasSelected)
        HighlightSlot(newItem, kHighlightNoMove);
    ComputeFirst();
}

void MenuItemContainer::OnRemove(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuItemContainer*>(context);
    const auto* m = static_cast<const MenuRemoveItemMessage*>(message);
    if (m->page == self->page_ && self->page_ != nullptr)
        self->RemoveItem(m->item, m->gapKind);
}

void MenuItemContainer::OnInsert(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuItemContainer*>(context);
    const auto* m = static_cast<const MenuInsertItemMessage*>(message);
    if (m->page == self->page_ && self->page_ != nullptr)
        self->InsertItem(m->item, m->anchor, m->directionKind, m->relayoutKind);
}

void MenuItemContainer::OnReplace(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuItemContainer*>(context);
    const auto* m = static_cast<const MenuReplaceItemMessage*>(message);
    if (m->page == self->page_ && self->page_ != nullptr)
        self->ReplaceItem(m->oldItem, m->newItem);
}

} // namespace korvex::framework::menu
