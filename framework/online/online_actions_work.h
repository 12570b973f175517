#pragma once
// The online actions' work: what each online action of a designer list does with the acting
// user, its parameters, the framework's online session system and the online layer. The
// actions keep no state; most need the acting user's profile to report itself signed in, and
// pass the pad that profile reports.

#include "framework/base/online_actions.h"

#include <cstdint>

class CQWorldNode;
class CUser;
class OnlineSystem;

class OnlineActionsWork : public OnlineActionHooks {
public:
    // Where the framework's online system is found (null: it is not there).
    using SystemSource = OnlineSystem* (*)();

    explicit OnlineActionsWork(SystemSource source) : source_(source) {}
    void Run(OnlineAction action, CQFunctionActionParms& entry) override;
    void SetSource(SystemSource source) { source_ = source; }

private:
    SystemSource source_;
};

// The pad of the user's profile when it reports itself signed in; false otherwise (no user, no
// profile, not signed in).
bool OnlineActionController(CUser* user, int32_t* controller);
// The index of the single-index item on the node when the node is of that designer class and
// its item takes its entries from a populator; false otherwise.
bool OnlineActionItemIndex(CQWorldNode* node, bool needsSource, uint32_t* index);
// The match-list index of the n-th ready entry of the record the online layer holds: the
// match list's GetReadyIndex over that record (at most its 20 entries), or -1.
int32_t OnlineReadyMatchEntry(int32_t n);

// Installs the work as the online actions' hooks with the source of the online system (null
// puts the hooks' fallback back).
void InstallOnlineActions(OnlineActionsWork::SystemSource source);
void RemoveOnlineActions();
