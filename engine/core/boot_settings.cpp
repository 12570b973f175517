#include "engine/core/boot_settings.h"

#include "engine/core/mode_stack.h"
#include "engine/core/settings.h"
#include "maths/animated_float.h"
#include "platform/app/command_line.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

constexpr BootSetting BootInt(int value)
{
    return {BootDefaultKind::Int, uint32_t(value), nullptr, nullptr, nullptr};
}

constexpr BootSetting BootFloat(float value)
{
    return {BootDefaultKind::Float, std::bit_cast<uint32_t>(value), nullptr, nullptr, nullptr};
}

constexpr BootSetting BootText(const char* text)
{
    return {BootDefaultKind::Text, 0, text, nullptr, nullptr};
}

struct TableRow {
    BootSetting value;
    const char* shortKey;
    const char* longKey;
};

// Three records hold their keys the other way round ("nqi" in the long-key place); both keys
// are accepted and the long-key place is read first, as for every record.
constexpr TableRow kRows[] = {
    {BootFloat(0.0f), "ssaors", "screenspaceareaouterradiussqr"},
    {BootFloat(0.0f), "ssairs", "screenspaceareainnerradiussqr"},
    {BootFloat(0.0f), "ssagc", "screenspaceareaglobalcull"},
    {BootInt(0), "fmi", "forcematerialinstancing"},
    {BootInt(65536), "rsws", "resourcestreamwindowsize"},
    {BootInt(128), "rswa", "resourcestreamwindowalignment"},
    {BootInt(1024), "rsmsr", "resourcestreammaxsharedresources"},
    {BootInt(7), "mtp", "maxtaskpools"},
    {BootInt(256), "mt", "maxtasks"},
    {BootInt(64), "mit", "maximmediatetasks"},
    {BootInt(0), "mg", "maxglyphs"},
    {BootInt(32), "t", "maxthreads"},
    {BootInt(0), "nt", "timercount"},
    {BootInt(0), "ntv", "timerverts"},
    {BootInt(0), "ntvt", "timervertstext"},
    {BootInt(1920), "x", "xres"},
    {BootInt(1080), "y", "yres"},
    {BootInt(32), "b", "bpp"},
    {BootInt(24), "z", "zdepth"},
    {BootInt(64), "df", "dispflags"},
    {BootInt(0), "mcr", "matchConsoleRes"},
    {BootInt(0), "pspclip", "pspclipping"},
    {BootInt(430080), "hs", "heapsize"},
    {BootInt(0), "hsros", "heapsizereservedforos"},
    {BootInt(2056), "if", "initflags"},
    {BootInt(0), "dConsole", "enableDebugConsole"},
    {BootInt(0), "dLog", "enableDebugLog"},
    {BootInt(0), "dOut", "enableDebugOutput"},
    {BootInt(0), "nex", "nonExclusive"},
    {BootInt(1), "multiApp", "allowMultipleApps"},
    {BootInt(0), "maxHeap", "useMaximumHeap"},
    {BootInt(60), "f", "fps"},
    {BootInt(10), "m", "minfps"},
    {BootInt(0), "ml", "managelights"},
    {BootInt(0), "pal", "palmode"},
    {BootInt(0), "dcss", "debugswapsticks"},
    {BootInt(0), "dcix", "debuginvertxaxis"},
    {BootInt(0), "dciy", "debuginvertyaxis"},
    {BootInt(0), "dcpc", "debugcampcinput"},
    {BootInt(20), "nclp", "nearclip"},
    {BootInt(50000), "fclp", "farclip"},
    {BootInt(0), "dp", "debugpad"},
    {BootInt(0), "pdcm", "pushdebugcontrolmode"},
    {BootInt(0), "sa", "showassertstring"},
    {BootInt(0), "saa", "showassertstringalways"},
    {BootInt(0), "sf", "showfps"},
    {BootInt(0), "sh", "showheap"},
    {BootInt(0), "sb", "showanimbar"},
    {BootInt(0), "ss", "showsafeframe"},
    {BootInt(0), "pool", "pooling"},
    {BootInt(0), "fpexp", "floatexceptions"},
    {BootInt(0), "qnan", "qnanheapfill"},
    {BootInt(1), "haf", "heapallocfill"},
    {BootInt(1), "hff", "heapfreefill"},
    {BootInt(1), "fs", "fullscreen"},
    {BootInt(0), "vl", "verboselevel"},
    {BootInt(1), "vr", "verboseresources"},
    {BootInt(0), "pw", "parentwindow"},
    {BootInt(0), "nw", "notifywindow"},
    {BootInt(0), "dpx", "dispx"},
    {BootInt(0), "dpy", "dispy"},
    {BootInt(0), "xw", "usekorvexwire"},
    {BootInt(0), "nc", "usenetcomms"},
    {BootInt(0), "nwb", "nowinborder"},
    {BootInt(0), "nwr", "nowinresize"},
    {BootInt(200), "v2d", "verts2d"},
    {BootInt(10000), "v3d", "verts3d"},
    {BootInt(0), "mgui", "mousegui"},
    {BootInt(800), "rl", "resourcelinks"},
    {BootInt(0), "ibs", "instancingbuffersize"},
    {BootInt(0), "rc", "rendercallbacks"},
    {BootInt(64), "maxp", "maxpackages"},
    {BootInt(1024), "maxrcp", "maxresourceclienttablepackages"},
    {BootInt(16), "maxs", "maxstreams"},
    {BootInt(4), "rbs", "ringbuffersize"},
    {BootInt(3), "rbt", "ringbufferthreshold"},
    {BootInt(1), "legaud", "legacyaudio"},
    {BootInt(0), "mdftfreq", "minmicdftfrequency"},
    {BootInt(1300), "dfthighf", "dfthighestfreq"},
    {BootInt(0), "fmodbufs", "fmodstreambuffersize"},
    {BootInt(0), "fmoddec", "fmoddecodebuffersize"},
    {BootInt(0), "fmodcods", "fmodmaxcodecs"},
    {BootInt(0), "fmodprof", "fmodprofiling"},
    {BootInt(0), "fmodnet", "fmodnetworking"},
    {BootInt(0), "fmodmt", "fmodmultithreaded"},
    {BootInt(0), "fmoddop", "fmoddoppler"},
    {BootInt(0), "fmodddef", "fmoddetailedsounddef"},
    {BootInt(4), "rg", "reservedgroups"},
    {BootInt(0), "nl", "nologo"},
    {BootInt(512), "pt", "propertytasks"},
    {BootInt(0), "to", "timeout"},
    {BootInt(0), "ft", "fixuptime"},
    {BootInt(0), "esf", "endsceneflags"},
    {BootInt(20), "msd", "modestackdepth"},
    {BootInt(16), "msaqs", "modestackactionqueuesize"},
    {BootInt(0), "360gpu1", "360gpubuffer1"},
    {BootInt(0), "360gpu2", "360gpubuffer2"},
    {BootInt(0), "360sc", "360scaler"},
    {BootInt(2), "mvidinsts", "maxvidinstances"},
    {BootInt(0), "err", "showerror"},
    {BootInt(0), "rsss", "reqstenshadsoft"},
    {BootInt(0), "ref", "refraster"},
    {BootInt(1), "fba", "pcframebufalpha"},
    {BootInt(4096), "fntbs", "fontbuffersize"},
    {BootInt(0), "pcxbgs", "pcxbgreyscale"},
    {BootInt(0), "ddp", "dodummypresent"},
    {BootInt(0), "icc", "initialclearcolour"},
    {BootInt(0), "revf", "envvarsfromfile"},
    {BootInt(512), "ivar", "interfacevariables"},
    {BootInt(0), "qdds", "queuedebugdrawsize"},
    {BootInt(64), "mofa", "modefactories"},
    {BootInt(64), "edfa", "entitydatafactories"},
    {BootInt(256), "rcfa", "refcountedfactories"},
    {BootInt(0), "nofa", "nodefactories"},
    {BootInt(512), "befa", "behaviourfactories"},
    {BootInt(32), "dnfa", "designernodefactories"},
    {BootInt(0), "agpgn", "animgraphplaybacknodesmax"},
    {BootFloat(0.005f), "agdte", "animgraphdeltaepsilon"},
    {BootFloat(0.001f), "agate", "animgraphanimtimeepsilon"},
    {BootInt(8), "sefa", "sectorfactories"},
    {BootInt(0), "simmode", "pushsimmode"},
    {BootInt(0), "maxupn", "maxupdatingnodes"},
    {BootInt(0), "maxvisn", "maxvisiblenodes"},
    {BootInt(0), "maxppr", "maxportalsperroom"},
    {BootInt(0), "rprts", "reflectionplanerts"},
    {BootInt(0), "rprtw", "reflectionplanesourcertwidth"},
    {BootInt(0), "rprth", "reflectionplanesourcertheight"},
    {BootInt(0), "rprtb", "reflectionplanesourcertbits"},
    {BootInt(0), "rprtf", "reflectionplanesourcertflags"},
    {BootInt(0), "rpbrtw", "reflectionplaneblurredrtwidth"},
    {BootInt(0), "rpbrth", "reflectionplaneblurredrtheight"},
    {BootInt(0), "rpbrtb", "reflectionplaneblurredrtbits"},
    {BootInt(0), "rpbrtf", "reflectionplaneblurredrtflags"},
    {BootInt(0), "rpcm", "reflectionplaneclearmode"},
    {BootInt(0), "lnw", "loadnewestworld"},
    {BootInt(32), "mnpl", "maxnoofpotlights"},
    {BootInt(0), "disk", "loadfromdisk"},
    {BootInt(0), "nodisk", "noloadfromdisk"},
    {BootInt(0), "dlpth", "debuglogpath"},
    {BootText("xenon"), "pcpm", "pcpadmapping"},
    {BootText(""), "lang", "language"},
    {BootText(""), "w", "world"},
    {BootText("CQMode_World"), "wc", "worldclass"},
    {BootText("lucidaconsole"), "font", "debugfont"},
    {BootText("frameworkhostassets"), "ha", "hostassets"},
    {BootInt(0), "dcam", "debugCamera"},
    {BootInt(0), "cam", "camera"},
    {BootInt(0), "dmode", "debugMode"},
    {BootInt(0), "wdnode", "worlddebugnode"},
    {BootText(""), "title", "windowtitle"},
    {BootText("1.0f"), "dps", "dispscale"},
    {BootInt(1), "exehome", "useexehomedir"},
    {BootInt(0), "role", "jobrole"},
    {BootText("w_Online"), "olw", "onlineWorld"},
    {BootText("packages"), "olp", "onlinePath"},
    {BootInt(0), "wiicc", "wiiClassicControllerHBM"},
    {BootInt(0), "mem1mem2", "emulatedMem1InMem2"},
    {BootInt(0), "vantorGUI", "defaultGuiOpen"},
    {BootInt(0), "s3d", "stereoscopySupport"},
    {BootInt(0), "s3drtw", "stereoscopyRTWidth"},
    {BootInt(0), "s3drth", "stereoscopyRTHeight"},
    {BootInt(0), "s3dp", "stereoscopyPreset"},
    {BootInt(0), "wiibb", "wiiBalanceBoard"},
    {BootInt(0), "ho", "hideOverlays"},
    {BootInt(0), "als", "allowlowspec"},
    {BootInt(0), "wiismpls", "wiiMotionPlusSupport"},
    {BootInt(0), "wiidmpls", "wiiMotionPlusDedicated"},
    {BootInt(0), "scullvprbuf", "spucullingviewportringbuffersize"},
    {BootInt(0), "scull", "spuculling"},
    {BootInt(0), "scullsram", "spucullingusesystemram"},
    {BootInt(0), "scullsbuf", "spucullingsharedbuffer"},
    {BootInt(0), "scullirbuf", "spucullinginputringbuffer"},
    {BootInt(0), "spus", "spucount"},
    {BootInt(0), "mparts", "maxparts"},
    {BootInt(0), "mseqs", "maxseqs"},
    {BootInt(0), "etq", "escapetoquit"},
    {BootInt(0), "pspbgload", "pspbackgroundloadbuffer"},
    {BootInt(0), "wiihbmcom", "wiihbm_commonpackage"},
    {BootInt(0), "wiihbmlang", "wiihbm_languagepackage"},
    {BootInt(0), "wiihbmcom_rs", "wiihbm_commonpackage_reserve"},
    {BootInt(0), "wiihbmlang_rs", "wiihbm_languagepackage_reserve"},
    {BootInt(0), "wiiskbcom", "wiiskb_commonpackage"},
    {BootInt(0), "wiiskblang", "wiiskb_languagepackage"},
    {BootInt(0), "wiiskbcom_rs", "wiiskb_commonpackage_reserve"},
    {BootInt(0), "wiiskblang_rs", "wiiskb_languagepackage_reserve"},
    {BootInt(0), "wiiskbloading", "wiiskb_requires_loading"},
    {BootInt(0), "actor", "defaultactor"},
    {BootInt(0), "animresource", "default_anim_resource"},
    {BootInt(500), "noofQuadIndices", "nqi"},
    {BootInt(0), "zvLightingDebug", "zvld"},
    {BootInt(0), "zvRenderLegacyDebug", "zvrld"},
    {BootInt(0), "3dscmdbuf", "3dscmdbufsize"},
    {BootInt(0), "3dscmdpkt", "3dscmdbufpkts"},
    {BootFloat(1.0f), "3dsStereoF", "3dsStereoFactor"},
    {BootFloat(2.0f), "3dsStereoP", "3dsStereoMaxParallax"},
    {BootFloat(10.0f), "3dsStereoN", "3dsStereoNearPlane"},
    {BootInt(0), "3dsAA2x2", "3dsAntiAlias2x2"},
    {BootInt(0), "3dsAA1x2", "3dsAntiAlias1x2"},
    {BootInt(100), "nodeNumPages", "worldNodeNumPages"},
    {BootInt(128), "nodeNumEntries", "worldNodeNumEntriesPerPage"},
    {BootInt(0), "nodePreallocPages", "worldNodePreallocPageContents"},
    {BootInt(1), "nodePageDelete", "worldNodePageDeleteWhenEmpty"},
    {BootInt(0), "nodeDebug", "worldNodeCreateDebugStruct"},
    {BootInt(100), "collNodeNumPages", "collNodeNumPages"},
    {BootInt(128), "collNodeNumEntries", "collNodeNumEntriesPerPage"},
    {BootInt(0), "collNodePreallocPages", "collNodePreallocPageContents"},
    {BootInt(1), "collNodePageDelete", "collNodePageDeleteWhenEmpty"},
    {BootInt(0), "collNodeDebug", "collNodeCreateDebugStruct"},
    {BootInt(0), "resourceResourcesNumPages", "resourceResourcesNumPages"},
    {BootInt(0), "resourceResourcesNumEntries", "resourceResourcesNumEntriesPerPage"},
    {BootInt(0), "resourceResourcesPreallocPages", "resourceResourcesPreallocPageContents"},
    {BootInt(0), "resourceCallbacksNumPages", "resourceCallbacksNumPages"},
    {BootInt(0), "resourceCallbacksNumEntries", "resourceCallbacksNumEntriesPerPage"},
    {BootInt(0), "resourceCallbacksPreallocPages", "resourceCallbacksPreallocPageContents"},
    {BootInt(0), "noquit", "noUserQuit"},
    {BootInt(100), "appglobals", "applicationglobals"},
};
static_assert(std::size(kRows) == kBootSettingCount);

