#include "change_message_recorder.h"

#include "framework/base/framework_events.h"
#include "framework/modes/flow_system.h"

namespace framework_tests {

namespace {

ChangeMessageRecorder* g_joiningRecorder = nullptr;
test_support::TransitionCoverResponder* g_joiningResponder = nullptr;

} // namespace

ChangeMessageRecorder::ChangeMessageRecorder() : listener_(nullptr, 0)
{
    listener_.AddHandler(ModeStepMessage::TypeId(), &OnStep, this);
    listener_.AddHandler(ModeListMessage::TypeId(), &OnList, this);
    listener_.AddHandler(ModeChangeFinishedMessage::TypeId(), &OnFinished, this);
    listener_.AddHandler(TransitionRequestMessage::TypeId(), &OnRequest, this);
    listener_.AddHandler(ModeChangeDoneMessage::TypeId(), &OnDone, this);
}

ChangeMessageRecorder::~ChangeMessageRecorder()
{
    Detach();
}

bool ChangeMessageRecorder::Attach()
{
    if (GetFrameworkEventSource(EventSourceModeChanges) == nullptr ||
        GetFrameworkEventSource(EventSourceTransitions) == nullptr)
        return false;
    AddFrameworkEventListener(EventSourceModeChanges, &listener_, 0);
    AddFrameworkEventListener(EventSourceTransitions, &listener_, 0);
    attached_ = true;
    return true;
}

void ChangeMessageRecorder::Detach()
{
    if (!attached_)
        return;
    RemoveFrameworkEventListener(EventSourceModeChanges, &listener_);
    RemoveFrameworkEventListener(EventSourceTransitions, &listener_);
    attached_ = false;
}

std::vector<std::string> ChangeMessageRecorder::LinesOf(int32_t target) const
{
    const std::string word = " " + std::to_string(target);
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(0, 7, "Request") == 0)
            continue;
        const size_t next = line.find(' ', space + 1);
        if (line.substr(space, next == std::string::npos ? std::string::npos : next - space) == word)
            out.push_back(line);
    }
    return out;
}

int64_t ChangeMessageRecorder::FrameOf(const std::string& line) const
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line)
            return frames[i];
    return -1;
}

void ChangeMessageRecorder::Add(const std::string& line)
{
    lines.push_back(line);
    frames.push_back(frame);
}

void ChangeMessageRecorder::OnStep(const Delegate* message, void* context)
{
    const auto* step = static_cast<const ModeStepMessage*>(message);
    static_cast<ChangeMessageRecorder*>(context)->Add("Step " + std::to_string(step->target) + " " +
                                                      std::to_string(step->step));
}

void ChangeMessageRecorder::OnList(const Delegate* message, void* context)
{
    auto* self = static_cast<ChangeMessageRecorder*>(context);
    const auto* list = static_cast<const ModeListMessage*>(message);
    if (self->onList)
        self->onList(*list);
    self->Add("List " + std::to_string(list->target) + " " + std::to_string(list->step));
}

void ChangeMessageRecorder::OnFinished(const Delegate* message, void* context)
{
    const auto* finished = static_cast<const ModeChangeFinishedMessage*>(message);
    static_cast<ChangeMessageRecorder*>(context)->Add("Finished " + std::to_string(finished->target));
}

void ChangeMessageRecorder::OnRequest(const Delegate* message, void* context)
{
    auto* self = static_cast<ChangeMessageRecorder*>(context);
    const auto* request = static_cast<const TransitionRequestMessage*>(message);
    self->Add("Request " + std::to_string(request->kind) + " " + (request->user != nullptr ? std::string("user") : std::string("0")) + " " +
              std::to_string(request->value2));
    if (self->onRequest)
        self->onRequest(*request);
}

void ChangeMessageRecorder::OnDone(const Delegate*, void* context)
{
    static_cast<ChangeMessageRecorder*>(context)->Add("Done");
}

JoinWhenFlowIsMade::JoinWhenFlowIsMade(ChangeMessageRecorder* recorder,
                                       test_support::TransitionCoverResponder* responder)
{
    g_joiningRecorder = recorder;
    g_joiningResponder = responder;
    previous_ = SetFrameworkSystemCreator(kSystemFlow, &Create);
}

JoinWhenFlowIsMade::~JoinWhenFlowIsMade()
{
    SetFrameworkSystemCreator(kSystemFlow, previous_);
    g_joiningRecorder = nullptr;
    g_joiningResponder = nullptr;
}

FrameworkSystem* JoinWhenFlowIsMade::Create(FrameworkMode* owner)
{
    // The responder joins first: a request answered at once is then heard in send order.
    if (g_joiningResponder != nullptr)
        g_joiningResponder->Attach();
    if (g_joiningRecorder != nullptr)
        g_joiningRecorder->Attach();
    return new (GetFrameworkSystemAllocId(kSystemFlow)) FrameworkFlowSystem(owner);
}

} // namespace framework_tests
