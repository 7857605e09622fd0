// Writes the libFuzzer dictionary of the batch language: every control keyword and command word of every
// build (from the keyword tables, so a new command reaches the fuzzer by itself) and the marks the
// interpreter and the line reader give a meaning to. Usage: fuzz_batch_dict <file>

#include "batch/batchkeywords.h"
#include "builds/build.h"
#include "core/checkedfile.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// A dictionary entry: a quoted word with its quotes, backslashes and other bytes than printable ASCII
// escaped.
QString entry(const QString &word)
{
    QString quoted = QStringLiteral("\"");
    for (const char c : word.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e) {
            quoted += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
            continue;
        }
        if (c == '"' || c == '\\')
            quoted += QLatin1Char('\\');
        quoted += QLatin1Char(c);
    }
    return quoted + QLatin1Char('"');
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: fuzz_batch_dict <file>\n");
        return 2;
    }
    QStringList words;
    for (const qmk::Build build : qmk::kAllBuilds) {
        for (const BatchKeyword &k : controlKeywords(build))
            words.append(k.name);
        for (const BatchKeyword &k : batchCommands(build))
            words.append(k.name);
    }
    // Comments, quoted items (either quote), continued lines, variables and the line ends of both systems.
    words +=
        {QStringLiteral("#"), QStringLiteral("\""),         QStringLiteral("'"),    QStringLiteral("\\"),
         QStringLiteral("$"), QStringLiteral("$DataRoot$"), QStringLiteral("\r\n"), QStringLiteral("\t")};
    words.removeDuplicates();
    const bool written =
        writeTextFile(QString::fromLocal8Bit(argv[1]), "Can't open", [&words](QTextStream &out) {
            for (const QString &w : qAsConst(words))
                out << entry(w) << '\n';
        });
    return written ? 0 : 1;
}
