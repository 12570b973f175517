#include "framework/modes/state_reporter.h"

#include "display/text/font.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr char kLineNamePattern[] = "CopyOf%s";
constexpr int32_t kHiddenAlpha = 0;
constexpr float kAtOnce = 0.0f;

// The 8-bit text widened into the line, cut to what the line holds, always terminated.
void WidenInto(StateReporterLine& line, const char* text)
{
    int32_t i = 0;
    if (text != nullptr) {
        for (; i < StateReporterLine::kTextCapacity - 1 && text[i] != '\0'; ++i)
            line.text[i] = uint16_t(uint8_t(text[i]));
    }
    line.text[i] = 0;
}

int32_t TextLength(const uint16_t* text)
{
    int32_t n = 0;
    while (n < StateReporterLine::kTextCapacity && text[n] != 0)
        ++n;
    return n;
}

} // namespace

StateReporterLineList::StateReporterLineList() : entries_(*GetFrameworkAllocParams(kFrameworkAllocStateReporter))
{
    RefreshAll();
    entries_.Reserve(kReservedLines);
}

StateReporterLineList::~StateReporterLineList()
{
    entries_.Clear();
    entries_.Reserve(0);
}

int32_t StateReporterLineList::AddLine(uint32_t kind, const char* text)
{
    StateReporterLine entry{};
    entry.used = 1;
    entry.visible = 0;
    entry.kind = kind;
    WidenInto(entry, text);
    int32_t line = 0;
    for (uint32_t i = 0; i < entries_.Count(); ++i) {
        if (entries_[i].used == 0) {
            entries_[i] = entry;
            line = int32_t(i) + 1;
            break;
        }
    }
    if (line == 0) {
        const uint32_t before = entries_.Count();
        entries_.PushBack(entry);
        // No room could be had: no line.
        if (entries_.Count() == before)
            return 0;
        line = int32_t(entries_.Count());
    }
    RefreshLine(line);
    return line;
}

bool StateReporterLineList::IsValid(int32_t line) const
{
    return line >= 1 && uint32_t(line) <= entries_.Count() && entries_[uint32_t(line - 1)].used == 1;
}

void StateReporterLineList::SetText(int32_t line, const char* text)
{
    if (IsValid(line))
        WidenInto(entries_[uint32_t(line - 1)], text);
}

const uint16_t* StateReporterLineList::GetText(int32_t line) const
{
    return IsValid(line) ? entries_[uint32_t(line - 1)].text : nullptr;
}

uint32_t StateReporterLineList::IsVisible(int32_t line) const
{
    return IsValid(line) ? entries_[uint32_t(line - 1)].visible : 0;
}

uint32_t StateReporterLineList::RefreshLine(int32_t line)
{
    if (!IsValid(line))
        return 0;
    StateReporterLine& entry = entries_[uint32_t(line - 1)];
    entry.visible = (entry.kind == kKindShown || entry.kind == kKindShownAlso) ? 1 : 0;
    return entry.visible;
}

void StateReporterLineList::RefreshAll()
{
    for (int32_t line = 1; line <= Count(); ++line)
        RefreshLine(line);
}

namespace korvex::framework::overlays {

CStateReporter::CStateReporter() : lineNodes_(*GetFrameworkAllocParams(kFrameworkAllocStateReporter)) {}

CStateReporter::~CStateReporter()
{
    lineNodes_.Clear();
    lineNodes_.Reserve(0);
}

void CStateReporter::Bind(CQBehaviour* overlay, CQWorldNode* templateNode, CQBehaviour* background)
{
    overlay_ = overlay;
    templateNode_ = templateNode;
    background_ = background;
    enabled_ = templateNode != nullptr ? 1 : 0;
}

int32_t CStateReporter::AddLine(uint32_t kind, int32_t allocId, const char* format, ...)
{
    if (enabled_ == 0 || kind == 0)
        return 0;
    CQWorldNode* copy = templateNode_->Clone(templateNode_, templateNode_->Sector(), 1, kLineNamePattern, 0, 0, 0,
                                             GetFrameworkAllocParams(allocId));
    // A line whose overlay could not be made keeps an empty place, so that node i stays the
    // node of line i + 1; nothing shows that line.
    CQBehaviour* overlay = copy != nullptr ? copy->GetBehaviour(kBehaviourKindOverlay) : nullptr;
    lineNodes_.PushBack(overlay);
    if (overlay != nullptr)
        GetOverlayCallsPort().AlterToAlpha(overlay, kShownAlpha, kAtOnce);
    else
        bkMessage("CStateReporter::AddLine: the template's copy has no text overlay\n");
    dirty_ = 1;
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    return lines_.AddLine(kind, text);
}

uint32_t CStateReporter::SetLine(int32_t line, const char* format, ...)
{
    if (enabled_ == 0)
        return 0;
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    lines_.SetText(line, text);
    const uint32_t visible = lines_.IsVisible(line);
    if (visible != 0)
        dirty_ = 1;
    return visible;
}

void CStateReporter::Layout()
{
    if (enabled_ == 0)
        return;
    ++layoutCount_;
    OverlayCallsPort& port = GetOverlayCallsPort();
    float widest = 0.0f;
    float offset = 0.0f;
    for (uint32_t i = 0; i < lineNodes_.Count(); ++i) {
        CQBehaviour* node = lineNodes_[i];
        const int32_t line = int32_t(i) + 1;
        if (node == nullptr)
            continue;
        if (lines_.IsVisible(line) == 0) {
            port.AlterToAlpha(node, kHiddenAlpha, kAtOnce);
            continue;
        }
        const uint16_t* text = lines_.GetText(line);
        port.SetText(node, text);
        OverlayMetrics metrics;
        port.GetMetrics(node, &metrics);
        float width = metrics.width;
        float height = metrics.height;
        const int32_t characters = TextLength(text);
        if (metrics.font != nullptr)
            bdMeasureString(metrics.font, text, characters, &width, &height, nullptr, 0);
        width *= metrics.scaleX;
        height *= metrics.scaleY;
        // Two average characters of margin; an empty text has no average character.
        if (characters > 0)
            width += width / float(characters) * kWidthMarginCharacters;
        widest = std::max(widest, width);
        port.AlterToPositionY(node, offset, kAtOnce);
        offset -= height * kLineSpacing;
        port.AlterToAlpha(node, kShownAlpha, kAtOnce);
    }
    if (background_ != nullptr) {
        OverlayMetrics metrics;
        port.GetMetrics(background_, &metrics);
        // A background without a size cannot be scaled to fit; it is scaled to nothing.
        const float x = metrics.width != 0.0f ? widest / metrics.width : 0.0f;
        const float y = metrics.height != 0.0f ? -offset / metrics.height : 0.0f;
        port.AlterToScale(background_, x, y, kAtOnce);
    }
    dirty_ = 0;
}

void CStateReporter::Update()
{
    if (dirty_ != 0)
        Layout();
}

} // namespace korvex::framework::overlays