constexpr int64_t kKilobytesPerGigabyte = 1024 * 1024;
constexpr int64_t kLargestCount = 65536;

// Generous for any machine the game runs on, and small enough that no product of these
// with a record size overflows or asks for more than a heap can hold.
constexpr BootSizeLimit kSizeLimits[] = {
    {"heapsize", 4096, 64 * kKilobytesPerGigabyte, true},
    {"heapsizereservedforos", 0, INT32_MAX, true},
    {"maxvidinstances", 0, 64, true},
    {"maxparts", 0, kLargestCount, true},
    {"maxseqs", 0, kLargestCount, true},
    {"maxtasks", 1, kLargestCount, false},
    {"maximmediatetasks", 0, kLargestCount, false},
    {"maxtaskpools", 3, 64, false},  // the engine makes three pools
    {"maxthreads", 0, 1024, false},
    {"applicationglobals", 0, kLargestCount, false},
    {"refcountedfactories", 1, kLargestCount, false},
    {"entitydatafactories", 1, kLargestCount, false},
    {"modefactories", 1, kLargestCount, false},
    {"propertytasks", 0, kNoInterpolator, false},  // interpolator indices are 16 bits, one value reserved
    {"interfacevariables", 1, kLargestCount, false},
    {"modestackdepth", 1, CQModeStack::kMaxDepth, false},
    {"modestackactionqueuesize", 1, CQModeStack::kMaxQueueSize, false},
    {"maxpackages", 1, 4096, false},
    {"reservedgroups", 0, 256, false},
    {"resourcelinks", 1, 1 << 20, false},
    {"maxresourceclienttablepackages", 1, kLargestCount, false},
    {"xres", 1, 16384, false},
    {"yres", 1, 16384, false},
    {"bpp", 8, 32, false},
    {"zdepth", 0, 32, false},
    {"verts2d", 0, 1 << 20, false},
    {"verts3d", 0, 1 << 22, false},
    {"nqi", 0, kLargestCount, false},
    {"fontbuffersize", 0, 1 << 24, false},
    {"ringbuffersize", 1, 64, false},
    {"ringbufferthreshold", 0, 64, false},
    {"maxnoofpotlights", 0, 4096, false},
};

