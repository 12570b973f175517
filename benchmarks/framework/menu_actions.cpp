// Times the menu layer's per-frame action work: a runner's frame (its queue's front, then its
// running set) over 128 running lists of 4 steps, each step firing every frame and never
// completing, against stepping the same lists with RunActionListFrom in a plain loop (the
// target is 1.3 or below). Then 4 pages of 10 items in a column with rings: a frame refreshes
// every item's anchor (its sector update) and moves each page's selection one item on, which
// selects and deselects with their lists on the runner. Last, the designer-list reader's lookup
// of every framework action name through the feature registry against a plain binary search of
// the same sorted table (the target is 1.2 or below). The best of several rounds counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/core/frame_loop.h"
#include "engine/designer/action_list.h"
#include "engine/designer/feature_base.h"
#include "engine/designer/feature_property_table.h"
#include "engine/designer/feature_registry.h"
#include "framework/base/framework_features.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/users/users.h"
#include "support/menu_fixture.h"
#include "item_overlay_actions.h"
#include "menu_service_actions.h"

#include <memory>
#include <string>

namespace {

constexpr int kRounds = 9;
constexpr int kLists = 128;
constexpr int kStepsPerList = 4;
constexpr int kFrames = 4000;
constexpr double kTarget = 1.3;
volatile uintptr_t g_sink = 0;

struct NoParams {};

// A step that does as little as a firing can: it notes that it ran.
class Touch : public FeatureClass<Touch, CQActionListEntry, NoParams> {
public:
    static constexpr char kName[] = "benchTouch";
    static constexpr uint32_t kLayoutId = 0;
    static const PropertyView& View()
    {
        static const FeaturePropertyTable table{kNoFeatureParams};
        return table.View(0);
    }
    static void SetDefaults(NoParams*) {}
};

int Note(CQFunctionActionParms* instance)
{
    g_sink = g_sink + uintptr_t(instance->context != nullptr);
    return 0;
}

const FeatureTableEntry kTouchEntry = {Note, 1, Touch::Create, "benchTouch"};

// Four steps starting on successive frames, then firing every frame for ever.
CQActionListEntry* MakeList()
{
    CQActionListEntry* head = nullptr;
    for (int s = 0; s < kStepsPerList; ++s) {
        auto* step = static_cast<CQActionListEntry*>(Touch::Create(nullptr));
        step->feature = &kTouchEntry;
        step->flags = kActionDelayInFrames | kActionIntervalInFrames | kActionRepeatForever;
        step->startDelay.frames = uint32_t(s);
        step->repeatInterval.frames = 1;
        if (head == nullptr)
            head = step;
        else
            head->LinkBefore(step);
    }
    ResetActionList(head);
    return head;
}

template <class Work>
double Seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kPages = 4;
constexpr int kItemsPerPage = 10;
constexpr int kPageFrames = 2000;

void MenuPagesFrame()
{
    namespace menu = korvex::framework::menu;
    test_support::MenuScene scene;
    korvex::framework::user::CUserLocal controller;
    std::vector<std::unique_ptr<menu::MenuItemContainer>> pages;
    std::vector<menu::MenuItem*> items;
    for (int p = 0; p < kPages; ++p) {
        const std::string pageName = "Page" + std::to_string(p);
        CQWorldNode* page = scene.Page(pageName.c_str());
        for (int i = 0; i < kItemsPerPage; ++i) {
            menu::MenuItem* item =
                scene.Item(page, (pageName + "Item" + std::to_string(i)).c_str(), 0.0f, float(-40 * i));
            for (uint32_t group : {menu::kGroupSelected, menu::kGroupDeselected})
                test_support::MenuScene::SetList(item->node->EntityInstance(),
                                                 korvex::framework::actions::MenuSlotKind::Item, group,
                                                 {test_support::Tag(int32_t(group))});
            items.push_back(item);
        }
        pages.push_back(std::make_unique<menu::MenuItemContainer>(kFrameworkAllocMainMenu));
        pages.back()->CollectItems(page, items[size_t(p * kItemsPerPage)]);
        pages.back()->Init(nullptr, &scene.runner, &scene.eventSource);
        pages.back()->ApplyDefaults(nullptr, nullptr, 0);
        pages.back()->MakeCurrent(0, 1);
    }
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        best = std::min(best, Seconds([&] {
            for (int frame = 0; frame < kPageFrames; ++frame) {
                for (menu::MenuItem* item : items)
                    item->OnSectorUpdate();
                for (auto& page : pages)
                    page->MoveSelection(&controller, 1);
                scene.runner.UpdateQueue();
                scene.runner.UpdateRunning();
                test_support::TheMenuTestLog().fires.clear();
            }
        }));
    }
    std::printf("menu pages: %d of %d items, anchors and one move a page each frame\n", kPages, kItemsPerPage);
    std::printf("pages frame:              %8.2f us\n", best / kPageFrames * 1e6);
    for (auto& page : pages)
        page->Shutdown();
}

constexpr int kLookupRounds = 20000;
constexpr double kLookupTarget = 1.2;

