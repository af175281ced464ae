// Export, import and restore of the settings folder, against real files in a temporary
// folder and real zip archives (written here with QuaZip, checked with Python's zipfile).
#include "core/base/dialogs.h"
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/files/sqlutil.h"
#include "core/settings/paramfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/settings/settingssave.h"
#include "tests/support/fullfolder.h"
#include "tests/support/nameswapper.h"
#include "tests/support/recordingdialogs.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/testenv.h"
#include "ui/configarchive.h"
#include "ui/mainwindow.h"
#include "ui/packzip.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

using namespace ConfigArchive;

namespace {

// The name of the one file that open() and openat() refuse in any folder, as for a user the file's
// permissions leave out (the suite runs as root, whom permissions do not stop); null for
// none. Any thread opens files.
std::atomic<const char *> unreadableFile{nullptr};

bool refused(const char *path)
{
    const char *const unreadable = unreadableFile.load();
    const char *const name = std::strrchr(path, '/');
    return unreadable && std::strcmp(unreadable, name ? name + 1 : path) == 0;
}

// The mode an open call that creates a file passes after its flags.
mode_t createdMode(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
}
} // namespace

// Stand in for the C library's openat() and open(), which the program calls for it, each
// under both its names (libraries built with large-file support call the second, the same
// function here): the settings files are read beneath a folder's descriptor, other files by
// name, which is openat() beneath the working folder.
extern "C" int openat(int folder, const char *path, int flags, ...)
{
    using OpenAt = int (*)(int, const char *, int, ...);
    static const auto real = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat"));
    if (refused(path)) {
        errno = EACCES;
        return -1;
    }
    va_list args;
    va_start(args, flags);
    const mode_t mode = createdMode(flags, args);
    va_end(args);
    return real(folder, path, flags, mode);
}
extern "C" int openat64(int folder, const char *path, int flags, ...) __attribute__((alias("openat")));
extern "C" int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = createdMode(flags, args);
    va_end(args);
    return openat(AT_FDCWD, path, flags, mode);
}
extern "C" int open64(const char *path, int flags, ...) __attribute__((alias("open")));

namespace {

using FileTree = QMap<QString, QByteArray>;

struct ZipEntry
{
    QString name;
    QByteArray data;
    quint32 unixMode = 0; // type and permission bits as a Unix packer stores them; 0: none
};

// A link as a Unix packer stores it: its target is the entry's data.
constexpr quint32 kLinkMode = 0120777;

// method 0 stores the bytes as they are, so a test can find and damage them.
void writeZip(const QString &path, const QList<ZipEntry> &entries, int method = Z_DEFLATED)
{
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdCreate));
    for (const ZipEntry &e : entries) {
        QuaZipFile f(&zip);
        QuaZipNewInfo info(e.name);
        info.externalAttr = e.unixMode << 16;
        QVERIFY(f.open(QIODevice::WriteOnly, info, nullptr, 0, method,
                       method == 0 ? 0 : Z_DEFAULT_COMPRESSION));
        QCOMPARE(f.write(e.data), e.data.size());
        f.close();
        QCOMPARE(f.getZipError(), ZIP_OK);
    }
    zip.close();
    QCOMPARE(zip.getZipError(), ZIP_OK);
}

void writeFile(const QString &path, const QByteArray &data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every entry under dir, links not followed: files by content, folders and links marked.
FileTree snapshot(const QString &dir)
{
    FileTree tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        const QString rel = base.relativeFilePath(fi.filePath());
        if (fi.isSymLink())
            tree.insert(rel, "link -> " + fi.symLinkTarget().toUtf8());
        else if (fi.isDir())
            tree.insert(rel, "<folder>");
        else
            tree.insert(rel, readFile(fi.filePath()));
    }
    return tree;
}

// Names and compression methods of an archive, read by an independent zip reader,
// which also checks every entry's CRC.
QList<QPair<QString, int>> pythonListing(const QString &zipPath)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import json, sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "print(json.dumps([[i.filename, i.compress_type] for i in z.infolist()]))\n"),
              zipPath});
    if (!py.waitForFinished(30000) || py.exitCode() != 0) {
        qWarning() << py.readAllStandardError();
        return {{QStringLiteral("<python failed>"), -1}};
    }
    QList<QPair<QString, int>> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(py.readAllStandardOutput()).array())
        out.append({v.toArray().at(0).toString(), v.toArray().at(1).toInt()});
    return out;
}

// The time stored with an entry (local time, to two seconds), read by Python's zipfile.
QDateTime pythonEntryTime(const QString &zipPath, const QString &name)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, zipfile\n"
                             "t = zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).date_time\n"
                             "print('%04d-%02d-%02dT%02d:%02d:%02d' % t)\n"),
              zipPath, name});
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        return {};
    return QDateTime::fromString(QString::fromLatin1(py.readAllStandardOutput().trimmed()), Qt::ISODate);
}

QByteArray binaryBytes(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

// The bytes of the database the sqlite3 tool makes of sql, in folder.
QByteArray sqliteFile(const QString &folder, const QString &sql)
{
    const QString path = folder + QStringLiteral("/made.db");
    QFile::remove(path);
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {path, sql});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        qWarning() << "sqlite3 failed:" << tool.readAllStandardError();
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

// A real table file of the settings file name, whose one row holds marker in every column.
QByteArray tableFile(const QString &name, const QString &marker)
{
    static const QMap<QString, TableShape> shapes{
        {"smtprec.db", {"emailrec", {"recipient", "eventflag"}}},
        {"smsrec.db", {"smsrec", {"recnumber", "eventflag"}}},
        {"schedule.db", {"schedtable", {"tasktime", "taskfreq", "tasktype", "tasksettime"}}}};
    const TableShape shape = shapes.value(name);
    QVariantList row;
    for (qsizetype i = 0; i < shape.columns.size(); ++i)
        row << marker;
    QByteArray bytes;
    rewrittenDatabase(QStringLiteral("fixture"), {}, TableRewrite{shape.table, shape.createSql(), shape.insertSql(), {row}},
                      &bytes);
    return bytes;
}

} // namespace

// Names with sizes or markers, so a failed comparison shows which file differs.
char *toString(const FileTree &tree)
{
    QStringList lines;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        lines.append(it.key() + QLatin1Char('=')
                     + (it.value().startsWith('<') || it.value().startsWith("link")
                            ? QString::fromUtf8(it.value())
                            : QString::number(it.value().size()) + QStringLiteral(" bytes ")
                                  + QString::number(qChecksum(it.value()))));
    return qstrdup(lines.join(QStringLiteral(", ")).toUtf8().constData());
}

class TestConfigArchive : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTripGivesIdenticalFiles();
    void packFolderReportsAndNamesEntries();
    void exportReplacesOnlyTheChosenFile_data();
    void exportReplacesOnlyTheChosenFile();
    void failedPackingKeepsTheChosenFile();
    void exportOntoFullDiskKeepsTheChosenFile();
    void exportDoesNotFollowLinks();
    void exportNotThroughLinksOfAnotherUser_data();
    void exportNotThroughLinksOfAnotherUser();
    void hostileArchiveChangesNothing_data();
    void hostileArchiveChangesNothing();
    void importWritesEntries_data();
    void importWritesEntries();
    void settingsFileInAFolderPlaceRefusesImport();
    void failedRenameRestoresFolder();
    void importStoppedMidwayIsPutBackAtStart();
    void importOntoFullDiskChangesNothing_data();
    void importOntoFullDiskChangesNothing();
    void restoreRemovesOnlyFilesOnOk_data();
    void restoreRemovesOnlyFilesOnOk();
    void importLeavesOutUnloggableNumbers_data();
    void importLeavesOutUnloggableNumbers();
    void importAsksFirst_data();
    void importAsksFirst();
    void enterAloneLosesNoSettings_data();
    void enterAloneLosesNoSettings();
    void dialogTexts_data();
    void dialogTexts();
    void qmlRequestsReachTheArchive_data();
    void qmlRequestsReachTheArchive();
    void exportTellsWhereOrWhy_data();
    void exportTellsWhereOrWhy();
    void exportNamesFileNotRead_data();
    void exportNamesFileNotRead();
    void refusedImportTellsWhy_data();
    void refusedImportTellsWhy();
    void importedFilesAreOwnerOnly();
    void archiveRefusedWhileATableIsHeld();
    void writersTakeTurnsWithASaveInAnotherThread_data();
    void writersTakeTurnsWithASaveInAnotherThread();
    void exportWritesItsArchiveWhileSavesGoOn();
    void importSyncsTheFoldersItRenamedInto();
    void importRemovesItsCopiesBeforeItsMark();
    void setNotInPlaceExportedWholeNotImportedOver();
    void exportNotSyncedIsToldAsWritten_data();
    void exportNotSyncedIsToldAsWritten();
    void exportIntoASwappedFolderLandsNowhereElse();

