#pragma once

#include "builds/build.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// Ordered store of configuration entries (key, value, rest, tag), filled from the command line and from
// configuration files; looked up by exact key, by key in any case, or as all rests of a key in order.
// The global configuration and each batch interpreter's variable table are instances of it.
// The lists are read by the owner's users; only add() writes them, as it keeps the indexes in step.
class Cfg {
public:
    // Files one readFile reads at most, its INCLUDEs counted: names of one file (hard links) are told
    // apart by no cycle test, and a few such INCLUDE lines would read it factorially often.
    static constexpr int kMaxFilesPerRead = 256;
    // Lines one readFile takes that are neither blank nor comment (entries, and INCLUDE lines), in all its
    // files together. An entry holds some hundred bytes beyond its text, so a file at the byte cap made of
    // short lines would take gigabytes; this many keeps a read's memory within a few times the byte cap and
    // is far beyond any real configuration. A file that would pass it is refused whole.
    static constexpr int kMaxEntriesPerRead = 1 << 18;

    QStringList keys;
    QStringList values;
    QStringList rests;
    QStringList tags;
    QStringList upperKeys;
    QStringList upperValues;
    QStringList upperRests;
    QStringList upperTags;
    QStringList logKeys;
    QStringList logUpperKeys;
    QStringList logValues;
    QStringList logRests;
    QStringList logTags;
    QByteArray used;

    void add(const QString &key, const QString &value, const QString &rest, const QString &tag);
    QString valueOf(const QString &key, const QString &defaultValue);
    QString valueOfAnyCase(const QString &key, const QString &defaultValue);
    QStringList valuesOf(const QString &upperKey);

    // Whether a file that does not exist is an error (an error line): it is for a file somebody named,
    // not for the one start-up only looks for. INCLUDEd files are always named.
    enum class IfAbsent { Error, NoError };

    // The build is read when the file is read (the global store exists before start-up sets the build).
    void readFile(const QString &fileName, qmk::Build build, IfAbsent ifAbsent = IfAbsent::Error);
    void readArgs(int argc, char **argv);

private:
    // Where a key's entry is in the ordered lists, and its entries in the log: look-ups stay constant in
    // the number of keys, so a file of n keys is read in time linear in n.
    struct Index {
        int slot = 0;
        QVector<int> log;
        int marked = 0; // log entries [0, marked) are marked used already
    };
    QHash<QString, Index> keyIndex;
    QHash<QString, Index> upperIndex;

    static QString upsert(QHash<QString, Index> &index, QStringList &ks, QStringList &vs, QStringList &rs,
                          QStringList &ts, const QString &key, const QString &value, const QString &rest,
                          const QString &tag, int logEntry);
    void markUsed(Index &index);

    struct ReadState;
    void readFileNested(const QString &fileName, qmk::Build build, ReadState &state, IfAbsent ifAbsent);
};

// The program's configuration: the command line and the configuration file, read at start-up.
extern Cfg GlobalCfg;
