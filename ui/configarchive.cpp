#include "ui/configarchive.h"

#include "core/base/clock.h"
#include "core/base/dialogs.h"
#include "core/base/helpers.h"
#include "core/base/logging.h"
#include "core/base/textformats.h"
#include "core/base/translation.h"
#include "core/files/paths.h"
#include "core/files/pathtrust.h"
#include "core/files/sqlutil.h"
#include "core/settings/paramfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/settings/settingssave.h"
#include "ui/packzip.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <optional>

namespace ConfigArchive {

namespace {

enum ConfigText {
    TitleText,
    ImportConfirmText,
    OpenCaptionText,
    FilterText,
    SaveCaptionText,
    RestoreConfirmText,
    OkText,
    CancelText,
    ConfigTextCount
};

const char *const kConfigSources[ConfigTextCount] = {
    QT_TRANSLATE_NOOP("MainWindow", "Parameter Settings"),
    QT_TRANSLATE_NOOP("MainWindow", "The current configuration will be lost if use this configuration file,confirm to continue?"),
    QT_TRANSLATE_NOOP("MainWindow", "Open"),
    QT_TRANSLATE_NOOP("MainWindow", "Configuration File(*.zip)"),
    QT_TRANSLATE_NOOP("MainWindow", "Save As"),
    QT_TRANSLATE_NOOP("MainWindow", "The current configuration will be lost if restore default configuration,confirm to continue?"),
    QT_TRANSLATE_NOOP("MainWindow", "OK"),
    QT_TRANSLATE_NOOP("MainWindow", "Cancel"),
};

// After an import that left numbers out; %1 the numbers, one a line.
const char *const kDroppedNumbersText = QT_TRANSLATE_NOOP(
    "MainWindow", "These SMS numbers were left out of the imported settings, as a number may not hold \"@\" or \"|\":\n%1");

// After an export; %1 the archive's path, %2 why it was not written.
const char *const kExportedText = QT_TRANSLATE_NOOP("MainWindow", "The settings were saved to %1.");
const char *const kNotExportedText = QT_TRANSLATE_NOOP("MainWindow", "The settings were not saved to %1: %2.");
// After an import that was refused; %1 the archive's path, %2 why.
const char *const kNotImportedText =
    QT_TRANSLATE_NOOP("MainWindow", "The settings were not imported from %1: %2. The settings are as they were.");
// Why, by ImportResult.
const char *const kNotReadableText = QT_TRANSLATE_NOOP("MainWindow", "the file could not be read");
const char *const kTooLargeText = QT_TRANSLATE_NOOP("MainWindow", "it is larger than a settings archive can be");
const char *const kUnsafeNameText = QT_TRANSLATE_NOOP(
    "MainWindow", "a file in it would land outside the settings folder, or its name is too long");
const char *const kSpecialEntryText = QT_TRANSLATE_NOOP(
    "MainWindow", "a file in it is a link or another special file, which a settings archive never holds");
const char *const kDamagedText = QT_TRANSLATE_NOOP("MainWindow", "it is not a zip archive, or it is damaged");
const char *const kWriteFailedText = QT_TRANSLATE_NOOP("MainWindow", "the settings folder could not be written");
const char *const kNotOwnTableText = QT_TRANSLATE_NOOP(
    "MainWindow", "a settings table in it is damaged, or holds something other than its table");
const char *const kInUseText =
    QT_TRANSLATE_NOOP("MainWindow", "another program is using a settings table; try again once it has closed it");
const char *const kNoSettingsText =
    QT_TRANSLATE_NOOP("MainWindow", "it holds none of the settings files (param.ini, smtprec.db, smsrec.db, schedule.db)");

const QString kBoxStyle = QStringLiteral("background-color: rgb(255, 255, 255);");
const QString kZipSuffix = QStringLiteral(".zip");

// Translated in the language of the catalogues installed now.
QString trMain(const char *source)
{
    return QCoreApplication::translate("MainWindow", source);
}

const char *importFailureText(ImportResult result)
{
    switch (result) {
    case ImportResult::NotReadable:
        return kNotReadableText;
    case ImportResult::TooLarge:
        return kTooLargeText;
    case ImportResult::UnsafeName:
        return kUnsafeNameText;
    case ImportResult::SpecialEntry:
        return kSpecialEntryText;
    case ImportResult::Damaged:
        return kDamagedText;
    case ImportResult::NoSettings:
        return kNoSettingsText;
    case ImportResult::NotOwnTable:
        return kNotOwnTableText;
    case ImportResult::InUse:
        return kInUseText;
    case ImportResult::WriteFailed:
    case ImportResult::Imported:
        break;
    }
    return kWriteFailedText;
}

// A box with the window's archive title and one OK button.
void tell(QWidget *window, const QString &title, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(window);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(icon);
    box.setStyleSheet(kBoxStyle);
    box.setStandardButtons(QMessageBox::Ok);
    dialogs().execMessageBox(box);
}

// Asks before the settings in force are overwritten or deleted: a warning, and Cancel holds
// the keyboard, so Enter alone loses nothing; Esc and closing the box cancel too.
bool confirmLoss(QWidget *window, const QStringList &configTexts, ConfigText question)
{
    QMessageBox box(window);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(configTexts.at(TitleText));
    box.setText(configTexts.at(question));
    box.setStyleSheet(kBoxStyle);
    const QPushButton *ok = box.addButton(configTexts.at(OkText), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(configTexts.at(CancelText), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    return dialogs().execMessageBox(box) == ok;
}

struct StagedEntry
{
    QString target;   // the path it lands at
    QString relative; // the same beneath the settings folder, "/" between names
    bool folder = false;
    QByteArray data;
};

// Linux takes 255 bytes for a name and 4096 for a path.
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxPathBytes = 4095;

// Whether the file system will take target as a name: checked for every entry before
// anything is written, as a name refused half-way through would leave a folder in part
// replaced.
bool nameFits(const QString &target)
{
    if (QFile::encodeName(target).size() > kMaxPathBytes)
        return false;
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (QFile::encodeName(part).size() > kMaxNameBytes)
            return false;
    }
    return true;
}

bool isInside(const QString &path, const QString &folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// The name as written in the archive: relative, "/" between folder names, and no way
// up. Anything else came from another system or from someone aiming outside.
bool isPlainEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

// A Unix packer keeps an entry's type and permissions in the high half of its external
// attributes. An archive of ours holds files and folders only; a link would be unpacked as
// a way out of the folder, and is never written as the file its data would make.
bool isFileOrFolderEntry(const QuaZipFileInfo64 &info)
{
    constexpr quint32 kTypeBits = 0170000;
    constexpr quint32 kFileType = 0100000;
    constexpr quint32 kFolderType = 0040000;
    const quint32 type = (info.externalAttr >> 16) & kTypeBits;
    return type == 0 || type == kFileType || type == kFolderType;
}

// Whether writing target stays in the folder once links already in it are followed:
// the deepest part of the path that exists decides where a write would land.
bool landsInside(const QString &target, const QString &folder, const QString &canonicalFolder)
{
    QString probe = target;
    while (probe != folder) {
        const QFileInfo fi(probe);
        if (fi.isSymLink() || fi.exists()) {
            const QString resolved = fi.canonicalFilePath();
            return !resolved.isEmpty() && !canonicalFolder.isEmpty()
                && (resolved == canonicalFolder || isInside(resolved, canonicalFolder));
        }
        const QString up = fi.path();
        if (up == probe)
            return false;
        probe = up;
    }
    return true;
}

// The whole archive file in bytes; why not, when it is no regular file within the bound that
// reads whole.
std::optional<ImportResult> readArchiveBytes(const QString &archiveFile, QBuffer *bytes)
{
    const QFileInfo file(archiveFile);
    if (!file.isFile())
        return ImportResult::NotReadable;
    if (file.size() > kMaxArchiveBytes)
        return ImportResult::TooLarge;
    QFile source(archiveFile);
    if (!source.open(QIODevice::ReadOnly))
        return ImportResult::NotReadable;
    bytes->setData(source.readAll());
    if (source.error() != QFileDevice::NoError)
        return ImportResult::NotReadable;
    return std::nullopt;
}

// Why an entry refuses the whole archive by what it is or where it would land: a link or
// another special file, or a name that leads outside the settings folder.
std::optional<ImportResult> refusedEntry(const QuaZipFileInfo64 &info, const QString &target, const QString &folder,
                                         const QString &canonicalFolder)
{
    const bool isFolder = info.name.endsWith(QLatin1Char('/'));
    if (!isFileOrFolderEntry(info)) {
        qCWarning(lcUi) << "archive entry is a link or another special file:" << info.name;
        return ImportResult::SpecialEntry;
    }
    if (!isPlainEntryName(info.name) || !(isInside(target, folder) || (isFolder && target == folder))
        || !landsInside(target, folder, canonicalFolder)) {
        qCWarning(lcUi) << "archive entry would land outside the settings folder:" << info.name;
        return ImportResult::UnsafeName;
    }
    return std::nullopt;
}

// The content of zip's current entry, info, in data; false when it is damaged or not as long
// as it says.
bool readEntryData(QuaZip &zip, const QuaZipFileInfo64 &info, QByteArray *data)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly)) {
        qCWarning(lcUi) << "cannot open archive entry" << info.name << entry.getZipError();
        return false;
    }
    // One byte beyond the stated size shows an entry that is longer than it says.
    *data = entry.read(qint64(info.uncompressedSize) + 1);
    entry.close();
    if (data->size() != qint64(info.uncompressedSize) || entry.getZipError() != UNZ_OK) {
        qCWarning(lcUi) << "archive entry damaged:" << info.name << entry.getZipError();
        return false;
    }
    return true;
}

// An import writes the settings files and nothing else: notes, folders and files of another
// program that an archive holds beside them are left out.
void leaveOutOtherFiles(QList<StagedEntry> &entries)
{
    const QStringList settingsFiles = settingsFileNames();
    entries.removeIf([&settingsFiles](const StagedEntry &entry) {
        if (!entry.folder && settingsFiles.contains(entry.relative))
            return false;
        qCInfo(lcUi) << "archive entry left out, it is no settings file:" << entry.relative;
        return true;
    });
}

ImportResult readArchive(const QString &archiveFile, const QString &paramDir,
                         QList<StagedEntry> &entries)
{
    // Read from memory: the unzipper reads a damaged header byte by byte past the end
    // of the file, and each of those reads from the file would be a system call, which
    // made a few hundred damaged bytes take seconds.
    QBuffer bytes;
    if (const std::optional<ImportResult> unread = readArchiveBytes(archiveFile, &bytes))
        return *unread;
    QuaZip zip(&bytes);
    if (!zip.open(QuaZip::mdUnzip)) {
        qCWarning(lcUi) << "not a readable zip archive:" << archiveFile << zip.getZipError();
        return ImportResult::Damaged;
    }
    const int count = zip.getEntriesCount();
    if (count < 0)
        return ImportResult::Damaged;
    if (count > kMaxEntries) {
        qCWarning(lcUi) << "archive has too many entries:" << archiveFile << count;
        return ImportResult::TooLarge;
    }
    if (count == 0) {
        qCWarning(lcUi) << "archive holds none of the settings files:" << archiveFile;
        return ImportResult::NoSettings;
    }

    const QString folder = QDir::cleanPath(paramDir);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    QMap<QString, qsizetype> byTarget; // a later entry of the same name wins
    qint64 total = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return ImportResult::Damaged;
        const QString name = info.name;
        const QString target = QDir::cleanPath(folder + QLatin1Char('/') + name);
        const bool isFolder = name.endsWith(QLatin1Char('/'));
        if (const std::optional<ImportResult> refused = refusedEntry(info, target, folder, canonicalFolder))
            return *refused;
        // The program's own names of a save under way: the next start would take one for
        // what a stop left, and complete or remove it.
        if (!isFolder && isShortLivedName(name)) {
            qCWarning(lcUi) << "archive entry left out, its name is one the program keeps for a save under way:"
                            << name;
            continue;
        }
        if (!nameFits(target)) {
            qCWarning(lcUi) << "archive entry name too long for the file system:" << name.left(80);
            return ImportResult::UnsafeName;
        }
        if (info.uncompressedSize > quint64(kMaxEntryBytes)) {
            qCWarning(lcUi) << "archive entry too large:" << name << info.uncompressedSize;
            return ImportResult::TooLarge;
        }

        StagedEntry staged{target, QDir(folder).relativeFilePath(target), isFolder, {}};
        if (!isFolder) {
            if (!readEntryData(zip, info, &staged.data))
                return ImportResult::Damaged;
            total += staged.data.size();
            if (total > kMaxArchiveBytes) {
                qCWarning(lcUi) << "archive entries too large together:" << archiveFile;
                return ImportResult::TooLarge;
            }
        }
        const auto known = byTarget.constFind(target);
        if (known != byTarget.constEnd() && entries.at(*known).folder == isFolder) {
            entries[*known] = staged;
        } else {
            byTarget.insert(target, entries.size());
            entries.append(staged);
        }
    }
    if (zip.getZipError() != UNZ_OK) {
        qCWarning(lcUi) << "zip archive damaged:" << archiveFile << zip.getZipError();
        return ImportResult::Damaged;
    }
    // Each entry left out was checked above all the same: an archive with one hostile entry
    // is refused whole.
    leaveOutOtherFiles(entries);
    if (entries.isEmpty()) {
        qCWarning(lcUi) << "archive holds none of the settings files:" << archiveFile;
        return ImportResult::NoSettings;
    }
    return ImportResult::Imported;
}