private:
    QString param(const QString &name) const { return appPaths.paramDir + QLatin1Char('/') + name; }
    void fillParamFolder();

    std::unique_ptr<TestEnv> env;
    RecordingDialogs fake;
    QWidget window;
    QStringList configTexts;
    QString outside;  // a folder beside the data folder that nothing may write into
    QString archives; // where the tests keep their archives
};

void TestConfigArchive::init()
{
    env = std::make_unique<TestEnv>();
    fake = RecordingDialogs();
    setDialogs(&fake);
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = QStringLiteral("1");
    }
    outside = env->root() + QStringLiteral("/outside");
    archives = env->root() + QStringLiteral("/archives");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QDir().mkpath(archives));
    writeFile(outside + QStringLiteral("/secret.txt"), "not for the archive");
}

void TestConfigArchive::cleanup()
{
    setDialogs(nullptr);
    env.reset();
}

void TestConfigArchive::fillParamFolder()
{
    writeFile(param("param.ini"), "[General]\nlang=1\ncomProtocol=3\n");
    writeFile(param("smtprec.db"), tableFile("smtprec.db", "kept 1"));
    writeFile(param("smsrec.db"), tableFile("smsrec.db", "kept 2"));
    writeFile(param("schedule.db"), tableFile("schedule.db", "kept 3"));
}

// An archive holds the settings files themselves: a save's staged copy, a file another
// program left, a subfolder or a link beside them stays out of it.
void TestConfigArchive::roundTripGivesIdenticalFiles()
{
    fillParamFolder();
    const FileTree settings = snapshot(appPaths.paramDir);
    writeFile(param("param.ini.saving-4242-1"), "[General]\nlang=0\n");
    writeFile(param("smtprec.db.new"), binaryBytes(5000, 7));
    writeFile(param(".import-new-0"), "staged");
    writeFile(param("empty.dat"), QByteArray());
    writeFile(param("sub/notes.txt"), "a file in a subfolder\n");
    writeFile(param(QStringLiteral("备注.txt")), "non-ASCII name");

    fake.saveAnswer = archives + QStringLiteral("/backup.zip");
    handleOutputConfig(&window, configTexts);
    QVERIFY(QFileInfo(fake.saveAnswer).isFile());

    fake.boxAnswer = RecordingDialogs::Accept;
    handleRestoreConfig(&window, configTexts);
    QVERIFY(QDir(appPaths.paramDir).removeRecursively());
    QVERIFY(QDir().mkpath(appPaths.paramDir));

    fake.openAnswer = fake.saveAnswer;
    handleInputConfig(&window, configTexts);
    QCOMPARE(snapshot(appPaths.paramDir), settings);
}

void TestConfigArchive::packFolderReportsAndNamesEntries()
{
    writeFile(param("smtprec.db"), "c");
    writeFile(param("schedule.db"), "b");
    writeFile(param("param.ini"), "a");
    writeFile(param("smsrec.db"), "d");
    // An archive of the folder's own name is never packed, in subfolders neither.
    writeFile(param("param.zip"), "old archive");
    QVERIFY(QDir().mkpath(param("sub")));
    writeFile(param("sub/param.zip"), "old archive");
    const QString workingDir = QDir::currentPath();
    const QDateTime modified(QDate(2024, 3, 9), QTime(17, 45, 30));
    {
        QFile f(param("param.ini"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    PackZip packer(appPaths.paramDir + QLatin1Char('/'), archives + QLatin1Char('/'));
    QSignalSpy status(&packer, &PackZip::Status);
    QSignalSpy end(&packer, &PackZip::ZipEnd);
    QSignalSpy error(&packer, &PackZip::ZipError);
    packer.packFolder();

    QList<int> percents;
    for (const QList<QVariant> &s : status)
        percents.append(s.at(0).toInt());
    QCOMPARE(percents, (QList<int>{0, 25, 50, 75, 100}));
    QCOMPARE(error.count(), 0);
    QCOMPARE(end.count(), 1);
    const QString zipPath = archives + QStringLiteral("/param.zip");
    QCOMPARE(end.at(0).at(0).toString(), zipPath);
    QCOMPARE(QDir::currentPath(), workingDir);
    const QList<QPair<QString, int>> deflated = {
        {"param.ini", 8}, {"schedule.db", 8}, {"smsrec.db", 8}, {"smtprec.db", 8}};
    QCOMPARE(pythonListing(zipPath), deflated);
    QCOMPARE(pythonEntryTime(zipPath, QStringLiteral("param.ini")), modified);
}

void TestConfigArchive::exportReplacesOnlyTheChosenFile_data()
{
    QTest::addColumn<QString>("chosenName");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("chosenExists");

    QTest::newRow("new file") << "backup.zip" << true << false;
    QTest::newRow("over an existing file") << "backup.zip" << true << true;
    QTest::newRow("named param.zip") << "param.zip" << true << true;
    QTest::newRow("empty param folder") << "backup.zip" << false << true;
    QTest::newRow("empty param folder, param.zip") << "param.zip" << false << true;
}

void TestConfigArchive::exportReplacesOnlyTheChosenFile()
{
    QFETCH(QString, chosenName);
    QFETCH(bool, filled);
    QFETCH(bool, chosenExists);
    if (filled)
        fillParamFolder();
    // Someone else's file of the working name of old, beside the chosen one.
    writeFile(archives + QStringLiteral("/param.zip"), "unrelated");
    const QString chosen = archives + QLatin1Char('/') + chosenName;
    if (chosenExists)
        writeFile(chosen, "previous content");
    const FileTree before = snapshot(archives);

    fake.saveAnswer = chosen;
    handleOutputConfig(&window, configTexts);

    FileTree expected = before;
    if (filled) {
        QCOMPARE(pythonListing(chosen).size(), 4);
        expected.insert(chosenName, readFile(chosen));
    }
    QCOMPARE(snapshot(archives), expected);
}

void TestConfigArchive::failedPackingKeepsTheChosenFile()
{
    fillParamFolder();
    const QString chosen = archives + QStringLiteral("/backup.zip");
    writeFile(chosen, "previous content");
    PackZip packer(appPaths.paramDir + QLatin1Char('/'), archives + QLatin1Char('/'), chosen);
    // The files are read before the archive is begun: one that cannot be read, after
    // others were, fails the packing. (A write that fails half way: the full disk below.)
    unreadableFile = "smtprec.db";
    const auto readable = qScopeGuard([] { unreadableFile = nullptr; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read .*smtprec.db")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("packing failed")));
    QSignalSpy end(&packer, &PackZip::ZipEnd);
    QSignalSpy error(&packer, &PackZip::ZipError);
    packer.packFolder();

    QCOMPARE(error.count(), 1);
    QCOMPARE(end.count(), 0);
    QCOMPARE(snapshot(archives), (FileTree{{"backup.zip", "previous content"}}));
}

// The disk fills within the archive's closing records, the last bytes written.
void TestConfigArchive::exportOntoFullDiskKeepsTheChosenFile()
{
    fillParamFolder();
    // A file system counts whole pages: the archive is padded to end a few bytes past one.
    constexpr qint64 kPage = 4096;
    constexpr qint64 kPastPage = 40; // less than the closing records of four entries
    const QString roomy = archives + QStringLiteral("/roomy.zip");
    qint64 archiveBytes = 0;
    for (int pad = 1000, tries = 0; tries < 4 && archiveBytes % kPage != kPastPage; ++tries) {
        writeFile(param("param.ini"), "[General]\nlang=1\n" + binaryBytes(pad, 9));
        QVERIFY(exportParamFolder(appPaths.paramDir, roomy));
        archiveBytes = QFileInfo(roomy).size();
        pad += int(kPastPage - archiveBytes % kPage + kPage) % int(kPage);
    }
    QCOMPARE(archiveBytes % kPage, kPastPage);
    const QString small = archives + QStringLiteral("/small");
    QVERIFY(QDir().mkpath(small));
    FullFolder folder;
    if (!folder.mount(small))
        QSKIP("mounting a small file system is not allowed here");
    const QString chosen = small + QStringLiteral("/backup.zip");
    writeFile(chosen, "previous content");
    QVERIFY(folder.fillLeaving(archiveBytes - kPastPage));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("packing failed")));
    QVERIFY(!exportParamFolder(appPaths.paramDir, chosen));
    QCOMPARE(snapshot(small).value(QStringLiteral("backup.zip")), QByteArray("previous content"));
    QCOMPARE(QDir(small).entryList(QDir::Files | QDir::NoDotAndDotDot), (QStringList{"backup.zip", "filler"}));
}

void TestConfigArchive::exportDoesNotFollowLinks()
{
    fillParamFolder();
    QVERIFY(QFile::link(appPaths.paramDir, param("loop")));
    QVERIFY(QFile::link(outside, param("outside")));
    QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"), param("secret.txt")));
    const QString chosen = archives + QStringLiteral("/backup.zip");
    QVERIFY(exportParamFolder(appPaths.paramDir, chosen));
    const QList<QPair<QString, int>> expected = {
        {"param.ini", 8}, {"schedule.db", 8}, {"smsrec.db", 8}, {"smtprec.db", 8}};
    QCOMPARE(pythonListing(chosen), expected);
}

void TestConfigArchive::exportNotThroughLinksOfAnotherUser_data()
{
    QTest::addColumn<QString>("linked"); // "name": the chosen name is the link; "folder": a folder on the way
    QTest::addColumn<bool>("theirs");    // the link is another user's
    QTest::addColumn<QString>("text");   // %1 the chosen path
    QTest::newRow("the name a link of another user")
        << "name" << true << "The settings were not saved to %1: backup.zip is a link of another user.";
    QTest::newRow("a folder on the way a link of another user")
        << "folder" << true << "The settings were not saved to %1: dir is a link of another user.";
    // The user's own link leads where the user chose.
    QTest::newRow("the name a link of the user's own") << "name" << false << "The settings were saved to %1.";
    QTest::newRow("a folder on the way a link of the user's own") << "folder" << false << "The settings were saved to %1.";
}

// Another user puts a link in a folder all may write (sticky, as /tmp), at the name the user
// then chooses, leading to a file of the user's: the export must not replace that file.
void TestConfigArchive::exportNotThroughLinksOfAnotherUser()
{
    QFETCH(QString, linked);
    QFETCH(bool, theirs);
    QFETCH(QString, text);
    if (theirs && ::geteuid() != 0)
        QSKIP("makes the link as another user: needs root to switch to it");
    fillParamFolder();
    const QString shared = archives + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(shared));
    for (const auto &[folder, mode] : {std::pair{env->root(), 0755}, std::pair{archives, 0755}, std::pair{shared, 01777}})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
    const QString victim = outside + QStringLiteral("/backup.zip");
    writeFile(victim, "the user's own file");
    const QString link = linked == QLatin1String("name") ? shared + QStringLiteral("/backup.zip") : shared + QStringLiteral("/dir");
    const QString to = linked == QLatin1String("name") ? victim : outside;
    if (theirs)
        QCOMPARE(QProcess::execute(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                               QStringLiteral("--clear-groups"), QStringLiteral("ln"),
                                                               QStringLiteral("-s"), to, link}),
                 0);
    else
        QVERIFY(QFile::link(to, link));
    const QString chosen = linked == QLatin1String("name") ? link : link + QStringLiteral("/backup.zip");
    if (theirs)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot create .*link of another user")));

    fake.saveAnswer = chosen;
    handleOutputConfig(&window, configTexts);
    QCOMPARE(fake.boxes.size(), 1);
    QCOMPARE(fake.boxes.first().text, text.arg(chosen));
    QVERIFY(QFileInfo(link).isSymLink());
    if (theirs) {
        QCOMPARE(readFile(victim), QByteArray("the user's own file"));
        QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{QFileInfo(link).fileName()});
    } else {
        QCOMPARE(pythonListing(victim).size(), 4);
    }
}

