// Filling a leaderboard display's rows from a page of results: which rows are filled, the
// texts each overlay gets through the overlay seam, what the game's text hook is given and
// what it takes over, and pages that are missing, empty, short, overlong or malformed.

#include "framework/online/leaderboard_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../base/framework_data_probe.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/online/state/leaderboard_query.h"
#include "engine/world/behaviour.h"
#include "framework/base/framework_schema.h"
#include "support/case_names.h"
#include "support/guard_page_bytes.h"
#include "support/memory_system.h"
#include "support/overlay_calls_recorder.h"

namespace {

using test_support::RecordingOverlayCalls;

constexpr uint32_t kContext = 0x5eed;
constexpr uint32_t kColumnKind = 0x965bbdd5;  // the board entry's column kind

// A page of results written as the online layer lays it out.
struct GeneratedPage {
    std::vector<uint8_t> bytes;
    LeaderboardResultPage page{};

    void Add(const std::string& name, int32_t rank, int32_t score)
    {
        std::vector<uint8_t> row(kLeaderboardRowBytes, 0);
        std::memcpy(row.data(), name.data(), std::min(name.size(), kLeaderboardNameBytes));
        std::memcpy(row.data() + kLeaderboardRankAt, &rank, sizeof rank);
        std::memcpy(row.data() + kLeaderboardScoreAt, &score, sizeof score);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    const LeaderboardResultPage* Ready()
    {
        page = LeaderboardResultPage{1, uint32_t(bytes.size() / kLeaderboardRowBytes), bytes.data()};
        return &page;
    }
};

GeneratedPage Results(uint32_t count)
{
    GeneratedPage page;
    for (uint32_t i = 0; i < count; ++i)
        page.Add("Player" + std::to_string(i), int32_t(i + 1), int32_t(1000 - 10 * i));
    return page;
}

// Display rows with real overlay behaviours: a name, a rank and `scores` score overlays each.
class Display {
public:
    Display(uint32_t rowCount, uint32_t scores) : rows(rowCount)
    {
        for (LeaderboardDisplayRow& row : rows) {
            row.name = Make();
            row.rank = Make();
            for (uint32_t s = 0; s < scores; ++s)
                row.scores.PushBack(Make());
        }
    }
    CQBehaviour* Make()
    {
        overlays_.push_back(std::make_unique<CQBehaviour>(nullptr, kBehaviourKindUser));
        return overlays_.back().get();
    }
    uint32_t Fill(uint32_t first, const LeaderboardResultPage* page, LeaderboardTextHook hook = nullptr)
    {
        return FillLeaderboardRows(kContext, rows.data(), uint32_t(rows.size()), first, page, hook);
    }
    std::vector<LeaderboardDisplayRow> rows;

private:
    std::vector<std::unique_ptr<CQBehaviour>> overlays_;
};

class LeaderboardRows : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }

    std::string Text(CQBehaviour* overlay)
    {
        auto found = calls_.overlays.find(overlay);
        return found != calls_.overlays.end() ? found->second.text : "<none>";
    }
    bool Shown(CQBehaviour* overlay) { return calls_.overlays.count(overlay) != 0; }

    RecordingOverlayCalls calls_;
};

// Rows filled for pages of several sizes on a display of 10 rows.
struct FillCase {
    const char* label;
    uint32_t results;
    uint32_t displayRows;
    uint32_t firstRow;
    uint32_t filled;
};

void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.label;
}

class LeaderboardFill : public LeaderboardRows, public ::testing::WithParamInterface<FillCase> {};

