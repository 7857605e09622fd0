#include "tests/support/testsupport.h"
#include "tests/support/windowchecks.h"

#include "analysis/analyzer.h"
#include "tests/mainwindow/bodyrig.h"

#include <QDebug>
#include <QTranslator>

namespace {

// The installed translation for the life of the object, or none (as with "-e").
class Language {
public:
    explicit Language(bool japanese)
    {
        if (japanese)
            m_installed = installTranslation(*qApp, m_translator, QCoreApplication::applicationDirPath());
    }
    ~Language()
    {
        if (m_installed)
            QCoreApplication::removeTranslator(&m_translator);
    }
    bool failed(bool japanese) const { return japanese && !m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};

// A main window with every window it makes, element rows included.
std::unique_ptr<BodyRig> everyWindow()
{
    auto rig = std::make_unique<BodyRig>();
    rig->body().analyzer->setTargetElements(QStringLiteral("Se-K Tl-L3"));
    return rig;
}

// Rows of a test run once in English and once in Japanese.
void languageRows()
{
    QTest::addColumn<bool>("japanese");
    QTest::newRow("English") << false;
    QTest::newRow("Japanese") << true;
}

// One line per problem (a failure message would be cut short), then the verdict.
void report(const QStringList &problems)
{
    for (const QString &p : problems)
        qWarning().noquote() << p;
    QVERIFY2(problems.isEmpty(),
             qPrintable(QStringLiteral("%1 problems, listed above").arg(problems.size())));
}

} // namespace

// Every window of the build as a user meets it, in English and in Japanese: texts whole at the size the
// window opens with, and every button within reach on a laptop's screen.
class TestWindows : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void initTestCase() { qmk::test::useDesktopFont(); }

    void textsAreWhole_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QRect>("area");
        QTest::newRow("English, desktop") << false << qmk::test::kDesktopArea;
        QTest::newRow("Japanese, desktop") << true << qmk::test::kDesktopArea;
        QTest::newRow("English, laptop") << false << qmk::test::kLaptopArea;
        QTest::newRow("Japanese, laptop") << true << qmk::test::kLaptopArea;
    }
    void textsAreWhole()
    {
        QFETCH(bool, japanese);
        QFETCH(QRect, area);
        const Language language(japanese);
        QVERIFY(!language.failed(japanese));
        const auto rig = everyWindow();
        QStringList problems;
        for (QWidget *w : qmk::test::ownWindows()) {
            qmk::test::openOn(w, area);
            problems += qmk::test::cutTexts(w);
            w->hide();
        }
        report(problems);
    }

    void everyButtonIsWithinReachOnALaptop_data() { languageRows(); }
    void everyButtonIsWithinReachOnALaptop()
    {
        QFETCH(bool, japanese);
        const Language language(japanese);
        QVERIFY(!language.failed(japanese));
        const auto rig = everyWindow();
        QStringList problems;
        for (QWidget *w : qmk::test::ownWindows()) {
            qmk::test::openOn(w, qmk::test::kLaptopArea);
            const QRect frame = w->frameGeometry();
            if (!qmk::test::kLaptopArea.contains(w->geometry()))
                problems.append(QStringLiteral("%1 opens at %2, %3, %4 x %5")
                                    .arg(w->objectName())
                                    .arg(frame.x())
                                    .arg(frame.y())
                                    .arg(frame.width())
                                    .arg(frame.height()));
            problems += qmk::test::unreachableButtons(w, qmk::test::kLaptopArea);
            w->hide();
        }
        report(problems);
    }

    // The two data rows take their natural height at the size the main window opens with: the I1 row was
    // squashed, its buttons' texts cut in half.
    void dataRowsHaveTheirNaturalHeight_data() { languageRows(); }
    void dataRowsHaveTheirNaturalHeight()
    {
        QFETCH(bool, japanese);
        const Language language(japanese);
        QVERIFY(!language.failed(japanese));
        BodyRig rig;
        Body &b = rig.body();
        qmk::test::openOn(&b, qmk::test::kDesktopArea);
        QWidget *i1 = b.findChild<QWidget *>(QStringLiteral("SelectI1Files"));
        QWidget *i0 = b.findChild<QWidget *>(QStringLiteral("SelectI0Files"));
        QVERIFY(i1 && i0);
        QCOMPARE(i1->height(), i0->height());
        QCOMPARE(i1->height(), i1->sizeHint().height());
    }
};

QMK_TEST_MAIN(TestWindows)
#include "tst_windows.moc"
