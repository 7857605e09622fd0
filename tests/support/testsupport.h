#pragma once

#include "mainwindow/metatypes.h"

#include <QCoreApplication>
#include <QApplication>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Helpers every test executable shares: a message handler that fails the test on Qt's warnings about
// queued arguments of unregistered types and failed connections (such calls are dropped silently
// otherwise), and a base test class that runs each test function in its own temporary directory.
namespace qmk::test {

// Installs the strict handler in front of the current one (QTest installs its own when qExec starts,
// so this runs from a test's init; TempDirTest does it for every test function).
void installStrictMessageHandler();

// Debug-stream lines captured while an instance lives (the strict handler keeps working).
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;
    void clear();
};

// Base class of test objects: each test function runs with the strict message handler and a fresh
// temporary directory as current directory, since the program writes files with fixed names there.
// A derived test class must not declare init() or cleanup() of its own: they would hide these.
class TempDirTest : public QObject {
    Q_OBJECT
protected:
    QString tempPath() const;

private slots:
    void init();
    void cleanup();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
};

// Path of a fixture in tests/data, and of the shared measurement files (empty when absent).
QString dataFile(const QString &name);
QString sharedDataFile(const QString &name);

} // namespace qmk::test

#define QMK_TEST_GUILESS_MAIN(TestObject)                                                                \
    int main(int argc, char **argv)                                                                      \
    {                                                                                                    \
        QCoreApplication app(argc, argv);                                                                \
        registerMetaTypes();                                                                             \
        TestObject tc;                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                            \
    }

#define QMK_TEST_MAIN(TestObject)                                                                        \
    int main(int argc, char **argv)                                                                      \
    {                                                                                                    \
        QApplication app(argc, argv);                                                                    \
        registerMetaTypes();                                                                             \
        TestObject tc;                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                            \
    }
