#include "core/filenames.h"

#include "core/diagnostics.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>

#include <dirent.h>

namespace {

// The characters that stand for bytes that are not UTF-8.
constexpr ushort kByteBase = 0xF700;
constexpr ushort kFirstByteChar = kByteBase + 0x80;
constexpr ushort kLastByteChar = kByteBase + 0xFF;

bool isByteChar(uint c)
{
    return c >= kFirstByteChar && c <= kLastByteChar;
}

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
int sequenceLength(uchar b)
{
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

// The code point of a whole sequence of n bytes, or -1 when it is not the shortest form of a scalar value,
// or names one of the characters that stand for bytes.
int decodeSequence(const uchar *p, int n)
{
    uint c = p[0] & (0xFFu >> (n + 1));
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        c = (c << 6) | (p[i] & 0x3F);
    }
    static constexpr uint least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || isByteChar(c))
        return -1;
    return int(c);
}

// Whether the bytes so far may still become a whole sequence of n bytes.
bool mayComplete(const uchar *p, int have, int n)
{
    for (int i = 1; i < have; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return false;
    }
    // Second bytes that could only lead to an overlong form or a surrogate are wrong at once.
    if (have >= 2 && n == 3 && ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] > 0x9F)))
        return false;
    if (have >= 2 && n == 4 && ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] > 0x8F)))
        return false;
    return have < n;
}

void appendCodePoint(QString &out, uint c)
{
    if (c >= 0x10000) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(ushort(c)));
    }
}

class BytesKeptUtf8Codec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (bytes kept)"); }
    // No registered number: codecForMib(106) must stay the plain UTF-8 codec.
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override
    {
        // A sequence cut by the end of a stream's block waits in the state for its next block.
        QByteArray joined;
        if (state && state->remainingChars > 0) {
            for (int k = 0; k < state->remainingChars; ++k)
                joined.append(char(state->state_data[k]));
            joined.append(in, length);
            in = joined.constData();
            length = joined.size();
            state->remainingChars = 0;
        }
        const auto *p = reinterpret_cast<const uchar *>(in);
        QString out;
        out.reserve(length);
        int i = 0;
        while (i < length) {
            const uchar b = p[i];
            if (b < 0x80) {
                // ASCII comes in runs (most texts are nothing else): each is appended at once.
                int run = 1;
                while (i + run < length && p[i + run] < 0x80)
                    ++run;
                out.append(QLatin1String(reinterpret_cast<const char *>(p + i), run));
                i += run;
                continue;
            }
            const int n = sequenceLength(b);
            if (n > 0 && i + n > length && state && length - i < 4 && mayComplete(p + i, length - i, n)) {
                state->remainingChars = length - i;
                for (int k = 0; k < state->remainingChars; ++k)
                    state->state_data[k] = p[i + k];
                break;
            }
            const int c = n > 0 && i + n <= length ? decodeSequence(p + i, n) : -1;
            if (c < 0) {
                out.append(QChar(ushort(kByteBase + b)));
                ++i;
                continue;
            }
            appendCodePoint(out, uint(c));
            i += n;
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        QByteArray out;
        out.reserve(length);
        QString pair;
        int i = 0;
        // A surrogate pair cut by the end of a stream's block.
        if (state && state->remainingChars > 0 && length > 0) {
            pair = QString(QChar(ushort(state->state_data[0]))) + in[0];
            out += pair.toUtf8();
            state->remainingChars = 0;
            i = 1;
        }
        for (; i < length; ++i) {
            const ushort u = in[i].unicode();
            if (u < 0x80) {
                out.append(char(u));
            } else if (isByteChar(u)) {
                out.append(char(u - kByteBase));
            } else if (QChar::isHighSurrogate(u) && i + 1 == length && state) {
                state->remainingChars = 1;
                state->state_data[0] = u;
            } else if (QChar::isHighSurrogate(u) && i + 1 < length && in[i + 1].isLowSurrogate()) {
                out += QString(in + i, 2).toUtf8();
                ++i;
            } else {
                out += QString(in + i, 1).toUtf8();
            }
        }
        return out;
    }
};

} // namespace

// No name stays no name: made absolute it would be a file in the root folder.
QString fileNameWithSuffix(const QString &name, const QString &defaultSuffix)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo fi(name);
    const QString suffix = fi.suffix().isEmpty() ? defaultSuffix : fi.suffix();
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('.') + suffix;
}

QString fileNameWithTag(const QString &name, const QString &tag)
{
    if (name.isEmpty())
        return QString();
    const QFileInfo fi(name);
    const QString tagged =
        fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('-') + tag;
    return fi.suffix().isEmpty() ? tagged : tagged + QLatin1Char('.') + fi.suffix();
}

void logWithTime(const QString &text)
{
    qCDebug(lcQmk).noquote() << text
                             << QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd hh:mm:ss.zzz"));
}

namespace qmk {

namespace {

BytesKeptUtf8Codec *bytesKeptCodec()
{
    // The toolkit owns its codecs from their construction and frees them at its end.
    static BytesKeptUtf8Codec *const codec = new BytesKeptUtf8Codec;
    return codec;
}

} // namespace

void installFileNameCodec()
{
    const QTextCodec *now = QTextCodec::codecForLocale();
    if (now && now->mibEnum() == 106)
        QTextCodec::setCodecForLocale(bytesKeptCodec());
}

QString textOfBytes(const QByteArray &bytes)
{
    return bytesKeptCodec()->toUnicode(bytes);
}

QStringList namesTheLocaleCannotHold(const QString &dir, const QStringList &filters)
{
    QStringList names;
    const QByteArray path = QFile::encodeName(dir.isEmpty() ? QStringLiteral(".") : dir);
    DIR *d = ::opendir(path.constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray bytes(e->d_name);
        if (bytes.startsWith('.'))
            continue;
        const QString decoded = QFile::decodeName(bytes);
        if (QFile::encodeName(decoded) == bytes)
            continue;
        // The name as the toolkit would show it decides whether it matches.
        if (filters.isEmpty() || QDir::match(filters, decoded))
            names << printableName(textOfBytes(bytes));
    }
    ::closedir(d);
    names.sort();
    return names;
}

bool holdsUndecodedBytes(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isByteChar(c.unicode()); });
}

void UndecodedLines::check(const QString &line)
{
    ++m_lines;
    if (!holdsUndecodedBytes(line))
        return;
    if (m_first == 0)
        m_first = m_lines;
    else
        ++m_more;
}

void UndecodedLines::say(const QString &what, const QString &fileName) const
{
    if (m_first == 0)
        return;
    QString line = QStringLiteral("%1 \"%2\" line %3 holds bytes that are not UTF-8, kept as they are")
                       .arg(what, printableName(fileName))
                       .arg(m_first);
    if (m_more > 0)
        line += QStringLiteral(" (and %1 more line%2)").arg(m_more).arg(m_more == 1 ? "" : "s");
    qCInfo(lcQmk).noquote() << line;
}

QString printableName(const QString &text)
{
    const auto plain = [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() != 0x7F && !isByteChar(c.unicode());
    };
    if (std::all_of(text.cbegin(), text.cend(), plain))
        return text;
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (isByteChar(u))
            out += QStringLiteral("\\x") +
                   QStringLiteral("%1").arg(u - kByteBase, 2, 16, QLatin1Char('0')).toUpper();
        else if (!plain(c))
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace qmk
