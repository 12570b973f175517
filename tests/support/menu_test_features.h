#pragma once
// Feature actions of a test module for the menu layer's action lists: a step that records
// every firing (its tag, the frame the test is in, the runner then current, that runner's
// acting user, the context's node and whether it was a framework context), with a hook a test
// can act in; and the two item-loop markers under their framework names, with the loop's
// template node and reverse flag. Lists of them are built in memory.

#include "engine/designer/feature_base.h"
#include "engine/registry/value_layout.h"

#include <cstdint>
#include <functional>
#include <vector>

class CActionListRunner;
class CQWorldNode;
class CUser;

namespace test_support {

constexpr uint32_t kMenuTestModule = 0x7E570012;
constexpr uint32_t kMenuTestStepHash = 0x40000001;      // faMenuTestStep
constexpr uint32_t kMenuTestLoopBeginHash = 0x020881c5;  // faFramework_LoopForEachItem
constexpr uint32_t kMenuTestLoopEndHash = 0xcb0ce631;    // faFramework_LoopNextItem
constexpr uint32_t kMenuTestTagKey = 0x51000001;
constexpr uint32_t kMenuTestTargetKey = 0x51000002;
constexpr uint32_t kMenuTestAmountKey = 0x51000003;
constexpr uint32_t kMenuTestOtherKey = 0x51000004;

struct MenuTestFire {
    int32_t tag;
    int32_t frame;
    CActionListRunner* runner;  // current while it fired
    CUser* actingUser;          // of that runner
    CQWorldNode* node;          // the context's action node
    bool frameworkContext;
};

struct MenuTestLog {
    std::vector<MenuTestFire> fires;
    int32_t frame = 0;
    int32_t live = 0;  // step instances alive
    // Called after each firing is recorded.
    std::function<void(const MenuTestFire&)> onFire;

    std::vector<int32_t> Tags() const;
};
MenuTestLog& TheMenuTestLog();

// A step with a tag, two node parameters and a float between them.
struct MenuTestStepParams {
    int32_t tag;
    NodeValue target;
    float amount;
    NodeValue other;
};
class faMenuTestStep : public FeatureClass<faMenuTestStep, CQActionListEntry, MenuTestStepParams> {
public:
    static constexpr char kName[] = "faMenuTestStep";
    static constexpr uint32_t kLayoutId = 0xB1;
    static const PropertyView& View();
    static void SetDefaults(MenuTestStepParams* p);
    faMenuTestStep();
    ~faMenuTestStep() override;
};

struct MenuTestLoopParams {
    NodeValue templateNode;
    uint8_t reverse;
};
class faMenuTestLoopBegin : public FeatureClass<faMenuTestLoopBegin, CQActionListEntry, MenuTestLoopParams> {
public:
    static constexpr char kName[] = "faFramework_LoopForEachItem";
    static constexpr uint32_t kLayoutId = 0xB2;
    static const PropertyView& View();
    static void SetDefaults(MenuTestLoopParams* p);
};

struct MenuTestNoParams {};
class faMenuTestLoopEnd : public FeatureClass<faMenuTestLoopEnd, CQActionListEntry, MenuTestNoParams> {
public:
    static constexpr char kName[] = "faFramework_LoopNextItem";
    static constexpr uint32_t kLayoutId = 0;
    static const PropertyView& View();
    static void SetDefaults(MenuTestNoParams*) {}
};

// The feature registries with the test module's table for a scope (the registries go with it);
// the log is cleared then and at the end.
class ScopedMenuTestFeatures {
public:
    ScopedMenuTestFeatures();
    ~ScopedMenuTestFeatures();
    ScopedMenuTestFeatures(const ScopedMenuTestFeatures&) = delete;
    ScopedMenuTestFeatures& operator=(const ScopedMenuTestFeatures&) = delete;

private:
    bool madeRegistries_ = false;
};

// One step of a list: a test step with its tag, first firing after `delayFrames` further
// frames, firing `repeats` times one frame apart; or a loop marker.
struct MenuTestStep {
    enum Kind { Step, LoopBegin, LoopEnd } kind = Step;
    int32_t tag = 0;
    uint32_t delayFrames = 0;
    uint16_t repeats = 1;
    CQWorldNode* target = nullptr;  // a step's target, a loop's template
    bool reverse = false;
};
MenuTestStep Tag(int32_t tag, uint32_t delayFrames = 0, uint16_t repeats = 1);
MenuTestStep TagAt(int32_t tag, CQWorldNode* target);
MenuTestStep LoopBegin(CQWorldNode* templateNode, bool reverse = false);
MenuTestStep LoopEnd();

// A reset list of the steps, in order (null for none), from the allocation parameters.
CQActionListEntry* MakeMenuTestList(const std::vector<MenuTestStep>& steps, const AllocParams* params = nullptr);
// The tags of a list's steps in ring order; a loop marker shows as -1 (begin) or -2 (end).
std::vector<int32_t> MenuTestListTags(CQActionListEntry* head);

} // namespace test_support
