#include "batch/batchkeywords.h"
#include "builds/build.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// docs/batch-commands.md, the users' list of the batch commands, against the keyword tables of every build:
// each keyword has its one row, each row names a keyword, and its last column the builds that know it.
class TestCommandPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyKeywordHasARow_data();
    void everyKeywordHasARow();
    void everyRowNamesAKeywordOfItsBuilds();

private:
    // The command or keyword of each row, with its builds column.
    QMap<QString, QString> m_rows;
    QStringList m_faults;
};

namespace {

// Lines of the language that are no keyword: a comment and a continued line.
const QSet<QString> kLineForms{QStringLiteral("#"), QStringLiteral("\\")};

// The short name the page gives a build: the part of its program's name after "-" ("1005").
QString shortName(qmk::Build b)
{
    const QString program = QString::fromLatin1(b.programName());
    const int dash = program.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? QString() : program.mid(dash + 1);
}

// The builds a builds column names: "all", or "not" and the short names left out, separated by commas.
bool buildsOf(const QString &column, QSet<int> &dates)
{
    dates.clear();
    QSet<QString> left;
    if (column.startsWith(QLatin1String("not "))) {
        for (const QString &name : column.mid(4).split(QLatin1Char(',')))
            left.insert(name.trimmed());
    } else if (column != QLatin1String("all")) {
        return false;
    }
    for (const qmk::Build b : qmk::kAllBuilds) {
        if (!left.remove(shortName(b)))
            dates.insert(b.date);
    }
    return left.isEmpty();
}

bool inTables(const QString &word, qmk::Build b)
{
    for (const QVector<BatchKeyword> *table : {&batchCommands(b), &controlKeywords(b)}) {
        for (const BatchKeyword &k : *table) {
            if (k.name == word)
                return true;
        }
    }
    return false;
}

} // namespace

void TestCommandPage::initTestCase()
{
    QFile page(QStringLiteral(QMK_SOURCE_DIR "/docs/batch-commands.md"));
    QVERIFY2(page.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(page.fileName()));
    static const QRegularExpression word(QStringLiteral("^`([^`]+)`$"));
    for (const QString &line : QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("| `")))
            continue;
        const QStringList cells = line.split(QLatin1Char('|'));
        // "| a | b |" splits into an empty first and last part around the cells.
        const QRegularExpressionMatch m = word.match(cells.value(1).trimmed());
        if (cells.size() < 4 || !m.hasMatch()) {
            m_faults << QStringLiteral("not a row of one command: %1").arg(line);
            continue;
        }
        const QString name = m.captured(1);
        if (m_rows.contains(name))
            m_faults << QStringLiteral("a second row for %1").arg(name);
        m_rows.insert(name, cells.at(cells.size() - 2).trimmed());
    }
    QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join('\n')));
}

void TestCommandPage::everyKeywordHasARow_data()
{
    QTest::addColumn<qmk::Build>("build");
    for (const qmk::Build b : qmk::kAllBuilds)
        QTest::newRow(b.programName()) << b;
}

void TestCommandPage::everyKeywordHasARow()
{
    QFETCH(qmk::Build, build);
    QStringList missing;
    for (const QVector<BatchKeyword> *table : {&batchCommands(build), &controlKeywords(build)}) {
        for (const BatchKeyword &k : *table) {
            if (!m_rows.contains(k.name))
                missing << k.name;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable("no row for " + missing.join(' ')));
}

void TestCommandPage::everyRowNamesAKeywordOfItsBuilds()
{
    QStringList faults;
    for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
        QSet<int> dates;
        if (!buildsOf(row.value(), dates)) {
            faults << QStringLiteral("%1: no builds column \"%2\"").arg(row.key(), row.value());
            continue;
        }
        for (const qmk::Build b : qmk::kAllBuilds) {
            const bool known = kLineForms.contains(row.key()) || inTables(row.key(), b);
            if (known != dates.contains(b.date))
                faults << QStringLiteral("%1: %2 %3 it")
                              .arg(row.key(), b.programName(), known ? "has" : "does not have");
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

QMK_TEST_GUILESS_MAIN(TestCommandPage)
#include "tst_commandpage.moc"
