#include "framework/menu/menu_display_records.h"

#include "engine/world/behaviour.h"
#include "framework/base/framework_fields.h"

namespace korvex::framework::menu {

namespace {

void FreeSlot(ButtonDisplayRecord* record, uint32_t slot)
{
    record->used[slot] = 0;
    record->prompt[slot] = AssetAttributeValue{0, 0};
    record->value[slot] = kButtonValueFree;
    record->locked[slot] = 0;
}

bool SamePrompt(const AssetAttributeValue& a, const AssetAttributeValue& b)
{
    return a.assetHash == b.assetHash && a.attributeHash == b.attributeHash;
}

CQEntityClass* DataOf(CQBehaviour* target)
{
    return target != nullptr ? target->GetEntityInstance(true) : nullptr;
}

void Announce(int32_t notify, CMessageBroadcaster* eventSource)
{
    if (notify == 0 || eventSource == nullptr)
        return;
    const ButtonDisplayChangedMessage message;
    eventSource->Broadcast(&message, 1);
}

} // namespace

ButtonDisplayRecord* FindButtonDisplayRecord(CQEntityClass* record)
{
    return reinterpret_cast<ButtonDisplayRecord*>(FindFrameworkField(record, kButtonDisplayFirstKey));
}

ButtonDisplayRecord* FindButtonDisplayRecord(CQBehaviour* target)
{
    return FindButtonDisplayRecord(DataOf(target));
}

MenuFlowRecord* FindMenuFlowRecord(CQEntityClass* record)
{
    return reinterpret_cast<MenuFlowRecord*>(FindFrameworkField(record, kMenuFlowFirstKey));
}

MenuFlowRecord* FindMenuFlowRecord(CQBehaviour* target)
{
    return FindMenuFlowRecord(DataOf(target));
}

void CopyButtonDisplaySlots(ButtonDisplayRecord* target, const ButtonDisplayRecord& source, int32_t keepLocked)
{
    for (uint32_t s = 0; s < kButtonDisplaySlots; ++s) {
        if (keepLocked == 1 && target->locked[s] != 0)
            continue;
        target->used[s] = source.used[s];
        target->prompt[s] = source.prompt[s];
        target->value[s] = source.value[s];
        target->locked[s] = source.locked[s];
    }
}

void MergeButtonDisplaySlots(ButtonDisplayRecord* target, const ButtonDisplayRecord& source)
{
    for (uint32_t s = 0; s < kButtonDisplaySlots; ++s) {
        if (target->used[s] != 0 || source.used[s] == 0)
            continue;
        target->used[s] = 1;
        target->prompt[s] = source.prompt[s];
        target->value[s] = source.value[s];
        target->locked[s] = source.locked[s];
    }
}

void RemoveButtonDisplaySlots(ButtonDisplayRecord* target, const ButtonDisplayRecord& source)
{
    for (uint32_t s = 0; s < kButtonDisplaySlots; ++s) {
        if (target->used[s] == 0 || source.used[s] == 0)
            continue;
        if (SamePrompt(target->prompt[s], source.prompt[s]) && target->value[s] == source.value[s])
            FreeSlot(target, s);
    }
}

void CopyOverlayStyleSlots(CQBehaviour* target, const ButtonDisplayRecord* source, int32_t notify,
                           CMessageBroadcaster* eventSource, int32_t keepLocked)
{
    ButtonDisplayRecord* record = FindButtonDisplayRecord(target);
    if (record == nullptr || source == nullptr)
        return;
    CopyButtonDisplaySlots(record, *source, keepLocked);
    Announce(notify, eventSource);
}

void MergeOverlayStyleSlots(CQBehaviour* target, const ButtonDisplayRecord* source, int32_t notify,
                            CMessageBroadcaster* eventSource)
{
    ButtonDisplayRecord* record = FindButtonDisplayRecord(target);
    if (record == nullptr || source == nullptr)
        return;
    MergeButtonDisplaySlots(record, *source);
    Announce(notify, eventSource);
}

void RemoveOverlayStyleSlots(CQBehaviour* target, const ButtonDisplayRecord* source, int32_t notify,
                             CMessageBroadcaster* eventSource)
{
    ButtonDisplayRecord* record = FindButtonDisplayRecord(target);
    if (record == nullptr || source == nullptr)
        return;
    RemoveButtonDisplaySlots(record, *source);
    Announce(notify, eventSource);
}

int SetMenuFlow(CQEntityClass* record, const int32_t (&targets)[kMenuFlowSlots])
{
    MenuFlowRecord* flow = FindMenuFlowRecord(record);
    if (flow == nullptr)
        return 0;
    for (uint32_t s = 0; s < kMenuFlowSlots; ++s)
        flow->target[s] = targets[s];
    return 1;
}

int SetMenuFlow(CQBehaviour* item, const int32_t (&targets)[kMenuFlowSlots])
{
    return SetMenuFlow(DataOf(item), targets);
}

int SetMenuFlow(CQBehaviour* page, MenuFlowChangeHandler* handler, const int32_t (&targets)[kMenuFlowSlots])
{
    if (SetMenuFlow(page, targets) == 0)
        return 0;
    if (handler != nullptr)
        handler->OnMenuFlowChanged();
    return 1;
}

int32_t GetControllerSlot(const CUser*)
{
    return 0;
}

} // namespace korvex::framework::menu
