#include "core/cfg.h"

#include "core/diagnostics.h"
#include "core/filenames.h"
#include "core/textfile.h"
#include "core/textline.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <utility>
#include <vector>

Cfg GlobalCfg;

namespace {

// Beyond any sensible configuration; stops chains that a cycle test cannot see (hard links).
constexpr int kMaxIncludeDepth = 32;

// A line of a configuration file that is neither blank nor a comment: an entry, or an INCLUDE of the file
// that value names.
struct FileLine {
    QString key;
    QString value;
    QString rest;
    bool include = false;
};

// The same judgement as isBlankLine(removeComment(line)) without a copy of the line: a file at the byte cap
// can hold tens of millions of blank lines.
bool isBlankOrComment(const QString &line)
{
    for (const QChar c : line) {
        if (!c.isSpace())
            return c == QLatin1Char('#');
    }
    return true;
}

} // namespace

// A known key takes the new value and rest but keeps its place and first tag. Returns the key as stored,
// which the log shares, so that the entries of one key hold its text once.
QString Cfg::upsert(QHash<QString, Index> &index, QStringList &ks, QStringList &vs, QStringList &rs,
                    QStringList &ts, const QString &key, const QString &value, const QString &rest,
                    const QString &tag, int logEntry)
{
    const auto found = index.find(key);
    if (found != index.end()) {
        vs[found->slot] = value;
        rs[found->slot] = rest;
        found->log.append(logEntry);
        return found.key();
    }
    index.insert(key, Index{int(ks.size()), {logEntry}, 0});
    ks.append(key);
    vs.append(value);
    rs.append(rest);
    ts.append(tag);
    return key;
}

void Cfg::add(const QString &key, const QString &value, const QString &rest, const QString &tag)
{
    const int logEntry = logKeys.size();
    logKeys.append(upsert(keyIndex, keys, values, rests, tags, key, value, rest, tag, logEntry));
    logUpperKeys.append(upsert(upperIndex, upperKeys, upperValues, upperRests, upperTags, key.toUpper(),
                               value, rest, tag, logEntry));
    logValues.append(value);
    logRests.append(rest);
    logTags.append(tag);
    used.append(char(0));
}

// Flags never go back to 0, so each log entry is marked once per index however often its key is read.
void Cfg::markUsed(Index &index)
{
    for (; index.marked < index.log.size(); ++index.marked)
        used[index.log.at(index.marked)] = 1;
}

QString Cfg::valueOf(const QString &key, const QString &defaultValue)
{
    const auto found = keyIndex.find(key);
    if (found == keyIndex.end())
        return defaultValue;
    markUsed(*found);
    return values.at(found->slot);
}

QString Cfg::valueOfAnyCase(const QString &key, const QString &defaultValue)
{
    const auto found = upperIndex.find(key.toUpper());
    if (found == upperIndex.end())
        return defaultValue;
    markUsed(*found);
    return upperValues.at(found->slot);
}

QStringList Cfg::valuesOf(const QString &upperKey)
{
    QStringList list;
    const auto found = upperIndex.find(upperKey);
    if (found == upperIndex.end())
        return list;
    markUsed(*found);
    for (const int i : qAsConst(found->log))
        list.append(logRests.at(i));
    return list;
}

// The files of one readFile: those open now (for the cycle test), how many were read and the bytes and
// lines its files may still take. The caps hold for the whole read, so that one file included again and
// again under other names (hard links) cannot make a read take many times the cap of one file.
struct Cfg::ReadState {
    QStringList openFiles;
    int filesRead = 0;
    qint64 bytesLeft = textFileCap();
    int linesLeft = kMaxEntriesPerRead;
};

void Cfg::readFile(const QString &fileName, qmk::Build build, IfAbsent ifAbsent)
{
    ReadState state;
    readFileNested(fileName, build, state, ifAbsent);
}

void Cfg::readFileNested(const QString &fileName, qmk::Build build, ReadState &state, IfAbsent ifAbsent)
{
    if (build.announcesConfigFiles())
        qCDebug(lcQmk) << "Reading Cfg: " << fileName;

    // The file system sees a name only up to a NUL, the cycle test the whole name: refused.
    if (fileName.contains(QChar(0))) {
        qCWarning(lcQmk) << "Config file name holds a NUL character, skipped : " << fileName;
        return;
    }
    if (state.filesRead >= kMaxFilesPerRead) {
        qCWarning(lcQmk) << "Too many config files read, skipped : " << fileName;
        return;
    }
    ReadFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const bool noError = ifAbsent == IfAbsent::NoError && !QFileInfo::exists(fileName);
        if (noError)
            qCDebug(lcQmk) << "Can't open config file : " << fileName << file.errorString();
        else
            qCWarning(lcQmk) << "Can't open config file : " << fileName << file.errorString();
        return;
    }
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    if (canonical.isEmpty()) {
        qCWarning(lcQmk) << "Config file has no canonical path, skipped : " << fileName;
        return;
    }
    if (state.openFiles.contains(canonical)) {
        qCWarning(lcQmk) << "Config file includes itself, skipped : " << fileName;
        return;
    }
    if (state.openFiles.size() >= kMaxIncludeDepth) {
        qCWarning(lcQmk) << "Config files nested too deeply, skipped : " << fileName;
        return;
    }
    ++state.filesRead;

    // Read whole before any entry is added, so a refused file adds nothing. Only the lines that add
    // something are kept, already split into their items.
    std::vector<FileLine> lines;
    QTextStream in(&file);
    TextLineReader reader(in, state.bytesLeft);
    QString text;
    qmk::UndecodedLines undecoded;
    while (reader.readLine(text)) {
        undecoded.check(text);
        if (isBlankOrComment(text))
            continue;
        if (int(lines.size()) >= state.linesLeft) {
            qCWarning(lcQmk) << "More than" << kMaxEntriesPerRead << "entries, file refused :" << fileName;
            return;
        }
        FileLine line;
        line.rest = takeItem(removeComment(text), line.key);
        takeItem(line.rest, line.value);
        line.include = line.key.toUpper() == QLatin1String("INCLUDE");
        lines.push_back(std::move(line));
    }
    if (reader.refused()) {
        qCWarning(lcQmk) << "Config file refused :" << fileName << reader.reason();
        return;
    }
    file.close();
    undecoded.say(QStringLiteral("Config file"), fileName);
    state.bytesLeft -= reader.bytesRead();
    state.linesLeft -= int(lines.size());

    state.openFiles.append(canonical);
    for (FileLine &line : lines) {
        if (line.include)
            readFileNested(line.value, build, state, IfAbsent::Error);
        else
            add(line.key, line.value, line.rest, QString());
        // What the store did not take goes now, not when the whole file is done.
        line = FileLine();
    }
    state.openFiles.removeLast();
}

void Cfg::readArgs(int argc, char **argv)
{
    if (!argv)
        return;
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words.append(argv[i] ? QString::fromUtf8(argv[i]) : QString());

    const auto isOption = [](const QString &w) { return w.startsWith(QLatin1Char('-')); };
    int a = 0;
    while (a < words.size()) {
        if (!isOption(words.at(a))) {
            ++a;
            continue;
        }
        const QString key = words.at(a);
        int b = a + 1;
        while (b < words.size() && !isOption(words.at(b)))
            ++b;
        const QStringList following = words.mid(a + 1, b - a - 1);
        add(key, following.value(0), following.join(QLatin1Char(' ')), QString());
        a = b;
    }
}
