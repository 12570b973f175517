// The Win32 pointer against the real game window: windowed, it shows exactly while it lies
// outside the client area (right and bottom edges are outside); full screen, it is centred on
// the display and hidden; the cursor's node hears each change of the decision.

#include "framework/input/cursor_manager.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/class_registry.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/base/framework_settings.h"
#include "framework/registration/framework_registration.h"
#include "platform/app/display_flags.h"
#include "platform/app/message_box.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"
#include "support/cursor_node_set_stand_in.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::cursor;
using test_support::StandInCursorNodesPort;
using test_support::StandInCursorNodeSet;

// Where the pointer is put, in client pixels; atRight/atBottom put it on the client width or
// height itself, the first pixel outside.
struct PlaceCase {
    const char* name;
    int x, y;
    bool atRight, atBottom;
    int visible;
};

const PlaceCase kPlaces[] = {
    {"Inside", 20, 20, false, false, 0},       {"TopLeftPixel", 0, 0, false, false, 0},
    {"LeftOfTheWindow", -5, 20, false, false, 1}, {"OnTheRightEdge", 0, 20, true, false, 1},
    {"OnTheBottomEdge", 20, 0, false, true, 1}, {"BackInside", 30, 30, false, false, 0},
};

struct Seen {
    bool focused = false;
    bool pointerMoves = false;
    std::vector<int> decisions;
    std::vector<int> hiddenCounts;  // 1 when the system count was at or below 0
    std::vector<std::string> nodeLog;
    POINT fullScreenAt{-1, -1};
    int fullScreenDecision = -1;
    bool fullScreenHidden = false;
};
Seen g_seen;

int CurrentShowCount()
{
    const int raised = ShowCursor(TRUE);
    ShowCursor(FALSE);
    return raised - 1;
}

void RestoreShowCount(int count)
{
    for (int i = 0; i < 64 && CurrentShowCount() < count; ++i)
        ShowCursor(TRUE);
    for (int i = 0; i < 64 && CurrentShowCount() > count; ++i)
        ShowCursor(FALSE);
}

// The manager set up from a record with cursors on and shown, over the stand-in node set.
std::unique_ptr<CursorManager> MakeManager(CQEntityClass** record)
{
    const TypeDescriptor* d = FindFrameworkDataClass(kControllerPropertiesClass);
    if (d == nullptr)
        return nullptr;
    *record = d->factory(nullptr, alignof(CQEntityClass), uint32_t(sizeof(CQEntityClass) + d->size));
    (*record)->InitDefaults(nullptr);
    for (uint32_t key : {kCursorControllerNodeField, kCursorRootNodeField, kCursorImageNodeField})
        std::memset(FindFrameworkField(*record, key), 0, 4);
    *FindFrameworkField(*record, kCursorsEnabledField) = 1;
    const ClassRows<RefCountedClassRow> rows = ControllerAndCursorRows(GetFrameworkProjectFlags());
    for (size_t i = 0; i < rows.count; ++i) {
        if (std::strcmp(rows.rows[i].name, CCursor::kClassName) == 0)
            RegisterRefCountedType(rows.rows[i].name, rows.rows[i].alignment, 1, 0, rows.rows[i].size,
                                   rows.rows[i].create, rows.rows[i].construct);
    }
    auto manager = std::make_unique<CursorManager>();
    manager->Setup(*record, nullptr, StandInCursorNodesPort::Users());
    return manager;
}

