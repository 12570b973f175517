#include "framework/menu/screen_messages.h"

#include "engine/designer/condition_tree.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "maths/dispatcher.h"

#include <cstdio>
#include <cstring>

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourStringOverlay;

constexpr int kNonExact = 0;
constexpr int32_t kHeap = kFrameworkAllocDialogs;
// Room for "-2147483648_255" and more; the copy pattern keeps at most 31 characters.
constexpr uint32_t kCopyNameCapacity = 32;

BehaviourStringOverlay* TextOverlayOf(CQWorldNode* node)
{
    korvex::overlay::BehaviourOverlay* overlay = node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
    return overlay != nullptr && overlay->AcceptsKind(korvex::overlay::kOverlayKindString)
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

CQEntityClass* MessageData(CQWorldNode* node)
{
    return node != nullptr && node->IsOfClass(kScreenMessageStringClass, kNonExact) ? node->EntityInstance() : nullptr;
}

} // namespace

int32_t FormatScreenMessageCopyName(char* out, uint32_t capacity, uint32_t sourceHash, uint32_t copy)
{
    if (out == nullptr || capacity == 0)
        return 0;
    const int written = std::snprintf(out, capacity, "%d_%0d", int(int32_t(sourceHash)), int(copy));
    if (written < 0) {
        out[0] = 0;
        return 0;
    }
    return uint32_t(written) < capacity ? written : int32_t(capacity - 1);
}

ScreenMessages::ScreenMessages(CQWorldNode* root) : groups_(*GetFrameworkAllocParams(kHeap))
{
    runner_ = NewInFrameworkHeap<CActionListRunner>(kHeap, kHeap);
    listener_ = NewInFrameworkHeap<CMessageDispatcher>(kHeap, kHandlers, GetFrameworkAllocParams(kHeap), 0);
    if (listener_ != nullptr) {
        listener_->AddHandler(ShowScreenMessage::TypeId(), &OnShow, this);
        listener_->AddHandler(ResetScreenMessage::TypeId(), &OnReset, this);
        AddFrameworkEventListener(EventSourceDialogs, listener_, 0);
    }
    Build(root);
}

ScreenMessages::~ScreenMessages()
{
    if (listener_ != nullptr)
        RemoveFrameworkEventListener(EventSourceDialogs, listener_);
    DeleteFromFrameworkHeap(listener_);
    for (uint32_t g = 0; g < groups_.Count(); ++g)
        for (uint32_t s = 0; s < groups_[g].slots.Count(); ++s) {
            Slot& slot = groups_[g].slots[s];
            BindDialogFormatter(slot.overlay, nullptr);
            if (runner_ != nullptr)
                for (uint32_t key : {kScreenMessageResetListKey, kScreenMessageShowListKey, kScreenMessageTimeOutListKey,
                                     kScreenMessagePushedListKey, kScreenMessagePushedFurtherListKey})
                    if (CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(slot.data, key, nullptr))
                        runner_->Withdraw(list);
        }
    DeleteFromFrameworkHeap(runner_);
    groups_.Clear();
    groups_.Reserve(0);
}

const ScreenMessages::Group* ScreenMessages::FindGroup(int32_t key) const
{
    for (uint32_t g = 0; g < groups_.Count(); ++g)
        if (groups_[g].key == key)
            return &groups_[g];
    return nullptr;
}

void ScreenMessages::Build(CQWorldNode* root)
{
    CQWorldNode* first = root != nullptr ? root->FirstChild().Resolve() : nullptr;
    if (first == nullptr)
        return;
    CQWorldNode* collected[kScreenMessageOverlaysMax];
    uint32_t count = 0;
    // The children form a ring: the walk ends when it comes round to the first.
    for (CQWorldNode* at = first; at != nullptr && count < kScreenMessageOverlaysMax;) {
        if (TextOverlayOf(at) != nullptr && MessageData(at) != nullptr)
            collected[count++] = at;
        at = at->NextSibling().Resolve();
        if (at == first)
            break;
    }
    // Reserved once: the slots' formatter bindings must stay where the overlays point.
    groups_.Reserve(count);
    const AllocParams* params = GetFrameworkAllocParams(kHeap);
    for (uint32_t c = 0; c < count; ++c) {
        CQWorldNode* node = collected[c];
        CQEntityClass* data = MessageData(node);
        const int32_t key = FrameworkFieldOr<int32_t>(data, kScreenMessageKeyKey, 0);
        if (FindGroup(key) != nullptr)
            continue;
        const uint32_t copies = FrameworkFieldOr<uint8_t>(data, kScreenMessageCopiesKey, 1);
        const uint32_t slots = copies != 0 ? copies : 1;
        groups_.PushBack(Group{key, CQArray<Slot>(*params)});
        Group& group = groups_[groups_.Count() - 1];
        group.slots.Reserve(slots);
        Slot original;
        original.node = node;
        original.overlay = TextOverlayOf(node);
        original.data = data;
        FindSlotFields(original);
        group.slots.PushBack(original);
        RunList(group.slots[0], kScreenMessageResetListKey);
        for (uint32_t n = 1; n < slots; ++n) {
            char name[kCopyNameCapacity];
            FormatScreenMessageCopyName(name, sizeof name, node->NameHash(), n);
            CQWorldNode* copy = node->Clone(node, node->Sector(), 1, name, 1, 0, 0, params);
            BehaviourStringOverlay* overlay = TextOverlayOf(copy);
            if (overlay == nullptr)
                continue;
            Slot made;
            made.node = copy;
            made.overlay = overlay;
            made.data = MessageData(copy) != nullptr ? MessageData(copy) : data;
            FindSlotFields(made);
            group.slots.PushBack(made);
            RunList(group.slots[group.slots.Count() - 1], kScreenMessageResetListKey);
        }
    }
}

