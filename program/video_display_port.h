#pragma once
// The video players' port to the display, filled from the display layer. The composition
// root installs it at start-up; the tests' display session installs the same one.

struct bdVideoDisplayPort;

// The port whose calls are the display's own; the same record at every call.
const bdVideoDisplayPort* DisplayVideoPort();
