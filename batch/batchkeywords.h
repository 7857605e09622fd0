#pragma once

#include "builds/build.h"

#include <QString>
#include <QVector>

class CmdLine;

// The vocabulary of the batch language: control keywords and commands with their numeric codes. Each
// build has its own pair of tables (the 2023-10-05 build lacks ":let" and "calib_type"); they are built
// on first use, never change afterwards, and are read from the batch and GUI threads without a lock.
struct BatchKeyword {
    int code;
    QString name;
};

// Control keyword codes; a build without ":let" uses 6 for "no keyword".
enum CtrlKeyword {
    CtrlFor = 0,
    CtrlNext = 1,
    CtrlEcho = 2,
    CtrlRemStart = 3,
    CtrlRemEnd = 4,
    CtrlEnd = 5,
    CtrlLet = 6
};

const QVector<BatchKeyword> &controlKeywords(qmk::Build build);
const QVector<BatchKeyword> &batchCommands(qmk::Build build);

// Builds the tables of the running build ahead of the batch thread; called once at start-up.
void initBatchKeywords(qmk::Build build);

// The code that stands for no control keyword (7, or 6) and for an unknown command (126, or 125).
int noControlKeyword(qmk::Build build);
int unknownCommand(qmk::Build build);

// Codes of the command item of cmd; letter case is ignored.
int ctrlKeywordCode(const CmdLine &cmd, qmk::Build build);
int commandCode(const CmdLine &cmd, qmk::Build build);
