#include "tests/support/windowchecks.h"

#include "display/vpushbutton.h"
#include "display/windowfit.h"
#include "images/fieldtext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>

#include <functional>

namespace qmk::test {

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

QString describe(const QWidget *window, const QWidget *w, const QString &text, QSize need, QSize has)
{
    return QStringLiteral("%1/%2 \"%3\" needs %4 x %5, has %6 x %7")
        .arg(nameOf(window), nameOf(w), text)
        .arg(need.width())
        .arg(need.height())
        .arg(has.width())
        .arg(has.height());
}

bool fits(QSize need, QSize has)
{
    return need.width() <= has.width() && need.height() <= has.height();
}

QSize textSize(const QWidget *w, const QString &text)
{
    return w->fontMetrics().size(Qt::TextShowMnemonic, text);
}

// The rectangle a button's style draws its caption in.
QSize captionRoom(const QAbstractButton *b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(b)) {
        element = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton *>(b)) {
        element = QStyle::SE_RadioButtonContents;
    } else if (const auto *p = qobject_cast<const QPushButton *>(b)) {
        if (p->autoDefault() || p->isDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (p->isFlat())
            opt.features |= QStyleOptionButton::Flat;
    }
    return b->style()->subElementRect(element, &opt, b).size();
}

// The one problem of a widget's text, or an empty string.
QString cutText(const QWidget *window, const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty() || label->wordWrap())
            return {};
        // A label's size hint is its text with its frame, margins and indent.
        const QSize need = label->sizeHint();
        return fits(need, label->size()) ? QString()
                                         : describe(window, w, label->text(), need, label->size());
    }
    if (const auto *field = qobject_cast<const QLineEdit *>(w)) {
        // A field's value, as a number field shows it whole (scrolled, it loses its first digits).
        const QString text = field->displayText();
        if (text.isEmpty() || fieldHolds(field, text))
            return {};
        return describe(window, w, text, QSize(fieldWidthHolding(field, text), field->height()),
                        field->size());
    }
    if (const auto *v = qobject_cast<const VPushButton *>(w)) {
        // The caption runs down the whole button.
        const QSize need = textSize(v, v->text());
        const QSize has = v->size().transposed();
        return fits(need, has) ? QString() : describe(window, w, v->text(), need, has);
    }
    if (const auto *tool = qobject_cast<const QToolButton *>(w)) {
        if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return {};
        return fits(tool->sizeHint(), tool->size())
                   ? QString()
                   : describe(window, w, tool->text(), tool->sizeHint(), tool->size());
    }
    if (const auto *b = qobject_cast<const QAbstractButton *>(w)) {
        if (b->text().isEmpty())
            return {};
        const bool styled = qobject_cast<const QPushButton *>(w) || qobject_cast<const QCheckBox *>(w) ||
                            qobject_cast<const QRadioButton *>(w);
        const QSize has = styled ? captionRoom(b) : b->size();
        const QSize need = textSize(b, b->text());
        return fits(need, has) ? QString() : describe(window, w, b->text(), need, has);
    }
    if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        const QSize has = combo->style()
                              ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)
                              .size();
        for (int i = 0; i < combo->count(); ++i) {
            const QString item = combo->itemText(i);
            const QSize need = textSize(combo, item);
            if (!fits(need, has))
                return describe(window, w, item, need, has);
        }
    }
    return {};
}

// Runs check with each page of each container of the kind opened in turn; the pages are left as they were.
template <typename Pages> void onEachPageOf(QWidget *window, const std::function<void()> &check)
{
    for (Pages *pages : window->findChildren<Pages *>()) {
        const int was = pages->currentIndex();
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            settle();
            check();
        }
        pages->setCurrentIndex(was);
    }
}

// Runs check once with the window as it is, then on every page of its tool boxes and tab widgets.
void onEveryPage(QWidget *window, const std::function<void()> &check)
{
    check();
    onEachPageOf<QToolBox>(window, check);
    onEachPageOf<QTabWidget>(window, check);
    settle();
}

template <typename T> QList<T *> shownChildren(QWidget *window)
{
    QList<T *> shown;
    for (T *w : window->findChildren<T *>()) {
        if (w->isVisibleTo(window))
            shown.append(w);
    }
    return shown;
}

