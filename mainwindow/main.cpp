// The program: start-up defaults, command line and configuration file, translations, the main window, the
// event loop and the run's exit status.

#include "mainwindow/program.h"

int main(int argc, char **argv)
{
    return runProgram(argc, argv);
}
