#include "framework_world_fuzz.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/core/controller.h"
#include "engine/core/mode_stack.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/input/controller_set.h"
#include "framework/input/controllers.h"
#include "framework/input/cursor_regions.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework/transitions/transition_system.h"
#include "platform/kernel/base/timers.h"
#include "support/designer_fuzz.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/test_ticks.h"
#include "support/transition_worlds.h"
#include "support/world_writer.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>

namespace resource_tests {

namespace {

namespace mode = korvex::framework::mode;

constexpr uint64_t kWorldFuzzTickFrequency = 1000;
constexpr uint64_t kWorldFuzzTicksPerFrame = 250;
constexpr int kWorldFuzzLoadFrames = 120;
constexpr int kWorldFuzzRunFrames = 30;
constexpr uint64_t kWorldFuzzDayTicks = 86400 * kWorldFuzzTickFrequency;

std::string LowerName(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Byte damage of a world file: changed bytes, a cut, bytes put in, and the designer damages.
void DamageWorldFile(std::mt19937& random, std::vector<uint8_t>& file)
{
    for (int i = 0, n = 1 + int(random() % 4); i < n && file.size() > 24; ++i) {
        const size_t at = 20 + random() % (file.size() - 20);
        switch (random() % 4) {
        case 0:
            file.resize(at);
            break;
        case 1:
            file.insert(file.begin() + long(at), uint8_t(random()));
            break;
        case 2:
            file[at] = uint8_t(random());
            break;
        default:
            test_support::DamageBytes(random, file, 2, 20);
            break;
        }
    }
}

test_support::TransitionData RandomTransition(std::mt19937& random)
{
    const int32_t types[] = {0, 1, 2, 3, 4, -1, 1000};
    const float times[] = {0.0f, 0.25f, 1.0f, -1.0f};
    test_support::TransitionData d;
    d.type = types[random() % 7];
    d.minimumDisplayTime = times[random() % 4];
    d.stopAtMinimumDisplayTime = random() % 2 == 0;
    d.exitWhenStopped = random() % 2 == 0;
    d.menuPage = int32_t(random() % 9) - 1;
    d.fadeTransition = random() % 2 == 0;
    d.fadeSpeed = times[random() % 4];
    d.transitionDelay = times[random() % 4];
    return d;
}

// Up to 79 characters of the dialog's text, never more than it has room for.
uint32_t FuzzDialogText(char16_t* out, uint32_t capacity, uint32_t property, const char16_t*, void*)
{
    if (out == nullptr || capacity == 0)
        return 0;
    const uint32_t length = std::min<uint32_t>(capacity - 1, property % 80);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = char16_t('a' + i % 26);
    out[length] = 0;
    return length;
}

int32_t FuzzWord(std::mt19937& random)
{
    const int32_t words[] = {0, 1, 2, 3, 4, 5, 7, -1, 1000, INT32_MIN, INT32_MAX};
    return random() % 3 == 0 ? int32_t(random()) : words[random() % 11];
}

// An overlay behaviour of the test's own, for the region nodes.
class FuzzRegionOverlay : public CQBehaviour {
public:
    explicit FuzzRegionOverlay(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindOverlay) {}
};

constexpr uint32_t kFuzzControllerMainKey = 0x42132087;
constexpr uint32_t kFuzzControllerSchemeKeys[4] = {0x03c702ec, 0x0e842435, 0x0a453982, 0x14026987};
constexpr uint32_t kFuzzUniversalKindKey = 0x4c6f08b9;

const char* const kFuzzNodeNames[] = {"", "Main", "Scheme0", "Panel", "R0", "R1", "R2", "Nowhere"};

test_support::FrameworkNodeRecord FuzzControllerNode(std::mt19937& random, const std::string& name)
{
    test_support::FrameworkNodeRecord node;
    node.name = name;
    node.kind = "controller";
    node.className = CQBehaviourController::kClassName;
    const int32_t pads = random() % 3 == 0 ? FuzzWord(random) : 0xe0000;
    const int32_t perPad = int32_t(random() % 3);
    node.behaviourData = [pads, perPad](test_support::DesignerDataWriter& data) {
        data.Int(pads);
        data.Int(perPad);
        data.Int(0);  // no channels
        for (int stick = 0; stick < CQController::kStickCount; ++stick) {
            data.Int(0);
            data.Int(0);
            data.Float(0.0f);
        }
    };
    return node;
}

// A node of one of the controller or cursor classes (or none), with an overlay or not, and
// children of its own down to `depth`.
test_support::FrameworkNodeRecord FuzzRegionNode(std::mt19937& random, const std::string& name, int depth)
{
    const char* const classes[] = {"Framework_Cursor_SelectionRegion", "Framework_Cursor_AwarenessRegion",
                                   "Framework_Cursor_Region",          "Framework_Cursor_CursorImage",
                                   "Framework_Cursor_ExtendedCursor",  "Framework_UniversalController",
                                   "Framework_Controller_Properties",  ""};
    test_support::FrameworkNodeRecord node;
    node.name = name;
    node.kind = random() % 3 == 0 ? "dummy" : "containeroverlay";
    node.data.className = classes[random() % 8];
    // Every record of a class sets the same fields: the reference package names one set for it.
    if (node.data.className.rfind("Framework_Cursor_", 0) == 0)
        node.data.values.push_back(test_support::WordValue(kCursorRegionKeyField, kPropEnum, FuzzWord(random)));
    if (node.data.className == "Framework_UniversalController")
        node.data.values.push_back(test_support::WordValue(kFuzzUniversalKindKey, kPropEnum, FuzzWord(random)));
    if (node.data.className == "Framework_Controller_Properties") {
        node.data.values.push_back(test_support::NodeValueNamed(kFuzzControllerMainKey, kFuzzNodeNames[random() % 8]));
        for (uint32_t key : kFuzzControllerSchemeKeys)
            node.data.values.push_back(test_support::NodeValueNamed(key, kFuzzNodeNames[random() % 8]));
    }
    for (int i = 0, n = depth > 0 ? int(random() % 4) : 0; i < n; ++i)
        node.children.push_back(FuzzRegionNode(random, name + "_" + std::to_string(i), depth - 1));
    return node;
}

} // namespace

void FrameworkWorldFuzz::SetUp()
{
    FrameworkWorldsTest::SetUp();
    test_support::g_testTicks = 1000000;
    bSetTickSource(&test_support::TestTicks, kWorldFuzzTickFrequency);
    HashBehaviourKindTable();
    test_support::RegisterTestTransitionKind();
    RegisterModeRows(FrameworkModeRows(), "FrameworkWorldFuzz");
    RegisterBehaviourClass<FuzzRegionOverlay>("korvex::overlay::BehaviourOverlay", 0);
    RegisterBehaviourClass<CQBehaviourController>(CQBehaviourController::kClassName, 0);
    RegisterRefCountedRows(ControllerAndCursorRows(0), "FrameworkWorldFuzz");
    test_support::TestTransitionLog().clear();
    // The stand-in is the only fade service, answering every request at the next frame.
    previousReporter_ = SetFrameworkSystemCreator(kSystemStateReporter, [](FrameworkMode* owner) {
        return CreatePlainFrameworkSystem(kSystemStateReporter, owner);
    });
}

void FrameworkWorldFuzz::TearDown()
{
    fades_.Detach();
    FrameworkWorldsTest::TearDown();
    SetFrameworkSystemCreator(kSystemStateReporter, previousReporter_);
    bSetTickSource(nullptr, 0);
    test_support::TestTransitionLog().clear();
}

void FrameworkWorldFuzz::FuzzFrame()
{
    test_support::g_testTicks += kWorldFuzzTicksPerFrame;
    fades_.AnswerPending();
    Frame();
}

bool FrameworkWorldFuzz::FuzzFramesUntil(const std::function<bool()>& done)
{
    for (int f = 0; f < kWorldFuzzLoadFrames && !done(); ++f)
        FuzzFrame();
    return done();
}

std::string FrameworkWorldFuzz::Case(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    const bool binary = random() % 2 == 0;
    std::vector<test_support::FrameworkNodeRecord> nodes;
    for (int i = 0, n = int(random() % 5); i < n; ++i)
        nodes.push_back(test_support::TransitionNode("T" + std::to_string(i), RandomTransition(random)));
    std::vector<test_support::FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    for (test_support::FrameworkWorldRecord& world : worlds) {
        if (world.name == "w_Transition")
            world = test_support::TransitionWorldWith(nodes);
        if (world.name == "w_Global" && random() % 3 == 0) {
            test_support::FrameworkSectorRecord extra;
            extra.name = "Second";
            extra.data.className = random() % 2 == 0 ? "Framework_Global_Mode" : "Framework_Transition_Mode";
            world.sectors.push_back(extra);
        }
    }
    AddWorlds(worlds, binary);

    // Global (1), Transition (2) or both (3) damaged, in the world file or the reference package.
    const uint32_t damaged = 1 + random() % 3;
    input->clear();
    const std::string folder = GetFrameworkWorldPath();
    const std::string prefix = folder.empty() ? std::string() : folder + "\\";
    for (const test_support::FrameworkWorldRecord& world : worlds) {
        const bool global = world.name == "w_Global";
        if (!(global && (damaged & 1) != 0) && !(world.name == "w_Transition" && (damaged & 2) != 0))
            continue;
        if (random() % 4 != 0) {
            std::vector<uint8_t> file = test_support::FrameworkWorldFile(world, binary);
            DamageWorldFile(random, file);
            input->insert(input->end(), file.begin(), file.end());
            test_support::PackageWriter package;
            package.Add(test_support::WorldFileName(LowerName(world.name)), "STRD", file);
            loader_->files[test_support::WorldPackageName(prefix, world.name)] = package.Build();
        } else {
            std::vector<uint8_t> reference = test_support::FrameworkReferencePackage(world);
            test_support::DamageBytes(random, reference, 3, 0);
            input->insert(input->end(), reference.begin(), reference.end());
            loader_->files[test_support::WorldReferencePackageName(prefix, world.name)] = reference;
        }
    }

    test_support::MessageCapture messages;
    g_modeStack->PushMode(nullptr, mode::Global::kClassName, kModePushAbove, 0);
    if (!FuzzFramesUntil([] { return mode::Global::Live() != nullptr && mode::Global::Live()->IsActivated(); })) {
        *outcome = "global stopped";
        if (!messages.Messages().empty())
            return "";
        const mode::Global* global = mode::Global::Live();
        return "the Global mode never came up and nothing said why (" +
               (global != nullptr ? "load state " + std::to_string(global->LoadState()) : std::string("no mode")) +
               ")";
    }
    if (!fades_.Attach()) {
        // Without its main sector the mode has no sources, and says so.
        *outcome = "global without a main sector";
        return messages.CountStartingWith("Global::Activate:") == 1
                   ? ""
                   : "the activated Global mode made no sources and did not say so once";
    }
    g_modeStack->PushMode(mode::Global::Live(), mode::Transition::kClassName, kModePushBelow, 0);
    if (!FuzzFramesUntil([] { return mode::Transition::Live() != nullptr && mode::Transition::Live()->IsReady(); })) {
        *outcome = "transition stopped";
        return messages.Messages().empty() ? "the Transition mode never came up and nothing said why" : "";
    }
    TransitionSystem* system = GetTransitionSystem();
    if (system == nullptr) {
        // Without its main sector the mode has no system, and says so.
        *outcome = "transition without a system";
        return messages.CountStartingWith("Transition::Activate:") == 1
                   ? ""
                   : "the Transition mode is ready without its system and did not say so once";
    }
    *outcome = "transitions ran";
    for (int f = 0; f < kWorldFuzzRunFrames; ++f) {
        switch (random() % 6) {
        case 0:
            SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(int32_t(random() % 6) - 1, nullptr, 0));
            break;
        case 1:
            SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
            break;
        case 2:
            SendFrameworkEvent(EventSourceTransitions, ModeChangeDoneMessage());
            break;
        default:
            break;
        }
        FuzzFrame();
    }
    // Exits keep coming, and time goes on by a day a round (damaged data may ask for a long
    // minimum display time): every transition that started comes to its end.
    for (int round = 0; round < 40 && system->Current() != nullptr; ++round) {
        test_support::g_testTicks += kWorldFuzzDayTicks;
        SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
        SendFrameworkEvent(EventSourceTransitions, ModeChangeDoneMessage());
        for (int i = 0; i < 12; ++i)
            FuzzFrame();
    }
    if (system->Current() != nullptr) {
        // A minimum display time that is no number is never reached.
        const float minimum = system->Current()->Settings().minimumDisplayTime;
        if (std::isnan(minimum) || minimum > 40.0f * 86400.0f) {
            *outcome = "transition waits for a minimum time beyond the run";
            return "";
        }
    }
    if (system->Current() != nullptr || system->QueuedCount() != 0) {
        const korvex::framework::transition::CTransition* current = system->Current();
        char state[200] = "none current";
        if (current != nullptr)
            std::snprintf(state, sizeof state, "state %d flags %x active %d type %d minimum %g delay %g fade %d speed %g stopAtMinimum %d exitWhenStopped %d",
                          int(current->state), unsigned(current->flags), int(current->active),
                          int(current->Settings().transitionType), double(current->Settings().minimumDisplayTime),
                          double(current->Settings().transitionDelay), int(current->Settings().fadeTransition),
                          double(current->Settings().fadeSpeed), int(current->Settings().stopAtMinimumDisplayTime),
                          int(current->Settings().exitWhenStopped));
        return "a transition never ended though exits kept coming (" + std::string(state) + ", " +
               std::to_string(system->QueuedCount()) + " queued)";
    }
    return "";
}

std::string FrameworkWorldFuzz::MessageCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    std::vector<test_support::FrameworkNodeRecord> nodes;
    for (int i = 0, n = 1 + int(random() % 3); i < n; ++i)
        nodes.push_back(test_support::TransitionNode("T" + std::to_string(i), RandomTransition(random)));
    std::vector<test_support::FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    for (test_support::FrameworkWorldRecord& world : worlds)
        if (world.name == "w_Transition")
            world = test_support::TransitionWorldWith(nodes);
    AddWorlds(worlds, random() % 2 == 0);
    input->clear();
    *outcome = "modes did not come up";
    g_modeStack->PushMode(nullptr, mode::Global::kClassName, kModePushAbove, 0);
    if (!FuzzFramesUntil([] { return mode::Global::Live() != nullptr && mode::Global::Live()->IsActivated(); }))
        return "the whole Global world did not come up";
    if (!fades_.Attach())
        return "the activated Global mode made no fade source";
    g_modeStack->PushMode(mode::Global::Live(), mode::Menu::kClassName, kModePushBelow, 0);
    g_modeStack->PushMode(mode::Global::Live(), mode::Transition::kClassName, kModePushBelow, 0);
    if (!FuzzFramesUntil([] {
            return mode::Transition::Live() != nullptr && mode::Transition::Live()->IsReady() &&
                   mode::Menu::Live() != nullptr && mode::Menu::Live()->IsReady();
        }))
        return "the whole Menu and Transition worlds did not come up";
    TransitionSystem* system = GetTransitionSystem();
    if (system == nullptr)
        return "the Transition mode is ready without its system";

