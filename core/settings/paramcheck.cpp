// The start-up check of "param.ini": what a stop left is settled, the file judged and read,
// damaged values kept from the INI reader (the file kept as its damaged copy), and what was
// found kept for the window.
#include "core/settings/paramcheck.h"

#include "core/base/logging.h"
#include "core/base/translation.h"
#include "core/files/datafolder.h"
#include "core/files/fileidentity.h"
#include "core/files/paths.h"
#include "core/settings/paramfolder.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingskeys.h"

#include <QMutex>

#include <atomic>
#include <optional>
#include <utility>

namespace {
bool keepDamagedCopy(KeptFolder &folder);
bool replaceParamIniWith(KeptFolder &folder, const QByteArray &content);

// Set at start when "param.ini" is damaged, cleared once its copy is kept.
// Guard: damagedCopyMutex (the flag is atomic so that a clean file costs no lock).
std::atomic<bool> paramIniDamaged{false};
QMutex damagedCopyMutex;
// Set at start when "param.ini" could not be read, or holds values the INI reader must not
// see and could not be replaced by a safe one; cleared by a save that finds it readable and
// sound since. Written at start before any thread runs, then under the folder's guard.
std::atomic<bool> paramIniUnreadable{false};
// Why a save of "param.ini" is refused while the start did not read it: why it may not be
// written through, else why it could not be read. Guard: as paramIniUnreadable.
std::optional<FileFailure> paramIniReadFailure;
const char kNotSetAsideText[] = QT_TRANSLATE_NOOP("QObject", "%1 holds damaged values and could not be set aside");
const char kRestartText[] =
    QT_TRANSLATE_NOOP("QObject", "%1 could not be read at start and has changed since: restart the program to load it");
// "param.ini" as the start-up check read and parsed it, and the status of the file it read:
// the loaders after it take this while that file stands unchanged, so a start reads and
// parses the file once. Guard: startReadingMutex (never held while taking another lock).
struct StartReading
{
    struct stat status;
    IniReading reading;
};
std::optional<StartReading> startReading;
QMutex startReadingMutex;
// What the check found, until the window takes it. Written before any thread starts;
// taken on the GUI thread. Guard: paramIniTroubleMutex.
ParamIniTrouble paramIniTrouble;
QMutex paramIniTroubleMutex;

// The lines of text with entries left out. Each entry is a whole line of the reader, begun
// after a line end or at the start and ended before a line end, a ";" or the end, so what
// is left reads as it did.
QByteArray withoutEntries(const QByteArray &text, const QList<IniEntry> &entries)
{
    QByteArray result;
    qsizetype from = 0;
    for (const IniEntry &entry : entries) {
        result += text.mid(from, entry.start - from);
        from = entry.start + entry.length;
    }
    result += text.mid(from);
    return result;
}

// The keys of entries, each once, in file order.
QStringList keysOf(const QList<IniEntry> &entries)
{
    QStringList keys;
    for (const IniEntry &entry : entries) {
        if (!keys.contains(entry.key))
            keys.append(entry.key);
    }
    return keys;
}

// The INI reader turns a value whose decoded text begins "@Variant(" or "@DateTime(" into
// binary stream data and trusts the lengths inside it: one damaged or crafted line can make
// it ask for gigabytes and end the program at every start. The writer never stores such a
// text (it doubles a leading "@"), so such a line is damage and is kept from the reader.
//
// Keeps the file as the damaged copy and leaves in its place only the lines the reader can
// take safely. When the file cannot be replaced, the loaders and writers leave it alone.
// The caller holds paramIniTroubleMutex and, when it may rewrite, the folder's guard.
void setStreamLinesAside(KeptFolder *folder, const QByteArray &content, const QList<IniEntry> &streamLines)
{
    const QString copy = damagedCopyPath(appPaths.paramIniPath);
    QByteArray cleaned = withoutEntries(content, streamLines);
    // Never expected: what is left still holds such a value; then nothing of it is read.
    const QList<IniEntry> left = iniEntries(cleaned);
    if (std::any_of(left.begin(), left.end(), [](const IniEntry &e) { return readsAsStreamData(e); }))
        cleaned.clear();
    const bool replaced = folder && keepDamagedCopy(*folder) && replaceParamIniWith(*folder, cleaned);
    paramIniTrouble.found = true;
    paramIniTrouble.damaged = true;
    if (!replaced) {
        qCWarning(lcCore).noquote() << appPaths.paramIniPath
                                    << "is damaged: it holds values that would read as binary data ("
                                           + keysOf(streamLines).join(QLatin1String(", "))
                                           + "), and it cannot be set aside: every setting loads as its "
                                             "default and none is saved until it is removed";
        paramIniUnreadable = true;
        paramIniTrouble.unsaved = true;
        return;
    }
    paramIniTrouble.defaulted = keysOf(streamLines);
    paramIniTrouble.copyKept = true;
    qCWarning(lcCore).noquote() << appPaths.paramIniPath << "is damaged: it holds values that would read as binary "
                                << "data; the file is kept as" << copy << "and these settings load as defaults:"
                                << paramIniTrouble.defaulted.join(QLatin1String(", "));
}

// Keeps "param.ini" as it stands under its damaged copy's name: a second name suffices, as
// the file is only ever replaced whole by a rename, never written in place. Synced before
// the file is replaced, so that a power cut cannot keep the new file without the copy.
bool keepDamagedCopy(KeptFolder &folder)
{
    const QString copyName = damagedCopyPath(paramIniName());
    return folder.remove(copyName) && folder.secondName(paramIniName(), copyName) && folder.sync();
}

// The same before a save first rewrites the file, which the start told about already.
bool keepDamagedCopyBeforeSave(KeptFolder &folder)
{
    const QString copy = damagedCopyPath(appPaths.paramIniPath);
    if (!keepDamagedCopy(folder)) {
        qCWarning(lcCore) << "cannot keep a copy of the damaged" << appPaths.paramIniPath << "as" << copy
                          << "; the file is not rewritten";
        return false;
    }
    // The one warning was given at start; this only says where the copy went.
    qCInfo(lcCore) << "the damaged" << appPaths.paramIniPath << "was kept as" << copy << "before it is rewritten";
    return true;
}

bool replaceParamIniWith(KeptFolder &folder, const QByteArray &content)
{
    const QString staged = stagedParamIniName();
    if (folder.writeNew(staged, content) && folder.rename(staged, paramIniName()) && folder.sync())
        return true;
    folder.remove(staged);
    return false;
}
} // namespace

