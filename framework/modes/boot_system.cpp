#include "framework/modes/boot_system.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/core/mode.h"
#include "engine/core/mode_stack.h"
#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/features/alterations/alteration_features.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/boot_load_state.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/mode_stack_builder.h"
#include "framework/modes/mode_systems.h"
#include "framework/modes/pending_modes.h"
#include "framework/transitions/transition_system.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

// The BootLoad mode runs only its update and the engine's own bit once it is on its way out.
constexpr uint32_t kLeavingBootLoadMask = 130;
constexpr uint32_t kEveryMaskBit = 0xffffffffu;

// The first node below the main sector whose data is of the class (or derives from it).
CQEntityClass* FindSettingsRecord(CQSector* mainSector, const char* className)
{
    CQWorldNode* node = FindNodeInSubtree(mainSector, nullptr, HashName(className), 0, 1);
    return node != nullptr ? node->EntityInstance() : nullptr;
}

int32_t ReadEnum(CQEntityClass* record, uint32_t key, int32_t fallback)
{
    const uint8_t* field = record != nullptr ? FindFrameworkField(record, key) : nullptr;
    if (field == nullptr)
        return fallback;
    int32_t value = 0;
    std::memcpy(&value, field, sizeof value);
    return value;
}

CQBehaviour* FindReferencedBehaviour(CQEntityClass* record, uint32_t key, int kind, CQWorldNode* context)
{
    // Only the name and scope are taken: the node is found by name in the context's world.
    CQNodeReference reference{};
    if (FrameworkNodeFieldReference(record, key, &reference) == 0)
        return nullptr;
    return reference.FindBehaviour(kind, context);
}

} // namespace

BootSystem::BootSystem(FrameworkMode* owner)
    : FrameworkSystem(owner), states_(*GetFrameworkAllocParams(kFrameworkAllocBoot))
{
}

BootSystem::~BootSystem()
{
    if (finishListener_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceTransitions, finishListener_);
        delete finishListener_;
        finishListener_ = nullptr;
    }
    states_.Clear();
    states_.Reserve(0);
    delete builder_;
    builder_ = nullptr;
}

void BootSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectors)
{
    FrameworkSystem::Initialise(mainSector, sectors);
    ReadSettings(mainSector);
    builder_ = new ModeStackBuilder();
    // The BootLoad mode's own settings are the main sector's designer data.
    CQEntityClass* bootLoadSettings = mainSector != nullptr ? mainSector->entityInstance : nullptr;
    if (bootLoadSettings != nullptr && !bootLoadSettings->IsKindOf(HashName("Framework_BootLoad_Mode")))
        bootLoadSettings = nullptr;
    transitionKind_ = ReadEnum(bootLoadSettings, kBootLoadTransitionKindKey, transitionKind_);
    secondSetting_ = ReadEnum(bootLoadSettings, kBootLoadSecondSettingKey, secondSetting_);
    if ((GetFrameworkDebugSettings()->switches & kDebugSwitchSkipBoot) == 0)
        CollectStates(mainSector, bootLoadSettings, sectors);
    current_ = 0;
    if (states_.Count() == 0)
        StartBuilding();
    else
        BeginState();
}

void BootSystem::ReadSettings(CQSector* mainSector)
{
    // A missing record leaves its values as they were.
    if (CQEntityClass* project = FindSettingsRecord(mainSector, "Framework_ProjectSettings"))
        ApplyProjectSettingsFlags(project->Attributes());
    if (CQEntityClass* defaults = FindSettingsRecord(mainSector, "Framework_DefaultSettings"))
        ApplyDefaultSettings(defaults->Attributes());
    // The record's own values take no effect: the command line's switches are applied again.
    if (CQEntityClass* debug = FindSettingsRecord(mainSector, "Framework_DebugSettings"))
        SetFrameworkDebugSettings(GetFrameworkDebugSettings(), debug);
}

void BootSystem::CollectStates(CQSector* mainSector, CQEntityClass* bootLoadSettings, FrameworkSectorList* sectors)
{
    const uint32_t bootStateHash = HashName("Framework_BootState");
    CQWorldNode* first = FindNodeInSubtree(mainSector, nullptr, bootStateHash, 0, 1);
    if (first == nullptr)
        return;
    // The candidates are the first one and its siblings, in ring order.
    uint32_t count = 0;
    CQWorldNode* node = first;
    do {
        if (node->IsOfClass(bootStateHash, 0))
            ++count;
        node = node->NextSibling().Resolve();
    } while (node != nullptr && node != first);
    states_.Reserve(count);
    node = first;
    do {
        if (node->IsOfClass(bootStateHash, 0)) {
            BootLoadState* state = dynamic_cast<BootLoadState*>(node->GetBehaviour(kBehaviourKindRefPoint));
            if (state != nullptr)
                states_.PushBack(state);
            else
                bkMessage("BootSystem::Initialise: boot state node 0x%08x has no boot screen; skipped\n",
                          unsigned(node->NameHash()));
        }
        node = node->NextSibling().Resolve();
    } while (node != nullptr && node != first);
    for (uint32_t i = 0; i < states_.Count(); ++i) {
        BootLoadState* state = states_[i];
        CQBehaviour* fade =
            FindReferencedBehaviour(bootLoadSettings, kBootLoadFadeReferenceKey, kBehaviourKindOverlaySet, state->node);
        CQBehaviour* controller = FindReferencedBehaviour(bootLoadSettings, kBootLoadControllerReferenceKey,
                                                          kBehaviourKindController, state->node);
        state->SetContext(fade, static_cast<CQBehaviourController*>(controller));
    }
    for (uint32_t i = 0; i < states_.Count(); ++i)
        states_[i]->Setup(sectors);
}

