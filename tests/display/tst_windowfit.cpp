#include "tests/support/testsupport.h"
#include "tests/support/windowchecks.h"

#include "display/windowfit.h"

#include <QFrame>
#include <QGridLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

// Windows open inside the screen's free area, at their own size where it holds them.
class TestWindowFit : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void openingGeometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("geometry");
        const QRect laptop(0, 0, 1366, 728);
        const QRect desktop(0, 0, 1920, 1160);
        // The frame is kTypicalWindowFrame: 4 left, 32 top, 4 right, 4 bottom.
        QTest::newRow("fits") << QSize(800, 600) << QSize(400, 300) << QPoint(10, 20) << false << desktop
                              << QRect(14, 52, 800, 600);
        QTest::newRow("form below its minimum") << QSize(986, 1012) << QSize(1283, 500) << QPoint() << false
                                                << desktop << QRect(4, 32, 1283, 1012);
        QTest::newRow("too large for a laptop")
            << QSize(1600, 655) << QSize(100, 100) << QPoint() << false << laptop << QRect(4, 32, 1358, 655);
        QTest::newRow("minimum beyond the area wins")
            << QSize(800, 600) << QSize(1500, 800) << QPoint() << false << laptop << QRect(4, 32, 1500, 800);
        QTest::newRow("placed past the corner")
            << QSize(800, 400) << QSize() << QPoint(1000, 600) << true << laptop << QRect(562, 324, 800, 400);
        QTest::newRow("placed before the origin")
            << QSize(800, 400) << QSize() << QPoint(-50, -20) << true << laptop << QRect(4, 32, 800, 400);
        QTest::newRow("under a top panel") << QSize(800, 900) << QSize() << QPoint(0, 0) << true
                                           << QRect(0, 40, 1366, 728) << QRect(4, 72, 800, 692);
        // The window manager places a window the program did not place.
        QTest::newRow("not placed, off the area") << QSize(800, 400) << QSize() << QPoint(1000, 600) << false
                                                  << laptop << QRect(1004, 632, 800, 400);
    }
    void openingGeometry()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(QPoint, pos);
        QFETCH(bool, placed);
        QFETCH(QRect, available);
        QFETCH(QRect, geometry);
        QCOMPARE(::openingGeometry(size, minimum, pos, placed, kTypicalWindowFrame, available), geometry);
    }

    // Once installed, every window is fitted to its screen as it is first shown, and only then: a size the
    // user gives it later stays.
    void windowsAreFittedWhenFirstShown()
    {
        installWindowFit();
        installWindowFit();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget w;
        w.resize(area.width() * 2, area.height() * 2);
        w.show();
        QVERIFY(w.width() < area.width() && w.height() < area.height());
        w.hide();
        w.resize(area.width() * 2, area.height() * 2);
        w.show();
        QCOMPARE(w.size(), QSize(area.width() * 2, area.height() * 2));

        // A child shown on its own is no window: it keeps its size.
        QWidget parent;
        auto *child = new QWidget(&parent);
        child->resize(area.width() * 2, 10);
        parent.show();
        QCOMPARE(child->width(), area.width() * 2);
    }

    // A form set up in a scrolled frame: the window opens at the form's size, takes its title, and shrinks
    // below what the form needs by scrolling it.
    void scrolledFormKeepsItsSizeAndScrolls()
    {
        QWidget window;
        QFrame *form = scrolledFormFrame(&window);
        form->setObjectName(QStringLiteral("Form"));
        form->setWindowTitle(QStringLiteral("Form title"));
        auto *layout = new QGridLayout(form);
        auto *far = new QPushButton(QStringLiteral("far"));
        far->setMinimumWidth(1500);
        layout->addWidget(far, 0, 0);
        form->resize(1000, 300);
        takeForm(&window, form);
        QCOMPARE(window.windowTitle(), QStringLiteral("Form title"));
        QCOMPARE(window.objectName(), QStringLiteral("Form"));
        const QRect opening =
            openingGeometryOf(&window, window.size(), kTypicalWindowFrame, qmk::test::kDesktopArea);
        QVERIFY(opening.width() >= 1500);
        QCOMPARE(opening.height(), 300);

        window.show();
        window.resize(600, 300);
        QTest::qWait(1);
        auto *area = window.findChild<QScrollArea *>();
        QVERIFY(area);
        QVERIFY(form->width() >= 1500);
        QVERIFY(area->horizontalScrollBar()->maximum() > 0);
    }

    // A main window whose central widget scrolls opens at the larger of its form's size and what its
    // contents ask for, where the screen holds it: the form's size is where it starts from, not a cap.
    // Only where the screen is too small does the widget scroll, and a vertical bar takes none of the
    // width the contents need.
    void scrolledCentralWidgetOpensAtItsContents_data()
    {
        QTest::addColumn<QSize>("contents");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("size"); // empty: the window's width or height holds the contents
        QTest::addColumn<bool>("acrossScrolls");
        QTest::addColumn<bool>("downScrolls");
        const QSize wide(1300, 800);
        QTest::newRow("wider than its form, desktop")
            << wide << qmk::test::kDesktopArea << QSize() << false << false;
        QTest::newRow("wider than its form, laptop")
            << QSize(1300, 900) << qmk::test::kLaptopArea << QSize() << false << true;
        QTest::newRow("small screen") << wide << QRect(0, 0, 1024, 600) << QSize(1016, 564) << true << true;
        QTest::newRow("smaller than its form")
            << QSize(400, 300) << qmk::test::kDesktopArea << QSize(986, 700) << false << false;
    }
    void scrolledCentralWidgetOpensAtItsContents()
    {
        QFETCH(QSize, contents);
        QFETCH(QRect, area);
        QFETCH(QSize, size);
        QFETCH(bool, acrossScrolls);
        QFETCH(bool, downScrolls);
        QMainWindow window;
        auto *central = new QWidget;
        auto *layout = new QGridLayout(central);
        auto *button = new QPushButton(QStringLiteral("far"));
        button->setMinimumSize(contents);
        layout->addWidget(button, 0, 0);
        window.setCentralWidget(central);
        window.resize(986, 700);
        scrollCentralWidget(&window);
        qmk::test::openOn(&window, area);
        auto *scroll = window.findChild<QScrollArea *>();
        QVERIFY(scroll);
        if (size.isValid()) {
            QCOMPARE(window.size(), size);
        } else {
            QVERIFY(window.width() >= contents.width());
            QVERIFY(downScrolls || window.height() >= contents.height());
        }
        QCOMPARE(scroll->horizontalScrollBar()->isVisible(), acrossScrolls);
        QCOMPARE(scroll->verticalScrollBar()->isVisible(), downScrolls);
    }
};

QMK_TEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
