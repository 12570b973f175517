#pragma once
// A stand-in for the string overlays' text operations, installed for its lifetime: it records
// what each overlay behaviour was asked to show ("int 7", "number 2.50/2").

#include <cstdint>
#include <string>
#include <vector>

#include "engine/overlays/overlay_text_stand_in.h"

namespace test_support {

class RecordingOverlayText : public OverlayTextPort {
public:
    RecordingOverlayText();
    ~RecordingOverlayText() override;
    RecordingOverlayText(const RecordingOverlayText&) = delete;
    RecordingOverlayText& operator=(const RecordingOverlayText&) = delete;

    void ShowInteger(CQBehaviour* overlay, int32_t value) override;
    void ShowNumber(CQBehaviour* overlay, float value, int32_t decimals) override;

    struct Shown {
        CQBehaviour* overlay;
        std::string text;
    };
    std::vector<Shown> shown;

private:
    OverlayTextPort* previous_;
};

} // namespace test_support
