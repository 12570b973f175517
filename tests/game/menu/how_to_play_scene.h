#pragma once
// The how-to-play page (23) and the objective page (44) in a menu scene from their designer
// records, for the pages' tests and fuzz_worlds' menu-worlds case: a how-to-play table of
// `rows` rows (row r: picture "row r", text id 100 + r, mode information 10 - r), and the
// objective page beside it reached through the modes' seam.

#include "game/menu/information_pages.h"

#include "info_page_scene.h"

#include "framework/base/flow_messages.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "game/menu/game_pages_seam.h"
#include "game/menu/information_page_fields.h"
#include "game/menu/map_ranking_fields.h"
#include "game/modes/objective_page_seam.h"
#include "maths/animated_float.h"
#include "support/message_capture.h"
#include "../../framework/base/heard_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace info_pages_tests {

using test_support::MenuScene;

constexpr int32_t kInfoHeap = kFrameworkAllocMainMenu;

// Row r of a how-to-play table: picture "row r", text id 100 + r, mode information 10 - r.
inline std::u16string RowText(int32_t r)
{
    return u"Row " + std::u16string(1, char16_t(u'A' + r));
}

inline std::vector<test_support::StoredStringEntry> RowStrings(int32_t rows)
{
    std::vector<test_support::StoredStringEntry> entries;
    for (int32_t r = 0; r < rows; ++r)
        entries.push_back({uint32_t(100 + r), RowText(r), "row", {}});
    return entries;
}

// A how-to-play page with its table of `rows` rows, made from its record.
class HowToPlayScene : public InfoPageScene {
public:
    explicit HowToPlayScene(int32_t rows) : strings(RowStrings(rows))
    {
        pageNode = PageNode("HowToPlay", kHowToPlayDataClass, kModeInfoPageId);
        table = Table(kModeInfoRowClass, rows);
        for (int32_t r = 0; r < rows; ++r) {
            pictures.push_back(Picture("row " + std::to_string(r)));
            CQEntityClass* row = table->instances[r];
            MenuScene::Set<AssetValue>(row, HashName(kModeInfoPictureField), AssetValue{0, pictures.back(), 0});
            MenuScene::Set<AssetAttributeValue>(row, HashName(kModeInfoTextField),
                                                AssetAttributeValue{kInfoTable, uint32_t(100 + r)});
            MenuScene::Set<int32_t>(row, HashName(kModeInfoIndexField), 10 - r);
        }
        CQEntityClass* data = pageNode->EntityInstance();
        MenuScene::Set<const CQEntityClassList*>(data, HashName(kHowToPlayTableField), table);
        picture = Texture(pageNode, "Picture");
        text = Text(pageNode, "Text");
        MenuScene::SetNode(data, HashName(kHowToPlayPictureField), picture);
        MenuScene::SetNode(data, HashName(kHowToPlayTextField), text);
        page = new CWendral_MenuPage_HowToPlay(pageNode);
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &menus.runner, &menus.eventSource, nullptr, kInfoHeap);
    }
    ~HowToPlayScene()
    {
        page->Shutdown();
        MenuScene::Set<const CQEntityClassList*>(pageNode->EntityInstance(), HashName(kHowToPlayTableField), nullptr);
    }

    InfoStrings strings;
    CQWorldNode* pageNode = nullptr;
    CQEntityClassList* table = nullptr;
    std::vector<CQTextureResource*> pictures;
    CQWorldNode* picture = nullptr;
    CQWorldNode* text = nullptr;
    CWendral_MenuPage_HowToPlay* page = nullptr;
};

inline CWendral_MenuPage_HowToPlay* g_infoHowToPlay = nullptr;

inline korvex::framework::menu::MenuPage* InfoPageFinder(uint32_t pageId)
{
    return pageId == kModeInfoPageId ? g_infoHowToPlay : nullptr;
}

// The objective page as the modes reach it: page 44 of the menus, taken for the modes' calls.
class InfoObjectiveSeam : public ObjectivePageSeam {
public:
    explicit InfoObjectiveSeam(korvex::framework::menu::MenuPage* page) : page_(page) {}
    ObjectivePageCalls* Find(MenuSystem*) override
    {
        return page_ != nullptr && page_->PageId() == kObjectivePageId ? dynamic_cast<ObjectivePageCalls*>(page_)
                                                                         : nullptr;
    }

private:
    korvex::framework::menu::MenuPage* page_;
};

