#pragma once
// The tweakable-variable debug menu: a menu bar (or a root pulldown) whose pulldowns list
// variables of the engine with their current values, and for each opened variable a small
// window with its name, a description, its value and a slider that sets it with the pointer.
// Drawn in screen pixels (top-left origin, y down) over the 2D drawing; text uses a font
// record when one is set, else a built-in pixel font. Nothing builds menus or registers
// variables here: whoever wants the menu fills the state record (bdDebugMenuGetState).

#include <cstdint>

struct bdFont;
struct bdTexture;

// Menu flags.
constexpr uint32_t kDebugMenuPulldown = 0x1;
constexpr uint32_t kDebugMenuActive = 0x4;

// Entry flags.
constexpr uint16_t kDebugEntrySeparator = 0x1;
constexpr uint16_t kDebugEntryDisabled = 0x2;
constexpr uint16_t kDebugEntryChecked = 0x4;
constexpr uint16_t kDebugEntryHidden = 0x8;
constexpr uint16_t kDebugEntryBracketed = 0x10;

// Display flags of a variable.
constexpr uint32_t kDebugShowFraction = 0x1;
constexpr uint32_t kDebugShowSignedRoot = 0x2;
constexpr uint32_t kDebugShowDegrees = 0x4;
constexpr uint32_t kDebugSliderQuadratic = 0x8;

// Variable types: the storage at the value address.
constexpr int kDebugFloat = 0;
constexpr int kDebugU32 = 1;
constexpr int kDebugS32 = 2;
constexpr int kDebugU16 = 3;
constexpr int kDebugS16 = 4;
constexpr int kDebugU8 = 5;
constexpr int kDebugS8 = 6;
constexpr int kDebugColourFirst = 7;  // 7 to 10: one channel of a four-byte colour
constexpr int kDebugColourLast = 10;

// Settings flags.
constexpr uint32_t kDebugSettingsHidden = 0x2;
constexpr uint32_t kDebugSettingsEnabled = 0x4;
constexpr uint32_t kDebugSettingsPath = 0x8;

// Rounding of bdDebugSetValueFromSlider for integer types.
constexpr int kDebugRoundNone = 0;
constexpr int kDebugRoundFloor = 1;
constexpr int kDebugRoundCeiling = 2;

// Built-in icons.
constexpr int kDebugIconSubmenu = 0;
constexpr int kDebugIconCheck = 1;
constexpr int kDebugIconUp = 2;
constexpr int kDebugIconDown = 3;
constexpr int kDebugIconCount = 4;

// Frame styles.
constexpr int kDebugFrameRaised = 0;
constexpr int kDebugFrameSunken = 1;
constexpr int kDebugFrameOutline = 2;

constexpr int kDebugTextSize = 60;
constexpr int kDebugPathSize = 128;
constexpr int kDebugBuiltInLineHeight = 12;

struct DebugMenu;

struct DebugMenuEntry {
    char text[kDebugTextSize];
    DebugMenu* submenu;
    uint32_t id;
    uint16_t flags;
    int16_t x, y;  // where the entry was drawn last
    uint16_t textWidth;
};

struct DebugMenu {
    uint32_t flags;
    DebugMenuEntry* entries;
    int count;
    int selected;      // negative for none
    int firstVisible;  // pulldowns that do not fit vertically
    int endVisible;
};

// What a change callback receives: the storage's first four bytes before and after.
struct DebugValueChange {
    int type;
    uint32_t id;
    uint32_t oldValue;
    uint32_t newValue;
    uintptr_t user;
    void* value;
};
using DebugChangeCallback = void (*)(const DebugValueChange* change);

struct TweakableVariable {
    void* value;
    float minimum, maximum;
    uint32_t displayFlags;
    int ticks;
    int windowX, windowY;  // window offset from the variable's entry
    int sliderLength;
    char name[kDebugTextSize];
    char description[kDebugTextSize];
    int windowShown;
    int type;
    uint32_t id;
    uintptr_t user;
    DebugChangeCallback onChange;
    TweakableVariable* next;
};

// Half-range channels (0 to 127).
struct DebugColour {
    int r, g, b;
};

struct DebugMenuState {
    DebugMenu* root;
    TweakableVariable* variables;
    DebugMenu* captured;       // its submenus are not opened from it
    TweakableVariable* current;  // its window is drawn sunken
    uint32_t settings;
    int barTop, barLeft;
    int backgroundAlpha;
    DebugColour text, disabled, highlighted, background, selection;
    DebugColour currentText;
    char path[kDebugPathSize];
    int pointerX, pointerY;
    int pressed;
    DebugMenuEntry* hotEntry;
    DebugMenu* hotMenu;
    int scrollX, scrollY;
    int scrollXAllowed, scrollYAllowed;
    int drawNesting;
    const bdFont* font;  // null: the built-in pixel font
    bdTexture* icons[kDebugIconCount];
    int pointerClicks;   // the window's click count last seen
};

// The menu state; it lives as long as the program. bdDebugMenuReset puts it back as at start.
DebugMenuState& bdDebugMenuGetState();
void bdDebugMenuReset();

void bdDebugMenuDraw();
void bdDebugMenuClick(int x, int y);
void bdDebugMenuRelease();

float bdDebugGetValue(const TweakableVariable* variable);
void bdDebugSetValue(TweakableVariable* variable, float value);
void bdDebugSetValueFromSlider(TweakableVariable* variable, float fraction, int rounding);
float bdDebugGetSliderFraction(const TweakableVariable* variable);
void bdDebugFormatValue(TweakableVariable* variable);
// The text a variable's window shows for its value (at most 59 characters).
void bdDebugFormatWindowValue(const TweakableVariable* variable, char* out, int size);
DebugMenuEntry* bdDebugFindEntry(DebugMenu* menu, uint32_t id, int recurse);

int bdDebugLineHeight();
int bdDebugTextWidth(const char* text);

void bdDebugDrawText(int x, int y, const char* text);
void bdDebugDrawIcon(int icon, int x, int y);
void bdDebugFillRect(int x, int y, int width, int height, DebugColour colour, int style);
void bdDebugDrawFrame(int x, int y, int width, int height, int style, DebugColour colour);
void bdDebugDrawEtchedLine(int x, int y, int length, DebugColour colour);
DebugColour bdDebugAdjustColour(DebugColour colour, int amount);
void bdDebugBeginDraw();
void bdDebugEndDraw();
void bdDebugDrawPulldown(DebugMenu* menu, int x, int y, int firstLevel);
void bdDebugDrawMenuBar(DebugMenu* menu);
void bdDebugDrawVariableWindow(TweakableVariable* variable);

// The built-in pixel font: the width of a code (27 to 126; others take code 27's) and
// whether a cell of its 12 rows is set.
int bdDebugGlyphWidth(int code);
int bdDebugGlyphCell(int code, int column, int row);
int bdDebugIconCell(int icon, int column, int row);