struct Table {
    BootSetting records[kBootSettingCount];
    constexpr Table() : records()
    {
        for (int i = 0; i < kBootSettingCount; ++i) {
            records[i] = kRows[i].value;
            records[i].shortKey = kRows[i].shortKey;
            records[i].longKey = kRows[i].longKey;
        }
    }
};

constexpr Table kTable;

BootEarlySettings g_early;

// "TRUE" or "1", case ignored.
bool IsTrue(const char* value)
{
    return value != nullptr && (bkStrICmp(value, "TRUE", 0) == 0 || bkStrICmp(value, "1", 0) == 0);
}

int ToInt(const char* value)
{
    return value != nullptr ? int(std::strtol(value, nullptr, 10)) : 0;
}

bool KeyIs(const char* key, const char* longKey, const char* shortKey)
{
    return bkStrICmp(key, longKey, 0) == 0 || bkStrICmp(key, shortKey, 0) == 0;
}

void SetBit(uint32_t& word, uint32_t bit, bool set)
{
    word = set ? (word | bit) : (word & ~bit);
}

const BootSetting* RecordOrMessage(const char* function, const char* key)
{
    const BootSetting* record = FindBootSetting(key);
    if (record == nullptr)
        bkMessage("%s: \"%s\" is not a boot setting\n", function, key != nullptr ? key : "");
    return record;
}

