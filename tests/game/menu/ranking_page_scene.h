#pragma once
// The map ranking page in a menu scene from its designer record, for the page's tests and
// fuzz_worlds' menu-worlds case: four rows of avatar, name and value texts, a title, a text
// holding the page's string table (titles "Title k", value texts naming their table and column,
// the computer's "CPU %d"), two avatar tables of 16 pictures, and a responder to "OnGameEnd"
// that fills the results record from `g_rankingFill` as a mode's players do. The page's
// announcement and music events are heard into `g_rankingEvents`, its page requests into
// Opens(). RunRankingPageCase drives the page's Enter over damaged designer fields, results
// and menu globals.

#include "game/menu/map_ranking_page.h"

#include "info_page_scene.h"

#include "engine/core/interface_variables.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_messages.h"
#include "framework/modes/framework_strings.h"
#include "framework/users/users.h"
#include "game/menu/map_ranking_fields.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "../../framework/base/heard_messages.h"

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace info_pages_tests {

// What the responder writes: per slot score, frags and pickups, the column and direction.
struct RankingFill {
    std::array<GameEndSlotResults, kRankingRows> slots{};
    uint8_t column = kRankByFrags;
    int8_t direction = 1;
    int calls = 0;
};
inline RankingFill g_rankingFill;

inline void FillResults(const char*, const char*, const void* data, void*)
{
    ++g_rankingFill.calls;
    auto* record = static_cast<GameEndResultsRecord*>(const_cast<void*>(data));
    for (int32_t s = 0; s < kRankingRows; ++s)
        record->slots[s] = g_rankingFill.slots[size_t(s)];
    record->rankColumn = g_rankingFill.column;
    record->sortDirection = g_rankingFill.direction;
}

inline std::vector<std::string> g_rankingEvents;

inline void HeardRankingEvent(const char* name, const char*, const void* data, void* context)
{
    std::string line = name;
    if (std::string(name) == "OnSpeakerSound")
        line += " " + std::to_string(static_cast<const SpeakerSoundEventData*>(data)->speakerId) +
                (static_cast<const SpeakerSoundEventData*>(data)->senderNode == context ? " page" : " other");
    if (std::string(name) == "OnAudioStreamPlay")
        line += " " + std::to_string(static_cast<const AudioStreamEventData*>(data)->streamId) +
                (static_cast<const AudioStreamEventData*>(data)->node == context ? " page" : " other");
    g_rankingEvents.push_back(line);
}

// Texts: the title of kind k is "Title k"; the value keys' texts name their table and column.
inline std::vector<test_support::StoredStringEntry> RankingStrings()
{
    std::vector<test_support::StoredStringEntry> entries;
    for (int32_t k = 0; k < kRankingModeKinds; ++k)
        entries.push_back({kRankingTitleKeys[k], u"Title " + std::u16string(1, char16_t(u'0' + k)), "title", {}});
    const char16_t* tables[3] = {u"first ", u"second ", u"third "};
    for (int32_t t = 0; t < 3; ++t)
        for (int32_t c = 0; c < kRankingRows; ++c)
            entries.push_back(
                {kRankingValueKeys[t][c], std::u16string(tables[t]) + char16_t(u'0' + c), "value", {}});
    entries.push_back({kComputerNameString, u"CPU %d", "computer", {}});
    return entries;
}

class RankingScene : public InfoPageScene {
public:
    RankingScene() : strings(RankingStrings()), opens_(EventSourceSuspend)
    {
        strings.alias = GetFrameworkStringsHash();
        savedSetup_ = GameSetup;
        savedMenu_ = GameMenu;
        savedVariables_ = g_interfaceVariables;
        variables_ = std::make_unique<CQInterfaceVariables>();
        g_interfaceVariables = variables_.get();
        ResetGameSetup();
        ResetGameMenuGlobals();
        g_rankingFill = {};
        g_rankingEvents.clear();

        pageNode = PageNode("Ranking", kMapRankingDataClass, kRankingOpensPage + 1);
        CQEntityClass* data = pageNode->EntityInstance();
        for (int32_t r = 0; r < kRankingRows; ++r) {
            avatars[r] = Texture(pageNode, ("Avatar" + std::to_string(r)).c_str());
            names[r] = Text(pageNode, ("Name" + std::to_string(r)).c_str());
            values[r] = Text(pageNode, ("Value" + std::to_string(r)).c_str());
            test_support::MenuScene::SetNode(data, HashName(kRankingAvatarFields[r]), avatars[r]);
            test_support::MenuScene::SetNode(data, HashName(kRankingNameFields[r]), names[r]);
            test_support::MenuScene::SetNode(data, HashName(kRankingValueFields[r]), values[r]);
        }
        title = Text(pageNode, "Title");
        tableText = Text(pageNode, "TableText");
        test_support::MenuScene::SetNode(data, HashName(kRankingTitleField), title);
        test_support::MenuScene::SetNode(data, HashName(kRankingTableTextField), tableText);
        static_cast<korvex::overlay::BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(tableText))
            ->SetStringTable(strings.Table(), 0, 0);
        // Avatar tables of 16 rows (character x 4 + skin): "a n" in the first, "last n" in the
        // second.
        for (int32_t t = 0; t < 2; ++t) {
            avatarTables[t] = Table(kModeInfoRowClassForAvatars, 16);
            for (int32_t n = 0; n < 16; ++n) {
                pictures[t][n] = Picture((t == 0 ? "a " : "last ") + std::to_string(n));
                test_support::MenuScene::Set<AssetValue>(avatarTables[t]->instances[n], HashName("m_Texture"),
                                           AssetValue{0, pictures[t][n], 0});
            }
            test_support::MenuScene::Set<const CQEntityClassList*>(data, HashName(kRankingAvatarTableFields[t]), avatarTables[t]);
        }
        SubscribeGameEvent("OnGameEnd", &end_, &FillResults, nullptr);
        const char* const heard[] = {"OnSpeakerSound", "OnMultiEndPopup", "OnStatisticMulti", "OnAudioStreamPlay"};
        for (int i = 0; i < 4; ++i)
            SubscribeGameEvent(heard[i], &heard_[i], &HeardRankingEvent, pageNode);
        page = new CWendral_MenuPage_MapRanking(pageNode);
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &menus.runner, &menus.eventSource, nullptr, kFrameworkAllocMainMenu);
    }
    ~RankingScene()
    {
        page->Shutdown();
        CQEntityClass* data = pageNode->EntityInstance();
        for (int32_t t = 0; t < 2; ++t)
            test_support::MenuScene::Set<const CQEntityClassList*>(data, HashName(kRankingAvatarTableFields[t]), nullptr);
        // The page goes with its node: its variables with it, before the rig's are put back.
        pageNode->RemoveBehaviour(page, 1, 1);
        end_.Release();
        for (GameEventSubscription& h : heard_)
            h.Release();
        g_interfaceVariables = savedVariables_;
        variables_.reset();
        GameSetup = savedSetup_;
        GameMenu = savedMenu_;
    }
    // Slot s plays when its flag is set; computer players for the names.
    void Players(const std::array<bool, kRankingRows>& in)
    {
        for (int32_t s = 0; s < kRankingRows; ++s) {
            GameMenu.slotInUse[s] = in[size_t(s)] ? 1 : 0;
            SetComputerPlayer(s, in[size_t(s)]);
        }
    }
    int32_t Variable(const std::string& name) const
    {
        InterfaceVariable entry{};
        entry.nameHash = HashName(name.c_str());
        return g_interfaceVariables->Lookup(&entry) == 1 ? InterfaceVariableAsInt(&entry, -1) : -99;
    }
    const std::vector<PauseMenuRequestMessage>& Opens() const { return opens_.messages; }

    static constexpr const char* kModeInfoRowClassForAvatars = "TextureAndMeshDataTable";
    InfoStrings strings;
    CQWorldNode* pageNode = nullptr;
    CQWorldNode* avatars[kRankingRows] = {};
    CQWorldNode* names[kRankingRows] = {};
    CQWorldNode* values[kRankingRows] = {};
    CQWorldNode* title = nullptr;
    CQWorldNode* tableText = nullptr;
    CQEntityClassList* avatarTables[2] = {};
    CQTextureResource* pictures[2][16] = {};
    CWendral_MenuPage_MapRanking* page = nullptr;

