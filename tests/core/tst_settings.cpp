// The four settings loaders against real "param.ini" files and recipient databases.
#include "core/base/clock.h"
#include "core/base/helpers.h"
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/files/sqlutil.h"
#include "core/settings/paramcheck.h"
#include "core/settings/portcodes.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsload.h"
#include "core/settings/settingssave.h"
#include "tests/core/dbfixture.h"
#include "tests/core/gapzone.h"
#include "tests/support/fullfolder.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Another local user, as the folder's owner.
constexpr uid_t kOtherUser = 65534;

bool chownToOther(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

bool chmodTo(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultsWithoutFiles();
    void valuesFromParamIni();
    void numbersThatDoNotConvert_data();
    void numbersThatDoNotConvert();
    void unquotedCommaValue();
    void corruptParamIni_data();
    void corruptParamIni();
    void streamValuesSetAside_data();
    void streamValuesSetAside();
    void largeDamagedFileKeptWholeOnAFullDisk();
    void leftoverStagedCopyRemovedAtStart();
    void storedValuesThatAreNoStream_data();
    void storedValuesThatAreNoStream();
    void langReadWithoutTouchingTheFile_data();
    void langReadWithoutTouchingTheFile();
    void accountAndPasswordSurviveRestart_data();
    void accountAndPasswordSurviveRestart();
    void valueNotKeptRefusedWithItsReason_data();
    void valueNotKeptRefusedWithItsReason();
    void oversizedSettingsFileSetAsideAtStart_data();
    void oversizedSettingsFileSetAsideAtStart();
    void unreadableAtStartJudgedAgainAtSave();
    void startReadsParamIniOnce();
    void randomAccountsAndPasswordsSurviveRestart();
    void writeFailureIsReported();
    void saveWithoutProcStaysInItsFolder();
    void unsafeSettingsNotWrittenThrough_data();
    void unreadableSettingsAreTold_data();
    void failureReasons_data();
    void failureReasons();
    void refusedSaveSaysWhy_data();
    void refusedSaveSaysWhy();
    void unreadableSettingsAreTold();
    void othersSettingsAreNotLoaded_data();
    void othersSettingsAreNotLoaded();
    void pipeInATablesPlaceKeepsNothingWaiting();
    void tableWithChangesInItsLogIsNotTakenAsIs();
    void unsafeSettingsNotWrittenThrough();
    void failedSaveKeepsTheFile_data();
    void failedSaveKeepsTheFile();
    void largeSettingsWrittenWholeOrNotAtAll_data();
    void largeSettingsWrittenWholeOrNotAtAll();
    void passwordStoredScrambled_data();
    void passwordStoredScrambled();
    void recipientsFromDatabase();
    void recipientsSurviveSaveAndLoad_data();
    void recipientsSurviveSaveAndLoad();
    void badRecipientDatabase_data();
    void badRecipientDatabase();
    void tablesOfAnyJournalModeAreSaved_data();
    void tablesOfAnyJournalModeAreSaved();
    void tableHeldByAnotherProgram_data();
    void tableHeldByAnotherProgram();
    void tableNotOursIsToldAtStart_data();
    void tableNotOursIsToldAtStart();
    void recipientsBusyAtStart_data();
    void recipientsBusyAtStart();
    void selfTestCatchUp_data();
    void selfTestCatchUp();
    void portCodes_data();
    void portCodes();
    void portsClash_data();
    void portsClash();
    void savesSyncTheFolderAfterTheirLastRename_data();
    void savesSyncTheFolderAfterTheirLastRename();
    void setCutShortLoadsOneSetWhole_data();
    void setCutShortLoadsOneSetWhole();
    void setSavesKilledAtRandomLoadOneSetWhole();
    void leftoversNotTheUsersAreNotPutInPlace_data();
    void leftoversNotTheUsersAreNotPutInPlace();
    void committedSetLoadsWhole_data();
    void committedSetLoadsWhole();
    void folderSwappedMidSaveIsNotWrittenThrough_data();
    void folderSwappedMidSaveIsNotWrittenThrough();
};

void TestSettings::initTestCase()
{
    verifyGapZone();
}

void TestSettings::defaultsWithoutFiles()
{
    TestEnv env;
    loadAllSettings();
    const SystemSettings &s = systemSettings;
    QCOMPARE(preAlarm, QString());
    QCOMPARE(s.lang, QStringLiteral("1"));
    QCOMPARE(QStringList({s.dev_boudrate, s.dev_databit, s.dev_checkbit, s.dev_stopbit}),
             QStringList({"2", "3", "1", "1"}));
    QCOMPARE(QStringList({s.msg_boudrate, s.msg_databit, s.msg_checkbit, s.msg_stopbit}),
             QStringList({"4", "3", "1", "1"}));
    const DeviceSettings &d = deviceSettings;
    QCOMPARE(QStringList({d.comProtocol, d.comType, d.comAddr, d.inverterSelectName}),
             QStringList({"0", "0", "1", "None"}));
    QCOMPARE(QStringList({d.testInterval, d.testTimePerWeek, d.selftestTime, d.selftestType}),
             QStringList({"0", "0", "08:00", "0"}));
    QCOMPARE(d.depthDischarge, 1.85);
    QCOMPARE(QStringList({d.manBypassSwitch, d.countdownOffITime, d.delayStartITime, d.longctlSelected,
                          d.strNextTestTime}),
             QStringList({"0", "10", "10", "", ""}));
    const EmailSettings &e = emailSettings;
    QCOMPARE(e.serverHostaddr, QLatin1String(kDefaultServerHostaddr));
    QCOMPARE(QStringList({e.serverHostPort, e.senderAddr, e.serverAuthFlag, e.senderAccount, e.senderPassword,
                          e.sslFlag}),
             QStringList({"25", "", "1", "", "", "1"}));
    QCOMPARE(QStringList({e.genRDFlag, e.genRDay, e.genRMFlag, e.genRMonth, e.genRYFlag, e.genRYear}),
             QStringList({"0", "", "0", "", "0", ""}));
    QVERIFY(e.mailRecipients.isEmpty() && e.mailEventFlags.isEmpty());
    const SmsSettings &m = smsSettings;
    QCOMPARE(m.smsFlag, QStringLiteral("0"));
    QCOMPARE(m.SMSSelectName, QStringLiteral("None"));
    QCOMPARE(m.connect, 0);
    QVERIFY(m.smsPhones.isEmpty() && m.smsEventFlags.isEmpty());
    // Reading creates nothing: no "param.ini", no database file.
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestSettings::valuesFromParamIni()
{
    TestEnv env;
    env.writeParamIni(QStringLiteral(
        "preAlarm=5\nlang=0\ndev_boudrate=4\ndev_databit=2\ndev_checkbit=3\ndev_stopbit=2\n"
        "msg_boudrate=7\nmsg_databit=1\nmsg_checkbit=2\nmsg_stopbit=2\n"
        "comProtocol=3\ncomType=1\ncomAddr=7\ninverterSelectName=ttyUSB0\ntestInterval=2\n"
        "testTimePerWeek=3\nselftestTime=21:30\nselftestType=1\ndepthDischarge=0.42\nmanBypassSwitch=1\n"
        "countdownOffITime=30\ndelayStartITime=45\nlongctlSelected=delayOnInverter\n"
        "strNextTestTime=2026-02-01 21:30\n"
        "serverHostaddr=mail.example.org\nserverHostPort=587\nsenderAddr=ups@example.org\n"
        "serverAuthFlag=0\nsenderAccount=ups\nsslFlag=0\ngenRDFlag=1\ngenRDay=23:00\n"
        "genRMFlag=1\ngenRMonth=01 06:00\ngenRYFlag=1\ngenRYear=01/02 07:00\n"
        "smsFlag=1\nSMSSelectName=ttyS1\nconnect=3"));
    const QStringList before = folderSnapshot(appPaths.paramDir);
    loadAllSettings();
    QCOMPARE(preAlarm, QStringLiteral("5"));
    QCOMPARE(systemSettings.lang, QStringLiteral("0"));
    QCOMPARE(systemSettings.dev_stopbit, QStringLiteral("2"));
    QCOMPARE(systemSettings.msg_boudrate, QStringLiteral("7"));
    QCOMPARE(systemSettings.msg_databit, QStringLiteral("1"));
    QCOMPARE(deviceSettings.comProtocol, QStringLiteral("3"));
    QCOMPARE(deviceSettings.comAddr, QStringLiteral("7"));
    QCOMPARE(deviceSettings.inverterSelectName, QStringLiteral("ttyUSB0"));
    QCOMPARE(deviceSettings.selftestTime, QStringLiteral("21:30"));
    QCOMPARE(deviceSettings.depthDischarge, 0.42);
    QCOMPARE(deviceSettings.delayStartITime, QStringLiteral("45"));
    QCOMPARE(deviceSettings.longctlSelected, QStringLiteral("delayOnInverter"));
    QCOMPARE(deviceSettings.strNextTestTime, QStringLiteral("2026-02-01 21:30"));
    QCOMPARE(emailSettings.serverHostaddr, QStringLiteral("mail.example.org"));
    QCOMPARE(emailSettings.serverHostPort, QStringLiteral("587"));
    QCOMPARE(emailSettings.serverAuthFlag, QStringLiteral("0"));
    QCOMPARE(emailSettings.genRMonth, QStringLiteral("01 06:00"));
    QCOMPARE(emailSettings.genRYear, QStringLiteral("01/02 07:00"));
    QCOMPARE(smsSettings.smsFlag, QStringLiteral("1"));
    QCOMPARE(smsSettings.SMSSelectName, QStringLiteral("ttyS1"));
    QCOMPARE(smsSettings.connect, 3);
    // Every other member from its own key: the loaders read the key tables, and a row
    // that names the wrong member shows here.
    const SystemSettings &s = systemSettings;
    QCOMPARE(QStringList({s.dev_boudrate, s.dev_databit, s.dev_checkbit, s.msg_checkbit, s.msg_stopbit}),
             QStringList({"4", "2", "3", "2", "2"}));
    const DeviceSettings &d = deviceSettings;
    QCOMPARE(QStringList({d.comType, d.testInterval, d.testTimePerWeek, d.selftestType, d.manBypassSwitch,
                          d.countdownOffITime}),
             QStringList({"1", "2", "3", "1", "1", "30"}));
    const EmailSettings &e = emailSettings;
    QCOMPARE(QStringList({e.senderAddr, e.senderAccount, e.sslFlag, e.genRDFlag, e.genRDay, e.genRMFlag,
                          e.genRYFlag}),
             QStringList({"ups@example.org", "ups", "0", "1", "23:00", "1", "1"}));
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
}

void TestSettings::numbersThatDoNotConvert_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("connect");
    QTest::addColumn<QString>("delay");
    QTest::addRow("letters") << "depthDischarge=abc\nconnect=x\ndelayStartITime=abc" << 0.0 << 0 << "abc";
    QTest::addRow("empty") << "depthDischarge=\nconnect=\ndelayStartITime=" << 0.0 << 0 << "";
    QTest::addRow("decimal comma") << "depthDischarge=\"1,5\"\nconnect=2.5" << 0.0 << 0 << "10";
}

void TestSettings::numbersThatDoNotConvert()
{
    QFETCH(QString, lines);
    QFETCH(double, depth);
    QFETCH(int, connect);
    QFETCH(QString, delay);
    TestEnv env;
    env.writeParamIni(lines);
    loadAllSettings();
    QCOMPARE(deviceSettings.depthDischarge, depth);
    QCOMPARE(smsSettings.connect, connect);
    QCOMPARE(deviceSettings.delayStartITime, delay);
}

void TestSettings::unquotedCommaValue()
{
    TestEnv env;
    // A hand edit without quotes: the INI reader splits it into a list.
    env.writeParamIni(QStringLiteral("senderAddr=a@example.org, b@example.org\nselftestTime=\"07:00\""));
    loadEmailSettings();
    loadDeviceSettings();
    QCOMPARE(emailSettings.senderAddr, QStringLiteral("a@example.org, b@example.org"));
    QCOMPARE(deviceSettings.selftestTime, QStringLiteral("07:00"));
    // Read whole, as written: no space added, none taken away.
    env.writeParamIni(QStringLiteral("senderAddr=a@example.org,b@example.org\n[General]\nsenderAccount=x ,y,  z"));
    loadEmailSettings();
    QCOMPARE(emailSettings.senderAddr, QStringLiteral("a@example.org,b@example.org"));
    QCOMPARE(emailSettings.senderAccount, QStringLiteral("x ,y,  z"));
}

void TestSettings::corruptParamIni_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("damaged"); // named in a warning, and copied before a rewrite
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 73 + 11) & 0xFF));
    const QString utf16Text = QStringLiteral("comProtocol=3\nlang=0\n");
    const QByteArray utf16 = QByteArray("\xff\xfe", 2)
        + QByteArray(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2);
    QTest::addColumn<bool>("protocolRead"); // comProtocol loads from it; else every setting is a default
    QTest::addRow("binary") << binary << true << false;
    QTest::addRow("UTF-16") << utf16 << true << false;
    QTest::addRow("unterminated group") << QByteArray("[General\ncomProtocol=3\n") << true << true;
    QTest::addRow("no equals signs") << QByteArray("comProtocol\nlang\n\n") << true << false;
    QTest::addRow("other group only") << QByteArray("[Other]\ncomProtocol=3\nlang=0\n") << false << false;
    QTest::addRow("empty") << QByteArray() << false << false;
    QTest::addRow("nul bytes") << QByteArray("comProtocol=3") + QByteArray(3, '\0') + QByteArray("lang=0") << true
                               << false;
    QTest::addRow("nul byte on one line") << QByteArray("comProtocol=3\nlang=0") + QByteArray(1, '\0') << true
                                          << true;
}

void TestSettings::corruptParamIni()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, damaged);
    QFETCH(bool, protocolRead);
    TestEnv env;
    writeFile(appPaths.paramIniPath, content);
    const QStringList before = folderSnapshot(appPaths.paramDir);
    if (damaged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("param.ini is damaged")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("damaged|cannot write")));
    loadAllSettings();
    // The window names what loads as a default, once.
    const ParamIniTrouble trouble = takeParamIniTrouble();
    QCOMPARE(trouble.found, damaged);
    QVERIFY(!takeParamIniTrouble().found);
    QVERIFY(!trouble.copyKept && !trouble.unsaved);
    if (damaged && protocolRead) {
        QCOMPARE(deviceSettings.comProtocol, QStringLiteral("3"));
        QVERIFY2(trouble.defaulted.contains(QLatin1String("lang")), qPrintable(trouble.defaulted.join(',')));
        QVERIFY(!trouble.defaulted.contains(QLatin1String("comProtocol")));
    } else if (damaged) {
        // None of the program's settings could be read: all of them are defaults.
        QCOMPARE(trouble.defaulted, QStringList());
    }
    // A setting on a line with a NUL byte loads as its default, as the notice says.
    if (content.contains('\0'))
        QCOMPARE(systemSettings.lang, QStringLiteral("1"));
    // Whatever a damaged file yields, every loader ends and the record is usable.
    QVERIFY(!deviceSettings.selftestTime.isNull());
    QVERIFY(!systemSettings.dev_boudrate.isEmpty());
    QCOMPARE(emailSettings.serverHostPort, QStringLiteral("25"));
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);

    // The first save keeps the damaged file beside the new one; later saves leave the copy.
    const QString copy = appPaths.paramIniPath + QLatin1String(kDamagedCopySuffix);
    writeFile(copy, "an older copy");
    if (damaged)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("was kept as")));
    QVERIFY(writeParamKeys({{QStringLiteral("lang"), QStringLiteral("0")}}));
    QVERIFY(writeParamKeys({{QStringLiteral("comProtocol"), QStringLiteral("2")}}));
    QFile kept(copy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged ? content : QByteArray("an older copy"));
    QCOMPARE(QSettings(appPaths.paramIniPath, QSettings::IniFormat).value("comProtocol").toString(),
             QStringLiteral("2"));
}

