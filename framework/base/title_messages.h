#pragma once
// The messages around the press-start page: the request for a user that the page makes of the
// user system, the controller start presses the user manager announces, and what the page says
// when it is entered. Pointers are full width.

#include "maths/typed_message.h"

#include <cstdint>

class CUser;

// The record the user system fills for a user request: two result words, where the controller
// is stored, and the answer word, null until the user system has answered.
struct UserRequestRecord {
    int32_t results[2] = {0, 0};
    CUser** controllerSlot = nullptr;
    void* answer = nullptr;
};

// On EventSourceSignIn: asks the user system for a signed-in user for the record's controller.
class UserRequestMessage : public TypedDelegate<UserRequestMessage> {
public:
    UserRequestMessage(int32_t k, UserRequestRecord* r, int32_t p) : kind(k), record(r), pad(p) {}
    int32_t kind;
    UserRequestRecord* record;
    int32_t pad;
};

// A controller pressed start (pressed 1) or let it go.
class ControllerStartMessage : public TypedDelegate<ControllerStartMessage> {
public:
    ControllerStartMessage(CUser* c, int32_t p) : controller(c), pressed(p) {}
    CUser* controller;
    int32_t pressed;
};

// On EventSourceOnline: 1 while the title page handles a start press after a join, 0 on entry.
class SignInAllowedMessage : public TypedDelegate<SignInAllowedMessage> {
public:
    explicit SignInAllowedMessage(int32_t f) : flag(f) {}
    int32_t flag;
};

// On EventSourceUsers when the title page is entered.
class TitlePageEnteredMessage : public TypedDelegate<TitlePageEnteredMessage> {
public:
    TitlePageEnteredMessage() = default;
};
