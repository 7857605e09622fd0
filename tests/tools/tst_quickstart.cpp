// The README's quick start as a newcomer runs it: the script between its two markers, saved into a fresh
// example folder and run there headlessly by this tree's Quillomark, ends with 0 and leaves the map where the
// README says, holding the fractions the example was made with.
#include "tests/support/testsupport.h"
#include "tools/exampledata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>

namespace {

const QString kBegin = QStringLiteral("<!-- quick-start script");
const QString kEnd = QStringLiteral("<!-- end of the quick-start script -->");
const QString kFence = QStringLiteral("```");
// Where the README says the fraction map lands, from the example folder the script runs in.
const QString kMap = QStringLiteral("results/quick-0.dat");
// The LCF coefficients of the noise-free example come back to its fractions within the rounding of its
// counts.
constexpr double kTolerance = 0.005;

// The lines of the one fenced block between the markers; empty, with the reason in error, when the README
// holds no such block.
QStringList quickStartScript(const QStringList &readme, QString &error)
{
    int begin = -1;
    for (int i = 0; i < readme.size() && begin < 0; ++i)
        if (readme[i].startsWith(kBegin))
            begin = i;
    const int end = readme.indexOf(kEnd);
    if (begin < 0 || end < begin) {
        error = QStringLiteral("no block between \"%1\" and \"%2\"").arg(kBegin, kEnd);
        return {};
    }
    const QStringList between = readme.mid(begin + 1, end - begin - 1);
    if (between.size() < 2 || between.first() != kFence || between.last() != kFence) {
        error = QStringLiteral("the lines between the markers are not one fenced block");
        return {};
    }
    return between.mid(1, between.size() - 2);
}

} // namespace

class TestQuickStart : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void scriptSavesTheFractionMap()
    {
        const QStringList readme = qmk::test::textLines(QStringLiteral(QMK_SOURCE_DIR "/README.md"));
        QString error;
        const QStringList script = quickStartScript(readme, error);
        QVERIFY2(!script.isEmpty(), qPrintable(error));
        QVERIFY2(readme.join(QLatin1Char('\n')).contains(kMap), qPrintable(kMap));

        const QString dir = QDir::current().absoluteFilePath(QStringLiteral("example"));
        QVERIFY2(example::writeExample(dir, error), qPrintable(error));
        QFile bat(dir + QStringLiteral("/quick.bat"));
        QVERIFY(bat.open(QIODevice::WriteOnly));
        bat.write((script.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        bat.close();
        // An empty configuration, so that none beside the program enters the run.
        QFile cfg(QStringLiteral("empty.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.close();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral(QMK_PROGRAM),
                {QStringLiteral("-e"), QStringLiteral("-c"), QFileInfo(cfg).absoluteFilePath(),
                 QStringLiteral("-b"), QStringLiteral("quick.bat"), QStringLiteral("-x")});
        const bool ended = p.waitForFinished(2 * 60 * 1000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        const QString log = QString::fromLocal8Bit(p.readAll());
        QVERIFY2(ended, qPrintable(QStringLiteral("the run did not end\n") + log));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(log));

        // The README's layout: an empty line, then one line of blank-separated values per image row.
        QStringList rows = qmk::test::textLines(dir + QLatin1Char('/') + kMap);
        rows.removeAll(QString());
        QCOMPARE(rows.size(), example::kHeight);
        for (int y = 0; y < example::kHeight; ++y) {
            const QStringList values = rows[y].split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QCOMPARE(values.size(), example::kWidth);
            for (int x = 0; x < example::kWidth; ++x) {
                const double v = values[x].toDouble(), f = example::fractionA(x, y);
                QVERIFY2(std::abs(v - f) < kTolerance,
                         qPrintable(QStringLiteral("(%1, %2): %3 for %4").arg(x).arg(y).arg(v).arg(f)));
            }
        }
    }
};

QMK_TEST_GUILESS_MAIN(TestQuickStart)
#include "tst_quickstart.moc"
