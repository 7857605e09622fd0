#pragma once

#include <functional>

class Body;

// What a program on the main window adds to the one start-up sequence of runProgram.
struct ProgramSteps {
    // With the window shown and its script started, before the event loop runs.
    std::function<void(Body &)> started;
    // Once the event loop has returned with loopStatus (the windows closed, by "quit" or by hand), the window
    // still there; what it returns stands for the loop's status.
    std::function<int(Body &, int loopStatus)> ended;
};

// The whole life of a program on the main window, from the first line of main to its exit status: the
// memory check, the build's globals, the command line and configuration file, the application with its
// style and translations, the window with its threads, "-b" and "-x", the event loop, and the end of the
// run (endOfRunStatus: 1 after any error line, with the count last on standard error). The debug stream
// goes to standard error. Ends with 1 at once when the window cannot run (too little memory, a thread that
// did not start) or when "-x" is to run a script that could not be read.
int runProgram(int argc, char **argv, const ProgramSteps &steps = {});
