#include "support/menu_test_features.h"

#include "engine/designer/action_list.h"
#include "engine/designer/feature_property_table.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/feature_nodes.h"
#include "framework/actions/action_list_runner.h"

#include <cstddef>
#include <iterator>

namespace test_support {

namespace {

enum MenuTestClass : uint32_t { kClassStep, kClassLoopBegin, kClassLoopEnd };

constexpr uint32_t kTemplateNodeKey = 0x26ed1681;  // TemplateNode
constexpr uint32_t kReverseKey = 0x6da05977;       // Reverse

const FeatureParam kStepParams[] = {
    {kMenuTestTagKey, uint16_t(offsetof(MenuTestStepParams, tag)), kPropInt32},
    {kMenuTestTargetKey, uint16_t(offsetof(MenuTestStepParams, target)), kPropNode},
    {kMenuTestAmountKey, uint16_t(offsetof(MenuTestStepParams, amount)), kPropFloat},
    {kMenuTestOtherKey, uint16_t(offsetof(MenuTestStepParams, other)), kPropNode},
};
const FeatureParam kLoopParams[] = {
    {kTemplateNodeKey, uint16_t(offsetof(MenuTestLoopParams, templateNode)), kPropNode},
    {kReverseKey, uint16_t(offsetof(MenuTestLoopParams, reverse)), kPropByteBool},
};

const FeaturePropertyTable& Table()
{
    static const FeaturePropertyTable table{ParamsOf(kStepParams), ParamsOf(kLoopParams), kNoFeatureParams};
    return table;
}

int ExecuteStep(CQFunctionActionParms* instance)
{
    auto* self = static_cast<faMenuTestStep*>(instance);
    CActionListRunner* runner = CActionListRunner::Current();
    MenuTestLog& log = TheMenuTestLog();
    const MenuTestFire fire{self->params.tag,
                            log.frame,
                            runner,
                            runner != nullptr ? runner->ActingUser() : nullptr,
                            GetActionNode(self->context),
                            AsFrameworkActionContext(self->context) != nullptr};
    log.fires.push_back(fire);
    if (log.onFire)
        log.onFire(fire);
    return 0;
}

int ExecuteMarker(CQFunctionActionParms*)
{
    return 0;
}

constexpr FeatureTableEntry kActions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteMarker, kMenuTestLoopBeginHash, faMenuTestLoopBegin::Create, faMenuTestLoopBegin::kName},
    {ExecuteStep, kMenuTestStepHash, faMenuTestStep::Create, faMenuTestStep::kName},
    {ExecuteMarker, kMenuTestLoopEndHash, faMenuTestLoopEnd::Create, faMenuTestLoopEnd::kName},
};
static_assert(FeatureTableSorted(kActions));
constexpr FeatureTableEntry kNoFunctions[] = {
    {nullptr, 0, nullptr, ""},
};

} // namespace

std::vector<int32_t> MenuTestLog::Tags() const
{
    std::vector<int32_t> tags;
    for (const MenuTestFire& fire : fires)
        tags.push_back(fire.tag);
    return tags;
}

MenuTestLog& TheMenuTestLog()
{
    static MenuTestLog log;
    return log;
}

const PropertyView& faMenuTestStep::View()
{
    return Table().View(kClassStep);
}

void faMenuTestStep::SetDefaults(MenuTestStepParams* p)
{
    *p = MenuTestStepParams{0, NodeValue{0, 0, nullptr}, 0.0f, NodeValue{0, 0, nullptr}};
}

faMenuTestStep::faMenuTestStep()
{
    ++TheMenuTestLog().live;
}

faMenuTestStep::~faMenuTestStep()
{
    --TheMenuTestLog().live;
}

const PropertyView& faMenuTestLoopBegin::View()
{
    return Table().View(kClassLoopBegin);
}

void faMenuTestLoopBegin::SetDefaults(MenuTestLoopParams* p)
{
    *p = MenuTestLoopParams{NodeValue{0, 0, nullptr}, 0};
}

const PropertyView& faMenuTestLoopEnd::View()
{
    return Table().View(kClassLoopEnd);
}