// Leaves the numbers that cannot stand in a row of the SMS log page out of a staged
// "smsrec.db" (already found a plain table of ours) and returns them; nothing when the
// table could not be rewritten.
std::optional<QStringList> dropUnloggableNumbers(StagedEntry &entry)
{
    QStringList phones, masks;
    if (!readSmsRecipientsOf(entry.data, &phones, &masks))
        return QStringList();
    QStringList dropped, keptPhones, keptMasks;
    for (qsizetype i = 0; i < phones.size(); ++i) {
        if (fitsFieldRow(phones.at(i))) {
            keptPhones << phones.at(i);
            keptMasks << masks.value(i);
        } else {
            dropped << phones.at(i);
        }
    }
    if (dropped.isEmpty())
        return dropped;
    QByteArray kept;
    if (!rewrittenDatabase(QStringLiteral("importsmsrec"), entry.data, smsRecipientsTable(keptPhones, keptMasks), &kept))
        return std::nullopt;
    entry.data = kept;
    return dropped;
}

CommitFunction &commitFunction()
{
    static CommitFunction commit;
    return commit;
}

} // namespace

void initConfigTexts(QStringList &configTexts)
{
    configTexts.clear();
    for (const char *source : kConfigSources)
        configTexts.append(QCoreApplication::translate("MainWindow", source));
}