namespace {
// One version of one file: a save replaces the file whole (another inode), and a change in
// place moves its times.
bool sameVersion(const struct stat &a, const struct stat &b)
{
    return sameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec
        && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void keepStartReading(const KeptFolder::OwnRead &read, const IniReading &reading)
{
    QMutexLocker locker(&startReadingMutex);
    if (read.content)
        startReading = StartReading{read.status, reading};
    else
        startReading.reset();
}

// Whether content reads as the start-up check lets a file be read as it is: no value the
// reader must not see, no NUL byte, nothing the reader cannot parse.
bool soundParamIni(const QByteArray &content)
{
    const QList<IniEntry> entries = iniEntries(content);
    return std::none_of(entries.begin(), entries.end(), [](const IniEntry &e) { return readsAsStreamData(e); })
        && !content.contains('\0') && !IniReading(content).formatError();
}
} // namespace

IniReading paramIniForLoaders()
{
    if (paramIniUnreadable)
        return IniReading();
    std::optional<StartReading> kept;
    {
        QMutexLocker locker(&startReadingMutex);
        kept = startReading;
    }
    if (kept) {
        const KeptFolder folder(appPaths.paramDir);
        struct stat now {};
        if (folder.status(settingsLoadName(folder, paramIniName()), &now) && sameVersion(now, kept->status))
            return kept->reading;
    }
    const KeptFolder::OwnRead read = readSettingsFile(paramIniName());
    return IniReading(read.content.value_or(QByteArray()));
}

bool holdsNul(const QVariant &value)
{
    return value.toString().contains(QChar(0)) || value.toStringList().join(QString()).contains(QChar(0));
}

void noteTableUnread(const FileFailure &refusal)
{
    QMutexLocker locker(&paramIniTroubleMutex);
    paramIniTrouble.found = true;
    paramIniTrouble.tablesUnread.append(refusal);
}

bool paramIniSavable(KeptFolder &folder, QString *failure)
{
    if (!paramIniUnreadable)
        return true;
    // What kept the start from reading the file may have passed (a read error, a folder in
    // its place since removed): judged again at each save, a file that reads and is sound now
    // is saved as any other (a save keeps every key the file holds). One that reads but is
    // not sound needs the start's check, which sets its damage aside.
    if (!folder.writeRefusal(paramIniName())) {
        const KeptFolder::OwnRead again = folder.readOwn(settingsLoadName(folder, paramIniName()));
        if (!again.refusal && soundParamIni(again.content.value_or(QByteArray()))) {
            paramIniUnreadable = false;
            paramIniReadFailure.reset();
            qCInfo(lcCore).noquote() << appPaths.paramIniPath << "can be read again: settings are saved into it";
            return true;
        }
        if (again.refusal) {
            paramIniReadFailure = again.refusal;
        } else if (paramIniReadFailure) {
            if (failure)
                *failure = ThreadTranslator(currentLang()).translate("QObject", kRestartText).arg(paramIniName());
            return false;
        }
    }
    if (failure)
        *failure = paramIniReadFailure ? fileFailureText(*paramIniReadFailure, currentLang())
                                       : ThreadTranslator(currentLang())
                                             .translate("QObject", kNotSetAsideText)
                                             .arg(paramIniName());
    return false;
}

bool keepDamagedParamIniBeforeSave(KeptFolder &folder, QString *failure)
{
    if (!paramIniDamaged)
        return true;
    QMutexLocker locker(&damagedCopyMutex);
    if (!paramIniDamaged)
        return true;
    if (!keepDamagedCopyBeforeSave(folder)) {
        if (failure)
            *failure = fileFailureText(diagnoseWriteFailure(damagedCopyPath(appPaths.paramIniPath), QString()),
                                       currentLang());
        return false;
    }
    paramIniDamaged = false;
    return true;
}

namespace {
// A settings file larger than any the program writes is damage: set aside at once under its
// damaged copy's name, by a rename (its bytes are neither read nor copied), and told; its
// settings load as defaults. One that cannot be set aside is refused by the bounded read
// instead, and told as unread. A file of a committed set not yet in place is the set's, and
// is left to that read. The caller holds the folder's guard and paramIniTroubleMutex.
void setAsideOversized(KeptFolder &folder)
{
    for (const QString &name : settingsFileNames()) {
        struct stat entry {};
        if (settingsLoadName(folder, name) != name || !folder.status(name, &entry) || !S_ISREG(entry.st_mode)
            || entry.st_size <= kMaxKeptFileBytes)
            continue;
        const QString copy = damagedCopyPath(name);
        if (!folder.remove(copy) || !folder.rename(name, copy) || !folder.sync()) {
            qCWarning(lcCore).noquote() << folder.filePath(name) << "is larger than any settings file ("
                    + QString::number(qint64(entry.st_size)) + " bytes) and cannot be set aside:"
                                        << qt_error_string(errno);
            continue;
        }
        paramIniTrouble.found = true;
        paramIniTrouble.setAside.append(name);
        qCWarning(lcCore).noquote() << folder.filePath(name) << "is larger than any settings file ("
                + QString::number(qint64(entry.st_size)) + " bytes): it is set aside as"
                                    << folder.filePath(copy) << "and its settings load as defaults";
    }
}

// The settings of this program that a damaged file does not give: missing from it, or on
// a line with a NUL byte. Empty when it gives none of them: every setting is a default.
QStringList settingsNotRead(const IniReading &ini)
{
    QStringList keys{QLatin1String(kPreAlarmKey), QLatin1String(kDepthDischargeKey), QLatin1String(kModemConnectKey)};
    for (const auto &k : kSystemKeys)
        keys << QLatin1String(k.key);
    for (const auto &k : kDeviceKeys)
        keys << QLatin1String(k.key);
    for (const auto &k : kEmailKeys)
        keys << QLatin1String(k.key);
    for (const auto &k : kSmsKeys)
        keys << QLatin1String(k.key);
    QStringList notRead;
    for (const QString &key : keys) {
        const QVariant value = ini.value(key);
        if (!value.isValid() || holdsNul(value))
            notRead << key;
    }
    return notRead.size() == keys.size() ? QStringList() : notRead;
}
} // namespace

bool checkParamIni()
{
    paramIniDamaged = false;
    paramIniUnreadable = false;
    paramIniReadFailure.reset();
    {
        QMutexLocker locker(&startReadingMutex);
        startReading.reset();
    }
    {
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble = ParamIniTrouble();
    }
    if (!foundOpenToOthers().isEmpty()) {
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble.found = true;
        paramIniTrouble.foundOpen = foundOpenToOthers();
    }
    ParamFolderGuard guard;
    KeptFolder &folder = guard.folder();
    // What a stop left is settled first, in a folder that is the user's alone, and only then
    // is "param.ini" judged: as the file the start put in place is the file it loads.
    if (!folder.writeRefusal()) {
        SettledFolder settled = settleParamFolder(folder);
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble.leftovers = settled.leftovers;
        paramIniTrouble.notInPlace = settled.notInPlace;
        paramIniTrouble.setsNotLoaded = settled.setsNotLoaded;
        paramIniTrouble.found = paramIniTrouble.found || !settled.leftovers.isEmpty() || settled.notInPlace
            || !settled.setsNotLoaded.isEmpty();
        setAsideOversized(folder);
    }
    const std::optional<FileFailure> unsafe = folder.writeRefusal(paramIniName());
    if (unsafe) {
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble.found = true;
        paramIniTrouble.notWritten = unsafe;
        qCWarning(lcCore).noquote() << fileFailureText(*unsafe, QString()) << "(" + unsafe->culprit + ")"
                                    << ": no setting is saved until it is put right";
    }
    // A set not yet in place is read from its committed name, which is never rewritten here.
    const QString loadName = settingsLoadName(folder, paramIniName());
    KeptFolder::OwnRead read = folder.readOwn(loadName);
    // Judged as the start found it: a file that another user could have written then is not
    // read, though the start has closed it to them since.
    if (read.content) {
        if (std::optional<FileFailure> open = foundOpenOver(folder.filePath(loadName)))
            read = KeptFolder::OwnRead{std::nullopt, open};
    }
    if (read.refusal) {
        // Nothing is read from it, and nothing written over it: a save would replace every
        // setting the file holds with the few of one page. A file of another user's, or one
        // others may change, is not read at all: what it says is not the user's.
        const FileFailure &unread = *read.refusal;
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniUnreadable = true;
        paramIniReadFailure = unsafe ? unsafe : read.refusal;
        paramIniTrouble.found = true;
        paramIniTrouble.unread = unread;
        qCWarning(lcCore).noquote() << fileFailureText(unread, QString()) << "(" + unread.culprit + ")"
                                    << ": every setting loads as its default, the file is kept as it is and "
                                       "no setting is saved until it can be read";
        return false;
    }
    const QByteArray content = read.content.value_or(QByteArray());
    if (content.isEmpty()) {
        keepStartReading(read, IniReading());
        return !unsafe;
    }
    QList<IniEntry> streamLines = iniEntries(content);
    streamLines.removeIf([](const IniEntry &entry) { return !readsAsStreamData(entry); });
    if (!streamLines.isEmpty()) {
        QMutexLocker locker(&paramIniTroubleMutex);
        setStreamLinesAside(unsafe || loadName != paramIniName() ? nullptr : &folder, content, streamLines);
        return false;
    }
    // The INI reader reports what it cannot parse, but takes NUL bytes without a word.
    const IniReading ini(content);
    keepStartReading(read, ini);
    if (!content.contains('\0') && !ini.formatError())
        return !unsafe;
    QMutexLocker locker(&paramIniTroubleMutex);
    paramIniTrouble.found = true;
    paramIniTrouble.damaged = true;
    paramIniTrouble.defaulted = settingsNotRead(ini);
    qCWarning(lcCore).noquote() << appPaths.paramIniPath << "is damaged: a copy is kept as"
                                << damagedCopyPath(appPaths.paramIniPath)
                                << "before it is rewritten; these settings load as defaults:"
                                << (paramIniTrouble.defaulted.isEmpty()
                                        ? QStringLiteral("every one")
                                        : paramIniTrouble.defaulted.join(QLatin1String(", ")));
    paramIniDamaged = true;
    return false;
}

ParamIniTrouble takeParamIniTrouble()
{
    QMutexLocker locker(&paramIniTroubleMutex);
    return std::exchange(paramIniTrouble, ParamIniTrouble());
}

QString storedLangReadOnly()
{
    // Judged as the loaders judge it: the language of another user's file is not taken.
    const KeptFolder::OwnRead read = keptProgramFolder(appPaths.paramDir)->readOwn(paramIniName());
    if (read.content) {
        const QByteArray &content = *read.content;
        // The program writes its keys at the top level only; a box's language is all this
        // decides, so a "lang" under another section is not told apart. Of two lines with
        // the key the INI reader keeps the last; a stream line the start-up check removes.
        const QList<IniEntry> entries = iniEntries(content);
        for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
            if (entry->key != QLatin1String(kSystemKeys[0].key) || readsAsStreamData(*entry))
                continue;
            if (!entry->value.list && entry->value.items.size() == 1)
                return entry->value.items.first();
            break;
        }
    }
    return QLatin1String(kSystemKeys[0].fallback);
}

