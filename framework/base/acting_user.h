#pragma once
// The acting user of the framework's feature actions: the user of the action-list runner whose
// step runs now. The runner sits above the feature tables, so the menu core installs the
// source; without one, or outside any step, there is none.

class CUser;

using ActingUserSource = CUser* (*)();
// Installs the source (null: none); answers the previous one.
ActingUserSource SetActingUserSource(ActingUserSource source);
CUser* FrameworkActingUser();