void TestSettings::streamValuesSetAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("cleaned"); // what is left of "param.ini" for the reader
    QTest::addColumn<bool>("copyBlocked");   // the damaged copy cannot be made
    QTest::addColumn<QStringList>("named");  // the settings the window names
    const QByteArray safe("lang=0\ncomProtocol=3\n");
    // A stream whose list length asks for some 25 GB: the reader ends the program with it.
    const QByteArray crafted = QByteArray::fromBase64(
        "cHRoRP//////////////////////////////////////////////aXNjaGFyZ2U9QFZhcmlhbnQoXDBcMFwwXP8L////"
        "Ov/feDFceDNceGU4KQpjb21QznRlQXJyYXkoNCkKc3RnZT1AVmFyKGU=");
    const QString craftedKey = QString::fromUtf8(crafted.left(crafted.indexOf('=')));
    QTest::addRow("crafted list length") << safe + crafted
                                           << safe + QByteArray("\ncomP\xce" "teArray(4)\nstge=@Var(e")
                                           << false << QStringList{craftedKey};
    const QStringList k{"k"};
    QTest::addRow("plain") << "k=@Variant(\\0\\0\\0\\x7f)\n" + safe << "\n" + safe << false << k;
    QTest::addRow("date-time") << safe + "k=@DateTime(\\0\\0)\n" << safe + "\n" << false << k;
    QTest::addRow("quoted halves") << "k=\"@Var\"\"iant(x)\"\n" + safe << "\n" + safe << false << k;
    QTest::addRow("continued line") << "k=@Var\\\r\niant(x)\r\n" + safe << "\r\n" + safe << false << k;
    QTest::addRow("escaped at sign") << safe + "k=\\x40Variant(y)" << safe << false << k;
    QTest::addRow("escaped letter") << safe + "k=@\\126ariant(y)" << safe << false << k;
    QTest::addRow("list item") << safe + "k=a, @Variant(y)\n" << safe + "\n" << false << k;
    QTest::addRow("in a group") << safe + "[Other]\nk=@Variant(y)\n" << safe + "[Other]\n\n" << false << k;
    QTest::addRow("two keys") << "senderAccount=@Variant(a)\n" + safe + "senderPassword=@DateTime(b)"
                              << "\n" + safe << false << QStringList{"senderAccount", "senderPassword"};
    QTest::addRow("copy blocked") << "k=@Variant(\\0)\n" + safe << QByteArray() << true << QStringList();
}

void TestSettings::streamValuesSetAside()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, cleaned);
    QFETCH(bool, copyBlocked);
    QFETCH(QStringList, named);
    TestEnv env;
    // A file that could not be set aside is left alone for the rest of the run; the next
    // cases start from a readable one.
    const auto readableAgain = qScopeGuard([] {
        QFile::remove(appPaths.paramIniPath);
        checkParamIni();
    });
    writeFile(appPaths.paramIniPath, content);
    const QString copy = appPaths.paramIniPath + QLatin1String(kDamagedCopySuffix);
    if (copyBlocked)
        QVERIFY(QDir().mkpath(copy + QStringLiteral("/entry")));
    else
        writeFile(copy, "an older copy");
    // Said once in the log.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(copyBlocked ? QStringLiteral("is damaged: it holds values.*cannot be set aside")
                                                        : QStringLiteral("is damaged: it holds values")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    loadAllSettings();
    const ParamIniTrouble trouble = takeParamIniTrouble();
    QVERIFY(trouble.found);
    QCOMPARE(trouble.defaulted, named);
    QCOMPARE(trouble.copyKept, !copyBlocked);
    QCOMPARE(trouble.unsaved, copyBlocked);
    QFile file(appPaths.paramIniPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const bool linesKept = cleaned.contains("lang=0");
    QCOMPARE(systemSettings.lang, QLatin1String(linesKept ? "0" : "1"));
    QCOMPARE(deviceSettings.comProtocol, QLatin1String(linesKept ? "3" : "0"));
    QString failure;
    if (copyBlocked) {
        // The file stays as it was, and no save pretends to have gone through it.
        QCOMPARE(file.readAll(), content);
        QVERIFY(!writeParamKeys({{QStringLiteral("lang"), QStringLiteral("1")}}, &failure));
        QVERIFY2(failure.contains(QLatin1String("could not be set aside")), qPrintable(failure));
        return;
    }
    QCOMPARE(file.readAll(), cleaned);
    QFile kept(copy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    // The copy is made once: a save later does not replace it with the cleaned file.
    QVERIFY(writeParamKeys({{QStringLiteral("lang"), QStringLiteral("1")}}, &failure));
    QVERIFY(kept.seek(0));
    QCOMPARE(kept.readAll(), content);
}

// The start-up rewrite of a damaged file whose cleaned replacement does not fit on the
// disk: the file stays as it was, and nothing is saved through it.
// A save cut short by a crash leaves its staged copy beside param.ini; the next start
// removes it, and only it: the settings and their damaged copy stay.
void TestSettings::leftoverStagedCopyRemovedAtStart()
{
    TestEnv env;
    const QByteArray settings = "[General]\nlang=0\n";
    writeFile(appPaths.paramIniPath, settings);
    writeFile(damagedCopyPath(appPaths.paramIniPath), "kept");
    const QString left = appPaths.paramIniPath + QStringLiteral(".saving-4242-7");
    writeFile(left, "[General]\nlang=");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("removed .*saving-4242-7 left by a save")));
    QVERIFY(checkParamIni());
    QVERIFY(!QFile::exists(left));
    QFile ini(appPaths.paramIniPath);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), settings);
    ini.close();
    QVERIFY(QFile::exists(damagedCopyPath(appPaths.paramIniPath)));
    QVERIFY(writeParamKeys({{QStringLiteral("lang"), QStringLiteral("1")}}));
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("param.ini"), QStringLiteral("param.ini.damaged")}));
}

void TestSettings::largeDamagedFileKeptWholeOnAFullDisk()
{
    TestEnv env;
    FullFolder folder;
    if (!folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    const auto readableAgain = qScopeGuard([&folder] {
        folder.release();
        QFile::remove(appPaths.paramIniPath);
        checkParamIni();
    });
    QByteArray content = "[General]\nk=@Variant(\\0)\nlang=0\n";
    for (int i = 0; content.size() < 80 * 1024; ++i)
        content += "note" + QByteArray::number(i) + "=a line the user kept\n";
    writeFile(appPaths.paramIniPath, content);
    // The copy is a second name of the file, which takes no room; the cleaned file does.
    QVERIFY(folder.fillLeaving(content.size() / 2));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged: it holds values.*cannot be set aside")));
    loadAllSettings();
    QVERIFY(takeParamIniTrouble().unsaved);
    QFile file(appPaths.paramIniPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

// Lines as the writer stores them, or as a hand edit leaves them, that only look like
// stream data: they load as they are, and the file is not touched.
void TestSettings::langReadWithoutTouchingTheFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("lang");
    QTest::addRow("no file") << QByteArray() << "1";
    QTest::addRow("chinese") << QByteArray("preAlarm=5\nlang=0\n") << "0";
    QTest::addRow("no key") << QByteArray("preAlarm=5\n") << "1";
    QTest::addRow("quoted") << QByteArray("lang=\"0\"\n") << "0";
    // A file the running program's check would set aside is neither read nor changed.
    QTest::addRow("stream data beside it")
        << QByteArray("senderAccount=@Variant(\\0\\0\\0\\x7f\\0\\0\\0)\nlang=0\n") << "0";
    QTest::addRow("stream data as lang") << QByteArray("lang=@Variant(\\0\\0\\0\\x7f)\n") << "1";
    // The INI reader keeps the last of two lines with one key; the box follows it.
    QTest::addRow("twice, last Chinese") << QByteArray("lang=1\npreAlarm=5\nlang=0\n") << "0";
    QTest::addRow("twice, last English") << QByteArray("lang=0\nlang=1\n") << "1";
    // The check sets the stream line aside: the reader then sees the line before it.
    QTest::addRow("twice, last stream data")
        << QByteArray("lang=0\nlang=@Variant(\\0\\0\\0\\x7f)\n") << "0";
    // As the running program's loader: another user's file is not read.
    QTest::addRow("of another user") << QByteArray("lang=0\n") << "1 other";
}

// A second start reads the language for its box from the running program's settings
// folder: it must leave every byte of it as it is.
void TestSettings::langReadWithoutTouchingTheFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, lang);
    TestEnv env;
    const bool others = lang.endsWith(" other");
    lang.remove(" other");
    if (!content.isEmpty())
        writeFile(appPaths.paramIniPath, content);
    if (others)
        QVERIFY(chownToOther(appPaths.paramIniPath));
    const QStringList before = folderSnapshot(appPaths.paramDir);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QCOMPARE(storedLangReadOnly(), lang);
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
    // The same language as the running program's loader, which reads through the INI reader.
    if (!content.contains("@Variant") && !others)
        QCOMPARE(QSettings(appPaths.paramIniPath, QSettings::IniFormat).value("lang", "1").toString(), lang);
}

void TestSettings::storedValuesThatAreNoStream_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addRow("backslash before x") << QByteArray("senderAccount=CORP\\\\xavier") << "CORP\\xavier" << "";
    QTest::addRow("backslash before digit") << QByteArray("senderAccount=DOMAIN\\\\7user") << "DOMAIN\\7user" << "";
    QTest::addRow("backslash last") << QByteArray("senderAccount=user\\\\x") << "user\\x" << "";
    QTest::addRow("doubled at sign") << QByteArray("senderAccount=@@Variant(x)") << "@Variant(x)" << "";
    QTest::addRow("not first") << QByteArray("senderAccount=my Variant(1)") << "my Variant(1)" << "";
    QTest::addRow("quoted across lines") << QByteArray("senderAccount=\"@Var\niant(x)\"") << "@Var\niant(x)" << "";
    // A password stored before this version, scrambled with a backslash before a digit.
    QTest::addRow("stored password with escape") << QByteArray("senderPassword=6(Rk^SI\\\\3C") << ""
                                                 << "G8NPRVdD53";
    QTest::addRow("stored ascii password") << QByteArray("senderPassword=|dkq8w") << "" << "s3cret";
}

void TestSettings::storedValuesThatAreNoStream()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, account);
    QFETCH(QString, password);
    TestEnv env;
    const QByteArray content = "lang=0\n" + line + "\ncomProtocol=3\n";
    writeFile(appPaths.paramIniPath, content);
    const QStringList before = folderSnapshot(appPaths.paramDir);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    loadAllSettings();
    QVERIFY(!takeParamIniTrouble().found);
    QCOMPARE(emailSettings.senderAccount, account);
    QCOMPARE(emailSettings.senderPassword, password);
    QCOMPARE(systemSettings.lang, QStringLiteral("0"));
    QCOMPARE(deviceSettings.comProtocol, QStringLiteral("3"));
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
    QFile file(appPaths.paramIniPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

namespace {
// Stores an account and a password as the e-mail setter does, then loads the settings
// as a fresh start does. The values come back through failures.
bool storeAndRestart(const QString &account, const QString &password, QString *failure)
{
    QString values[kEmailServerKeyCount];
    for (int i = 0; i < kEmailServerKeyCount; ++i) {
        if (kEmailKeys[i].member == &EmailSettings::senderAccount)
            values[i] = account;
        else if (kEmailKeys[i].member == &EmailSettings::senderPassword)
            values[i] = password;
        else
            values[i] = QLatin1String(kEmailKeys[i].fallback);
    }
    if (!writeParamKeys(emailParamKeys(values, kEmailServerKeyCount), failure))
        return false;
    emailSettings = EmailSettings();
    loadAllSettings();
    const ParamIniTrouble trouble = takeParamIniTrouble();
    if (trouble.found || QFile::exists(appPaths.paramIniPath + QLatin1String(kDamagedCopySuffix))) {
        *failure = QStringLiteral("set aside: ") + trouble.defaulted.join(QLatin1Char(','));
        return false;
    }
    if (emailSettings.senderAccount != account || emailSettings.senderPassword != password) {
        *failure = QStringLiteral("read back as \"%1\" / \"%2\"")
                       .arg(emailSettings.senderAccount, emailSettings.senderPassword);
        return false;
    }
    return true;
}
} // namespace

void TestSettings::accountAndPasswordSurviveRestart_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QString symbols;
    for (char c = 0x20; c < 0x7F; ++c) {
        if (!QChar::isLetterOrNumber(c))
            symbols += QLatin1Char(c);
    }
    QTest::addRow("backslash before x") << "CORP\\xavier" << "p";
    QTest::addRow("backslash before digit") << "DOMAIN\\7user" << "p";
    QTest::addRow("backslash last but one") << "user\\x" << "p";
    QTest::addRow("variant account") << "@Variant(x)" << "p";
    QTest::addRow("date-time account") << "@DateTime(x)" << "p";
    QTest::addRow("variant in the middle") << "my Variant(1)" << "p";
    QTest::addRow("at signs") << "@@" << "@Variant(x)";
    QTest::addRow("list-like") << " a, \"b\" ;c= " << "a,b";
    // Scrambled, it holds a backslash before a digit.
    QTest::addRow("scrambled escape") << "ups" << "G8NPRVdD53";
    QTest::addRow("every ascii symbol") << symbols << symbols;
    QTest::addRow("accented latin") << "müller" << "ÀÉÎÕÜàéîõüçñßøå";
    QTest::addRow("euro") << "ups" << "Passwört€1";
    QTest::addRow("cjk") << "用户" << "密码很安全";
    QTest::addRow("emoji") << "ups" << "pa😀ss🔐";
    // The reader's decoder drops a U+FEFF that comes first to it; Qt's writer left it raw.
    const QChar bom(0xFEFF);
    QTest::addRow("byte order mark first") << QString(bom) + "ups" << QString(bom) + "p";
    QTest::addRow("byte order mark alone") << QString(bom) << QString(bom);
    QTest::addRow("byte order mark after escapes") << "\\\t" + QString(bom) + "x" << "\"" + QString(bom);
    QTest::addRow("byte order mark after quoted blank") << " " + QString(bom) + "a;" << "p";
    QTest::addRow("byte order mark inside") << "u" + QString(bom) + "ps" << "p" + QString(bom);
    // Each but the one that would meet the scrambling key of its place: a scrambled password
    // holds NUL there, which is refused (valueNotKeptRefusedWithItsReason).
    QString controls;
    for (char16_t c = 0x01; c < 0x20; ++c) {
        if (!scramblePassword(controls + QChar(c), ScrambleEncode).contains(QChar(0)))
            controls += QChar(c);
    }
    QTest::addRow("control characters") << controls + "\x7f" << controls;
    QTest::addRow("control characters at the ends") << "\t\r\nups\v\f " << "\x1b[0m";
    QTest::addRow("control character before hex digits") << "\x01" "abc\x02" "09" << "\x1f" "F";
}

void TestSettings::accountAndPasswordSurviveRestart()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    TestEnv env;
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QString failure;
    QVERIFY2(storeAndRestart(account, password, &failure), qPrintable(failure));
    // Over the values of another user: the file is rewritten, not merely appended to.
    QVERIFY2(storeAndRestart(password, account, &failure), qPrintable(failure));
    // Read by Qt's own reader alike.
    QCOMPARE(QSettings(appPaths.paramIniPath, QSettings::IniFormat).value("senderAccount").toString(), password);
}

