#include "support/message_capture.h"

#include "platform/kernel/log/messages.h"

namespace test_support {

namespace {

std::vector<std::string> gMessages;
MessageHook gPreviousHook = nullptr;

void Collect(int /*kind*/, const char* text)
{
    gMessages.emplace_back(text);
}

} // namespace

MessageCapture::MessageCapture()
{
    gMessages.clear();
    gPreviousHook = bkSetMessageHook(Collect);
}

MessageCapture::~MessageCapture()
{
    bkSetMessageHook(gPreviousHook);
    gMessages.clear();
}

const std::vector<std::string>& MessageCapture::Messages() const
{
    return gMessages;
}

int MessageCapture::CountStartingWith(const std::string& prefix) const
{
    int count = 0;
    for (const std::string& message : gMessages)
        if (message.compare(0, prefix.size(), prefix) == 0)
            ++count;
    return count;
}

void MessageCapture::Clear()
{
    gMessages.clear();
}

} // namespace test_support
