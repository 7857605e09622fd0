// The tools the README names, run as a user runs them, at a small size, on this tree's programs (the scripts'
// BUILD is the tree the test is built in): each test checks what its tool prints or writes. A tool whose
// packages are missing (tools/install-deps.sh installs them), or that the machine refuses (perf in a
// container), makes its test skip; ctest runs each test function as a test of its own.
#include "tests/support/testsupport.h"
#include "tools/derivedforms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <cmath>

namespace {

const QString kSource = QStringLiteral(QMK_SOURCE_DIR);
const QString kBuild = QStringLiteral(QMK_BUILD_DIR);

// Set when a test skipped for want of a tool: the program then exits with ctest's skip code.
bool g_toolMissing = false;

struct Run {
    int status = -1; // the exit code, -1 when the tool did not end by itself within its time
    QString out;
    QString err;
};

QString script(const QString &name)
{
    return kSource + QStringLiteral("/tools/") + name;
}

QString built(const QString &name)
{
    return kBuild + QLatin1Char('/') + name;
}

// Runs a program with extra environment, in the current folder; the scripts' work folders (TMPDIR) go there
// too, and their BUILD is this tree unless env names another.
Run run(const QString &program, const QStringList &args, const QMap<QString, QString> &env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("BUILD"), kBuild);
    e.insert(QStringLiteral("TMPDIR"), QDir::currentPath());
    // The programs' own tests check their leaks; a leak check at every exit here would double these runs.
    e.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(5 * 60 * 1000)) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.status = p.exitCode();
    }
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString described(const Run &r)
{
    return QStringLiteral("status %1\n--- out:\n%2--- err:\n%3").arg(r.status).arg(r.out, r.err.right(4000));
}

// Empty when every command is on the PATH (or, named by its path, there), else what is missing and the
// package that brings it.
QString missingCommands(const QMap<QString, QString> &packageOf)
{
    QStringList missing;
    for (auto it = packageOf.cbegin(); it != packageOf.cend(); ++it)
        if (QStandardPaths::findExecutable(it.key()).isEmpty())
            missing << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
    return missing.isEmpty() ? QString()
                             : QStringLiteral("missing: %1; tools/install-deps.sh installs the packages")
                                   .arg(missing.join(", "));
}

// The lines of a run's output that match a pattern, as matches.
QVector<QRegularExpressionMatch> matching(const QString &text, const QString &pattern)
{
    QVector<QRegularExpressionMatch> found;
    const QRegularExpression re(pattern);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch())
            found << m;
    }
    return found;
}

double number(const QRegularExpressionMatch &m, int group)
{
    return m.captured(group).toDouble();
}

// How many colours a picture has, counted up to a cap: a blank grab has one.
int colours(const QImage &image, int cap = 64)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < cap; ++y)
        for (int x = 0; x < image.width() && seen.size() < cap; ++x)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

// A tree of the programs whose make-example writes an example whose script fails with one error line naming
// a file: its standard cannot be read. The real program runs it, so the line is the program's own.
QString treeWithFailingJob(const QString &dir)
{
    if (!QDir().mkpath(dir + QStringLiteral("/tools")) ||
        !QFile::link(built(QStringLiteral("Quillomark")), dir + QStringLiteral("/Quillomark")))
        return QString();
    QFile stub(dir + QStringLiteral("/tools/make-example"));
    if (!stub.open(QIODevice::WriteOnly))
        return QString();
    stub.write(
        QStringLiteral("#!/bin/sh\n"
                       "\"%1/tools/make-example\" \"$@\" || exit 1\n"
                       "for out; do :; done\n"
                       "echo \"calib_load_std \\\"$out/no-such-standard.dat\\\"\" >\"$out/example.bat\"\n")
            .arg(kBuild)
            .toLocal8Bit());
    stub.close();
    if (!stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner))
        return QString();
    return dir;
}