// About 1 % of random passwords came back empty when their scrambled form held a
// backslash before a digit; thousands of random ones, accounts alike.
void TestSettings::randomAccountsAndPasswordsSurviveRestart()
{
    TestEnv env;
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QRandomGenerator random(28);
    // The printable ASCII characters, the INI specials more often, and a few beyond ASCII.
    QString pool;
    for (char c = 0x20; c < 0x7F; ++c)
        pool += QLatin1Char(c);
    pool += QStringLiteral("\\\\\\@@@\"\",,;;==01234567xX éü€密");
    const auto randomText = [&](int maxLength) {
        QString text;
        const int length = random.bounded(maxLength + 1);
        for (int i = 0; i < length; ++i)
            text += pool.at(random.bounded(int(pool.size())));
        return text;
    };
    // Thousands in one file, each under a key of its own, written as the setter writes
    // (the password scrambled), checked and read as at start. One save each would spend
    // most of a minute waiting for the disk.
    constexpr int kInOneFile = 3000;
    QStringList accounts, passwords;
    ParamKeys keys;
    for (int i = 0; i < kInOneFile; ++i) {
        accounts << randomText(16);
        passwords << randomText(20);
        keys.append({QStringLiteral("account%1").arg(i), accounts.last()});
        keys.append({QStringLiteral("password%1").arg(i), scramblePassword(passwords.last(), ScrambleEncode)});
    }
    QVERIFY(writeParamKeys(keys));
    QVERIFY(checkParamIni());
    QVERIFY(!takeParamIniTrouble().found);
    {
        const QSettings ini(appPaths.paramIniPath, QSettings::IniFormat);
        for (int i = 0; i < kInOneFile; ++i) {
            QCOMPARE(ini.value(QStringLiteral("account%1").arg(i)).toString(), accounts.at(i));
            QCOMPARE(scramblePassword(ini.value(QStringLiteral("password%1").arg(i)).toString(), ScrambleDecode),
                     passwords.at(i));
        }
    }
    // And some through the e-mail keys and the loaders themselves, one start each.
    QVERIFY(QFile::remove(appPaths.paramIniPath));
    for (int round = 0; round < 100; ++round) {
        const QString account = randomText(16);
        const QString password = randomText(20);
        QString failure;
        QVERIFY2(storeAndRestart(account, password, &failure),
                 qPrintable(QStringLiteral("\"%1\" / \"%2\": %3").arg(account, password, failure)));
    }
}

// With /proc unmounted (a mount namespace of the probe's own) a save reaches its file
// through the folder's descriptor alone: the file holds what the save said it saved, and
// nothing is written at a /proc name, which would be a real folder on the root file system.
void TestSettings::saveWithoutProcStaysInItsFolder()
{
    TestEnv env;
    env.writeParamIni(QStringLiteral("senderAccount=old\nlang=0"));
    QProcess probe;
    probe.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                            "umount /proc || exit 3; before=$(ls -A /proc); \"$0\" \"$@\"; "
                            "echo \"proc: $before -> $(ls -A /proc)\"",
                            QStringLiteral(KESTRAVA_BINARY_DIR "/tests/core/startprobe"), env.dataLocation(),
                            env.appDir(), QStringLiteral("new, \"quoted\" \\ €")});
    QVERIFY(probe.waitForFinished(30000));
    if (probe.exitCode() == 3)
        QSKIP("no mount namespace without /proc here");
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QStringList lines = out.split('\n');
    QVERIFY2(lines.contains("account: old") && lines.contains("save: ok"), qPrintable(out + probe.readAllStandardError()));
    // What the root file system holds at /proc, unchanged.
    QVERIFY2(lines.filter(QRegularExpression("^proc: (.*) -> \\1$")).size() == 1, qPrintable(out));
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"param.ini"});
    loadAllSettings();
    QCOMPARE(emailSettings.senderAccount, QStringLiteral("new, \"quoted\" \\ €"));
    QCOMPARE(systemSettings.lang, QStringLiteral("0"));
}

void TestSettings::writeFailureIsReported()
{
    TestEnv env;
    // A folder where the file should be: no write can succeed (the tests may run as root).
    QVERIFY(QDir().mkpath(appPaths.paramIniPath));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write")));
    QVERIFY(!writeParamKeys({{QStringLiteral("lang"), QStringLiteral("0")}}));
}

namespace {
enum StoredFile { ParamIniFile, EmailRecipientsFile, SmsRecipientsFile, ScheduleFile };

QString storedPath(StoredFile file)
{
    switch (file) {
    case ParamIniFile:
        return appPaths.paramIniPath;
    case EmailRecipientsFile:
        return appPaths.smtpRecDbPath;
    case SmsRecipientsFile:
        return appPaths.smsRecDbPath;
    case ScheduleFile:
        break;
    }
    return appPaths.scheduleDbPath;
}

// Stores value in file the way its setter does.
bool saveValue(StoredFile file, const QString &value, QString *failure)
{
    switch (file) {
    case ParamIniFile:
        return writeParamKeys({{QStringLiteral("lang"), value}}, failure);
    case EmailRecipientsFile:
        return saveEmailRecipients({value}, {QStringLiteral("1")}, failure);
    case SmsRecipientsFile:
        return saveSmsRecipients({value}, {QStringLiteral("1")}, failure);
    case ScheduleFile:
        break;
    }
    scheduleList = {ScheduleItem{"shutdown", "2030-01-01 08:00", "0", value}};
    return saveSchedule(ScheduleCallerGui, failure);
}

// The value as the start-up loader reads it back from file.
QString loadedValue(StoredFile file)
{
    switch (file) {
    case ParamIniFile:
        loadSystemSettings();
        return systemSettings.lang;
    case EmailRecipientsFile:
        loadEmailSettings();
        return emailSettings.mailRecipients.value(0);
    case SmsRecipientsFile:
        loadSmsSettings();
        return smsSettings.smsPhones.value(0);
    case ScheduleFile:
        break;
    }
    loadSchedule();
    return scheduleList.value(0).tasksettime;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}

void TestSettings::unsafeSettingsNotWrittenThrough_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason"); // "" for a save that goes through
    QTest::addColumn<bool>("wholeFolder"); // the recipients in the folder are refused too
    QTest::addRow("own folder and file") << "own" << "" << false;
    QTest::addRow("param.ini a link to another file") << "file link" << "cannot write param.ini: param.ini is a link" << false;
    QTest::addRow("param.ini of another user") << "file other" << "cannot write param.ini: param.ini belongs to another user" << false;
    QTest::addRow("param.ini writable by others") << "file open" << "cannot write param.ini: other users may change param.ini" << false;
    QTest::addRow("param a link to another folder") << "folder link" << "cannot write param.ini: param is a link" << true;
    // Swapped for a folder of another user's whose param.ini leads to a file of theirs.
    QTest::addRow("param a folder of another user, param.ini a link")
        << "folder other" << "cannot write param.ini: param belongs to another user" << true;
    QTest::addRow("param writable by others") << "folder open" << "cannot write param.ini: other users may change param" << true;
    // Whoever may change the data folder may swap its param folder for one of theirs.
    QTest::addRow("the data folder of another user")
        << "data other" << "cannot write param.ini: Kestrava belongs to another user" << true;
    QTest::addRow("the data folder writable by others")
        << "data open" << "cannot write param.ini: other users may change Kestrava" << true;
    QTest::addRow("the data folder a link to a folder of the user's own, on another disk") << "data link" << "" << false;
}

void TestSettings::unsafeSettingsNotWrittenThrough()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QFETCH(bool, wholeFolder);
    TestEnv env;
    env.writeParamIni(QStringLiteral("senderAccount=me"));
    const QString theirs = env.root() + "/theirs.ini";
    const QString theirFolder = env.root() + "/theirs";
    QVERIFY(QDir().mkpath(theirFolder));
    writeFile(theirs, "lang=1\n");
    if (setup == "file link") {
        QVERIFY(QFile::remove(appPaths.paramIniPath) && QFile::link(theirs, appPaths.paramIniPath));
    } else if (setup == "file other") {
        QVERIFY(chownToOther(appPaths.paramIniPath));
    } else if (setup == "file open") {
        QVERIFY(chmodTo(appPaths.paramIniPath, 0666));
    } else if (setup == "folder link") {
        QVERIFY(QDir(appPaths.paramDir).removeRecursively() && QFile::link(theirFolder, appPaths.paramDir));
    } else if (setup == "folder other") {
        QVERIFY(QFile::remove(appPaths.paramIniPath) && QFile::link(theirs, appPaths.paramIniPath));
        QVERIFY(chownToOther(appPaths.paramDir));
    } else if (setup == "folder open") {
        QVERIFY(chmodTo(appPaths.paramDir, 0777));
    } else if (setup == "data other") {
        QVERIFY(chownToOther(appPaths.dataDir));
    } else if (setup == "data open") {
        QVERIFY(chmodTo(appPaths.dataDir, 0777));
    } else if (setup == "data link") {
        const QString disk = env.root() + "/disk";
        QVERIFY(QDir().mkpath(disk) && QDir().rename(appPaths.dataDir, disk + "/Kestrava"));
        QVERIFY(QFile::link(disk + "/Kestrava", appPaths.dataDir));
    }
    const QByteArray paramBefore = fileBytes(appPaths.paramIniPath);
    const QByteArray theirsBefore = fileBytes(theirs);

    // The start tells it once, and reads nothing of it: not even a file that is still the
    // user's, which anyone else could have changed or swapped.
    QString unread = reason;
    unread.replace("cannot write", "cannot read");
    if (!reason.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(unread)));
    }
    checkParamIni();
    const ParamIniTrouble trouble = takeParamIniTrouble();
    QCOMPARE(trouble.found, !reason.isEmpty());
    QCOMPARE(trouble.notWritten ? fileFailureText(*trouble.notWritten, QString()) : QString(), reason);
    QCOMPARE(trouble.unread ? fileFailureText(*trouble.unread, QString()) : QString(), unread);
    loadEmailSettings();
    QCOMPARE(emailSettings.senderAccount, reason.isEmpty() ? QStringLiteral("me") : QString());

    QString failure;
    QCOMPARE(writeParamKeys({{QStringLiteral("senderAccount"), QStringLiteral("you")}}, &failure), reason.isEmpty());
    QCOMPARE(failure, reason);
    if (reason.isEmpty()) {
        loadEmailSettings();
        QCOMPARE(emailSettings.senderAccount, QStringLiteral("you"));
        return;
    }
    QCOMPARE(fileBytes(appPaths.paramIniPath), paramBefore);
    QCOMPARE(fileBytes(theirs), theirsBefore);
    QCOMPARE(QDir(theirFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    failure.clear();
    if (wholeFolder)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not saved: cannot write smtprec.db"));
    QCOMPARE(saveEmailRecipients({"a@example.org"}, {"1"}, &failure), !wholeFolder);
    QCOMPARE(failure.startsWith("cannot write smtprec.db: "), wholeFolder);
    QCOMPARE(QDir(theirFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

namespace {
struct ProbeRun
{
    QString out;
    QString log;
};

// The core's start (and a save of the account when given) in a process of another user's.
ProbeRun startAsOtherUser(const TestEnv &env, const QString &account = QString())
{
    QProcess probe;
    QStringList args{"--reuid=65534", "--regid=65534", "--clear-groups",
                     QStringLiteral(KESTRAVA_BINARY_DIR "/tests/core/startprobe"), env.dataLocation(), env.appDir()};
    if (!account.isEmpty())
        args << account;
    probe.start("setpriv", args);
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        qWarning() << "the probe failed:" << probe.readAllStandardError();
    return {QString::fromUtf8(probe.readAllStandardOutput()), QString::fromUtf8(probe.readAllStandardError())};
}

// The data location and all in it made the other user's, and reachable to it.
bool handDataToOtherUser(const TestEnv &env)
{
    bool ok = chmodTo(env.root(), 0755) && chownToOther(env.dataLocation());
    QDirIterator it(env.dataLocation(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext())
        ok = chownToOther(it.next());
    return ok;
}

// Owner, mode and bytes: what a start must leave as they are.
QString fileState(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("<missing>");
    return QStringLiteral("%1 %2 ").arg(st.st_uid).arg(st.st_mode & 07777, 0, 8) + fileBytes(path).toHex();
}
} // namespace

void TestSettings::valueNotKeptRefusedWithItsReason_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("key"); // the one refused
    QTest::addRow("NUL") << QString(QChar(0)) + "nul" << "p" << "senderAccount";
    // Its scrambled form holds NUL where a tab meets the key of place 14.
    QTest::addRow("tab that scrambles to NUL") << "me" << QString(14, 'p') + "\t" << "senderPassword";
    QTest::addRow("lone surrogate") << QString(QChar(0xD800)) + "x" << "p" << "senderAccount";
    QTest::addRow("lone surrogate in the password") << "me" << "p" + QString(QChar(0xDC00)) << "senderPassword";
}

// A NUL loads as damage (its setting as the default), and UTF-8 holds no lone surrogate: no
// form may store either. The save is refused with the reason, and the file left as it was.
void TestSettings::valueNotKeptRefusedWithItsReason()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, key);
    TestEnv env;
    QString failure;
    QVERIFY(storeAndRestart("me", "p", &failure));
    const QByteArray before = fileBytes(appPaths.paramIniPath);
    QTest::ignoreMessage(QtWarningMsg, qPrintable("not saved: " + key + " holds a character that a setting cannot keep"));
    QVERIFY(!storeAndRestart(account, password, &failure));
    QCOMPARE(failure, key + " holds a character that a setting cannot keep");
    QCOMPARE(fileBytes(appPaths.paramIniPath), before);
}

void TestSettings::oversizedSettingsFileSetAsideAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("param.ini") << "param.ini";
    QTest::newRow("recipient table") << "smtprec.db";
}

// A settings file of a gigabyte (sparse) is set aside at once by a rename, never read, copied
// nor parsed: the start stays within a bound of time and memory, tells it, and saves again.
void TestSettings::oversizedSettingsFileSetAsideAtStart()
{
    QFETCH(QString, name);
    TestEnv env;
    const QString path = appPaths.paramDir + "/" + name;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("[General]\nsenderAccount=huge\n") > 0);
        QVERIFY(file.resize(qint64(1) << 30));
    }
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QElapsedTimer started;
    started.start();
    QProcess probe;
    probe.start(QStringLiteral(KESTRAVA_BINARY_DIR "/tests/core/startprobe"), {env.dataLocation(), env.appDir(), "me"});
    QVERIFY(probe.waitForFinished(60000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QString log = QString::fromUtf8(probe.readAllStandardError());
    QVERIFY2(probe.exitCode() == 0, qPrintable(log));
    // Reading the file would take seconds and a gigabyte; the start takes neither.
    QVERIFY2(started.elapsed() < 30000, qPrintable(QString::number(started.elapsed())));
    const QStringList lines = out.split('\n');
    const QStringList peak = lines.filter("peak kib: ");
    QVERIFY2(peak.size() == 1 && peak.first().mid(10).toLongLong() < 400 * 1024, qPrintable(out));
    QVERIFY2(lines.contains("set aside: " + name) && lines.contains("save: ok") && lines.contains("account: "),
             qPrintable(out));
    QCOMPARE(log.count("is larger than any settings file"), 1);
    // The same file under its damaged copy's name: renamed, not copied.
    struct stat copy {};
    QCOMPARE(::stat(QFile::encodeName(path + ".damaged").constData(), &copy), 0);
    QVERIFY(copy.st_ino == before.st_ino && copy.st_size == before.st_size);
    QCOMPARE(QFile::exists(path), name == "param.ini");
}

// A "param.ini" the start could not read is judged again at each save: while it still cannot
// be read the save says why; once it reads, and reads sound, it is saved into, keeping what it
// holds; one that reads damaged since waits for the start that sets it aside, which is said.
void TestSettings::unreadableAtStartJudgedAgainAtSave()
{
    TestEnv env;
    QVERIFY(QDir().mkpath(appPaths.paramIniPath));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("param.ini is not a regular file.*no setting is saved"));
    QVERIFY(!checkParamIni());
    QString failure;
    const ParamKeys account{{QStringLiteral("senderAccount"), QStringLiteral("me")}};
    QVERIFY(!writeParamKeys(account, &failure));
    QCOMPARE(failure, QStringLiteral("cannot read param.ini: param.ini is not a regular file"));

    QVERIFY(QDir().rmdir(appPaths.paramIniPath));
    static const char withNul[] = "[General]\nk=a\0b\n";
    writeFile(appPaths.paramIniPath, QByteArray(withNul, sizeof withNul - 1));
    QVERIFY(!writeParamKeys(account, &failure));
    QCOMPARE(failure, QStringLiteral("param.ini could not be read at start and has changed since: restart the "
                                     "program to load it"));

    writeFile(appPaths.paramIniPath, "[General]\nserverHostaddr=kept\n");
    QVERIFY2(writeParamKeys(account, &failure), qPrintable(failure));
    loadAllSettings();
    QCOMPARE(emailSettings.serverHostaddr + " " + emailSettings.senderAccount, QStringLiteral("kept me"));
}