bool exportParamFolder(const QString &paramDir, const QString &archiveFile, QString *failure, QString *warning)
{
    const QFileInfo target(archiveFile);
    QString destDir = target.absolutePath();
    if (!destDir.endsWith(QLatin1Char('/')))
        destDir += QLatin1Char('/');
    std::optional<PackZip> packer;
    {
        // No writer of the folder runs while its files are read, so no file is read
        // half-written; they are read beneath the folder as it was opened. The archive is
        // written after, to a target that may be slow, while writers go on.
        // A set committed but not yet in place (its folder took no rename) is packed whole from
        // its committed names, as the loaders read it: nothing is written in the folder for it.
        ParamFolderGuard guard(paramDir);
        packer.emplace(QString(), destDir, target.absoluteFilePath());
        if (!packer->readFolder(guard.folder())) {
            if (failure)
                *failure = packer->failure();
            return false;
        }
    }
    bool packed = false;
    QObject::connect(&*packer, &PackZip::ZipEnd, &*packer, [&packed] { packed = true; });
    packer->packRead();
    if (!packed && failure)
        *failure = packer->failure();
    if (packed && warning)
        *warning = packer->warning();
    return packed;
}

QString suggestedArchiveName(const QDateTime &now)
{
    return QStringLiteral("kestrava-settings-%1").arg(now.toString(QStringLiteral("yyyyMMdd"))) + kZipSuffix;
}

