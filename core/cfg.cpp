#include "core/cfg.h"

#include "core/textfile.h"
#include "core/textline.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

Cfg GlobalCfg;

namespace {

// Beyond any sensible configuration; stops chains that a cycle test cannot see (hard links).
constexpr int kMaxIncludeDepth = 32;

void markUsed(QByteArray &used, const QStringList &log, const QString &key)
{
    for (int i = 0; i < log.size(); ++i) {
        if (log.at(i) == key)
            used[i] = 1;
    }
}

// A known key takes the new value and rest but keeps its place and first tag.
void upsert(QStringList &ks, QStringList &vs, QStringList &rs, QStringList &ts, const QString &key,
            const QString &value, const QString &rest, const QString &tag)
{
    const int i = ks.indexOf(key);
    if (i >= 0) {
        vs[i] = value;
        rs[i] = rest;
        return;
    }
    ks.append(key);
    vs.append(value);
    rs.append(rest);
    ts.append(tag);
}

} // namespace

void Cfg::add(const QString &key, const QString &value, const QString &rest, const QString &tag)
{
    const QString upper = key.toUpper();
    upsert(keys, values, rests, tags, key, value, rest, tag);
    upsert(upperKeys, upperValues, upperRests, upperTags, upper, value, rest, tag);
    logKeys.append(key);
    logUpperKeys.append(upper);
    logValues.append(value);
    logRests.append(rest);
    logTags.append(tag);
    used.append(char(0));
}

QString Cfg::valueOf(const QString &key, const QString &defaultValue)
{
    const int i = keys.indexOf(key);
    if (i < 0)
        return defaultValue;
    markUsed(used, logKeys, key);
    return values.at(i);
}

QString Cfg::valueOfAnyCase(const QString &key, const QString &defaultValue)
{
    const QString upper = key.toUpper();
    const int j = upperKeys.indexOf(upper);
    if (j < 0)
        return defaultValue;
    markUsed(used, logUpperKeys, upper);
    return upperValues.at(j);
}

QStringList Cfg::valuesOf(const QString &upperKey)
{
    QStringList list;
    for (int i = 0; i < logUpperKeys.size(); ++i) {
        if (logUpperKeys.at(i) == upperKey) {
            used[i] = 1;
            list.append(logRests.at(i));
        }
    }
    return list;
}

// The files of one readFile: those open now (for the cycle test) and how many were read.
struct Cfg::ReadState {
    QStringList openFiles;
    int filesRead = 0;
};

void Cfg::readFile(const QString &fileName, qmk::Build build)
{
    ReadState state;
    readFileNested(fileName, build, state);
}

void Cfg::readFileNested(const QString &fileName, qmk::Build build, ReadState &state)
{
    if (build.announcesConfigFiles())
        qDebug() << "Reading Cfg: " << fileName;

    // The file system sees a name only up to a NUL, the cycle test the whole name: refused.
    if (fileName.contains(QChar(0))) {
        qDebug() << "Config file name holds a NUL character, skipped : " << fileName;
        return;
    }
    if (state.filesRead >= kMaxFilesPerRead) {
        qDebug() << "Too many config files read, skipped : " << fileName;
        return;
    }
    ReadFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Can't open config file : " << fileName;
        return;
    }
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    if (canonical.isEmpty()) {
        qDebug() << "Config file has no canonical path, skipped : " << fileName;
        return;
    }
    if (state.openFiles.contains(canonical)) {
        qDebug() << "Config file includes itself, skipped : " << fileName;
        return;
    }
    if (state.openFiles.size() >= kMaxIncludeDepth) {
        qDebug() << "Config files nested too deeply, skipped : " << fileName;
        return;
    }
    ++state.filesRead;

    // Read whole before any entry is added, so a refused file adds nothing.
    QStringList lines;
    QTextStream in(&file);
    TextLineReader reader(in);
    QString line;
    while (reader.readLine(line))
        lines.append(line);
    if (reader.refused())
        return;
    file.close();

    state.openFiles.append(canonical);
    for (const QString &text : qAsConst(lines)) {
        const QString line = removeComment(text);
        if (isBlankLine(line))
            continue;
        QString key;
        QString value;
        const QString rest = takeItem(line, key);
        takeItem(rest, value);
        if (key.toUpper() == QLatin1String("INCLUDE"))
            readFileNested(value, build, state);
        else
            add(key, value, rest, QString());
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
