#include "batch/batchdispatcher.h"

#include "batch/batchkeywords.h"
#include "builds/thisbuild.h"
#include "core/diagnostics.h"
#include "core/globals.h"
#include "core/textline.h"

#include <QDebug>

#include <limits>

namespace {

// A substitution never makes an argument longer than this: a long value put in place of many short keys
// could otherwise make a line of gigabytes.
constexpr qint64 kMaxArgLength = qint64(1) << 20;
// Characters one argument's replacements may search or move, where they keep making new occurrences.
constexpr qint64 kMaxWork = 64 * kMaxArgLength;

qint64 toCount(const QString &text)
{
    return text.toLongLong();
}

// A loop's step as it counts: 1 when none is written or it reads 0. Its sign is taken as written, so a
// negative one moves the counter away from END whichever way the loop counts.
qint64 stepOf(const QString &step)
{
    const qint64 d = step.isEmpty() ? 1 : toCount(step);
    return d == 0 ? 1 : d;
}

// What the replacements of one key did to an argument. Skipped: they were given up by the bounds above,
// and the argument is to stay as written.
enum class Replaced { Nothing, Some, Skipped };

bool exceedsMaxLength(qint64 length)
{
    if (length <= kMaxArgLength)
        return false;
    qCWarning(lcQmk) << "Substitution skipped: the argument would exceed" << kMaxArgLength << "characters";
    return true;
}

// Replaces, in one left-to-right pass over arg, every occurrence of key by value. Inserted text is never
// searched again, so a key inside its own value is inserted once.
Replaced replaceEachOnce(QString &arg, const QString &key, const QString &value)
{
    int at = arg.indexOf(key);
    if (at < 0)
        return Replaced::Nothing;
    QString out;
    int from = 0;
    for (; at >= 0; at = arg.indexOf(key, from)) {
        out += arg.midRef(from, at - from);
        out += value;
        from = at + key.size();
        if (exceedsMaxLength(qint64(out.size()) + (arg.size() - from)))
            return Replaced::Skipped;
    }
    out += arg.midRef(from);
    arg = out;
    return Replaced::Some;
}

// Replaces the first occurrence of key by value, then searches again from the start, until none is left:
// a replacement can complete a new occurrence with the text around it. Text that ends before the last
// replacement cannot, so the search resumes key's length less one before it, which keeps the work linear
// in the argument where replacements do not feed each other. value must not contain key, or this would
// never end. work adds up what the argument's replacements searched or moved; arg stays as it was when it
// would grow beyond kMaxArgLength, or when work passes kMaxWork.
Replaced replaceUntilGone(QString &arg, const QString &key, const QString &value, qint64 &work)
{
    const int k = key.size();
    QString done;    // no occurrence starts here
    QString pending; // still to be searched: the text after done, up to pos in arg
    int pos = 0;
    bool replaced = false;
    for (;;) {
        int at = pending.indexOf(key);
        if (at < 0 && !pending.isEmpty() && k > 1) {
            // An occurrence that starts in pending's last characters may run on into arg.
            const int from = qMax(0, pending.size() - (k - 1));
            QString edge = pending.mid(from);
            edge += arg.midRef(pos, k - 1);
            const int in = edge.indexOf(key);
            if (in >= 0)
                at = from + in;
        }
        if (at < 0) {
            const int next = arg.indexOf(key, pos);
            if (next < 0)
                break;
            done += pending;
            done += arg.midRef(pos, next - pos);
            pending.clear();
            pos = next;
            at = 0;
        }
        const int missing = at + k - pending.size();
        if (missing > 0) {
            pending += arg.midRef(pos, missing);
            pos += missing;
        }
        pending.replace(at, k, value);
        replaced = true;
        if (exceedsMaxLength(qint64(done.size()) + pending.size() + (arg.size() - pos)))
            return Replaced::Skipped;
        work += pending.size() + k;
        if (work > kMaxWork) {
            qCWarning(lcQmk) << "Substitution skipped: the replacements of" << key << "do not come to an end";
            return Replaced::Skipped;
        }
        const int resume = at - (k - 1);
        if (resume > 0) {
            done += pending.leftRef(resume);
            pending.remove(0, resume);
        } else if (resume < 0) {
            const int back = qMin(-resume, done.size());
            pending.prepend(done.right(back));
            done.chop(back);
        }
    }
    if (!replaced)
        return Replaced::Nothing;
    done += pending;
    done += arg.midRef(pos);
    arg = done;
    return Replaced::Some;
}

// Puts value in place of key, a loop's placeholder or a variable's name, until none is left.
Replaced replaceKey(QString &arg, const QString &key, const QString &value, qint64 &work)
{
    if (key.isEmpty())
        return Replaced::Nothing;
    // A value that holds its own key would be found again for ever: each occurrence written in the
    // argument is replaced once instead.
    if (value.contains(key))
        return replaceEachOnce(arg, key, value);
    return replaceUntilGone(arg, key, value, work);
}

} // namespace