ScopedMenuTestFeatures::ScopedMenuTestFeatures()
{
    const int live = TheMenuTestLog().live;
    TheMenuTestLog() = MenuTestLog{};
    TheMenuTestLog().live = live;
    if (FeatureActionRegistry() == nullptr) {
        CreateFeatureRegistries();
        madeRegistries_ = true;
    }
    RegisterFeatureActions(kMenuTestModule, uint32_t(std::size(kActions)), kActions);
    RegisterFeatureFunctions(kMenuTestModule, uint32_t(std::size(kNoFunctions)), kNoFunctions);
}

ScopedMenuTestFeatures::~ScopedMenuTestFeatures()
{
    if (madeRegistries_)
        DeleteFeatureRegistries();
    const int live = TheMenuTestLog().live;
    TheMenuTestLog() = MenuTestLog{};
    TheMenuTestLog().live = live;
}

MenuTestStep Tag(int32_t tag, uint32_t delayFrames, uint16_t repeats)
{
    MenuTestStep planned;
    planned.tag = tag;
    planned.delayFrames = delayFrames;
    planned.repeats = repeats;
    return planned;
}

MenuTestStep TagAt(int32_t tag, CQWorldNode* target)
{
    MenuTestStep planned = Tag(tag);
    planned.target = target;
    return planned;
}

MenuTestStep LoopBegin(CQWorldNode* templateNode, bool reverse)
{
    MenuTestStep planned;
    planned.kind = MenuTestStep::LoopBegin;
    planned.target = templateNode;
    planned.reverse = reverse;
    return planned;
}

MenuTestStep LoopEnd()
{
    MenuTestStep planned;
    planned.kind = MenuTestStep::LoopEnd;
    return planned;
}

CQActionListEntry* MakeMenuTestList(const std::vector<MenuTestStep>& steps, const AllocParams* params)
{
    CQActionListEntry* head = nullptr;
    for (const MenuTestStep& planned : steps) {
        CQActionListEntry* entry = nullptr;
        switch (planned.kind) {
        case MenuTestStep::Step: {
            auto* step = static_cast<faMenuTestStep*>(faMenuTestStep::Create(params));
            step->ResetParams();
            step->params.tag = planned.tag;
            if (planned.target != nullptr)
                PointNodeValueAt(&step->params.target, planned.target);
            step->feature = &kActions[2];
            entry = step;
            break;
        }
        case MenuTestStep::LoopBegin: {
            auto* begin = static_cast<faMenuTestLoopBegin*>(faMenuTestLoopBegin::Create(params));
            begin->ResetParams();
            if (planned.target != nullptr)
                PointNodeValueAt(&begin->params.templateNode, planned.target);
            begin->params.reverse = planned.reverse ? 1 : 0;
            begin->feature = &kActions[1];
            entry = begin;
            break;
        }
        case MenuTestStep::LoopEnd:
            entry = static_cast<CQActionListEntry*>(faMenuTestLoopEnd::Create(params));
            entry->feature = &kActions[3];
            break;
        }
        entry->flags = kActionDelayInFrames | kActionIntervalInFrames;
        entry->startDelay.frames = planned.delayFrames;
        entry->repeatInterval.frames = 1;
        entry->repeatCount = planned.repeats;
        if (head == nullptr)
            head = entry;
        else
            head->LinkBefore(entry);
    }
    ResetActionList(head);
    return head;
}

std::vector<int32_t> MenuTestListTags(CQActionListEntry* head)
{
    std::vector<int32_t> tags;
    if (head == nullptr)
        return tags;
    CQActionListEntry* entry = head;
    do {
        const uint32_t hash = entry->feature != nullptr ? entry->feature->nameHash : 0;
        if (hash == kMenuTestStepHash)
            tags.push_back(static_cast<faMenuTestStep*>(entry)->params.tag);
        else if (hash == kMenuTestLoopBeginHash)
            tags.push_back(-1);
        else
            tags.push_back(-2);
        entry = entry->next;
    } while (entry != head);
    return tags;
}

} // namespace test_support