void TestConfigArchive::hostileArchiveChangesNothing_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("expected");

    const ZipEntry good{QStringLiteral("param.ini"), "[General]\nlang=0\n"};
    const auto row = [&](const char *name, const QList<ZipEntry> &hostile, const char *damage,
                         ImportResult result) {
        QTest::newRow(name) << (QList<ZipEntry>{good} + hostile) << QString::fromLatin1(damage)
                            << int(result);
    };
    const QByteArray evil = "written by a hostile archive";
    row("dot-dot", {{"../evil.txt", evil}}, "", ImportResult::UnsafeName);
    row("dot-dot far up", {{"../../outside/evil.txt", evil}}, "", ImportResult::UnsafeName);
    row("dot-dot inside a path", {{"sub/../../evil.txt", evil}}, "", ImportResult::UnsafeName);
    row("dot-dot folder entry", {{"../evil/", {}}}, "", ImportResult::UnsafeName);
    row("absolute", {{"<outside>/evil.txt", evil}}, "", ImportResult::UnsafeName);
    row("backslash", {{"..\\evil.txt", evil}}, "", ImportResult::UnsafeName);
    row("drive letter", {{"C:/evil.txt", evil}}, "", ImportResult::UnsafeName);
    row("drive-relative", {{"C:evil.txt", evil}}, "", ImportResult::UnsafeName);
    row("through a link out of the folder", {{"out/evil.txt", evil}}, "", ImportResult::UnsafeName);
    row("onto a dangling link", {{"gone.ini", evil}}, "", ImportResult::UnsafeName);
    // Links in the archive: unpacked as links they would lead writes out of the folder.
    row("folder link with a file under it", {{"param", "..", kLinkMode}, {"param/evil.txt", evil}}, "",
        ImportResult::SpecialEntry);
    row("folder link alone", {{"up", "../..", kLinkMode}}, "", ImportResult::SpecialEntry);
    row("file link", {{"smtprec.db", "/etc/passwd", kLinkMode}}, "", ImportResult::SpecialEntry);
    row("FIFO", {{"param.ini", {}, 0010600}}, "", ImportResult::SpecialEntry);
    row("device", {{"smsrec.db", {}, 0020600}}, "", ImportResult::SpecialEntry);
    row("socket", {{"schedule.db", {}, 0140600}}, "", ImportResult::SpecialEntry);
    // Names the file system refuses are refused before anything is written, so that the
    // good param.ini in front of them is not replaced either.
    row("name of 4000 characters", {{QString(4000, QLatin1Char('a')), evil}}, "", ImportResult::UnsafeName);
    row("name of 256 bytes", {{QString(256, QLatin1Char('n')), evil}}, "", ImportResult::UnsafeName);
    row("name of 90 Chinese characters (270 bytes)", {{QString(90, QChar(0x8bbe)), evil}}, "",
        ImportResult::UnsafeName);
    row("path beyond 4095 bytes", {{QStringList(25, QString(200, QLatin1Char('d'))).join('/') + "/x.ini", evil}}, "",
        ImportResult::UnsafeName);
    row("oversized entry", {{"big.db", QByteArray(kMaxEntryBytes + 1, '\0')}}, "",
        ImportResult::TooLarge);
    QList<ZipEntry> many;
    for (int i = 0; i < kMaxEntries; ++i)
        many.append({QStringLiteral("f%1").arg(i), "x"});
    row("too many entries", many, "", ImportResult::TooLarge);
    QList<ZipEntry> large;
    for (int i = 0; i < 5; ++i)
        large.append({QStringLiteral("large%1.db").arg(i), QByteArray(13 * 1024 * 1024, '\0')});
    row("entries too large together", large, "", ImportResult::TooLarge);
    row("oversized archive file", {}, "grow", ImportResult::TooLarge);
    row("truncated file", {{"smtprec.db", binaryBytes(20000, 5)}}, "truncate", ImportResult::Damaged);
    row("damaged entry", {{"smsrec.db", binaryBytes(20000, 6)}}, "flip", ImportResult::Damaged);
    row("not a zip file", {}, "text", ImportResult::Damaged);
}

void TestConfigArchive::hostileArchiveChangesNothing()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, damage);
    QFETCH(int, expected);
    fillParamFolder();
    QVERIFY(QFile::link(outside, param("out")));
    QVERIFY(QFile::link(outside + QStringLiteral("/gone.ini"), param("gone.ini")));
    for (ZipEntry &e : entries)
        e.name.replace(QStringLiteral("<outside>"), outside);

    const QString zipPath = archives + QStringLiteral("/hostile.zip");
    writeZip(zipPath, entries, damage == QLatin1String("flip") ? 0 : Z_DEFLATED);
    QByteArray bytes = readFile(zipPath);
    if (damage == QLatin1String("truncate"))
        bytes.truncate(bytes.size() / 2);
    if (damage == QLatin1String("flip")) {
        const qsizetype at = bytes.indexOf(entries.last().data.left(64));
        QVERIFY(at > 0);
        bytes[at + 1000] = char(bytes[at + 1000] ^ 0x5a);
    }
    if (damage == QLatin1String("text"))
        bytes = "[General]\nlang=0\n";
    writeFile(zipPath, bytes);
    if (damage == QLatin1String("grow")) // sparse, so this costs no disk
        QVERIFY(QFile(zipPath).resize(kMaxArchiveBytes + 1));

    const FileTree before = snapshot(env->root());
    QCOMPARE(int(importArchive(zipPath, appPaths.paramDir)), expected);
    QCOMPARE(snapshot(env->root()), before);
    QVERIFY(!QFileInfo::exists(env->root() + QStringLiteral("/evil.txt")));
}