// The objective page beside a how-to-play page of three rows (modes 10, 9 and 8).
class ObjectiveScene : public HowToPlayScene {
public:
    explicit ObjectiveScene(int32_t rows = 3)
        : HowToPlayScene(rows), closes_(EventSourceSuspend), locks_(EventSourceSuspend)
    {
        g_infoHowToPlay = page;
        previousFinder_ = SetGamePageFinder(&InfoPageFinder);
        objectiveNode = PageNode("Objective", kObjectiveDataClass, kObjectivePageId);
        CQEntityClass* data = objectiveNode->EntityInstance();
        panel = Text(objectiveNode, "Panel");
        pictures[0] = Texture(objectiveNode, "PictureA");
        pictures[1] = Texture(objectiveNode, "PictureB");
        title = Text(objectiveNode, "Title");
        MenuScene::SetNode(data, HashName(kObjectivePanelField), panel);
        MenuScene::SetNode(data, HashName(kObjectivePictureFields[0]), pictures[0]);
        MenuScene::SetNode(data, HashName(kObjectivePictureFields[1]), pictures[1]);
        MenuScene::SetNode(data, HashName(kObjectiveTitleField), title);
        panel->Show(0, 1);
        objective = new CWendral_MenuPage_ObjectifDescription(objectiveNode);
        objectiveNode->AddBehaviour(objective);
        objective->Notify(nullptr, 0);
        objective->Init(nullptr, &menus.runner, &menus.eventSource, nullptr, kInfoHeap);
        seam_ = std::make_unique<InfoObjectiveSeam>(objective);
        previousSeam_ = SetObjectivePageSeam(seam_.get());
    }
    ~ObjectiveScene()
    {
        SetObjectivePageSeam(previousSeam_);
        objective->Shutdown();
        SetGamePageFinder(previousFinder_);
        g_infoHowToPlay = nullptr;
    }
    void Frame()
    {
        timedelta = 1.0f / 60.0f;
        objective->OnSectorUpdate();
    }
    std::vector<int32_t> ClosedPages() const
    {
        std::vector<int32_t> closed;
        for (const PauseMenuRequestMessage& m : closes_.messages) {
            EXPECT_EQ(m.open, 0);
            EXPECT_EQ(m.user, nullptr);
            EXPECT_EQ(m.options, 0u);
            closed.push_back(m.menuCode);
        }
        return closed;
    }
    std::vector<int32_t> Locks() const
    {
        std::vector<int32_t> values;
        for (const InGameMenuLockMessage& m : locks_.messages)
            values.push_back(m.value);
        return values;
    }

    CQWorldNode* objectiveNode = nullptr;
    CQWorldNode* panel = nullptr;
    CQWorldNode* pictures[2] = {};
    CQWorldNode* title = nullptr;
    CWendral_MenuPage_ObjectifDescription* objective = nullptr;

private:
    framework_tests::Heard<PauseMenuRequestMessage> closes_;
    framework_tests::Heard<InGameMenuLockMessage> locks_;
    GamePageFinder previousFinder_ = nullptr;
    std::unique_ptr<InfoObjectiveSeam> seam_;
    ObjectivePageSeam* previousSeam_ = nullptr;
};

// How-to-play tables as outside input drawn from the generator: any row count, any mode
// index, rows without a record; any input. "" when the page showed only rows of its table
// (the objective page fills its panel from the rows on its own, and must not crash).
inline std::string RunHowToPlayCase(std::mt19937& random)
{
    const int32_t rows = int32_t(random() % 20);
    ObjectiveScene s(rows);
    HowToPlayScene& table = s;
    for (int32_t r = 0; r < rows; ++r) {
        if (random() % 5 == 0)
            table.table->instances[r] = nullptr;  // the scene releases its records, not the table's
        else
            MenuScene::Set<int32_t>(table.table->instances[r], HashName(kModeInfoIndexField),
                                    int32_t(random() % 40) - 20);
    }
    for (int step = 0; step < 100; ++step) {
        table.page->HandleInput(nullptr, int32_t(random() % 14), float(int(random() % 3) - 1));
        const int32_t row = table.page->CurrentRow();
        if (rows == 0 ? row != 0 : row < 0 || row >= rows)
            return "step " + std::to_string(step) + ": row " + std::to_string(row) + " of " + std::to_string(rows);
        const int32_t mode = int32_t(random() % 40) - 20;
        s.objective->FillObjective(mode, int32_t(random()));
        ShowSoloObjective(mode, 0, nullptr);
    }
    return "";
}

} // namespace info_pages_tests
