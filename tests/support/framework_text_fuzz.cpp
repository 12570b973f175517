#include "support/framework_text_fuzz.h"

#include "engine/world/behaviour.h"
#include "framework/modes/build_info.h"
#include "framework/online/leaderboard_rows.h"
#include "framework/users/save_names.h"
#include "framework/users/users.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "support/guard_page_bytes.h"
#include "support/message_capture.h"
#include "support/overlay_calls_recorder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace test_support {

namespace {

constexpr int32_t kExtremeInts[] = {0, 1, -1, INT_MIN, INT_MAX, 1000000000, -999999999};

int32_t RandomInt(std::mt19937& random)
{
    return random() % 3 == 0 ? kExtremeInts[random() % std::size(kExtremeInts)] : int32_t(random());
}

int32_t ReadRowInt(const uint8_t* at)
{
    int32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A name field as the recorder shows it: its bytes up to a zero or the field's end, those
// above 0x7F as '?'.
std::string ShownName(const uint8_t* field)
{
    std::string shown;
    for (size_t i = 0; i < kLeaderboardNameBytes && field[i] != 0; ++i)
        shown.push_back(field[i] < 0x80 ? char(field[i]) : '?');
    return shown;
}

// What the hook was handed, and which fields it took over.
struct HookCall {
    CQBehaviour* overlay;
    std::string name;
    int32_t rank;
    int32_t kind;
    uint64_t score;
};
std::vector<HookCall>* g_hookCalls = nullptr;
uint32_t g_hookTakes = 0;  // bit 0: texts, bit 1: scores

int32_t RecordingHook(CQBehaviour* overlay, uint32_t, uint32_t, const uint16_t* nameText, int32_t rank,
                      const LeaderboardField* field)
{
    std::string name;
    for (const uint16_t* p = nameText; p != nullptr && *p != 0 && name.size() <= kLeaderboardNameBytes; ++p)
        name.push_back(*p < 0x80 ? char(*p) : '?');
    g_hookCalls->push_back({overlay, name, rank, field->kind, field->score});
    return (g_hookTakes & (field->kind == kLeaderboardFieldScore ? 2u : 1u)) != 0 ? 1 : 0;
}

// "<title cut> <index>.save" from the title's bytes up to a zero or the room left.
std::string ExpectedSaveName(const uint8_t* title, size_t titleBytes, int32_t index)
{
    const std::string ending = " " + std::to_string(index) + ".save";
    const size_t room = kSaveFileNameSize - 1 - ending.size();
    size_t length = 0;
    while (length < room && length < titleBytes && title[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(title), length) + ending;
}

// A text of any bytes but zero (mostly letters), of up to `limit` characters; a compiler's
// date ("Mmm dd yyyy") now and then.
std::string RandomBuildText(std::mt19937& random, size_t limit, bool dateLike)
{
    if (dateLike && random() % 2 == 0) {
        const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
                                      "Dec", "June", "Ju", "xyz"};
        char text[48];
        std::snprintf(text, sizeof text, "%s %2u %04u", months[random() % std::size(months)], unsigned(random() % 40),
                      unsigned(random() % 10000));
        return text;
    }
    std::string text(random() % (limit + 1), ' ');
    for (char& c : text)
        c = random() % 4 == 0 ? char(1 + random() % 255) : char(' ' + random() % 95);
    return text;
}

// The month a date names by its first three characters, 13 for none.
int ExpectedMonth(const std::string& date)
{
    const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m)
        if (date.compare(0, 3, months[m]) == 0)
            return m + 1;
    return 13;
}

// The number in two characters of the date (0 when the date is shorter); read as far as it
// goes, like the compiler's day with its leading space.
int ExpectedNumber(const std::string& date, size_t at)
{
    const size_t length = std::min<size_t>(date.size(), 64);
    if (at + 2 > length)
        return 0;
    return int(std::strtol(date.substr(at, 2).c_str(), nullptr, 10));
}

// The text an output of `size` bytes holds of `full`.
std::string Cut(const std::string& full, size_t size)
{
    return full.substr(0, size - 1);
}

void GameFormatter(char* out, size_t size, const char* const*, int32_t firstNumber, int32_t, const char*, const char*)
{
    std::snprintf(out, size, "game %d", int(firstNumber));
}

} // namespace