void TestConfigArchive::importWritesEntries_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<FileTree>("changes");

    QTest::newRow("shorter param.ini") << QList<ZipEntry>{{"param.ini", "[General]\n"}}
                                       << FileTree{{"param.ini", "[General]\n"}};
    // An import writes the settings files and nothing else.
    QTest::newRow("what is no settings file left out")
        << QList<ZipEntry>{{"notes.txt", "n"}, {"sub/a.txt", "A"}, {"emptydir/", {}}, {"sub/param.ini", "deeper"},
                           {"param.ini", "[General]\n"}}
        << FileTree{{"param.ini", "[General]\n"}};
    // A start would take them for what a stop left, and complete or remove them.
    QTest::newRow("names of a save under way left out")
        << QList<ZipEntry>{{"param.ini.with-smtprec.db", "[General]\n"}, {"smtprec.db.new", "n"},
                           {"param.ini.saving-1-1", "s"}, {".import-new-0", "i"}, {"sub/smtprec.db.new", "kept"},
                           {"schedule.db", tableFile("schedule.db", "new")}}
        << FileTree{{"schedule.db", tableFile("schedule.db", "new")}};
    QTest::newRow("later entry of the same name wins")
        << QList<ZipEntry>{{"schedule.db", tableFile("schedule.db", "first")},
                           {"./schedule.db", tableFile("schedule.db", "second")}}
        << FileTree{{"schedule.db", tableFile("schedule.db", "second")}};
}

void TestConfigArchive::importWritesEntries()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(FileTree, changes);
    fillParamFolder();
    writeFile(param("param.ini"), "[General]\nlang=1\n" + QByteArray(4000, ';'));
    const QString zipPath = archives + QStringLiteral("/a.zip");
    writeZip(zipPath, entries);

    FileTree expected = snapshot(appPaths.paramDir);
    expected.insert(changes);
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    QCOMPARE(snapshot(appPaths.paramDir), expected);
}

// A settings file's place holds a folder: the import is refused whole, the file named in
// the log and the user told that nothing was imported; the other files stay as they were.
void TestConfigArchive::settingsFileInAFolderPlaceRefusesImport()
{
    fillParamFolder();
    QVERIFY(QFile::remove(param("smsrec.db")));
    QVERIFY(QDir().mkpath(param("smsrec.db")));
    const QString zipPath = archives + QStringLiteral("/a.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}, {"smtprec.db", tableFile("smtprec.db", "new")},
                       {"smsrec.db", tableFile("smsrec.db", "new recipients")}});
    const FileTree before = snapshot(env->root());

    fake.boxAnswer = RecordingDialogs::Accept;
    fake.openAnswer = zipPath;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write .*/smsrec.db.*not a regular file")));
    handleInputConfig(&window, configTexts);
    QCOMPARE(snapshot(env->root()), before);
    QCOMPARE(fake.boxes.size(), 2); // the question, then the outcome
    QCOMPARE(fake.boxes.last().icon, QMessageBox::Warning);
    QCOMPARE(fake.boxes.last().text, QStringLiteral("The settings were not imported from %1: the settings folder could "
                                                    "not be written. The settings are as they were.")
                                         .arg(QDir::toNativeSeparators(zipPath)));
}

void TestConfigArchive::failedRenameRestoresFolder()
{
    fillParamFolder();
    QVERIFY(QFile::remove(param("smtprec.db")));
    // The third rename fails after two have succeeded (one of them a new file); the fourth
    // is never tried.
    QStringList tried;
    setCommitFunction([&tried](const QString &target) {
        tried << QFileInfo(target).fileName();
        return !target.endsWith(QLatin1String("/smsrec.db"));
    });
    const auto restore = qScopeGuard([] { setCommitFunction({}); });
    const QString zipPath = archives + QStringLiteral("/a.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}, {"smtprec.db", tableFile("smtprec.db", "new")},
                       {"smsrec.db", tableFile("smsrec.db", "new locked")},
                       {"schedule.db", tableFile("schedule.db", "new schedule")}});

    const FileTree before = snapshot(env->root());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot replace .*smsrec.db")));
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::WriteFailed);
    QCOMPARE(tried, (QStringList{"param.ini", "smtprec.db", "smsrec.db"}));
    QCOMPARE(snapshot(env->root()), before);

    // With every rename succeeding the same archive goes in whole, leaving no copies.
    setCommitFunction({});
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    FileTree expected = before;
    const QString prefix = QDir(env->root()).relativeFilePath(appPaths.paramDir) + QLatin1Char('/');
    expected.insert(prefix + "param.ini", "[General]\nlang=0\n");
    expected.insert(prefix + "smtprec.db", tableFile("smtprec.db", "new"));
    expected.insert(prefix + "smsrec.db", tableFile("smsrec.db", "new locked"));
    expected.insert(prefix + "schedule.db", tableFile("schedule.db", "new schedule"));
    QCOMPARE(snapshot(env->root()), expected);
}

// A stop between two renames of an import (the folder as it stood then, copied aside by the
// rename seam) leaves files of both; the next start puts the folder back as it was before
// the import: replaced files from their kept copies, added files removed.
void TestConfigArchive::importStoppedMidwayIsPutBackAtStart()
{
    fillParamFolder();
    QVERIFY(QFile::remove(param("smtprec.db")));
    const QString stopped = env->root() + QStringLiteral("/stopped");
    setCommitFunction([&stopped](const QString &target) {
        if (target.endsWith(QLatin1String("/smsrec.db")))
            return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), appPaths.paramDir, stopped}) == 0;
        return true;
    });
    const auto restore = qScopeGuard([] { setCommitFunction({}); });
    const QString zipPath = archives + QStringLiteral("/a.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}, {"smtprec.db", tableFile("smtprec.db", "new")},
                       {"smsrec.db", tableFile("smsrec.db", "new locked")},
                       {"schedule.db", tableFile("schedule.db", "new schedule")}});
    const FileTree before = snapshot(env->root());
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);

    QVERIFY(QDir(appPaths.paramDir).removeRecursively());
    QVERIFY(QDir().rename(stopped, appPaths.paramDir));
    QCOMPARE(snapshot(appPaths.paramDir).value("param.ini"), QByteArray("[General]\nlang=0\n"));
    KeptFolder folder(appPaths.paramDir);
    settleParamFolder(folder);
    QCOMPARE(snapshot(env->root()), before);
}

void TestConfigArchive::importOntoFullDiskChangesNothing_data()
{
    QTest::addColumn<int>("entryBytes"); // the size of the imported "param.ini"
    // Within one write buffer: the write comes back whole and the disk fills at the flush.
    QTest::newRow("entry within a write buffer") << 12000;
    // Larger: the write itself comes back short.
    QTest::newRow("entry larger than a write buffer") << 80000;
}

void TestConfigArchive::importOntoFullDiskChangesNothing()
{
    QFETCH(int, entryBytes);
    FullFolder folder;
    if (!folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    fillParamFolder();
    const QString zipPath = archives + QStringLiteral("/a.zip");
    QByteArray lines = "[General]\n";
    for (int i = 0; lines.size() < entryBytes; ++i)
        lines += "note" + QByteArray::number(i) + "=a line the user kept\n";
    writeZip(zipPath, {{"param.ini", lines}});
    QVERIFY(folder.fillLeaving(4096));

    const FileTree before = snapshot(env->root());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot (write|replace) .*param.ini")));
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::WriteFailed);
    QCOMPARE(snapshot(env->root()), before);

    folder.release();
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    QFile imported(appPaths.paramIniPath);
    QVERIFY(imported.open(QIODevice::ReadOnly));
    QCOMPARE(imported.readAll(), lines);
}

void TestConfigArchive::restoreRemovesOnlyFilesOnOk_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("OK") << int(RecordingDialogs::Accept) << true;
    QTest::newRow("Cancel") << int(RecordingDialogs::Reject) << false;
    QTest::newRow("closed or Escape") << int(RecordingDialogs::Close) << false;
}

