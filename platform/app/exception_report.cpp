#include "platform/app/exception_report.h"

#include "platform/app/window_shell.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"

#include <windows.h>
#include <dbghelp.h>
#include <ddraw.h>
#include <float.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kLineSize = 1024;
constexpr int kPathSize = 260;
constexpr int kDbgHelpPathSize = 256;
constexpr DWORD kSymbolOptionLines = 0x10;
// Symbols are read when a report first needs them rather than for every module at start-up,
// which takes seconds on a large executable.
constexpr DWORD kSymbolOptionDeferredLoads = 0x4;
constexpr int kSymbolNameSize = 1024;
constexpr int kMegabyteShift = 20;
constexpr int kDirectXVersion(int major, int minor) { return major * 256 + minor; }
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kVersionedDlls[] = {"DDRAW.DLL", "D3D.DLL", "D3D9.DLL", "DINPUT.DLL",
                                          "DSOUND.DLL", "DMUSIC.DLL", "DPLAY.DLL"};

struct ExceptionName {
    DWORD code;
    const char* name;
};
#define EXCEPTION_ENTRY(code) {code, #code}
constexpr ExceptionName kExceptionNames[] = {
    EXCEPTION_ENTRY(EXCEPTION_DATATYPE_MISALIGNMENT), EXCEPTION_ENTRY(EXCEPTION_BREAKPOINT),
    EXCEPTION_ENTRY(EXCEPTION_SINGLE_STEP), EXCEPTION_ENTRY(EXCEPTION_ACCESS_VIOLATION),
    EXCEPTION_ENTRY(EXCEPTION_IN_PAGE_ERROR), EXCEPTION_ENTRY(EXCEPTION_ILLEGAL_INSTRUCTION),
    EXCEPTION_ENTRY(EXCEPTION_NONCONTINUABLE_EXCEPTION), EXCEPTION_ENTRY(EXCEPTION_INVALID_DISPOSITION),
    EXCEPTION_ENTRY(EXCEPTION_ARRAY_BOUNDS_EXCEEDED), EXCEPTION_ENTRY(EXCEPTION_FLT_DENORMAL_OPERAND),
    EXCEPTION_ENTRY(EXCEPTION_FLT_DIVIDE_BY_ZERO), EXCEPTION_ENTRY(EXCEPTION_FLT_INEXACT_RESULT),
    EXCEPTION_ENTRY(EXCEPTION_FLT_INVALID_OPERATION), EXCEPTION_ENTRY(EXCEPTION_FLT_OVERFLOW),
    EXCEPTION_ENTRY(EXCEPTION_FLT_STACK_CHECK), EXCEPTION_ENTRY(EXCEPTION_FLT_UNDERFLOW),
    EXCEPTION_ENTRY(EXCEPTION_INT_DIVIDE_BY_ZERO), EXCEPTION_ENTRY(EXCEPTION_INT_OVERFLOW),
    EXCEPTION_ENTRY(EXCEPTION_PRIV_INSTRUCTION), EXCEPTION_ENTRY(EXCEPTION_STACK_OVERFLOW),
};
#undef EXCEPTION_ENTRY

using SymInitializeFn = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
using SymCleanupFn = BOOL(WINAPI*)(HANDLE);
using SymGetOptionsFn = DWORD(WINAPI*)();
using SymSetOptionsFn = DWORD(WINAPI*)(DWORD);
using StackWalk64Fn = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID, PREAD_PROCESS_MEMORY_ROUTINE64,
                                    PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                                    PTRANSLATE_ADDRESS_ROUTINE64);
using SymGetLineFromAddr64Fn = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINE64);
using SymGetSymFromAddr64Fn = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PIMAGEHLP_SYMBOL64);

