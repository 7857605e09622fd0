#pragma once

#include "builds/build.h"

#include <QString>

class Cfg;
class QCoreApplication;
class QTranslator;

// What start-up takes from the command line and the configuration file before the main window exists.
// The defaults are those of initGlobals.
struct StartupSettings {
    QString configPath;                // the configuration file read, or looked for when it is not there
    QString dataRoot = defaultRoot();  // "DataRoot", overridden by "-d"
    QString batchRoot = defaultRoot(); // "BatchRoot", overridden by "-br"
    bool showAnalyzer2Button = false;  // "ShowAnalyzer2Button", overridden by "-showA2B"
    bool english = false;              // "-e": no translation
    QString batchFile;                 // "-b": loaded into the batch window (empty: nothing)
    bool run = false;                  // "-x": run the batch window's script

    static QString defaultRoot() { return QStringLiteral("C:/Data"); }
};

// Called first in main, before any thread starts. glibc's malloc gives each new thread that allocates an
// arena of its own, each reserving 64 MiB of address space, up to eight per CPU: with the decoding threads
// and the work team, more than a gigabyte. Under an address-space limit (ulimit -v) that would take the
// room the data needs, so the program then keeps one arena per GiB of the limit (at least one), and the
// reservations take at most a sixteenth of it. Without a limit they cost nothing, and the default, an
// arena per thread, spares the fitting threads waiting for each other's allocations.
void limitMallocArenas();

// The memory the program needs to run at all, before the toolkit starts and again once its window is built:
// a step then refuses what does not fit with its line, but the window's own small allocations must still
// find room.
constexpr qint64 kLeastRoomToRun = qint64(32) << 20;

// Whether the memory left to the process (qmk::availableMemory, which sees an address-space limit) is at
// least kLeastRoomToRun; when it is not, the program ends at start-up and this says so (an error line):
// "The program ends: N bytes of memory are left to it, less than the 33554432 it needs to run".
bool enoughMemoryToRun();

// The program-wide defaults: the locale's codec that keeps names' bytes (qmk::installFileNameCodec), both
// roots, the second analysis panel's button off, the colour tables and the batch keyword tables.
void initGlobals(qmk::Build build);

// Reads the configuration file named by "-config", else "-c", else "config.cfg" in appDir (in the earlier
// builds "config.cfg" in the working directory) into cfg (which already holds the command line) and works
// out the settings with their precedence. Writes the start-up debug lines of the builds that have them;
// sets no global.
StartupSettings readStartupSettings(Cfg &cfg, const QString &appDir, qmk::Build build);

// Loads the compiled-in Japanese translation into translator and installs it in app; false, with the
// English texts left in force, when it cannot be loaded.
bool installTranslation(QCoreApplication &app, QTranslator &translator, const QString &appDir);

// Where the toolkit's own translations are installed (qttranslations5-l10n on Debian).
QString qtTranslationsDir();

// Loads the toolkit's own Japanese translation (its dialogs' and buttons' texts) from dir into translator
// and installs it in app; false, silently, when it is not there: those texts then stay English.
bool installQtTranslation(QCoreApplication &app, QTranslator &translator,
                          const QString &dir = qtTranslationsDir());

// The program's exit status at its end: loopStatus when the event loop ended with a status of its own,
// else 1 when the run said an error (a warning of lcQmk) and 0 when it said none. After any error line
// it says, as the last line of the run, how many there were: "This run had N error lines".
int endOfRunStatus(int loopStatus = 0);