void TestConfigArchive::restoreRemovesOnlyFilesOnOk()
{
    QFETCH(int, answer);
    QFETCH(bool, removed);
    fillParamFolder();
    writeFile(param(".hidden"), "h");
    writeFile(param("sub/keep.txt"), "stays");
    QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"), param("link.txt")));
    const FileTree before = snapshot(env->root());

    fake.boxAnswer = RecordingDialogs::Answer(answer);
    handleRestoreConfig(&window, configTexts);

    FileTree expected = before;
    if (removed) {
        const QString p = QDir(env->root()).relativeFilePath(appPaths.paramDir) + QLatin1Char('/');
        for (const char *name : {"param.ini", "smtprec.db", "smsrec.db", "schedule.db", ".hidden"})
            expected.remove(p + QLatin1String(name));
    }
    QCOMPARE(snapshot(env->root()), expected);
    QCOMPARE(fake.boxes.size(), 1);
}

void TestConfigArchive::importLeavesOutUnloggableNumbers_data()
{
    QTest::addColumn<QStringList>("phones");
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<QString>("kept"); // the table as the sqlite3 tool prints it
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("two of three left out")
        << QStringList{"139@0001", "13800000001", "13|9"} << QStringList{"3", "5", "7"} << "13800000001|5"
        << QStringList{"139@0001", "13|9"};
    QTest::newRow("nothing to leave out") << QStringList{"13800000001", "+8613800000002"} << QStringList{"1", "2"}
                                          << "13800000001|1\n+8613800000002|2" << QStringList{};
}

void TestConfigArchive::importLeavesOutUnloggableNumbers()
{
    QFETCH(QStringList, phones);
    QFETCH(QStringList, masks);
    QFETCH(QString, kept);
    QFETCH(QStringList, dropped);
    QByteArray table;
    QVERIFY(rewrittenDatabase(QStringLiteral("made"), {}, smsRecipientsTable(phones, masks), &table));
    const QString zipPath = archives + QStringLiteral("/a.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nsmsFlag=0\n"}, {"smsrec.db", table}});

    fake.boxAnswer = RecordingDialogs::Accept;
    fake.openAnswer = zipPath;
    handleInputConfig(&window, configTexts);
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {param("smsrec.db"), QStringLiteral("select * from smsrec")});
    QVERIFY(sqlite.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(), kept);
    QCOMPARE(readFile(param("param.ini")), QByteArray("[General]\nsmsFlag=0\n"));
    // The confirmation, then the list of what was left out.
    QCOMPARE(fake.boxes.size(), dropped.isEmpty() ? 1 : 2);
    if (!dropped.isEmpty()) {
        QCOMPARE(fake.boxes.last().icon, QMessageBox::Warning);
        QCOMPARE(fake.boxes.last().text, "These SMS numbers were left out of the imported settings, as a number "
                                         "may not hold \"@\" or \"|\":\n" + dropped.join(QLatin1Char('\n')));
    }
}

void TestConfigArchive::importAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<int>("fileDialogs");
    QTest::newRow("confirmation refused") << int(RecordingDialogs::Reject) << true << 0;
    QTest::newRow("confirmation closed") << int(RecordingDialogs::Close) << true << 0;
    QTest::newRow("file dialog cancelled") << int(RecordingDialogs::Accept) << false << 1;
}

void TestConfigArchive::importAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, chooseFile);
    QFETCH(int, fileDialogs);
    fillParamFolder();
    const QString zipPath = archives + QStringLiteral("/a.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}});
    const FileTree before = snapshot(appPaths.paramDir);

    fake.boxAnswer = RecordingDialogs::Answer(answer);
    fake.openAnswer = chooseFile ? zipPath : QString();
    handleInputConfig(&window, configTexts);
    QCOMPARE(fake.openCalls.size(), fileDialogs);
    QCOMPARE(snapshot(appPaths.paramDir), before);
}

void TestConfigArchive::enterAloneLosesNoSettings_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("import");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("import") << "1" << true << "Cancel";
    QTest::newRow("restore") << "1" << false << "Cancel";
    QTest::newRow("import, Chinese") << "0" << true << "取消";
    QTest::newRow("restore, Chinese") << "0" << false << "取消";
}

// Both questions put the settings in force at stake: they open as warnings with Cancel
// holding the keyboard, so a user who presses Enter at once keeps every file.
void TestConfigArchive::enterAloneLosesNoSettings()
{
    QFETCH(QString, lang);
    QFETCH(bool, import);
    QFETCH(QString, cancel);
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    fillParamFolder();
    const QString zipPath = archives + QStringLiteral("/a.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}});
    const FileTree before = snapshot(appPaths.paramDir);

    fake.pressEnter = true;
    fake.openAnswer = zipPath;
    import ? handleInputConfig(&window, configTexts) : handleRestoreConfig(&window, configTexts);
    QCOMPARE(fake.focusedButtons, QStringList{cancel});
    QCOMPARE(fake.enterAnswers, QStringList{cancel});
    QCOMPARE(fake.icons(), QList<QMessageBox::Icon>{QMessageBox::Warning});
    QCOMPARE(fake.openCalls.size(), 0);
    QCOMPARE(snapshot(appPaths.paramDir), before);
}

void TestConfigArchive::dialogTexts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("importButtons");
    // Whether the user has a documents folder, where the file dialogs start; else home.
    QTest::addColumn<bool>("documents");

    QTest::newRow("English") << "1"
                             << QStringList{"Parameter Settings",
                                            "The current configuration will be lost if use this "
                                            "configuration file,confirm to continue?",
                                            "Open",
                                            "Configuration File(*.zip)",
                                            "Save As",
                                            "The current configuration will be lost if restore "
                                            "default configuration,confirm to continue?",
                                            "OK",
                                            "Cancel"}
                             << QStringList{"OK", "Cancel"} << true;
    QTest::newRow("Chinese") << "0"
                             << QStringList{"参数设置",
                                            "使用此配置文件将丢失当前配置，确认继续吗？",
                                            "打开",
                                            "配置文件(*.zip)",
                                            "另存为",
                                            "恢复默认配置将丢失当前配置，确认继续吗？",
                                            "确定",
                                            "取消"}
                             << QStringList{"确定", "取消"} << false;
}

void TestConfigArchive::dialogTexts()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, importButtons);
    QFETCH(bool, documents);
    const QString home = env->root() + QStringLiteral("/home");
    const ScopedHome user(home, documents);
    const QString start = documents ? home + QStringLiteral("/Documents") : home;
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    fake.boxAnswer = RecordingDialogs::Accept;
    handleInputConfig(&window, configTexts);
    QCOMPARE(configTexts, texts);
    handleOutputConfig(&window, configTexts);
    fake.boxAnswer = RecordingDialogs::Reject;
    handleRestoreConfig(&window, configTexts);

    const QString style = QStringLiteral("background-color: rgb(255, 255, 255);");
    using Box = RecordingDialogs::BoxSeen;
    QCOMPARE(fake.boxes,
             (QList<Box>{{&window, texts.at(0), texts.at(1), style, importButtons.at(1),
                          QMessageBox::Warning, importButtons, QString(), importButtons.at(1)},
                         {&window, texts.at(0), texts.at(5), style, texts.at(7),
                          QMessageBox::Warning, {texts.at(6), texts.at(7)}, QString(), texts.at(7)}}));
    using Call = RecordingDialogs::FileCall;
    QCOMPARE(fake.openCalls, (QList<Call>{{&window, texts.at(2), start, texts.at(3)}}));
    // The export suggests a name with the day's date.
    QCOMPARE(fake.saveCalls,
             (QList<Call>{{&window, texts.at(4), start + QStringLiteral("/kestrava-settings-20260115.zip"), texts.at(3)}}));
    // The catalogues go with the slot.
    QCOMPARE(QCoreApplication::translate("MainWindow", "Open"), QStringLiteral("Open"));
}

void TestConfigArchive::qmlRequestsReachTheArchive_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<FileTree>("changes");
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("export") << QByteArray("outputConfigSignal") << FileTree{} << QStringList{};
    QTest::newRow("import") << QByteArray("inputConfigSignal")
                            << FileTree{{"param.ini", "[General]\nlang=0\n"}} << QStringList{};
    QTest::newRow("restore") << QByteArray("restoreconfigSignal") << FileTree{}
                             << QStringList{"param.ini", "schedule.db", "smsrec.db", "smtprec.db"};
}