struct DebugState {
    HMODULE dbgHelp = nullptr;
    SymInitializeFn symInitialize = nullptr;
    SymCleanupFn symCleanup = nullptr;
    SymGetOptionsFn symGetOptions = nullptr;
    SymSetOptionsFn symSetOptions = nullptr;
    StackWalk64Fn stackWalk = nullptr;
    PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTableAccess = nullptr;
    PGET_MODULE_BASE_ROUTINE64 getModuleBase = nullptr;
    SymGetLineFromAddr64Fn getLine = nullptr;
    SymGetSymFromAddr64Fn getSymbol = nullptr;
    char executable[kPathSize] = {};
    BY_HANDLE_FILE_INFORMATION fileInfo{};
    bool fileInfoKnown = false;
    bool symbolsReady = false;
    std::atomic<bool> reporting{false};
    DebugSystemFacts facts{};
};

DebugState g_debug;

// Each line is appended through its own open and close, so every line reaches the disk even
// if the process dies mid-report. Shared access: the message system holds the log open.
void ReportLine(const char* format, ...)
{
    const LogFile* debugLog = bkGetLog(kLogDebug);
    if (debugLog == nullptr || debugLog->name[0] == 0)
        return;
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    line[kLineSize - 1] = 0;
    HANDLE file = CreateFileA(debugLog->name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, line, DWORD(bkStrLen(line)), &written, nullptr);
    CloseHandle(file);
}

const char* ExceptionText(DWORD code)
{
    for (const ExceptionName& entry : kExceptionNames) {
        if (entry.code == code)
            return entry.name;
    }
    return "<UNKNOWN EXCEPTION>";
}

template <typename T>
T Lookup(const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(g_debug.dbgHelp, name)));
}

HMODULE LoadDbgHelp()
{
    char path[kDbgHelpPathSize] = {};
    bkStrCopyN(path, bkGetModuleFolder(), sizeof path);
    bkStrCatN(path, "\\DbgHelp.dll", sizeof path);
    HMODULE module = LoadLibraryA(path);
    if (module != nullptr)
        return module;
    // No copy beside the executable: the system's own.
    char system[kDbgHelpPathSize] = {};
    const UINT length = GetSystemDirectoryA(system, sizeof system);
    if (length == 0 || length >= sizeof system)
        return nullptr;
    bkStrCatN(system, "\\DbgHelp.dll", sizeof system);
    return LoadLibraryA(system);
}

void WalkStack(const CONTEXT* faultContext)
{
    CONTEXT context = *faultContext;  // the walk changes it
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = context.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    HANDLE process = GetCurrentProcess();
    HANDLE thread = GetCurrentThread();
    alignas(IMAGEHLP_SYMBOL64) uint8_t symbolBlock[sizeof(IMAGEHLP_SYMBOL64) + kSymbolNameSize] = {};
    auto* symbol = reinterpret_cast<IMAGEHLP_SYMBOL64*>(symbolBlock);
    while (g_debug.stackWalk(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame, &context, nullptr,
                             g_debug.functionTableAccess, g_debug.getModuleBase, nullptr)) {
        if (frame.AddrPC.Offset == 0)
            break;
        IMAGEHLP_LINE64 line{};
        line.SizeOfStruct = sizeof line;
        DWORD lineDisplacement = 0;
        symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
        symbol->MaxNameLength = kSymbolNameSize;
        DWORD64 symbolDisplacement = 0;
        if (g_debug.getLine(process, frame.AddrPC.Offset, &lineDisplacement, &line) &&
            g_debug.getSymbol(process, frame.AddrPC.Offset, &symbolDisplacement, symbol)) {
            ReportLine("%s(%d) : %s + %d bytes\r\r\n", line.FileName, int(line.LineNumber), symbol->Name,
                       int(lineDisplacement));
        }
    }
}

void ReportTime(const char* prefix, const FILETIME& time, bool withClock)
{
    FILETIME local{};
    SYSTEMTIME at{};
    FileTimeToLocalFileTime(&time, &local);
    FileTimeToSystemTime(&local, &at);
    if (withClock)
        ReportLine("%s : %02d %s %02d, %02d:%02d:%02d\r\r\n", prefix, at.wDay, kMonths[(at.wMonth + 11) % 12],
                   at.wYear, at.wHour, at.wMinute, at.wSecond);
    else
        ReportLine("%s : %02d %s %02d\r\r\n", prefix, at.wDay, kMonths[(at.wMonth + 11) % 12], at.wYear);
}

