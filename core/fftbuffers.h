#pragma once

#include <fftw3.h>

class Spectrum;

// One-dimensional complex FFT of one length: the buffers, a forward and a backward plan made once per
// length, and the magnitudes of the last forward transform. Owns everything; not copied.
class FFTBuffers {
public:
    // Beyond any spectrum or image series; refused lengths leave the buffers empty.
    static constexpr int kMaxSize = 1 << 24;

    FFTBuffers() = default;
    ~FFTBuffers();
    FFTBuffers(const FFTBuffers &) = delete;
    FFTBuffers &operator=(const FFTBuffers &) = delete;

    int size = 0;
    fftw_complex *in1 = nullptr;
    fftw_complex *out1 = nullptr;
    fftw_complex *in2 = nullptr;
    fftw_complex *out2 = nullptr;
    fftw_plan forwardPlan = nullptr;
    fftw_plan backwardPlan = nullptr;
    double *magnitudes = nullptr;

    void setSize(int n);
    // y of the spectrum's points, zero-padded or cut to the size; nothing happens while empty.
    void forward(const Spectrum &s);
    void forwardArray(const double *values);
    void backward(const fftw_complex *values);
    // Magnitudes of the last forward output, owned here; null while empty.
    double *magnitude();
    void release();

private:
    bool ready() const { return size > 0 && forwardPlan && backwardPlan; }
};