// The table default of a record as an integer (floats truncated, texts parsed).
int DefaultInt(const BootSetting& record)
{
    switch (record.kind) {
    case BootDefaultKind::Int:
        return int(record.bits);
    case BootDefaultKind::Float:
        return int(std::bit_cast<float>(record.bits));
    case BootDefaultKind::Text:
        return ToInt(record.text);
    }
    return 0;
}

float DefaultFloat(const BootSetting& record)
{
    switch (record.kind) {
    case BootDefaultKind::Int:
        return float(int(record.bits));
    case BootDefaultKind::Float:
        return std::bit_cast<float>(record.bits);
    case BootDefaultKind::Text:
        return record.text != nullptr ? std::strtof(record.text, nullptr) : 0.0f;
    }
    return 0.0f;
}

} // namespace

const BootSetting* BootSettingsTable()
{
    return kTable.records;
}

const BootSetting* FindBootSetting(const char* key)
{
    if (key == nullptr)
        return nullptr;
    for (const BootSetting& record : kTable.records) {
        if (bkStrICmp(key, record.longKey, 0) == 0 || bkStrICmp(key, record.shortKey, 0) == 0)
            return &record;
    }
    return nullptr;
}

int IsKnownSettingKey(const char* key)
{
    // Keys beside the table: the early pass's own, the repeatable ones, the game's package names,
    // and where the online service finds its directory (read by the composition root).
    static constexpr const char* kOtherKeys[] = {"exclusive",       "ex",          "nodebugoutput", "nd",
                                                 "mode",            "package",     "addsearchpath", "fmodfile",
                                                 "frontendPackage", "menuPackage", "gamePackage",
                                                 "gameLevelPackage", "onlinedirectory", "onlinename"};
    if (key == nullptr || key[0] == 0)
        return 0;
    if (FindBootSetting(key) != nullptr)
        return 1;
    for (const char* other : kOtherKeys) {
        if (bkStrICmp(key, other, 0) == 0)
            return 1;
    }
    return 0;
}