QString withZipSuffix(const QString &chosen)
{
    return chosen.endsWith(kZipSuffix, Qt::CaseInsensitive) ? chosen : chosen + kZipSuffix;
}

ImportResult importArchive(const QString &archiveFile, const QString &paramDir, QStringList *droppedNumbers)
{
    QList<StagedEntry> entries;
    // Held from the first look at the folder to the last sync: a save that began before the
    // import ends before it, and one that begins after it stages the imported files.
    ParamFolderGuard guard(paramDir);
    const ImportResult read = readArchive(archiveFile, paramDir, entries);
    if (read != ImportResult::Imported) {
        qCWarning(lcUi) << "archive refused, settings unchanged:" << archiveFile;
        return read;
    }
    const QString smsRecipients =
        QDir::cleanPath(paramDir) + QLatin1Char('/') + QFileInfo(appPaths.smsRecDbPath).fileName();
    QStringList dropped;
    for (StagedEntry &e : entries) {
        if (e.folder || e.target != smsRecipients)
            continue;
        const std::optional<QStringList> out = dropUnloggableNumbers(e);
        if (!out) {
            qCWarning(lcUi) << "cannot leave the unusable SMS numbers out of" << archiveFile << "; settings unchanged";
            return ImportResult::WriteFailed;
        }
        dropped = *out;
    }
    KeptFolder &folder = guard.folder();
    // The archive holds the mail password: nothing of it goes where another user could take
    // it or swap the folder (the start has said so in its box).
    // A set saved in part, not yet in place, would be put in place over the import next.
    if (guard.refusal()) {
        qCWarning(lcUi) << "archive not imported, settings unchanged: a save is not yet in place in" << paramDir;
        return ImportResult::WriteFailed;
    }
    if (const std::optional<FileFailure> refusal = folder.writeRefusal()) {
        qCWarning(lcUi) << "archive not imported, settings unchanged: the settings folder" << paramDir
                        << "is not this user's alone (" << refusal->culprit << ")";
        return ImportResult::WriteFailed;
    }
    if (!folder.isOpen()) {
        qCWarning(lcUi) << "cannot open the settings folder" << paramDir << std::strerror(errno);
        return ImportResult::WriteFailed;
    }
    // A table is read as the start would read it, and only a plain one of ours is taken: a
    // view or trigger of it is never run, here or at a start.
    for (const StagedEntry &e : std::as_const(entries)) {
        QList<QStringList> rows;
        QString why;
        if (!e.folder && settingsTableShape(e.relative) && !readSettingsTableRows(e.relative, e.data, &rows, &why)) {
            qCWarning(lcUi).noquote() << "archive refused, settings unchanged:" << e.relative << "in" << archiveFile
                                      << "is damaged, or holds something other than its table:" << why;
            return ImportResult::NotOwnTable;
        }
    }
    QList<ImportFile> files;
    for (const StagedEntry &e : std::as_const(entries))
        files.append(ImportFile{e.relative, e.data});
    std::optional<FileFailure> refusal;
    const ImportResult result = importSettingsFiles(folder, files, commitFunction(), &refusal) ? ImportResult::Imported
        : refusal && refusal->fault == FileFault::Busy                                        ? ImportResult::InUse
                                                                                               : ImportResult::WriteFailed;
    if (result == ImportResult::Imported && !dropped.isEmpty()) {
        qCWarning(lcUi) << "SMS numbers left out of the imported settings, they hold \"@\" or \"|\":" << dropped;
        if (droppedNumbers)
            *droppedNumbers = dropped;
    }
    return result;
}