TEST_P(LeaderboardFill, FillsTheRowsThatHaveAResultAndLeavesTheRest)
{
    const FillCase& c = GetParam();
    GeneratedPage page = Results(c.results);
    Display display(c.displayRows, 2);
    EXPECT_EQ(display.Fill(c.firstRow, page.Ready()), c.filled);
    for (uint32_t i = 0; i < c.displayRows; ++i) {
        const LeaderboardDisplayRow& row = display.rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        if (i < c.filled) {
            const uint32_t j = c.firstRow + i;
            EXPECT_EQ(row.used, 1);
            EXPECT_EQ(Text(row.name), "Player" + std::to_string(j));
            EXPECT_EQ(Text(row.rank), std::to_string(j + 1));
            EXPECT_EQ(Text(row.scores[0]), std::to_string(1000 - 10 * int(j)));
            EXPECT_EQ(Text(row.scores[1]), std::to_string(1000 - 10 * int(j)));
        } else {
            EXPECT_EQ(row.used, 0);
            EXPECT_FALSE(Shown(row.name));
            EXPECT_FALSE(Shown(row.rank));
            EXPECT_FALSE(Shown(row.scores[0]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, LeaderboardFill,
                         ::testing::Values(FillCase{"ThreeResultsOnTenRows", 3, 10, 0, 3},
                                           FillCase{"TwentyFiveResultsOnTenRows", 25, 10, 0, 10},
                                           FillCase{"TenResultsOnTenRows", 10, 10, 0, 10},
                                           FillCase{"FromTheTwentiethResult", 25, 10, 20, 5},
                                           FillCase{"FirstRowOnTheLastResult", 25, 10, 24, 1},
                                           FillCase{"FirstRowJustPastTheResults", 25, 10, 25, 0},
                                           FillCase{"FirstRowFarPastTheResults", 3, 10, 4000000000u, 0},
                                           FillCase{"NoDisplayRows", 5, 0, 0, 0}),
                         test_support::CaseNameFrom(&FillCase::label));

// Pages the online layer has not completed: nothing is touched.
TEST_F(LeaderboardRows, IncompletePagesFillNothing)
{
    GeneratedPage results = Results(4);
    const LeaderboardResultPage* ready = results.Ready();
    const LeaderboardResultPage pages[] = {
        {0, ready->rowCount, ready->rows},
        {1, 0, ready->rows},
        {1, ready->rowCount, nullptr},
    };
    Display display(10, 1);
    EXPECT_EQ(display.Fill(0, nullptr), 0u);
    for (const LeaderboardResultPage& page : pages)
        EXPECT_EQ(display.Fill(0, &page), 0u);
    EXPECT_EQ(FillLeaderboardRows(kContext, nullptr, 10, 0, ready, nullptr), 0u);
    for (const LeaderboardDisplayRow& row : display.rows)
        EXPECT_EQ(row.used, 0);
    EXPECT_TRUE(calls_.overlays.empty());
}

// A query's record is a page once its rows are ready; its rows fill the display.
TEST_F(LeaderboardRows, AQueryRecordIsAPageOnlyWithItsRowsReady)
{
    GeneratedPage results = Results(3);
    OnlineLeaderboardRecord record;
    record.rows = results.bytes.data();
    record.pageRows = 3;
    record.state = kLeaderboardStarting;
    EXPECT_EQ(LeaderboardPageOf(&record).ready, 0u);
    EXPECT_EQ(LeaderboardPageOf(nullptr).rows, nullptr);
    record.state = kLeaderboardRowsReady;
    const LeaderboardResultPage page = LeaderboardPageOf(&record);
    EXPECT_EQ(page.ready, 1u);
    EXPECT_EQ(page.rowCount, 3u);
    Display display(2, 1);
    EXPECT_EQ(display.Fill(1, &page), 2u);
    EXPECT_EQ(Text(display.rows[0].name), "Player1");
    EXPECT_EQ(Text(display.rows[1].rank), "3");
    record.pageRows = 0;
    EXPECT_EQ(LeaderboardPageOf(&record).ready, 0u);
}

// What the hook is given, field by field, and what it takes over.
struct HookCall {
    CQBehaviour* overlay;
    uint32_t context;
    uint32_t designerValue;
    std::string name;
    int32_t rank;
    int32_t kind;
    uint64_t score;
};

std::vector<HookCall>& HookCalls()
{
    static std::vector<HookCall> calls;
    return calls;
}

std::string Narrow(const uint16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += char(*text);
    return out;
}

int32_t RecordScoresOnly(CQBehaviour* overlay, uint32_t context, uint32_t designerValue, const uint16_t* name,
                         int32_t rank, const LeaderboardField* field)
{
    HookCalls().push_back({overlay, context, designerValue, Narrow(name), rank, field->kind, field->score});
    return field->kind == kLeaderboardFieldScore ? 1 : 0;
}

TEST_F(LeaderboardRows, HookThatTakesTheScoresLeavesNameAndRankToTheDefaults)
{
    // The designer value is found through the registered type modules, as in the running game.
    struct Modules {
        Modules()
        {
            RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
            RegisterFrameworkTypeModule();
        }
        ~Modules() { ClearTypeModules(); }
    } modules;
    HookCalls().clear();
    GeneratedPage page;
    page.Add("Ana", 7, 4321);
    page.Add("Bo", 8, -5);  // a negative score is its 32 bits in the low word
    Display display(3, 2);
    // The second score overlay of the first row carries a board entry's designer data.
    CQEntityClass* entry = framework_data_probe::PoisonedThenReset("Framework_MenuComponent_LeaderboardDisplay_Board_Entry");
    ASSERT_NE(entry, nullptr);
    const int32_t kindAt = framework_data_probe::FieldOffset("Framework_MenuComponent_LeaderboardDisplay_Board_Entry", kColumnKind);
    const uint32_t kind = 3;
    std::memcpy(entry->Attributes() + kindAt, &kind, sizeof kind);
    display.rows[0].scores[1]->SetEntityInstance(entry);
    entry->Release();

    EXPECT_EQ(display.Fill(0, page.Ready(), RecordScoresOnly), 2u);
    EXPECT_EQ(Text(display.rows[0].name), "Ana");
    EXPECT_EQ(Text(display.rows[0].rank), "7");
    EXPECT_EQ(Text(display.rows[1].name), "Bo");
    EXPECT_EQ(Text(display.rows[1].rank), "8");
    for (uint32_t r = 0; r < 2; ++r) {
        EXPECT_FALSE(Shown(display.rows[r].scores[0])) << r;
        EXPECT_FALSE(Shown(display.rows[r].scores[1])) << r;
    }
    // Per row: name, rank, then each score overlay in list order.
    ASSERT_EQ(HookCalls().size(), 8u);
    const LeaderboardDisplayRow& first = display.rows[0];
    const HookCall expected[] = {
        {first.name, kContext, 0, "Ana", 7, kLeaderboardFieldText, 0},
        {first.rank, kContext, 0, "Ana", 7, kLeaderboardFieldText, 0},
        {first.scores[0], kContext, 0, "Ana", 7, kLeaderboardFieldScore, 4321},
        {first.scores[1], kContext, kind, "Ana", 7, kLeaderboardFieldScore, 4321},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HookCalls()[i].overlay, expected[i].overlay);
        EXPECT_EQ(HookCalls()[i].context, expected[i].context);
        EXPECT_EQ(HookCalls()[i].designerValue, expected[i].designerValue);
        EXPECT_EQ(HookCalls()[i].name, expected[i].name);
        EXPECT_EQ(HookCalls()[i].rank, expected[i].rank);
        EXPECT_EQ(HookCalls()[i].kind, expected[i].kind);
        EXPECT_EQ(HookCalls()[i].score, expected[i].score);
    }
    EXPECT_EQ(HookCalls()[6].score, 0xfffffffbull);
    EXPECT_EQ(display.rows[2].used, 0);
    HookCalls().clear();
}

// A name that fills its field has no terminator there: it is cut at the field's end.
TEST_F(LeaderboardRows, NameWithoutTerminatorIsCutAtItsField)
{
    GeneratedPage page;
    const std::string longName(40, 'N');
    page.Add(longName, 1, 1);
    Display display(1, 0);
    EXPECT_EQ(display.Fill(0, page.Ready()), 1u);
    EXPECT_EQ(Text(display.rows[0].name), std::string(kLeaderboardNameBytes, 'N'));
    EXPECT_EQ(Text(display.rows[0].rank), "1");
}

// A row with overlays missing shows what it has.
TEST_F(LeaderboardRows, MissingOverlaysAreSkipped)
{
    GeneratedPage page = Results(1);
    Display display(1, 1);
    display.rows[0].name = nullptr;
    EXPECT_EQ(display.Fill(0, page.Ready()), 1u);
    EXPECT_EQ(display.rows[0].used, 1);
    EXPECT_EQ(Text(display.rows[0].rank), "1");
    EXPECT_EQ(calls_.overlays.count(nullptr), 0u);
}

// Generated pages from fixed seeds: any counts against any display, names of any bytes and
// lengths, first rows anywhere. Rows past n are never touched, every filled text is what the
// row holds, and nothing is read outside the page (the page's bytes are exactly its rows).
TEST_F(LeaderboardRows, GeneratedPagesFillOnlyWhatTheyHold)
{
    for (uint32_t seed : {3u, 11u, 2024u, 99991u}) {
        std::mt19937 random(seed);
        for (int round = 0; round < 40; ++round) {
            const uint32_t count = random() % 30;
            const uint32_t displayRows = random() % 15;
            const uint32_t first = random() % 4 == 0 ? uint32_t(random()) : random() % 35;
            GeneratedPage page;
            std::vector<std::string> names;
            for (uint32_t i = 0; i < count; ++i) {
                std::string name;
                const uint32_t length = random() % 45;
                for (uint32_t k = 0; k < length; ++k)
                    name += char(1 + random() % 255);
                names.push_back(name.substr(0, kLeaderboardNameBytes));
                page.Add(name, int32_t(random()), int32_t(random()));
            }
            const LeaderboardResultPage* ready = page.Ready();
            LeaderboardResultPage copy = *ready;
            if (random() % 8 == 0)
                copy.ready = 0;
            // The rows end where a page that may not be touched begins: a read past the last
            // row faults at once.
            test_support::GuardPageBytes guarded(page.bytes);
            if (!page.bytes.empty()) {
                ASSERT_NE(guarded.data(), nullptr);
                copy.rows = guarded.data();
            }
            Display display(displayRows, random() % 3);
            RecordingOverlayCalls fresh;
            const uint32_t filled = display.Fill(first, &copy);
            SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
            const bool fillable = copy.ready != 0 && count > 0 && first < count;
            const uint32_t expected = fillable ? std::min(displayRows, count - first) : 0;
            ASSERT_EQ(filled, expected);
            for (uint32_t i = 0; i < displayRows; ++i) {
                const LeaderboardDisplayRow& row = display.rows[i];
                EXPECT_EQ(row.used, i < filled ? 1 : 0);
                auto shown = fresh.overlays.find(row.name);
                if (i < filled) {
                    ASSERT_NE(shown, fresh.overlays.end());
                    // The recorder shows characters past 0x7f as '?'.
                    std::string name = names[first + i];
                    for (char& c : name)
                        c = uint8_t(c) < 0x80 ? c : '?';
                    EXPECT_EQ(shown->second.text, name);
                } else {
                    EXPECT_EQ(shown, fresh.overlays.end());
                }
            }
        }
    }
}

} // namespace

namespace {

// Two players of the same name, the local one second: the place given decides, the name is the
// fallback, and neither finds a row outside the page.
TEST(LocalLeaderboardRow, ThePlaceGivenDecidesBeforeTheName)
{
    GeneratedPage page;
    page.Add("Alex", 1, 900);
    page.Add("Sam", 2, 800);
    page.Add("Alex", 3, 700);
    page.Add(std::string(kLeaderboardNameBytes, 'Z'), 4, 600);
    const LeaderboardResultPage* ready = page.Ready();
    const struct {
        uint32_t place;
        const char* name;
        int32_t row;
    } cases[] = {
        {3, "Alex", 2},  {1, "Sam", 0},   {0, "Alex", 0},  {5, "Sam", 1},  {0, "Nobody", -1},
        {0, "", -1},     {0, nullptr, -1}, {4, nullptr, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLocalLeaderboardRow(ready, c.place, c.name), c.row) << c.place << " " << (c.name ? c.name : "none");
    const std::string full(kLeaderboardNameBytes, 'Z');
    EXPECT_EQ(FindLocalLeaderboardRow(ready, 0, full.c_str()), 3) << "a name that fills its field unterminated";
    EXPECT_EQ(FindLocalLeaderboardRow(ready, 0, (full + "Z").c_str()), -1) << "longer than any row's name";
    EXPECT_EQ(FindLocalLeaderboardRow(nullptr, 1, "Alex"), -1);
    LeaderboardResultPage notReady{0, 4, ready->rows};
    EXPECT_EQ(FindLocalLeaderboardRow(&notReady, 1, "Alex"), -1);
}

} // namespace
