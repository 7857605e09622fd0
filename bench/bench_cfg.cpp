// Reading a configuration file of many keys, each on a line of its own as a generated configuration has
// them. Items per second are keys per second: a key's time no longer grows with the number of keys before
// it, only with the cache misses of larger tables (about 1 us a key at 10,000 keys, 2 us at 100,000).
#include "core/cfg.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_ReadConfig(benchmark::State &state)
{
    const int keys = int(state.range(0));
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("many.cfg"));
    QByteArray text;
    for (int i = 0; i < keys; ++i)
        text += "Key" + QByteArray::number(i) + " value" + QByteArray::number(i) + " rest\n";
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        state.SkipWithError("the configuration could not be written");
        return;
    }
    file.close();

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
BENCHMARK(BM_ReadConfig)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
