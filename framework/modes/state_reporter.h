#pragma once
// The debug information display's lines: the report (the list of line texts, each 16-bit, at
// most 127 characters, shown or hidden by its kind) and the state reporter overlay, which
// clones the template text overlay for each new line and stacks the shown lines under each
// other over a background sized to fit them. The line overlays (texts, alphas, positions,
// scales, sizes and fonts) are reached through the overlay calls port.

#include "engine/overlays/behaviour_overlay.h"
#include "maths/array.h"

#include <cstdint>

class CQBehaviour;
class CQMode_World;
class CQWorldNode;

// One line: 140 bytes, no pointer, the same at every pointer width.
struct StateReporterLine {
    static constexpr int32_t kTextCapacity = 128;  // 127 characters and the terminator

    uint32_t used;
    uint32_t visible;
    uint32_t kind;
    uint16_t text[kTextCapacity];
};

class StateReporterLineList {
public:
    static constexpr uint32_t kReservedLines = 8;
    // The kinds whose lines are shown; every other kind is kept hidden.
    static constexpr uint32_t kKindShown = 1;
    static constexpr uint32_t kKindShownAlso = 4;

    StateReporterLineList();
    virtual ~StateReporterLineList();
    StateReporterLineList(const StateReporterLineList&) = delete;
    StateReporterLineList& operator=(const StateReporterLineList&) = delete;

    // Into the first free entry, else appended; the 1-based line number.
    int32_t AddLine(uint32_t kind, const char* text);
    bool IsValid(int32_t line) const;
    void SetText(int32_t line, const char* text);
    // The line's text, or null for an invalid number.
    const uint16_t* GetText(int32_t line) const;
    uint32_t IsVisible(int32_t line) const;
    uint32_t RefreshLine(int32_t line);
    void RefreshAll();
    int32_t Count() const { return int32_t(entries_.Count()); }

    uint32_t shown = 1;

private:
    CQArray<StateReporterLine> entries_;
};

namespace korvex::framework::overlays {

// The registered overlay behaviour that shows the report: at the loaded notification it takes
// the first behaviours of its template and background nodes, makes its report in framework
// heap 11 and hides the template; the state reporter system then adds lines (each a copy of
// the template node named "CopyOf<name>") and sets their texts, and the behaviour lays the
// shown lines out under each other over the background on the frame after a change.
class CStateReporter : public korvex::overlay::BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::framework::overlays::CStateReporter";
    static constexpr int32_t kFormatBufferSize = 1024;
    static constexpr int32_t kShownAlpha = 127;
    static constexpr float kLineSpacing = 1.1f;
    // The width gains this many average characters as margin.
    static constexpr float kWidthMarginCharacters = 2.0f;
    static constexpr uint32_t kReservedLineOverlays = 8;

    explicit CStateReporter(CQWorldNode* node);
    ~CStateReporter() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    // The layout while one is pending.
    void OnSectorUpdate() override { Update(); }

    // What the loaded notification does, with the template's and the background's nodes
    // given (the template's first behaviour is the line overlay copied for each line).
    void Bind(CQWorldNode* templateNode, CQBehaviour* background);

    // 0 unless ready and the kind is not 0; else the new line's number.
    int32_t AddLine(uint32_t kind, int32_t allocId, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // 0 unless ready; else the line's visible word (a shown line asks for a layout).
    uint32_t SetLine(int32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LayoutLines();
    void Update();

    // Null before the loaded notification.
    StateReporterLineList* Report() const { return report_; }
    const CQArray<CQBehaviour*>& LineNodes() const { return lines_; }
    CQWorldNode* TemplateNode() const { return templateNode_; }
    CQBehaviour* TemplateOverlay() const { return templateOverlay_; }
    CQBehaviour* Background() const { return backgroundOverlay_; }
    bool IsEnabled() const { return ready_ != 0 && templateNode_ != nullptr && report_ != nullptr; }
    bool IsDirty() const { return layoutPending_ != 0; }
    // Layouts run so far (the debug display must not lay out on a hidden line's change).
    uint32_t LayoutCount() const { return layoutCount_; }

private:
    StateReporterLineList* report_ = nullptr;
    CQArray<CQBehaviour*> lines_;
    CQWorldNode* templateNode_ = nullptr;
    CQBehaviour* templateOverlay_ = nullptr;
    CQBehaviour* backgroundOverlay_ = nullptr;
    int32_t ready_ = 0;
    int32_t layoutPending_ = 1;
    uint32_t layoutCount_ = 0;
};

// The state reporter of a behaviour, or null.
CStateReporter* StateReporterOf(CQBehaviour* behaviour);

} // namespace korvex::framework::overlays