// The start-up check and the four loaders take one reading of "param.ini": each read it
// whole before (five times a file of any size).
void TestSettings::startReadsParamIniOnce()
{
    TestEnv env;
    QString failure;
    QVERIFY(storeAndRestart("me", "p", &failure));
    const QString trace = env.dataLocation() + "/opens.log";
    QProcess probe;
    probe.start("strace", {"-f", "-qq", "-e", "trace=open,openat", "-o", trace,
                           QStringLiteral(KESTRAVA_BINARY_DIR "/tests/core/startprobe"), env.dataLocation(), env.appDir()});
    QVERIFY(probe.waitForFinished(60000));
    if (probe.exitCode() != 0)
        QSKIP(qPrintable("no strace here: " + probe.readAllStandardError()));
    QVERIFY(probe.readAllStandardOutput().contains("account: me\n"));
    QStringList reads = QString::fromUtf8(fileBytes(trace)).split('\n').filter("param.ini\"");
    reads.removeIf([](const QString &line) { return line.contains("O_PATH"); });
    QCOMPARE(reads.size(), 1);
}

void TestSettings::unreadableSettingsAreTold_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("told"); // the start's words; "" for a file that reads
    QTest::addRow("readable") << "" << "";
    // Left by one start as root.
    QTest::addRow("param folder of root, owner-only") << "folder of root" << "cannot read param.ini: param belongs to another user";
    QTest::addRow("param.ini of root, owner-only") << "file of root" << "cannot read param.ini: param.ini belongs to another user";
    QTest::addRow("param.ini unreadable to its owner") << "file closed" << "cannot read param.ini: permission denied";
}

void TestSettings::unreadableSettingsAreTold()
{
    QFETCH(QString, setup);
    QFETCH(QString, told);
    TestEnv env;
    env.writeParamIni(QStringLiteral("senderAccount=me"));
    QVERIFY(runRawStatements(appPaths.smtpRecDbPath, {"create table emailrec(recipient varchar,eventflag varchar)",
                                                      "insert into emailrec values('a@example.org','3')"}));
    // The other user owns all of its data folder but what the row changes.
    QVERIFY(handDataToOtherUser(env));
    const auto toRoot = [](const QString &path) { return ::lchown(QFile::encodeName(path).constData(), 0, 0) == 0; };
    if (setup == "folder of root")
        QVERIFY(toRoot(appPaths.paramDir) && chmodTo(appPaths.paramDir, 0700));
    else if (setup == "file of root")
        QVERIFY(toRoot(appPaths.paramIniPath) && chmodTo(appPaths.paramIniPath, 0600));
    else if (setup == "file closed")
        QVERIFY(chmodTo(appPaths.paramIniPath, 0));
    const QString before = fileState(appPaths.paramIniPath);

    const ProbeRun start = startAsOtherUser(env, QStringLiteral("you"));
    const QStringList lines = start.out.split('\n', Qt::SkipEmptyParts);
    if (told.isEmpty()) {
        QCOMPARE(lines.filter("unread: "), QStringList());
        QVERIFY2(lines.contains("account: me") && lines.contains("recipients: a@example.org"), qPrintable(start.out));
        QVERIFY2(lines.contains("save: ok"), qPrintable(start.out));
        // Read back by the next start.
        QVERIFY(startAsOtherUser(env).out.contains("account: you\n"));
        return;
    }
    QVERIFY2(lines.contains("unread: " + told), qPrintable(start.out + start.log));
    QVERIFY2(lines.contains("account: "), qPrintable(start.out));
    // The log names the file once, with why.
    QCOMPARE(start.log.count(told), 1);
    // Nothing is written over it either: a save of one page would replace all it holds. A
    // file that is not the user's is told as one not to write through.
    const QString saveTold = setup == "file closed" ? told : QString(told).replace("cannot read", "cannot write");
    QVERIFY2(lines.contains("save: " + saveTold), qPrintable(start.out));
    QCOMPARE(fileState(appPaths.paramIniPath), before);
}

namespace {
// A start of the program's core as root, the test's own user, in a process of its own.
ProbeRun startAsThisUser(const TestEnv &env)
{
    QProcess probe;
    probe.start(QStringLiteral(KESTRAVA_BINARY_DIR "/tests/core/startprobe"), {env.dataLocation(), env.appDir()});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        qWarning() << "the probe failed:" << probe.readAllStandardError();
    return {QString::fromUtf8(probe.readAllStandardOutput()), QString::fromUtf8(probe.readAllStandardError())};
}

// Copies the file or folder from into to as the other user, in a process of theirs: what
// they may make, they own. to's folder must be theirs.
bool copyAsOtherUser(const QString &from, const QString &to)
{
    return QProcess::execute("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "cp", "-R", from, to}) == 0;
}
} // namespace

void TestSettings::othersSettingsAreNotLoaded_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("told"); // the start's box
    QTest::addColumn<QStringList>("loaded"); // of "ini", "mail", "sms", "schedule"
    const QStringList all{"ini", "mail", "schedule"};
    QTest::addRow("the user's own files") << "own" << QStringList() << all;
    QTest::addRow("the data folder a link of the user's own to a folder of theirs")
        << "own data link" << QStringList() << all;
    // Root's data folder led to a folder another user made, with all in it.
    const auto wholeFolder = [](const QString &culprit) {
        QStringList lines{"unread: cannot read param.ini: " + culprit};
        for (const char *table : {"smtprec.db", "smsrec.db", "schedule.db"})
            lines << QStringLiteral("table unread: cannot read %1: ").arg(QLatin1String(table)) + culprit;
        return lines;
    };
    QTest::addRow("the data folder a link to another user's folder")
        << "data link to theirs" << wholeFolder("theirs belongs to another user") << QStringList();
    // Left open by an earlier run: another user put a param folder of theirs in its place.
    // The start takes the data folder back to the user alone, but what is in it is theirs.
    QTest::addRow("the data folder open to others, its param folder swapped")
        << "data open" << wholeFolder("param belongs to another user") << QStringList();
    QTest::addRow("param.ini of another user")
        << "param.ini" << QStringList{"unread: cannot read param.ini: param.ini belongs to another user"}
        << QStringList{"mail", "schedule"};
    QTest::addRow("smtprec.db of another user")
        << "smtprec.db" << QStringList{"table unread: cannot read smtprec.db: smtprec.db belongs to another user"}
        << QStringList{"ini", "schedule"};
    QTest::addRow("schedule.db of another user")
        << "schedule.db" << QStringList{"table unread: cannot read schedule.db: schedule.db belongs to another user"}
        << QStringList{"ini", "mail"};
    QTest::addRow("smtprec.db a link of the user's own")
        << "smtprec.db own link" << QStringList{"table unread: cannot read smtprec.db: smtprec.db is a link"}
        << QStringList{"ini", "schedule"};
}

// Whatever another user wrote (a self-test that discharges the battery, a mail server and
// recipients of theirs) is not loaded by a start, in a process of its own, of root's; the
// user's own files, through the user's own link too, load whole.
void TestSettings::othersSettingsAreNotLoaded()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, told);
    QFETCH(QStringList, loaded);
    TestEnv env;
    env.writeParamIni("serverHostaddr=mail.example.org\ntestInterval=1\nselftestType=1\n"
                      "strNextTestTime=2099-01-05 08:00\nsenderAccount=me");
    QVERIFY(saveEmailRecipients({"a@example.org"}, {"1"}));
    QVERIFY(runRawStatements(appPaths.scheduleDbPath,
                             {"create table schedtable(tasktime varchar,taskfreq varchar,tasktype varchar,tasksettime varchar)",
                              "insert into schedtable values('2099-01-05 09:00','1','shutdown','09:00')"}));
    // The other user's folder beside the data folder, reachable to them.
    QVERIFY(chmodTo(env.root(), 0755) && chmodTo(env.dataLocation(), 0755));
    const QString theirs = env.root() + "/theirs";
    QVERIFY(QDir().mkpath(theirs) && chownToOther(theirs));
    const QString mine = env.root() + "/mine";
    QVERIFY(QDir().mkpath(mine) && chmodTo(mine, 0755));
    const auto fileOfTheirs = [&](const QString &path) {
        const QString staged = theirs + "/" + QFileInfo(path).fileName();
        // Theirs to read: what they copy, they own.
        return QFile::copy(path, mine + "/copy") && chmodTo(mine + "/copy", 0644)
            && copyAsOtherUser(mine + "/copy", staged) && QFile::remove(path) && QDir().rename(staged, path)
            && QFile::remove(mine + "/copy");
    };
    if (setup == "own data link") {
        QVERIFY(QDir().rename(appPaths.dataDir, mine + "/Kestrava") && QFile::link(mine + "/Kestrava", appPaths.dataDir));
    } else if (setup == "data link to theirs") {
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rX", appPaths.dataDir}) == 0);
        QVERIFY(copyAsOtherUser(appPaths.dataDir + "/param", theirs + "/param"));
        QVERIFY(QDir(appPaths.dataDir).removeRecursively() && QFile::link(theirs, appPaths.dataDir));
    } else if (setup == "data open") {
        QVERIFY(chmodTo(appPaths.dataDir, 0777));
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rX", appPaths.paramDir}) == 0);
        QVERIFY(QProcess::execute("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                                              "cd \"$0\" && cp -R param swap && mv param gone && mv swap param",
                                              appPaths.dataDir})
                == 0);
    } else if (setup == "smtprec.db own link") {
        QVERIFY(QDir().rename(appPaths.smtpRecDbPath, mine + "/smtprec.db"));
        QVERIFY(QFile::link(mine + "/smtprec.db", appPaths.smtpRecDbPath));
    } else if (setup != "own") {
        QVERIFY(fileOfTheirs(appPaths.paramDir + "/" + setup));
    }

    const ProbeRun start = startAsThisUser(env);
    const QStringList lines = start.out.split('\n', Qt::SkipEmptyParts);
    QStringList saidTold = lines.filter(QRegularExpression("^(unread|table unread|leftover|not in place): "));
    QCOMPARE(saidTold, told);
    QCOMPARE(lines.contains("server: mail.example.org"), loaded.contains("ini"));
    QCOMPARE(lines.contains("self-test: 1 1 2099-01-05 08:00"), loaded.contains("ini"));
    if (!loaded.contains("ini"))
        QVERIFY2(lines.contains("self-test: 0 0 ") && lines.contains("account: "), qPrintable(start.out));
    QCOMPARE(lines.contains("recipients: a@example.org"), loaded.contains("mail"));
    QCOMPARE(lines.contains("schedule: 1"), loaded.contains("schedule"));
    // Each is told once in the log too, by its name.
    for (const QString &line : told)
        QCOMPARE(start.log.count(line.mid(line.indexOf(": ") + 2)), 1);
}

// A pipe where a table belongs would keep its reader waiting for a writer that never comes:
// neither the start nor a save opens it, and both say why.
void TestSettings::pipeInATablesPlaceKeepsNothingWaiting()
{
    TestEnv env;
    QCOMPARE(::mkfifo(QFile::encodeName(appPaths.smtpRecDbPath).constData(), 0600), 0);
    const QString told = "cannot read smtprec.db: smtprec.db is not a regular file";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not loaded: " + QRegularExpression::escape(told)));
    loadAllSettings();
    const ParamIniTrouble trouble = takeParamIniTrouble();
    QCOMPARE(trouble.tablesUnread.size(), 1);
    QCOMPARE(fileFailureText(trouble.tablesUnread.at(0), QString()), told);
    QVERIFY(!emailSettings.recipientsRead);
    QString failure;
    QVERIFY(!saveEmailRecipients({"a@example.org"}, {"1"}, &failure));
    QCOMPARE(failure, QStringLiteral("cannot write smtprec.db: smtprec.db is not a regular file"));
}

// A table in write-ahead-log mode whose latest change is still in its log (a program holds it
// open) is not loaded as the file's bytes stand, which lack that change: it is busy.
void TestSettings::tableWithChangesInItsLogIsNotTakenAsIs()
{
    TestEnv env;
    static const char kScript[] = "import sqlite3, sys\n"
                                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                  "c.execute('pragma journal_mode=wal')\n"
                                  "c.execute('pragma wal_autocheckpoint=0')\n"
                                  "c.execute('create table emailrec(recipient varchar,eventflag varchar)')\n"
                                  "c.execute(\"insert into emailrec values('a@example.org','1')\")\n"
                                  "print('held', flush=True)\n"
                                  "sys.stdin.read()\n"
                                  "c.execute('pragma journal_mode=delete')\n";
    QProcess holder;
    holder.start("/usr/bin/python3", {"-c", kScript, appPaths.smtpRecDbPath});
    while (!holder.canReadLine())
        QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));
    auto release = qScopeGuard([&] {
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
    });
    const QString told = "cannot read smtprec.db: smtprec.db is in use by another program";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not loaded: " + QRegularExpression::escape(told)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("recipients could not be read from .*smtprec.db"));
    loadEmailSettings();
    QVERIFY(!emailSettings.recipientsRead);
    const ParamIniTrouble trouble = takeParamIniTrouble();
    QCOMPARE(trouble.tablesUnread.size(), 1);
    QCOMPARE(fileFailureText(trouble.tablesUnread.at(0), QString()), told);
    // Once the program lets it go (and leaves the mode), its change is in the file and loads.
    release.dismiss();
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    loadEmailSettings();
    QCOMPARE(emailSettings.mailRecipients, QStringList{"a@example.org"});
}

