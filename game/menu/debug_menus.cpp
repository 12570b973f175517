#include "game/menu/debug_menus.h"

#include "engine/core/settings.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/designer/entity_class.h"
#include "engine/world/world_node.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/input/controllers.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/transitions/transition_system.h"
#include "game/world/game_globals.h"
#include "game/world/user_lookups.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using korvex::framework::controller::CController;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

namespace {

constexpr int kStageBuild = 2;
constexpr char kLevelPackageSetting[] = "gameLevelPackage";
constexpr float kPlain[4] = {127.0f, 127.0f, 127.0f, 127.0f};
constexpr float kRed[4] = {255.0f, 0.0f, 0.0f, 127.0f};
constexpr int kLinear = 0;
constexpr int kOutAndBack = 2;
constexpr int kAbsolute = 0;
constexpr int kTitleLength = 64;
// Deep enough for any menu the designers lay out; the walk stops there.
constexpr int kTitleSearchDepth = 16;

bool Usable(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

CQWorldNode* FirstChildOf(const CQWorldNode* node)
{
    return Usable(node) ? node->FirstChild().Resolve() : nullptr;
}

CQWorldNode* NextOf(const CQWorldNode* node)
{
    return Usable(node) ? node->NextSibling().Resolve() : nullptr;
}

BehaviourStringOverlay* TextOn(CQWorldNode* node)
{
    BehaviourOverlay* overlay = Usable(node) ? korvex::overlay::NodeOverlay(node) : nullptr;
    return overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId())
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

// The first text overlay below the node, depth first, the template left out.
BehaviourStringOverlay* FirstTextBelow(CQWorldNode* node, const CQWorldNode* skip, int depth)
{
    if (depth <= 0)
        return nullptr;
    // The children are a ring: the walk ends back at the first.
    CQWorldNode* first = FirstChildOf(node);
    for (CQWorldNode* child = first; Usable(child);) {
        if (child != skip) {
            if (BehaviourStringOverlay* text = TextOn(child))
                return text;
            if (BehaviourStringOverlay* text = FirstTextBelow(child, skip, depth - 1))
                return text;
        }
        child = NextOf(child);
        if (child == nullptr || child->Handle() == first->Handle())
            break;
    }
    return nullptr;
}

void SetWide(BehaviourStringOverlay* overlay, const char* text)
{
    if (overlay == nullptr)
        return;
    char16_t wide[kTitleLength];
    int i = 0;
    for (; i < kTitleLength - 1 && text[i] != 0; ++i)
        wide[i] = char16_t(static_cast<unsigned char>(text[i]));
    wide[i] = 0;
    overlay->SetText(wide);
}

} // namespace

int32_t ReadDebugWorldList(CQEntityClass* record, char out[kDebugWorldListLength + 1])
{
    out[0] = 0;
    if (record == nullptr)
        return 0;
    const uint32_t count = record->LiveTable().count;
    for (uint32_t place = 0; place < count; ++place) {
        PropertyRef ref = PropertyRef::Init();
        if (record->GetProperty(place, &ref) == 0 || ref.type.typeHash != kTypeString || ref.address == nullptr ||
            ref.indirect != 0)
            continue;
        // The designer's field may fill its whole length without a terminator.
        const char* text = static_cast<const char*>(ref.address);
        const uint32_t limit = std::min(ref.count, uint32_t(kDebugWorldListLength));
        uint32_t length = 0;
        while (length < limit && text[length] != 0)
            ++length;
        std::memcpy(out, text, length);
        out[length] = 0;
        return int32_t(length);
    }
    return 0;
}

std::vector<std::u16string> SplitDebugWorldNames(const char* text)
{
    std::vector<std::u16string> names;
    if (text == nullptr || text[0] == 0)
        return names;
    std::u16string name;
    for (const char* at = text;; ++at) {
        if (*at == ' ' || *at == 0) {
            names.push_back(name);
            name.clear();
            if (*at == 0)
                break;
        } else {
            name += char16_t(static_cast<unsigned char>(*at));
        }
    }
    return names;
}

uint32_t CDebugMenuAccessor::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CDebugMenuAccessor::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

CDebugWorldSelectionMenu::~CDebugWorldSelectionMenu()
{
    entries_.clear();
}

uint32_t CDebugWorldSelectionMenu::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CDebugWorldSelectionMenu::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CDebugWorldSelectionMenu::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageBuild && !built_)
        Build();
    return result;
}

