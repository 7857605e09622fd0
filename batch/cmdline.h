#pragma once

#include "builds/build.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

// One parsed script line: what the interpreter hands to the command executor, by value.
class CmdLine {
public:
    QString line; // the line as read; set by the caller, never by parse
    QString text; // the line cut before its first "#"
    bool hasColon = false;
    QString command;  // the first item
    QStringList args; // the further non-empty items
    // Number of the line in flight, given by the interpreter when it sends the line; the executor
    // reports the line done with it. 0 for a record that was never sent.
    quint64 seq = 0;

    void clear();
    void parse(const QString &source);
    QString arg(int i) const;
    // The command item parsed as a line of its own, the record whose code names the line's keyword or
    // command: a quoted item may hold blanks, and only its first word counts.
    CmdLine commandItem() const;
    bool isControl(qmk::Build build) const;
    bool isCommand(qmk::Build build) const;
};

Q_DECLARE_METATYPE(CmdLine)
