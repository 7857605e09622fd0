#pragma once

#include <QString>

#include <cstddef>
#include <memory>

class QIODevice;

// Writes text to a device through a buffer of its own. Numbers come out as QString::number writes them
// (doubles in 'g' format with six significant digits, integers in decimal) without a string per number:
// map and spectra files hold millions of them.
class TextWriter {
public:
    explicit TextWriter(QIODevice &device);
    // Writes what is still buffered.
    ~TextWriter();
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;

    TextWriter &operator<<(double v);
    TextWriter &operator<<(int v);
    TextWriter &operator<<(char c);
    TextWriter &operator<<(const char *text);
    TextWriter &operator<<(const QString &text);

    // Hands the buffer to the device; false once any write to it has failed.
    bool flush();

    // v as QString::number (v, 'g', 6) writes it (but for an exact half at the seventh digit, which Qt
    // rounds up and this, as the C library, to even), at out; returns the end. out has room for
    // kMaxNumber, all of which the writing may use.
    static char *formatNumber(char *out, double v);
    static constexpr int kMaxNumber = 32;

private:
    // Room for n more bytes, flushing first when the buffer is that full.
    char *room(int n);
    void append(const char *bytes, size_t n);
    void writeOut(const char *bytes, qint64 n);

    QIODevice &m_device;
    std::unique_ptr<char[]> m_buffer;
    int m_used = 0;
    bool m_failed = false;
};