    int32_t padStates[8] = {};
    FrameworkModeList list;
    auto someMode = [&]() -> FrameworkMode* {
        switch (random() % 4) {
        case 0:
            return mode::Global::Live();
        case 1:
            return mode::Menu::Live();
        case 2:
            return mode::Transition::Live();
        default:
            return nullptr;
        }
    };
    auto someTransition = [&]() -> korvex::framework::transition::CTransition* {
        // None, or one the system holds.
        return system->TransitionCount() == 0 || random() % 3 == 0
                   ? nullptr
                   : system->TransitionAt(random() % system->TransitionCount());
    };
    constexpr int kKinds = 24;
    // The progress messages are the transitions' own: one posted from outside (an end of a
    // transition that goes on, a covering by another) may leave the system waiting for a
    // transition that will never say more, so only a case without them must see every
    // transition end.
    bool progressPosted = false;
    // One case in four posts them.
    const bool withProgress = random() % 4 == 0;
    *outcome = "messages posted";
    for (int f = 0; f < 80; ++f) {
        for (int m = 0, n = int(random() % 4); m < n; ++m) {
            int kind = int(random() % kKinds);
            const bool progress = kind == 8 || (kind >= 13 && kind <= 18);
            if (progress && !withProgress)
                kind = 12;  // an exit instead
            progressPosted = progressPosted || (progress && withProgress);
            // Mostly the message's own source, now and then any.
            const bool elsewhere = random() % 5 == 0;
            const int32_t anySource = 1 + int32_t(random() % kFrameworkEventSourceCount);
            auto post = [&](int32_t source, const Delegate& message) {
                const int32_t to = elsewhere ? anySource : source;
                input->push_back(uint8_t(kind));
                input->push_back(uint8_t(to));
                SendFrameworkEvent(to, message);
            };
            switch (kind) {
            case 0: post(EventSourceFlow, ModePushedMessage(someMode(), FuzzWord(random))); break;
            case 1: post(EventSourceFlow, ModePoppedMessage(someMode(), FuzzWord(random))); break;
            case 2: post(EventSourceFlow, ModeNotifyMessage(someMode(), FuzzWord(random))); break;
            case 3: post(EventSourceModeChanges, ModeStepMessage(FuzzWord(random), FuzzWord(random))); break;
            case 4: post(EventSourceModeChanges, ModeListMessage(FuzzWord(random), FuzzWord(random), &list)); break;
            case 5: post(EventSourceModeChanges, ModeChangeFinishedMessage(FuzzWord(random))); break;
            case 6: post(EventSourceTransitions, ModeChangeDoneMessage()); break;
            case 7:
                post(EventSourceTransitions, TransitionRequestMessage(FuzzWord(random), nullptr, FuzzWord(random)));
                break;
            case 8: post(EventSourceTransitions, TransitionCoveredMessage(someTransition())); break;
            case 9:
                post(EventSourceFades, ScreenFadeRequestMessage(FuzzWord(random) % 3, float(FuzzWord(random) % 5) * 0.5f,
                                                                FuzzWord(random)));
                break;
            case 10: post(EventSourceFades, ScreenFadeDoneMessage()); break;
            case 11: post(EventSourceOnline, PlatformOverlayMessage(FuzzWord(random))); break;
            case 12: post(EventSourceTransitions, TransitionExitMessage()); break;
            case 13: post(EventSourceTransitions, TransitionStartingMessage()); break;
            case 14: post(EventSourceTransitions, TransitionIdleMessage()); break;
            case 15: post(EventSourceTransitions, TransitionBeganMessage(someTransition())); break;
            case 16: post(EventSourceTransitions, TransitionStoppedMessage(someTransition())); break;
            case 17: post(EventSourceTransitions, TransitionFinishingMessage(someTransition())); break;
            case 18: post(EventSourceTransitions, TransitionEndedMessage(someTransition())); break;
            case 19: post(EventSourceUsers, UserModeMessage(FuzzWord(random))); break;
            case 20:
                for (int32_t& state : padStates)
                    state = FuzzWord(random);
                post(EventSourcePads, PadStatesMessage(padStates));
                break;
            case 21:
                post(EventSourceDialogs,
                     ScreenDialogRequestMessage(nullptr, FuzzWord(random), random() % 2 == 0 ? &FuzzDialogText : nullptr,
                                                nullptr, nullptr, FuzzWord(random)));
                break;
            case 22:
                post(EventSourceDialogs,
                     ScreenDialogClosedMessage(FuzzWord(random), nullptr, FuzzWord(random), nullptr, FuzzWord(random)));
                break;
            default: post(EventSourceDialogs, CancelScreenDialogMessage(FuzzWord(random))); break;
            }
        }
        FuzzFrame();
        if (GetTransitionSystem() != system)
            return "the transition system changed under the messages";
    }
    if (progressPosted) {
        *outcome = "messages posted, progress among them";
        return "";
    }
    // Exits keep coming: every transition that started comes to its end.
    for (int round = 0; round < 40 && system->Current() != nullptr; ++round) {
        SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
        SendFrameworkEvent(EventSourceTransitions, ModeChangeDoneMessage());
        for (int i = 0; i < 12; ++i)
            FuzzFrame();
    }
    if (system->Current() != nullptr || system->QueuedCount() != 0)
        return "a transition never ended though exits kept coming";
    return "";
}