const char* FrameworkTextFuzz::Extension(int kind)
{
    const char* const extensions[kKinds] = {"results", "savenames", "buildtexts"};
    return extensions[kind % kKinds];
}

std::string FrameworkTextFuzz::Case(int kind, std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    switch (kind % kKinds) {
    case 0:
        return ResultPageCase(random, outcome, input);
    case 1:
        return SaveNameCase(random, outcome, input);
    default:
        return BuildTextCase(random, outcome, input);
    }
}

std::string FrameworkTextFuzz::ResultPageCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    const uint32_t results = random() % 8 == 0 ? 0 : 1 + random() % 24;
    std::vector<uint8_t> bytes(size_t(results) * kLeaderboardRowBytes, 0);
    for (uint32_t r = 0; r < results; ++r) {
        uint8_t* row = bytes.data() + size_t(r) * kLeaderboardRowBytes;
        const uint32_t length = random() % 4 == 0 ? uint32_t(kLeaderboardNameBytes) : random() % kLeaderboardNameBytes;
        for (uint32_t i = 0; i < length; ++i)
            row[i] = random() % 3 == 0 ? uint8_t(random()) : uint8_t(' ' + random() % 95);
        const int32_t rank = RandomInt(random);
        const int32_t score = RandomInt(random);
        std::memcpy(row + kLeaderboardRankAt, &rank, sizeof rank);
        std::memcpy(row + kLeaderboardScoreAt, &score, sizeof score);
    }
    *input = bytes;
    GuardPageBytes guarded(bytes);
    if (guarded.data() == nullptr && !bytes.empty())
        return "no guarded pages for the results";
    LeaderboardResultPage page{random() % 8 == 0 ? 0u : 1u, results,
                               random() % 10 == 0 || bytes.empty() ? nullptr : guarded.data()};
    const bool pageMissing = random() % 16 == 0;
    const uint32_t firstRow = random() % 8 == 0 ? uint32_t(random()) : random() % (results + 4);

    RecordingOverlayCalls calls;
    std::vector<std::unique_ptr<CQBehaviour>> overlays;
    auto make = [&](bool present) -> CQBehaviour* {
        if (!present)
            return nullptr;
        overlays.push_back(std::make_unique<CQBehaviour>(nullptr, kBehaviourKindUser));
        return overlays.back().get();
    };
    std::vector<LeaderboardDisplayRow> rows(random() % 12);
    for (LeaderboardDisplayRow& row : rows) {
        row.name = make(random() % 5 != 0);
        row.rank = make(random() % 5 != 0);
        for (uint32_t s = 0, n = random() % 4; s < n; ++s)
            row.scores.PushBack(make(random() % 5 != 0));
    }
    std::vector<HookCall> hookCalls;
    g_hookCalls = &hookCalls;
    g_hookTakes = random() % 4;
    const bool withHook = random() % 2 == 0;
    const uint32_t filled = FillLeaderboardRows(7, rows.data(), uint32_t(rows.size()), firstRow,
                                                pageMissing ? nullptr : &page, withHook ? RecordingHook : nullptr);
    g_hookCalls = nullptr;

    const bool readable = !pageMissing && page.ready != 0 && page.rowCount != 0 && page.rows != nullptr;
    const uint32_t wanted =
        readable && firstRow < results ? std::min<uint32_t>(uint32_t(rows.size()), results - firstRow) : 0;
    *outcome = wanted == 0 ? "no rows filled" : wanted == rows.size() ? "every row filled" : "some rows filled";
    if (filled != wanted)
        return std::to_string(filled) + " rows filled, not " + std::to_string(wanted);
    size_t hookAt = 0;
    for (uint32_t i = 0; i < rows.size(); ++i) {
        const LeaderboardDisplayRow& row = rows[i];
        std::vector<std::pair<CQBehaviour*, int32_t>> fields = {{row.name, 0}, {row.rank, 1}};
        for (uint32_t s = 0; s < row.scores.Count(); ++s)
            fields.push_back({row.scores[s], 2});
        if (i >= wanted) {
            if (row.used != 0)
                return "row " + std::to_string(i) + " past the results is marked used";
            for (const auto& field : fields) {
                if (field.first != nullptr && calls.overlays.count(field.first) != 0)
                    return "an overlay of row " + std::to_string(i) + " past the results got a text";
            }
            continue;
        }
        const uint8_t* result = bytes.data() + size_t(firstRow + i) * kLeaderboardRowBytes;
        const std::string name = ShownName(result);
        const int32_t rank = ReadRowInt(result + kLeaderboardRankAt);
        const int32_t score = ReadRowInt(result + kLeaderboardScoreAt);
        if (row.used != 1)
            return "filled row " + std::to_string(i) + " is not marked used";
        for (const auto& field : fields) {
            if (field.first == nullptr)
                continue;
            const bool scoreField = field.second == 2;
            bool takenOver = false;
            if (withHook) {
                if (hookAt >= hookCalls.size() || hookCalls[hookAt].overlay != field.first)
                    return "the hook was not asked about an overlay of row " + std::to_string(i);
                const HookCall& call = hookCalls[hookAt++];
                if (call.name != name || call.rank != rank)
                    return "the hook was given \"" + call.name + "\" ranked " + std::to_string(call.rank) +
                           " for \"" + name + "\" ranked " + std::to_string(rank);
                if (call.kind != (scoreField ? kLeaderboardFieldScore : kLeaderboardFieldText) ||
                    (scoreField && call.score != uint64_t(uint32_t(score))))
                    return "the hook was given the wrong field of row " + std::to_string(i);
                takenOver = (g_hookTakes & (scoreField ? 2u : 1u)) != 0;
            }
            const auto shown = calls.overlays.find(field.first);
            if (takenOver) {
                if (shown != calls.overlays.end())
                    return "a field the hook took over got a text too";
                continue;
            }
            const std::string want = field.second == 0 ? name : std::to_string(field.second == 1 ? rank : score);
            if (shown == calls.overlays.end() || shown->second.text != want)
                return "an overlay of row " + std::to_string(i) + " shows \"" +
                       (shown == calls.overlays.end() ? std::string("<nothing>") : shown->second.text) +
                       "\", not \"" + want + "\"";
        }
    }
    if (hookAt != hookCalls.size())
        return "the hook was asked " + std::to_string(hookCalls.size()) + " times, not " + std::to_string(hookAt);
    return "";
}