void TestSettings::failureReasons_data()
{
    QTest::addColumn<bool>("reading");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("culprit"); // "" for the file itself
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    const auto row = [](const char *tag, bool reading, FileFault fault, const char *culprit, const char *en,
                        const char *zh) {
        QTest::addRow("%s", tag) << reading << int(fault) << culprit << "1" << en;
        QTest::addRow("%s, Chinese", tag) << reading << int(fault) << culprit << "0" << QString::fromUtf8(zh);
    };
    row("permission", false, FileFault::Permission, "", "cannot write param.ini: permission denied",
        "无法写入 param.ini：权限不足");
    row("read-only", false, FileFault::ReadOnly, "", "cannot write param.ini: the disk is read-only",
        "无法写入 param.ini：磁盘为只读");
    row("full", false, FileFault::Full, "", "cannot write param.ini: the disk is full", "无法写入 param.ini：磁盘已满");
    row("busy", false, FileFault::Busy, "", "cannot write param.ini: param.ini is in use by another program",
        "无法写入 param.ini：param.ini 正被其他程序使用");
    row("not a regular file", false, FileFault::NotRegular, "", "cannot write param.ini: param.ini is not a regular file",
        "无法写入 param.ini：param.ini 不是普通文件");
    row("folder of another user", false, FileFault::NotOwn, "/d/param",
        "cannot write param.ini: param belongs to another user", "无法写入 param.ini：param 属于其他用户");
    row("writable by others", false, FileFault::OthersWrite, "",
        "cannot write param.ini: other users may change param.ini", "无法写入 param.ini：其他用户可以修改 param.ini");
    row("link", false, FileFault::Link, "", "cannot write param.ini: param.ini is a link",
        "无法写入 param.ini：param.ini 是一个链接");
    row("open to others", false, FileFault::OthersOpen, "/d/param", "cannot write param.ini: other users may open param",
        "无法写入 param.ini：其他用户可以打开 param");
    row("link of another user", false, FileFault::ForeignLink, "", "cannot write param.ini: param.ini is a link of another user",
        "无法写入 param.ini：param.ini 是其他用户的链接");
    row("no folder", false, FileFault::NoFolder, "/d/param",
        "cannot write param.ini: the folder is missing and cannot be made", "无法写入 param.ini：文件夹不存在且无法创建");
    row("unreadable", true, FileFault::Permission, "/d/param", "cannot read param.ini: permission denied",
        "无法读取 param.ini：权限不足");
    // A system's words of its own come as they are; the frame is translated.
    row("other", false, FileFault::Other, "", "cannot write param.ini: Input/output error",
        "无法写入 param.ini：Input/output error");
}

void TestSettings::failureReasons()
{
    QFETCH(bool, reading);
    QFETCH(int, fault);
    QFETCH(QString, culprit);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    const FileFailure failure{reading ? FileFailure::Read : FileFailure::Write, "/d/param/param.ini", FileFault(fault),
                              culprit, "Input/output error"};
    QCOMPARE(fileFailureText(failure, lang), text);
}

void TestSettings::refusedSaveSaysWhy_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("closed"); // what the other user may not write
    QTest::addColumn<QString>("reason");
    QTest::addRow("read-only param.ini") << "1" << "file" << "cannot write param.ini: permission denied";
    QTest::addRow("read-only param.ini, Chinese") << "0" << "file" << QString::fromUtf8("无法写入 param.ini：权限不足");
    QTest::addRow("read-only param folder") << "1" << "folder" << "cannot write param.ini: permission denied";
    QTest::addRow("read-only param folder, Chinese")
        << "0" << "folder" << QString::fromUtf8("无法写入 param.ini：权限不足");
}

// A save that permissions refuse said "cannot write param.ini", in English in every window.
void TestSettings::refusedSaveSaysWhy()
{
    QFETCH(QString, lang);
    QFETCH(QString, closed);
    QFETCH(QString, reason);
    TestEnv env;
    env.writeParamIni("lang=" + lang + "\nsenderAccount=me");
    QVERIFY(handDataToOtherUser(env));
    QVERIFY(chmodTo(closed == "file" ? appPaths.paramIniPath : appPaths.paramDir, closed == "file" ? 0400 : 0500));
    const QByteArray before = fileBytes(appPaths.paramIniPath);

    const ProbeRun start = startAsOtherUser(env, QStringLiteral("you"));
    QVERIFY2(start.out.contains("account: me\n"), qPrintable(start.out + start.log));
    QVERIFY2(start.out.contains("save: " + reason + "\n"), qPrintable(start.out));
    // The log says it in English, whatever the window's language.
    QVERIFY2(start.log.contains("cannot write param.ini: permission denied"), qPrintable(start.log));
    QCOMPARE(fileBytes(appPaths.paramIniPath), before);
}

void TestSettings::failedSaveKeepsTheFile_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<bool>("fullDisk"); // else a folder stands where the new copy is written
    QTest::addColumn<bool>("heldBefore");
    QTest::addRow("param.ini, disk full") << int(ParamIniFile) << true << true;
    QTest::addRow("smtprec.db, disk full") << int(EmailRecipientsFile) << true << true;
    QTest::addRow("smtprec.db, disk full, first save") << int(EmailRecipientsFile) << true << false;
    QTest::addRow("smsrec.db, disk full") << int(SmsRecipientsFile) << true << true;
    QTest::addRow("schedule.db, disk full") << int(ScheduleFile) << true << true;
    QTest::addRow("schedule.db, disk full, first save") << int(ScheduleFile) << true << false;
    QTest::addRow("schedule.db, copy blocked") << int(ScheduleFile) << false << true;
    QTest::addRow("smsrec.db, copy blocked, first save") << int(SmsRecipientsFile) << false << false;
}

void TestSettings::failedSaveKeepsTheFile()
{
    QFETCH(int, file);
    QFETCH(bool, fullDisk);
    QFETCH(bool, heldBefore);
    const auto stored = StoredFile(file);
    TestEnv env;
    FullFolder folder;
    if (fullDisk && !folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    const QString path = storedPath(stored);
    QString failure;
    if (heldBefore)
        QVERIFY(saveValue(stored, QStringLiteral("0"), &failure));
    const QByteArray before = fileBytes(path);
    if (fullDisk)
        QVERIFY(folder.fill());
    else
        QVERIFY(QDir().mkpath(replacementPath(path)));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not saved to|cannot write")));
    QVERIFY(!saveValue(stored, QStringLiteral("2"), &failure));
    if (fullDisk)
        QCOMPARE(failure, "cannot write " + QFileInfo(path).fileName() + ": the disk is full");
    else
        QVERIFY2(failure.contains(QFileInfo(path).fileName()), qPrintable(failure));
    // The old file whole, or still none; no empty file and no half-written copy beside it.
    QCOMPARE(fileBytes(path), before);
    if (fullDisk) {
        const QStringList left = QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(left, (heldBefore ? QStringList{"filler", QFileInfo(path).fileName()} : QStringList{"filler"}));
    }
    // In this process the settings objects keep unsaved "param.ini" keys pending for the
    // next save; a restart reads the file, whose bytes are compared above.
    if (heldBefore && stored != ParamIniFile)
        QCOMPARE(loadedValue(stored), QStringLiteral("0"));

    // With room again, the next save goes through.
    if (fullDisk)
        folder.release();
    else
        QVERIFY(QDir(replacementPath(path)).removeRecursively());
    QVERIFY(saveValue(stored, QStringLiteral("3"), &failure));
    QCOMPARE(loadedValue(stored), QStringLiteral("3"));
}

namespace {
// About 80 KB of settings, far more than one write buffer, with the language among them
// so that the loaders have a value of their own to find.
ParamKeys largeSettings(const QString &round, qsizetype longValue = 0)
{
    ParamKeys keys{{QStringLiteral("lang"), round}};
    if (longValue > 0)
        keys.append({QStringLiteral("zzLong"), QString(longValue, QLatin1Char(round.at(0).unicode() == '0' ? 'b' : 'a'))});
    for (int i = 0; i < 1600; ++i)
        keys.append({QStringLiteral("note%1").arg(i, 4, 10, QLatin1Char('0')),
                     QStringLiteral("round %1, line %2: text the user kept").arg(round).arg(i)});
    return keys;
}

// Whether the file, read as at a start, holds every key of keys with its value.
QString missingFrom(const ParamKeys &keys)
{
    if (!QFile::exists(appPaths.paramIniPath))
        return QStringLiteral("no file");
    const QSettings ini(appPaths.paramIniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return QStringLiteral("does not parse");
    for (const auto &kv : keys) {
        if (ini.value(kv.first) != kv.second)
            return kv.first + QStringLiteral(" reads as ") + ini.value(kv.first).toString();
    }
    return QString();
}
} // namespace

void TestSettings::largeSettingsWrittenWholeOrNotAtAll_data()
{
    // How much less room the disk has than the file needs at the second save; -1: plenty.
    QTest::addColumn<qint64>("shortBy");
    QTest::addColumn<qsizetype>("longValue"); // a last value longer than a write buffer, or none
    QTest::addRow("room for it") << qint64(-1) << qsizetype(0);
    QTest::addRow("short by a little") << qint64(2000) << qsizetype(0);
    QTest::addRow("short by half") << qint64(40 * 1024) << qsizetype(0);
    QTest::addRow("long value, room for it") << qint64(-1) << qsizetype(40000);
    QTest::addRow("long value, short by a little") << qint64(2000) << qsizetype(40000);
    QTest::addRow("long value, short by half of it") << qint64(20000) << qsizetype(40000);
}

void TestSettings::largeSettingsWrittenWholeOrNotAtAll()
{
    QFETCH(qint64, shortBy);
    QFETCH(qsizetype, longValue);
    TestEnv env;
    FullFolder folder;
    if (!folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    const ParamKeys first = largeSettings(QStringLiteral("1"), longValue);
    QString failure;
    QVERIFY2(writeParamKeys(first, &failure), qPrintable(failure));
    QCOMPARE(missingFrom(first), QString());
    const QByteArray before = fileBytes(appPaths.paramIniPath);
    QVERIFY(before.size() > 64 * 1024);

    if (shortBy >= 0)
        QVERIFY(folder.fillLeaving(before.size() - shortBy));
    const ParamKeys second = largeSettings(QStringLiteral("0"), longValue);
    if (shortBy >= 0) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write param.ini")));
        QVERIFY(!writeParamKeys(second, &failure));
        QCOMPARE(failure, QStringLiteral("cannot write param.ini: the disk is full"));
        // The old file, byte for byte, and nothing half-written beside it.
        QCOMPARE(fileBytes(appPaths.paramIniPath), before);
        QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 (QStringList{"filler", "param.ini"}));
        QCOMPARE(missingFrom(first), QString());
        QVERIFY(checkParamIni());
        QVERIFY(!takeParamIniTrouble().found);
        loadSystemSettings();
        QCOMPARE(systemSettings.lang, QStringLiteral("1"));
        folder.release();
    }
    QVERIFY2(writeParamKeys(second, &failure), qPrintable(failure));
    QCOMPARE(missingFrom(second), QString());
    loadSystemSettings();
    QCOMPARE(systemSettings.lang, QStringLiteral("0"));
}

void TestSettings::passwordStoredScrambled_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("stored"); // as "param.ini" holds it, so that old files keep loading
    QTest::addRow("empty") << "" << "";
    QTest::addRow("plain") << "s3cret" << "|dkq8w";
    QTest::addRow("ini specials") << "a,b;c=d\"e'f#g\\h[i] %" << "(&C~Ka^}0j\"x4k5b\"p'e";
    QTest::addRow("long") << "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"
                          << "CKRTJ@YUMI{`j|ria}unh~dnw\x7fgovpvlfyqm<%!9=5* :4";
}

void TestSettings::passwordStoredScrambled()
{
    QFETCH(QString, password);
    QFETCH(QString, stored);
    TestEnv env;
    QVERIFY(writeParamKeys({{QStringLiteral("senderPassword"), stored}}));
    QCOMPARE(QSettings(appPaths.paramIniPath, QSettings::IniFormat).value("senderPassword").toString(), stored);
    loadEmailSettings();
    QCOMPARE(emailSettings.senderPassword, password);
    QCOMPARE(scramblePassword(emailSettings.senderPassword, ScrambleEncode), stored);
}

void TestSettings::recipientsFromDatabase()
{
    TestEnv env;
    QVERIFY(runRawStatements(appPaths.smtpRecDbPath,
                             {"create table emailrec(recipient varchar,eventflag varchar)",
                              "insert into emailrec values('a@example.org','1')",
                              "insert into emailrec values('b@example.org','255')",
                              "insert into emailrec values('c@example.org','0')"}));
    QVERIFY(runRawStatements(appPaths.smsRecDbPath,
                             {"create table smsrec(recnumber varchar,eventflag varchar)",
                              "insert into smsrec values('+4912345','3')"}));
    const QStringList before = folderSnapshot(appPaths.paramDir);
    loadEmailSettings();
    loadSmsSettings();
    QCOMPARE(emailSettings.mailRecipients, (QStringList{"a@example.org", "b@example.org", "c@example.org"}));
    QCOMPARE(emailSettings.mailEventFlags, (QStringList{"1", "255", "0"}));
    QCOMPARE(smsSettings.smsPhones, QStringList{"+4912345"});
    QCOMPARE(smsSettings.smsEventFlags, QStringList{"3"});
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

void TestSettings::recipientsSurviveSaveAndLoad_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("masks");
    QTest::addRow("apostrophe") << QStringList{"o'brien@example.org", "x@example.org"} << QStringList{"7", "1'"};
    QTest::addRow("quotes and semicolons") << QStringList{"a\"b'); drop table emailrec; --"} << QStringList{"0"};
    QTest::addRow("none") << QStringList{} << QStringList{};
    QTest::addRow("unicode") << QStringList{"用户@例子.中国"} << QStringList{"65535"};
}

void TestSettings::recipientsSurviveSaveAndLoad()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, masks);
    TestEnv env;
    // An earlier, longer list is replaced as a whole.
    QVERIFY(saveEmailRecipients({"old1", "old2", "old3"}, {"1", "2", "3"}));
    QVERIFY(saveEmailRecipients(addresses, masks));
    QVERIFY(saveSmsRecipients(addresses, masks));
    loadEmailSettings();
    loadSmsSettings();
    QCOMPARE(emailSettings.mailRecipients, addresses);
    QCOMPARE(emailSettings.mailEventFlags, masks);
    QCOMPARE(smsSettings.smsPhones, addresses);
    QCOMPARE(smsSettings.smsEventFlags, masks);
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

void TestSettings::badRecipientDatabase_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QByteArray>("rawContent");
    QTest::addRow("not sqlite") << QStringList{} << QByteArray("this is not a database\n");
    QTest::addRow("sqlite header then garbage") << QStringList{} << QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(200, 'x');
    QTest::addRow("no table") << QStringList{"create table other(a varchar)"} << QByteArray();
    QTest::addRow("one column") << QStringList{"create table emailrec(recipient varchar)",
                                               "insert into emailrec values('a@example.org')",
                                               "create table smsrec(recnumber varchar)",
                                               "insert into smsrec values('123')"}
                                << QByteArray();
    QTest::addRow("no rows") << QStringList{"create table emailrec(recipient varchar,eventflag varchar)",
                                            "create table smsrec(recnumber varchar,eventflag varchar)"}
                             << QByteArray();
}

void TestSettings::badRecipientDatabase()
{
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, rawContent);
    TestEnv env;
    for (const QString &path : {appPaths.smtpRecDbPath, appPaths.smsRecDbPath}) {
        if (statements.isEmpty())
            writeFile(path, rawContent);
        else
            QVERIFY(runRawStatements(path, statements));
    }
    emailSettings.mailRecipients = QStringList{"stale"};
    smsSettings.smsPhones = QStringList{"stale"};
    const QStringList before = folderSnapshot(appPaths.paramDir);
    loadEmailSettings();
    loadSmsSettings();
    QVERIFY(emailSettings.mailRecipients.isEmpty());
    QVERIFY(emailSettings.mailEventFlags.isEmpty());
    QVERIFY(smsSettings.smsPhones.isEmpty());
    QVERIFY(smsSettings.smsEventFlags.isEmpty());
    QCOMPARE(emailSettings.serverHostPort, QStringLiteral("25"));
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
}

void TestSettings::recipientsBusyAtStart_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("read");
    // The loader waits a few seconds for a file another process holds.
    QTest::addRow("busy for half a second") << 500 << true;
    // Held past both reads' waits, until the test lets go; the waits are short ones here.
    QTest::addRow("busy for longer than the wait") << SqliteLockHolder::kUntilReleased << false;
}