void BootSystem::StartBuilding()
{
    builder_->Start((GetFrameworkDebugSettings()->switches & kDebugSwitchSkipFrontEnd) != 0 ? 1 : 0);
    bootFlags_ = uint8_t(bootFlags_ | kBootBuilding);
}

void BootSystem::BeginState()
{
    BootLoadState* state = states_[current_];
    if (builder_->State() == ModeStackBuilder::kIdle) {
        CQEntityClass* record = state->node != nullptr ? state->node->EntityInstance() : nullptr;
        const uint8_t* buildsStack = record != nullptr ? FindFrameworkField(record, kBootStateBuildsStackKey) : nullptr;
        if (buildsStack != nullptr && *buildsStack == 1)
            StartBuilding();
    }
    state->Begin(builder_->State() == ModeStackBuilder::kBuilding ? 1 : 0);
}

void BootSystem::Update()
{
    for (uint32_t i = 0; i < states_.Count(); ++i)
        states_[i]->OnSectorUpdate();
    if (current_ < states_.Count() && states_[current_]->active == 0) {
        ++current_;
        if (current_ < states_.Count())
            BeginState();
        else if (builder_ != nullptr && builder_->State() == ModeStackBuilder::kIdle)
            // No screen asked for the build: it starts once they have all played, or the
            // boot would wait for a stack nobody builds.
            StartBuilding();
    }
    if (builder_ == nullptr)
        return;
    builder_->Update();
    if ((bootFlags_ & kBootBuilding) != 0 && builder_->IsDone()) {
        bootFlags_ = uint8_t(bootFlags_ & ~kBootBuilding);
        if (current_ < states_.Count())
            states_[current_]->RequestEnd();
    }
    if (builder_->IsDone() && current_ == states_.Count())
        Finish();
}

void BootSystem::HandlePackageEvent(int event, const ModePackageEventData* data)
{
    void* package = data != nullptr ? data->packageRecord : nullptr;
    for (uint32_t i = 0; i < states_.Count(); ++i)
        states_[i]->OnPackageEvent(event, package);
}

void BootSystem::Finish()
{
    if ((bootFlags_ & kBootFinished) != 0)
        return;
    const FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    const bool skipFrontEnd = (debug->switches & kDebugSwitchSkipFrontEnd) != 0;
    TransitionAvailability transition = TransitionAvailability::kAvailable;
    if (!skipFrontEnd) {
        // The builder waits only for the Transition mode's activation: its world may still be
        // loading, and a request now would find no transition system to answer it.
        transition = FindTransitionAvailability(transitionKind_);
        if (transition == TransitionAvailability::kPending)
            return;
    }
    LogModeStack("BootSystem::Update");
    finishListener_ = new CMessageDispatcher(kFinishHandlers, GetFrameworkAllocParams(kFrameworkAllocBoot), 0);
    AddFrameworkEventListener(EventSourceTransitions, finishListener_, 0);
    finishListener_->AddHandler(TransitionCoveredMessage::TypeId(), &BootSystem::OnTransitionCovered, this);
    bootFlags_ = uint8_t(bootFlags_ | kBootFinished);
    if (skipFrontEnd) {
        // The slot may hold the least system until the mode-change system is installed.
        ModeChangeSystem* change = dynamic_cast<ModeChangeSystem*>(GetFrameworkSystem(kSystemModeChange));
        if (change != nullptr)
            change->RequestChange(kChangeTargetGame, debug->reserved);
        else
            bkMessage("BootSystem::Update: no mode-change system for the change to the game\n");
    } else if (transition == TransitionAvailability::kAvailable) {
        SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(transitionKind_, nullptr, 0));
    } else {
        // Nobody would cover the screen: BootLoad would stay for ever. It goes at once.
        bkMessage("BootSystem::Update: no transition of kind %d; the boot ends without one\n", int(transitionKind_));
        OnTransitionCovered(nullptr, this);
    }
}

void BootSystem::OnTransitionCovered(const Delegate*, void*)
{
    FrameworkMode* bootLoad = korvex::framework::mode::BootLoad::Live();
    if (bootLoad == nullptr || g_modeStack == nullptr)
        return;
    bkMessage("BootSystem: the screen is covered; BootLoad leaves the stack\n");
    g_modeStack->QueueRemove(bootLoad, 0);
    bootLoad->SetCallbackMask(kLeavingBootLoadMask, kEveryMaskBit);
    g_modeStack->MarkOrderDirty();
}

void HandleBootPackageEvent(FrameworkSystem* bootSystem, int event, const ModePackageEventData* data)
{
    if (BootSystem* boot = dynamic_cast<BootSystem*>(bootSystem))
        boot->HandlePackageEvent(event, data);
}