void TestConfigArchive::qmlRequestsReachTheArchive()
{
    QFETCH(QByteArray, request);
    QFETCH(FileTree, changes);
    QFETCH(QStringList, removed);
    fillParamFolder();
    const QString importFile = archives + QStringLiteral("/in.zip");
    writeZip(importFile, {{"param.ini", "[General]\nlang=0\n"}});
    FileTree expected = snapshot(appPaths.paramDir);
    expected.insert(changes);
    for (const QString &name : removed)
        expected.remove(name);

    MainWindow mainWindow;
    mainWindow.loadQmlView(QStringLiteral(KESTRAVA_SOURCE_DIR "/qml/qmlmain.qml"));
    QVERIFY(declarativeView->rootObject());
    fake.boxAnswer = RecordingDialogs::Accept;
    fake.openAnswer = importFile;
    fake.saveAnswer = archives + QStringLiteral("/out.zip");
    QVERIFY(QMetaObject::invokeMethod(declarativeView->rootObject(), request.constData()));

    QCOMPARE(snapshot(appPaths.paramDir), expected);
    QCOMPARE(QFileInfo::exists(fake.saveAnswer), request == "outputConfigSignal");
    // The confirmation of an import or a restore; the file dialog of an export and the
    // box that says where the archive went.
    QCOMPARE(fake.boxes.size() + fake.saveCalls.size(), request == "outputConfigSignal" ? 2 : 1);
    QWidget *const parent = &mainWindow;
    for (const RecordingDialogs::BoxSeen &box : fake.boxes)
        QCOMPARE(box.parent, parent);
    for (const RecordingDialogs::FileCall &call : fake.saveCalls)
        QCOMPARE(call.parent, parent);
}

void TestConfigArchive::exportTellsWhereOrWhy_data()
{
    QTest::addColumn<QString>("answer"); // in the archives folder, or absolute
    QTest::addColumn<QString>("written"); // the archive's name there; "" for none
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text"); // %1 the archive's path
    QTest::newRow("name as suggested") << "kestrava-settings-20260115.zip" << "kestrava-settings-20260115.zip" << true
                                       << "1" << "The settings were saved to %1.";
    QTest::newRow("name without .zip") << "backup" << "backup.zip" << true << "1" << "The settings were saved to %1.";
    QTest::newRow("name with .ZIP") << "backup.ZIP" << "backup.ZIP" << true << "1" << "The settings were saved to %1.";
    QTest::newRow("name with another suffix")
        << "backup.tar" << "backup.tar.zip" << true << "1" << "The settings were saved to %1.";
    QTest::newRow("Chinese") << "backup" << "backup.zip" << true << "0" << "设置已保存到 %1。";
    QTest::newRow("read-only folder") << "readonly/backup.zip" << "" << true << "1"
                                      << "The settings were not saved to %1: the disk is read-only.";
    QTest::newRow("read-only folder, Chinese")
        << "readonly/backup.zip" << "" << true << "0" << "设置未保存到 %1：磁盘为只读。";
    QTest::newRow("folder that takes no files")
        << "/proc/kestrava-settings.zip" << "" << true << "1" << "The settings were not saved to %1: ";
    QTest::newRow("folder that does not exist")
        << "missing/backup.zip" << "" << true << "1" << "The settings were not saved to %1: ";
    QTest::newRow("no settings yet") << "backup.zip" << "" << false << "1"
                                     << "The settings were not saved to %1: there are no settings files to save.";
    QTest::newRow("no settings yet, Chinese") << "backup.zip" << "" << false << "0" << "设置未保存到 %1：没有可保存的设置文件。";
}

void TestConfigArchive::exportTellsWhereOrWhy()
{
    QFETCH(QString, answer);
    QFETCH(QString, written);
    QFETCH(bool, filled);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    if (filled)
        fillParamFolder();
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    FullFolder readOnly;
    if (answer.startsWith(QLatin1String("readonly/"))) {
        QVERIFY(QDir().mkpath(archives + QStringLiteral("/readonly")));
        if (!readOnly.mount(archives + QStringLiteral("/readonly")) || !readOnly.setReadOnly(true))
            QSKIP("mounting a small file system is not allowed here");
    }
    fake.saveAnswer = answer.startsWith(QLatin1Char('/')) ? answer : archives + QLatin1Char('/') + answer;
    const QString target = written.isEmpty() ? QString() : archives + QLatin1Char('/') + written;
    const QString path = target.isEmpty() ? fake.saveAnswer : target;
    if (target.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot create|nothing to pack")));
    // The box as the user sees it, for a person to look at.
    fake.grabTo = QStringLiteral(KESTRAVA_BINARY_DIR "/artifacts/pages/archive-export-%1.png")
                      .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-")));
    handleOutputConfig(&window, configTexts);

    QCOMPARE(fake.boxes.size(), 1);
    const RecordingDialogs::BoxSeen &box = fake.boxes.first();
    QCOMPARE(box.icon, target.isEmpty() ? QMessageBox::Warning : QMessageBox::Information);
    QCOMPARE(box.title, lang == QLatin1String("0") ? QStringLiteral("参数设置") : QStringLiteral("Parameter Settings"));
    // A reason in the system's own words follows some; never a disk that is not full.
    if (text.endsWith(QLatin1String(": ")))
        QVERIFY2(box.text.startsWith(text.arg(path)) && box.text.size() > text.arg(path).size() + 1
                     && !box.text.contains(QLatin1String("the disk is")),
                 qPrintable(box.text));
    else
        QCOMPARE(box.text, text.arg(path));
    if (target.isEmpty()) {
        QVERIFY(!QFileInfo::exists(fake.saveAnswer) || fake.saveAnswer.startsWith(QLatin1String("/proc")));
        return;
    }
    QCOMPARE(pythonListing(target).size(), 4);
    // It holds the mail password: its owner's alone.
    QCOMPARE(QFileInfo(target).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestConfigArchive::exportNamesFileNotRead_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text"); // %1 the archive's path
    QTest::newRow("English") << "1" << "The settings were not saved to %1: cannot read smsrec.db: permission denied.";
    QTest::newRow("Chinese") << "0" << QString::fromUtf8("设置未保存到 %1：无法读取 smsrec.db：权限不足。");
}

// A settings file that cannot be read is named with why, in the window's language, and
// nothing is saved.
void TestConfigArchive::exportNamesFileNotRead()
{
    QFETCH(QString, lang);
    QFETCH(QString, text);
    fillParamFolder();
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    fake.saveAnswer = archives + QStringLiteral("/backup.zip");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot read .*smsrec.db")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("packing failed")));
    unreadableFile = "smsrec.db";
    const auto readable = qScopeGuard([] { unreadableFile = nullptr; });
    handleOutputConfig(&window, configTexts);

    QCOMPARE(fake.boxes.size(), 1);
    QCOMPARE(fake.boxes.first().text, text.arg(fake.saveAnswer));
    QVERIFY(!QFileInfo::exists(fake.saveAnswer));
}

void TestConfigArchive::refusedImportTellsWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such file") << "missing" << "1" << "the file could not be read";
    QTest::newRow("not an archive") << "text" << "1" << "it is not a zip archive, or it is damaged";
    QTest::newRow("cut short") << "truncate" << "1" << "it is not a zip archive, or it is damaged";
    QTest::newRow("entry outside the folder")
        << "unsafe" << "1" << "a file in it would land outside the settings folder, or its name is too long";
    QTest::newRow("folder link")
        << "link" << "1" << "a file in it is a link or another special file, which a settings archive never holds";
    QTest::newRow("folder link, Chinese")
        << "link" << "0" << "其中的文件是链接或其他特殊文件，设置存档中不会有这类文件";
    QTest::newRow("too large") << "grow" << "1" << "it is larger than a settings archive can be";
    // Whoever may change the data folder could take the password or swap the folder.
    QTest::newRow("a data folder of another user") << "foreign" << "1" << "the settings folder could not be written";
    QTest::newRow("not an archive, Chinese") << "text" << "0" << "不是 zip 存档，或已损坏";
    QTest::newRow("no settings file in it")
        << "notes" << "1" << "it holds none of the settings files (param.ini, smtprec.db, smsrec.db, schedule.db)";
    QTest::newRow("no settings file in it, Chinese")
        << "notes" << "0" << "其中没有任何设置文件（param.ini、smtprec.db、smsrec.db、schedule.db）";
    QTest::newRow("entry outside the folder, Chinese") << "unsafe" << "0" << "其中的文件会写到设置文件夹之外，或文件名过长";
    // A settings table is taken only when it is a plain table of ours; nothing of the file is
    // run, so a view of an endless query is refused as fast as any other.
    const QString notOurs = "a settings table in it is damaged, or holds something other than its table";
    QTest::newRow("smsrec.db a view of an endless query") << "view" << "1" << notOurs;
    QTest::newRow("smtprec.db with a trigger on its table") << "trigger" << "1" << notOurs;
    QTest::newRow("schedule.db of more rows than a table holds") << "rows" << "1" << notOurs;
    QTest::newRow("smtprec.db no database") << "garbage" << "1" << notOurs;
    QTest::newRow("smsrec.db a view, Chinese") << "view" << "0" << "其中的设置数据表已损坏，或存放的不是它的数据表";
}

void TestConfigArchive::refusedImportTellsWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, lang);
    QFETCH(QString, reason);
    fillParamFolder();
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    const QString zipPath = archives + QStringLiteral("/in.zip");
    if (kind == QLatin1String("unsafe"))
        writeZip(zipPath, {{"param.ini", "[General]\n"}, {"../evil.txt", "x"}});
    else if (kind == QLatin1String("link"))
        writeZip(zipPath, {{"param.ini", "[General]\n"}, {"param", "..", kLinkMode}, {"param/param.ini", "x"}});
    else if (kind == QLatin1String("notes"))
        writeZip(zipPath, {{"notes.txt", "not a setting"}, {"sub/param.ini", "[General]\n"}});
    else if (kind == QLatin1String("view"))
        writeZip(zipPath, {{"param.ini", "[General]\n"},
                           {"smsrec.db", sqliteFile(archives, "create view smsrec(recnumber, eventflag) as with recursive "
                                                              "n(i) as (select 1 union all select i + 1 from n) "
                                                              "select i, i from n;")}});
    else if (kind == QLatin1String("trigger"))
        writeZip(zipPath, {{"smtprec.db", sqliteFile(archives, "create table emailrec(recipient varchar,eventflag varchar);"
                                                               "create trigger t after insert on emailrec begin "
                                                               "insert into emailrec values('a', '1'); end;")}});
    else if (kind == QLatin1String("rows"))
        writeZip(zipPath, {{"schedule.db",
                            sqliteFile(archives, QStringLiteral("create table schedtable(tasktime varchar,taskfreq varchar,"
                                                                "tasktype varchar,tasksettime varchar);"
                                                                "with recursive n(i) as (select 1 union all select i + 1 "
                                                                "from n limit %1) insert into schedtable select '', '0', "
                                                                "'shutdown', '' from n;")
                                                     .arg(kMaxSettingsTableRows + 1))}});
    else if (kind != QLatin1String("missing"))
        writeZip(zipPath, {{"smtprec.db", binaryBytes(20000, 5)}});
    if (kind == QLatin1String("text"))
        writeFile(zipPath, "[General]\nlang=0\n");
    if (kind == QLatin1String("truncate"))
        writeFile(zipPath, readFile(zipPath).left(3000));
    if (kind == QLatin1String("grow"))
        QVERIFY(QFile(zipPath).resize(kMaxArchiveBytes + 1));
    if (kind == QLatin1String("foreign"))
        QCOMPARE(::chown(QFile::encodeName(appPaths.dataDir).constData(), 65534, 65534), 0);
    const FileTree before = snapshot(appPaths.paramDir);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("archive (refused|not imported)")));

    fake.boxAnswer = RecordingDialogs::Accept;
    fake.openAnswer = zipPath;
    handleInputConfig(&window, configTexts);
    QCOMPARE(snapshot(appPaths.paramDir), before);
    // The confirmation, then why nothing was imported.
    QCOMPARE(fake.boxes.size(), 2);
    QCOMPARE(fake.boxes.last().icon, QMessageBox::Warning);
    const QString expected = lang == QLatin1String("0")
        ? QStringLiteral("未能从 %1 导入设置：%2。设置保持不变。").arg(zipPath, reason)
        : QStringLiteral("The settings were not imported from %1: %2. The settings are as they were.").arg(zipPath, reason);
    QCOMPARE(fake.boxes.last().text, expected);
}

