#pragma once

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

// Shares the items 0 .. count - 1 among the calling thread and up to threads - 1 threads of a pool, in
// chunks of `chunk` items that each thread takes in turn as it gets free (so one slow thread holds up no
// more than its chunk). work(thread, begin, end) handles items begin .. end - 1; thread is 0 for the
// caller and 1 .. threads - 1 for the others, so each can keep work arrays of its own. Returns when every
// item is done. With one thread, or no more than one chunk, everything runs in the calling thread.
template <class Work> void forEachChunk(QThreadPool &pool, int threads, int count, int chunk, Work work)
{
    if (count <= 0)
        return;
    chunk = std::max(chunk, 1);
    const int chunks = int((qint64(count) + chunk - 1) / chunk);
    const int helpers = std::max(0, std::min(threads, chunks) - 1);
    std::atomic<int> next{0};
    auto take = [&](int thread) {
        for (int c = next++; c < chunks; c = next++)
            work(thread, c * chunk, int(std::min<qint64>(count, qint64(c + 1) * chunk)));
    };
    QSemaphore done;
    for (int t = 1; t <= helpers; ++t) {
        pool.start(QRunnable::create([&take, &done, t] {
            take(t);
            done.release();
        }));
    }
    take(0);
    done.acquire(helpers);
}