void ProbeFailed(const char* text)
{
    OutputDebugStringA(text);
}

template <typename T>
T Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Probes the DirectX stages in order and keeps the last one reached.
int ProbeDirectXVersion()
{
    using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);
    using DirectDrawCreateExFn = HRESULT(WINAPI*)(GUID*, LPVOID*, REFIID, IUnknown*);
    using DirectInputCreateFn = HRESULT(WINAPI*)(HINSTANCE, DWORD, void**, IUnknown*);
    constexpr DWORD kDirectInputVersion3 = 0x0300;
    int version = 0;
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (ddraw == nullptr) {
        ProbeFailed("Couldn't LoadLibrary DDRAW.DLL\r\n");
        return version;
    }
    IDirectDraw* draw = nullptr;
    auto create = Entry<DirectDrawCreateFn>(ddraw, "DirectDrawCreate");
    if (create == nullptr || FAILED(create(nullptr, &draw, nullptr))) {
        ProbeFailed("Couldn't create DirectDraw\r\n");
        FreeLibrary(ddraw);
        return version;
    }
    version = kDirectXVersion(1, 0);
    IDirectDraw2* draw2 = nullptr;
    bool going = SUCCEEDED(draw->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&draw2)));
    if (going) {
        draw2->Release();
        version = kDirectXVersion(2, 0);
    } else {
        ProbeFailed("Couldn't query IDirectDraw2\r\n");
    }
    HMODULE dinput = going ? LoadLibraryA("DINPUT.DLL") : nullptr;
    if (going) {
        auto input = dinput != nullptr ? Entry<DirectInputCreateFn>(dinput, "DirectInputCreateA") : nullptr;
        IUnknown* inputObject = nullptr;
        going = input != nullptr && SUCCEEDED(input(GetModuleHandleA(nullptr), kDirectInputVersion3,
                                                    reinterpret_cast<void**>(&inputObject), nullptr));
        if (going) {
            inputObject->Release();
            version = kDirectXVersion(3, 0);
        } else {
            ProbeFailed("Couldn't LoadLibrary DINPUT.DLL\r\n");
        }
    }
    IDirectDrawSurface* surface = nullptr;
    if (going) {
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        going = SUCCEEDED(draw->SetCooperativeLevel(nullptr, DDSCL_NORMAL)) &&
                SUCCEEDED(draw->CreateSurface(&desc, &surface, nullptr));
        if (!going)
            ProbeFailed("Couldn't create a primary surface\r\n");
    }
    const IID* surfaces[] = {&IID_IDirectDrawSurface3, &IID_IDirectDrawSurface4};
    const int surfaceVersions[] = {kDirectXVersion(5, 0), kDirectXVersion(6, 0)};
    for (int i = 0; going && i < 2; ++i) {
        IUnknown* answer = nullptr;
        going = SUCCEEDED(surface->QueryInterface(*surfaces[i], reinterpret_cast<void**>(&answer)));
        if (going) {
            answer->Release();
            version = surfaceVersions[i];
        } else {
            ProbeFailed("Couldn't query a newer DirectDraw surface\r\n");
        }
    }
    if (surface != nullptr)
        surface->Release();
    draw->Release();
    if (going) {
        auto createEx = Entry<DirectDrawCreateExFn>(ddraw, "DirectDrawCreateEx");
        IUnknown* draw7 = nullptr;
        going = createEx != nullptr &&
                SUCCEEDED(createEx(nullptr, reinterpret_cast<void**>(&draw7), IID_IDirectDraw7, nullptr));
        if (going) {
            draw7->Release();
            version = kDirectXVersion(7, 0);
        } else {
            ProbeFailed("Couldn't create IDirectDraw7\r\n");
        }
    }
    struct Stage {
        const char* dll;
        int version;
    };
    const Stage stages[] = {{"D3D8.DLL", kDirectXVersion(8, 0)}, {"dpnhpast.dll", kDirectXVersion(8, 1)},
                            {"D3D9.DLL", kDirectXVersion(9, 0)}};
    for (const Stage& stage : stages) {
        if (!going)
            break;
        HMODULE module = LoadLibraryA(stage.dll);
        going = module != nullptr;
        if (going) {
            FreeLibrary(module);
            version = stage.version;
        } else {
            char text[kPathSize];
            bkSnprintf(text, sizeof text, "Couldn't LoadLibrary %s\r\n", stage.dll);
            ProbeFailed(text);
        }
    }
    if (dinput != nullptr)
        FreeLibrary(dinput);
    FreeLibrary(ddraw);
    return version;
}

