#pragma once
// Error boxes shown to the player. Unattended runs (tests, tools) install a hook that takes
// the text instead, so that no box waits for a click.

using MessageBoxHook = void (*)(const char* title, const char* text);

// Shows the box (or hands it to the hook when one is installed).
void bShowErrorBox(const char* title, const char* text);
// Installs the hook, or null to show real boxes again; returns the previous hook.
MessageBoxHook bSetMessageBoxHook(MessageBoxHook hook);