private:
    framework_tests::Heard<PauseMenuRequestMessage> opens_;
    GameEventSubscription end_;
    GameEventSubscription heard_[4];
    GameSetupTables savedSetup_;
    GameMenuGlobals savedMenu_;
    CQInterfaceVariables* savedVariables_ = nullptr;
    std::unique_ptr<CQInterfaceVariables> variables_;
};


// Rounds of the page's Enter over damaged parts: its designer fields naming the wrong nodes,
// no node or the page itself, avatar tables short, empty or missing; results of any column,
// direction and values; menu globals of any slot, character, skin, mode kind and objective,
// computer players and announcements at random. A round fails unless every row names a slot
// once, an empty row is exactly a slot out of the match, each Enter asks for the in-game page
// once, and the rows' interface variables of a known kind hold the rows' values. "" when every
// round held.
inline std::string RunRankingPageCase(std::mt19937& random, int rounds)
{
    RankingScene s;
    CQEntityClass* data = s.pageNode->EntityInstance();
    CQWorldNode* nodes[] = {nullptr, s.pageNode, s.title, s.tableText, s.avatars[0], s.names[1], s.values[2]};
    CQEntityClassList* shortTable = s.Table(RankingScene::kModeInfoRowClassForAvatars, 3);
    CQEntityClassList* emptyTable = s.Table(RankingScene::kModeInfoRowClassForAvatars, 0);
    const CQEntityClassList* tables[] = {nullptr, s.avatarTables[0], s.avatarTables[1], shortTable, emptyTable};
    auto anyNode = [&] { return nodes[random() % std::size(nodes)]; };
    auto anyTable = [&] { return tables[random() % std::size(tables)]; };
    std::string fault;
    for (int round = 0; round < rounds && fault.empty(); ++round) {
        const std::string at = "round " + std::to_string(round) + ": ";
        // The designer fields: most rounds damage a few, some put them all back.
        const bool restore = random() % 4 == 0;
        for (int32_t r = 0; r < kRankingRows; ++r) {
            test_support::MenuScene::SetNode(data, HashName(kRankingAvatarFields[r]),
                                             restore || random() % 3 != 0 ? s.avatars[r] : anyNode());
            test_support::MenuScene::SetNode(data, HashName(kRankingNameFields[r]),
                                             restore || random() % 3 != 0 ? s.names[r] : anyNode());
            test_support::MenuScene::SetNode(data, HashName(kRankingValueFields[r]),
                                             restore || random() % 3 != 0 ? s.values[r] : anyNode());
        }
        test_support::MenuScene::SetNode(data, HashName(kRankingTitleField),
                                         restore || random() % 3 != 0 ? s.title : anyNode());
        test_support::MenuScene::SetNode(data, HashName(kRankingTableTextField),
                                         restore || random() % 3 != 0 ? s.tableText : anyNode());
        for (int32_t t = 0; t < 2; ++t)
            test_support::MenuScene::Set<const CQEntityClassList*>(
                data, HashName(kRankingAvatarTableFields[t]),
                restore || random() % 3 != 0 ? s.avatarTables[t] : anyTable());
        // The results the responder writes and the menu globals the page reads.
        for (GameEndSlotResults& slot : g_rankingFill.slots) {
            slot.score = int32_t(random());
            slot.frags = int32_t(random() % 7) - 2;
            slot.pickupsTaken = int32_t(random() % 2 == 0 ? random() : random() % 5);
            slot.statisticsWord0 = int32_t(random());
        }
        g_rankingFill.column = uint8_t(random());
        g_rankingFill.direction = int8_t(random());
        bool in[kRankingRows];
        for (int32_t slot = 0; slot < kRankingRows; ++slot) {
            in[slot] = random() % 4 != 0;
            GameMenu.slotInUse[slot] = in[slot] ? 1 : int32_t(random() % 2 == 0 ? 0 : 2 + random() % 200);
            SetComputerPlayer(slot, random() % 2 == 0);
            GameMenu.characterSelection[slot] = int32_t(random() % 3 == 0 ? random() : random() % 6) - 1;
            GameMenu.skinSelection[slot] = int32_t(random() % 3 == 0 ? random() : random() % 6) - 1;
        }
        GameMenu.multiModeKind = int32_t(random() % 3 == 0 ? random() : random() % 6) - 1;
        GameMenu.objectiveValue = int32_t(random());
        GameMenu.pendingAnnouncement = int32_t(random() % 2);
        const size_t opensBefore = s.Opens().size();
        s.page->Enter(int(random() % 4));
        if (s.Opens().size() != opensBefore + 1) {
            fault = at + "the in-game page was asked for " + std::to_string(s.Opens().size() - opensBefore) + " times";
            break;
        }
        const RankingOrder& order = s.page->Order();
        bool seen[kRankingRows] = {};
        for (int32_t row = 0; row < kRankingRows && fault.empty(); ++row) {
            const int32_t slot = order.slot[row];
            if (slot < 0 || slot >= kRankingRows || seen[slot]) {
                fault = at + "row " + std::to_string(row) + " names slot " + std::to_string(slot);
                break;
            }
            seen[slot] = true;
            const bool playing = GameMenu.slotInUse[slot] == 1 || IsPlayerSlotUsed(slot);
            if ((order.value[row] == kRankingEmpty) != !playing)
                fault = at + "slot " + std::to_string(slot) + (playing ? " playing shown empty" : " out shown");
            char name[kRankingVariableLength];
            const int32_t kind = GameMenu.multiModeKind;
            if (fault.empty() && CWendral_MenuPage_MapRanking::RowVariableName(kind, row, name) &&
                s.Variable(name) != order.value[row] && order.value[row] != kRankingEmpty)
                fault = at + std::string(name) + " is " + std::to_string(s.Variable(name)) + ", the row holds " +
                        std::to_string(order.value[row]);
        }
    }
    // Every field put back before the scene goes, so that nothing it ends is named twice.
    for (int32_t t = 0; t < 2; ++t)
        test_support::MenuScene::Set<const CQEntityClassList*>(data, HashName(kRankingAvatarTableFields[t]),
                                                               s.avatarTables[t]);
    return fault;
}

} // namespace info_pages_tests
