#include "engine/online/menu/online_menu.h"

#include <cstdarg>

#include "engine/online/session/online_page_actions.h"
#include "engine/resources/string_table_data.h"
#include "platform/kernel/base/timers.h"

namespace {

constexpr int kSlotStatusIndex = 3;
// Button slots of the pages.
constexpr int b1 = 1;
constexpr int b2 = 2;
constexpr int b8 = 8;
constexpr int b9 = 9;
constexpr int b12 = 12;
// Labels.
constexpr uint32_t kLabelStart = 0xe2c16a88;
constexpr uint32_t kLabelLeave = 0xef824c51;
constexpr uint32_t kLabelInvite = 0x0ec31fb9;
constexpr uint32_t kLabelSelect = 0xead811ea;
constexpr uint32_t kLabelBack = 0xe35a2a84;
constexpr uint32_t kLabelCreate = 0x10c18268;
constexpr uint32_t kLabelRefresh = 0xccd0fc52;
constexpr uint32_t kLabelQuickRefresh = 0xf9dc6736;
constexpr uint32_t kLabelJoin = 0xf50401e3;

// Slots with keep-selection, and the ones a page may mark.
constexpr int kKeepSelection[] = {1, 4, 6, 11, 12, 17, 18, 20, 21};
constexpr int kMarkable[] = {1, 2, 3, 4, 6, 7, 8, 11, 12, 17, 18, 20, 21, 22};

constexpr OnlineMenuPage Page(OnlineButtonCallback primary, uint32_t primaryLabel, int primarySlot,
                              OnlineButtonCallback cancel, uint32_t cancelLabel, int cancelSlot,
                              OnlineButtonCallback secondary, uint32_t secondaryLabel, int secondarySlot,
                              OnlineButtonCallback secondaryCancel, uint32_t secondaryCancelLabel,
                              int secondaryCancelSlot, int markSlot)
{
    return OnlineMenuPage{0,
                          0,
                          {primary, cancel, secondary, secondaryCancel},
                          {primaryLabel, cancelLabel, secondaryLabel, secondaryCancelLabel},
                          {primarySlot, cancelSlot, secondarySlot, secondaryCancelSlot},
                          markSlot,
                          nullptr};
}

OnlineMenuPage g_pages[kOnlinePageCount] = {
    // Message: its two labels are the shown message's.
    Page(OnlineMenu_ErrorAccept, 0, b1, OnlineMenu_ErrorCancel, 0, b2, nullptr, 0, 0, nullptr, 0, 0, 2),
    // Host lobby, client lobby.
    Page(OnlineLobbyPage_Start, kLabelStart, b1, OnlineLobbyPage_Leave, kLabelLeave, b2, nullptr, 0, 0,
         OnlineInviteButton, kLabelInvite, b12, 0),
    Page(nullptr, 0, 0, OnlineLobbyPage_ClientLeave, kLabelLeave, b2, nullptr, 0, 0, OnlineInviteButton,
         kLabelInvite, b12, 0),
    // Host game, client game.
    Page(nullptr, 0, 0, OnlineGamePage_HostBack, kLabelLeave, b2, nullptr, 0, 0, nullptr, 0, 0, 0),
    Page(nullptr, 0, 0, OnlineGamePage_ClientBack, kLabelLeave, b2, nullptr, 0, 0, nullptr, 0, 0, 0),
    // Match type.
    Page(OnlineMatchTypePage_Select, kLabelSelect, b1, OnlineMatchTypePage_Back, kLabelBack, b2, nullptr, 0, 0,
         nullptr, 0, 0, 0),
    // Custom search without and with results.
    Page(nullptr, 0, 0, OnlineMatchPage_Back, kLabelBack, b2, OnlineMatchPage_Create, kLabelCreate, b9,
         OnlineMatchPage_Refresh, kLabelRefresh, b8, 0),
    Page(OnlineMatchListPage_Join, kLabelJoin, b1, OnlineMatchPage_Back, kLabelBack, b2, nullptr, 0, 0,
         OnlineMatchPage_Refresh, kLabelRefresh, b8, 4),
    // Searching.
    Page(nullptr, 0, 0, OnlineSearchPage_Cancel, kLabelBack, b2, nullptr, 0, 0, nullptr, 0, 0, 3),
    // Quick match, any player count and a set count.
    Page(nullptr, 0, 0, OnlineMatchPage_Back, kLabelBack, b2, OnlineMatchPage_Create, kLabelCreate, b9,
         OnlineMatchPage_Refresh, kLabelQuickRefresh, b8, 0),
    Page(nullptr, 0, 0, OnlineMatchPage_Back, kLabelBack, b2, nullptr, 0, 0, OnlineMatchPage_Refresh,
         kLabelQuickRefresh, b8, 0),
    // Joining, creating.
    Page(nullptr, 0, 0, OnlineMatchPage_Back, kLabelBack, b2, nullptr, 0, 0, nullptr, 0, 0, 0),
    Page(nullptr, 0, 0, OnlineCreatePage_Cancel, kLabelBack, b2, nullptr, 0, 0, nullptr, 0, 0, 0),
};

OnlineMenuPage* g_current = nullptr;
OnlineMessageMenu g_messageMenus[kOnlineMessageMenuCount] = {};

OnlineMenuSlot* SlotAt(int slot)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr || slot < 0 || slot >= kOnlineDataSlotCount)
        return nullptr;
    return &block->dataSlots[slot];
}