// Why the widget does not lie whole in view in its window (it has no size, or the window or a widget it
// lies in cuts it), or an empty string.
QString outOfView(const QWidget *window, const QWidget *w)
{
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    if (r.isEmpty())
        return QStringLiteral("has no size");
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (!QRect(p->mapTo(window, QPoint(0, 0)), p->size()).contains(r))
            return QStringLiteral("is cut by %1").arg(nameOf(p));
    }
    return window->rect().contains(r) ? QString() : QStringLiteral("lies outside its window");
}

// Times and counts as a user types them: a second in milliseconds, and a minute, the five digits a time or
// count usually takes.
const char *const kUsualWholeNumbers[] = {"1000", "60000"};

// The values to try in a field: the longest text it was sized for, and, in a field of whole numbers, the
// usual times and counts unless it was sized for narrower values (an element's number).
QStringList usualValues(const QLineEdit *field)
{
    const QString reserved = reservedFieldText(field);
    QStringList values;
    if (!reserved.isEmpty())
        values.append(reserved);
    bool whole = false;
    field->text().toLongLong(&whole);
    if (!whole)
        return values;
    const QFontMetrics fm = field->fontMetrics();
    for (const char *v : kUsualWholeNumbers) {
        const QString value = QString::fromLatin1(v);
        if (reserved.isEmpty() || fm.horizontalAdvance(value) <= fm.horizontalAdvance(reserved))
            values.append(value);
    }
    return values;
}

// A control: a widget a user reads or works, as opposed to the frames and areas that hold them.
bool isControl(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLabel *>(w) ||
           qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w);
}

} // namespace

void useDesktopFont()
{
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
}

void openOn(QWidget *window, const QRect &area)
{
    const QSize formSize = window->size();
    window->show();
    settle();
    window->move(0, 0);
    window->setGeometry(openingGeometryOf(window, formSize, kTypicalWindowFrame, area));
    settle();
}

QList<QWidget *> ownWindows()
{
    QList<QWidget *> windows;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if ((type != Qt::Window && type != Qt::Dialog) || qobject_cast<QFileDialog *>(w) ||
            qobject_cast<QAbstractButton *>(w))
            continue;
        windows.append(w);
    }
    return windows;
}

QStringList cutTexts(QWidget *window)
{
    QStringList problems;
    const auto note = [&](const QString &p) {
        if (!p.isEmpty() && !problems.contains(p))
            problems.append(p);
    };
    onEveryPage(window, [&] {
        for (QWidget *w : shownChildren<QWidget>(window)) {
            note(cutText(window, w));
            // Values a user meets in the field, not the form's short defaults; what it held comes back.
            auto *field = qobject_cast<QLineEdit *>(w);
            const QStringList values = field ? usualValues(field) : QStringList();
            if (values.isEmpty())
                continue;
            const QString was = field->text();
            for (const QString &value : values) {
                field->setText(value);
                note(cutText(window, w));
            }
            field->setText(was);
        }
    });
    return problems;
}

QStringList controlsOutOfView(QWidget *window)
{
    QStringList problems;
    onEveryPage(window, [&] {
        for (QWidget *w : shownChildren<QWidget>(window)) {
            const QString why = isControl(w) ? outOfView(window, w) : QString();
            const QString line = QStringLiteral("%1/%2 %3").arg(nameOf(window), nameOf(w), why);
            if (!why.isEmpty() && !problems.contains(line))
                problems.append(line);
        }
    });
    return problems;
}

QStringList unreachableButtons(QWidget *window, const QRect &screen)
{
    QStringList problems;
    const QRect windowOnScreen = window->geometry();
    onEveryPage(window, [&] {
        for (QAbstractButton *b : shownChildren<QAbstractButton>(window)) {
            // Scrolled into view in every area it lies in, the innermost first.
            for (QWidget *p = b->parentWidget(); p && p != window; p = p->parentWidget()) {
                if (auto *area = qobject_cast<QScrollArea *>(p)) {
                    area->ensureWidgetVisible(b, 0, 0);
                    settle();
                }
            }
            const QRect r(b->mapTo(window, QPoint(0, 0)), b->size());
            QString why = outOfView(window, b);
            if (why.isEmpty() && !screen.contains(r.translated(windowOnScreen.topLeft())))
                why = QStringLiteral("lies outside the screen");
            const QString line = QStringLiteral("%1/%2 %3").arg(nameOf(window), nameOf(b), why);
            if (!why.isEmpty() && !problems.contains(line))
                problems.append(line);
        }
    });
    return problems;
}

} // namespace qmk::test
