#include "framework/online/sign_in_relay.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int32_t kRelaySources[] = {EventSourceSignIn, EventSourceOnline};

} // namespace

SignInRequestRelay::SignInRequestRelay()
{
    listener_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocUsers, kHandlerCapacity,
                                                       GetFrameworkAllocParams(kFrameworkAllocUsers), int32_t(0));
    if (listener_ == nullptr) {
        bkMessage("SignInRequestRelay::SignInRequestRelay: no memory for the listener\n");
        return;
    }
    listener_->AddHandler(SignInRequestMessage::TypeId(), &SignInRequestRelay::OnSignInRequest, this);
    listener_->AddHandler(PlatformOverlayMessage::TypeId(), &SignInRequestRelay::OnPlatformOverlay, this);
    // A source that is not there (yet) is not joined: the sender finds no source to send on.
    for (int32_t source : kRelaySources)
        AddFrameworkEventListener(source, listener_, 0);
}

SignInRequestRelay::~SignInRequestRelay()
{
    if (listener_ == nullptr)
        return;
    for (int32_t source : kRelaySources)
        RemoveFrameworkEventListener(source, listener_);
    DeleteFromFrameworkHeap(listener_);
}

void SignInRequestRelay::OnSignInRequest(const Delegate* message, void* context)
{
    const auto* request = static_cast<const SignInRequestMessage*>(message);
    const SignInRequest record{request->resultSlot, request->callback};
    static_cast<SignInRequestRelay*>(context)->HandleSignInRequest(record);
}

void SignInRequestRelay::OnPlatformOverlay(const Delegate* message, void* context)
{
    static_cast<SignInRequestRelay*>(context)->HandlePlatformOverlay(
        static_cast<const PlatformOverlayMessage*>(message)->value);
}