void ScreenMessages::RunList(Slot& slot, uint32_t listKey)
{
    CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(slot.data, listKey, nullptr);
    if (list == nullptr || runner_ == nullptr)
        return;
    const CQFrameworkActionContext context(runner_, nullptr, slot.node, slot.overlay, nullptr);
    runner_->Run(list, context, 0);
}

bool ScreenMessages::ConditionHolds(Slot& slot)
{
    ConditionTreeValue* condition = slot.condition;
    if (condition == nullptr || condition->childCount <= 0)
        return true;
    CQFrameworkActionContext context(runner_, nullptr, slot.node, slot.overlay, nullptr);
    return EvaluateCondition(condition, &context) != 0;
}

void ScreenMessages::FindSlotFields(Slot& slot)
{
    slot.displayTime = FindFrameworkField(slot.data, kScreenMessageDisplayTimeKey);
    slot.condition = reinterpret_cast<ConditionTreeValue*>(FindFrameworkField(slot.data, kScreenMessageConditionKey));
}

void ScreenMessages::Update()
{
    CActionListRunner* previous = CActionListRunner::SetCurrent(runner_);
    if (runner_ != nullptr) {
        runner_->UpdateQueue();
        runner_->UpdateRunning();
    }
    CActionListRunner::SetCurrent(previous);
    for (uint32_t g = 0; g < groups_.Count(); ++g) {
        Group& group = groups_[g];
        for (uint32_t s = 0; s < group.slots.Count(); ++s) {
            Slot& slot = group.slots[s];
            if ((slot.flags & (kShown | kTimedOut)) != kShown)
                continue;
            float displayTime = 0.0f;
            if (slot.displayTime != nullptr)
                std::memcpy(&displayTime, slot.displayTime, sizeof displayTime);
            if (slot.stopwatch.GetElapsedSeconds() >= displayTime && ConditionHolds(slot)) {
                RunList(slot, kScreenMessageTimeOutListKey);
                slot.flags |= kTimedOut;
            }
        }
    }
}

void ScreenMessages::Show(const ShowScreenMessage& request)
{
    const Group* found = FindGroup(request.messageKey);
    if (found == nullptr)
        found = FindGroup(0);
    if (found == nullptr)
        return;
    Group& group = groups_[uint32_t(found - groups_.Begin())];
    Slot* free = nullptr;
    for (uint32_t s = 0; s < group.slots.Count() && free == nullptr; ++s)
        if ((group.slots[s].flags & kShown) == 0)
            free = &group.slots[s];
    if (free == nullptr)
        return;
    bool newest = true;
    for (uint32_t s = group.slots.Count(); s-- > 0;) {
        Slot& shown = group.slots[s];
        if ((shown.flags & kShown) == 0)
            continue;
        RunList(shown, newest ? kScreenMessagePushedListKey : kScreenMessagePushedFurtherListKey);
        newest = false;
    }
    auto* table = dynamic_cast<StringTableResource*>(request.stringTable);
    if (table != nullptr && request.stringKey != 0 && free->overlay != nullptr) {
        free->overlay->SetStringTable(table, request.stringKey, 0);
        free->formatter = DialogFormatterBinding{request.formatter, request.formatterContext};
        BindDialogFormatter(free->overlay, &free->formatter);
    } else {
        free->formatter = DialogFormatterBinding{request.formatter, request.formatterContext};
        SetDialogText(free->overlay, request.text.assetHash, request.text.attributeHash, &free->formatter);
    }
    RunList(*free, kScreenMessageShowListKey);
    free->stopwatch.Restamp();
    free->stopwatch.Start(true);
    free->flags |= kShown;
}

void ScreenMessages::Reset(const BehaviourStringOverlay* overlay)
{
    if (overlay == nullptr)
        return;
    for (uint32_t g = 0; g < groups_.Count(); ++g)
        for (uint32_t s = 0; s < groups_[g].slots.Count(); ++s) {
            Slot& slot = groups_[g].slots[s];
            if (slot.overlay != overlay)
                continue;
            slot.flags &= uint8_t(~(kShown | kTimedOut));
            RunList(slot, kScreenMessageResetListKey);
        }
}

void ScreenMessages::OnShow(const Delegate* message, void* context)
{
    static_cast<ScreenMessages*>(context)->Show(*static_cast<const ShowScreenMessage*>(message));
}

void ScreenMessages::OnReset(const Delegate* message, void* context)
{
    static_cast<ScreenMessages*>(context)->Reset(static_cast<const ResetScreenMessage*>(message)->overlay);
}

} // namespace korvex::framework::menu
