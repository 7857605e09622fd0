#include "images/fieldtext.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStylePainter>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

// QLineEdit keeps this many pixels free on either side of its text, inside the contents rectangle.
constexpr int kTextMargin = 2;

const char *const kFormAlignment = "qmkFormAlignment";
const char *const kFormToolTip = "qmkFormToolTip";
const char *const kShownText = "qmkShownText";
const char *const kWholeText = "qmkWholeText";
const char *const kReservedText = "qmkReservedText";

// Width of the line the field draws its text on, as QLineEdit lays it out for painting.
int lineWidth(const QLineEdit *field, int width)
{
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.rect.setWidth(width);
    opt.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (field->isReadOnly())
        opt.state |= QStyle::State_ReadOnly;
    const QRect r = field->style()->subElementRect(QStyle::SE_LineEditContents, &opt, field);
    const QMargins tm = field->textMargins();
    return r.width() - tm.left() - tm.right() - 2 * kTextMargin;
}

// The pixels a text takes in the field, counted as QLineEdit does when it decides whether to scroll.
int textWidth(const QFontMetrics &fm, const QString &text)
{
    return qRound(QFontMetricsF(fm).horizontalAdvance(text)) + 1;
}

QString valueTip(const QString &whole, const QString &formTip)
{
    const QString value = QStringLiteral("<p>%1</p>").arg(whole.toHtmlEscaped());
    return formTip.isEmpty() ? value : value + formTip;
}

void fit(QLineEdit *field)
{
    const QString text = field->text();
    // The whole value stands for the text it was given with, not for what the user typed since.
    const bool shown = field->property(kShownText).toString() == text;
    const QString whole = shown ? field->property(kWholeText).toString() : text;
    const bool holds = fieldHolds(field, text);
    const QString formTip = field->property(kFormToolTip).toString();
    const auto formAlignment = Qt::Alignment(field->property(kFormAlignment).toInt());
    if (holds) {
        field->setAlignment(formAlignment);
    } else {
        field->setAlignment(Qt::AlignLeft | (formAlignment & Qt::AlignVertical_Mask));
        if (!field->hasFocus())
            field->setCursorPosition(0);
    }
    field->setToolTip(holds && whole == text ? formTip : valueTip(whole, formTip));
}

// Judges its field again when the field's width or font changes.
class Refit : public QObject {
public:
    explicit Refit(QLineEdit *field) : QObject(field) { field->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            fit(static_cast<QLineEdit *>(watched));
            break;
        default:
            break;
        }
        return false;
    }
};

void watch(QLineEdit *field)
{
    if (field->property(kFormAlignment).isValid())
        return;
    field->setProperty(kFormAlignment, int(field->alignment()));
    field->setProperty(kFormToolTip, field->toolTip());
    new Refit(field);
}

QStyleOptionComboBox comboOption(const QComboBox *combo)
{
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    return opt;
}

// The tool tip names the combo's current path.
void tipCurrentPath(QComboBox *combo)
{
    const QString path = combo->currentText();
    if (combo->toolTip() != path)
        combo->setToolTip(path);
}

// Paints a path combo as the combo paints itself, its label elided on the left. The tool tip follows the
// current item by the combo's signal, and also as the item is drawn and as the tip comes up: an owner
// that sets the current item with the combo's signals blocked does not leave it naming another file.
class PathEnds : public QObject {
public:
    explicit PathEnds(QComboBox *combo) : QObject(combo) { combo->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip)
            tipCurrentPath(static_cast<QComboBox *>(watched));
        if (e->type() != QEvent::Paint)
            return false;
        auto *combo = static_cast<QComboBox *>(watched);
        tipCurrentPath(combo);
        QStylePainter p(combo);
        p.setPen(combo->palette().color(QPalette::Text));
        QStyleOptionComboBox opt = comboOption(combo);
        opt.subControls = QStyle::SC_All;
        if (combo->hasFocus())
            opt.state |= QStyle::State_Selected;
        if (combo->view()->isVisible())
            opt.state |= QStyle::State_On;
        opt.currentIcon = combo->itemIcon(combo->currentIndex());
        opt.iconSize = combo->iconSize();
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        opt.currentText = shownPathEnd(combo);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
        return true;
    }
};

} // namespace

bool fieldHolds(const QLineEdit *field, const QString &text)
{
    return textWidth(field->fontMetrics(), text) <= lineWidth(field, field->width());
}

int fieldWidthHolding(const QLineEdit *field, const QString &text)
{
    // The frame and margins take the same pixels at any width; measured at a width that surely holds them.
    const int probe = 1000;
    return textWidth(field->fontMetrics(), text) + probe - lineWidth(field, probe);
}

void reserveFieldWidth(QLineEdit *field, const QString &longest)
{
    const int w = fieldWidthHolding(field, longest);
    if (field->maximumWidth() < w)
        field->setMaximumWidth(w);
    if (field->minimumWidth() < w)
        field->setMinimumWidth(w);
    field->setProperty(kReservedText, longest);
}

QString reservedFieldText(const QLineEdit *field)
{
    return field->property(kReservedText).toString();
}

void setFieldText(QLineEdit *field, const QString &text, const QString &whole)
{
    watch(field);
    field->setProperty(kShownText, text);
    field->setProperty(kWholeText, whole.isEmpty() ? text : whole);
    field->setText(text);
    fit(field);
}

void reserveComboWidth(QComboBox *combo)
{
    // The arrow and frame take the same pixels at any width; measured at a width that surely holds them.
    QStyleOptionComboBox opt = comboOption(combo);
    const int probe = 1000;
    opt.rect.setWidth(probe);
    const int field = combo->style()
                          ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)
                          .width();
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, textWidth(combo->fontMetrics(), combo->itemText(i)));
    // The item is drawn a pixel in from either side of the field.
    const int w = widest + 2 + probe - field;
    if (combo->maximumWidth() < w)
        combo->setMaximumWidth(w);
    if (combo->minimumWidth() < w)
        combo->setMinimumWidth(w);
}

void showPathEnds(QComboBox *combo, int chars, const QString &name)
{
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(chars);
    // Squeezed, it keeps room for `chars`: an explicit minimum outlasts the larger length set below.
    combo->setMinimumWidth(combo->minimumSizeHint().width());
    // The combo asks for a number of wide characters: as many as the name and its ellipsis take, drawn a
    // pixel in from either side of the field.
    const QFontMetrics fm = combo->fontMetrics();
    const int wanted = textWidth(fm, QString(QChar(0x2026)) + QLatin1Char('/') + name) + 2;
    const int wide = fm.horizontalAdvance(QLatin1Char('X'));
    combo->setMinimumContentsLength(std::max(chars, (wanted + wide - 1) / wide));
    combo->view()->setTextElideMode(Qt::ElideLeft);
    QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), combo,
                     [combo] { tipCurrentPath(combo); });
    new PathEnds(combo);
}

QString shownPathEnd(const QComboBox *combo)
{
    QStyleOptionComboBox opt = comboOption(combo);
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    // The label is drawn a pixel in from either side of the field.
    return combo->fontMetrics().elidedText(combo->currentText(), Qt::ElideLeft, field.width() - 2);
}
