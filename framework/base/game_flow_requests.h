#pragma once
// What the front end's pages ask of the game save system: store a user's save data (on
// EventSourceMainMenus). Starting a game, the next level and leaving are the flows' own
// messages (framework/base/flow_messages.h, framework/base/framework_messages.h).

#include "framework/base/flow_messages.h"
#include "maths/typed_message.h"

class CUser;

// Game kinds of a start request: 0 the front end's own choice of solo, multi or online.
constexpr int32_t kStartGameKindDefault = 0;

class SaveGameRequest : public TypedDelegate<SaveGameRequest> {
public:
    explicit SaveGameRequest(CUser* u = nullptr) : user(u) {}
    CUser* user;
};

// 1 while the user system changes the profiles: saving waits, and the online notices show the
// profiles' dialog in place of an online error.
class BlockSaving : public TypedDelegate<BlockSaving> {
public:
    explicit BlockSaving(int32_t b) : block(b) {}
    int32_t block;
};