void ReportDllVersion(const char* dll)
{
    int parts[4] = {};
    char path[kPathSize] = {};
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length > 0 && length < sizeof path) {
        bkStrCatN(path, "\\", sizeof path);
        bkStrCatN(path, dll, sizeof path);
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(path, &handle);
        if (size > 0) {
            auto* block = static_cast<uint8_t*>(malloc(size));
            VS_FIXEDFILEINFO* info = nullptr;
            UINT infoSize = 0;
            if (block != nullptr && GetFileVersionInfoA(path, 0, size, block) &&
                VerQueryValueA(block, "\\", reinterpret_cast<void**>(&info), &infoSize) && info != nullptr) {
                parts[0] = HIWORD(info->dwFileVersionMS);
                parts[1] = LOWORD(info->dwFileVersionMS);
                parts[2] = HIWORD(info->dwFileVersionLS);
                parts[3] = LOWORD(info->dwFileVersionLS);
            }
            free(block);
        }
    }
    ReportLine("%s version is %d.%d.%d.%d\r\r\n", dll, parts[0], parts[1], parts[2], parts[3]);
}

void Reporter(void* pointers)
{
    bWriteExceptionReport(static_cast<_EXCEPTION_POINTERS*>(pointers));
}

int SystemClass()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&version))
        return 0;
#pragma GCC diagnostic pop
    constexpr DWORD kNtMajor5 = 5;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT)
        return version.dwMajorVersion == kNtMajor5 ? 3 : 2;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return version.dwMinorVersion != 0 ? 1 : 0;
    return 0;
}

} // namespace

void bInitDebugServices()
{
    DebugSystemFacts& facts = g_debug.facts;
    DWORD size = sizeof facts.computerName;
    if (!GetComputerNameA(facts.computerName, &size))
        facts.computerName[0] = 0;
    size = sizeof facts.userName;
    if (!GetUserNameA(facts.userName, &size))
        facts.userName[0] = 0;
    facts.systemClass = SystemClass();
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory))
        facts.physicalMegabytes = uint32_t(memory.ullTotalPhys >> kMegabyteShift);
    // Floating-point divide-by-zero stays masked: the Direct3D runtime and its software
    // renderer run in this process and rely on the default masks.
    bInitDebug();
    bSetExceptionReporter(Reporter);
}

int bInitDebug()
{
    if (g_debug.symbolsReady)
        return 1;
    g_debug.dbgHelp = LoadDbgHelp();
    if (g_debug.dbgHelp == nullptr)
        return 0;
    bkMessage("bInitDebug: Loaded ImageHelp.dll OK\n");
    g_debug.symInitialize = Lookup<SymInitializeFn>("SymInitialize");
    g_debug.symCleanup = Lookup<SymCleanupFn>("SymCleanup");
    g_debug.symGetOptions = Lookup<SymGetOptionsFn>("SymGetOptions");
    g_debug.symSetOptions = Lookup<SymSetOptionsFn>("SymSetOptions");
    g_debug.stackWalk = Lookup<StackWalk64Fn>("StackWalk64");
    g_debug.functionTableAccess = Lookup<PFUNCTION_TABLE_ACCESS_ROUTINE64>("SymFunctionTableAccess64");
    g_debug.getModuleBase = Lookup<PGET_MODULE_BASE_ROUTINE64>("SymGetModuleBase64");
    g_debug.getLine = Lookup<SymGetLineFromAddr64Fn>("SymGetLineFromAddr64");
    g_debug.getSymbol = Lookup<SymGetSymFromAddr64Fn>("SymGetSymFromAddr64");
    if (g_debug.symGetOptions != nullptr && g_debug.symSetOptions != nullptr)
        g_debug.symSetOptions(g_debug.symGetOptions() | kSymbolOptionLines | kSymbolOptionDeferredLoads);
    if (g_debug.symInitialize == nullptr || !g_debug.symInitialize(GetCurrentProcess(), nullptr, TRUE))
        return 0;
    const DWORD length = GetModuleFileNameA(nullptr, g_debug.executable, kPathSize);
    if (length == 0 || length >= DWORD(kPathSize))
        g_debug.executable[0] = 0;
    HANDLE file = CreateFileA(g_debug.executable, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        g_debug.fileInfoKnown = GetFileInformationByHandle(file, &g_debug.fileInfo) != 0;
        CloseHandle(file);
    }
    g_debug.symbolsReady = g_debug.stackWalk != nullptr && g_debug.getLine != nullptr && g_debug.getSymbol != nullptr;
    return g_debug.symbolsReady ? 1 : 0;
}

