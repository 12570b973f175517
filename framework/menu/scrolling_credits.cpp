#include "framework/menu/scrolling_credits.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/overlays/overlay_populators.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
namespace populator = korvex::framework::overlays::populator;

constexpr int kLinear = 0;
constexpr float kAtOnce = 0.0f;
// A string overlay's string index is 16 bits wide: no roll holds more lines.
constexpr int kMostLines = 0xFFFF;

float ChannelOf(const BehaviourOverlay* overlay, int channel)
{
    return overlay->channels.channel[channel].value;
}

bool IsAnimating(const BehaviourOverlay* overlay)
{
    for (const AnimatedFloat& channel : overlay->channels.channel)
        if (channel.interpolator != kNoInterpolator)
            return true;
    return false;
}

float FiniteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

populator::COverlayPopulatorWorldNode* PopulatorOf(CQWorldNode* at)
{
    populator::COverlayPopulatorWorldNode* found = nullptr;
    if (at == nullptr || at->IsNone())
        return nullptr;
    EachBehaviour(at, [&](CQBehaviour* behaviour) {
        if (found == nullptr && behaviour->IsA(populator::COverlayPopulatorWorldNode::GetTypeId()))
            found = static_cast<populator::COverlayPopulatorWorldNode*>(behaviour);
    });
    return found;
}

CQEntityClass* StyleWithId(const populator::COverlayPopulatorWorldNode* styles, uint32_t id)
{
    for (uint32_t row = 0; row < styles->RowCount(); ++row) {
        CQEntityClass* style = styles->RowAt(row);
        if (style != nullptr && style->IsKindOf(kCreditsStyleClass) &&
            FrameworkFieldOr<uint32_t>(style, kCreditsStyleIdKey, 0) == id)
            return style;
    }
    return nullptr;
}

} // namespace

uint32_t MenuComponent_ScrollingCredits::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_ScrollingCredits::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent::IsA(typeId);
}

void MenuComponent_ScrollingCredits::Init(MenuSystem* system, CActionListRunner* listRunner,
                                          CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent::Init(system, listRunner, source, heapId);
    // The lines live under the heap the component is started with; the empty array is made
    // again with its allocation parameters.
    if (lines_.Count() == 0 && lines_.Capacity() == 0) {
        lines_.~CQArray<Line>();
        new (&lines_) CQArray<Line>(*GetFrameworkAllocParams(heapId));
    }
    speed_ = FrameworkFieldOr<float>(Data(), kCreditsSpeedKey, 1.0f);
    // A roll that never moves (or runs backwards) would hold its first line for ever: it shows
    // nothing instead.
    if (!(speed_ > 0.0f) || !std::isfinite(speed_)) {
        bkMessage("MenuComponent_ScrollingCredits: node %08x: speed %g is not above 0; nothing rolls\n",
                  unsigned(node->NameHash()), double(speed_));
        inverseSpeed_ = 0.0f;
        return;
    }
    inverseSpeed_ = 1.0f / speed_;
    if (lines_.Count() == 0)
        Build(heapId);
    Layout(false);
}

void MenuComponent_ScrollingCredits::Build(int32_t heapId)
{
    CQEntityClass* data = Data();
    populator::COverlayPopulatorWorldNode* styles = PopulatorOf(ResolveFrameworkNodeField(data, kCreditsStylesKey, node));
    const auto firstLine = FrameworkFieldOr<AssetAttributeValue>(data, kCreditsFirstLineKey, AssetAttributeValue{});
    const auto lastLine = FrameworkFieldOr<AssetAttributeValue>(data, kCreditsLastLineKey, AssetAttributeValue{});
    BehaviourOverlay* startMarker =
        korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kCreditsStartMarkerKey, node));
    BehaviourOverlay* endMarker = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kCreditsEndMarkerKey, node));
    if (styles == nullptr || firstLine.assetHash == 0 || lastLine.assetHash != firstLine.assetHash ||
        startMarker == nullptr || endMarker == nullptr)
        return;
    auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(firstLine.assetHash));
    if (table == nullptr)
        return;
    const float start[4] = {ChannelOf(startMarker, kOverlayPositionX), ChannelOf(startMarker, kOverlayPositionY),
                            ChannelOf(startMarker, kOverlayPositionZ), 1.0f};
    const float end[4] = {ChannelOf(endMarker, kOverlayPositionX), ChannelOf(endMarker, kOverlayPositionY),
                          ChannelOf(endMarker, kOverlayPositionZ), 1.0f};
    startMarker->AlterToAlpha(0.0f, kAtOnce, kLinear, 0);
    endMarker->AlterToAlpha(0.0f, kAtOnce, kLinear, 0);

    // The index of an id answers 0 for an id equal to its base, found or not: both lines must
    // be in the table.
    if (table->FindEntry(firstLine.attributeHash, 0) == nullptr || table->FindEntry(lastLine.attributeHash, 0) == nullptr)
        return;
    const int first = table->GetIndexOfId(firstLine.attributeHash, 0);
    const int last = table->GetIndexOfId(lastLine.attributeHash, firstLine.attributeHash);
    if (first == kStringIndexNotFound || last == kStringIndexNotFound || last < 0)
        return;
    const int count = last + 1 > kMostLines ? kMostLines : last + 1;
    lines_.Reserve(uint32_t(count));
    if (lines_.Capacity() < uint32_t(count))
        return;
    const AllocParams* params = GetFrameworkAllocParams(heapId);
    char name[32];
    for (int q = 0; q < count; ++q) {
        const char* label = table->GetStringByIndex(first + q);
        if (label == nullptr)
            break;
        CQEntityClass* style = StyleWithId(styles, HashName(label));
        if (style == nullptr)
            continue;
        CQWorldNode* templateNode = ResolveFrameworkNodeField(style, kCreditsStyleTemplateKey, node);
        BehaviourOverlay* templateOverlay = korvex::overlay::NodeOverlay(templateNode);
        if (templateOverlay == nullptr)
            continue;
        std::snprintf(name, sizeof name, "CreditsEntry%.4d", q);
        CQWorldNode* clone = templateNode->Clone(templateNode, templateNode->Sector(), 1, name, 1, 0, 0, params);
        BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(clone);
        templateOverlay->AlterToAlpha(0.0f, kAtOnce, kLinear, 0);
        if (overlay == nullptr)
            continue;
        if (overlay->IsA(BehaviourStringOverlay::GetTypeId()))
            static_cast<BehaviourStringOverlay*>(overlay)->SetStringTable(table, firstLine.attributeHash, uint16_t(q));
        uint8_t colour[4] = {127, 127, 127, 127};
        if (const uint8_t* field = FindFrameworkField(style, kCreditsStyleColourKey))
            std::memcpy(colour, field, sizeof colour);
        overlay->AlterToColour(colour[0], colour[1], colour[2], colour[3], kAtOnce, kLinear, 0);
        const float scale = FiniteOr(FrameworkFieldOr<float>(style, kCreditsStyleScaleKey, 1.0f), 1.0f);
        overlay->AlterToScale(scale, scale, kAtOnce, kLinear, 0);
        Line line;
        line.style = style;
        line.entry.overlay = overlay;
        for (int i = 0; i < 4; ++i) {
            line.entry.start[i] = start[i];
            line.entry.end[i] = end[i];
        }
        lines_.PushBack(line);
    }
}

