#pragma once
// Transitions for the framework's tests until the four kinds are registered: a test kind over
// the transition base (registered under the base's class name, so a node whose designer data is
// a Framework_Transition gets it), transition nodes for the Transition world, a stand-in fade
// service that answers fade requests when the test says so, and a log of the transition
// messages stamped with frame numbers.

#include "framework/transitions/transition.h"
#include "support/framework_worlds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMessageDispatcher;
class Delegate;

namespace test_support {

// The kind: ready to show and to finish when the test says so (both at once by default),
// and logs its hooks as "name:Hook" into TestTransitionLog.
class TestTransition : public korvex::framework::transition::CTransition {
public:
    explicit TestTransition(CQWorldNode* node);

    void Initialise(FrameworkSectorList* sectorList) override;
    void OnPackageEvent(int event, void* package) override;
    void OnBegin() override;
    void OnEnd() override;
    void OnStopped() override;
    void OnExit() override;
    void OnShown() override;
    void OnFinishing() override;
    int IsReadyToShow() override { return readyToShow; }
    int IsReadyToFinish() override { return readyToFinish; }

    std::string Name() const;

    int readyToShow = 1;
    int readyToFinish = 1;
    int packageEvents = 0;
};

std::vector<std::string>& TestTransitionLog();

// Registers TestTransition under the transition base's class name (call inside an
// OwnBehaviourTable's life, after HashBehaviourKindTable).
void RegisterTestTransitionKind();

// The designer values of one transition node.
struct TransitionData {
    int32_t type = 0;
    float minimumDisplayTime = 3.0f;
    bool stopAtMinimumDisplayTime = false;
    bool exitWhenStopped = true;
    int32_t menuPage = 0;
    bool fadeTransition = false;
    float fadeSpeed = 0.5f;
    float transitionDelay = 0.0f;
};

// A node of the Transition world's main sector carrying Framework_Transition with every value
// of `data` set.
FrameworkNodeRecord TransitionNode(const std::string& name, const TransitionData& data);
// The standard Transition world with the nodes added to its main sector.
FrameworkWorldRecord TransitionWorldWith(const std::vector<FrameworkNodeRecord>& nodes);

// Stands in for the screen fade service on EventSourceFades: records each request and answers the
// requests made so far (one ScreenFadeDoneMessage) when AnswerPending is called.
class FadeServiceStandIn {
public:
    struct Request {
        int32_t direction;
        float duration;
        int32_t selector;
    };

    FadeServiceStandIn();
    ~FadeServiceStandIn();
    FadeServiceStandIn(const FadeServiceStandIn&) = delete;
    FadeServiceStandIn& operator=(const FadeServiceStandIn&) = delete;

    bool Attach();
    void Detach();
    // One ScreenFadeDoneMessage when a request waits.
    void AnswerPending();

    std::vector<Request> requests;
    int pending = 0;

private:
    static void OnRequest(const Delegate* message, void* context);
    std::unique_ptr<CMessageDispatcher> listener_;
};

// Records the transition messages on EventSourceTransitions ("Starting", "Idle", "Began T0",
// "Covered T0", "Stopped", "Exiting", "Finishing", "Ended", "Request 3"), the stage on
// EventSourceFlow ("Stage 3"), and the pages on a transition system's private source
// ("Page 5", "StopMenus"), each with the frame number at which it came.
class TransitionMessageLog {
public:
    struct Line {
        int64_t frame;
        std::string text;
    };

    TransitionMessageLog();
    ~TransitionMessageLog();
    TransitionMessageLog(const TransitionMessageLog&) = delete;
    TransitionMessageLog& operator=(const TransitionMessageLog&) = delete;

    // Joins EventSourceTransitions and EventSourceFlow (false when they do not exist) and the live
    // transition system's private source when there is one.
    bool Attach();
    void Detach();

    // The frame of the first line with the text, or -1.
    int64_t FrameOf(const std::string& text) const;
    int Count(const std::string& text) const;
    std::vector<std::string> Texts() const;

    int64_t frame = 0;
    std::vector<Line> lines;

private:
    static void OnMessage(const Delegate* message, void* context);
    void Add(const std::string& text) { lines.push_back({frame, text}); }

    std::unique_ptr<CMessageDispatcher> listener_;
    std::unique_ptr<CMessageDispatcher> menuListener_;
    FrameworkEventSource* menuSource_ = nullptr;
};

// A transition's name in the logs: "T" and its index among the live system's transitions.
std::string TransitionName(const korvex::framework::transition::CTransition* transition);

} // namespace test_support
