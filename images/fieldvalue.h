#pragma once

#include <QString>

#include <cmath>

class QLineEdit;

// Numbers typed into line edits: text that is not a finite number reads 0, so a mistyped field never
// carries NaN or an infinity into a computation or an integer conversion.
inline double fieldNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

inline int fieldInt(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

// A number as the panels write it into a field: general format, six significant digits.
inline QString fieldText(double v)
{
    return QString::number(v, 'g', 6);
}

// Numbers shown in fields are never cut on their left: a text the field cannot hold whole is aligned left
// from its first character, with the whole value in the tool tip (before the form's own tip); a text
// that fits keeps the form's alignment and tip. The field is judged again whenever it is resized.
// `whole` is the value a deliberately shortened text stands for (empty: the text itself).
void setFieldText(QLineEdit *field, const QString &text, const QString &whole = QString());
inline void setFieldNumber(QLineEdit *field, double v)
{
    setFieldText(field, fieldText(v));
}
// A number shown by the first `chars` characters of its text (the whole text goes to the tool tip).
inline void setFieldNumberCut(QLineEdit *field, double v, int chars)
{
    const QString whole = fieldText(v);
    setFieldText(field, whole.left(chars), whole);
}

// The longest texts the number fields are sized for: an energy in eV, a signed value of six significant
// digits and a signed percentage with two decimals. Longer texts (exponents, many leading zeros) show their
// first digits and the whole value in the tool tip.
inline constexpr char kLongestEnergy[] = "12345.6";
inline constexpr char kLongestSigned[] = "-1.23456";
inline constexpr char kLongestPercent[] = "-100.00";

// Whether the field, at its present width, shows the whole text without scrolling.
bool fieldHolds(const QLineEdit *field, const QString &text);
// The width at which the field shows the text whole.
int fieldWidthHolding(const QLineEdit *field, const QString &text);
// Makes the field at least as wide as the longest text it is meant to show (and lets it grow that far).
void reserveFieldWidth(QLineEdit *field, const QString &longest);