void MenuComponent_ScrollingCredits::Layout(bool restart)
{
    float offset = 1.0f;
    for (uint32_t i = 0; i < lines_.Count(); ++i) {
        Line& line = lines_[i];
        offset += FiniteOr(FrameworkFieldOr<float>(line.style, kCreditsStyleSpaceBeforeKey, 0.0f), 0.0f);
        ScrollingCreditsEntry& entry = line.entry;
        entry.wait = offset;
        entry.overlay->AlterToAlpha(0.0f, kAtOnce, kLinear, 0);
        entry.overlay->AlterToPosition(0.0f, entry.start[1], kAtOnce, kLinear, 0);
        entry.flags = 0;
        offset += FiniteOr(FrameworkFieldOr<float>(line.style, kCreditsStyleSpaceAfterKey, 0.0f), 0.0f);
    }
    if (!restart) {
        finishedRolls_ = 0;
        return;
    }
    ++finishedRolls_;
    if (runner == nullptr)
        return;
    const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
    runner->Run(FrameworkFieldOr<CQActionListEntry*>(Data(), kCreditsFinishedListKey, nullptr), context, 0);
}

void MenuComponent_ScrollingCredits::Activate(uint8_t flags)
{
    MenuComponent::Activate(flags);
    if ((flags & 1) == 0)
        Layout(false);
}

void MenuComponent_ScrollingCredits::Advance(ScrollingCreditsEntry& entry, float step, float fadeTime, float moveTime)
{
    BehaviourOverlay* overlay = entry.overlay;
    if ((entry.flags & kCreditsMoving) == 0) {
        entry.wait -= step;
        if (entry.wait <= 0.0f) {
            overlay->AlterToPosition_Y(entry.end[1] + kCreditsOvershoot, moveTime, kLinear, 0);
            entry.flags |= kCreditsMoving;
        }
        return;
    }
    const float y = ChannelOf(overlay, kOverlayPositionY);
    const float h = overlay->height * 0.5f * ChannelOf(overlay, kOverlayScaleY);
    if ((entry.flags & kCreditsFadedIn) == 0) {
        if (y - h >= entry.start[1]) {
            overlay->AlterToAlpha(kCreditsShownAlpha, fadeTime, kLinear, 0);
            entry.flags |= kCreditsFadedIn;
        }
        return;
    }
    if ((entry.flags & kCreditsFadingOut) == 0) {
        if (y + h >= entry.end[1]) {
            overlay->AlterToAlpha(0.0f, fadeTime, kLinear, 0);
            entry.flags |= kCreditsFadingOut;
        }
        return;
    }
    if (!IsAnimating(overlay))
        entry.flags |= kCreditsDone;
}

void MenuComponent_ScrollingCredits::OnSectorUpdate()
{
    MenuComponent::OnSectorUpdate();
    if (!IsActive() || lines_.Count() == 0)
        return;
    const float step = timedelta * speed_;
    const float fadeTime = inverseSpeed_;
    const float moveTime = kCreditsMoveFades * inverseSpeed_;
    for (uint32_t i = 0; i < lines_.Count(); ++i)
        if ((lines_[i].entry.flags & kCreditsDone) == 0)
            Advance(lines_[i].entry, step, fadeTime, moveTime);
    if ((lines_[lines_.Count() - 1].entry.flags & kCreditsDone) != 0)
        Layout(true);
}

} // namespace korvex::framework::menu
