#pragma once
// The actor library's pending view effect: the one effect the next view takes up. Nothing in
// the library reads the record itself; callers hand it over and take it back whole.

// Makes the effect (or null: none) pending and answers the one that was pending before.
void* bSetPendingViewEffect(void* effect);
void* bGetPendingViewEffect();