int BootSettingInt(const char* key)
{
    const BootSetting* record = RecordOrMessage("BootSettingInt", key);
    if (record == nullptr)
        return 0;
    return GetSettingInt(record->longKey, record->shortKey, DefaultInt(*record));
}

float BootSettingFloat(const char* key)
{
    const BootSetting* record = RecordOrMessage("BootSettingFloat", key);
    if (record == nullptr)
        return 0.0f;
    return GetSettingFloat(record->longKey, record->shortKey, DefaultFloat(*record));
}

const char* BootSettingString(const char* key)
{
    const BootSetting* record = RecordOrMessage("BootSettingString", key);
    if (record == nullptr)
        return nullptr;
    const char* defaultText = record->kind == BootDefaultKind::Text ? record->text : nullptr;
    return GetSettingString(record->longKey, record->shortKey, defaultText);
}

const BootSizeLimit* BootSizeLimits(int* count)
{
    *count = int(std::size(kSizeLimits));
    return kSizeLimits;
}

int CheckBootSize(const BootSizeLimit& limit, const char* value)
{
    const char* text = value != nullptr ? value : "";
    // Only digits with an optional sign: "12abc", "0x10" and "1e3" are refused, not cut.
    const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
    bool whole = digits[0] != 0;
    for (const char* c = digits; *c != 0 && whole; ++c)
        whole = *c >= '0' && *c <= '9';
    if (!whole) {
        bkMessage("CheckBootSize: %s=\"%s\" is not a whole number; it takes %lld to %lld\n", limit.key, text,
                  static_cast<long long>(limit.minimum), static_cast<long long>(limit.maximum));
        return 0;
    }
    errno = 0;
    const long long number = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || number < limit.minimum || number > limit.maximum) {
        bkMessage("CheckBootSize: %s=%s is outside %lld to %lld\n", limit.key, text,
                  static_cast<long long>(limit.minimum), static_cast<long long>(limit.maximum));
        return 0;
    }
    return 1;
}

