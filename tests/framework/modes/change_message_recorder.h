#pragma once
// A follower of the framework's mode changes for the tests: it hears the step, list and
// finished messages on EventSourceModeChanges and the transition request and change-done
// messages on EventSourceTransitions, and writes each as a line ("Step 4 1", "List 2 0",
// "Finished 4", "Request 3", "Done") with the frame it came in. Since the sources appear only
// when the Global mode's main sector loads, a scoped hook joins the recorder (and a stand-in
// transition) to them as the Global mode makes its flow system.

#include "framework/base/framework_messages.h"
#include "framework/modes/mode_systems.h"
#include "maths/dispatcher.h"
#include "support/framework_worlds.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace framework_tests {

class ChangeMessageRecorder {
public:
    ChangeMessageRecorder();
    // Leaves the sources that still exist.
    ~ChangeMessageRecorder();
    ChangeMessageRecorder(const ChangeMessageRecorder&) = delete;
    ChangeMessageRecorder& operator=(const ChangeMessageRecorder&) = delete;

    // Joins EventSourceModeChanges and EventSourceTransitions; false when either is absent.
    bool Attach();
    void Detach();

    // The lines heard of one target (every line without a target word is kept).
    std::vector<std::string> LinesOf(int32_t target) const;
    // The frame of the first line equal to `line`; -1 when there is none.
    int64_t FrameOf(const std::string& line) const;

    std::vector<std::string> lines;
    std::vector<int64_t> frames;
    int64_t frame = 0;  // the test's frame count, stamped on each line
    // Called for each list message before it is recorded; a test may add modes to the list.
    std::function<void(const ModeListMessage&)> onList;
    // Called for each transition request after it is recorded.
    std::function<void(const TransitionRequestMessage&)> onRequest;

private:
    static void OnStep(const Delegate* message, void* context);
    static void OnList(const Delegate* message, void* context);
    static void OnFinished(const Delegate* message, void* context);
    static void OnRequest(const Delegate* message, void* context);
    static void OnDone(const Delegate* message, void* context);
    void Add(const std::string& line);

    CMessageDispatcher listener_;
    bool attached_ = false;
};

// While it lives, the flow system the Global mode makes joins the recorder and the responder
// (either may be null) to the event sources, which exist by then.
class JoinWhenFlowIsMade {
public:
    JoinWhenFlowIsMade(ChangeMessageRecorder* recorder, test_support::TransitionCoverResponder* responder);
    ~JoinWhenFlowIsMade();
    JoinWhenFlowIsMade(const JoinWhenFlowIsMade&) = delete;
    JoinWhenFlowIsMade& operator=(const JoinWhenFlowIsMade&) = delete;

private:
    static FrameworkSystem* Create(FrameworkMode* owner);
    FrameworkSystemCreator previous_;
};

} // namespace framework_tests