std::string FrameworkWorldFuzz::RegionWorldCase(std::mt19937& random, std::string* outcome,
                                                std::vector<uint8_t>* input)
{
    const bool binary = random() % 2 == 0;
    test_support::FrameworkWorldRecord world = test_support::GlobalWorld();
    std::vector<test_support::FrameworkNodeRecord>& nodes = world.sectors[0].nodes;
    nodes.push_back(FuzzControllerNode(random, "Main"));
    if (random() % 2 == 0)
        nodes.push_back(FuzzControllerNode(random, "Scheme0"));
    test_support::FrameworkNodeRecord panel = FuzzRegionNode(random, "Panel", 3);
    for (int i = 0, n = int(random() % 4); i < n; ++i)
        panel.children.push_back(FuzzRegionNode(random, "R" + std::to_string(i), 2));
    nodes.push_back(panel);
    if (random() % 2 == 0)
        nodes.push_back(FuzzRegionNode(random, "Loose", 1));
    AddWorlds({world}, binary);
    std::vector<uint8_t> file = test_support::FrameworkWorldFile(world, binary);
    if (random() % 3 == 0) {
        DamageWorldFile(random, file);
        const std::string folder = GetFrameworkWorldPath();
        test_support::PackageWriter package;
        package.Add(test_support::WorldFileName(LowerName(world.name)), "STRD", file);
        loader_->files[test_support::WorldPackageName(folder.empty() ? std::string() : folder + "\\", world.name)] =
            package.Build();
    }
    *input = file;

    test_support::MessageCapture messages;
    auto* global = new mode::Global();
    Push(global);
    if (!RunUntil([&] { return global->IsReady() || global->LoadState() == kWorldLoadStopped; }, kWorldFuzzLoadFrames) ||
        !global->IsReady()) {
        *outcome = "global stopped";
        return messages.Messages().empty() ? "the Global mode never came up and nothing said why" : "";
    }
    *outcome = "regions gathered";
    const char* const roots[] = {"Panel", "R0", "R1", "Panel_0", "Panel_1", "Loose", "Main", "Nowhere"};
    CursorRegionSet set(kFrameworkAllocUsers);
    for (int round = 0, rounds = 1 + int(random() % 6); round < rounds; ++round) {
        CQWorldNode* root = global->FindNodeByName(roots[random() % 8], nullptr);
        CQWorldNode* excluded[2] = {global->FindNodeByName(roots[random() % 8], nullptr),
                                    global->FindNodeByName(roots[random() % 8], nullptr)};
        if (root == nullptr)
            continue;
        if (random() % 3 == 0)
            set.Clear();
        set.BuildFromNode(root, int(random() % 4), excluded, int32_t(random() % 3));
        for (int k = 0; k < 4; ++k) {
            const CursorRegionHit hit = k < 2 ? set.GetFirst(k) : set.FindByKey(uint32_t(FuzzWord(random)));
            // Whatever was found is the overlay of a node of this world.
            if (hit.overlay != nullptr && hit.overlay->node != nullptr &&
                hit.overlay->node->GetBehaviour(kBehaviourKindOverlay) != hit.overlay)
                return "a region names an overlay its node does not hold";
            if (hit.overlay != nullptr)
                *outcome = "regions found";
        }
    }
    for (int step = 0; step < 20; ++step) {
        const int32_t pad = int32_t(random() % 9) - 2;
        const int32_t value = FuzzWord(random);
        switch (random() % 3) {
        case 0: SendFrameworkEvent(EventSourcePads, SetControllerMapMessage(pad, value)); break;
        case 1: SendFrameworkEvent(EventSourcePads, PadStatusMessage(pad, value)); break;
        default: SendFrameworkEvent(EventSourcePads, ExtensionDeviceMessage(value, int32_t(random() % 2))); break;
        }
        if (step % 5 == 0)
            Frame();
    }
    set.Clear();
    Remove(global);
    return "";
}

} // namespace resource_tests
