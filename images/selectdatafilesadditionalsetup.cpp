#include "images/selectdatafilesadditionalsetup.h"

#include "core/fieldvalue.h"
#include "core/numbers.h"
#include "ui_SelectDataFilesAdditionalSetup.h"

SelectDataFilesAdditionalSetup::SelectDataFilesAdditionalSetup(QWidget *parent)
    : QFrame(parent), ui(std::make_unique<Ui_SelectDataFilesAdditionalSetup>())
{
    ui->setupUi(this);
    connect(ui->SetDA, &QPushButton::clicked, this, &SelectDataFilesAdditionalSetup::setDarkArea);
    connect(ui->ClearDA, &QPushButton::clicked, this, &SelectDataFilesAdditionalSetup::clearDarkArea);
    // No list configured is nothing to open; the configured one is read once for every place that takes it.
    const ConfiguredErrPoints configured = configuredErrPoints();
    if (!configured.name.isEmpty())
        takeList(configured.loaded, configured.list, configured.name);
    connect(ui->SelectErrPsDef, &QPushButton::clicked, this, [this] { errPsFileDialog.show(); });
    connect(ui->UseErrPs, &QCheckBox::toggled, this, &SelectDataFilesAdditionalSetup::toggledUseErrPs);
}

SelectDataFilesAdditionalSetup::~SelectDataFilesAdditionalSetup() = default;

std::unique_ptr<QFileDialog> SelectDataFilesAdditionalSetup::makeErrPsFileDialog()
{
    auto d = std::make_unique<QFileDialog>();
    d->setOption(QFileDialog::DontUseNativeDialog);
    connect(d.get(), &QFileDialog::fileSelected, this, &SelectDataFilesAdditionalSetup::errPsDefSelected);
    return d;
}

void SelectDataFilesAdditionalSetup::errPsDefSelected(QString fname)
{
    // Read aside and published in one assignment, with the use flag of the box already set: a loader
    // copying the list meanwhile never sees it in use against the box.
    ErrPoints loaded;
    const bool read = loaded.load(fname, false);
    takeList(read, loaded, fname);
}

void SelectDataFilesAdditionalSetup::takeList(bool read, ErrPoints loaded, const QString &fname)
{
    if (read) {
        loaded.use = ui->UseErrPs->isChecked();
        errPoints = loaded;
        ui->ErrPsFile->setText(fname);
    } else {
        errPoints = ErrPoints();
        ui->ErrPsFile->clear();
    }
}

void SelectDataFilesAdditionalSetup::toggledUseErrPs(bool f)
{
    errPoints.use = f;
}

QString SelectDataFilesAdditionalSetup::areaText(const QRectF &area)
{
    return QString("(%1,%2)-(%3,%4)")
        .arg(truncToInt(area.x()))
        .arg(truncToInt(area.y()))
        .arg(truncToInt(area.x() + area.width()))
        .arg(truncToInt(area.y() + area.height()));
}

void SelectDataFilesAdditionalSetup::darkArea(QRectF area)
{
    ui->DarkArea->setText(areaText(area));
}