void TestSettings::recipientsBusyAtStart()
{
    QFETCH(int, holdMs);
    QFETCH(bool, read);
    TestEnv env;
    QVERIFY(saveEmailRecipients({"a@example.org", "b@example.org"}, {"1", "2"}));
    QVERIFY(saveSmsRecipients({"+4912345"}, {"3"}));
    SqliteLockHolder holder;
    QVERIFY(holder.start({appPaths.smtpRecDbPath, appPaths.smsRecDbPath}, holdMs));
    std::optional<ShortBusyWait> shortWait;
    if (!read) {
        shortWait.emplace();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("recipients could not be read from .*smtprec.db")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("recipients could not be read from .*smsrec.db")));
    }
    loadEmailSettings();
    loadSmsSettings();
    QCOMPARE(emailSettings.recipientsRead, read);
    QCOMPARE(smsSettings.recipientsRead, read);
    QCOMPARE(emailSettings.mailRecipients, read ? QStringList({"a@example.org", "b@example.org"}) : QStringList());
    QCOMPARE(smsSettings.smsPhones, read ? QStringList{"+4912345"} : QStringList());
    QVERIFY(holder.release());
}

void TestSettings::selfTestCatchUp_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("expected");
    const QString now = QStringLiteral("2026-01-15 12:00");
    QTest::addRow("none stays none") << "1" << "" << now << "";
    QTest::addRow("weekly, 3 weeks 1 day past") << "1" << "2025-12-24 08:00" << now << "2026-01-21 08:00";
    QTest::addRow("fortnightly, 1 day past") << "2" << "2026-01-14 12:00" << now << "2026-01-28 12:00";
    QTest::addRow("equal to now is past") << "1" << "2026-01-15 12:00" << now << "2026-01-22 12:00";
    QTest::addRow("one minute ahead stays") << "1" << "2026-01-15 12:01" << now << "2026-01-15 12:01";
    QTest::addRow("no interval, past") << "0" << "2026-01-01 08:00" << now << "";
    QTest::addRow("no interval, future") << "0" << "2026-02-01 08:00" << now << "2026-02-01 08:00";
    QTest::addRow("unknown interval, past") << "5" << "2026-01-01 08:00" << now << "";
    QTest::addRow("unknown interval, future") << "x" << "2026-02-01 08:00" << now << "2026-02-01 08:00";
    QTest::addRow("far past") << "1" << "1900-01-01 08:00" << now << "2026-01-19 08:00";
    QTest::addRow("garbage") << "1" << "garbage" << now << "";
    QTest::addRow("garbage before now") << "2" << "1999-99-99 99:99" << now << "";
    QTest::addRow("short form") << "1" << "2026-1-5 8:00" << now << "";
    QTest::addRow("seconds") << "1" << "2026-01-10 08:00:00" << now << "";
    // 02:30 does not exist in Berlin on 2025-03-30; the clock time stays for later days.
    QTest::addRow("dst gap, past") << "1" << "2025-03-30 02:30" << "2025-04-01 10:00" << "2025-04-06 02:30";
    QTest::addRow("dst gap, future") << "1" << "2025-03-30 02:30" << "2025-03-29 10:00" << "2025-03-30 02:30";
    QTest::addRow("lands on dst gap") << "1" << "2025-03-23 02:30" << "2025-03-29 10:00" << "2025-03-30 02:30";
    QTest::addRow("dst repeated hour") << "2" << "2025-10-12 02:30" << "2025-10-26 02:30" << "2025-11-09 02:30";
}

void TestSettings::selfTestCatchUp()
{
    QFETCH(QString, interval);
    QFETCH(QString, stored);
    QFETCH(QString, now);
    QFETCH(QString, expected);
    TestEnv env(minute(now));
    QVERIFY(env.clock().now().isValid());
    env.writeParamIni(QStringLiteral("testInterval=%1\nstrNextTestTime=%2").arg(interval, stored));
    const QStringList before = folderSnapshot(appPaths.paramDir);
    loadDeviceSettings();
    QCOMPARE(deviceSettings.strNextTestTime, expected);
    QCOMPARE(catchUpSelfTestTime(stored, interval, now), expected);
    // The key keeps its old value until a writer stores a new one.
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
}

void TestSettings::portCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("deviceBaud");
    QTest::addColumn<int>("modemBaud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addRow("1") << "1" << 1200 << 1200 << 6 << 'N' << 1;
    QTest::addRow("2") << "2" << 2400 << 2400 << 7 << 'O' << 2;
    QTest::addRow("3") << "3" << 4800 << 4800 << 8 << 'E' << 1;
    QTest::addRow("4") << "4" << 9600 << 9600 << 8 << 'N' << 1;
    QTest::addRow("6") << "6" << 38400 << 38400 << 8 << 'N' << 1;
    QTest::addRow("7") << "7" << 115200 << 115200 << 8 << 'N' << 1;
    QTest::addRow("empty") << "" << 115200 << 9600 << 8 << 'N' << 1;
    QTest::addRow("0") << "0" << 115200 << 9600 << 8 << 'N' << 1;
    // Both baud codes are texts, as the line codes: what merely reads as the number 5
    // is no code, and each port opens at its fallback rate.
    QTest::addRow("5") << "5" << 19200 << 19200 << 8 << 'N' << 1;
    QTest::addRow("leading zero") << "05" << 115200 << 9600 << 8 << 'N' << 1;
    QTest::addRow("plus sign") << "+5" << 115200 << 9600 << 8 << 'N' << 1;
    QTest::addRow("blank before") << " 5" << 115200 << 9600 << 8 << 'N' << 1;
}

void TestSettings::portCodes()
{
    QFETCH(QString, code);
    QFETCH(int, deviceBaud);
    QFETCH(int, modemBaud);
    QFETCH(int, dataBits);
    QFETCH(char, parity);
    QFETCH(int, stopBits);
    QCOMPARE(devicePortBaud(code), deviceBaud);
    QCOMPARE(modemPortBaud(code), modemBaud);
    QCOMPARE(portDataBits(code), dataBits);
    QCOMPARE(portParity(code), parity);
    QCOMPARE(portStopBits(code), stopBits);
}


void TestSettings::portsClash_data()
{
    QTest::addColumn<QString>("devicePort");
    QTest::addColumn<QString>("modemPort");
    QTest::addColumn<bool>("clash");
    // "None" is the default of both settings: two settings without a port share nothing.
    QTest::newRow("both None") << "None" << "None" << false;
    QTest::newRow("both empty") << "" << "" << false;
    QTest::newRow("both blank") << " " << " " << false;
    QTest::newRow("same real port") << "ttyUSB0" << "ttyUSB0" << true;
    QTest::newRow("different ports") << "ttyUSB0" << "ttyS0" << false;
    QTest::newRow("device without a port") << "None" << "ttyUSB0" << false;
    QTest::newRow("modem without a port") << "ttyUSB0" << "None" << false;
}

void TestSettings::portsClash()
{
    QFETCH(QString, devicePort);
    QFETCH(QString, modemPort);
    QFETCH(bool, clash);
    QCOMPARE(::portsClash(devicePort, modemPort), clash);
    QCOMPARE(::portsClash(modemPort, devicePort), clash);
}

namespace {
using FileBytes = QMap<QString, QByteArray>;

// Stores one value the way its writer does, as savesSyncTheFolderAfterTheirLastRename's rows
// name them; the file it ends in, in last.
bool saveOneWay(const QString &save, const QString &value, QString *failure)
{
    if (save == QLatin1String("settings set"))
        return storeSettingsSet({{QStringLiteral("serverHostaddr"), value}},
                                TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({value}, {"1"})}, failure);
    if (save == QLatin1String("damaged param.ini set aside at start")) {
        writeFile(appPaths.paramIniPath, "lang=" + value.toUtf8() + "\nk=@Variant(\\0)\n");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged")));
        loadAllSettings();
        return !takeParamIniTrouble().unsaved;
    }
    const StoredFile file = save == QLatin1String("e-mail recipients") ? EmailRecipientsFile
        : save == QLatin1String("SMS recipients")                     ? SmsRecipientsFile
        : save == QLatin1String("schedule")                           ? ScheduleFile
                                                                      : ParamIniFile;
    return saveValue(file, value, failure);
}
} // namespace

void TestSettings::savesSyncTheFolderAfterTheirLastRename_data()
{
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("file"); // the file its last rename puts in place
    // How the words of a save whose last sync failed end: the save stands, as its file is in
    // place; "" for one that is not a save of the user's.
    QTest::addColumn<QString>("said");
    const QString unsynced = QStringLiteral("the new settings are in force, but may not survive a power cut");
    QTest::newRow("param.ini keys") << "param.ini keys" << "param.ini" << unsynced;
    QTest::newRow("e-mail recipients") << "e-mail recipients" << "smtprec.db" << unsynced;
    QTest::newRow("SMS recipients") << "SMS recipients" << "smsrec.db" << unsynced;
    QTest::newRow("schedule") << "schedule" << "schedule.db" << unsynced;
    // Its last sync follows the last rename of a committed set, which the next start
    // completes in any case.
    QTest::newRow("settings set") << "settings set" << "param.ini"
                                  << "the new settings are kept and the next start loads them";
    QTest::newRow("damaged param.ini set aside at start")
        << "damaged param.ini set aside at start" << "param.ini" << "";
}

// A rename lasts through a power cut only once its folder is synced: every save syncs the
// settings folder after its last rename and before it reports success. A sync that fails
// after the rename leaves a save that stands (the next start loads it), told with a warning.
void TestSettings::savesSyncTheFolderAfterTheirLastRename()
{
    QFETCH(QString, save);
    QFETCH(QString, file);
    TestEnv env;
    const QString path = appPaths.paramDir + QLatin1Char('/') + file;
    QStringList syncs; // each sync: its folder and what the file held then
    setFolderSyncHook([&](const QString &folder) {
        syncs << folder + QLatin1Char(' ') + QString::fromLatin1(fileBytes(path).toHex());
        return true;
    });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    QString failure;
    QVERIFY2(saveOneWay(save, QStringLiteral("0"), &failure), qPrintable(failure));
    QVERIFY(!syncs.isEmpty());
    QCOMPARE(syncs.last(), appPaths.paramDir + QLatin1Char(' ') + QString::fromLatin1(fileBytes(path).toHex()));

    const qsizetype lastSync = syncs.size();
    syncs.clear();
    setFolderSyncHook([&](const QString &) {
        syncs << QString();
        return syncs.size() != lastSync;
    });
    // The file that could not be set aside is left alone for the rest of the run.
    const auto readableAgain = qScopeGuard([] {
        QFile::remove(appPaths.paramIniPath);
        checkParamIni();
    });
    QFETCH(QString, said);
    if (said.isEmpty()) {
        QVERIFY(!saveOneWay(save, QStringLiteral("1"), &failure));
        QCOMPARE(syncs.size(), lastSync);
        return;
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("(cannot write|committed but not yet in "
                                                                         "place).*Input/output error")));
    failure.clear();
    QVERIFY(saveOneWay(save, QStringLiteral("1"), &failure));
    QCOMPARE(syncs.size(), lastSync);
    QVERIFY2(failure.endsWith(said), qPrintable(failure));
    // What the save stands by is what the next start loads.
    setFolderSyncHook({});
    loadAllSettings();
    const StoredFile loaded = file == QLatin1String("smtprec.db") ? EmailRecipientsFile
        : file == QLatin1String("smsrec.db")                      ? SmsRecipientsFile
        : file == QLatin1String("schedule.db")                    ? ScheduleFile
                                                                  : ParamIniFile;
    if (save == QLatin1String("settings set"))
        QCOMPARE(emailSettings.serverHostaddr, QStringLiteral("1"));
    else
        QCOMPARE(loadedValue(loaded), QStringLiteral("1"));
}

namespace {
// What the sqlite3 tool prints for sql on the file at path, its standard error after it.
QString sqliteTool(const QString &path, const QString &sql)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {path, sql});
    if (!tool.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not end>");
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).trimmed();
}
} // namespace

void TestSettings::tablesOfAnyJournalModeAreSaved_data()
{
    QTest::addColumn<QString>("save");    // as saveOneWay names them
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("setup");   // what a tool or a stopped program made of the file
    QTest::addColumn<QString>("refusal"); // the page's words; "": saved
    QTest::addRow("e-mail recipients, write-ahead log")
        << "e-mail recipients" << "smtprec.db" << "emailrec" << "wal" << "";
    QTest::addRow("e-mail settings set, write-ahead log")
        << "settings set" << "smtprec.db" << "emailrec" << "wal" << "";
    QTest::addRow("SMS recipients, write-ahead log") << "SMS recipients" << "smsrec.db" << "smsrec" << "wal" << "";
    QTest::addRow("schedule, write-ahead log") << "schedule" << "schedule.db" << "schedtable" << "wal" << "";
    QTest::addRow("e-mail recipients, rollback journal")
        << "e-mail recipients" << "smtprec.db" << "emailrec" << "delete" << "";
    // A writer that stopped with its log not yet laid into the file: SQLite lays it in first.
    QTest::addRow("log not yet in the file") << "e-mail recipients" << "smtprec.db" << "emailrec" << "open log" << "";
    QTest::addRow("no database") << "e-mail recipients" << "smtprec.db" << "emailrec" << "garbage"
                                 << "cannot write smtprec.db: smtprec.db is damaged, or holds something other than "
                                    "its table";
}

// A table file that a tool put in write-ahead-log mode (or an archive brought so) reads at
// start, and a save replaces it as any other, its other tables kept; the sqlite3 tool reads
// the result. One that cannot be replaced is refused with the reason.
void TestSettings::tablesOfAnyJournalModeAreSaved()
{
    QFETCH(QString, save);
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, setup);
    QFETCH(QString, refusal);
    TestEnv env;
    const QString path = appPaths.paramDir + QLatin1Char('/') + file;
    const QString create = file == QLatin1String("smtprec.db") ? "create table emailrec(recipient varchar,eventflag varchar)"
        : file == QLatin1String("smsrec.db")                   ? "create table smsrec(recnumber varchar,eventflag varchar)"
                                                               : "create table schedtable(tasktime varchar,taskfreq varchar,tasktype varchar,tasksettime varchar)";
    if (setup == QLatin1String("garbage")) {
        writeFile(path, "this is not a database\n");
    } else if (setup == QLatin1String("open log")) {
        // A writer that stopped with its log not yet laid into the file.
        QProcess writer;
        writer.start(QStringLiteral("python3"),
                     {"-c", "import os, sqlite3, sys\n"
                            "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                            "db.execute('pragma journal_mode=wal'); db.execute('pragma wal_autocheckpoint=0')\n"
                            "db.execute(sys.argv[2]); db.execute(\"insert into emailrec values('old@example.org','1')\")\n"
                            "db.execute('create table notes(x)'); db.execute(\"insert into notes values('kept')\")\n"
                            "os._exit(0)\n",
                      path, create});
        QVERIFY(writer.waitForFinished(30000) && writer.exitCode() == 0);
        QVERIFY(QFileInfo(path + "-wal").size() > 0);
    } else {
        QCOMPARE(sqliteTool(path, "pragma journal_mode=" + setup + "; " + create
                                      + "; create table notes(x); insert into notes values('kept');"),
                 setup);
        QVERIFY(!QFile::exists(path + "-wal"));
    }
    const QByteArray before = fileBytes(path);

    QString failure;
    if (!refusal.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not saved")));
        QVERIFY(!saveOneWay(save, QStringLiteral("new"), &failure));
        QCOMPARE(failure, refusal);
        QCOMPARE(fileBytes(path), before);
        return;
    }
    QVERIFY2(saveOneWay(save, QStringLiteral("new"), &failure), qPrintable(failure));
    QCOMPARE(failure, QString());
    // No log is left for SQLite to lay over the new file.
    QVERIFY(!QFile::exists(path + "-wal"));
    const QString column = table == QLatin1String("schedtable") ? "tasksettime" : table == "emailrec" ? "recipient" : "recnumber";
    QCOMPARE(sqliteTool(path, "select " + column + " from " + table), QStringLiteral("new"));
    QCOMPARE(sqliteTool(path, "select x from notes"), QStringLiteral("kept"));
    QCOMPARE(sqliteTool(path, "pragma integrity_check"), QStringLiteral("ok"));
}