std::string FrameworkTextFuzz::SaveNameCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    // One name straight from a title of any bytes, with or without its terminator.
    std::vector<uint8_t> title(random() % 48);
    for (uint8_t& b : title)
        b = random() % 4 == 0 ? uint8_t(random()) : uint8_t(' ' + random() % 95);
    const bool smallIndex = random() % 2 == 0;
    const int32_t index = smallIndex ? int32_t(random() % 200) - 100 : RandomInt(random);
    // A title shorter than the room is terminated; a longer one only now and then.
    const bool cutAnyway = random() % 2 == 0;
    const bool terminated =
        title.size() < kSaveFileNameSize - 1 - (" " + std::to_string(index) + ".save").size() || cutAnyway;
    std::vector<uint8_t> stored = title;
    if (terminated)
        stored.push_back(0);
    *input = stored;
    {
        GuardPageBytes titleBytes(stored.empty() ? std::vector<uint8_t>{0} : stored);
        GuardPageBytes out(std::vector<uint8_t>(kSaveFileNameSize, 0x7F));
        if (titleBytes.data() == nullptr || out.data() == nullptr)
            return "no guarded pages for the name";
        auto& name = *reinterpret_cast<char(*)[kSaveFileNameSize]>(out.data());
        const size_t length = FormatSaveFileName(name, reinterpret_cast<const char*>(titleBytes.data()), index);
        const std::string expected = ExpectedSaveName(titleBytes.data(), titleBytes.size(), index);
        const size_t written = strnlen(name, kSaveFileNameSize);
        if (written >= kSaveFileNameSize)
            return "the name has no terminator in its 32 bytes";
        if (std::string(name) != expected || length != expected.size())
            return "the name is \"" + std::string(name) + "\" (" + std::to_string(length) + "), not \"" + expected + "\"";
    }

    // A sequence of users through the save information.
    const auto* record = static_cast<const char*>(bGetProjectSettings());
    const std::string recordTitle =
        record != nullptr ? std::string(record + kProjectProductOffset, strnlen(record + kProjectProductOffset, kProjectTextSize))
                          : std::string();
    std::vector<korvex::framework::user::CUserLocal> users(1 + random() % 24);
    for (auto& user : users)
        user.index = random() % 3 == 0 ? RandomInt(random) : int32_t(random() % 40) - 4;
    GameSaveInfo info;
    std::map<int32_t, std::string> held;
    std::vector<std::pair<const char*, std::string>> given;
    int refused = 0;
    for (uint32_t call = 0, calls = 1 + random() % 40; call < calls; ++call) {
        const bool noUser = random() % 8 == 0;
        const CUser* user = noUser ? nullptr : &users[random() % users.size()];
        const int32_t userIndex = user != nullptr ? user->index : 0;
        static const char kStale[] = "stale";
        SaveDescription description{kStale, kStale, kStale, -7, -7};
        MessageCapture messages;
        const int answer = info.BuildSaveName(&description, nullptr, user, int32_t(call), -int32_t(call));
        const bool room = held.count(userIndex) != 0 || held.size() < kSaveNameSlots;
        if (description.firstValue != int32_t(call) || description.secondValue != -int32_t(call) ||
            description.nameTextId == kStale || description.descriptionTextId == kStale)
            return "the description was not filled";
        if (!room) {
            ++refused;
            if (answer != 0 || std::strcmp(description.fileName, "Save") != 0 ||
                messages.CountStartingWith("GameSaveInfo::BuildSaveName:") != 1)
                return "user " + std::to_string(userIndex) +
                       " beyond sixteen names was not refused with one message and the default name";
            continue;
        }
        const std::string want = ExpectedSaveName(reinterpret_cast<const uint8_t*>(recordTitle.c_str()),
                                                  recordTitle.size() + 1, userIndex);
        held[userIndex] = want;
        if (answer != 1 || description.fileName == nullptr || want != description.fileName ||
            info.SaveName(userIndex) != description.fileName)
            return "user " + std::to_string(userIndex) + " was named \"" +
                   (description.fileName != nullptr ? description.fileName : "<null>") + "\", not \"" + want + "\"";
        given.push_back({description.fileName, want});
    }
    // A later user's name never rewrote a description still waiting.
    for (const auto& name : given) {
        if (name.second != name.first)
            return "a description's name became \"" + std::string(name.first) + "\", not \"" + name.second + "\"";
    }
    *outcome = refused > 0 ? "save names, some refused" : "save names";
    return "";
}

