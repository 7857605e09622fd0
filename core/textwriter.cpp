#include "core/textwriter.h"

#include <QFileDevice>
#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int kBufferBytes = 1 << 16;

char *copyText(char *out, const char *text)
{
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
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