int CheckBootSizes()
{
    int good = 1;
    for (const BootSizeLimit& limit : kSizeLimits) {
        if (limit.early)
            continue;  // the early pass checked them
        const BootSetting* record = FindBootSetting(limit.key);
        const char* value = record != nullptr ? GetSettingString(record->longKey, record->shortKey, nullptr)
                                              : GetSettingString(limit.key, nullptr, nullptr);
        if (value != nullptr && CheckBootSize(limit, value) == 0)
            good = 0;
    }
    return good;
}

BootItem SplitBootItem(char* item)
{
    BootItem result{item, nullptr, nullptr, nullptr};
    char* equals = bkStrChr(item, '=');
    if (equals == nullptr)
        return result;
    *equals = 0;
    result.equals = equals;
    result.value = equals + 1;
    const int length = bkStrLen(result.value);
    if (length >= 2 && result.value[0] == '"' && result.value[length - 1] == '"') {
        result.closingQuote = result.value + length - 1;
        *result.closingQuote = 0;
        ++result.value;
    }
    return result;
}

void RestoreBootItem(const BootItem& item)
{
    if (item.equals != nullptr)
        *item.equals = '=';
    if (item.closingQuote != nullptr)
        *item.closingQuote = '"';
}

BootEarlySettings& bkBootEarlySettings()
{
    return g_early;
}