// An import replaces no table another program holds open (in write-ahead-log mode, as the
// sqlite3 tool or a script leaves it), nor does an export pack it without its log: each is
// refused whole with the reason, nothing changed; once the program has let go, the archive
// goes in.
void TestConfigArchive::archiveRefusedWhileATableIsHeld()
{
    fillParamFolder();
    static const char kScript[] = "import sqlite3, sys\n"
                                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                  "c.execute('pragma journal_mode=wal')\n"
                                  "c.execute(\"insert into emailrec values('other@example.org','9')\")\n"
                                  "print('held', flush=True)\n"
                                  "sys.stdin.read()\n"
                                  "c.close()\n";
    QProcess other;
    other.start(QStringLiteral("/usr/bin/python3"), {"-c", kScript, param("smtprec.db")});
    while (!other.canReadLine())
        QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine(), QByteArray("held\n"));
    const QString zipPath = archives + QStringLiteral("/in.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}, {"smtprec.db", tableFile("smtprec.db", "new")}});
    const FileTree before = snapshot(appPaths.paramDir);
    {
        const ShortBusyWait shortWait;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("in use by another program; nothing is replaced")));
        fake.boxAnswer = RecordingDialogs::Accept;
        fake.openAnswer = zipPath;
        handleInputConfig(&window, configTexts);
    }
    // Nor is it exported without the changes its log holds.
    QString failure;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("packing failed, archive not written")));
    QVERIFY(!exportParamFolder(appPaths.paramDir, archives + QStringLiteral("/out.zip"), &failure));
    QCOMPARE(failure, QStringLiteral("cannot read smtprec.db: smtprec.db is in use by another program"));
    QVERIFY(!QFileInfo::exists(archives + QStringLiteral("/out.zip")));
    QCOMPARE(snapshot(appPaths.paramDir), before);
    QCOMPARE(fake.boxes.last().text, QStringLiteral("The settings were not imported from %1: another program is using "
                                                    "a settings table; try again once it has closed it. The settings "
                                                    "are as they were.")
                                         .arg(zipPath));
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(30000) && other.exitCode() == 0);
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    QCOMPARE(readFile(param("smtprec.db")), tableFile("smtprec.db", "new"));
    QVERIFY(!QFileInfo::exists(param("smtprec.db-wal")));
}