void MarkMenuChanged()
{
    if (OnlineMenuState* menu = OnlineGetMenuState())
        menu->changed = 1;
}

enum class SlotKind { List, Wide, Text };

void Fill(int number, int type, SlotKind kind, int32_t count, const void* items, const uint16_t* const* texts,
          int32_t selection, uintptr_t value)
{
    OnlineMenuSlot* slot = SlotAt(number);
    if (slot == nullptr)
        return;
    slot->status = 0;
    if (type == kOnlineFillClear) {
        slot->changeFlags |= kOnlineSlotCleared;
        slot->selection = -1;
        MarkMenuChanged();
        return;
    }
    if ((slot->changeFlags & kOnlineSlotShown) == 0) {
        slot->changeFlags |= kOnlineSlotChanged;
        MarkMenuChanged();
    }
    const void* pointer = kind == SlotKind::Wide ? static_cast<const void*>(texts) : items;
    const void* stored = kind == SlotKind::Wide ? static_cast<const void*>(slot->texts) : slot->items;
    const bool contents = kind == SlotKind::Text ? slot->count != 1 || pointer != stored
                                                 : count != slot->count || pointer != stored;
    if (type == kOnlineFillForce || contents)
        slot->changeFlags |= kOnlineSlotContents;
    if (kind == SlotKind::Text) {
        selection = -1;
    } else if (slot->keepSelection != 0 && selection != slot->askedSelection) {
        slot->changeFlags |= kOnlineSlotSelection;
    }
    if (kind == SlotKind::Wide)
        slot->changeFlags |= kOnlineSlotWide;
    else
        slot->changeFlags &= ~kOnlineSlotWide;
    slot->items = items;
    slot->texts = texts;
    slot->value = value;
    slot->count = count;
    slot->selection = selection;
    slot->askedSelection = selection;
}

void ReleaseWithStatus(int slot)
{
    OnlineMenu_ReleaseSlot(slot);
    if (slot == kSlotStatusIndex)
        OnlineStatus_Set(0, 0);
}

} // namespace

OnlineMenuPage* OnlineMenu_Page(OnlinePage page)
{
    const int index = int(page);
    return index >= 0 && index < kOnlinePageCount ? &g_pages[index] : nullptr;
}

OnlineMenuPage* OnlineMenu_CurrentPage()
{
    return g_current;
}

