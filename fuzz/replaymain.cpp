// Replays seed files through a fuzz target without libFuzzer: each argument is a seed file or a folder
// whose files (recursively, in name order) are fed one by one to LLVMFuzzerTestOneInput. The sanitizers
// of the test build report any fault; an empty or missing folder fails, so a lost corpus is noticed.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir()) {
            QStringList found;
            QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                found.append(it.next());
            found.sort();
            files += found;
        } else {
            files.append(arg);
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "No seed files given\n");
        return 1;
    }
    for (const QString &name : qAsConst(files)) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Can not read seed %s\n", qPrintable(name));
            return 1;
        }
        const QByteArray bytes = f.readAll();
        std::fprintf(stderr, "Replaying %s (%lld bytes)\n", qPrintable(name), qint64(bytes.size()));
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
    std::fprintf(stderr, "Replayed %d seeds\n", int(files.size()));
    return 0;
}
