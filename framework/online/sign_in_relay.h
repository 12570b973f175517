#pragma once
// The sign-in request relay: a base that turns the menu pages' sign-in requests and the online
// service's overlay notices into calls of its own operations, so that a derived class (the
// profile manager's) only implements those.

#include <cstdint>

#include "maths/typed_message.h"

class CMessageDispatcher;

// Whom the answer to a sign-in request goes to.
struct SignInCallback {
    void (*function)(void* context, int32_t result);
    void* context;
};

// On EventSourceSignIn from a menu page asking a user to sign in: the callback, a word of the
// page's, and the page's result slot.
class SignInRequestMessage : public TypedDelegate<SignInRequestMessage> {
public:
    SignInRequestMessage(const SignInCallback& c, int32_t w, int32_t* slot) : callback(c), word(w), resultSlot(slot)
    {
    }
    SignInCallback callback;
    int32_t word;
    int32_t* resultSlot;
};

// What the relay hands on: it lives only for the call.
struct SignInRequest {
    int32_t* resultSlot;
    SignInCallback callback;
};

class SignInRequestRelay {
public:
    static constexpr uint32_t kHandlerCapacity = 5;

    // Joins EventSourceSignIn and EventSourceOnline (those that exist: the Global mode makes
    // them) and takes both messages.
    SignInRequestRelay();
    // Leaves the sources that still exist and deletes the listener.
    virtual ~SignInRequestRelay();
    SignInRequestRelay(const SignInRequestRelay&) = delete;
    SignInRequestRelay& operator=(const SignInRequestRelay&) = delete;

    // Called within the sender's send: the answer can be given before the send returns.
    virtual void HandleSignInRequest(const SignInRequest& request) = 0;
    // 0 the online service's overlay opened, 1 it closed.
    virtual void HandlePlatformOverlay(int32_t value) = 0;

    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnSignInRequest(const Delegate* message, void* context);
    static void OnPlatformOverlay(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
};