// A script that runs the program and sees it fail says the program's status and its last error line.
void checkFailedJobSaysWhy(const QString &tool, const QStringList &args, QMap<QString, QString> env)
{
    env.insert(QStringLiteral("BUILD"), treeWithFailingJob(QDir::current().filePath(QStringLiteral("tree"))));
    QVERIFY(!env.value(QStringLiteral("BUILD")).isEmpty());
    const Run r = run(tool, args, env);
    QVERIFY2(r.status == 1, qPrintable(described(r)));
    QVERIFY2(r.err.contains(QStringLiteral("Quillomark ended with status 1, its last error line: ")),
             qPrintable(described(r)));
    QVERIFY2(r.err.contains(QStringLiteral("no-such-standard.dat")), qPrintable(described(r)));
}

} // namespace

#define SKIP_WHEN_MISSING(what)                                                                              \
    do {                                                                                                     \
        const QString missingWhat = (what);                                                                  \
        if (!missingWhat.isEmpty()) {                                                                        \
            g_toolMissing = true;                                                                            \
            QSKIP(qPrintable(missingWhat));                                                                  \
        }                                                                                                    \
    } while (false)

class TestToolRuns : public qmk::test::TempDirTest {
    Q_OBJECT
private slots:
    // Each stage's seconds, from the program's own debug lines, add up to the whole; a failed job names its
    // status and last error line.
    void wholeJobMemory()
    {
        SKIP_WHEN_MISSING(missingCommands({{QStringLiteral("/usr/bin/time"), QStringLiteral("time")}}));
        const Run r = run(script(QStringLiteral("wholejobmemory.sh")), {QStringLiteral("64x64x20")});
        QVERIFY2(r.status == 0, qPrintable(described(r)));
        const auto whole =
            matching(r.out, QStringLiteral("^whole job 64x64x20: ([0-9.]+) s \\(start ([0-9.]+), "
                                           "load ([0-9.]+), scan ([0-9.]+), save ([0-9.]+), "
                                           "quit ([0-9.]+)\\)$"));
        QVERIFY2(whole.size() == 1, qPrintable(described(r)));
        double stages = 0;
        for (int k = 2; k <= 6; ++k)
            stages += number(whole[0], k);
        QVERIFY2(number(whole[0], 1) > 0 && std::abs(stages - number(whole[0], 1)) < 0.03, qPrintable(r.out));
        const auto peak =
            matching(r.out, QStringLiteral("^peak ([0-9.]+) GB for [0-9.]+ GB of samples \\([0-9.]+x\\)$"));
        QVERIFY2(peak.size() == 1 && number(peak[0], 1) > 0, qPrintable(r.out));
        QCOMPARE(
            matching(r.out, QStringLiteral("^processor time [0-9.]+ s \\(user and system, all threads\\)"))
                .size(),
            1);

        checkFailedJobSaysWhy(script(QStringLiteral("wholejobmemory.sh")), {QStringLiteral("64x64x20")}, {});
    }