void TestSettings::tableHeldByAnotherProgram_data()
{
    QTest::addColumn<bool>("readFirst"); // the other program has read the table before the save
    QTest::addColumn<QString>("refusal"); // the save's words; "": saved
    QTest::addColumn<QString>("loaded");  // the recipients the next start loads, one a line
    // Opened and put in write-ahead-log mode but not read, a connection holds no lock: the save
    // goes through. The row written afterwards goes to the file the save replaced, through a
    // log beside the new one, which the next start sets aside instead of laying it over.
    QTest::addRow("opened, not yet read") << false << "" << "r4";
    // Read in write-ahead-log mode, it holds SQLite's shared lock until it closes: the whole
    // set is refused, and its row reaches the file it wrote to.
    QTest::addRow("read in write-ahead-log mode")
        << true << "cannot write smtprec.db: smtprec.db is in use by another program" << "r3\nother@example.org";
}

// A settings set saved while another process has its table open in write-ahead-log mode:
// the saved rows are whole, or the set is refused whole; and a later save takes.
void TestSettings::tableHeldByAnotherProgram()
{
    QFETCH(bool, readFirst);
    QFETCH(QString, refusal);
    QFETCH(QString, loaded);
    TestEnv env;
    const QString path = appPaths.smtpRecDbPath;
    QVERIFY(saveOneWay(QStringLiteral("settings set"), QStringLiteral("r3"), nullptr));
    static const char kScript[] = "import sqlite3, sys\n"
                                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                  "c.execute('pragma journal_mode=wal')\n"
                                  "if sys.argv[2] == 'read':\n"
                                  "    c.execute('select count(*) from emailrec').fetchall()\n"
                                  "print('held', flush=True)\n"
                                  "sys.stdin.readline()\n"
                                  "c.execute(\"insert into emailrec values('other@example.org','9')\")\n"
                                  "c.close()\n";
    QProcess other;
    other.start(QStringLiteral("/usr/bin/python3"), {"-c", kScript, path, readFirst ? "read" : "open"});
    while (!other.canReadLine())
        QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine(), QByteArray("held\n"));

    QString failure;
    {
        // Refused after a short wait here, not the program's seconds.
        const ShortBusyWait shortWait;
        if (!refusal.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not saved")));
        QCOMPARE(saveOneWay(QStringLiteral("settings set"), QStringLiteral("r4"), &failure), refusal.isEmpty());
    }
    QCOMPARE(failure, refusal);
    // The other program writes its row and closes.
    other.write("\n");
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(30000) && other.exitCode() == 0);

    if (!readFirst)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is the write-ahead log of a file replaced")));
    loadAllSettings();
    QCOMPARE(takeParamIniTrouble().tablesUnread.size(), 0);
    QCOMPARE(emailSettings.serverHostaddr, refusal.isEmpty() ? QStringLiteral("r4") : QStringLiteral("r3"));
    QCOMPARE(emailSettings.mailRecipients.join(QLatin1Char('\n')), loaded);
    QCOMPARE(sqliteTool(path, "select recipient from emailrec"), loaded);
    QCOMPARE(sqliteTool(path, "pragma integrity_check"), QStringLiteral("ok"));

    // Once it has let go, a save takes, with no log left to be laid over it.
    failure.clear();
    QVERIFY2(saveOneWay(QStringLiteral("settings set"), QStringLiteral("r5"), &failure), qPrintable(failure));
    QCOMPARE(failure, QString());
    QVERIFY(!QFile::exists(path + "-wal"));
    loadAllSettings();
    QCOMPARE(emailSettings.serverHostaddr, QStringLiteral("r5"));
    QCOMPARE(emailSettings.mailRecipients, QStringList{"r5"});
}

void TestSettings::tableNotOursIsToldAtStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sql");  // what the sqlite3 tool makes of the file
    QTest::addColumn<QString>("told"); // the start's line; "": loaded
    QTest::addColumn<QString>("seen"); // a line of what the start loaded
    const QString endless = "with recursive n(i) as (select 1 union all select i + 1 from n) ";
    const QString notOurs = "table unread: cannot read %1: %1 is damaged, or holds something other than its table";
    QTest::addRow("smtprec.db, a view of an endless query")
        << "smtprec.db" << "create view emailrec(recipient, eventflag) as " + endless + "select i, i from n;"
        << notOurs.arg("smtprec.db") << "recipients: ";
    QTest::addRow("smsrec.db, a view of an endless query")
        << "smsrec.db" << "create view smsrec(recnumber, eventflag) as " + endless + "select i, i from n;"
        << notOurs.arg("smsrec.db") << "phones: ";
    QTest::addRow("schedule.db, a view of an endless query")
        << "schedule.db"
        << "create view schedtable(tasktime, taskfreq, tasktype, tasksettime) as " + endless + "select i, i, i, i from n;"
        << notOurs.arg("schedule.db") << "schedule: 0";
    QTest::addRow("smtprec.db, a trigger on its table")
        << "smtprec.db"
        << "create table emailrec(recipient varchar,eventflag varchar); insert into emailrec values('a@example.org','1');"
           "create trigger grow after insert on emailrec begin insert into emailrec values('b', '2'); end;"
        << notOurs.arg("smtprec.db") << "recipients: ";
    QTest::addRow("smsrec.db, other columns")
        << "smsrec.db" << "create table smsrec(recnumber varchar,eventflag varchar,extra varchar);"
                          "insert into smsrec values('555','1','x');"
        << notOurs.arg("smsrec.db") << "phones: ";
    QTest::addRow("smtprec.db, a computed column")
        << "smtprec.db" << "create table emailrec(recipient varchar,eventflag varchar as (zeroblob(1000000000)));"
                           "insert into emailrec(recipient) values('a@example.org');"
        << notOurs.arg("smtprec.db") << "recipients: ";
    const QString rows = "create table schedtable(tasktime varchar,taskfreq varchar,tasktype varchar,tasksettime varchar);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n limit %1) "
                         "insert into schedtable select '', '0', 'shutdown', '' from n;";
    QTest::addRow("schedule.db, one row over the bound")
        << "schedule.db" << rows.arg(kMaxSettingsTableRows + 1) << notOurs.arg("schedule.db") << "schedule: 0";
    QTest::addRow("schedule.db, rows up to the bound")
        << "schedule.db" << rows.arg(kMaxSettingsTableRows) << ""
        << QStringLiteral("schedule: %1").arg(kMaxSettingsTableRows);
    QTest::addRow("smsrec.db, its own table of another case")
        << "smsrec.db" << "create table SmsRec(RecNumber varchar,EventFlag varchar); insert into smsrec values('555','1');"
        << "" << "phones: 555";
}

// A table file that holds no plain table of ours (an archive made by hand, another program)
// is read without running anything it defines: a start in a process of its own tells it and
// loads the rest, and the file stays as it is.
void TestSettings::tableNotOursIsToldAtStart()
{
    QFETCH(QString, file);
    QFETCH(QString, sql);
    QFETCH(QString, told);
    QFETCH(QString, seen);
    TestEnv env;
    writeFile(appPaths.paramIniPath, "[General]\nserverHostaddr=mail.example.org\n");
    const QString path = appPaths.paramDir + QLatin1Char('/') + file;
    QCOMPARE(sqliteTool(path, sql), QString());
    const QByteArray before = fileBytes(path);

    const ProbeRun start = startAsThisUser(env);
    const QStringList lines = start.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(QStringLiteral("table unread: ")), told.isEmpty() ? QStringList() : QStringList{told});
    QVERIFY2(lines.contains(seen), qPrintable(start.out + start.log));
    QVERIFY2(lines.contains(QStringLiteral("server: mail.example.org")), qPrintable(start.out));
    QCOMPARE(fileBytes(path), before);
}

void TestSettings::setCutShortLoadsOneSetWhole_data()
{
    QTest::addColumn<int>("killAtSync"); // the save of set 2 is stopped before this sync; 0: not
    QTest::addColumn<FileBytes>("leftovers"); // names a stop of an earlier version left
    QTest::addColumn<int>("loaded"); // the set the next start loads: 1, the old, or 2
    const FileBytes none;
    QTest::newRow("both staged, not committed") << 1 << none << 1;
    QTest::newRow("committed") << 2 << none << 2;
    QTest::newRow("committed, table in place") << 3 << none << 2;
    QTest::newRow("both in place, folder not synced") << 4 << none << 2;
    QTest::newRow("not cut short") << 0 << none << 2;
    // What a stop at another moment leaves, with set 2 in each file it names.
    QTest::newRow("staged param.ini alone")
        << -1 << FileBytes{{"param.ini.saving-77-3", "[General]\nserverHostaddr=h2\n"}} << 1;
    QTest::newRow("the INI writer's lock and temporary file")
        << -1
        << FileBytes{{"param.ini.saving-77-3.lock", "77"},
                                     {"param.ini.saving-77-3.xYz123", "[General]\nserverHostaddr=h2\n"}}
        << 1;
    QTest::newRow("table replacement alone") << -1 << FileBytes{{"smtprec.db.new", "<set 2>"}} << 1;
    QTest::newRow("table replacement with a journal")
        << -1 << FileBytes{{"smtprec.db.new", "<set 2>"}, {"smtprec.db.new-journal", "j"}} << 1;
    QTest::newRow("commit name alone, the table in place")
        << -1 << FileBytes{{"param.ini.with-smtprec.db", "[General]\nserverHostaddr=h2\n"}, {"smtprec.db", "<set 2>"}}
        << 2;
    // An earlier version renamed the table in, then stopped before param.ini was written.
    QTest::newRow("earlier version: table kept aside")
        << -1 << FileBytes{{"smtprec.db", "<set 2>"}, {"smtprec.db.before", "<set 1>"}} << 1;
    QTest::newRow("import files") << -1 << FileBytes{{".import-new-0", "x"}, {".import-old-0", "y"}} << 1;
    // An import stopped between its renames: param.ini and schedule.db were put in place,
    // smtprec.db not yet.
    const FileBytes importCutShort{{"param.ini", "[General]\nserverHostaddr=h2\n"},
                                   {".import-kept-param.ini", "[General]\nserverHostaddr=h1\n"},
                                   {".import-new-1", "<set 2>"},
                                   {".import-kept-smtprec.db", "<set 1>"},
                                   {"schedule.db", "s"},
                                   {".import-absent-schedule.db", ""}};
    QTest::newRow("import stopped between its renames") << -1 << importCutShort << 1;
    FileBytes importDone = importCutShort;
    importDone.remove(".import-new-1");
    importDone.remove(".import-absent-schedule.db");
    importDone.remove("schedule.db");
    importDone.insert("smtprec.db", "<set 2>");
    importDone.insert(".import-done", "");
    QTest::newRow("import stopped after its end was marked") << -1 << importDone << 2;
}

// Whatever moment stops a save of a set, the next start loads the previous set whole or the
// new one whole, and leaves none of the save's short-lived names behind.
void TestSettings::setCutShortLoadsOneSetWhole()
{
    QFETCH(int, killAtSync);
    QFETCH(FileBytes, leftovers);
    QFETCH(int, loaded);
    TestEnv env;
    QString failure;
    const auto tableOf = [](int n) {
        QByteArray table;
        rewrittenDatabase(QStringLiteral("made"), {}, emailRecipientsTable({QStringLiteral("r%1").arg(n)}, {"1"}), &table);
        return table;
    };
    QVERIFY(storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("h1")}},
                             TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"r1"}, {"1"})}, &failure));
    if (killAtSync >= 0) {
        QProcess probe;
        probe.start(QStringLiteral(KESTRAVA_BINARY_DIR "/tests/core/setprobe"),
                    {env.dataLocation(), env.appDir(), QStringLiteral("2"), QString::number(killAtSync)});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), killAtSync > 0 ? QProcess::CrashExit : QProcess::NormalExit);
    }
    for (auto it = leftovers.cbegin(); it != leftovers.cend(); ++it)
        writeFile(appPaths.paramDir + QLatin1Char('/') + it.key(),
                  it.value() == "<set 2>" ? tableOf(2) : it.value() == "<set 1>" ? tableOf(1) : it.value());

    loadAllSettings();
    QCOMPARE(emailSettings.serverHostaddr, QStringLiteral("h%1").arg(loaded));
    QCOMPARE(emailSettings.mailRecipients, QStringList{QStringLiteral("r%1").arg(loaded)});
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden), (QStringList{"param.ini", "smtprec.db"}));
}

namespace {
// How a leftover stands in the folder.
enum LeftoverKind { OwnFile, OthersFile, LinkToOthers, Folder, Pipe };
struct Leftover
{
    QString name;
    LeftoverKind kind;
    QByteArray content; // "<set 2>" for the table of set 2
};
} // namespace
Q_DECLARE_METATYPE(QList<Leftover>)

void TestSettings::leftoversNotTheUsersAreNotPutInPlace_data()
{
    QTest::addColumn<QList<Leftover>>("leftovers");
    QTest::addColumn<int>("loaded"); // the set the start loads: 1, the one in place, or 2
    QTest::addColumn<QStringList>("told"); // what the start's box says of each, in its order
    QTest::addColumn<QString>("setSaved"); // why a save of the e-mail set fails; "" when it goes through
    const QByteArray ini2("[General]\nserverHostaddr=h2\n");
    const QString commit("param.ini.with-smtprec.db");
    QTest::newRow("a set of the user's own, committed")
        << QList<Leftover>{{commit, OwnFile, ini2}, {"smtprec.db.new", OwnFile, "<set 2>"}} << 2 << QStringList() << "";
    QTest::newRow("commit name a link to another user's file")
        << QList<Leftover>{{commit, LinkToOthers, ini2}, {"smtprec.db.new", OwnFile, "<set 2>"}} << 1
        << QStringList{commit + " is a link"} << "cannot write smtprec.db: " + commit + " is a link";
    QTest::newRow("commit name and table of another user")
        << QList<Leftover>{{commit, OthersFile, ini2}, {"smtprec.db.new", OthersFile, "<set 2>"}} << 1
        << QStringList{commit + " belongs to another user", "smtprec.db.new belongs to another user"}
        << "cannot write smtprec.db: smtprec.db.new belongs to another user";
    // Its commit name, which is the user's, goes: the next start loads the set in place too.
    QTest::newRow("commit name of the user's own, table of another user")
        << QList<Leftover>{{commit, OwnFile, ini2}, {"smtprec.db.new", OthersFile, "<set 2>"}} << 1
        << QStringList{"smtprec.db.new belongs to another user"}
        << "cannot write smtprec.db: smtprec.db.new belongs to another user";
    QTest::newRow("a folder named as a commit")
        << QList<Leftover>{{commit, Folder, {}}} << 1 << QStringList{commit + " is not a regular file"}
        << "cannot write smtprec.db: " + commit + " is not a regular file";
    QTest::newRow("a folder named as a table replacement")
        << QList<Leftover>{{"smtprec.db.new", Folder, {}}} << 1 << QStringList{"smtprec.db.new is not a regular file"}
        << "cannot write smtprec.db: smtprec.db.new is not a regular file";
    // Opened, it would keep the start waiting for a writer that never comes.
    QTest::newRow("a pipe named as a table replacement")
        << QList<Leftover>{{"smtprec.db.new", Pipe, {}}} << 1 << QStringList{"smtprec.db.new is not a regular file"}
        << "cannot write smtprec.db: smtprec.db.new is not a regular file";
    // An import's kept copies go back only without the import's end mark.
    QTest::newRow("a kept copy of the user's own without its mark")
        << QList<Leftover>{{"param.ini", OwnFile, ini2}, {".import-kept-param.ini", OwnFile, "[General]\nserverHostaddr=h1\n"}}
        << 1 << QStringList() << "";
    QTest::newRow("a kept copy of another user without its mark")
        << QList<Leftover>{{".import-kept-param.ini", OthersFile, ini2}, {".import-kept-smtprec.db", OthersFile, "<set 2>"}}
        << 1 << QStringList{".import-kept-param.ini belongs to another user", ".import-kept-smtprec.db belongs to another user"}
        << "";
    QTest::newRow("a kept copy a link without its mark")
        << QList<Leftover>{{".import-kept-param.ini", LinkToOthers, ini2}} << 1
        << QStringList{".import-kept-param.ini is a link"} << "";
    QTest::newRow("a staged copy a link of another user")
        << QList<Leftover>{{"param.ini.saving-77-3", LinkToOthers, ini2}} << 1
        << QStringList{"param.ini.saving-77-3 is a link"} << "";
}

