#pragma once

#include "core/fieldvalue.h"

#include <QString>

class QComboBox;
class QLineEdit;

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
// digits (below one it writes a leading zero: "-0.342808"), a signed percentage with two decimals, a time
// in milliseconds or a count (five digits: a minute, a long stack) and a small factor. Longer texts
// (exponents, many leading zeros) show their first digits and the whole value in the tool tip.
inline constexpr char kLongestEnergy[] = "12345.6";
inline constexpr char kLongestSigned[] = "-0.123456";
inline constexpr char kLongestPercent[] = "-100.00";
inline constexpr char kLongestCount[] = "99999";
inline constexpr char kLongestFactor[] = "10.25";

// Whether the field, at its present width, shows the whole text without scrolling.
bool fieldHolds(const QLineEdit *field, const QString &text);
// The width at which the field shows the text whole.
int fieldWidthHolding(const QLineEdit *field, const QString &text);
// Makes the field at least as wide as the longest text it is meant to show (and lets it grow that far).
void reserveFieldWidth(QLineEdit *field, const QString &longest);
// The longest text the field was sized for by reserveFieldWidth; empty when it was not.
QString reservedFieldText(const QLineEdit *field);

// Makes the combo at least as wide as its widest item needs to show whole (and lets it grow that far).
void reserveComboWidth(QComboBox *combo);

// A combo that lists file paths shows the end of the chosen one (its file name first of all), with the
// whole path in its tool tip and its list; its width no longer follows the paths, so a long one never
// widens its window. It asks for room for `name` whole after an ellipsis and keeps, squeezed, room for
// `chars` wide characters.
void showPathEnds(QComboBox *combo, int chars, const QString &name);
// The text such a combo draws for its current path: the path, or its end after an ellipsis.
QString shownPathEnd(const QComboBox *combo);