void setCommitFunction(CommitFunction commit)
{
    commitFunction() = std::move(commit);
}

void removeParamFiles(const QString &paramDir)
{
    ParamFolderGuard guard(paramDir);
    KeptFolder &folder = guard.folder();
    for (const QString &name : folder.fileNames()) {
        if (!folder.remove(name))
            qCWarning(lcUi) << "cannot remove" << folder.filePath(name) << std::strerror(errno);
    }
    if (!folder.sync())
        qCWarning(lcUi) << "cannot sync" << paramDir << "after removing its files:" << std::strerror(errno);
}

void handleOutputConfig(QWidget *window, QStringList &configTexts)
{
    const ChineseTranslatorScope zh(currentLang());
    initConfigTexts(configTexts);
    const QString suggested = documentsFolder() + QLatin1Char('/') + suggestedArchiveName(appClock().now());
    const QString answer =
        dialogs().getSaveFileName(window, configTexts.at(SaveCaptionText), suggested, configTexts.at(FilterText));
    if (answer.isEmpty())
        return;
    const QString chosen = QDir::toNativeSeparators(QFileInfo(withZipSuffix(answer)).absoluteFilePath());
    QString failure;
    QString warning;
    if (exportParamFolder(appPaths.paramDir, chosen, &failure, &warning)) {
        const QString done = trMain(kExportedText).arg(chosen);
        if (warning.isEmpty())
            tell(window, configTexts.at(TitleText), QMessageBox::Information, done);
        else
            tell(window, configTexts.at(TitleText), QMessageBox::Warning, done + QLatin1Char(' ') + warning);
        return;
    }
    const QString reason = failure == QLatin1String(kNothingToPack) ? trMain(kNothingToPack) : failure;
    tell(window, configTexts.at(TitleText), QMessageBox::Warning, trMain(kNotExportedText).arg(chosen, reason));
}

