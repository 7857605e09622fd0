/*
 * Splits a script line into a command item and further arguments, and answers through the build's
 * keyword tables whether that item is a control keyword or a command.
 */
#include "batch/cmdline.h"

#include "batch/batchkeywords.h"
#include "core/textline.h"

void CmdLine::clear()
{
    text.clear();
    hasColon = false;
    command.clear();
    args.clear();
}

void CmdLine::parse(const QString &source)
{
    clear();
    const int hash = source.indexOf(QLatin1Char('#'));
    text = hash < 0 ? source : source.left(hash);
    // A blank or comment-only line leaves command empty and hasColon false.
    if (text.isEmpty())
        return;
    // Items come from the whole line: a quoted item may hold a "#" that cut text short.
    QString item;
    QString rest = takeItem(source, command);
    while (!rest.isEmpty()) {
        rest = takeItem(rest, item);
        if (!item.isEmpty())
            args.append(item);
    }
    hasColon = command.startsWith(QLatin1Char(':'));
}

QString CmdLine::arg(int i) const
{
    return i >= 0 && i < args.size() ? args.at(i) : QString();
}

CmdLine CmdLine::commandItem() const
{
    CmdLine word;
    // parse never sets line, so it is set here for the one-item record.
    word.line = command;
    word.parse(command);
    return word;
}

bool CmdLine::isControl(qmk::Build build) const
{
    // Equal to noControlKeyword (7, or 6 in a build without ":let") means the item is no control
    // keyword.
    return ctrlKeywordCode(*this, build) != noControlKeyword(build);
}

bool CmdLine::isCommand(qmk::Build build) const
{
    return commandCode(*this, build) != unknownCommand(build);
}
