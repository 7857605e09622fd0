#include "tools/exampledata.h"

#include "analysis/fitcore.h"
#include "analysis/fitrequests.h"
#include "batch/batchkeywords.h"
#include "batch/cmdline.h"
#include "core/xafsspectrum.h"
#include "images/energyrule.h"
#include "images/tiffdata.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>

using namespace qmk;

namespace {

// What the analysis of the example must give back: the LCF coefficients against the known fractions.
constexpr double kFractionTolerance = 0.005;

// The commands of a script as the interpreter sends them: comment and empty lines left out.
QVector<CmdLine> scriptCommands(const QString &path)
{
    QVector<CmdLine> cmds;
    for (const QString &l : qmk::test::textLines(path)) {
        CmdLine c;
        c.line = l;
        c.parse(l);
        if (!c.text.isEmpty())
            cmds.append(c);
    }
    return cmds;
}

QVector<CmdLine> commandsOf(const QVector<CmdLine> &cmds, BatchCommand which)
{
    QVector<CmdLine> found;
    for (const CmdLine &c : cmds)
        if (batchCommand(c, Build::current()) == which)
            found.append(c);
    return found;
}

// The last argument i of a command of the script, as the widget it sets would end up.
QString lastArg(const QVector<CmdLine> &cmds, BatchCommand which, int i = 0)
{
    const QVector<CmdLine> found = commandsOf(cmds, which);
    return found.isEmpty() ? QString() : found.last().arg(i);
}

// The files a pattern load names: the directory argument pasted in front of the matching names.
QStringList patternFiles(const CmdLine &load)
{
    const QString dir = load.arg(1);
    QStringList names = QDir(dir).entryList(load.args.mid(2), QDir::Files | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    for (QString &n : names)
        n.prepend(dir);
    return names;
}

// A stack loaded as the program loads it, each image given its energy by the script's name rule.
struct Stack {
    QVector<TiffData *> images;
    ~Stack() { deleteTiffDataList(images); }
    bool load(const QStringList &files, const EnergyRule &rule)
    {
        for (int i = 0; i < files.size(); ++i) {
            auto *t = new TiffData;
            images.append(t);
            if (!t->load(files[i], nullptr))
                return false;
            t->energy = energyOfFile(rule, files[i], i);
        }
        return true;
    }
};

// The row's base-line mode as the reference row reads its Victoreen argument: Victoreen (0) for an
// empty argument, "VIC" in any case or a positive integer, straight lines (1) otherwise.
int baseLineMode(const QString &vic)
{
    return vic.isEmpty() || vic.toUpper() == QLatin1String("VIC") || vic.toInt() > 0 ? 0 : 1;
}

} // namespace

class TestMakeExample : public qmk::test::TempDirTest {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_dir; // the example, written once for every test
    QVector<CmdLine> m_cmds;

    QString path(const char *name) const { return m_dir + QLatin1Char('/') + QLatin1String(name); }

    EnergyRule nameRule(bool i1) const
    {
        EnergyRule r;
        r.source = EnergyRule::Source::FileName;
        r.pattern = lastArg(m_cmds, i1 ? BatchCommand::EngByNameRegExpI1 : BatchCommand::EngByNameRegExpI0);
        r.factor = lastArg(m_cmds, i1 ? BatchCommand::EngByNameFactorI1 : BatchCommand::EngByNameFactorI0)
                       .toDouble();
        return r;
    }

    QStringList stackFiles(bool i1) const
    {
        const QVector<CmdLine> loads =
            commandsOf(m_cmds, i1 ? BatchCommand::LoadI1FilesOfPattern : BatchCommand::LoadI0FilesOfPattern);
        return loads.isEmpty() ? QStringList() : patternFiles(loads.last());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // A blank in the path: the script must quote what it names.
        m_dir = m_root.path() + QStringLiteral("/my example");
        QString error;
        QVERIFY2(example::writeExample(m_dir, error), qPrintable(error));
        m_cmds = scriptCommands(path(example::kScript));
        QVERIFY(!m_cmds.isEmpty());
    }

