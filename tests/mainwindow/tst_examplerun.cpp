// The newcomer's first run, end to end: the real Quillomark, offscreen, runs the synthetic example's own
// script (loads both stacks by pattern, sets the bins and the references, scans every pixel by LCF, saves
// the coefficient maps as text and as 16-bit TIFF) with "quit" appended, and the saved maps must give back
// the fractions the stack was made from.
#include "tests/support/testsupport.h"
#include "tools/exampledata.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>

namespace {

// The LCF coefficients of a noise-free stack come back to the fractions within rounding of the counts.
constexpr double kTolerance = 0.005;

// A matrix of numbers, one image row per line, blank separated; empty and "#" lines left out.
QVector<QVector<double>> readMatrix(const QString &path)
{
    QVector<QVector<double>> rows;
    for (const QString &l : qmk::test::textLines(path)) {
        if (l.trimmed().isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        QVector<double> row;
        for (const QString &v : l.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            row.append(v.toDouble());
        rows.append(row);
    }
    return rows;
}

// The 16-bit grey levels of a TIFF map, row by row; empty when it cannot be read as such.
QVector<QVector<double>> tiffRows(const QString &path)
{
    const qmk::test::Tiff16 t = qmk::test::readTiff16(path);
    QVector<QVector<double>> rows;
    for (int y = 0; y < t.height; ++y) {
        const auto line = t.samples.cbegin() + qint64(y) * t.width;
        rows.append(QVector<double>(line, line + t.width));
    }
    return rows;
}

// Largest difference between a saved map (scaled by scale) and the known fractions (or 1 - f).
double worstDifference(const QVector<QVector<double>> &map, double scale, bool complement)
{
    double worst = 0;
    for (int y = 0; y < example::kHeight; ++y) {
        for (int x = 0; x < example::kWidth; ++x) {
            const double f = example::fractionA(x, y);
            worst = std::max(worst, std::abs(map[y][x] / scale - (complement ? 1 - f : f)));
        }
    }
    return worst;
}

bool hasImageSize(const QVector<QVector<double>> &map)
{
    if (map.size() != example::kHeight)
        return false;
    for (const QVector<double> &row : map) {
        if (row.size() != example::kWidth)
            return false;
    }
    return true;
}

} // namespace

class TestExampleRun : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    void scriptFitsTheExample()
    {
        const QString dir = QDir::current().absoluteFilePath("example");
        QString error;
        QVERIFY2(example::writeExample(dir, error), qPrintable(error));
        const QString script = QDir::current().absoluteFilePath("run.bat");
        QVERIFY(QFile::copy(dir + "/" + example::kScript, script));
        QFile s(script);
        QVERIFY(s.open(QIODevice::Append | QIODevice::Text));
        s.write("quit\n");
        s.close();
        QVERIFY(QDir().mkdir("runtime"));
        QFile::setPermissions("runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", QDir("runtime").absolutePath());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // An empty configuration file: only the script runs.
        QFile cfg("empty.cfg");
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.close();
        p.start(QStringLiteral(QMK_PROGRAM), {"-e", "-c", "empty.cfg", "-b", script, "-x"});
        const bool ended = p.waitForFinished(15 * 60 * 1000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        const QString log = QString::fromLocal8Bit(p.readAll());
        QVERIFY2(ended, "the program did not end");
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(log));

        const QString results = dir + "/" + example::kResultsDir + "/";
        for (int row : {0, 1}) {
            const QString name = QString("lcf-%1").arg(row);
            const QVector<QVector<double>> text = readMatrix(results + name + ".dat");
            QVERIFY2(hasImageSize(text), qPrintable(name + ".dat"));
            const double textWorst = worstDifference(text, 1.0, row == 1);
            QVERIFY2(textWorst < kTolerance, qPrintable(QString("%1.dat: %2").arg(name).arg(textWorst)));
            // Grey levels 0 to 65535 stand for 0 to 1.
            const QVector<QVector<double>> tiff = tiffRows(results + name + ".tif");
            QVERIFY2(hasImageSize(tiff), qPrintable(name + ".tif"));
            const double tiffWorst = worstDifference(tiff, 65535.0, row == 1);
            QVERIFY2(tiffWorst < kTolerance, qPrintable(QString("%1.tif: %2").arg(name).arg(tiffWorst)));
        }
    }
};

QMK_TEST_GUILESS_MAIN(TestExampleRun)
#include "tst_examplerun.moc"