void handleInputConfig(QWidget *window, QStringList &configTexts)
{
    const ChineseTranslatorScope zh(currentLang());
    initConfigTexts(configTexts);
    if (!confirmLoss(window, configTexts, ImportConfirmText))
        return;
    const QString chosen = dialogs().getOpenFileName(window, configTexts.at(OpenCaptionText), documentsFolder(),
                                                     configTexts.at(FilterText));
    if (chosen.isEmpty())
        return;
    QStringList dropped;
    const ImportResult result = importArchive(chosen, appPaths.paramDir, &dropped);
    if (result != ImportResult::Imported) {
        tell(window, configTexts.at(TitleText), QMessageBox::Warning,
             trMain(kNotImportedText).arg(QDir::toNativeSeparators(chosen), trMain(importFailureText(result))));
        return;
    }
    if (!dropped.isEmpty())
        tell(window, configTexts.at(TitleText), QMessageBox::Warning,
             trMain(kDroppedNumbersText).arg(dropped.join(QLatin1Char('\n'))));
}

void handleRestoreConfig(QWidget *window, QStringList &configTexts)
{
    const ChineseTranslatorScope zh(currentLang());
    initConfigTexts(configTexts);
    if (!confirmLoss(window, configTexts, RestoreConfirmText))
        return;
    removeParamFiles(appPaths.paramDir);
}

} // namespace ConfigArchive
