#include "framework/modes/state_reporter.h"

#include "display/text/font.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "platform/kernel/base/name_hash.h"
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
namespace {

constexpr int kNotifyLoaded = 9;
constexpr uint16_t kReporterRequests = 0x1;  // OnSectorUpdate every frame
constexpr int32_t kReportHeap = kFrameworkAllocStateReporter;
constexpr uint32_t kReporterTemplateField = 0xb33a264f;    // m_TemplateString
constexpr uint32_t kReporterBackgroundField = 0x5493cb7f;  // m_Background

CQBehaviour* FirstBehaviourOf(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetBehaviourAt(0) : nullptr;
}

} // namespace

CStateReporter::CStateReporter(CQWorldNode* owner)
    : BehaviourOverlay(owner), lines_(*GetFrameworkAllocParams(kReportHeap))
{
}

CStateReporter::~CStateReporter()
{
    DeleteFromFrameworkHeap(report_);
    lines_.Clear();
    lines_.Reserve(0);
}

uint32_t CStateReporter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CStateReporter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

int CStateReporter::Notify(CQMode_World* world, int stage)
{
    const int result = BehaviourOverlay::Notify(world, stage);
    if (stage != kNotifyLoaded)
        return result;
    CQEntityClass* data = GetEntityInstance(true);
    CQWorldNode* context = node != nullptr && !node->IsNone() ? node : nullptr;
    Bind(ResolveFrameworkNodeField(data, kReporterTemplateField, context),
         FirstBehaviourOf(ResolveFrameworkNodeField(data, kReporterBackgroundField, context)));
    return result;
}

void CStateReporter::Bind(CQWorldNode* templateNode, CQBehaviour* background)
{
    templateNode_ = templateNode;
    templateOverlay_ = FirstBehaviourOf(templateNode);
    backgroundOverlay_ = background;
    SetCallbackFlags(kReporterRequests, kReporterRequests, 0, 0, 0);
    ready_ = 1;
    lines_.Reserve(kReservedLineOverlays);
    // A second loaded notification keeps the report it made: its lines stay numbered.
    if (report_ == nullptr)
        report_ = NewInFrameworkHeap<StateReporterLineList>(kReportHeap);
    if (report_ != nullptr)
        report_->shown = 1;
    if (templateOverlay_ != nullptr)
        GetOverlayCallsPort().AlterToAlpha(templateOverlay_, kHiddenAlpha, kAtOnce);
    layoutPending_ = 1;
}

int32_t CStateReporter::AddLine(uint32_t kind, int32_t allocId, const char* format, ...)
{
    if (!IsEnabled() || kind == 0)
        return 0;
    CQWorldNode* copy = templateNode_->Clone(templateNode_, templateNode_->Sector(), 1, kLineNamePattern, 0, 0, 0,
                                             GetFrameworkAllocParams(GetFrameworkAllocIndex(allocId)));
    // A line whose overlay could not be made keeps an empty place, so that node i stays the
    // node of line i + 1; nothing shows that line.
    CQBehaviour* overlay = copy != nullptr ? copy->GetBehaviour(kBehaviourKindOverlay) : nullptr;
    lines_.PushBack(overlay);
    if (overlay != nullptr)
        GetOverlayCallsPort().AlterToAlpha(overlay, kShownAlpha, kAtOnce);
    else
        bkMessage("CStateReporter::AddLine: the template's copy has no text overlay\n");
    layoutPending_ = 1;
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    return report_->AddLine(kind, text);
}

uint32_t CStateReporter::SetLine(int32_t line, const char* format, ...)
{
    if (!IsEnabled())
        return 0;
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    report_->SetText(line, text);
    const uint32_t visible = report_->IsVisible(line);
    if (visible != 0)
        layoutPending_ = 1;
    return visible;
}

void CStateReporter::LayoutLines()
{
    if (ready_ == 0 || report_ == nullptr)
        return;
    ++layoutCount_;
    OverlayCallsPort& port = GetOverlayCallsPort();
    float widest = 0.0f;
    float offset = 0.0f;
    for (uint32_t i = 0; i < lines_.Count(); ++i) {
        CQBehaviour* line = lines_[i];
        const int32_t number = int32_t(i) + 1;
        if (line == nullptr)
            continue;
        if (report_->IsVisible(number) == 0) {
            port.AlterToAlpha(line, kHiddenAlpha, kAtOnce);
            continue;
        }
        const uint16_t* text = report_->GetText(number);
        port.SetText(line, text);
        OverlayMetrics metrics;
        port.GetMetrics(line, &metrics);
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
        port.AlterToPositionY(line, offset, kAtOnce);
        offset -= height * kLineSpacing;
        port.AlterToAlpha(line, kShownAlpha, kAtOnce);
    }
    if (backgroundOverlay_ != nullptr) {
        OverlayMetrics metrics;
        port.GetMetrics(backgroundOverlay_, &metrics);
        // A background without a size cannot be scaled to fit; it is scaled to nothing.
        const float x = metrics.width != 0.0f ? widest / metrics.width : 0.0f;
        const float y = metrics.height != 0.0f ? -offset / metrics.height : 0.0f;
        port.AlterToScale(backgroundOverlay_, x, y, kAtOnce);
    }
    layoutPending_ = 0;
}

void CStateReporter::Update()
{
    if (layoutPending_ != 0)
        LayoutLines();
}

CStateReporter* StateReporterOf(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(CStateReporter::GetTypeId()) ? static_cast<CStateReporter*>(behaviour)
                                                                                : nullptr;
}

} // namespace korvex::framework::overlays
