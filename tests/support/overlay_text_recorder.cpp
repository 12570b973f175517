#include "support/overlay_text_recorder.h"

#include <cstdio>

namespace test_support {

RecordingOverlayText::RecordingOverlayText() : previous_(SetOverlayTextPort(this)) {}

RecordingOverlayText::~RecordingOverlayText()
{
    SetOverlayTextPort(previous_);
}

void RecordingOverlayText::ShowInteger(CQBehaviour* overlay, int32_t value)
{
    shown.push_back(Shown{overlay, "int " + std::to_string(value)});
}

void RecordingOverlayText::ShowNumber(CQBehaviour* overlay, float value, int32_t decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "number %.4f/%d", double(value), int(decimals));
    shown.push_back(Shown{overlay, text});
}

} // namespace test_support