    // Every line the interpreter sends is a command the executor knows, in every build, and takes no
    // trailing comment (a '#' after a command is an argument); what the script names exists.
    void scriptNamesWhatExists()
    {
        for (const QString &l : qmk::test::textLines(path(example::kScript)))
            QVERIFY2(l.startsWith(QLatin1Char('#')) || !l.contains(QLatin1Char('#')), qPrintable(l));
        for (Build b : kAllBuilds)
            for (const CmdLine &c : m_cmds)
                QVERIFY2(batchCommand(c, b) != BatchCommand::Unknown, qPrintable(c.line));

        for (BatchCommand load : {BatchCommand::LoadI1FilesOfPattern, BatchCommand::LoadI0FilesOfPattern}) {
            const QVector<CmdLine> loads = commandsOf(m_cmds, load);
            QCOMPARE(loads.size(), 1);
            QCOMPARE(loads[0].arg(0).toUpper(), QStringLiteral("NEW"));
            QVERIFY2(loads[0].arg(1).endsWith(QLatin1Char('/')), qPrintable(loads[0].arg(1)));
            QCOMPARE(patternFiles(loads[0]).size(), example::stackEnergies().size());
        }
        const QVector<CmdLine> refs = commandsOf(m_cmds, BatchCommand::AnalyzerSetLCFStd);
        QCOMPARE(refs.size(), 2);
        for (int i = 0; i < refs.size(); ++i) {
            QCOMPARE(refs[i].arg(0).toInt(), i);
            QCOMPARE(refs[i].arg(1), QStringLiteral("1"));
            QVERIFY2(QFileInfo(refs[i].arg(3)).isFile(), qPrintable(refs[i].arg(3)));
            QCOMPARE(baseLineMode(refs[i].arg(4)), 1); // straight lines, as the references were made
        }
        for (const CmdLine &save : commandsOf(m_cmds, BatchCommand::SaveData))
            QVERIFY2(QFileInfo(save.arg(0)).dir().exists(), qPrintable(save.arg(0)));
        QCOMPARE(lastArg(m_cmds, BatchCommand::SetBandW), QStringLiteral("0"));
        QCOMPARE(lastArg(m_cmds, BatchCommand::SetBandH), QStringLiteral("0"));
    }