void CDebugWorldSelectionMenu::Build()
{
    built_ = true;
    CQWorldNode* templateNode = FirstChildOf(FirstChildOf(node));
    BehaviourStringOverlay* templateText = TextOn(templateNode);
    title_ = FirstTextBelow(node, templateNode, kTitleSearchDepth);
    char list[kDebugWorldListLength + 1];
    ReadDebugWorldList(GetEntityInstance(true), list);
    const std::vector<std::u16string> names = SplitDebugWorldNames(list);
    if (templateText != nullptr) {
        const float x = templateText->channels.channel[kOverlayPositionX].value;
        const float y = templateText->channels.channel[kOverlayPositionY].value;
        entries_.reserve(names.size());
        for (const std::u16string& name : names) {
            CQWorldNode* copy =
                templateNode->Clone(templateNode, templateNode->Sector(), 1, kDebugEntryNamePattern, 0, 0, 0, nullptr);
            BehaviourStringOverlay* text = TextOn(copy);
            if (text == nullptr)
                continue;
            text->SetText(name.c_str());
            const float n = float(entries_.size() + 1);
            text->AlterToPosition(x + kDebugEntryOffsetX, y - (n * kDebugEntryStepY + kDebugEntryStepY), 0.0f, kLinear,
                                  kAbsolute);
            entries_.insert(entries_.begin(), Entry{text, copy, name});
        }
    }
    Highlight();
    char title[kTitleLength];
    std::snprintf(title, sizeof title, kDebugMenuTitleFormat, int(entries_.size()));
    SetWide(title_, title);
}

void CDebugWorldSelectionMenu::OnSectorUpdate()
{
    if (FrameworkBusy())
        return;
    ReadInput(GetLocalUserController(0));
}

bool CDebugWorldSelectionMenu::FrameworkBusy()
{
    const TransitionSystem* transitions = GetTransitionSystem();
    if (transitions != nullptr && transitions->Current() != nullptr)
        return true;
    const auto* changes = dynamic_cast<const ModeChangeSystem*>(GetFrameworkSystem(kSystemModeChange));
    return changes != nullptr && changes->Target() != kNoChangeTarget;
}

void CDebugWorldSelectionMenu::ReadInput(const CController* controller)
{
    if (controller == nullptr || entries_.empty())
        return;
    const int32_t count = int32_t(entries_.size());
    const float vertical = controller->GetChannelAnalogue(kDebugMenuVerticalChannel, 0);
    if (controller->IsChannelActive(kDebugMenuVerticalChannel, 0) && vertical != 0.0f) {
        if (vertical > 0.0f)
            selected_ = selected_ + 1 >= count ? 0 : selected_ + 1;
        else
            selected_ = selected_ <= 0 ? count - 1 : selected_ - 1;
        Highlight();
    }
    if (controller->IsChannelActive(kDebugMenuAcceptChannel, 0))
        Start();
}

void CDebugWorldSelectionMenu::Highlight()
{
    const int32_t count = int32_t(entries_.size());
    if (selected_ >= 0 && selected_ < count && entries_[size_t(selected_)].text != nullptr)
        entries_[size_t(selected_)].text->AlterColour(kPlain[0], kPlain[1], kPlain[2], kPlain[3], kRed[0], kRed[1],
                                                      kRed[2], kRed[3], kDebugHighlightTime, 0.0f, kLinear,
                                                      kOutAndBack, kAbsolute);
    if (previous_ != selected_ && previous_ >= 0 && previous_ < count && entries_[size_t(previous_)].text != nullptr)
        entries_[size_t(previous_)].text->AlterToColour(kPlain[0], kPlain[1], kPlain[2], kPlain[3],
                                                        kDebugHighlightTime, kLinear, kAbsolute);
    previous_ = selected_;
}

void CDebugWorldSelectionMenu::Start()
{
    if (selected_ < 0 || selected_ >= int32_t(entries_.size()))
        return;
    const std::u16string& wide = entries_[size_t(selected_)].name;
    char name[kNextWorldNameLength];
    size_t i = 0;
    for (; i + 1 < sizeof name && i < wide.size(); ++i)
        name[i] = wide[i] < 0x80 ? char(wide[i]) : '?';
    name[i] = 0;
    if (g_settings != nullptr)
        g_settings->Remove(kLevelPackageSetting);
    SetNextWorldName(name);
    SendFrameworkEvent(EventSourceSuspend, NextLevelRequest());
}
