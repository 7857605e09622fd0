/*
 * Wraps one length of FFTW one-dimensional complex transforms: setSize allocates four buffers and
 * a magnitude array and builds a forward plan (in1 to out1) and a backward plan (in2 to out2).
 * forward or forwardArray fills in1 with real values and runs the forward plan, and magnitude then
 * reads out1; backward copies given complex values into in2 and writes out2. Planning and plan
 * destruction are serialised on one process-wide mutex. Every call before a successful setSize
 * does nothing, or returns null.
 */
#include "core/fftbuffers.h"

#include "core/diagnostics.h"
#include "core/memory.h"
#include "core/spectrum.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <cstring>
#include <new>

namespace {
// FFTW's planner is not reentrant.
QMutex g_plannerMutex;
} // namespace

// Frees the plans and buffers through the same path as a size change.
FFTBuffers::~FFTBuffers()
{
    release();
}

void FFTBuffers::setSize(int n)
{
    // A repeated size keeps the existing plans and buffer contents; a request for 0 while already
    // empty also returns here.
    if (n == size)
        return;
    release();
    // After the release, a size of zero or less leaves the object empty.
    if (n <= 0)
        return;
    if (n > kMaxSize) {
        qCWarning(lcQmk) << "FFTBuffers: size" << n << "refused";
        return;
    }
    const size_t bytes = sizeof(fftw_complex) * size_t(n);
    const auto allocate = [&] {
        in1 = static_cast<fftw_complex *>(fftw_malloc(bytes));
        out1 = static_cast<fftw_complex *>(fftw_malloc(bytes));
        in2 = static_cast<fftw_complex *>(fftw_malloc(bytes));
        out2 = static_cast<fftw_complex *>(fftw_malloc(bytes));
        // The trailing () zero-initialises the magnitudes.
        magnitudes = new (std::nothrow) double[size_t(n)]();
        return in1 && out1 && in2 && out2 && magnitudes;
    };
    // Four complex buffers of n points and the magnitudes.
    if (!qmk::allocateLarge({"FFT buffers", n, 4, QString(), qint64(4 * bytes + sizeof(double) * size_t(n))},
                            allocate)) {
        // A partial allocation is freed here, since the lambda may have got some buffers before
        // one failed.
        release();
        return;
    }
    {
        // Planning with FFTW_ESTIMATE leaves the buffers alone; clear them so a transform never reads
        // garbage.
        for (fftw_complex *buffer : {in1, out1, in2, out2})
            std::memset(buffer, 0, bytes);
        QMutexLocker lock(&g_plannerMutex);
        forwardPlan = fftw_plan_dft_1d(n, in1, out1, FFTW_FORWARD, FFTW_ESTIMATE);
        backwardPlan = fftw_plan_dft_1d(n, in2, out2, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    // The size is set before the check because ready() needs size > 0; a plan that FFTW could not
    // make leaves a null pointer and the check fails.
    size = n;
    if (!ready()) {
        qCWarning(lcQmk) << "FFTBuffers: cannot make buffers and plans of size" << n;
        release();
    }
}

// With 3 points and size 8, in1[0..2] take the points' y and in1[3..7] are 0; points beyond the
// size are dropped.
void FFTBuffers::forward(const Spectrum &s)
{
    if (!ready())
        return;
    const int count = s.points.size();
    for (int i = 0; i < size; ++i) {
        in1[i][0] = i < count ? s.points[i].y() : 0.0;
        in1[i][1] = 0.0;
    }
    fftw_execute(forwardPlan);
}

// values must hold at least size doubles.
void FFTBuffers::forwardArray(const double *values)
{
    if (!ready() || !values)
        return;
    for (int i = 0; i < size; ++i) {
        in1[i][0] = values[i];
        in1[i][1] = 0.0;
    }
    fftw_execute(forwardPlan);
}

void FFTBuffers::backward(const fftw_complex *values)
{
    if (!ready() || !values)
        return;
    // FFTW's transforms are unnormalised, so a forward transform followed by this backward one
    // returns each value multiplied by size.
    std::memcpy(in2, values, sizeof(fftw_complex) * size_t(size));
    fftw_execute(backwardPlan);
}

double *FFTBuffers::magnitude()
{
    if (!ready())
        return nullptr;
    // Each magnitude is the modulus of the complex output, so (3, 4) gives 5.
    for (int i = 0; i < size; ++i)
        magnitudes[i] = std::sqrt(out1[i][0] * out1[i][0] + out1[i][1] * out1[i][1]);
    return magnitudes;
}

void FFTBuffers::release()
{
    {
        // Plan destruction touches FFTW's planner state, so it takes the same lock as plan
        // creation.
        QMutexLocker lock(&g_plannerMutex);
        if (forwardPlan)
            fftw_destroy_plan(forwardPlan);
        if (backwardPlan)
            fftw_destroy_plan(backwardPlan);
    }
    forwardPlan = nullptr;
    backwardPlan = nullptr;
    for (fftw_complex **buffer : {&in1, &out1, &in2, &out2}) {
        fftw_free(*buffer);
        *buffer = nullptr;
    }
    delete[] magnitudes;
    magnitudes = nullptr;
    // A size of 0 makes ready() false, so every later call does nothing until setSize succeeds.
    size = 0;
}