void OnlineMenu_PostEvent(int32_t state, int32_t mode, int count, ...)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return;
    if (mode != 0)
        session->mode = mode;
    if (state != 0)
        session->state = state;
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (block != nullptr) {
        block->modeEight = session->mode == kOnlineModeInGame;
        if (state == kOnlineStateIdle)
            block->refresh = 0;
    }
    va_list slots;
    va_start(slots, count);
    for (int i = 0; i < count; ++i) {
        const int slot = va_arg(slots, int);
        if (slot == kOnlineSlotAll) {
            for (int each = 1; each <= kOnlineLastReleasedSlot; ++each)
                ReleaseWithStatus(each);
        } else {
            ReleaseWithStatus(slot);
        }
    }
    va_end(slots);
}

int OnlineMenu_ResetButtons()
{
    g_current = nullptr;
    OnlineMenuState* menu = OnlineGetMenuState();
    if (menu == nullptr)
        return 0;
    for (uint32_t& label : menu->buttonLabels)
        label = 0;
    menu->changed = 1;
    for (uint32_t& enabled : menu->buttonEnabled)
        enabled = 0;
    return 0;
}

void OnlineMenu_SetPage(OnlineMenuPage* page)
{
    OnlineMenuState* menu = OnlineGetMenuState();
    if (menu == nullptr || page == nullptr || page == g_current)
        return;
    g_current = page;
    for (uint32_t& enabled : menu->buttonEnabled)
        enabled = 0;
    for (uint32_t& label : menu->buttonLabels)
        label = 0;
    for (int i = 0; i < 4; ++i) {
        if (page->callbacks[i] == nullptr)
            continue;
        menu->buttonLabels[i] = page->labels[i];
        const int b = page->buttonSlots[i];
        if (b < 0 || b >= kOnlineButtonSlots)
            continue;
        menu->buttonEnabled[b] = 1;
        menu->buttonLabel[b] = page->labels[i];
        menu->buttonCallback[b] = page->callbacks[i];
    }
    menu->changed = 1;
    if (page->markSlot != 0)
        if (OnlineMenuSlot* slot = SlotAt(page->markSlot))
            if (slot->markable != 0)
                slot->marked = 1;
    menu->selection = page->selection;
}

void OnlineMenu_ResetPage(OnlineMenuPage* page)
{
    if (page == nullptr || OnlineGetMenuState() == nullptr)
        return;
    page->itemCount = 0;
    page->selection = 0;
    OnlineMenu_SetPage(page);
    MarkMenuChanged();
}

void OnlineMenu_SetSlotList(int slot, int type, int32_t count, const void* items, int32_t selection,
                            uintptr_t value)
{
    // Without items the list names the id of the text entry its value holds.
    if (items == nullptr && value != 0)
        items = reinterpret_cast<const uint8_t*>(value) + kStringEntryId;
    Fill(slot, type, SlotKind::List, count, items, nullptr, selection, value);
}

void OnlineMenu_SetSlotWideList(int slot, int type, int32_t count, const uint16_t* const* texts, int32_t selection,
                                uintptr_t value)
{
    Fill(slot, type, SlotKind::Wide, count, nullptr, texts, selection, value);
}

void OnlineMenu_SetSlotText(int slot, int type, const uint8_t* record)
{
    Fill(slot, type, SlotKind::Text, record != nullptr ? 1 : 0, record != nullptr ? record + kStringEntryId : nullptr,
         nullptr, -1, reinterpret_cast<uintptr_t>(record));
}

void OnlineMenu_ReleaseSlot(int number)
{
    OnlineMenuSlot* slot = SlotAt(number);
    if (slot == nullptr)
        return;
    if ((slot->changeFlags & kOnlineSlotShown) != 0)
        Fill(number, kOnlineFillClear, SlotKind::List, slot->count, slot->items, slot->texts, slot->selection,
             slot->value);
    else
        slot->changeFlags = 0;
}

void OnlineMenu_ReleaseMatchSlots()
{
    if (OnlineGetStateBlock() == nullptr)
        return;
    OnlineMenu_ReleaseSlot(kOnlineSlotStatus);
    OnlineMenu_ReleaseSlot(kOnlineSlotMessage);
}

void OnlineMenu_ClearSlots()
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr)
        return;
    for (OnlineMenuSlot& slot : block->dataSlots)
        slot = OnlineMenuSlot{};
    for (int slot : kKeepSelection)
        block->dataSlots[slot].keepSelection = 1;
    for (int slot : kMarkable)
        block->dataSlots[slot].markable = 1;
}