void ApplyBootSetting(const char* key, const char* value)
{
    if (key == nullptr)
        return;
    BootEarlySettings& s = g_early;
    for (const BootSizeLimit& limit : kSizeLimits) {
        const BootSetting* record = limit.early ? FindBootSetting(limit.key) : nullptr;
        if (record != nullptr && KeyIs(key, record->longKey, record->shortKey) && CheckBootSize(limit, value) == 0) {
            ++s.refusedSizes;  // the default stays; start-up is refused
            return;
        }
    }
    const bool on = IsTrue(value);
    if (KeyIs(key, "heapsize", "hs"))
        s.heapSizeKb = ToInt(value);
    else if (KeyIs(key, "heapsizereservedforos", "hsros"))
        s.heapSizeReservedForOs = ToInt(value);
    else if (KeyIs(key, "nonexclusive", "nex"))
        SetBit(s.initFlags, kInitFlagNonExclusive, on);
    else if (KeyIs(key, "exclusive", "ex"))
        SetBit(s.initFlags, kInitFlagNonExclusive, !on);
    else if (KeyIs(key, "nodebugoutput", "nd"))
        SetBit(s.initFlags, kInitFlagNoDebugOutput, on);
    else if (KeyIs(key, "enableDebugOutput", "dOut"))
        SetBit(s.initFlags, kInitFlagNoDebugOutput, !on);
    else if (KeyIs(key, "enableDebugLog", "dLog"))
        SetBit(s.initFlags, kInitFlagNoDebugLog, !on);
    else if (KeyIs(key, "enabledebugconsole", "dConsole"))
        SetBit(s.initFlags, kInitFlagDebugConsole, on);
    else if (KeyIs(key, "allowMultipleApps", "multiApp"))
        SetBit(s.initFlags, kInitFlagAllowMultipleApps, on);
    else if (KeyIs(key, "useMaximumHeap", "maxHeap"))
        SetBit(s.initFlags, kInitFlagUseMaximumHeap, on);
    else if (KeyIs(key, "initflags", "if"))
        s.initFlags = uint32_t(ToInt(value));
    else if (KeyIs(key, "loadfromdisk", "disk"))
        s.dataSource = 0;
    else if (KeyIs(key, "noloadfromdisk", "nodisk"))
        s.dataSource = 1;
    else if (KeyIs(key, "legacyaudio", "legaud"))
        s.legacyAudio = on ? 1 : 0;
    else if (KeyIs(key, "minmicdftfrequency", "mdftfreq"))
        s.minMicDftFrequency = ToInt(value);
    else if (KeyIs(key, "dfthighestfreq", "dfthighf"))
        s.dftHighestFreq = ToInt(value);
    else if (KeyIs(key, "maxvidinstances", "mvidinsts"))
        s.maxVidInstances = ToInt(value);
    else if (KeyIs(key, "maxparts", "mparts"))
        s.maxParts = ToInt(value);
    else if (KeyIs(key, "maxseqs", "mseqs"))
        s.maxSeqs = ToInt(value);
    else if (KeyIs(key, "debuglogpath", "dlpth"))
        bkStrCopyN(s.debugLogPath, value != nullptr ? value : "", int(sizeof(s.debugLogPath)));
    else if (KeyIs(key, "useexehomedir", "exehome"))
        s.useExeHomeDir = ToInt(value);
    else if (KeyIs(key, "noUserQuit", "noquit"))
        s.noUserQuit = ToInt(value);
    else if (KeyIs(key, "fmodmultithreaded", "fmodmt"))
        s.fmodMultithreaded = on ? 1 : 0;
    else if (KeyIs(key, "mem1mem2", "emulatedMem1InMem2"))
        s.emulatedMem1InMem2 = ToInt(value);
    else if (KeyIs(key, "fmodprofiling", "fmodprof"))
        s.fmodProfiling = on ? 1 : 0;
    else if (KeyIs(key, "fmodnetworking", "fmodnet"))
        s.fmodNetworking = on ? 1 : 0;
    else if (KeyIs(key, "fmodstreambuffersize", "fmodbufs"))
        s.fmodStreamBufferSize = ToInt(value);
    else if (KeyIs(key, "fmoddecodebuffersize", "fmoddec"))
        s.fmodDecodeBufferSize = ToInt(value);
    else if (KeyIs(key, "fmodmaxcodecs", "fmodcods"))
        s.fmodMaxCodecs = ToInt(value);
    else if (KeyIs(key, "fmoddoppler", "fmoddop"))
        s.fmodDoppler = on ? 1 : 0;
    else if (KeyIs(key, "fmoddetailedsounddef", "fmodddef"))
        s.fmodDetailedSoundDef = on ? 1 : 0;
}