int ForLoop::next(int atIndex)
{
    const qint64 s = toCount(start);
    const qint64 e = toCount(end);
    const qint64 c = toCount(current);
    const qint64 d = stepOf(step);
    const bool down = s >= e;
    qint64 n;
    if (down ? __builtin_sub_overflow(c, d, &n) : __builtin_add_overflow(c, d, &n)) {
        // Beyond the 64-bit range in the loop's direction is beyond its end. A step against the direction
        // never ends the loop: its counter stays at the limit until Stop.
        if (d > 0)
            return atIndex;
        n = down ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    } else if (down ? n < e : n > e) {
        return atIndex;
    }
    current = counterText(n);
    return line;
}

QString ForLoop::counterText(qint64 value) const
{
    QString digits = QString::number(value);
    if (start.size() > 1 && start.startsWith(QLatin1Char('0')) && digits.size() < start.size()) {
        // Zero-padded after the sign, so every counter text differs and keeps the width of start.
        const bool negative = value < 0;
        if (negative)
            digits.remove(0, 1);
        digits = digits.rightJustified(start.size() - (negative ? 1 : 0), QLatin1Char('0'));
        if (negative)
            digits.prepend(QLatin1Char('-'));
    }
    return digits;
}

BatchDispatcher::BatchDispatcher() : QObject(nullptr), build(qmk::thisBuild())
{
#if QMK_HAS_BATCH_VARIABLES
    vars.add(QStringLiteral("$DataRoot$"), DataRoot, QString(), QString());
#endif
    connect(this, &BatchDispatcher::execNextLineSig, this, &BatchDispatcher::execNextLineSlot);
}

void BatchDispatcher::doDispatchCmds(QStringList cmdList)
{
    endAll();
    startScript({++received, cmdList});
}

void BatchDispatcher::queueCmds(QStringList cmdList)
{
    const Script script{++received, cmdList};
    if (scriptOver()) {
        endScript();
        startScript(script);
    } else {
        queued.append(script);
    }
}

void BatchDispatcher::startScript(const Script &script)
{
    running = true;
    halted = false;
    lines = script.lines;
    current = script.number;
    index = 0;
    loops.clear();
    // A line of the previous script may still be with the executor; its report must not release a
    // second line of this one.
    inFlight = 0;
    emit execNextLineSig();
}

bool BatchDispatcher::scriptOver() const
{
    return !running || halted || (index >= lines.size() && inFlight == 0);
}

void BatchDispatcher::endScript()
{
    if (current == 0)
        return;
    const quint64 ended = current;
    current = 0;
    emit scriptEnded(ended);
}

void BatchDispatcher::endAll()
{
    endScript();
    for (const Script &s : qAsConst(queued))
        emit scriptEnded(s.number);
    queued.clear();
}

void BatchDispatcher::startQueued()
{
    endScript();
    if (!queued.isEmpty())
        startScript(queued.takeFirst());
}

void BatchDispatcher::batchStopSlot()
{
    running = false;
    inRem = false;
    inFlight = 0;
    endAll();
}

void BatchDispatcher::finishBatchExec(quint64 seq)
{
    if (inFlight == 0 || seq != inFlight)
        return;
    inFlight = 0;
    emit execNextLineSig();
}

void BatchDispatcher::send(CmdLine cmd, bool inRemark)
{
    cmd.seq = ++lastSeq;
    inFlight = cmd.seq;
    ++index;
    emit execCmdSig(cmd, inRemark);
}