void TestConfigArchive::importedFilesAreOwnerOnly()
{
    fillParamFolder();
    QVERIFY(QFile::remove(param("smtprec.db")));
    // One file replaced, one new.
    const QString zipPath = archives + QStringLiteral("/in.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}, {"smtprec.db", tableFile("smtprec.db", "e")}});
    QVERIFY(QFile::setPermissions(param("param.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    for (const char *name : {"param.ini", "smtprec.db"}) {
        const QFileDevice::Permissions mode = QFileInfo(param(QLatin1String(name))).permissions();
        QVERIFY2((mode & ~(QFileDevice::ReadUser | QFileDevice::WriteUser))
                     == (QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                 name);
    }
}

// The archive is written to a folder the user chose, which may be slow: a save in another
// thread, begun as the export syncs that folder, ends without waiting for the export.
void TestConfigArchive::exportWritesItsArchiveWhileSavesGoOn()
{
    fillParamFolder();
    std::future<bool> save;
    bool savedMeanwhile = false;
    // Only the export, on this thread, syncs the archives' folder.
    setFolderSyncHook([&](const QString &folder) {
        if (folder != archives || save.valid())
            return true;
        save = std::async(std::launch::async,
                          [] { return writeParamKeys({{QStringLiteral("serverHostaddr"), QStringLiteral("during")}}); });
        savedMeanwhile = save.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        return true;
    });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    const bool exported = exportParamFolder(appPaths.paramDir, archives + QStringLiteral("/out.zip"));
    QVERIFY(exported);
    QVERIFY(save.valid());
    QVERIFY(save.get());
    QVERIFY(savedMeanwhile);
}

void TestConfigArchive::writersTakeTurnsWithASaveInAnotherThread_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("import") << "import";
    QTest::newRow("export") << "export";
    QTest::newRow("restore") << "restore";
}

// A save in another thread (the history thread stores the self-test time, the schedule)
// that began just before an archive operation has its files staged when the operation
// starts: it ends before the operation touches the folder, whose result stands. An import is
// not undone by the save's copy of the file it replaced, an export packs the saved files
// whole, and a restore is not followed by the settings it removed.
void TestConfigArchive::writersTakeTurnsWithASaveInAnotherThread()
{
    QFETCH(QString, operation);
    QVERIFY(writeParamKeys({{QStringLiteral("serverHostaddr"), QStringLiteral("before.example.org")}}));
    const QString zipPath = archives + QStringLiteral("/in.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nserverHostaddr=imported.example.org\n"}});
    QSemaphore staged;    // the save holds its staged files, before its commit
    QSemaphore operated;  // the operation has returned
    std::atomic<std::thread::id> saverId;
    setFolderSyncHook([&](const QString &) {
        if (std::this_thread::get_id() == saverId.load()) {
            saverId = std::thread::id();
            staged.release();
            // Long enough for an operation that does not wait for the save to end.
            operated.tryAcquire(1, 100);
        }
        return true;
    });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    std::atomic<bool> saved{false};
    std::thread saver([&] {
        saverId = std::this_thread::get_id();
        saved = storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("saved.example.org")}},
                                 TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"saved@example.org"}, {"1"})},
                                 nullptr);
    });
    QVERIFY(staged.tryAcquire(1, 10000));
    const QString archive = archives + QStringLiteral("/out.zip");
    if (operation == QLatin1String("import"))
        QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    else if (operation == QLatin1String("export"))
        QVERIFY(exportParamFolder(appPaths.paramDir, archive));
    else
        removeParamFiles(appPaths.paramDir);
    operated.release();
    saver.join();
    QVERIFY(saved);

    if (operation == QLatin1String("import")) {
        QCOMPARE(readFile(param("param.ini")), QByteArray("[General]\nserverHostaddr=imported.example.org\n"));
    } else if (operation == QLatin1String("export")) {
        QuaZip zip(archive);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QCOMPARE(zip.getFileNameList(), (QStringList{"param.ini", "smtprec.db"}));
        QVERIFY(zip.setCurrentFile(QStringLiteral("param.ini")));
        QuaZipFile entry(&zip);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("serverHostaddr=saved.example.org"));
    } else {
        QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// An import reports its files in place only once the folders it renamed them into are
// synced, and reports a sync that fails as a failed import, with the folder as it was.
void TestConfigArchive::importSyncsTheFoldersItRenamedInto()
{
    fillParamFolder();
    const QString zipPath = archives + QStringLiteral("/in.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}, {"schedule.db", tableFile("schedule.db", "n")}});
    QStringList synced; // each folder synced while the imported files stood in it
    setFolderSyncHook([&](const QString &folder) {
        if (readFile(param("param.ini")) == "[General]\nlang=0\n"
            && readFile(param("schedule.db")) == tableFile("schedule.db", "n"))
            synced << QDir(appPaths.paramDir).relativeFilePath(folder);
        return true;
    });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    synced.removeDuplicates();
    synced.sort();
    QCOMPARE(synced, QStringList{"."});

    fillParamFolder();
    QVERIFY(QDir(param("sub")).removeRecursively());
    const FileTree before = snapshot(env->root());
    setFolderSyncHook([](const QString &) { return false; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot sync the settings folder")));
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::WriteFailed);
    QCOMPARE(snapshot(env->root()), before);
}

// Once an import has marked its end, its kept copies go first and reach the disk, and only
// then the mark: a mark gone while a copy stays would have the next start put the old file
// back over the finished import.
void TestConfigArchive::importRemovesItsCopiesBeforeItsMark()
{
    writeFile(param("param.ini"), "[General]\nlang=1\n");
    const QString zipPath = archives + QStringLiteral("/in.zip");
    // One file replaced (a kept copy) and one added (its mark of absence).
    writeZip(zipPath, {{"param.ini", "[General]\nlang=0\n"}, {"smtprec.db", tableFile("smtprec.db", "added")}});
    QStringList states; // at each sync of the settings folder once the end is marked
    setFolderSyncHook([&](const QString &folder) {
        const QStringList names = QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden);
        const bool marked = names.contains(QLatin1String(kImportDoneName));
        const bool copies = !names.filter(QRegularExpression(QStringLiteral("^\\.import-(kept|absent)-"))).isEmpty();
        if (folder == appPaths.paramDir && (marked || !states.isEmpty()))
            states << (copies ? QStringLiteral("copies, ") : QString()) + (marked ? QStringLiteral("mark") : QStringLiteral("none"));
        return true;
    });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    QCOMPARE(states, (QStringList{"copies, mark", "mark", "none"}));
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden), (QStringList{"param.ini", "smtprec.db"}));
}

// A set committed but not in place (the disk failed between its renames) is completed by the
// next writer of the folder. Until it can be (here the disk turned read-only), an export to
// another folder packs it whole from its committed names, as the loaders read it; an import
// would be overwritten by it at the next start, and is refused.
void TestConfigArchive::setNotInPlaceExportedWholeNotImportedOver()
{
    FullFolder disk;
    if (!disk.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    QVERIFY(storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("old.example.org")}},
                             TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"old@example.org"}, {"1"})},
                             nullptr));
    int syncs = 0;
    // The third sync of a set follows its table's rename.
    setFolderSyncHook([&syncs](const QString &) { return ++syncs != 3; });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("committed but not yet in place")));
    QVERIFY(storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("new.example.org")}},
                             TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"new@example.org"}, {"1"})},
                             nullptr));
    setFolderSyncHook({});
    QVERIFY(disk.setReadOnly(true));
    const QString zipPath = archives + QStringLiteral("/in.zip");
    writeZip(zipPath, {{"param.ini", "[General]\nserverHostaddr=imported.example.org\n"}});
    const QString archive = archives + QStringLiteral("/out.zip");
    const auto packedServer = [&archive] {
        QuaZip zip(archive);
        QuaZipFile entry(&zip);
        return zip.open(QuaZip::mdUnzip) && zip.setCurrentFile(QStringLiteral("param.ini"))
            && entry.open(QIODevice::ReadOnly) && entry.readAll().contains("serverHostaddr=new.example.org");
    };
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be put in place")));
    QString failure;
    QVERIFY2(exportParamFolder(appPaths.paramDir, archive, &failure), qPrintable(failure));
    QVERIFY(packedServer());
    QVERIFY(QFile::remove(archive));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be put in place")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not imported.*not yet in place")));
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::WriteFailed);

    QVERIFY(disk.setReadOnly(false));
    QVERIFY(exportParamFolder(appPaths.paramDir, archive));
    QVERIFY(packedServer());
    QCOMPARE(importArchive(zipPath, appPaths.paramDir), ImportResult::Imported);
    QCOMPARE(readFile(param("param.ini")), QByteArray("[General]\nserverHostaddr=imported.example.org\n"));
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden), (QStringList{"param.ini", "smtprec.db"}));
}

void TestConfigArchive::exportNotSyncedIsToldAsWritten_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text"); // %1 the archive's path
    QTest::newRow("English") << "1"
                             << "The settings were saved to %1. Its folder could not be synced (Input/output error): "
                                "the file may not survive a power cut.";
    QTest::newRow("Chinese") << "0" << "设置已保存到 %1。 其所在文件夹无法同步（Input/output error）：断电后该文件可能丢失。";
}

// The archive is in place once renamed in, whatever its folder's sync says: told as saved,
// with the warning that it may not last, not as an archive that was not written.
void TestConfigArchive::exportNotSyncedIsToldAsWritten()
{
    QFETCH(QString, lang);
    QFETCH(QString, text);
    fillParamFolder();
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    setFolderSyncHook([this](const QString &folder) { return folder != archives; });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    fake.saveAnswer = archives + QStringLiteral("/backup.zip");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("backup.zip is written, but its folder could not be synced")));
    handleOutputConfig(&window, configTexts);
    QCOMPARE(fake.boxes.size(), 1);
    QCOMPARE(fake.boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(fake.boxes.first().text, text.arg(fake.saveAnswer));
    QCOMPARE(pythonListing(fake.saveAnswer).size(), 4);
}

// Another user swaps a folder of theirs with their link to root's closed folder, at the name
// the archive is exported into: no archive ever lands in root's folder.
void TestConfigArchive::exportIntoASwappedFolderLandsNowhereElse()
{
    if (::geteuid() != 0)
        QSKIP("gives the folder and the link to another user: needs root");
    fillParamFolder();
    const QString rootOnly = outside + QStringLiteral("/closed");
    QVERIFY(QDir().mkpath(rootOnly));
    QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    writeFile(rootOnly + QStringLiteral("/victim"), "root's own");
    NameSwapper swapper;
    QVERIFY(swapper.prepare(archives, rootOnly));
    int written = 0, refused = 0;
    swapper.during(100, 3000, [&] {
        QString failure;
        const bool exported = exportParamFolder(appPaths.paramDir, swapper.flip() + QStringLiteral("/victim"), &failure);
        written += exported;
        refused += !exported && failure.endsWith(QLatin1String("is a link of another user"));
    }, [&] { return written > 0 && refused > 0; });
    QCOMPARE(QDir(rootOnly).entryList(QDir::Files | QDir::Hidden), QStringList{"victim"});
    QCOMPARE(readFile(rootOnly + QStringLiteral("/victim")), QByteArray("root's own"));
    QVERIFY2(written > 0 && refused > 0, qPrintable(QStringLiteral("%1 written, %2 refused").arg(written).arg(refused)));
}

QTEST_MAIN(TestConfigArchive)
#include "tst_configarchive.moc"