// The plain search the registry's lookup is held against: halving over the hash column of the
// same table, called as the reader calls the lookup (not folded into the timing loop).
__attribute__((noinline)) const FeatureTableEntry* PlainSearch(const FeatureTableEntry* table, uint32_t count, uint32_t hash)
{
    uint32_t lo = 1;
    uint32_t hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].nameHash < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && table[lo].nameHash == hash ? &table[lo] : nullptr;
}

void FrameworkNameLookups()
{
    CreateFeatureRegistries();
    RegisterFrameworkFeatureActions();
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    std::vector<uint32_t> hashes;
    for (uint32_t i = 1; i < count; ++i)
        hashes.push_back(table[i].nameHash);
    uint32_t found = 0;
    uint32_t agreed = 0;
    for (uint32_t hash : hashes) {
        const FeatureTableEntry* registered = FindFeatureAction(hash, kFeatureModuleFrameworkActions);
        found += registered != nullptr ? 1 : 0;
        agreed += registered == PlainSearch(table, count, hash) ? 1 : 0;
    }
    double bestRegistry = 1e30;
    double bestPlain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestRegistry = std::min(bestRegistry, Seconds([&] {
            uintptr_t sum = 0;
            for (int r = 0; r < kLookupRounds; ++r)
                for (uint32_t hash : hashes)
                    sum += reinterpret_cast<uintptr_t>(FindFeatureAction(hash, kFeatureModuleFrameworkActions));
            g_sink = g_sink + sum;
        }));
        bestPlain = std::min(bestPlain, Seconds([&] {
            uintptr_t sum = 0;
            for (int r = 0; r < kLookupRounds; ++r)
                for (uint32_t hash : hashes)
                    sum += reinterpret_cast<uintptr_t>(PlainSearch(table, count, hash));
            g_sink = g_sink + sum;
        }));
    }
    const double lookups = double(kLookupRounds) * double(hashes.size());
    const double ratio = bestRegistry / bestPlain;
    std::printf("framework action names: %zu, found %u, same row as the plain search %u\n", hashes.size(), found,
                agreed);
    std::printf("registry lookup:          %8.2f ns\n", bestRegistry / lookups * 1e9);
    std::printf("plain binary search:      %8.2f ns\n", bestPlain / lookups * 1e9);
    std::printf("ratio %.2f (target %.1f or below): %s\n", ratio, kLookupTarget,
                ratio <= kLookupTarget ? "met" : "not met");
    DeleteFeatureRegistries();
}

} // namespace

int main()
{
    timedelta = 1.0f / 60.0f;
    std::vector<CQActionListEntry*> runnerLists;
    std::vector<CQActionListEntry*> plainLists;
    for (int i = 0; i < kLists; ++i) {
        runnerLists.push_back(MakeList());
        plainLists.push_back(MakeList());
    }
    auto* runner = new CActionListRunner(kFrameworkAllocMainMenu);
    for (CQActionListEntry* list : runnerLists)
        runner->Run(list, CQFrameworkActionContext(runner, nullptr, nullptr, nullptr, nullptr), 0);
    std::vector<CQFrameworkActionContext> contexts(kLists, CQFrameworkActionContext(runner, nullptr, nullptr, nullptr,
                                                                                    nullptr));

    double bestRunner = 1e30;
    double bestPlain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestRunner = std::min(bestRunner, Seconds([&] {
            for (int frame = 0; frame < kFrames; ++frame) {
                CActionListRunner* previous = CActionListRunner::SetCurrent(runner);
                runner->UpdateQueue();
                runner->UpdateRunning();
                CActionListRunner::SetCurrent(previous);
            }
        }));
        bestPlain = std::min(bestPlain, Seconds([&] {
            uintptr_t finished = 0;
            for (int frame = 0; frame < kFrames; ++frame) {
                for (int i = 0; i < kLists; ++i)
                    finished += uintptr_t(RunActionListFrom(plainLists[size_t(i)], &contexts[size_t(i)]));
            }
            g_sink = g_sink + finished;
        }));
    }
    const double perFrameRunner = bestRunner / kFrames * 1e6;
    const double perFramePlain = bestPlain / kFrames * 1e6;
    const double ratio = bestRunner / bestPlain;
    std::printf("running lists: %d of %d steps, every step firing each frame\n", kLists, kStepsPerList);
    std::printf("runner frame:             %8.2f us\n", perFrameRunner);
    std::printf("RunActionListFrom loop:   %8.2f us\n", perFramePlain);
    std::printf("ratio %.2f (target %.1f or below): %s\n", ratio, kTarget, ratio <= kTarget ? "met" : "not met");
    std::printf("still running: %u\n", runner->RunningCount());

    delete runner;
    MenuPagesFrame();
    FrameworkNameLookups();
    item_overlay_bench::Run();
    service_bench::ServiceActionsAndFunctions();
    for (CQActionListEntry* list : runnerLists)
        DestroyActionList(list);
    for (CQActionListEntry* list : plainLists)
        DestroyActionList(list);
    return 0;
}