void Body(uintptr_t)
{
    HWND window = bGetApplicationWindow();
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    bPumpMessages();
    g_seen.focused = bGetFocusFlag() != 0;
    if (!g_seen.focused)
        return;
    const int startCount = CurrentShowCount();
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client{};
    GetClientRect(window, &client);
    SetCursorPos(origin.x + 3, origin.y + 4);
    POINT probe{};
    GetCursorPos(&probe);
    g_seen.pointerMoves = probe.x == origin.x + 3 && probe.y == origin.y + 4;
    if (!g_seen.pointerMoves)
        return;

    CQEntityClass* record = nullptr;
    std::unique_ptr<CursorManager> manager;
    {
        StandInCursorNodesPort port;
        manager = MakeManager(&record);
        const uint32_t flags = bdGetDisplayFlags();
        int width = 0, height = 0, colour = 0, depth = 0;
        bdGetDisplayMode(&width, &height, &colour, &depth);
        bdSetDisplayFlags(flags | kDisplayFlagWindowed);
        ResetWin32PointerDecision();
        for (const PlaceCase& p : kPlaces) {
            const int x = p.atRight ? client.right : p.x;
            const int y = p.atBottom ? client.bottom : p.y;
            SetCursorPos(origin.x + x, origin.y + y);
            SyncWin32Pointer(manager.get());
            g_seen.decisions.push_back(GetWin32PointerDecision());
            g_seen.hiddenCounts.push_back(CurrentShowCount() <= 0 ? 1 : 0);
        }
        g_seen.nodeLog = StandInCursorNodeSet::Log();

        bdSetDisplayFlags(flags & ~kDisplayFlagWindowed);
        bdSetDisplayMode(800, 600, 32, 24);
        SyncWin32Pointer(nullptr);
        GetCursorPos(&g_seen.fullScreenAt);
        g_seen.fullScreenDecision = GetWin32PointerDecision();
        g_seen.fullScreenHidden = CurrentShowCount() <= 0;

        bdSetDisplayFlags(flags);
        bdSetDisplayMode(width, height, colour, depth);
        manager.reset();
    }
    if (record != nullptr)
        record->Release();
    ResetWin32PointerDecision();
    RestoreShowCount(startCount);
}

TEST(CursorPointer, FollowsTheClientAreaWindowedAndIsCentredAndHiddenFullScreen)
{
    const MessageBoxHook previousHook = bSetMessageBoxHook([](const char*, const char* text) { ADD_FAILURE() << text; });
    test_support::EnsureMemorySystem();
    RegisterFrameworkTypeModule();
    AllocRefCountedFactoryTable(4);
    for (int32_t source : {EventSourceUsers, EventSourceCursors, EventSourcePads})
        CreateFrameworkEventSource(source);
    const FrameworkProjectValues savedProject = GetFrameworkProjectValues();
    GetFrameworkProjectValues().flags = 0x200;  // cursors start shown
    StandInCursorNodeSet::Log().clear();
    g_seen = Seen{};

    bRunApplication(Body, 0);

    GetFrameworkProjectValues() = savedProject;
    for (int32_t source : {EventSourceUsers, EventSourceCursors, EventSourcePads})
        DestroyFrameworkEventSource(source);
    FreeRefCountedFactoryTable();
    ClearTypeModules();
    SetCursorSystemActive(false);
    StandInCursorNodeSet::Log().clear();
    bSetMessageBoxHook(previousHook);

    if (!g_seen.focused)
        GTEST_SKIP() << "this display gives the window no keyboard focus";
    if (!g_seen.pointerMoves)
        GTEST_SKIP() << "this display does not move the pointer";
    ASSERT_EQ(g_seen.decisions.size(), std::size(kPlaces));
    for (size_t i = 0; i < std::size(kPlaces); ++i) {
        EXPECT_EQ(g_seen.decisions[i], kPlaces[i].visible) << kPlaces[i].name;
        EXPECT_EQ(g_seen.hiddenCounts[i], kPlaces[i].visible ? 0 : 1) << kPlaces[i].name;
    }
    // Visible at first, so: hidden (inside), shown (left), hidden again (back inside).
    const std::vector<std::string> told = {"Pointer 0", "Pointer 1", "Pointer 0"};
    std::vector<std::string> pointerEntries;
    for (const std::string& e : g_seen.nodeLog)
        if (e.rfind("Pointer", 0) == 0)
            pointerEntries.push_back(e);
    EXPECT_EQ(pointerEntries, told);
    EXPECT_EQ(g_seen.fullScreenAt.x, 400);
    EXPECT_EQ(g_seen.fullScreenAt.y, 300);
    EXPECT_EQ(g_seen.fullScreenDecision, 0);
    EXPECT_TRUE(g_seen.fullScreenHidden);
}

} // namespace