// A start puts back or completes only what is the user's own file, judged as the file it
// would become; anything else (another user's, a link, a folder, a pipe) stays as it is, is
// told by its own name, and a save that needs its name says so.
void TestSettings::leftoversNotTheUsersAreNotPutInPlace()
{
    QFETCH(QList<Leftover>, leftovers);
    QFETCH(int, loaded);
    QFETCH(QStringList, told);
    QFETCH(QString, setSaved);
    TestEnv env;
    QString failure;
    QVERIFY(storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("h1")}},
                             TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"r1"}, {"1"})}, &failure));
    QByteArray table2;
    QVERIFY(rewrittenDatabase(QStringLiteral("made"), {}, emailRecipientsTable({"r2"}, {"1"}), &table2));
    const QString elsewhere = env.root() + "/theirs";
    QVERIFY(QDir().mkpath(elsewhere) && chownToOther(elsewhere));
    for (const Leftover &l : leftovers) {
        const QString path = appPaths.paramDir + "/" + l.name;
        const QByteArray content = l.content == "<set 2>" ? table2 : l.content;
        QFile::remove(path);
        switch (l.kind) {
        case OwnFile:
        case OthersFile:
            writeFile(path, content);
            QVERIFY(chmodTo(path, 0600) && (l.kind == OwnFile || chownToOther(path)));
            break;
        case LinkToOthers:
            writeFile(elsewhere + "/" + l.name, content);
            QVERIFY(chownToOther(elsewhere + "/" + l.name));
            QVERIFY(QFile::link(elsewhere + "/" + l.name, path) && chownToOther(path));
            break;
        case Folder:
            QVERIFY(QDir().mkpath(path));
            break;
        case Pipe:
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        }
    }
    for (const QString &line : told)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not put in place: .*" + QRegularExpression::escape(line)));

    loadAllSettings();
    QCOMPARE(emailSettings.serverHostaddr, QStringLiteral("h%1").arg(loaded));
    QCOMPARE(emailSettings.mailRecipients, QStringList{QStringLiteral("r%1").arg(loaded)});
    const ParamIniTrouble trouble = takeParamIniTrouble();
    QStringList said;
    for (const FileFailure &l : trouble.leftovers)
        said << failureReason(l, QString());
    QCOMPARE(said, told);
    QVERIFY(!trouble.unread && !trouble.notWritten && !trouble.notInPlace);
    // What is in place is the user's own file.
    struct stat ini {};
    QCOMPARE(::lstat(QFile::encodeName(appPaths.paramIniPath).constData(), &ini), 0);
    QVERIFY(S_ISREG(ini.st_mode) && ini.st_uid == ::geteuid());
    // What was told stays as it stands, for the user to look at and remove.
    for (const Leftover &l : leftovers) {
        QFileInfo left(appPaths.paramDir + "/" + l.name);
        const bool toldOf = std::any_of(told.begin(), told.end(), [&](const QString &t) { return t.startsWith(l.name + " "); });
        if (toldOf)
            QVERIFY2(left.exists() || left.isSymLink(), qPrintable(l.name));
    }

    // A save of the set names what keeps it from its names; one of other settings goes through.
    if (!setSaved.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not saved: " + QRegularExpression::escape(setSaved)));
    QCOMPARE(storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("h3")}},
                              TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"r3"}, {"1"})}, &failure),
             setSaved.isEmpty());
    if (!setSaved.isEmpty())
        QCOMPARE(failure, setSaved);
    QVERIFY(writeParamKeys({{QStringLiteral("senderAccount"), QStringLiteral("me")}}, &failure));
    loadAllSettings();
    QCOMPARE(emailSettings.senderAccount, QStringLiteral("me"));
    QCOMPARE(emailSettings.serverHostaddr, setSaved.isEmpty() ? QStringLiteral("h3") : QStringLiteral("h%1").arg(loaded));
}

void TestSettings::committedSetLoadsWhole_data()
{
    QTest::addColumn<FileBytes>("leftovers"); // beside set 1 in place: h1, r1, p1
    QTest::addColumn<QString>("folder"); // "writable", "immutable" (chattr +i), "read-only" (a mount)
    QTest::addColumn<QString>("loaded"); // server, e-mail recipients and SMS phones the start loads
    QTest::addColumn<QString>("notInPlace"); // why the set loaded is not in place; "" when it is
    QTest::addColumn<QString>("setsNotLoaded");
    const FileBytes one{{"param.ini.with-smtprec.db", "[General]\nserverHostaddr=h2\n"}, {"smtprec.db.new", "<r2>"}};
    const FileBytes tableIn{{"param.ini.with-smtprec.db", "[General]\nserverHostaddr=h2\n"}, {"smtprec.db", "<r2>"}};
    // Made by hand: the program completes a set before it commits another.
    FileBytes two = one;
    two.insert("param.ini.with-smsrec.db", "[General]\nserverHostaddr=h3\n");
    two.insert("smsrec.db.new", "<p3>");
    const QString permission = "cannot write param.ini: permission denied";
    const QString readOnly = "cannot write param.ini: the disk is read-only";
    QTest::newRow("a set committed, writable") << one << "writable" << "h2 r2 p1" << "" << "";
    QTest::newRow("a set committed, immutable") << one << "immutable" << "h2 r2 p1" << permission << "";
    QTest::newRow("a set committed, read-only") << one << "read-only" << "h2 r2 p1" << readOnly << "";
    QTest::newRow("a set committed, its table in, writable") << tableIn << "writable" << "h2 r2 p1" << "" << "";
    QTest::newRow("a set committed, its table in, immutable") << tableIn << "immutable" << "h2 r2 p1" << permission << "";
    QTest::newRow("two sets committed, writable") << two << "writable" << "h2 r2 p1" << "" << "smsrec.db";
    QTest::newRow("two sets committed, immutable") << two << "immutable" << "h2 r2 p1" << permission << "smsrec.db";
    QTest::newRow("two sets committed, read-only") << two << "read-only" << "h2 r2 p1" << readOnly << "smsrec.db";
}

// A set committed and not yet in place loads whole whatever the folder allows: put in place
// where it may be, else from its committed names, which the start tells; of two sets side by
// side one loads whole and the other is told, and never put in place over it later.
void TestSettings::committedSetLoadsWhole()
{
    QFETCH(FileBytes, leftovers);
    QFETCH(QString, folder);
    QFETCH(QString, loaded);
    QFETCH(QString, notInPlace);
    QFETCH(QString, setsNotLoaded);
    TestEnv env;
    QString failure;
    QVERIFY(storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("h1")}},
                             TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"r1"}, {"1"})}, &failure));
    QVERIFY(saveSmsRecipients({"p1"}, {"1"}));
    const auto tableOf = [](const QByteArray &mark) {
        QByteArray table;
        const QString item = QString::fromLatin1(mark.mid(1, 2));
        rewrittenDatabase(QStringLiteral("made"), {},
                          item.startsWith('p') ? smsRecipientsTable({item}, {"1"}) : emailRecipientsTable({item}, {"1"}),
                          &table);
        return table;
    };
    for (auto it = leftovers.cbegin(); it != leftovers.cend(); ++it)
        writeFile(appPaths.paramDir + "/" + it.key(), it.value().startsWith('<') ? tableOf(it.value()) : it.value());
    const QStringList before = folderSnapshot(appPaths.paramDir);

    QStringList said;
    if (folder == "read-only") {
        // A start in a process of its own, its param folder mounted read-only.
        QProcess probe;
        probe.start("unshare", {"-m", "sh", "-c",
                                "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$2\" \"$3\" \"$4\"",
                                "-", appPaths.paramDir, QStringLiteral(KESTRAVA_BINARY_DIR "/tests/core/startprobe"),
                                env.dataLocation(), env.appDir()});
        QVERIFY(probe.waitForFinished(30000));
        if (probe.exitCode() != 0)
            QSKIP(qPrintable("no read-only mount here: " + probe.readAllStandardError()));
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        const QString log = QString::fromUtf8(probe.readAllStandardError());
        const QStringList lines = out.split('\n');
        const QStringList got = loaded.split(' ');
        QVERIFY2(lines.contains("server: " + got[0]) && lines.contains("recipients: " + got[1])
                     && lines.contains("phones: " + got[2]),
                 qPrintable(out));
        QVERIFY2(lines.contains("not in place: " + notInPlace), qPrintable(out));
        QCOMPARE(lines.contains("sets not loaded: " + setsNotLoaded), !setsNotLoaded.isEmpty());
        // Told once, not at each loader's read.
        QVERIFY2(log.count("could not be put in place") == 1 && log.contains("not yet in place"), qPrintable(log));
        QCOMPARE(folderSnapshot(appPaths.paramDir), before);
        return;
    }
    const auto setImmutable = [this](bool on) {
        return QProcess::execute("chattr", {on ? "+i" : "-i", appPaths.paramDir}) == 0;
    };
    if (folder == "immutable" && !setImmutable(true))
        QSKIP("chattr +i does not work here");
    auto thaw = qScopeGuard([&] { setImmutable(false); });
    if (!notInPlace.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be put in place.*not yet in place"));
    loadAllSettings();
    QCOMPARE(QStringList({emailSettings.serverHostaddr, emailSettings.mailRecipients.join(','), smsSettings.smsPhones.join(',')})
                 .join(' '),
             loaded);
    const ParamIniTrouble trouble = takeParamIniTrouble();
    QCOMPARE(trouble.notInPlace ? fileFailureText(*trouble.notInPlace, QString()) : QString(), notInPlace);
    QCOMPARE(trouble.setsNotLoaded.join(','), setsNotLoaded);
    if (notInPlace.isEmpty()) {
        // In place, and nothing of the other set is left to be put in place later.
        QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"param.ini", "smsrec.db", "smtprec.db"}));
        return;
    }
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
    // Nothing is saved while the set is not in place; the save says why.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not saved: " + QRegularExpression::escape(notInPlace)));
    QVERIFY(!writeParamKeys({{QStringLiteral("senderAccount"), QStringLiteral("me")}}, &failure));
    QCOMPARE(failure, notInPlace);
    // Once the folder lets it, the next save puts the set in place first, then saves; the
    // other set is not put in place over it, at the next start either.
    QVERIFY(setImmutable(false));
    QVERIFY(writeParamKeys({{QStringLiteral("senderAccount"), QStringLiteral("me")}}, &failure));
    loadAllSettings();
    QCOMPARE(QStringList({emailSettings.serverHostaddr, emailSettings.mailRecipients.join(','), smsSettings.smsPhones.join(','),
                          emailSettings.senderAccount})
                 .join(' '),
             loaded + " me");
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"param.ini", "smsrec.db", "smtprec.db"}));
}

// The same with kill -9 at moments nobody chose, in a burst of saves.

// The same with kill -9 at moments nobody chose, in a burst of saves. The moments come from
// a seed the output names; KESTRAVA_KILL_SEED=N replays the kills of that run.
void TestSettings::setSavesKilledAtRandomLoadOneSetWhole()
{
    bool given = false;
    const quint32 asked = qgetenv("KESTRAVA_KILL_SEED").toUInt(&given);
    const quint32 seed = given ? asked : QRandomGenerator::global()->generate();
    qInfo("kill moments from seed %u (KESTRAVA_KILL_SEED=%u replays them)", seed, seed);
    QRandomGenerator moments(seed);
    TestEnv env;
    QString failure;
    QVERIFY(storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("h0")}},
                             TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"r0"}, {"1"})}, &failure));
    constexpr int kRounds = 6;
    for (int round = 1; round <= kRounds; ++round) {
        QProcess probe;
        probe.start(QStringLiteral(KESTRAVA_BINARY_DIR "/tests/core/setprobe"),
                    {env.dataLocation(), env.appDir(), QString::number(round * 100000), QStringLiteral("loop")});
        QVERIFY(probe.waitForStarted());
        QThread::msleep(moments.bounded(60, 160));
        probe.kill();
        QVERIFY(probe.waitForFinished());
        loadAllSettings();
        const QString host = emailSettings.serverHostaddr;
        QCOMPARE(emailSettings.mailRecipients, QStringList{QLatin1Char('r') + host.mid(1)});
        QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files | QDir::Hidden), (QStringList{"param.ini", "smtprec.db"}));
    }
}

void TestSettings::folderSwappedMidSaveIsNotWrittenThrough_data()
{
    QTest::addColumn<QString>("save");
    QTest::newRow("settings set") << "settings set";
    QTest::newRow("param.ini after a damaged start") << "damaged";
}

// Whoever may write the data folder swaps "param" for a link to a folder of theirs while a
// save runs, after the folder was judged: every write after it still lands in the folder
// that was judged, and theirs is left as it was.
void TestSettings::folderSwappedMidSaveIsNotWrittenThrough()
{
    QFETCH(QString, save);
    TestEnv env;
    const QString theirs = env.root() + QStringLiteral("/theirs");
    const QString judged = appPaths.paramDir + QStringLiteral(".judged");
    QVERIFY(QDir().mkpath(theirs));
    writeFile(theirs + QStringLiteral("/param.ini"), "[General]\nserverHostaddr=theirs\n");
    const QStringList theirsBefore = folderSnapshot(theirs);
    if (save == QLatin1String("damaged")) {
        writeFile(appPaths.paramIniPath, QByteArray("[General]\nlang=0\nx=a") + '\0' + QByteArray("b\n"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged")));
        loadAllSettings();
    }
    bool swapped = false;
    // The first sync comes after the folder was opened and judged, before the files are
    // put in place: a set syncs its staged files first, a damaged param.ini its copy.
    setFolderSyncHook([&](const QString &) {
        if (!swapped)
            swapped = QDir().rename(appPaths.paramDir, judged) && QFile::link(theirs, appPaths.paramDir);
        return true;
    });
    const auto undo = qScopeGuard([&] {
        setFolderSyncHook({});
        QFile::remove(appPaths.paramDir);
        QDir().rename(judged, appPaths.paramDir);
    });
    QString failure;
    if (save == QLatin1String("damaged"))
        QVERIFY2(writeParamKeys({{QStringLiteral("serverHostaddr"), QStringLiteral("ours")}}, &failure),
                 qPrintable(failure));
    else
        QVERIFY2(storeSettingsSet({{QStringLiteral("serverHostaddr"), QStringLiteral("ours")}},
                                  TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({"ours@example.org"}, {"1"})},
                                  &failure),
                 qPrintable(failure));
    QVERIFY(swapped);
    QCOMPARE(folderSnapshot(theirs), theirsBefore);
    QVERIFY(fileBytes(judged + QStringLiteral("/param.ini")).contains("serverHostaddr=ours"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
