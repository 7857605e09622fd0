#include "analysis/workteam.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace {

// A hint to the core that this thread spins: the x86 pause, the yield hint on 64-bit ARM, elsewhere a
// yield of the time slice.
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#else
    std::this_thread::yield();
#endif
}

// How long a thread without work looks for the next job before it sleeps: longer than a scan row's
// hand-over from the worker to the window and back, far shorter than anything a user notices.
constexpr std::chrono::microseconds kSpin{300};

// Threads beyond any machine this runs on are not made.
constexpr int kMostMembers = 1023;

// Spins until ready() or the spin time is over; true when ready.
template <class Ready> bool spinUntil(Ready ready)
{
    const auto end = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
            spinPause();
        }
        if (std::chrono::steady_clock::now() >= end)
            return ready();
    }
}

} // namespace

WorkTeam::WorkTeam() = default;

WorkTeam::~WorkTeam()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        for (const auto &m : m_team)
            m->wake.notify_one();
    }
    for (const auto &m : m_team)
        m->thread.join();
}

WorkTeam &WorkTeam::shared()
{
    static WorkTeam team;
    return team;
}

bool WorkTeam::addMember(int &error)
{
    // A member that cannot be had for lack of memory is a thread that cannot start: the job goes on
    // with the threads the team has.
    bool added = false;
    try {
        m_team.push_back(std::make_unique<Member>());
        added = true;
        Member *me = m_team.back().get();
        const int thread = int(m_team.size());
        if (me->thread.start([this, me, thread] { member(*me, thread); }, &error))
            return true;
    } catch (const std::bad_alloc &) {
        error = ENOMEM;
    }
    if (added)
        m_team.pop_back();
    return false;
}

void WorkTeam::grow(int members)
{
    members = std::min(members, kMostMembers);
    while (int(m_team.size()) < members) {
        int error = 0;
        if (!addMember(error)) {
            if (!m_saidShort) {
                m_saidShort = true;
                qmk::sayThreadsShort(QStringLiteral("the work team"), error, int(m_team.size()));
            }
            break;
        }
    }
    m_members = int(m_team.size());
}

void WorkTeam::fail(Job &job, std::exception_ptr error)
{
    if (!job.failed.exchange(true))
        job.error = std::move(error);
    // No thread joins the job or starts a chunk of it from now on.
    job.next = job.chunks;
}

void WorkTeam::take(Job &job, int thread)
{
    // The caller (thread 0) stays with its own job to its end.
    const bool yields = !job.first && thread != 0;
    for (int c = job.next++; c < job.chunks && !job.failed; c = job.next++) {
        try {
            job.call(job.work, thread, c * job.chunk,
                     int(std::min<long long>(job.count, static_cast<long long>(c + 1) * job.chunk)));
        } catch (...) {
            fail(job, std::current_exception());
            return;
        }
        if (yields && m_firstJobs > 0)
            return;
    }
}

void WorkTeam::run(Job &job, const std::function<void()> &meanwhile)
{
    Slot *slot = nullptr;
    for (Slot &s : m_slots) {
        Job *none = nullptr;
        if (s.job.compare_exchange_strong(none, &job)) {
            slot = &s;
            break;
        }
    }
    if (!slot) { // more jobs at once than places: this one runs in the calling thread
        if (meanwhile)
            meanwhile();
        take(job, 0);
        if (job.failed)
            std::rethrow_exception(job.error);
        return;
    }
    if (job.first)
        ++m_firstJobs;
    ++m_posts;
    // Only the threads a job can take look for the next one: the others would take the cores from it.
    m_spinning = job.limit;
    // From here on the job is posted: whatever is thrown, the caller leaves only once no team thread can
    // be inside it, so nothing reaches into this frame after it is gone.
    try {
        if (m_sleepers > 0 || m_members < job.limit - 1) {
            std::lock_guard<std::mutex> lock(m_mutex);
            grow(job.limit - 1);
            for (int t = 1; t < job.limit && t <= int(m_team.size()); ++t) {
                Member &m = *m_team[size_t(t - 1)];
                if (m.asleep)
                    m.wake.notify_one();
            }
        }
        if (meanwhile)
            meanwhile();
    } catch (...) {
        fail(job, std::current_exception());
    }
    take(job, 0);
    // No team thread joins the job any more; those inside finish their chunks.
    slot->job = nullptr;
    if (job.first)
        --m_firstJobs;
    while (slot->users > 0)
        spinPause();
    if (!spinUntil([&job] { return job.active == 0; })) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiters;
        m_left.wait(lock, [&job] { return job.active == 0; });
        --m_waiters;
    }
    if (job.failed)
        std::rethrow_exception(job.error);
}

WorkTeam::Job *WorkTeam::join(int thread)
{
    // Jobs that go first are looked for first.
    for (int pass = 0; pass < 2; ++pass) {
        const bool first = pass == 0;
        if (first && m_firstJobs == 0)
            continue;
        for (Slot &s : m_slots) {
            ++s.users;
            Job *job = s.job;
            const bool joins = job && job->first == first && thread < job->limit && job->next < job->chunks;
            if (joins)
                ++job->active;
            --s.users;
            if (joins)
                return job;
        }
    }
    return nullptr;
}

void WorkTeam::member(Member &me, int thread)
{
    for (;;) {
        const unsigned seen = m_posts;
        if (Job *job = join(thread)) {
            take(*job, thread);
            // The last touch of the job: its caller may return as soon as it sees no thread inside.
            --job->active;
            if (m_waiters > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_left.notify_all();
            }
            continue;
        }
        if (thread < m_spinning && spinUntil([this, seen] { return m_posts != seen; }))
            continue;
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_sleepers;
        me.asleep = true;
        me.wake.wait(lock, [this, seen] { return m_stop || m_posts != seen; });
        me.asleep = false;
        --m_sleepers;
        if (m_stop)
            return;
    }
}