    // One run of each: the program's seconds as wholejobmemory.sh gives them, the numpy script's, which gives
    // back the example's fractions, their medians and ratio, and the warm session's repetitions.
    void compareNumpy()
    {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QStringLiteral("import numpy, tifffile")});
        const bool imports =
            probe.waitForFinished() && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        SKIP_WHEN_MISSING(
            imports ? QString()
                    : QStringLiteral("missing: numpy or tifffile for /usr/bin/python3 (python3-numpy, "
                                     "python3-tifffile); tools/install-deps.sh installs them"));
        const QMap<QString, QString> once{{QStringLiteral("RUNS"), QStringLiteral("1")}};
        const Run r = run(script(QStringLiteral("comparenumpy.sh")), {QStringLiteral("64x64x20")}, once);
        QVERIFY2(r.status == 0, qPrintable(described(r)));
        const auto runs =
            matching(r.out, QStringLiteral("^run 1: Quillomark ([0-9.]+) s \\(whole job 64x64x20: .*\\); "
                                           "numpy ([0-9.]+) s \\(largest miss of lcf-0: ([0-9.e+-]+)\\)$"));
        QVERIFY2(runs.size() == 1, qPrintable(described(r)));
        QVERIFY2(number(runs[0], 3) < 0.01, qPrintable(runs[0].captured(0)));
        const auto medians =
            matching(r.out, QStringLiteral("^64x64x20, median of 1: Quillomark ([0-9.]+) s, numpy "
                                           "([0-9.]+) s, numpy / Quillomark ([0-9.]+)$"));
        QVERIFY2(medians.size() == 1, qPrintable(r.out));
        const double q = number(medians[0], 1), n = number(medians[0], 2);
        QVERIFY2(std::abs(q - number(runs[0], 1)) < 0.006 && std::abs(n - number(runs[0], 2)) < 0.006 &&
                     q > 0,
                 qPrintable(r.out));
        QVERIFY2(std::abs(number(medians[0], 3) - n / q) < 0.01 + 0.01 * n / q, qPrintable(r.out));
        QCOMPARE(matching(r.out, QStringLiteral("^warm numpy session .*: [0-9.]+ s$")).size(), 1);
        QCOMPARE(
            matching(r.out, QStringLiteral("^  [0-9.]+ s \\(load [0-9.]+, normalise and fit [0-9.]+, save "
                                           "[0-9.]+\\)$"))
                .size(),
            4);

        checkFailedJobSaysWhy(script(QStringLiteral("comparenumpy.sh")), {QStringLiteral("64x64x20")}, once);
    }

    // The main window captured under a virtual display once the example's script has saved its maps.
    void screenshot()
    {
        SKIP_WHEN_MISSING(missingCommands({{QStringLiteral("xvfb-run"), QStringLiteral("xvfb")},
                                           {QStringLiteral("xauth"), QStringLiteral("xauth")},
                                           {QStringLiteral("xdotool"), QStringLiteral("xdotool")},
                                           {QStringLiteral("import"), QStringLiteral("imagemagick")}}));
        const QString out = QDir::current().filePath(QStringLiteral("main-window.png"));
        const Run r = run(script(QStringLiteral("screenshot.sh")), {out},
                          {{QStringLiteral("WAIT"), QStringLiteral("120")}});
        QVERIFY2(r.status == 0 && r.out.contains(QStringLiteral("Written: ") + out),
                 qPrintable(described(r)));
        QVERIFY2(!r.out.contains(QStringLiteral("did not save its maps")), qPrintable(described(r)));
        const QImage shot(out);
        QVERIFY(!shot.isNull());
        // The whole main window, within the virtual screen of 1920 x 1280.
        QVERIFY2(shot.width() >= 640 && shot.height() >= 480 && shot.width() <= 1920 && shot.height() <= 1280,
                 qPrintable(QStringLiteral("%1 x %2").arg(shot.width()).arg(shot.height())));
        QVERIFY(colours(shot) >= 16);
    }

    // perf records the scan stage of a small whole job and lists where its time went.
    void profileScan()
    {
        SKIP_WHEN_MISSING(missingCommands({{QStringLiteral("perf"), QStringLiteral("linux-perf")}}));
        const Run probe =
            run(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("-q"), QStringLiteral("-o"),
                                         QStringLiteral("probe.data"), QStringLiteral("true")});
        SKIP_WHEN_MISSING(probe.status == 0 ? QString()
                                            : QStringLiteral("perf may not record here: ") + probe.err);

        const QString data = QDir::current().filePath(QStringLiteral("scan.perf.data"));
        const Run r = run(script(QStringLiteral("profilescan.sh")), {data},
                          {{QStringLiteral("SIZE"), QStringLiteral("64x64x20")}});
        QVERIFY2(r.status == 0, qPrintable(described(r)));
        QVERIFY2(!matching(r.out, QStringLiteral("^BM_WholeJob/1/.* fit_threads=1 ")).isEmpty(),
                 qPrintable(r.out));
        QVERIFY(QFileInfo(data).size() > 0);
        const auto rows = matching(r.out, QStringLiteral("^ +[0-9.]+% +\\[[.k]\\] +(\\S.*)$"));
        QVERIFY2(rows.size() >= 5, qPrintable(r.out));
        // Recording was on during the scan: its fitting and normalisation are among the functions.
        QVERIFY2(
            !matching(r.out, QStringLiteral("LcfEngine|AnalyzeProc|EdgeNormalization|VictLine")).isEmpty(),
            qPrintable(r.out));
    }

    // Two limits: one under which not even the libraries load, and one the sanitizer build's reserved shadow
    // fits under with room to spare, where the job saves every file. An earlier build's program and
    // window-job (the current build's window, its own steps) run it.
    void asSweep()
    {
        const QString low = QStringLiteral("100"), high = QString::number(qint64(64) << 20); // 64 TiB in MiB
        const Run r =
            run(script(QStringLiteral("assweep.sh")), {low, high, QString::number(high.toLongLong() - 100)},
                {{QStringLiteral("PROGRAMS"), QStringLiteral("Quillomark-1005 tools/window-job")},
                 {QStringLiteral("SIZE"), QStringLiteral("16x16x41")},
                 {QStringLiteral("TIMEOUT"), QStringLiteral("120")}});
        QVERIFY2(r.status == 0, qPrintable(described(r)));
        // The verdict says the rest: "ok" is exit code 0 with every file saved and nothing refused.
        QStringList seen;
        for (const auto &m :
             matching(r.out, QStringLiteral("^(\\S+) +(\\d+) (yes|no) +\\S+ +\\d+ +\\d+ +\\d+  "
                                            "(.*\\S) +(ok|refused|no start|not run|FAULT)$")))
            seen << QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5)}
                        .join(QLatin1Char('|'));
        QStringList expected;
        for (const QString &p : {QStringLiteral("Quillomark-1005"), QStringLiteral("tools/window-job")}) {
            expected << QStringLiteral("%1|%2|no|none|not run").arg(p, low)
                     << QStringLiteral("%1|%2|yes|all|ok").arg(p, high);
            QVERIFY2(r.out.contains(QStringLiteral("%1 starts from %2 MiB").arg(p, high)), qPrintable(r.out));
        }
        QCOMPARE(seen, expected);
        QVERIFY2(r.out.endsWith(QStringLiteral("faults: 0\n")), qPrintable(r.out));
    }

    // make-example writes the example and names this tree's program; window-job runs its script, then "Save
    // Each Spectrum": one normalised spectrum per pixel, about -1 before the edge and 0 after it.
    void windowJob()
    {
        const QString dir = QDir::current().filePath(QStringLiteral("my example"));
        const Run made = run(built(QStringLiteral("tools/make-example")), {dir});
        QVERIFY2(made.status == 0 &&
                     made.out.startsWith(QStringLiteral("Example written to ") + dir + QLatin1Char('\n')),
                 qPrintable(described(made)));
        QVERIFY2(made.out.contains(QDir::cleanPath(built(QStringLiteral("Quillomark"))) +
                                   QStringLiteral(" -e -b ")),
                 qPrintable(made.out));

        QFile quitting(dir + QStringLiteral("/example-quit.bat"));
        QVERIFY(QFile::copy(dir + QStringLiteral("/example.bat"), quitting.fileName()));
        QVERIFY(quitting.open(QIODevice::Append));
        quitting.write("quit\n");
        quitting.close();
        const QString each = QDir::current().filePath(QStringLiteral("each.dat"));
        const Run r = run(built(QStringLiteral("tools/window-job")), {quitting.fileName(), each});
        QVERIFY2(r.status == 0, qPrintable(described(r)));

        const QStringList lines = qmk::test::textLines(each);
        const int side = 64, images = 60;
        QVERIFY2(lines.size() == 7 + side * side + 1, qPrintable(QString::number(lines.size())));
        QCOMPARE(lines[0], QStringLiteral("# Quillomark Save Normalized Xafs Spectra 1.0"));
        QCOMPARE(lines[3], QStringLiteral("# Full Width, Height      : 64 64"));
        QCOMPARE(lines[6], QStringLiteral("# End of Header"));
        for (int k = 0; k < side * side; ++k) {
            const QStringList v = lines[7 + k].split(QLatin1Char(' '));
            QVERIFY2(v.size() == 3 + 2 * images, qPrintable(lines[7 + k].left(80)));
            QVERIFY2(v[0].toInt() == k % side && v[1].toInt() == k / side, qPrintable(lines[7 + k].left(80)));
            QVERIFY2(std::abs(v[4].toDouble() + 1) < 0.01 && std::abs(v.last().toDouble()) < 0.01,
                     qPrintable(lines[7 + k].left(80)));
        }
    }

    // Every picture it says it wrote is there and shows something.
    void renderPanels()
    {
        const QString scan = qmk::test::sharedDataFile(QStringLiteral("PFBL12C_2005.dat"));
        if (scan.isEmpty())
            QSKIP("the shared scan file is absent");
        const QString out = QDir::current().filePath(QStringLiteral("panels"));
        const Run r = run(built(QStringLiteral("tools/render-panels")), {out, scan});
        QVERIFY2(r.status == 0 && !r.out.contains(QStringLiteral("FAILED")), qPrintable(described(r)));
        QStringList written;
        for (const auto &m : matching(r.out, QStringLiteral("^wrote (.*)$")))
            written << QFileInfo(m.captured(1)).fileName();
        QVERIFY2(!written.isEmpty(), qPrintable(r.out));
        written.sort();
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), written);
        for (const QString &name : written) {
            const QImage image(out + QLatin1Char('/') + name);
            QVERIFY2(!image.isNull() && colours(image) > 2, qPrintable(name));
        }
    }

    // The edge tables the script writes from xraylib are the committed ones, byte for byte.
    void genEdgeTables()
    {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QStringLiteral("import xraylib")});
        const bool imports =
            probe.waitForFinished() && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        SKIP_WHEN_MISSING(imports ? QString()
                                  : QStringLiteral("missing: xraylib for /usr/bin/python3 (python3-xraylib); "
                                                   "tools/install-deps.sh installs it"));
        const QString out = QDir::current().filePath(QStringLiteral("tables"));
        QVERIFY(QDir().mkpath(out));
        const Run r =
            run(QStringLiteral("/usr/bin/python3"), {script(QStringLiteral("gen-edge-tables.py")), out});
        QVERIFY2(r.status == 0, qPrintable(described(r)));
        for (const char *name : {"Victoreen1.txt", "xray-KLIII.txt"}) {
            QFile written(out + QLatin1Char('/') + name);
            QFile committed(kSource + QStringLiteral("/resources/") + name);
            QVERIFY(written.open(QIODevice::ReadOnly) && committed.open(QIODevice::ReadOnly));
            QVERIFY2(written.readAll() == committed.readAll(), name);
        }
    }

    // Written into an empty folder, the derived forms are the committed ones; --check names one that is not.
    void deriveForms()
    {
        const QString builds = QDir::current().filePath(QStringLiteral("builds"));
        const QString tool = built(QStringLiteral("tools/derive-forms"));
        const Run r = run(tool, {kSource + QStringLiteral("/forms"), builds});
        QVERIFY2(r.status == 0, qPrintable(described(r)));
        QStringList expected;
        for (const derivedforms::Derivation &d : derivedforms::derivations())
            expected << QStringLiteral("%1/%2/%3").arg(builds, d.build, d.form);
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        for (const derivedforms::Derivation &d : derivedforms::derivations()) {
            QFile written(QStringLiteral("%1/%2/%3").arg(builds, d.build, d.form));
            QFile committed(QStringLiteral("%1/builds/%2/%3").arg(kSource, d.build, d.form));
            QVERIFY(written.open(QIODevice::ReadOnly) && committed.open(QIODevice::ReadOnly));
            QVERIFY2(written.readAll() == committed.readAll(), qPrintable(written.fileName()));
        }

        QFile stale(expected.last());
        QVERIFY(stale.open(QIODevice::Append));
        stale.write("\n");
        stale.close();
        const Run check = run(tool, {QStringLiteral("--check"), kSource + QStringLiteral("/forms"), builds});
        QVERIFY2(check.status == 1 && check.err.count(QStringLiteral(" is not what ")) == 1 &&
                     check.err.contains(expected.last() + QStringLiteral(" is not what ")),
                 qPrintable(described(check)));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    TestToolRuns tc;
    const int code = qmk::test::exitCode(QTest::qExec(&tc, argc, argv));
    return code == 0 && g_toolMissing ? QMK_TEST_SKIP_CODE : code;
}

#include "toolruns.moc"
