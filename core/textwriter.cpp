#include "core/textwriter.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kBufferBytes = 1 << 16;

char *copyText(char *out, const char *text)
{
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// 10^0 to 10^19, every one below 2^64.
constexpr std::array<std::uint64_t, 20> kPow10 = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> p{};
    for (size_t i = 0; i < 100; ++i) {
        p[2 * i] = char('0' + i / 10);
        p[2 * i + 1] = char('0' + i % 10);
    }
    return p;
}();

__extension__ typedef unsigned __int128 Wide;

// The 'g' form with six significant digits of a value of magnitude 1e-14 to 1e6, the range result maps
// and spectra hold, without the C library's general conversion (most of the time of a map's text file).
// The six digits come from the exact value, m 2^-shift 10^k in 128-bit integers, rounded half to even as
// the library rounds, so the text is the same to the byte. Null for any other value, and wherever the
// estimate of the decimal exponent misses: the library then writes it.
char *sixDigitsInRange(char *out, double v)
{
    const double a = std::fabs(v);
    if (!(a >= 1e-14 && a < 1e6))
        return nullptr;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    const int biased = int(bits >> 52);
    const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int shift = 1075 - biased; // a = m / 2^shift, shift 33 to 99 in this range
    // floor(e log10 2) for a in [2^e, 2^(e + 1)): the decimal exponent or one below it.
    const int estimate = ((biased - 1023) * 78913) >> 18;
    int k = std::clamp(5 - estimate, 0, 19);
    Wide scaled = Wide(m) * kPow10[k];
    Wide whole = scaled >> shift;
    if (whole >= 1000000 && k > 0) {
        --k;
        scaled = Wide(m) * kPow10[k];
        whole = scaled >> shift;
    }
    if (whole < 100000 || whole >= 1000000)
        return nullptr;
    const Wide rest = scaled & ((Wide(1) << shift) - 1);
    const Wide half = Wide(1) << (shift - 1);
    auto n = std::uint32_t(whole);
    // Without branches: rounding up or down is a coin toss for the processor's prediction.
    n += std::uint32_t(rest > half) | (std::uint32_t(rest == half) & (n & 1));
    int exponent = 5 - k;
    if (n == 1000000) {
        n = 100000;
        ++exponent;
    }
    // Rounded up to 1e6, which the exponent form writes.
    if (exponent > 5)
        return nullptr;
    // The digits in pairs, from a table: no chain of six divisions. The buffer is longer than the digits,
    // so that the parts below are copied in fixed sizes (out has room for kMaxNumber).
    char d[16] = {};
    const std::uint32_t high = n / 10000;
    const std::uint32_t low4 = n - high * 10000;
    const std::uint32_t mid = low4 / 100;
    std::memcpy(d, kDigitPairs.data() + 2 * high, 2);
    std::memcpy(d + 2, kDigitPairs.data() + 2 * mid, 2);
    std::memcpy(d + 4, kDigitPairs.data() + 2 * (low4 - mid * 100), 2);
    // Digits up to the last that is not '0', counted without branches (n is never 0 here).
    const int digits = 6 - int(n % 10 == 0) - int(n % 100 == 0) - int(n % 1000 == 0) - int(n % 10000 == 0) -
                       int(n % 100000 == 0);
    if (v < 0)
        *out++ = '-';
    if (exponent >= 0) {
        // exponent + 1 digits before the point, the rest after it.
        std::memcpy(out, d, 8);
        out[exponent + 1] = '.';
        std::memcpy(out + exponent + 2, d + exponent + 1, 8);
        return out + (digits > exponent + 1 ? digits + 1 : exponent + 1);
    }
    if (exponent >= -4) {
        // "0.", -exponent - 1 zeros, the digits.
        std::memcpy(out, "0.000000", 8);
        std::memcpy(out + 1 - exponent, d, 8);
        return out + 1 - exponent + digits;
    }
    out[0] = d[0];
    out[1] = '.';
    std::memcpy(out + 2, d + 1, 8);
    out += digits > 1 ? digits + 1 : 1;
    *out++ = 'e';
    *out++ = '-';
    *out++ = char('0' + -exponent / 10);
    *out++ = char('0' + -exponent % 10);
    return out;
}

} // namespace

TextWriter::TextWriter(QIODevice &device) : m_device(device), m_buffer(new char[kBufferBytes]) {}

TextWriter::~TextWriter()
{
    flush();
}

char *TextWriter::formatNumber(char *out, double v)
{
    // The shortest-of-fixed-and-exponent form of the C library is Qt's 'g' form, but for the sign of
    // zero, which Qt drops, and NaN, which Qt writes without its sign.
    if (v == 0)
        return copyText(out, "0");
    if (std::isnan(v))
        return copyText(out, "nan");
    if (char *end = sixDigitsInRange(out, v))
        return end;
    return std::to_chars(out, out + kMaxNumber, v, std::chars_format::general, 6).ptr;
}

char *TextWriter::room(int n)
{
    if (m_used + n > kBufferBytes)
        flush();
    return m_buffer.get() + m_used;
}

TextWriter &TextWriter::operator<<(double v)
{
    char *at = room(kMaxNumber);
    m_used = int(formatNumber(at, v) - m_buffer.get());
    return *this;
}

TextWriter &TextWriter::operator<<(int v)
{
    char *at = room(kMaxNumber);
    m_used = int(std::to_chars(at, at + kMaxNumber, v).ptr - m_buffer.get());
    return *this;
}

TextWriter &TextWriter::operator<<(char c)
{
    *room(1) = c;
    m_used++;
    return *this;
}

TextWriter &TextWriter::operator<<(const char *text)
{
    append(text, std::strlen(text));
    return *this;
}

TextWriter &TextWriter::operator<<(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    append(bytes.constData(), size_t(bytes.size()));
    return *this;
}

void TextWriter::append(const char *bytes, size_t n)
{
    if (n > size_t(kBufferBytes)) {
        flush();
        writeOut(bytes, qint64(n));
        return;
    }
    std::memcpy(room(int(n)), bytes, n);
    m_used += int(n);
}

void TextWriter::writeOut(const char *bytes, qint64 n)
{
    if (m_device.write(bytes, n) != n)
        m_failed = true;
}

bool TextWriter::flush()
{
    if (m_used > 0) {
        writeOut(m_buffer.get(), m_used);
        m_used = 0;
    }
    // A file keeps a buffer of its own: a full disk shows only when that is written.
    if (auto *file = qobject_cast<QFileDevice *>(&m_device); file && file->isOpen() && !file->flush())
        m_failed = true;
    return !m_failed;
}
