#pragma once

#include "core/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Threads kept for the length of the program that share the chunks of a job with the thread that posts
// it. A scan posts a job per row (its spectra, then its fits) a few hundred times a second: the threads
// look for the next job for a short while before they sleep, so a row's job finds them awake instead of
// paying a wake-up each, and no job ends in a hand-over through a thread pool's queue. Jobs of several
// threads (the window's spectra, the worker's fits) run at once, each with the team's free threads. A team
// that cannot start a thread works on with those it has: the caller takes every chunk left.
class WorkTeam {
public:
    WorkTeam();
    ~WorkTeam();
    WorkTeam(const WorkTeam &) = delete;
    WorkTeam &operator=(const WorkTeam &) = delete;

    // The team every scan shares.
    static WorkTeam &shared();

    // A job that holds up the window goes first: the team's threads leave other jobs for it after
    // their chunk at hand.
    enum class Precedence { Normal, First };

    // Shares the items 0 .. count - 1 among the calling thread and up to threads - 1 of the team, in
    // chunks of `chunk` items that each thread takes in turn as it gets free (so one slow thread holds up
    // no more than its chunk). work(thread, begin, end) handles items begin .. end - 1; thread is 0 for
    // the caller and 1 .. threads - 1 for the others, each number used by one thread at a time within the
    // call, so each can keep work arrays of its own. Returns when every item is done. With one thread, or
    // no more than one chunk, everything runs in the calling thread. meanwhile, when given, runs in the
    // calling thread once the job is open to the team, before the caller takes chunks: work of its own
    // that overlaps the job's and is done by the time the call returns. A chunk (or meanwhile) that
    // throws stops the job: no chunk starts after it, and once no team thread is inside the job any more
    // the call rethrows, in the calling thread, the first exception thrown.
    template <class Work>
    void forEachChunk(int threads, int count, int chunk, Work work,
                      Precedence precedence = Precedence::Normal,
                      const std::function<void()> &meanwhile = nullptr);

private:
    struct Job {
        void (*call)(void *work, int thread, int begin, int end);
        void *work;
        int count, chunk, chunks, limit;
        bool first;
        std::atomic<int> next{0};   // the next chunk to take
        std::atomic<int> active{0}; // team threads inside the job
        std::atomic<bool> failed{false};
        std::exception_ptr error; // the first exception thrown, set by the thread that set failed
    };

    // A team thread; its number in every job it joins is its place in the team plus 1.
    struct Member {
        std::condition_variable wake;
        bool asleep = false; // (under the mutex)
        qmk::StackThread thread;
    };

    // A place where a posted job is found. Threads that look into it count themselves in users, so that
    // a caller who has emptied it knows when no thread can still be about to join its job.
    struct Slot {
        std::atomic<Job *> job{nullptr};
        std::atomic<int> users{0};
    };
    static constexpr int kSlots = 8;

    void run(Job &job, const std::function<void()> &meanwhile);
    // Takes the job's chunks until none is left, the job has failed or, in a job that does not go first,
    // until one that goes first waits for threads. A chunk's exception fails the job.
    void take(Job &job, int thread);
    static void fail(Job &job, std::exception_ptr error);
    // Joins a posted job with chunks left that takes thread number `thread`; nullptr when there is none.
    Job *join(int thread);
    void member(Member &me, int thread);
    void grow(int members);
    // One more team thread; false, with the reason as an errno in error, when none can be had.
    bool addMember(int &error);

    Slot m_slots[kSlots];
    std::atomic<unsigned> m_posts{0}; // jobs posted so far
    std::atomic<int> m_firstJobs{0};  // posted jobs that go first
    std::atomic<int> m_spinning{0};   // the thread numbers below this look for work before they sleep
    std::atomic<int> m_sleepers{0};   // team threads asleep or about to be
    std::atomic<int> m_members{0};    // the team's threads
    std::atomic<int> m_waiters{0};    // callers asleep until their job's threads have left
    std::mutex m_mutex;               // for sleeping and waking, and the team's growth
    std::condition_variable m_left;
    bool m_stop = false;                         // (under the mutex)
    bool m_saidShort = false;                    // (under the mutex)
    std::vector<std::unique_ptr<Member>> m_team; // (under the mutex)
};

template <class Work>
void WorkTeam::forEachChunk(int threads, int count, int chunk, Work work, Precedence precedence,
                            const std::function<void()> &meanwhile)
{
    if (count <= 0) {
        if (meanwhile)
            meanwhile();
        return;
    }
    chunk = chunk < 1 ? 1 : chunk;
    Job job;
    job.call = [](void *w, int thread, int begin, int end) { (*static_cast<Work *>(w))(thread, begin, end); };
    job.work = &work;
    job.count = count;
    job.chunk = chunk;
    job.chunks = int((static_cast<long long>(count) + chunk - 1) / chunk);
    job.limit = threads < job.chunks ? threads : job.chunks;
    job.first = precedence == Precedence::First;
    if (job.limit <= 1) {
        if (meanwhile)
            meanwhile();
        for (int c = 0; c < job.chunks; ++c)
            work(0, c * chunk, int(std::min<long long>(count, static_cast<long long>(c + 1) * chunk)));
        return;
    }
    run(job, meanwhile);
}