void OnlineMenu_ShowMessage(uint32_t textId, uint32_t acceptLabel, int32_t acceptMode, int32_t acceptState,
                            uint32_t cancelLabel, int32_t cancelMode, int32_t cancelState, int show)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return;
    session->message = OnlineMessage{textId, acceptLabel, acceptMode, acceptState, cancelLabel, cancelMode, cancelState};
    OnlineStatus_Set(0, 0);
    if (show == 0)
        return;
    OnlineMenu_ResetButtons();
    OnlineMessage_Show();
    OnlineMessage_LookupText();
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        block->refresh = 1;
}

void OnlineMessage_Reshow(uint32_t acceptLabel, int32_t acceptMode, int32_t acceptState, uint32_t cancelLabel,
                          int32_t cancelMode, int32_t cancelState)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return;
    const uint32_t text = session->message.textId;
    session->message = OnlineMessage{text, acceptLabel, acceptMode, acceptState, cancelLabel, cancelMode, cancelState};
    OnlineMenu_ResetButtons();
    OnlineMessage_Show();
    OnlineMessage_LookupText();
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        block->refresh = 1;
}

void OnlineMessage_Show()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return;
    OnlineMenuPage* page = OnlineMenu_Page(OnlinePage::Message);
    page->labels[0] = session->message.acceptLabel;
    page->labels[1] = session->message.cancelLabel;
    OnlineMenu_ResetPage(page);
    session->stateBeforeMessage = session->state;
    if (session->state != kOnlineStateMessage)
        OnlineMenu_PostEvent(kOnlineStateMessage, 0, 1, kOnlineSlotAll);
    const uint8_t* record = OnlineMenuText_Find(session->message.textId);
    block->messageTextEntry = record;
    OnlineMenu_SetSlotText(kOnlineSlotMessage, kOnlineFillForce, record);
}

void OnlineMessage_LookupText()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return;
    block->messageTextEntry = session->message.textId != 0 ? OnlineMenuText_Find(session->message.textId) : nullptr;
}

void OnlineMenu_ErrorAccept(OnlineMenuPage*)
{
    const OnlineSession* session = OnlineGetSession();
    if (session != nullptr && session->state == kOnlineStateMessage)
        OnlineMessage_Accept();
}

void OnlineMenu_ErrorCancel(OnlineMenuPage*)
{
    const OnlineSession* session = OnlineGetSession();
    if (session != nullptr && session->state == kOnlineStateMessage)
        OnlineMessage_Cancel();
}

void OnlineMessage_Accept()
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->message.acceptLabel == 0)
        return;
    OnlineMenu_PostEvent(session->message.acceptState, session->message.acceptMode, 0);
    OnlineMenu_ReleaseSlot(kOnlineSlotMessage);
    OnlineMenu_ResetButtons();
}

void OnlineMessage_Cancel()
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->message.cancelLabel == 0)
        return;
    OnlineMenu_PostEvent(session->message.cancelState, session->message.cancelMode, 0);
    OnlineMenu_ReleaseSlot(kOnlineSlotMessage);
    OnlineMenu_ResetButtons();
}

void OnlineMessage_LobbyError(int32_t code, int32_t mode, int32_t state)
{
    OnlineMenu_ShowMessage(code != 0 ? kOnlineTextLobbyError : kOnlineTextLobbyErrorNone, 0, 0, 0,
                           kOnlineTextErrorCancel, mode, state, 1);
}

void OnlineMessage_SearchError(int32_t code, int32_t mode, int32_t state)
{
    OnlineMenu_ShowMessage(code != 0 ? kOnlineTextSearchError : kOnlineTextSearchErrorNone, 0, 0, 0,
                           kOnlineTextErrorCancel, mode, state, 1);
}

void OnlineStatus_Set(int32_t delayMs, uint32_t textId)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return;
    OnlineStatusLine& line = session->statusLine;
    line.stamp = bGetTicks();
    line.delayMs = delayMs;
    if (textId != line.textId)
        line.changed = 1;
    line.textId = textId;
}