void BatchDispatcher::execNextLineSlot()
{
    if (!running || halted || index < 0 || inFlight != 0)
        return;
    if (index >= lines.size()) {
        startQueued();
        return;
    }

    QString joined = lines.at(index);
    while (cutContinuation(joined)) {
        ++index;
        if (index >= lines.size())
            break;
        joined += lines.at(index);
    }

    CmdLine r;
    r.line = joined;
    r.parse(joined);
    // A line of nothing but blanks and tabs is as empty as one of nothing.
    if (r.text.isEmpty() || isBlankText(joined)) {
        send(r, true);
        return;
    }

    // -1 when the line is no control keyword: a build without ":let" uses CtrlLet's code for that.
    // Codes come from the command item parsed on its own: a quoted item may hold further words.
    const CmdLine word = r.commandItem();
    int code = ctrlKeywordCode(word, build);
    if (code == noControlKeyword(build))
        code = -1;
    if (code == CtrlEnd) {
        halted = true;
        startQueued();
        return;
    }
    if (code == CtrlRemEnd)
        inRem = false;
    if (code == CtrlRemStart) {
        inRem = true;
        send(r, true);
        return;
    }
    if (inRem) {
        send(r, true);
        return;
    }

    switch (code) {
    case CtrlNext: {
        ForLoop record;
        index = nextLoop(index, r.arg(0), record);
        emit Log(QStringLiteral("next %1 : %2 = %3\n").arg(record.name, record.placeholder, record.current));
        break;
    }
    case CtrlFor: {
        ForLoop loop;
        QString rest = r.args.join(QLatin1Char(' '));
        rest = takeItem(rest, loop.name);
        rest = takeItem(rest, loop.placeholder);
        rest = takeItem(rest, loop.start);
        rest = takeItem(rest, loop.end);
        takeItem(rest, loop.step);
        loop.line = index;
        loop.current = loop.start;
        for (int i = 0; i < loops.size(); ++i) {
            if (loops.at(i).name == loop.name) {
                loops.remove(i);
                break;
            }
        }
        loops.append(loop);
        emit Log(QStringLiteral("for %1 : %2 = %3\n").arg(loop.name, loop.placeholder, loop.current));
        if (stepOf(loop.step) < 0)
            qCInfo(lcQmk).noquote() << QStringLiteral(
                                           "Loop %1 runs until Stop: its step %2 leads away from its "
                                           "end %3 (START and END give the direction, the step only "
                                           "its size)")
                                           .arg(loop.name, loop.step, loop.end);
        break;
    }
    case CtrlEcho: {
        substituteVars(r);
        const QString echo = QStringLiteral("echo %1").arg(r.arg(0));
        qCDebug(lcQmk).noquote() << echo;
        emit Log(echo + QLatin1Char('\n'));
        break;
    }
#if QMK_HAS_BATCH_VARIABLES
    case CtrlLet:
        vars.add(QStringLiteral("$%1$").arg(r.arg(0)), r.arg(1), QString(), QString());
        break;
#endif
    default:
        break;
    }

    if (word.isCommand(build)) {
        substituteVars(r);
        emit Log(QStringLiteral("%1 : %2\n").arg(r.command, r.args.join(QLatin1Char(' '))));
    }
    send(r, false);
}

int BatchDispatcher::nextLoop(int atIndex, const QString &name, ForLoop &out)
{
    for (ForLoop &loop : loops) {
        if (loop.name == name) {
            const int at = loop.next(atIndex);
            out = loop;
            return at;
        }
    }
    return atIndex;
}

void BatchDispatcher::substituteVars(CmdLine &cmd)
{
    bool replaced = false;
    for (QString &arg : cmd.args) {
        const QString written = arg;
        qint64 work = 0;
        Replaced outcome = Replaced::Nothing;
        const auto replace = [&](const QString &key, const QString &value) {
            if (outcome == Replaced::Skipped)
                return;
            const Replaced r = replaceKey(arg, key, value, work);
            if (r != Replaced::Nothing)
                outcome = r;
        };
        // Counters go in first, record by record, so a counter can complete a variable name ($file#n$ ->
        // $file1$) or a later loop's placeholder.
        for (const ForLoop &loop : qAsConst(loops))
            replace(loop.placeholder, loop.current);
#if QMK_HAS_BATCH_VARIABLES
        // Then the variables in the order they were first set: a value can name a later variable.
        for (int i = 0; i < vars.keys.size(); ++i)
            replace(vars.keys.at(i), vars.values.at(i));
#endif
        if (outcome == Replaced::Skipped)
            arg = written;
        replaced |= outcome == Replaced::Some;
    }
#if QMK_HAS_BATCH_VARIABLES
    if (replaced)
        qCDebug(lcQmk) << "CMD LINE:" << cmd.command << cmd.args;
#else
    Q_UNUSED(replaced)
#endif
}