    // The name rule the script sets gives both stacks the same rising energies, 8900 to 9100 eV and
    // 1 eV apart across the edge; the images are 16-bit with I0 near 30000 counts; all of it is small.
    void stacksAndEnergies()
    {
        const QStringList i1Files = stackFiles(true), i0Files = stackFiles(false);
        QCOMPARE(i1Files.size(), 60);
        QCOMPARE(i0Files.size(), 60);
        Stack i1, i0;
        QVERIFY(i1.load(i1Files, nameRule(true)));
        QVERIFY(i0.load(i0Files, nameRule(false)));
        for (int i = 0; i < 60; ++i) {
            QCOMPARE(i1.images[i]->energy, i0.images[i]->energy);
            QCOMPARE(i1.images[i]->energy, example::stackEnergies().at(i));
            if (i > 0)
                QVERIFY(i1.images[i]->energy > i1.images[i - 1]->energy);
            const double e = i1.images[i]->energy;
            if (e >= 8975 && e <= 8995)
                QCOMPARE(e - i1.images[i - 1]->energy, 1.0);
            for (const Stack *s : {&i1, &i0}) {
                QCOMPARE(s->images[i]->width, example::kWidth);
                QCOMPARE(s->images[i]->height, example::kHeight);
            }
            QVERIFY(i0.images[i]->min > 20000 && i0.images[i]->max < 32000);
            QVERIFY(i1.images[i]->min > 3000 && i1.images[i]->max < i0.images[i]->max);
        }
        QCOMPARE(i1.images.first()->energy, 8900.0);
        QCOMPARE(i1.images.last()->energy, 9100.0);

        qint64 bytes = 0;
        for (QDirIterator it(m_dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            it.next();
            bytes += it.fileInfo().size();
        }
        QVERIFY2(bytes < 2 * 1024 * 1024, qPrintable(QString::number(bytes)));
    }

    // Each pixel's spectrum ln(I0 / I1), normalised as the main window does and fitted against the two
    // references as the script sets them, gives back the fraction map the stack was made from.
    void lcfRecoversFractions_data()
    {
        QTest::addColumn<bool>("suggest");
        QTest::newRow("no edge suggestion") << false;
        QTest::newRow("Cu K edge suggested") << true;
    }

    void lcfRecoversFractions()
    {
        QFETCH(bool, suggest);
        SuggestElm sElm;
        sElm.useElm = suggest;

        QVector<QVector<double>> known;
        for (const QString &l : qmk::test::textLines(path(example::kFractionMap))) {
            if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
                continue;
            QVector<double> row;
            for (const QString &v : l.split(QLatin1Char(' ')))
                row.append(v.toDouble());
            QCOMPARE(row.size(), example::kWidth);
            known.append(row);
        }
        QCOMPARE(known.size(), example::kHeight);

        QVector<LcfRefSnapshot> refs;
        for (const CmdLine &c : commandsOf(m_cmds, BatchCommand::AnalyzerSetLCFStd)) {
            XafsSpectrum ref;
            ref.useShift = true;
            ref.shift = ref.dE = c.arg(2).toDouble();
            QVERIFY(ref.load(c.arg(3)));
            ref.normalizeIfData(baseLineMode(c.arg(4)));
            LcfRefSnapshot snap;
            snap.row = c.arg(0).toInt();
            snap.used = c.arg(1) == QLatin1String("1");
            snap.shift = ref.shift;
            snap.curves = lcfCurvesOf(ref, ref.shift);
            refs.append(snap);
        }

        Stack i1, i0;
        QVERIFY(i1.load(stackFiles(true), nameRule(true)));
        QVERIFY(i0.load(stackFiles(false), nameRule(false)));
        LcfEngine engine;
        LcfSampleArrays sample;
        LcfOutcome out;
        double worst = 0;
        for (int y = 0; y < example::kHeight; ++y) {
            for (int x = 0; x < example::kWidth; ++x) {
                Spectrum s;
                for (const TiffData *t : qAsConst(i1.images))
                    s.addPoint(t->energy, std::log(interpolatedSumAround(i0.images, t->energy, x, y, 0, 0) /
                                                   t->sumAround(x, y, 0, 0)));
                const XafsSpectrum xs(s, QStringLiteral("Body-AaP"), 1, 0, sElm);
                lcfSampleOf(xs, sample);
                engine.run(LcfMethod::Lcf, sample, refs, 0, 30000, out);
                QCOMPARE(out.coefs.size(), 2);
                const double f = known[y][x];
                worst = std::max({worst, std::fabs(out.coefs[0] - f), std::fabs(out.coefs[1] - (1 - f))});
                if (worst > kFractionTolerance)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): fractions %3 and %4 for %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(out.coefs[0])
                                         .arg(out.coefs[1])
                                         .arg(f)));
            }
        }
        qInfo("largest fraction error %g", worst);
    }

    // Another size: stacks of that many images of that size, energies rising from 8900 eV on the
    // references' 0.5 eV grid, the script's region and the fraction map over the whole image.
    void otherSize()
    {
        const example::Size size{24, 16, 30};
        const QString dir = tempPath() + QStringLiteral("/sized");
        QString error;
        QVERIFY2(example::writeExample(dir, error, size), qPrintable(error));
        const QVector<double> energies = example::stackEnergies(size.images);
        QCOMPARE(energies.size(), size.images);
        QCOMPARE(energies.first(), 8900.0);
        QVERIFY(energies.last() <= 9100.0);
        for (int i = 1; i < energies.size(); ++i) {
            QVERIFY(energies[i] > energies[i - 1]);
            QCOMPARE(std::fmod(energies[i] * 2, 1.0), 0.0);
        }
        const QVector<CmdLine> cmds = scriptCommands(dir + QLatin1Char('/') + example::kScript);
        const QVector<CmdLine> region = commandsOf(cmds, BatchCommand::SelectRegion);
        QCOMPARE(region.size(), 1);
        QCOMPARE(region[0].args.mid(0, 4), QStringList({"0", "0", "24", "16"}));
        for (BatchCommand load : {BatchCommand::LoadI1FilesOfPattern, BatchCommand::LoadI0FilesOfPattern}) {
            const QStringList files = patternFiles(commandsOf(cmds, load).value(0));
            QCOMPARE(files.size(), size.images);
            TiffData t;
            QVERIFY(t.load(files.last(), nullptr));
            QCOMPARE(t.width, size.width);
            QCOMPARE(t.height, size.height);
        }
        int rows = 0;
        for (const QString &l : qmk::test::textLines(dir + QLatin1Char('/') + example::kFractionMap)) {
            if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
                continue;
            QCOMPARE(l.split(QLatin1Char(' ')).size(), size.width);
            ++rows;
        }
        QCOMPARE(rows, size.height);
    }

    void parseSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("512x512x100") << QStringLiteral("512x512x100") << true;
        QTest::newRow("two numbers") << QStringLiteral("512x512") << false;
        QTest::newRow("not numbers") << QStringLiteral("axbxc") << false;
        QTest::newRow("side of 1") << QStringLiteral("1x512x100") << false;
        QTest::newRow("side too large") << QStringLiteral("16385x2x100") << false;
        QTest::newRow("one image") << QStringLiteral("512x512x1") << false;
    }

    void parseSize()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        example::Size size;
        QString error;
        QCOMPARE(example::parseSize(text, size, error), ok);
        QCOMPARE(error.isEmpty(), ok);
        if (ok) {
            QCOMPARE(size.width, 512);
            QCOMPARE(size.height, 512);
            QCOMPARE(size.images, 100);
        }
    }

    // The hint make-example closes with: each command runs as a POSIX shell reads it, paths with blanks
    // and quotes included. The first starts the program at the given path in English on the script; the
    // others, for a run without a screen, start it offscreen on a copy of the script that ends with quit. A
    // stub program records how it was started.
    void runHintCommandsRunInAShell()
    {
        const QString programDir = tempPath() + QStringLiteral("/the tree's build");
        QVERIFY(QDir().mkpath(programDir));
        const QString program = programDir + QStringLiteral("/Quillomark");
        const QString log = tempPath() + QStringLiteral("/started.txt");
        QFile stub(program);
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write(
            "#!/bin/sh\nprintf '%s|' \"$QT_QPA_PLATFORM\" \"$@\" >> \"$STUB_LOG\"\necho >> \"$STUB_LOG\"\n");
        stub.close();
        QVERIFY(stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner));

        const QString hint = example::runHint(m_dir, program);
        QStringList commands;
        for (const QString &line : hint.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("    ")))
                commands << line.trimmed();
        QCOMPARE(commands.size(), 3);
        for (const QString &command : commands) {
            QProcess sh;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.insert(QStringLiteral("STUB_LOG"), log);
            sh.setProcessEnvironment(env);
            sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
            QVERIFY(sh.waitForFinished());
            QVERIFY2(sh.exitStatus() == QProcess::NormalExit && sh.exitCode() == 0, qPrintable(command));
        }
        const QString copy = m_dir + QStringLiteral("/example-quit.bat");
        QCOMPARE(qmk::test::textLines(log),
                 (QStringList{QStringLiteral("|-e|-b|%1|-x|").arg(path(example::kScript)),
                              QStringLiteral("offscreen|-e|-b|%1|-x|").arg(copy), QString()}));
        QStringList script = qmk::test::textLines(path(example::kScript));
        QCOMPARE(script.takeLast(), QString());
        QCOMPARE(qmk::test::textLines(copy), (script + QStringList{QStringLiteral("quit"), QString()}));
    }

    // A folder the script cannot name, or one that cannot be made, is refused with its reason.
    void refusesFolders_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("reason");
        QTest::newRow("double quote") << QStringLiteral("a\"b") << QStringLiteral("double quote");
        QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("line break");
        QTest::newRow("below a file") << QStringLiteral("file/example") << QStringLiteral("Can't make");
    }

    void refusesFolders()
    {
        QFETCH(QString, sub);
        QFETCH(QString, reason);
        QFile blocker(tempPath() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        QVERIFY(!example::writeExample(tempPath() + QLatin1Char('/') + sub, error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!QFileInfo::exists(tempPath() + QStringLiteral("/a")));
    }
};

QMK_TEST_GUILESS_MAIN(TestMakeExample)
#include "tst_makeexample.moc"
