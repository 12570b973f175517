#include "game/objects/menu_sound_manager.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "game/world/game_records.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using korvex::framework::menu::AsMenuPage;
using korvex::framework::menu::MenuCueMessage;
using korvex::framework::menu::MenuPage;

namespace {

constexpr int kStageRecord = 1;
constexpr int kStageSetUp = 2;
// Fields by offset / 12.
constexpr int kFieldHighlight = 0;
constexpr int kFieldPageEntered = 1;
constexpr int kFieldPageLeft = 2;
// A page found above an item is this many parents up at most (a ring of parents ends there).
constexpr int kMaxPageDepth = 64;

// The rule's page and when it last played or changed.
const MenuPage* gRulePage = nullptr;
uint64_t gRuleTicks = 0;

struct GuiSoundEvent {
    const char* name;
    int32_t field;
    bool centred;
};
constexpr GuiSoundEvent kGuiEvents[7] = {
    {"OnPlayPartialScoreAnimation", 144 / 12, true}, {"OnPlayFinalScoreAnimation", 156 / 12, true},
    {"OnPlayBronzeHelmetAnimation", 96 / 12, false}, {"OnPlaySilverHelmetAnimation", 108 / 12, false},
    {"OnPlayGoldHelmetAnimation", 120 / 12, false},  {"OnPlayDiamondHelmetAnimation", 132 / 12, false},
    {"OnPlayWorldUnlockAnimation", 192 / 12, true},
};
// "OnCharacterSelect" values 0 to 3.
constexpr int32_t kCharacterFields[4] = {60 / 12, 36 / 12, 48 / 12, 72 / 12};

MenuPage* PageOf(CQWorldNode* at)
{
    return at != nullptr && !at->IsNone() ? AsMenuPage(at->GetBehaviour(kBehaviourKindOverlaySet)) : nullptr;
}

// The page an item belongs to: the first node carrying a page from the item up.
MenuPage* PageAbove(CQWorldNode* at)
{
    for (int depth = 0; at != nullptr && !at->IsNone() && depth < kMaxPageDepth; ++depth) {
        if (MenuPage* page = PageOf(at))
            return page;
        at = at->Parent().Resolve();
    }
    return nullptr;
}

void Log(const char* format, ...)
{
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    bkPrintf(kMenuSoundLogKind, 0, kMenuSoundLogChannel, "%s", text);
}

} // namespace

void ForgetMenuHighlightRule()
{
    gRulePage = nullptr;
    gRuleTicks = 0;
}

CWendralGuiSoundManager::~CWendralGuiSoundManager()
{
    if (dispatcher != nullptr)
        RemoveFrameworkEventListener(EventSourceColours, dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    for (GameEventSubscription& subscription : subscriptions)
        subscription.Release();
}

uint32_t CWendralGuiSoundManager::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralGuiSoundManager::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralFieldSoundManager::IsA(typeId);
}

int CWendralGuiSoundManager::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralFieldSoundManager::Notify(world, stage);
    if (stage == kStageRecord && record != nullptr) {
        std::fill(std::begin(soundPages), std::end(soundPages), 0u);
        PropertyRef ref = PropertyRef::Init();
        if (record->FindProperty(kSoundPagesKey, &ref) != 0 && ref.address != nullptr && ref.indirect == 0 &&
            ref.type.typeHash == kTypeEnumSet) {
            // A set wider than ours keeps its first words; a narrower one fills only its own.
            const size_t bytes = std::min<size_t>(ref.type.size, sizeof soundPages);
            std::memcpy(soundPages, ref.address, bytes);
        }
    } else if (stage == kStageSetUp) {
        if (dispatcher == nullptr) {
            dispatcher = new CMessageDispatcher(nullptr, 0);
            dispatcher->AddHandler(
                MenuCueMessage::TypeId(),
                [](const Delegate* message, void* context) {
                    const auto* cue = static_cast<const MenuCueMessage*>(message);
                    static_cast<CWendralGuiSoundManager*>(context)->OnCue(cue->cue, cue->subject);
                },
                this);
            AddFrameworkEventListener(EventSourceColours, dispatcher, 0);
        }
        for (int i = 0; i < 7; ++i)
            SubscribeGameEvent(
                kGuiEvents[i].name, &subscriptions[i],
                [](const char* eventName, const char*, const void*, void* context) {
                    const auto* self = static_cast<CWendralGuiSoundManager*>(context);
                    for (const GuiSoundEvent& e : kGuiEvents)
                        if (eventName != nullptr && std::strcmp(eventName, e.name) == 0) {
                            if (e.centred)
                                self->PlayFieldCentred(kGuiSoundKeys[e.field]);
                            else
                                self->PlayFieldAtItsNode(kGuiSoundKeys[e.field]);
                        }
                },
                this);
        SubscribeGameEvent(
            "OnCharacterSelect", &subscriptions[7],
            [](const char*, const char*, const void* data, void* context) {
                const auto* event = static_cast<const CharacterSelectEventData*>(data);
                if (event == nullptr || event->characterCode < 0 || event->characterCode > 3)
                    return;
                static_cast<CWendralGuiSoundManager*>(context)->PlayFieldAtItsNode(
                    kGuiSoundKeys[kCharacterFields[event->characterCode]]);
            },
            this);
    }
    return result;
}

bool CWendralGuiSoundManager::IsSoundPage(uint32_t pageId) const
{
    return pageId / 32 < uint32_t(kSoundPagesWords) && (soundPages[pageId / 32] & (1u << (pageId % 32))) != 0;
}

void CWendralGuiSoundManager::OnCue(int32_t cue, CQWorldNode* subject)
{
    switch (cue) {
    case kMenuCuePageEntered:
        PageCue(subject, true);
        break;
    case kMenuCuePageLeft:
        PageCue(subject, false);
        break;
    case kMenuCueHighlightMoved:
    case kMenuCueIndexChanged:
        HighlightCue(subject);
        break;
    case kMenuCueStateToggled:
        PlayFieldCentred(kGuiSoundKeys[kFieldHighlight]);
        break;
    default:
        break;
    }
}

void CWendralGuiSoundManager::PageCue(CQWorldNode* subject, bool entered)
{
    const MenuPage* page = PageOf(subject);
    if (page == nullptr) {
        Log("---> PAGE : NULL \n");
        return;
    }
    Log(entered ? "---> PAGE SELECTED : %u (node %08x)\n" : "---> PAGE CANCELLED: %u (node %08x)\n",
        unsigned(page->PageId()), unsigned(subject->NameHash()));
    if (IsSoundPage(page->PageId())) {
        Log("---> This is a sound page \n");
        PlayFieldCentred(kGuiSoundKeys[entered ? kFieldPageEntered : kFieldPageLeft]);
    } else {
        Log("---> This is NOT a sound page \n");
    }
}

void CWendralGuiSoundManager::HighlightCue(CQWorldNode* subject)
{
    const MenuPage* own = PageAbove(subject);
    const MenuPage* current = own != nullptr && own->menuSystem != nullptr ? own->menuSystem->GetCurrentPage() : own;
    const uint64_t now = bGetTicks();
    if (current != gRulePage || (current != nullptr && current->PageId() == kSilentHighlightPageId)) {
        gRulePage = current;
        gRuleTicks = now;
        return;
    }
    if (bkTicksToMs(bTickDelta(gRuleTicks, now)) < kMenuHighlightGapMs)
        return;
    PlayFieldCentred(kGuiSoundKeys[kFieldHighlight]);
    gRuleTicks = now;
}
