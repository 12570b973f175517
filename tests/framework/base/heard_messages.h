#pragma once
// A listener for the tests: joins one framework event source and keeps a copy of every message
// of the given type it hears there, in order. It leaves the source when it goes (if the source
// still exists).

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "maths/dispatcher.h"

#include <cstdint>
#include <vector>

namespace framework_tests {

template <class Message>
class Heard {
public:
    explicit Heard(int32_t source)
        : source_(source), dispatcher_(4, GetFrameworkAllocParams(kFrameworkAllocAuxiliary), 0)
    {
        dispatcher_.AddHandler(Message::TypeId(), &OnMessage, this);
        AddFrameworkEventListener(source_, &dispatcher_, 0);
    }
    ~Heard() { RemoveFrameworkEventListener(source_, &dispatcher_); }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;

    std::vector<Message> messages;

private:
    static void OnMessage(const Delegate* message, void* context)
    {
        static_cast<Heard*>(context)->messages.push_back(*static_cast<const Message*>(message));
    }

    int32_t source_;
    CMessageDispatcher dispatcher_;
};

} // namespace framework_tests