std::string FrameworkTextFuzz::BuildTextCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    const std::string title = RandomBuildText(random, random() % 4 == 0 ? 600 : 40, false);
    const bool noDate = random() % 8 == 0;
    const bool noTime = random() % 8 == 0;
    const std::string date = RandomBuildText(random, random() % 4 == 0 ? 200 : 20, true);
    const std::string time = RandomBuildText(random, random() % 4 == 0 ? 200 : 12, false);
    const std::string versionTexts[3] = {RandomBuildText(random, 30, false), RandomBuildText(random, 30, false),
                                         RandomBuildText(random, 30, false)};
    const int32_t firstNumber = RandomInt(random);
    const int32_t secondNumber = RandomInt(random);
    const int32_t style = random() % 3 == 0 ? RandomInt(random) : int32_t(random() % 3);
    const bool gameFormatter = random() % 2 == 0;
    const size_t dateSize = 1 + random() % 48;
    const size_t versionSize = 1 + random() % 32;
    input->assign(title.begin(), title.end());
    input->push_back(0);
    input->insert(input->end(), date.begin(), date.end());
    input->push_back(0);
    input->insert(input->end(), time.begin(), time.end());

    // Each text ends where the page nobody may touch begins.
    auto terminated = [](const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    };
    GuardPageBytes titleBytes(terminated(title));
    GuardPageBytes dateBytes(terminated(date));
    GuardPageBytes timeBytes(terminated(time));
    GuardPageBytes v0(terminated(versionTexts[0])), v1(terminated(versionTexts[1])), v2(terminated(versionTexts[2]));
    GuardPageBytes dateOut(std::vector<uint8_t>(dateSize, 0x7f));
    GuardPageBytes versionOut(std::vector<uint8_t>(versionSize, 0x7f));
    if (titleBytes.data() == nullptr || dateOut.data() == nullptr || versionOut.data() == nullptr)
        return "no guarded pages for the texts";
    const char* versions[3] = {reinterpret_cast<const char*>(v0.data()), reinterpret_cast<const char*>(v1.data()),
                               reinterpret_cast<const char*>(v2.data())};
    const auto* titleText = reinterpret_cast<const char*>(titleBytes.data());
    SetBuildInfo(versions, firstNumber, secondNumber, noDate ? nullptr : reinterpret_cast<const char*>(dateBytes.data()),
                 noTime ? nullptr : reinterpret_cast<const char*>(timeBytes.data()), titleText, style,
                 gameFormatter ? &GameFormatter : nullptr);
    std::string fault;
    // The window title is the product title now: another title without force is refused.
    if (bSetWindowTitle("another title", 0) != 0)
        fault = "the product title did not become the window title";

    auto* dateText = reinterpret_cast<char*>(dateOut.data());
    GetBuildDateTime(dateText, dateSize);
    const std::string wantDate =
        noDate || noTime ? std::string() : Cut(date.substr(0, 15) + " at " + time.substr(0, 15), dateSize);
    if (fault.empty() && (strnlen(dateText, dateSize) == dateSize || wantDate != dateText))
        fault = "the date and time line is \"" + std::string(dateText, strnlen(dateText, dateSize)) + "\", not \"" +
                wantDate + "\"";

    auto* versionText = reinterpret_cast<char*>(versionOut.data());
    FormatBuildVersion(versionText, versionSize);
    std::string wantVersion;
    bool untouched = false;
    char full[96];
    if ((style == kBuildDateStyleMonthDay || style == kBuildDateStyleYearMonth) && noDate) {
        wantVersion.clear();
    } else if (style == kBuildDateStyleMonthDay) {
        std::snprintf(full, sizeof full, "%02d%02d.%02d.%04d", ExpectedMonth(date), ExpectedNumber(date, 4),
                      int(secondNumber), int(firstNumber));
        wantVersion = Cut(full, versionSize);
    } else if (style == kBuildDateStyleYearMonth) {
        const size_t length = std::min<size_t>(date.size(), 64);
        std::snprintf(full, sizeof full, "%02d.%02d.%02d.%04d", length >= 2 ? ExpectedNumber(date, length - 2) : 0,
                      ExpectedMonth(date), ExpectedNumber(date, 4), int(firstNumber));
        wantVersion = Cut(full, versionSize);
    } else if (gameFormatter) {
        std::snprintf(full, sizeof full, "game %d", int(firstNumber));
        wantVersion = Cut(full, versionSize);
    } else {
        untouched = true;
    }
    if (fault.empty() && untouched) {
        for (size_t i = 0; i < versionSize && fault.empty(); ++i)
            if (versionOut.data()[i] != 0x7f)
                fault = "a style without a formatter wrote the version";
    } else if (fault.empty() && (strnlen(versionText, versionSize) == versionSize || wantVersion != versionText)) {
        fault = "the version is \"" + std::string(versionText, strnlen(versionText, versionSize)) + "\", not \"" +
                wantVersion + "\"";
    }
    // Nothing of this case outlives its texts.
    ResetBuildInfo();
    bSetWindowTitle(nullptr, 1);
    *outcome = untouched ? "build texts, version left alone" : "build texts";
    return fault;
}

} // namespace test_support