void bShutdownDebug()
{
    bSetExceptionReporter(nullptr);
    if (g_debug.symCleanup != nullptr && g_debug.symInitialize != nullptr)
        g_debug.symCleanup(GetCurrentProcess());
    g_debug.symbolsReady = false;
}

long bWriteExceptionReport(_EXCEPTION_POINTERS* pointers)
{
    if (pointers == nullptr || g_debug.reporting.exchange(true))
        return EXCEPTION_CONTINUE_SEARCH;
    // Text the message system still holds goes to the file first, so the report follows it.
    bkFlushDebugLogAtFault();
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    ReportLine("\r\r\n*** Exception Report Starts ***\r\r\n");
    // Addresses print at full width; below 4 GB they read as before.
    ReportLine("Exception code 0x%08lx : %s at 0x%08llx\r\r\n", record->ExceptionCode,
               ExceptionText(record->ExceptionCode), (unsigned long long)(uintptr_t(record->ExceptionAddress)));
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        ReportLine("Program tried to %s address 0x%08llx\r\r\n",
                   record->ExceptionInformation[0] != 0 ? "write to" : "read from",
                   (unsigned long long)record->ExceptionInformation[1]);
    }
    if (g_debug.symbolsReady) {
        ReportLine("Stack trace follows :\r\r\n");
        WalkStack(pointers->ContextRecord);
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    ReportLine("Report Generated on %02d %s %02d, %02d:%02d:%02d.%03d\r\r\n", now.wDay, kMonths[(now.wMonth + 11) % 12],
               now.wYear, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    if (g_debug.fileInfoKnown) {
        ReportLine("Executable '%s' info\r\r\n", g_debug.executable);
        ReportTime("    Creation time", g_debug.fileInfo.ftCreationTime, true);
        ReportTime("    Last write time", g_debug.fileInfo.ftLastWriteTime, true);
        ReportTime("    Last accessed", g_debug.fileInfo.ftLastAccessTime, false);
        ReportLine("    Size %d bytes\r\r\n", int(g_debug.fileInfo.nFileSizeLow));
    } else {
        ReportLine("Executable info unavailable\r\r\n");
    }
    bWriteDirectXInfo();
    ReportLine("*** Exception Report Ends ***\r\r\n");
    g_debug.reporting = false;
    return EXCEPTION_CONTINUE_SEARCH;
}

void bWriteDirectXInfo()
{
    ReportLine("DirectX runtime info :\r\r\n");
    const int version = ProbeDirectXVersion();
    ReportLine("DirectX version %d.%d\r\r\n", version / 256, version % 256);
    for (const char* dll : kVersionedDlls)
        ReportDllVersion(dll);
}

uint32_t bGetLastErrorText(char* buffer, int size)
{
    const DWORD error = GetLastError();
    char text[kLineSize] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    if (buffer != nullptr && size > 0)
        bkSnprintf(buffer, size, "%s", text);
    return error;
}

const DebugSystemFacts* bGetDebugSystemFacts()
{
    return &g_debug.facts;
}
