#pragma once
// The composition root: the wiring of every layer's services, and the run of the program
// inside the window shell.

// The names of the two named mutexes that keep a second copy of the program from running.
struct ProgramInstanceNames {
    // The entry point's mutex; null: the shipped name.
    const char* entryMutex;
    // The platform's mutex when several copies are not allowed; null: "<product> <subname>".
    const char* platformMutex;
};

// Hands the layers below the services of the layers above them.
void WireProgram();

// One copy at a time: when another copy holds the entry point's mutex, returns at once.
// Otherwise wires the program, then the window shell runs the engine. Returns the process
// exit code.
int RunProgram(const ProgramInstanceNames& names);
