#include "core/checkedfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

bool fileNameGiven(const QString &fileName)
{
    if (!fileName.isEmpty())
        return true;
    qDebug() << "No file name: nothing is written";
    return false;
}

bool writtenInPlace(const QString &fileName)
{
    const QFileInfo existing(fileName);
    return existing.exists() && !existing.isFile() && !existing.isDir();
}

CheckedFile::CheckedFile(const QString &fileName) : m_name(fileName) {}

// A QSaveFile that was not committed removes what it wrote.
CheckedFile::~CheckedFile() = default;

bool CheckedFile::open(const char *cannotOpen, QIODevice::OpenMode mode)
{
    if (!fileNameGiven(m_name))
        return false;
    if (writtenInPlace(m_name))
        m_file = std::make_unique<QFile>(m_name);
    else
        m_file = std::make_unique<QSaveFile>(m_name);
    if (m_file->open(mode))
        return true;
    if (cannotOpen)
        qDebug() << cannotOpen << m_name;
    m_file.reset();
    return false;
}

QIODevice &CheckedFile::device()
{
    return *m_file;
}

bool CheckedFile::commit()
{
    if (!m_file || !m_file->isOpen())
        return false;
    // QSaveFile::commit() reports success when the disk refuses only the bytes of its final flush; so the
    // flush is made and checked here first.
    bool ok =
        m_file->error() == QFileDevice::NoError && m_file->flush() && m_file->error() == QFileDevice::NoError;
    QString reason = m_file->errorString();
    if (auto *save = qobject_cast<QSaveFile *>(m_file.get())) {
        if (!ok)
            save->cancelWriting();
        if (!save->commit() && ok) {
            ok = false;
            reason = save->errorString();
        }
    } else {
        m_file->close();
        if (ok && m_file->error() != QFileDevice::NoError) {
            ok = false;
            reason = m_file->errorString();
        }
    }
    if (!ok)
        qDebug() << "Can't write" << m_name << reason;
    return ok;
}

bool writeTextFile(const QString &fileName, const char *cannotOpen,
                   const std::function<void(QTextStream &)> &fill)
{
    CheckedFile file(fileName);
    if (!file.open(cannotOpen, QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file.device());
    fill(out);
    out.flush();
    return file.commit();
}
