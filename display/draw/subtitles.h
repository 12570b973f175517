#pragma once
// The subtitle player a video player owns: entries of a subtitle track taken strictly in
// order as playback time passes, each shown for its duration (longer per extra line) over a
// background box, with an optional shadow. The client turns an entry's two text references
// into text through the callback; the client also fills in the block, colours, box, scales
// and the font the text is laid out with.

#include <cstdint>

struct bdFont;
struct bdSubtitles;

constexpr int kSubtitleTextChars = 256;
constexpr int kSubtitleEventStart = 0;

struct bdSubtitleCallbackRecord {
    float time;
    const void* firstText;
    const void* secondText;
    uint16_t text[kSubtitleTextChars];  // zero-terminated
};
// Fills record->text; non-zero when there is text to show.
using bdSubtitleCallback = int (*)(int event, bdSubtitleCallbackRecord* record, uintptr_t user);

struct bdSubtitleRgba {
    int32_t r, g, b, a;
};

struct bdSubtitlePlayer {
    int32_t active;
    int32_t entriesPassed;
    int32_t afterPassed;
    const bdSubtitles* block;
    int32_t next;  // index of the next entry; -1 for none
    bdSubtitleCallback callback;
    uintptr_t user;
    float elapsed;
    float remaining;
    int32_t shadow;
    bdSubtitleRgba textColour;
    bdSubtitleRgba shadowColour;
    bdSubtitleCallbackRecord record;
    float boxX, boxY, boxWidth, boxHeight;
    float scaleX, scaleY;
    float shadowX, shadowY;
    bdSubtitleRgba background;
    bdSubtitleRgba defaultColour;
    int32_t hasDefaultColour;
    float perLineFactor;
    const bdFont* font;
};

void bdSubtitleReset(bdSubtitlePlayer* player);
void bdSubtitleUpdate(bdSubtitlePlayer* player, float elapsedMs);
void bdSubtitleDraw(bdSubtitlePlayer* player);
