#pragma once
// The debug information display's lines: the list of line texts that the state reporter keeps
// (each 16-bit, at most 127 characters, shown or hidden by its kind), and the reporter's line
// operations, which clone the template text overlay for each new line and stack the shown lines
// under each other over a background sized to fit them. The overlays themselves (texts,
// alphas, positions, scales, sizes and fonts) are reached through the overlay calls port.

#include "maths/array.h"

#include <cstdint>

class CQBehaviour;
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

class CStateReporter {
public:
    static constexpr int32_t kFormatBufferSize = 1024;
    static constexpr int32_t kShownAlpha = 127;
    static constexpr float kLineSpacing = 1.1f;
    // The width gains this many average characters as margin.
    static constexpr float kWidthMarginCharacters = 2.0f;

    CStateReporter();
    ~CStateReporter();
    CStateReporter(const CStateReporter&) = delete;
    CStateReporter& operator=(const CStateReporter&) = delete;

    // Sets the reporter up on its overlay with the template text overlay's node and the
    // background overlay; enabled once there is a template.
    void Bind(CQBehaviour* overlay, CQWorldNode* templateNode, CQBehaviour* background);

    // 0 unless enabled and the kind is not 0; else the new line's number.
    int32_t AddLine(uint32_t kind, int32_t allocId, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // 0 unless enabled; else the line's visible word (a shown line marks the layout dirty).
    uint32_t SetLine(int32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Layout();
    // The reporter's update: the layout while it is dirty.
    void Update();

    StateReporterLineList& Lines() { return lines_; }
    const CQArray<CQBehaviour*>& LineNodes() const { return lineNodes_; }
    CQBehaviour* Overlay() const { return overlay_; }
    CQWorldNode* TemplateNode() const { return templateNode_; }
    CQBehaviour* Background() const { return background_; }
    bool IsEnabled() const { return enabled_ != 0; }
    bool IsDirty() const { return dirty_ != 0; }
    // Layouts run so far (the debug display must not lay out on a hidden line's change).
    uint32_t LayoutCount() const { return layoutCount_; }

private:
    StateReporterLineList lines_;
    CQArray<CQBehaviour*> lineNodes_;
    CQBehaviour* overlay_ = nullptr;
    CQWorldNode* templateNode_ = nullptr;
    CQBehaviour* background_ = nullptr;
    int32_t enabled_ = 0;
    int32_t dirty_ = 0;
    uint32_t layoutCount_ = 0;
};

} // namespace korvex::framework::overlays
