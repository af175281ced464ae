#pragma once
// Packs the settings files of one folder into one zip archive. GUI thread; lives for one
// export.
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The failure of a folder without a file to pack, marked for the catalogue (context
// "MainWindow").
inline constexpr const char *kNothingToPack = QT_TRANSLATE_NOOP("MainWindow", "there are no settings files to save");

class PackZip : public QObject
{
    Q_OBJECT

public:
    // srcDir and destDir end in "/". The archive is written to destDir + the folder's
    // name + ".zip", or to archivePath when one is given (the export passes the name the
    // user chose). It replaces a file there only once it is complete: a failed packing
    // leaves whatever was there before, and nothing else in destDir is touched; it is never
    // written through a link of another user's (core/files/exportfile). The archive holds the
    // account and password of the mail server: it is made readable by its owner alone.
    PackZip(const QString &srcDir, const QString &destDir, const QString &archivePath = QString());
    ~PackZip() override;

    // readFolder, then packRead.
    void packFolder();
    // Reads the settings files of the folder into memory; false, with failure() and
    // ZipError, when one could not be read. The export reads them while no writer of the
    // folder runs, and writes the archive after, when a slow target holds up no writer.
    bool readFolder();
    // The same beneath a folder already opened and judged, through its descriptor alone:
    // what is read is what stands in that folder, whatever takes its name meanwhile. A table
    // file's log that another program left is laid into it first (settleLeftLog); one another
    // program holds with changes in its log fails the read as busy.
    bool readFolder(class KeptFolder &folder);
    // Writes what readFolder read into the archive; ZipEnd or ZipError.
    void packRead();
    void failZip();
    // Why the last packFolder failed, in words for a box; "" after a success.
    QString failure() const { return failureText; }
    // After a success: that the archive may not survive a power cut, as its folder could not
    // be synced (ExportFile::notSyncedWarning); "" when it was.
    QString warning() const { return warningText; }

signals:
    void ZipEnd(QString fileresult);
    void ZipError();
    void Status(int o);

private:
    bool packInto(class QuaZip &zip);

    // A settings file as read: its name in the archive, its bytes, its time and mode.
    struct ReadFile
    {
        QString name;
        QByteArray data;
        QDateTime modified;
        QFileDevice::Permissions permissions;
    };
    QList<ReadFile> readFiles;

    QString savedDir;
    QString srcDir;
    QString destDir;
    QString zipPath;
    QString archivePath;
    QString failureText;
    QString warningText;
};