void OnlineStatus_Update()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return;
    OnlineStatusLine& line = session->statusLine;
    if (line.textId == 0) {
        if (block->dataSlots[kOnlineSlotStatus].changeFlags != 0)
            OnlineMenu_ReleaseSlot(kOnlineSlotStatus);
        return;
    }
    if (line.delayMs != 0) {
        // The line shows on the first frame its delay has passed.
        if (bkTicksToMs(bTickDelta(line.stamp, bGetTicks())) < float(line.delayMs))
            return;
        line.delayMs = 0;
    }
    if (line.changed != 0) {
        block->statusTextEntry = OnlineMenuText_Find(line.textId);
        OnlineMenu_SetSlotText(kOnlineSlotStatus, kOnlineFillForce, static_cast<const uint8_t*>(block->statusTextEntry));
        line.changed = 0;
        return;
    }
    OnlineMenu_SetSlotText(kOnlineSlotStatus, kOnlineFillSet, static_cast<const uint8_t*>(block->statusTextEntry));
}

const uint8_t* OnlineMenuText_Find(uint32_t textId)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr || block->menuTextTable == nullptr || block->menuTextTable->strings == nullptr || textId == 0)
        return nullptr;
    return bkFindById(&block->menuTextTable->strings->table, textId, 0);
}

const uint16_t* OnlineMenuText_Get(uint32_t textId)
{
    const uint8_t* entry = OnlineMenuText_Find(textId);
    if (entry == nullptr)
        return nullptr;
    return reinterpret_cast<const uint16_t*>(StringTableText(OnlineGetStateBlock()->menuTextTable->strings, entry));
}

const uint16_t* OnlineTextPool_Add(const uint16_t* text)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr || text == nullptr)
        return nullptr;
    int length = 0;
    while (length < kOnlineTextPoolSize && text[length] != 0)
        ++length;
    if (block->textCount < 0 || block->textPoolUsed < 0 || block->textCount >= kOnlineTextPointers ||
        block->textPoolUsed + length + 1 >= kOnlineTextPoolSize)
        return nullptr;
    uint16_t* copy = &block->textPool[block->textPoolUsed];
    for (int i = 0; i < length; ++i)
        copy[i] = text[i];
    copy[length] = 0;
    block->texts[block->textCount++] = copy;
    block->textPoolUsed += length + 1;
    return copy;
}

void OnlineStopSearch()
{
    OnlineMenu_PostEvent(kOnlineStateIdle, kOnlineModeIdle, 1, kOnlineSlotAll);
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        block->searchRunning = 0;
    if (OnlineSession* session = OnlineGetSession()) {
        session->quickMatchPlayersInUse = 0;
        session->quickMatchPlayersAsked = 0;
    }
}

void OnlineMessageMenus_Refresh()
{
    for (OnlineMessageMenu& menu : g_messageMenus)
        menu = OnlineMessageMenu{};
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return;
    if (session->state == kOnlineStateMessage) {
        OnlineMessageMenu& shown = g_messageMenus[kOnlineMessageMenuShown];
        shown.messageId = session->message.textId;
        if (session->message.acceptLabel != 0)
            shown.buttons[b1] = OnlineMessageMenuButton{kOnlineMessageButtonKindBase + b1, session->message.acceptLabel};
        if (session->message.cancelLabel != 0)
            shown.buttons[b2] = OnlineMessageMenuButton{kOnlineMessageButtonKindBase + b2, session->message.cancelLabel};
    }
    // A line waiting for its delay is not shown yet.
    if (session->statusLine.delayMs == 0)
        g_messageMenus[kOnlineMessageMenuStatus].messageId = session->statusLine.textId;
}

const OnlineMessageMenu* OnlineMenu_GetMessageMenu(int which)
{
    if (which < 0 || which >= kOnlineMessageMenuCount)
        return nullptr;
    OnlineMessageMenus_Refresh();
    return &g_messageMenus[which];
}
