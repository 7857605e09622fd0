// The energy set-up window of a stack: the fields a user types (start, step, end, number of points, the
// file-name pattern and its factor), the source and spacing buttons, and a reference file of Bragg angles
// picked in its dialog or named by a batch command; then the energy it gives files as they arrive.
//
// The input is the typed part, a line "%%%", and the reference file. The typed part's first line chooses
// the buttons by its first bytes (source, spacing, display unit, dialog or command); its further lines are
// typed into Start, Delta, End, NumOfPoints, Pattern and Factor in that order, each finished as by the Tab
// key, and the last is the name of the arriving file. Every energy given must be a finite number.

#include "fuzz/fuzzsupport.h"

#include "images/eofsetup.h"
#include "ui_EngOfFilesSetup.h"

#include <QByteArray>
#include <QLineEdit>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

unsigned char byteAt(const QByteArray &bytes, int i)
{
    return i < bytes.size() ? static_cast<unsigned char>(bytes.at(i)) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qmk::fuzz::initApp(true);
    const QList<QByteArray> parts = qmk::fuzz::inputParts(data, size, 2);
    const QByteArray &typed = parts[0];
    const QByteArray &refFile = parts[1];
    const QString path =
        qmk::fuzz::writeInput(QStringLiteral("reference.dat"),
                              reinterpret_cast<const uint8_t *>(refFile.constData()), size_t(refFile.size()));
    const QList<QByteArray> lines = typed.split('\n');
    const QByteArray choice = lines.value(0);

    EOFSetup setup;
    QLineEdit *const fields[] = {setup.ui->Start,       setup.ui->Delta,   setup.ui->End,
                                 setup.ui->NumOfPoints, setup.ui->Pattern, setup.ui->Factor};
    constexpr int kFields = int(sizeof fields / sizeof fields[0]);
    for (int i = 0; i < kFields && i + 1 < lines.size(); ++i) {
        fields[i]->setText(QString::fromUtf8(lines.at(i + 1)));
        emit fields[i]->editingFinished();
    }
    const QString fileName = QString::fromUtf8(lines.value(kFields + 1));

    // The reference file replaces the list only when it is read; the dialog leaves the source as it is.
    if (byteAt(choice, 3) % 2 == 0)
        setup.refFileSelected(path);
    else
        setup.useRefFile(path);
    const unsigned char source = byteAt(choice, 0) % 4;
    if (source == 0)
        setup.ui->FromFileName->setChecked(true);
    else if (source == 1)
        setup.ui->FromFileNum->setChecked(true);
    else if (source == 2)
        setup.ui->FromRefFile->setChecked(true);
    (byteAt(choice, 1) % 2 ? setup.ui->EvenInEnergy : setup.ui->EvenInAngle)->setChecked(true);
    // -1 is a list with no item chosen.
    setup.ui->DisplayUnit->setCurrentIndex(int(byteAt(choice, 2) % 4) - 1);

    const int count = setup.refEnergies.size();
    for (const int i : {0, 1, std::max(count - 1, 0), count, count + 1, 1 << 20}) {
        const double e = setup.energyOf(fileName, i);
        if (!std::isfinite(e)) {
            std::fprintf(stderr, "File %d was given the energy %g\n", i, e);
            std::abort();
        }
    }
    qmk::fuzz::deliverPostedEvents();
    return 0;
}