void ReadBootSettings()
{
    // The settings store does not exist yet: the early settings start from the table.
    auto tableInt = [](const char* key) { return DefaultInt(*FindBootSetting(key)); };
    BootEarlySettings& s = g_early;
    s = BootEarlySettings{};
    s.heapSizeKb = tableInt("heapsize");
    s.heapSizeReservedForOs = tableInt("heapsizereservedforos");
    s.initFlags = uint32_t(tableInt("initflags"));
    SetBit(s.initFlags, kInitFlagDebugConsole, tableInt("enableDebugConsole") != 0);
    SetBit(s.initFlags, kInitFlagNonExclusive, tableInt("nonExclusive") != 0);
    SetBit(s.initFlags, kInitFlagAllowMultipleApps, tableInt("allowMultipleApps") != 0);
    SetBit(s.initFlags, kInitFlagNoDebugLog, tableInt("enableDebugLog") == 0);
    SetBit(s.initFlags, kInitFlagNoDebugOutput, tableInt("enableDebugOutput") == 0);
    SetBit(s.initFlags, kInitFlagUseMaximumHeap, tableInt("useMaximumHeap") != 0);
    SetBit(s.initFlags, kInitFlagVerboseResources, tableInt("verboseresources") != 0);
    s.streamWindowSize = tableInt("resourcestreamwindowsize");
    s.streamMaxSharedResources = tableInt("resourcestreammaxsharedresources");
    s.streamWindowAlignment = tableInt("resourcestreamwindowalignment");
    bkSetStreamWindow(s.streamWindowSize, s.streamMaxSharedResources, s.streamWindowAlignment);
    s.legacyAudio = tableInt("legacyaudio");
    s.fmodStreamBufferSize = tableInt("fmodstreambuffersize");
    s.fmodDecodeBufferSize = tableInt("fmoddecodebuffersize");
    s.fmodMaxCodecs = tableInt("fmodmaxcodecs");
    s.fmodProfiling = tableInt("fmodprofiling");
    s.fmodNetworking = tableInt("fmodnetworking");
    s.fmodMultithreaded = tableInt("fmodmultithreaded");
    s.fmodDoppler = tableInt("fmoddoppler");
    s.fmodDetailedSoundDef = tableInt("fmoddetailedsounddef");
    s.maxParts = tableInt("maxparts");
    s.maxSeqs = tableInt("maxseqs");
    s.minMicDftFrequency = tableInt("minmicdftfrequency");
    s.dftHighestFreq = tableInt("dfthighestfreq");
    s.maxVidInstances = tableInt("maxvidinstances");
    s.useExeHomeDir = tableInt("useexehomedir");
    s.noUserQuit = tableInt("noUserQuit");
    s.emulatedMem1InMem2 = tableInt("emulatedMem1InMem2");
    s.dataSource = 0;

    int count = 0;
    char** arguments = nullptr;
    bGetCommandLineItems(&count, &arguments);
    for (int i = 0; i < count; ++i) {
        char buffer[kBootArgumentCapacity];
        // Cutting an argument could turn one value into another; leave it out instead.
        if (bkStrLen(arguments[i]) >= kBootArgumentCapacity) {
            bkMessage("ReadBootSettings: argument %d is longer than %d characters and is ignored\n", i,
                      kBootArgumentCapacity - 1);
            continue;
        }
        bkStrCopyN(buffer, arguments[i], kBootArgumentCapacity);
        ForEachBootItem(buffer, [](const BootItem& item) {
            ApplyBootSetting(item.key, item.value != nullptr ? item.value : "TRUE");
        });
    }
}

uint64_t BootHeapSizeBytes()
{
    constexpr uint64_t kBytesPerKilobyte = 1024;
    return uint64_t(uint32_t(g_early.heapSizeKb)) * kBytesPerKilobyte;
}
