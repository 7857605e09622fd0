// Reading a configuration file of many keys, each on a line of its own as a generated configuration has
// them, up to the most entries one read takes. Items per second are keys per second: a key's time no
// longer grows with the number of keys before it, only with the cache misses of larger tables and malloc's
// work on a larger heap (1 to 2 us a key at 10,000 keys; at 100,000 keys and at the entry cap from 2 us on a
// quiet machine to 10 us on one shared with other builds, most of it in malloc).
#include "core/cfg.h"
#include "core/textfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

bool writeFile(const QString &name, const QByteArray &text)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

void BM_ReadConfig(benchmark::State &state)
{
    const int keys = int(state.range(0));
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("many.cfg"));
    QByteArray text;
    for (int i = 0; i < keys; ++i)
        text += "Key" + QByteArray::number(i) + " value" + QByteArray::number(i) + " rest\n";
    if (!writeFile(name, text)) {
        state.SkipWithError("the configuration could not be written");
        return;
    }

    for (auto _ : state) {
        Cfg cfg;
        cfg.readFile(name, qmk::Build::current());
        if (cfg.keys.size() != keys) {
            state.SkipWithError("the configuration was not read whole");
            break;
        }
        benchmark::DoNotOptimize(cfg.keys);
    }
    state.SetItemsProcessed(state.iterations() * keys);
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadConfig)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(Cfg::kMaxEntriesPerRead)
    ->Unit(benchmark::kMillisecond);

// A file at the byte cap, of lines that line(i) makes: what one read of the largest file a user can give
// takes. Run one case at a time under /usr/bin/time -v for its peak memory. The counter "entries" is what
// the read added.
void BM_ReadFileAtTheCap(benchmark::State &state, const std::function<QByteArray(int)> &line)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("large.cfg"));
    // Written a piece at a time, so the peak memory is the read's.
    QFile file(name);
    bool written = file.open(QIODevice::WriteOnly);
    qint64 size = 0;
    QByteArray piece;
    for (int i = 0; written; ++i) {
        const QByteArray next = line(i);
        const bool full = size + piece.size() + next.size() > kMaxTextFileBytes;
        if (full || piece.size() >= (1 << 20)) {
            written = file.write(piece) == piece.size();
            size += piece.size();
            piece.clear();
        }
        if (full)
            break;
        piece += next;
    }
    file.close();
    if (!written) {
        state.SkipWithError("the configuration could not be written");
        return;
    }

    int entries = 0;
    for (auto _ : state) {
        Cfg cfg;
        cfg.readFile(name, qmk::Build::current());
        entries = cfg.logKeys.size();
        benchmark::DoNotOptimize(cfg.keys);
    }
    state.counters["entries"] = entries;
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK_CAPTURE(BM_ReadFileAtTheCap, short_lines, [](int) { return QByteArray("k 1\n"); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadFileAtTheCap, blank_lines, [](int) { return QByteArray("\n"); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadFileAtTheCap, distinct_keys,
                  [](int i) { return "k" + QByteArray::number(i) + " 1\n"; })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The largest file a read takes whole: as many lines as it takes entries, together as long as the byte cap.
BENCHMARK_CAPTURE(BM_ReadFileAtTheCap, long_lines,
                  [](int i) {
                      const QByteArray key = "k" + QByteArray::number(i) + " ";
                      return key +
                             QByteArray(int(kMaxTextFileBytes / Cfg::kMaxEntriesPerRead) - key.size() - 1,
                                        'v') +
                             "\n";
                  })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
