#pragma once
// While a package's resources are registered, work that would otherwise be repeated for each
// of them (refitting a collision tree after each node it gains) waits for the end of the
// registration. The package handler opens and closes the window; whoever defers work names the
// function that finishes it when it defers, and every such function runs once as the window
// closes.

using PackageRegistrationFinish = void (*)();

void BeginPackageRegistration();
// Closes the window and runs each finish function named while it was open, in the order named.
void EndPackageRegistration();
bool PackageRegistrationOpen();
// Runs `finish` when the window closes; naming one twice runs it once.
void FinishWhenPackageRegistrationEnds(PackageRegistrationFinish finish);
