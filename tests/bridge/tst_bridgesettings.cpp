// The settings, warning and test-SMS slots of the bridge against a real "param.ini" and
// real recipient databases in a temporary folder.
#include "bridge/devicerequests.h"
#include "bridge/qmlobject.h"
#include "core/base/helpers.h"
#include "core/base/textformats.h"
#include "core/base/wakeup.h"
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/files/sqlutil.h"
#include "core/settings/paramcheck.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsload.h"
#include "core/settings/settingssave.h"
#include "core/state/events.h"
#include "tests/bridge/bridgefixture.h"
#include "tests/support/fullfolder.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// Reads one key straight from param.ini with a fresh QSettings each call, so a check sees what is
// on disk rather than what memory holds; a key that is absent gives an empty string.
QString iniValue(const char *key)
{
    return QSettings(appPaths.paramIniPath, QSettings::IniFormat).value(QLatin1String(key)).toString();
}

// Returns every row of the table as texts, in the order the select gives them, through a
// connection named testread opened in ReadExisting mode; the table name is pasted into the query
// text.
QList<QStringList> tableRows(const QString &path, const char *table)
{
    DbConnection db(QStringLiteral("testread"), path, DbConnection::ReadExisting);
    return db.selectRows(QStringLiteral("select * from %1").arg(QLatin1String(table)));
}

QString onlyArgument(QSignalSpy &spy)
{
    // Any count other than one, none included, yields a marker such as "<0 emissions>" instead of
    // an argument, so a comparison fails showing the count rather than reading from an empty spy.
    if (spy.count() != 1)
        return QStringLiteral("<%1 emissions>").arg(spy.count());
    // takeFirst removes the emission, so the spy is empty afterwards.
    return spy.takeFirst().at(0).toString();
}

// Calls a getter slot and returns the text of the one signal it answers with; the spy is attached
// before the call, so only an emission made during the call itself is caught.
QString reply(qmlobject &bridge, void (qmlobject::*slot)(), void (qmlobject::*signal)(QString))
{
    QSignalSpy spy(&bridge, signal);
    (bridge.*slot)();
    return onlyArgument(spy);
}

// The settings as stored, with the window's language lang and the event texts in it.
void useLanguage(const QString &lang)
{
    // Reloading first and overriding the language after matters: a load done after the override
    // would put the stored language back.
    loadAllSettings();
    {
        // The write lock is taken because systemSettings is shared with the other threads under
        // settingsLock.
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    // The event texts are rebuilt after the language changes, so the warning list is worded in it.
    initEventTexts();
}

// The warning list as the bridge answers the page.
QJsonArray warningItems(qmlobject &bridge)
{
    // A reply that is not a JSON array, such as the marker of a missing emission, parses to an
    // empty array, so the caller's size check fails.
    return QJsonDocument::fromJson(reply(bridge, &qmlobject::handleWarningData, &qmlobject::warningDataSig).toUtf8())
        .array();
}

// Everything the threads run on from the settings a page sets, as one text.
QString runningSettings()
{
    // Values are collected in a fixed order and joined with '|', so two snapshots compare equal
    // only when every field matches in its place; a changed baud rate, for example, alters one
    // part of the text.
    QStringList parts;
    {
        // The settings lock is released at the end of this block, before scheduleListLock is
        // taken, so the two locks are never held at once here.
        QReadLocker locker(&settingsLock);
        // Each key table holds pointers to members, so every field a table lists is read without
        // being named here.
        for (const auto &k : kSystemKeys)
            parts << systemSettings.*k.member;
        for (const auto &k : kDeviceKeys)
            parts << deviceSettings.*k.member;
        // Fields outside the key tables are added by hand; the discharge depth is a number and is
        // turned into text.
        parts << QString::number(deviceSettings.depthDischarge);
        for (const auto &k : kEmailKeys)
            parts << emailSettings.*k.member;
        parts << emailSettings.mailRecipients << emailSettings.mailEventFlags;
        for (const auto &k : kSmsKeys)
            parts << smsSettings.*k.member;
        parts << smsSettings.smsPhones << smsSettings.smsEventFlags;
    }
    // The schedule fields and rows are read under their own lock, the one the scheduleTime test
    // writes them under.
    QReadLocker locker(&scheduleListLock);
    parts << preAlarm << nextShutdownTime << nextStartupTime;
    // Each row adds its four fields, so a row added, removed or changed shows in the text.
    for (const ScheduleItem &row : std::as_const(scheduleList))
        parts << row.tasktype << row.tasktime << row.taskfreq << row.tasksettime;
    return parts.join(QLatin1Char('|'));
}

// The bytes of every settings file, by name; the filler of a full disk left out.
QMap<QString, QByteArray> settingsFiles()
{
    // Keyed by file name in a QMap, so the comparison does not depend on the order the folder
    // lists its entries.
    QMap<QString, QByteArray> files;
    const QDir dir(appPaths.paramDir);
    // Only plain files are listed; a folder inside paramDir is left out.
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        // A file that cannot be opened is left out, as the filler is.
        if (name != QLatin1String("filler") && f.open(QIODevice::ReadOnly))
            files.insert(name, f.readAll());
    }
    return files;
}

// param.ini refuses every write from now on, as a file it cannot keep a copy of before
// rewriting it: a line damaged by hand, and a folder where the copy belongs. The settings
// in memory are reloaded from the files. Returns the copy's place, to be removed to undo.
QString refuseParamIniWrites()
{
    // Opened for append, so the settings already there stay and only the damaged group is added.
    QFile ini(appPaths.paramIniPath);
    // The NUL byte is added as a QByteArray of one byte, since a string literal would end at it;
    // it sits inside a value of a group of its own.
    if (!ini.open(QIODevice::Append)
        || ini.write(QByteArray("[Notes]\ntext=a") + QByteArray(1, '\0') + QByteArray("b\n")) <= 0)
        return QString();
    ini.close();
    // The warning is declared before the load that emits it, as QTest only ignores a message
    // registered beforehand.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("param.ini is damaged")));
    loadAllSettings();
    const QString copyPlace = appPaths.paramIniPath + QLatin1String(kDamagedCopySuffix);
    // mkdir fails when something already exists at that place, and then the empty text is
    // returned.
    return QDir().mkdir(copyPlace) ? copyPlace : QString();
}

// How a set of settings is kept from its files.
enum class Blocked { FullDisk, ReadOnlyDisk, Table };

// The e-mail reply of freshly loaded settings, keys in the order the bridge writes them; it is
// also sent back as a request that stores the same values.
const char kEmailDefaults[] = R"({"serverHostaddr":"192.168.1.1","serverHostPort":"25","senderAddr":"",)"
                              R"("serverAuthFlag":"1","senderAccount":"","senderPassword":"","sslFlag":"1",)"
                              R"("email_receiver_addrs":[],"email_event_flag":[],"genRDFlag":"0","genRDay":"",)"
                              R"("genRMFlag":"0","genRMonth":"","genRYFlag":"0","genRYear":"","mailrefusal":""})";
}

// Each private slot below is a test function that QtTest runs in turn, with init before and
// cleanup after each one; those with a _data partner run once per row of its table.
class TestBridgeSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A new TestEnv is made before every test and destroyed after it, so no test starts from
        // another's environment.
        env = std::make_unique<TestEnv>();
        // An empty port lister is set, so a lister one test set does not reach the next.
        setSerialPortLister({});
    }
    void cleanup()
    {
        // The lister is cleared before the environment goes, so no lister capturing a test's data
        // survives it.
        setSerialPortLister({});
        env.reset();
    }

    void systemSetDefaults();
    void comConfigRoundTrip();
    void settersIgnoreNonObjects_data();
    void settersIgnoreNonObjects();
    void language_data();
    void language();
    void protocol_data();
    void protocol();
    void scheduleTime();
    void emailDefaults();
    void emailRoundTrip();
    void accountAndPasswordSurviveRestart_data();
    void accountAndPasswordSurviveRestart();
    void valueNotKeptRefusedAtTheForm();
    void emailEmptyLists();
    void emailRecipientWithComma();
    void recipientsUnreadAtStartAreKept();
    void smsSetAndGet_data();
    void smsSetAndGet();
    void smsPortListWhilePortsChange();
    void smsStateShortensModemTexts_data();
    void smsStateShortensModemTexts();
    void testSms();
    void smsNumbersWithLogSeparatorsRefused_data();
    void smsNumbersWithLogSeparatorsRefused();
    void failedSetChangesNothing_data();
    void failedSetChangesNothing();
    void setStoredWholeOrNotAtAll_data();
    void setStoredWholeOrNotAtAll();
    void committedSetNotInPlaceIsTold_data();
    void committedSetNotInPlaceIsTold();
    void scheduleStoredWholeWhileHistoryHoldsIt();
    void selfTestTimeStoredAsHeld();
    void sleepersLookAgainOnceSetInForce_data();
    void sleepersLookAgainOnceSetInForce();
    void warningsNewestFirst();
    void warningsFollowFamily();
    void commandNotSentInWarnings_data();
    void commandNotSentInWarnings();
    void historyNoticesInWarnings_data();
    void historyNoticesInWarnings();
    void portInUseInWarnings_data();
    void portInUseInWarnings();
    void clearWarnings();

private:
    // Sends a request to the setter of `set`; returns its save result, or a text saying
    // that none came.
    // The save's failure; its warning, when it was stored with one, in warning.
    QString applySet(const QString &set, const QString &request, QString *warning = nullptr);

    // Held by pointer so that init and cleanup can make and destroy one per test.
    std::unique_ptr<TestEnv> env;
    // Unlike env, these are made once with the test object and serve every test.
    qmlobject bridge;
    DeviceRequests device;
};

// The set name chooses the slot; a name matching none calls nothing and returns the no-result
// marker. Spies on both objects are attached before the call because either may answer, and the
// signal's arguments are read as the set name, the failure text (empty on success) and the
// warning.
QString TestBridgeSettings::applySet(const QString &set, const QString &request, QString *warning)
{
    QSignalSpy bridgeResults(&bridge, &qmlobject::sigSaveResult);
    QSignalSpy deviceResults(&device, &DeviceRequests::sigSaveResult);
    if (set == QLatin1String("ports"))
        bridge.handleSetComConfig(request);
    else if (set == QLatin1String("lang"))
        bridge.handleSetPublicPara(request);
    else if (set == QLatin1String("email"))
        bridge.handleSetEmail(request);
    else if (set == QLatin1String("sms"))
        bridge.handleSetSMS(request);
    else if (set == QLatin1String("devicecom"))
        device.handleSetInverterCom(request);
    else if (set == QLatin1String("selftest"))
        device.handleSetInverter(request);
    else if (set == QLatin1String("schedule"))
        device.handleSetSched(request);
    else if (set == QLatin1String("bypass"))
        device.handleSetMBSet(request);
    else if (set == QLatin1String("depth"))
        device.handleSetDischargedepth(request);
    else if (set == QLatin1String("longcontrol"))
        device.handleSetLongControl(request);
    // The bridge's spy is used when it caught anything, the device's otherwise.
    QSignalSpy &results = bridgeResults.isEmpty() ? deviceResults : bridgeResults;
    // Exactly one result naming the same set is needed; a second emission or a result for another
    // set gives the marker, which never equals the empty success text.
    if (results.count() != 1 || results.at(0).at(0).toString() != set)
        return QStringLiteral("<no result for %1>").arg(set);
    // The warning, argument 2, is read only when the caller asked for it.
    if (warning)
        *warning = results.at(0).at(2).toString();
    return results.at(0).at(1).toString();
}

void TestBridgeSettings::systemSetDefaults()
{
    // With no param.ini in the new environment the loader gives defaults, and the reply is
    // compared as exact text, key order included.
    loadAllSettings();
    QCOMPARE(reply(bridge, &qmlobject::handleGetSystemSet, &qmlobject::sigSysSet),
             QStringLiteral(R"({"lang":"1","dev_boudrate":"2","dev_databit":"3","dev_checkbit":"1",)"
                            R"("dev_stopbit":"1","msg_boudrate":"4","msg_databit":"3","msg_checkbit":"1",)"
                            R"("msg_stopbit":"1"})"));
}

void TestBridgeSettings::comConfigRoundTrip()
{
    loadAllSettings();
    // Numbers arrive as their shortest text; a missing key is stored empty.
    bridge.handleSetComConfig(QStringLiteral(R"({"dev_boudrate":"6","dev_databit":2,"dev_checkbit":"3",)"
                                             R"("dev_stopbit":"2","msg_boudrate":"7","msg_databit":"1",)"
                                             R"("msg_checkbit":"2"})"));
    // msg_stopbit was absent from the request, so it is empty here and in the file.
    const QString expected = QStringLiteral(R"({"lang":"1","dev_boudrate":"6","dev_databit":"2",)"
                                            R"("dev_checkbit":"3","dev_stopbit":"2","msg_boudrate":"7",)"
                                            R"("msg_databit":"1","msg_checkbit":"2","msg_stopbit":""})");
    QCOMPARE(reply(bridge, &qmlobject::handleGetSystemSet, &qmlobject::sigSysSet), expected);
    // The file holds the same values as the reply, a number sent as 2 stored as the text "2".
    QCOMPARE(iniValue("dev_boudrate"), QStringLiteral("6"));
    QCOMPARE(iniValue("dev_databit"), QStringLiteral("2"));
    QCOMPARE(iniValue("msg_checkbit"), QStringLiteral("2"));
    QCOMPARE(iniValue("msg_stopbit"), QString());

    // A restart: shared state is dropped, the paths are set again on the same folders and the
    // settings reloaded, so the reply can only come from the file just written.
    resetSharedState();
    initAppPaths(env->dataLocation(), env->appDir());
    loadAllSettings();
    QCOMPARE(reply(bridge, &qmlobject::handleGetSystemSet, &qmlobject::sigSysSet), expected);
}

void TestBridgeSettings::settersIgnoreNonObjects_data()
{
    // Each row names a setter by its slot name and gives the text sent to it.
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("request");
    // Five rows per setter: nothing, broken JSON, an array, a bare string and an over-long object;
    // one 20 MB request for the e-mail setter follows the loop.
    for (const char *slot : {"handleSetComConfig", "handleSetPublicPara", "handleSetEmail", "handleSetSMS",
                             "handleSendSMSTest"}) {
        QTest::newRow(QByteArray(slot) + " empty") << QByteArray(slot) << "";
        QTest::newRow(QByteArray(slot) + " garbage") << QByteArray(slot) << "{lang:0";
        QTest::newRow(QByteArray(slot) + " array") << QByteArray(slot) << R"([{"lang":"0"}])";
        QTest::newRow(QByteArray(slot) + " text") << QByteArray(slot) << R"("0")";
        // Every key the five slots read, one of them far longer than any setting.
        const QString oversized = QString(2 * kMaxRequestText, QLatin1Char('x'));
        QTest::newRow(QByteArray(slot) + " oversized")
            << QByteArray(slot)
            << QStringLiteral(R"({"lang":"0","dev_boudrate":"4","senderAccount":"%1","smsFlag":"1",)"
                              R"("phones":"123","testphone":"123","email_receiver_addrs":"a@x.org"})")
                   .arg(oversized);
    }
    // 20 << 20 is 20,971,520 characters, the whole request far past the oversized rows.
    QTest::newRow("handleSetEmail 20 MB") << QByteArray("handleSetEmail")
                                          << QStringLiteral(R"({"senderAccount":"%1"})")
                                                 .arg(QString(20 << 20, QLatin1Char('x')));
}

void TestBridgeSettings::settersIgnoreNonObjects()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, request);
    // Settings and event texts are loaded and every reply recorded before the call, so the checks
    // after it find any change.
    loadAllSettings();
    initEventTexts();
    const QString system = reply(bridge, &qmlobject::handleGetSystemSet, &qmlobject::sigSysSet);
    const QString email = reply(bridge, &qmlobject::handleGetEmailSet, &qmlobject::emailGetSig);
    const QString sms = reply(bridge, &qmlobject::handleGetSMSSet, &qmlobject::sigQtSSMSSet);
    const QStringList texts = upsEventTexts;

    // Invoked by name; invokeMethod returns false for a slot that does not exist, so a misspelt
    // row fails here.
    QVERIFY(QMetaObject::invokeMethod(&bridge, slot.constData(), Q_ARG(QString, request)));

    // All three replies and the event texts must be unchanged whichever setter got the request,
    // since the oversized request carries keys read by all five slots.
    QCOMPARE(reply(bridge, &qmlobject::handleGetSystemSet, &qmlobject::sigSysSet), system);
    QCOMPARE(reply(bridge, &qmlobject::handleGetEmailSet, &qmlobject::emailGetSig), email);
    QCOMPARE(reply(bridge, &qmlobject::handleGetSMSSet, &qmlobject::sigQtSSMSSet), sms);
    QCOMPARE(upsEventTexts, texts);
    // The test-SMS slot is among the five, so neither a test number nor a queued SMS may appear.
    QVERIFY(smsSettings.smsTestPhone.isEmpty());
    QVERIFY(smsEventQueue.isEmpty());
    // No file exists afterwards: the new environment has none and the refused request writes none.
    QVERIFY(!QFile::exists(appPaths.paramIniPath));
    QVERIFY(!QFile::exists(appPaths.smtpRecDbPath));
    QVERIFY(!QFile::exists(appPaths.smsRecDbPath));
}

void TestBridgeSettings::language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text0");
    QTest::addColumn<QString>("inverterText0");
    // The Chinese row leaves the inverter text empty, which skips its check below.
    QTest::newRow("chinese") << "0" << QString::fromUtf8("系统故障消失") << QString();
    QTest::newRow("english") << "1" << "System fault disappear" << "Input abnormal disappear";
    // A code other than 0 and 1 gives the English texts.
    QTest::newRow("other code is english") << "2" << "System fault disappear" << "Input abnormal disappear";
}

void TestBridgeSettings::language()
{
    QFETCH(QString, lang);
    QFETCH(QString, text0);
    QFETCH(QString, inverterText0);
    loadAllSettings();
    // The request holds the language key alone.
    bridge.handleSetPublicPara(QStringLiteral(R"({"lang":"%1"})").arg(lang));
    // Both tables hold one text per event code in either language.
    QCOMPARE(upsEventTexts.size(), int(EventCodeCount));
    QCOMPARE(inverterEventTexts.size(), int(EventCodeCount));
    QCOMPARE(upsEventTexts.at(0), text0);
    if (!inverterText0.isEmpty())
        QCOMPARE(inverterEventTexts.at(0), inverterText0);
    // The getter returns the code as sent, "2" included, and the file holds the same.
    QCOMPARE(reply(bridge, &qmlobject::handleGetLanguage, &qmlobject::siglang), lang);
    QCOMPARE(iniValue("lang"), lang);
    // The catalogues are removed again: a text translated now is English.
    QCOMPARE(QCoreApplication::translate("QObject", "System fault disappear"),
             QStringLiteral("System fault disappear"));
}

void TestBridgeSettings::protocol_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("family");
    // Stored codes map to families: 0 to 0, 1 and 2 to 1, 3 and 4 to 2; an empty or unknown code
    // is passed back unchanged, "9" as "9".
    QTest::newRow("three-phase") << "0" << "0";
    QTest::newRow("single serial") << "1" << "1";
    QTest::newRow("single hid") << "2" << "1";
    QTest::newRow("inverter serial") << "3" << "2";
    QTest::newRow("inverter hid") << "4" << "2";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("unknown") << "9" << "9";
}

void TestBridgeSettings::protocol()
{
    QFETCH(QString, stored);
    QFETCH(QString, family);
    // setProtocol stores the code; the reply names its family.
    setProtocol(stored);
    QCOMPARE(reply(bridge, &qmlobject::handleGetProtocol, &qmlobject::sigprotocol), family);
}

void TestBridgeSettings::scheduleTime()
{
    // Before anything is set both times are empty.
    QCOMPARE(reply(bridge, &qmlobject::handleGetScheduleTime, &qmlobject::sigScheduleTime),
             QStringLiteral(R"({"nextShutdownTime":"","nextStartupTime":""})"));
    {
        // Written under scheduleListLock, the times come back verbatim.
        QWriteLocker l(&scheduleListLock);
        nextShutdownTime = QStringLiteral("2026-01-16 22:00");
        nextStartupTime = QStringLiteral("2026-01-17 07:30");
    }
    QCOMPARE(reply(bridge, &qmlobject::handleGetScheduleTime, &qmlobject::sigScheduleTime),
             QStringLiteral(R"({"nextShutdownTime":"2026-01-16 22:00","nextStartupTime":"2026-01-17 07:30"})"));
}

void TestBridgeSettings::emailDefaults()
{
    loadAllSettings();
    QCOMPARE(reply(bridge, &qmlobject::handleGetEmailSet, &qmlobject::emailGetSig), QLatin1String(kEmailDefaults));
}

void TestBridgeSettings::emailRoundTrip()
{
    loadAllSettings();
    // The password holds a double quote, a backslash and an apostrophe, which the JSON reply must
    // escape and the file keep.
    const QString password = QStringLiteral("pa\"ss\\w'rd");
    // The port is sent as a JSON number and comes back as text; the event flag list is one shorter
    // than the recipients.
    QJsonObject request{
        {"serverHostaddr", "smtp.example.org"}, {"serverHostPort", 465}, {"senderAddr", "ups@example.org"},
        {"serverAuthFlag", "0"}, {"senderAccount", "ups"}, {"senderPassword", password}, {"sslFlag", "0"},
        {"email_receiver_addrs", QJsonArray{"a@example.org", "o'brien@example.org"}},
        {"email_event_flag", QJsonArray{"3"}}, // one mask short
        {"genRDFlag", "0"}, {"genRDay", "23:30"}, {"genRMFlag", "1"}, {"genRMonth", "01 08:00"},
        {"genRYFlag", "1"}, {"genRYear", "01/01 08:00"}};
    // toJson gives UTF-8 bytes, turned into the QString the slot takes.
    bridge.handleSetEmail(QString::fromUtf8(QJsonDocument(request).toJson()));

    const QString got = reply(bridge, &qmlobject::handleGetEmailSet, &qmlobject::emailGetSig);
    const QJsonObject parsed = QJsonDocument::fromJson(got.toUtf8()).object();
    QCOMPARE(parsed.value("senderPassword").toString(), password);
    QCOMPARE(parsed.value("serverHostPort").toString(), QStringLiteral("465"));
    QCOMPARE(parsed.value("email_receiver_addrs").toArray(), (QJsonArray{"a@example.org", "o'brien@example.org"}));
    // The missing mask of the second recipient is filled in as "0".
    QCOMPARE(parsed.value("email_event_flag").toArray(), (QJsonArray{"3", "0"}));
    // Fifteen keys were sent; the reply adds mailrefusal, giving 16, the same count as the
    // defaults.
    QCOMPARE(parsed.keys().size(), 16);
    // The prefix, the middle and the end together fix the key order the page reads.
    QVERIFY(got.startsWith(QLatin1String(R"({"serverHostaddr":"smtp.example.org","serverHostPort":"465",)")));
    QVERIFY(got.contains(QLatin1String(R"("sslFlag":"0","email_receiver_addrs":[)")));
    QVERIFY(got.endsWith(QLatin1String(R"("genRYFlag":"1","genRYear":"01/01 08:00","mailrefusal":""})")));

    // Scrambled on disk, in clear in memory.
    QCOMPARE(iniValue("senderPassword"), QStringLiteral("ao1xTrj0jt"));
    // The stored text is compared exactly above, so any change to how the password is kept on disk
    // shows.
    QVERIFY(iniValue("senderPassword") != password);
    QCOMPARE(iniValue("genRMonth"), QStringLiteral("01 08:00"));
    // One table row per recipient with its mask, the padded "0" included and the apostrophe kept.
    QCOMPARE(tableRows(appPaths.smtpRecDbPath, "emailrec"),
             (QList<QStringList>{{"a@example.org", "3"}, {"o'brien@example.org", "0"}}));

    // After a restart the loader gives the same reply.
    resetSharedState();
    initAppPaths(env->dataLocation(), env->appDir());
    loadAllSettings();
    // The reply after the reload equals the one before it, character for character.
    QCOMPARE(reply(bridge, &qmlobject::handleGetEmailSet, &qmlobject::emailGetSig), got);
}

void TestBridgeSettings::accountAndPasswordSurviveRestart_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    // Backslashes and a leading @Variant( have meanings of their own in the INI format of
    // QSettings, so these accounts check that each is read back as written.
    QTest::addRow("backslash before x") << "CORP\\xavier" << "secret";
    QTest::addRow("backslash before digit") << "DOMAIN\\7user" << "secret";
    QTest::addRow("backslash last but one") << "user\\x" << "secret";
    QTest::addRow("variant account") << "@Variant(x)" << "secret";
    QTest::addRow("variant in the middle") << "my Variant(1)" << "secret";
    QTest::addRow("scrambled escape") << "ups" << "G8NPRVdD53";
    // Non-Latin characters, an emoji outside the basic plane, a leading byte order mark and
    // control characters must all come back unchanged after a restart.
    QTest::addRow("euro") << "ups" << "Passwört€1";
    QTest::addRow("cjk") << "ups" << "密码很安全";
    QTest::addRow("emoji") << "ups" << "pa😀ss";
    QTest::addRow("byte order mark first") << QString(QChar(0xFEFF)) + "ups" << QString(QChar(0xFEFF)) + "secret";
    QTest::addRow("control characters") << "\tups\x01\x1b[0m\r\n" << "se\tcret\x7f";
}

// A value the settings cannot keep is refused at the form with the reason; nothing is stored.
void TestBridgeSettings::valueNotKeptRefusedAtTheForm()
{
    // Before any save, param.ini does not exist.
    loadAllSettings();
    // The account begins with a NUL character.
    const QJsonObject request{{"serverHostaddr", "smtp.example.org"}, {"senderAccount", QString(QChar(0)) + "nul"},
                              {"email_receiver_addrs", QJsonArray{"a@example.org"}}, {"email_event_flag", QJsonArray{"3"}}};
    // The warning text is matched exactly, so the slot must log this wording.
    QTest::ignoreMessage(QtWarningMsg, "not saved: senderAccount holds a character that a setting cannot keep");
    // The reason comes back as the failure text of sigSaveResult.
    QCOMPARE(applySet("email", QString::fromUtf8(QJsonDocument(request).toJson())),
             QStringLiteral("senderAccount holds a character that a setting cannot keep"));
    // Neither param.ini nor the recipient table exists, so no part of the set was written.
    QVERIFY(!QFileInfo::exists(appPaths.paramIniPath) && !QFileInfo::exists(appPaths.smtpRecDbPath));
}

// As the e-mail page sets them, and as the next start reads the file.
void TestBridgeSettings::accountAndPasswordSurviveRestart()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    loadAllSettings();
    const QJsonObject request{{"serverHostaddr", "smtp.example.org"}, {"senderAccount", account},
                              {"senderPassword", password}, {"email_receiver_addrs", QJsonArray{"a@example.org"}},
                              {"email_event_flag", QJsonArray{"3"}}};
    // The setter's result is not checked here; the reload below shows whether the values were
    // kept.
    bridge.handleSetEmail(QString::fromUtf8(QJsonDocument(request).toJson()));
    resetSharedState();
    initAppPaths(env->dataLocation(), env->appDir());
    // The pattern "." matches every message, so any warning at all during the reload fails the
    // test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    loadAllSettings();
    const QJsonObject got =
        QJsonDocument::fromJson(reply(bridge, &qmlobject::handleGetEmailSet, &qmlobject::emailGetSig).toUtf8()).object();
    QCOMPARE(got.value("senderAccount").toString(), account);
    QCOMPARE(got.value("senderPassword").toString(), password);
    QCOMPARE(got.value("serverHostaddr").toString(), QStringLiteral("smtp.example.org"));
    // The loader must record no trouble with param.ini.
    QVERIFY(!takeParamIniTrouble().found);
}

void TestBridgeSettings::emailEmptyLists()
{
    loadAllSettings();
    // Receivers as an empty array and flags as an empty string are both taken as empty lists.
    bridge.handleSetEmail(QStringLiteral(R"({"email_receiver_addrs":[],"email_event_flag":""})"));
    // An empty list is stored as one row of two empty fields, not as no rows.
    QCOMPARE(tableRows(appPaths.smtpRecDbPath, "emailrec"), (QList<QStringList>{{"", ""}}));
    const QString got = reply(bridge, &qmlobject::handleGetEmailSet, &qmlobject::emailGetSig);
    // That row reads back as one empty recipient with one empty mask.
    QVERIFY2(got.contains(QLatin1String(R"("email_receiver_addrs":[""],"email_event_flag":[""])")), qPrintable(got));
}

void TestBridgeSettings::emailRecipientWithComma()
{
    loadAllSettings();
    // The single entry holds two addresses joined by a comma; it is split into two recipients, the
    // first taking mask 7 and the second the padded "0".
    bridge.handleSetEmail(QStringLiteral(R"({"email_receiver_addrs":["a@x.org,b@x.org"],"email_event_flag":["7"]})"));
    QCOMPARE(tableRows(appPaths.smtpRecDbPath, "emailrec"), (QList<QStringList>{{"a@x.org", "7"}, {"b@x.org", "0"}}));
}

void TestBridgeSettings::recipientsUnreadAtStartAreKept()
{
    // Both tables are busy (another process) for longer than the loader waits.
    QVERIFY(saveEmailRecipients({"a@example.org", "b@example.org"}, {"1", "2"}));
    QVERIFY(saveSmsRecipients({"+4912345"}, {"3"}));
    {
        // Lives for this block only, with the lock holder, so the load below runs while both
        // tables are locked.
        const ShortBusyWait shortWait;
        SqliteLockHolder holder;
        // The locks last until release below; the test fails if taking them fails.
        QVERIFY(holder.start({appPaths.smtpRecDbPath, appPaths.smsRecDbPath}, SqliteLockHolder::kUntilReleased));
        loadAllSettings();
        // release reports whether the locks were held up to now.
        QVERIFY(holder.release());
    }
    // The loader gave up on the table, so memory holds no e-mail recipients.
    QVERIFY(emailSettings.mailRecipients.isEmpty());

    // Saving another field of each page, with the (empty) lists the page was shown.
    bridge.handleSetEmail(QStringLiteral(R"({"serverHostaddr":"smtp.example.org","email_receiver_addrs":[],)"
                                         R"("email_event_flag":[]})"));
    // The SMS page likewise sends empty phones and masks with a changed flag and port.
    bridge.handleSetSMS(QStringLiteral(R"({"smsFlag":"1","comName":"ttyUSB0","phones":"","sms_event_flag":""})"));
    // The plain fields are saved, while both tables keep the rows they had, since the empty lists
    // were never read from them.
    QCOMPARE(iniValue("serverHostaddr"), QStringLiteral("smtp.example.org"));
    QCOMPARE(iniValue("smsFlag"), QStringLiteral("1"));
    QCOMPARE(tableRows(appPaths.smtpRecDbPath, "emailrec"),
             (QList<QStringList>{{"a@example.org", "1"}, {"b@example.org", "2"}}));
    QCOMPARE(tableRows(appPaths.smsRecDbPath, "smsrec"), (QList<QStringList>{{"+4912345", "3"}}));

    // A list the user has written replaces the table, and from then on every save does.
    bridge.handleSetEmail(QStringLiteral(R"({"email_receiver_addrs":["c@example.org"],"email_event_flag":["7"]})"));
    bridge.handleSetSMS(QStringLiteral(R"({"phones":"555","sms_event_flag":"9"})"));
    // Lists written by the user replace the tables.
    QCOMPARE(tableRows(appPaths.smtpRecDbPath, "emailrec"), (QList<QStringList>{{"c@example.org", "7"}}));
    QCOMPARE(tableRows(appPaths.smsRecDbPath, "smsrec"), (QList<QStringList>{{"555", "9"}}));
    // From then on an empty list replaces the table too, leaving the one empty row.
    bridge.handleSetEmail(QStringLiteral(R"({"email_receiver_addrs":[],"email_event_flag":[]})"));
    QCOMPARE(tableRows(appPaths.smtpRecDbPath, "emailrec"), (QList<QStringList>{{"", ""}}));
}

void TestBridgeSettings::smsSetAndGet_data()
{
    // Each row gives the ports the lister reports, the request, the whole expected reply and the
    // expected table rows.
    QTest::addColumn<QList<SerialPortEntry>>("ports");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QList<QStringList>>("rows");

    // The numeric mask 5 arrives as "5", and the second number gets "0".
    QTest::newRow("two ports")
        << QList<SerialPortEntry>{{"/dev/ttyS0", "ttyS0"}, {"/dev/ttyUSB0", "ttyUSB0"}}
        << R"({"smsFlag":"0","comName":"ttyUSB0","phones":["13800000000","13900000000"],"sms_event_flag":[5]})"
        << R"({"smsFlag":"0","comName":{"com":["ttyS0","ttyUSB0"],"selected":"ttyUSB0"},)"
           R"("phones":["13800000000","13900000000"],"sms_event_flag":["5","0"],"smsconnected":"0","model":"",)"
           R"("operator":"","manufacturer":"","signalquality":"0","softwareversion":"","sercentreadd":"","testsms":"","testsmsreason":""})"
        << QList<QStringList>{{"13800000000", "5"}, {"13900000000", "0"}};
    // With no port listed, the stored selection None is still the one selected.
    QTest::newRow("no port, selection kept")
        << QList<SerialPortEntry>() << R"({"smsFlag":"1","comName":"None","phones":"","sms_event_flag":""})"
        << R"({"smsFlag":"1","comName":{"com":[],"selected":"None"},"phones":[""],"sms_event_flag":[""],)"
           R"("smsconnected":"0","model":"","operator":"","manufacturer":"","signalquality":"0",)"
           R"("softwareversion":"","sercentreadd":"","testsms":"","testsmsreason":""})"
        << QList<QStringList>{{"", ""}};
    // Masks sent as a comma list are cut to the number of phones: "3,4,5" with one number keeps
    // only "3".
    QTest::newRow("more masks than numbers")
        << QList<SerialPortEntry>{{"/dev/ttyS0", "ttyS0"}}
        << R"({"smsFlag":"0","comName":"ttyS0","phones":"13800000000","sms_event_flag":"3,4,5"})"
        << R"({"smsFlag":"0","comName":{"com":["ttyS0"],"selected":"ttyS0"},"phones":["13800000000"],)"
           R"("sms_event_flag":["3"],"smsconnected":"0","model":"","operator":"","manufacturer":"",)"
           R"("signalquality":"0","softwareversion":"","sercentreadd":"","testsms":"","testsmsreason":""})"
        << QList<QStringList>{{"13800000000", "3"}};
}

// An adapter unplugged while the list is read must not leave a gap or a name twice.
void TestBridgeSettings::smsPortListWhilePortsChange()
{
    loadAllSettings();
    // The counter is shared by pointer, so every copy of the lambda counts the same calls.
    auto calls = std::make_shared<int>(0);
    setSerialPortLister([calls] {
        QList<SerialPortEntry> ports{{QStringLiteral("/dev/ttyS0"), QStringLiteral("ttyS0")}};
        // Only the first call lists the second adapter; every later call lists ttyS0 alone.
        if ((*calls)++ == 0)
            ports.append({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("ttyUSB0")});
        return ports;
    });
    // The reply must hold exactly the listing of the first call, each name once.
    QVERIFY(reply(bridge, &qmlobject::handleGetSMSSet, &qmlobject::sigQtSSMSSet)
                .contains(QLatin1String(R"("comName":{"com":["ttyS0","ttyUSB0"],)")));
}

void TestBridgeSettings::smsSetAndGet()
{
    QFETCH(QList<SerialPortEntry>, ports);
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QFETCH(QList<QStringList>, rows);
    loadAllSettings();
    // Before any SMS save, phones and masks are empty arrays, unlike the [""] an empty save gives.
    QVERIFY(reply(bridge, &qmlobject::handleGetSMSSet, &qmlobject::sigQtSSMSSet)
                .contains(QLatin1String(R"("phones":[],"sms_event_flag":[])")));
    // The lister is set after loading and captures the row's ports by value.
    setSerialPortLister([ports] { return ports; });
    bridge.handleSetSMS(request);
    QCOMPARE(reply(bridge, &qmlobject::handleGetSMSSet, &qmlobject::sigQtSSMSSet), expected);
    const QJsonObject req = QJsonDocument::fromJson(request.toUtf8()).object();
    // The file holds the flag and the port name as sent, whatever the lister reports.
    QCOMPARE(iniValue("smsFlag"), req.value("smsFlag").toString());
    QCOMPARE(iniValue("SMSSelectName"), req.value("comName").toString());
    QCOMPARE(tableRows(appPaths.smsRecDbPath, "smsrec"), rows);
}

void TestBridgeSettings::smsStateShortensModemTexts_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("sentModel");
    QTest::newRow("carriage return dropped") << "M35\r" << "M35";
    QTest::newRow("empty stays empty") << "" << "";
    // Each row pairs a model text with the one sent: "M35\r" becomes "M35", and the single
    // character "X" becomes empty.
    QTest::newRow("one character") << "X" << "";
}

void TestBridgeSettings::smsStateShortensModemTexts()
{
    QFETCH(QString, model);
    QFETCH(QString, sentModel);
    {
        // The modem state is written under settingsLock, like the other settings fields.
        QWriteLocker l(&settingsLock);
        smsSettings.connect = 3;
        smsSettings.modemModel = model;
        // The manufacturer and software version end in a carriage return, which the expected texts
        // drop.
        smsSettings.modemManufacturer = QStringLiteral("Quectel\r");
        smsSettings.modemSoftwareVersion = QStringLiteral("R1.0\r");
        smsSettings.modemOperator = QStringLiteral("CHINA MOBILE");
        smsSettings.modemServiceCentre = QStringLiteral("+8613800100500");
        smsSettings.modemSignalQuality = 64;
    }
    // The operator, service centre and signal quality are sent as held, and the test-SMS fields
    // are empty.
    const QString state = QStringLiteral(R"("smsconnected":"3","model":"%1","operator":"CHINA MOBILE",)"
                                         R"("manufacturer":"Quectel","signalquality":"64","softwareversion":"R1.0",)"
                                         R"("sercentreadd":"+8613800100500","testsms":"","testsmsreason":"")")
                              .arg(sentModel);
    // The state getter's reply is these fields alone, in braces.
    QCOMPARE(reply(bridge, &qmlobject::handleGetSMSState, &qmlobject::sigSMSState), QLatin1Char('{') + state + '}');
    // The full SMS reply ends with the same fields.
    QVERIFY(reply(bridge, &qmlobject::handleGetSMSSet, &qmlobject::sigQtSSMSSet).endsWith(state + '}'));
    // Shortening happens only in the replies; memory keeps the model as set.
    QCOMPARE(smsSettings.modemModel, model);
}

void TestBridgeSettings::testSms()
{
    loadAllSettings();
    {
        QWriteLocker l(&settingsLock);
        smsSettings.smsFlag = QStringLiteral("1"); // notification off: the test is still queued
    }
    // The number is sent as a JSON number and kept as its digits.
    bridge.handleSendSMSTest(QStringLiteral(R"({"testphone":13800000000})"));
    QCOMPARE(smsSettings.smsTestPhone, QStringLiteral("13800000000"));
    // One SMS event is queued: code 59, stamped with the test clock's time and carrying the
    // number.
    QCOMPARE(smsEventQueue.size(), 1);
    QCOMPARE(smsEventQueue.at(0).code, 59);
    QCOMPARE(smsEventQueue.at(0).time, env->clock().now());
    QCOMPARE(smsEventQueue.at(0).number, QStringLiteral("13800000000"));
    // The test SMS goes to no other queue and does not reach the warning list.
    QVERIFY(dbEventQueue.isEmpty());
    QVERIFY(emailEventQueue.isEmpty());
    QVERIFY(warningList.isEmpty());
    // The test number is held in memory only; param.ini is not written.
    QVERIFY(!QFile::exists(appPaths.paramIniPath));
}

void TestBridgeSettings::smsNumbersWithLogSeparatorsRefused_data()
{
    QTest::addColumn<QString>("phones");
    QTest::addColumn<QString>("refused");
    // A number holding '@' or '|' is refused; with several bad numbers the first in the list is
    // named.
    QTest::newRow("row separator") << R"(["13800000001","139@00"])" << "139@00";
    // In the string form this is a single number, as it holds no comma.
    QTest::newRow("field separator") << R"("1380|0000001")" << "1380|0000001";
    QTest::newRow("both, the first named") << R"(["a|b","c@d"])" << "a|b";
}

void TestBridgeSettings::smsNumbersWithLogSeparatorsRefused()
{
    QFETCH(QString, phones);
    // A stored recipient and smsFlag "1" give a known state to compare with after the refusal.
    QVERIFY(saveSmsRecipients({"13800000009"}, {"3"}));
    writeParamKeys({{QStringLiteral("smsFlag"), QStringLiteral("1")}});
    loadAllSettings();
    QSignalSpy refusals(&bridge, &qmlobject::sigSMSNumberRefused);
    // Only the start of the warning is matched.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SMS settings refused, nothing changed")));
    // The request also changes flag, port and masks, so the checks show that none of them was
    // taken.
    bridge.handleSetSMS(QStringLiteral(R"({"smsFlag":"0","comName":"ttyS0","phones":%1,"sms_event_flag":"1,1"})")
                            .arg(phones));
    // One refusal signal, naming the first bad number.
    QCOMPARE(refusals.size(), 1);
    QTEST(refusals.first().first().toString(), "refused");
    // Flag, port selection and phones keep the loaded values; None is what the load gave, the file
    // holding only smsFlag.
    QCOMPARE(smsSettings.smsFlag, QStringLiteral("1"));
    QCOMPARE(smsSettings.SMSSelectName, QStringLiteral("None"));
    QCOMPARE(smsSettings.smsPhones, QStringList{"13800000009"});
    // The file and the table are untouched.
    QCOMPARE(iniValue("smsFlag"), QStringLiteral("1"));
    QCOMPARE(tableRows(appPaths.smsRecDbPath, "smsrec"), (QList<QStringList>{{"13800000009", "3"}}));
}

void TestBridgeSettings::failedSetChangesNothing_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("blocked");
    // The table file of a set; "" for a set of "param.ini" keys alone.
    QTest::addColumn<QString>("table");
    // Two full requests per set: the first is stored, the second is the one the blocked disk must
    // refuse.
    const QString ports1 = R"({"dev_boudrate":"3","dev_databit":"3","dev_checkbit":"1","dev_stopbit":"1",)"
                           R"("msg_boudrate":"4","msg_databit":"3","msg_checkbit":"1","msg_stopbit":"1"})";
    const QString ports2 = R"({"dev_boudrate":"6","dev_databit":"2","dev_checkbit":"3","dev_stopbit":"2",)"
                           R"("msg_boudrate":"7","msg_databit":"1","msg_checkbit":"2","msg_stopbit":"2"})";
    const QString email1 = R"({"serverHostaddr":"smtp.example.org","serverHostPort":"25","senderAddr":"a@example.org",)"
                           R"("serverAuthFlag":"0","senderAccount":"ops","senderPassword":"Pa55word","sslFlag":"0",)"
                           R"("email_receiver_addrs":["ops@example.org"],"email_event_flag":["3"],"genRDFlag":"1"})";
    const QString email2 = R"({"serverHostaddr":"mail.example.net","serverHostPort":"587","senderAddr":"b@example.net",)"
                           R"("serverAuthFlag":"0","senderAccount":"other","senderPassword":"x","sslFlag":"1",)"
                           R"("email_receiver_addrs":["x@example.net","y@example.net"],"email_event_flag":["1","2"]})";
    const QString sms1 = R"({"smsFlag":"0","comName":"ttyUSB0","phones":["+8613800000000"],"sms_event_flag":["7"]})";
    const QString sms2 = R"({"smsFlag":"1","comName":"ttyUSB1","phones":[],"sms_event_flag":[]})";
    const QString com1 = R"({"comProtocol":"0","comType":"0","comAddr":"1","selectName":"ttyS0"})";
    const QString com2 = R"({"comProtocol":"2","comType":"1","comAddr":"9","selectName":"ttyS3"})";
    const QString test1 = R"({"testInterval":"1","testTimePerWeek":"3","selftestTime":"08:00","selftestType":"0"})";
    const QString test2 = R"({"testInterval":"2","testTimePerWeek":"5","selftestTime":"21:15","selftestType":"1"})";
    const QString sched1 = R"({"warnbeforeshutdown":"5","boot_and_shutdown_time":)"
                           R"([{"weekday":1,"shutdowntime":"22:00","boottime":"07:00"}],"specialtask":[]})";
    const QString sched2 = R"({"warnbeforeshutdown":"30","boot_and_shutdown_time":)"
                           R"([{"weekday":2,"shutdowntime":"18:00","boottime":"06:00"}],"specialtask":)"
                           R"([{"specialtasktime":"2031-01-01 10:00","taskrate":"0","case":"shutdown"}]})";
    // A set with a table "" is tried with a full disk alone; the read-only and table-blocked rows
    // all name a table file.
    const int full = int(Blocked::FullDisk);
    QTest::newRow("ports, full disk") << "ports" << ports1 << ports2 << full << "";
    QTest::newRow("language, full disk") << "lang" << R"({"lang":"1"})" << R"({"lang":"0"})" << full << "";
    QTest::newRow("e-mail, full disk") << "email" << email1 << email2 << full << "smtprec.db";
    QTest::newRow("e-mail, read-only disk") << "email" << email1 << email2 << int(Blocked::ReadOnlyDisk)
                                            << "smtprec.db";
    QTest::newRow("e-mail, table blocked") << "email" << email1 << email2 << int(Blocked::Table) << "smtprec.db";
    QTest::newRow("SMS, full disk") << "sms" << sms1 << sms2 << full << "smsrec.db";
    QTest::newRow("SMS, table blocked") << "sms" << sms1 << sms2 << int(Blocked::Table) << "smsrec.db";
    QTest::newRow("device connection, full disk") << "devicecom" << com1 << com2 << full << "";
    QTest::newRow("self-test, full disk") << "selftest" << test1 << test2 << full << "";
    QTest::newRow("schedule, full disk") << "schedule" << sched1 << sched2 << full << "schedule.db";
    QTest::newRow("schedule, read-only disk") << "schedule" << sched1 << sched2 << int(Blocked::ReadOnlyDisk)
                                              << "schedule.db";
    QTest::newRow("schedule, table blocked") << "schedule" << sched1 << sched2 << int(Blocked::Table)
                                             << "schedule.db";
}

void TestBridgeSettings::failedSetChangesNothing()
{
    QFETCH(QString, set);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, blocked);
    QFETCH(QString, table);
    // A small file system is mounted over paramDir so the test can fill it or make it read-only;
    // where mounting is not allowed the test is skipped.
    FullFolder folder;
    if (!folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    // Both are loaded so the snapshots below include the schedule.
    loadAllSettings();
    loadSchedule();
    const auto apply = [&](const QString &request) { return applySet(set, request); };
    // The first request must succeed, giving an empty failure text.
    QCOMPARE(apply(first), QString());
    // The snapshots are taken once the first set is in force.
    const QString running = runningSettings();
    const QMap<QString, QByteArray> files = settingsFiles();

    // For a row with table "", this is paramDir itself, which only the Table case would use.
    const QString tablePath = QDir(appPaths.paramDir).filePath(table);
    if (blocked == int(Blocked::FullDisk))
        QVERIFY(folder.fill());
    else if (blocked == int(Blocked::ReadOnlyDisk))
        QVERIFY(folder.setReadOnly(true));
    else
        QVERIFY(QDir().mkpath(replacementPath(tablePath))); // the table's copy cannot be made
    // Either wording is accepted for every row.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not saved to|cannot write")));
    const QString failure = apply(second);
    // A refused save gives a non-empty failure text.
    QVERIFY(!failure.isEmpty());
    // Named by the file alone, for the page; a table, which is stored first, by its own.
    QVERIFY2(!failure.contains(appPaths.paramDir), qPrintable(failure));
    // Only the read-only and table-blocked rows must name the table file.
    if (blocked != int(Blocked::FullDisk))
        QVERIFY2(failure.contains(table), qPrintable(failure));
    // Memory still holds the first set.
    QCOMPARE(runningSettings(), running);
    // The folder standing in the copy's place is removed so later writes in this test can make the
    // copy; being a folder, settingsFiles never lists it.
    if (blocked == int(Blocked::Table))
        QDir(replacementPath(tablePath)).removeRecursively();
    // Every settings file keeps the bytes it had after the first set.
    QCOMPARE(settingsFiles(), files);

    // Once the disk takes writes again, a save of something else stores nothing of the
    // failed set: the next start loads the first one.
    if (blocked == int(Blocked::FullDisk))
        folder.release();
    else if (blocked == int(Blocked::ReadOnlyDisk))
        QVERIFY(folder.setReadOnly(false));
    // A write of one param.ini key unrelated to the failed set; the reload after it must give the
    // first set again.
    QVERIFY(writeParamKeys({{QLatin1String(kModemConnectKey), QStringLiteral("0")}}));
    loadAllSettings();
    loadSchedule();
    {
        // The key written just now is no part of the comparison.
        QWriteLocker locker(&settingsLock);
        smsSettings.connect = 0;
    }
    QCOMPARE(runningSettings(), running);
}

void TestBridgeSettings::setStoredWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("table");
    // Name, set key, both requests and table file of each set that has a table.
    struct Set
    {
        const char *name, *set, *first, *second, *table;
    };
    const Set sets[] = {
        {"e-mail", "email",
         R"({"serverHostaddr":"smtp.example.org","senderAddr":"a@example.org","email_receiver_addrs":["ops@example.org"],)"
         R"("email_event_flag":["3"]})",
         R"({"serverHostaddr":"mail.example.net","senderAddr":"b@example.net",)"
         R"("email_receiver_addrs":["x@example.net","y@example.net"],"email_event_flag":["1","2"]})",
         "smtprec.db"},
        {"SMS", "sms", R"({"smsFlag":"0","comName":"ttyUSB0","phones":["+8613800000000"],"sms_event_flag":["7"]})",
         R"({"smsFlag":"1","comName":"ttyUSB1","phones":["+8613911111111","+8613922222222"],"sms_event_flag":["1","2"]})",
         "smsrec.db"},
        {"schedule", "schedule",
         R"({"warnbeforeshutdown":"5","boot_and_shutdown_time":[{"weekday":1,"shutdowntime":"22:00","boottime":"07:00"}],)"
         R"("specialtask":[]})",
         R"({"warnbeforeshutdown":"30","boot_and_shutdown_time":[{"weekday":2,"shutdowntime":"18:00","boottime":"06:00"}],)"
         R"("specialtask":[{"specialtasktime":"2031-01-01 10:00","taskrate":"0","case":"shutdown"}]})",
         "schedule.db"},
    };
    // One row per set, named by its display name.
    for (const Set &s : sets)
        QTest::newRow(s.name) << s.set << s.first << s.second << s.table;
}

// A set of "param.ini" keys and a table is stored whole or not at all: when param.ini
// refuses it after its table took it, the table is put back. Memory keeps the previous
// settings, as the page says, so the files must too, or the next start would load half of
// the new set.
void TestBridgeSettings::setStoredWholeOrNotAtAll()
{
    QFETCH(QString, set);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, table);
    loadAllSettings();
    loadSchedule();
    QCOMPARE(applySet(set, first), QString());
    const QString running = runningSettings();
    // From here on param.ini is damaged and its copy cannot be made; the reload inside leaves
    // memory as it was.
    const QString copyPlace = refuseParamIniWrites();
    QVERIFY(!copyPlace.isEmpty());
    QCOMPARE(runningSettings(), running);
    const QMap<QString, QByteArray> files = settingsFiles();

    // The copy warning of the save is expected; any other warning fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot keep a copy")));
    QVERIFY(!applySet(set, second).isEmpty());
    QCOMPARE(runningSettings(), running);
    // The table as it was, and nothing left beside it.
    QCOMPARE(settingsFiles(), files);
    // rmdir removes only an empty folder, so this also shows nothing was put in the copy's place.
    QVERIFY(QDir().rmdir(copyPlace));
    // The damaged line is still in param.ini, so the reload warns again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("param.ini is damaged")));
    loadAllSettings();
    loadSchedule();
    // The next start loads the first set whole.
    QCOMPARE(runningSettings(), running);
}

void TestBridgeSettings::committedSetNotInPlaceIsTold_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("unsaid");
    // said is the row language's wording; unsaid is a phrase of the other language's, which must
    // not appear.
    QTest::newRow("English") << "1" << "the new settings are kept and the next start loads them"
                             << QString::fromUtf8("下次启动时会载入");
    QTest::newRow("Chinese") << "0" << QString::fromUtf8("新设置已保留，下次启动时会载入") << "next start";
}

// A set's files are both written, and it is committed, when the disk fails before both are
// in place (here the sync of the folder after the table took its name). The set is stored:
// the next start loads it, so it is in force from now on, the page says so in a warning,
// and the next writer of the folder puts the set in place before its own save.
void TestBridgeSettings::committedSetNotInPlaceIsTold()
{
    QFETCH(QString, lang);
    QFETCH(QString, said);
    QFETCH(QString, unsaid);
    loadAllSettings();
    // The language is stored first, so the warning below is worded in it.
    QCOMPARE(applySet(QStringLiteral("lang"), QStringLiteral(R"({"lang":"%1"})").arg(lang)), QString());
    // Gives a known e-mail set, with its table, to change from.
    QCOMPARE(applySet(QStringLiteral("email"), QLatin1String(kEmailDefaults)), QString());
    const QString running = runningSettings();
    // The hook returns false on the third sync only: calls 1 and 2 succeed, and so does every call
    // after 3.
    int syncs = 0;
    // The third sync of a set follows the table's rename (core/settings/paramfolder.h).
    setFolderSyncHook([&syncs](const QString &) { return ++syncs != 3; });
    // The guard clears the hook even when a check below ends the test early.
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("committed but not yet in place")));
    QString warning;
    const QString failure = applySet(QStringLiteral("email"),
                                     QStringLiteral(R"({"serverHostaddr":"mail.example.net","senderAddr":"b@example.net",)"
                                                    R"("email_receiver_addrs":["x@example.net"],"email_event_flag":["1"]})"),
                                     &warning);
    // The save counts as done: no failure text, only the warning.
    QCOMPARE(failure, QString());
    QVERIFY2(warning.contains(said), qPrintable(warning));
    QVERIFY2(!warning.contains(unsaid), qPrintable(warning));
    const QString inForce = runningSettings();
    QVERIFY(inForce != running);
    QCOMPARE(emailSettings.serverHostaddr, QStringLiteral("mail.example.net"));

    // With the hook cleared, the next save syncs normally.
    setFolderSyncHook({});
    // The next writer of the folder, a language save, must succeed.
    QCOMPARE(applySet(QStringLiteral("lang"), QStringLiteral(R"({"lang":"%1"})").arg(lang)), QString());
    // Exactly the two settings files remain: nothing else written beside them was left behind.
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::Files), (QStringList{"param.ini", "smtprec.db"}));
    loadAllSettings();
    // The reload gives the set the failing save put in force, its new recipient included.
    QCOMPARE(runningSettings(), inForce);
    QCOMPARE(emailSettings.mailRecipients, QStringList{"x@example.net"});
}

// The history thread holds the schedule (it moves spent rows on and saves them) while the
// user saves a new one, and meanwhile the disk turns read-only: the save stores nothing, or
// the next start would load the new lead time with the old rows.
void TestBridgeSettings::scheduleStoredWholeWhileHistoryHoldsIt()
{
    FullFolder folder;
    if (!folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    loadAllSettings();
    loadSchedule();
    QCOMPARE(applySet(QStringLiteral("schedule"),
                      QStringLiteral(R"({"warnbeforeshutdown":"5","boot_and_shutdown_time":)"
                                     R"([{"weekday":1,"shutdowntime":"22:00","boottime":"07:00"}],"specialtask":[]})")),
             QString());
    // Memory and files are recorded once the first schedule is stored.
    const QString running = runningSettings();
    const QMap<QString, QByteArray> files = settingsFiles();

    // Set in the history thread and read here after history->wait returns.
    std::atomic<bool> madeReadOnly{false};
    // Released once the history thread holds the read lock, so the save only starts after that.
    QSemaphore holding;
    std::unique_ptr<QThread> history(QThread::create([&] {
        scheduleListLock.lockForRead();
        holding.release();
        // Once the save waits for the schedule, however far it got.
        QElapsedTimer waited;
        waited.start();
        // A further read lock is granted at once while no writer waits; QReadWriteLock refuses new
        // readers once a writer waits, so the loop ends when the save is blocked on the lock, or
        // after 10 seconds at most.
        while (scheduleListLock.tryLockForRead()) {
            scheduleListLock.unlock();
            if (waited.hasExpired(10000))
                break;
            QThread::msleep(1);
        }
        // The folder turns read-only while the save still waits, and the lock is released only
        // after that.
        madeReadOnly = folder.setReadOnly(true);
        scheduleListLock.unlock();
    }));
    history->start();
    holding.acquire();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not saved to|cannot write")));
    // The second schedule must be refused whole.
    QVERIFY(!applySet(QStringLiteral("schedule"),
                      QStringLiteral(R"({"warnbeforeshutdown":"30","boot_and_shutdown_time":)"
                                     R"([{"weekday":2,"shutdowntime":"18:00","boottime":"06:00"}],"specialtask":[]})"))
                 .isEmpty());
    // Up to 20 seconds for the history thread to end; its own wait is at most 10.
    QVERIFY(history->wait(20000));
    // Confirms the disk did turn read-only during the save.
    QVERIFY(madeReadOnly);
    QCOMPARE(runningSettings(), running);
    // Writable again before the files are compared and reloaded.
    QVERIFY(folder.setReadOnly(false));
    QCOMPARE(settingsFiles(), files);
    loadAllSettings();
    loadSchedule();
    QCOMPARE(runningSettings(), running);
}

// The history thread moves the self-test time on, and stores it, as soon as memory holds
// a due one; whatever the order of the two threads' writes, the file ends with the time in
// memory, which the next start loads.
void TestBridgeSettings::selfTestTimeStoredAsHeld()
{
    loadAllSettings();
    // The interval of the request below, which tells the handler the new set is in memory.
    const QString interval = QStringLiteral("2");
    // The time the handler moves the self-test to.
    const QString movedOn = QStringLiteral("2031-01-01 08:00");
    // Run where the history thread would look: at a wake, once the new settings are in force.
    smsWakeUp.setHandler([&] {
        {
            QWriteLocker locker(&settingsLock);
            // Acts once: only while memory holds the new interval and the time is not yet moved;
            // every other wake returns without writing.
            if (deviceSettings.testInterval != interval || deviceSettings.strNextTestTime == movedOn)
                return;
            deviceSettings.strNextTestTime = movedOn;
        }
        // Written as the history thread writes it, but without a wake: this runs inside one.
        QSettings ini(appPaths.paramIniPath, QSettings::IniFormat);
        // paramKey gives the INI key of that member.
        ini.setValue(QLatin1String(paramKey(&DeviceSettings::strNextTestTime)), movedOn);
        ini.sync();
    });
    // Clears the handler even when a check ends the test early.
    const auto noHandler = qScopeGuard([] { smsWakeUp.setHandler({}); });
    QCOMPARE(applySet(QStringLiteral("selftest"),
                      QStringLiteral(R"({"testInterval":"%1","testTimePerWeek":"5","selftestTime":"21:15",)"
                                     R"("selftestType":"1"})")
                          .arg(interval)),
             QString());
    // Cleared at once so no later wake runs the handler during the checks.
    smsWakeUp.setHandler({});
    {
        QReadLocker locker(&settingsLock);
        // Memory holds the moved time, and the file below must hold it too, whichever thread wrote
        // last.
        QCOMPARE(deviceSettings.strNextTestTime, movedOn);
    }
    QCOMPARE(iniValue("strNextTestTime"), movedOn);
}

void TestBridgeSettings::sleepersLookAgainOnceSetInForce_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("request");
    // Each row changes one set so that the snapshot differs from the one before.
    QTest::newRow("ports") << "ports"
                           << R"({"dev_boudrate":"6","dev_databit":"2","dev_checkbit":"3","dev_stopbit":"2",)"
                              R"("msg_boudrate":"7","msg_databit":"1","msg_checkbit":"2","msg_stopbit":"2"})";
    QTest::newRow("e-mail") << "email"
                            << R"({"serverHostaddr":"smtp.example.org","serverHostPort":"25","senderAddr":"a@example.org",)"
                               R"("email_receiver_addrs":["ops@example.org"],"email_event_flag":["3"],"genRDFlag":"1",)"
                               R"("genRDay":"23:00"})";
    QTest::newRow("SMS switched on") << "sms" << R"({"smsFlag":"1","comName":"ttyUSB1","phones":[],"sms_event_flag":[]})";
    QTest::newRow("device connection") << "devicecom" << R"({"comProtocol":"2","comType":"1","comAddr":"9","selectName":"ttyS3"})";
    QTest::newRow("self-test") << "selftest"
                               << R"({"testInterval":"2","testTimePerWeek":"5","selftestTime":"21:15","selftestType":"1"})";
    QTest::newRow("schedule") << "schedule"
                              << R"({"warnbeforeshutdown":"30","boot_and_shutdown_time":)"
                                 R"([{"weekday":2,"shutdowntime":"18:00","boottime":"06:00"}],"specialtask":[]})";
    QTest::newRow("language") << "lang" << R"({"lang":"0"})";
    // Bypass, discharge depth and long control go to the device object, through applySet.
    QTest::newRow("bypass") << "bypass" << R"({"manBypassSwitch":"1"})";
    QTest::newRow("discharge depth") << "depth" << R"({"dischargedepth":"170"})";
    QTest::newRow("long control") << "longcontrol"
                                  << R"({"longctlSelected":"countdownOffInverter","countdownOffITime":"30","delayStartITime":"45"})";
}

// The threads that sleep until a moment the settings decide (a report minute, a task, SMS
// switched on) are woken by a change, once, when memory holds it: a thread that looked
// before would go back to sleep on the old values.
void TestBridgeSettings::sleepersLookAgainOnceSetInForce()
{
    QFETCH(QString, set);
    QFETCH(QString, request);
    loadAllSettings();
    loadSchedule();
    // Taken before the save to show the set changed memory.
    const QString before = runningSettings();
    QString seenAtLastWake;
    int wakes = 0;
    // Each wake records what memory holds at that moment and is counted.
    smsWakeUp.setHandler([&] {
        seenAtLastWake = runningSettings();
        ++wakes;
    });
    const auto noHandler = qScopeGuard([] { smsWakeUp.setHandler({}); });
    QCOMPARE(applySet(set, request), QString());
    QVERIFY(runningSettings() != before);
    // Exactly one wake per save.
    QCOMPARE(wakes, 1);
    // The wake saw the new settings, so it came after memory took them.
    QCOMPARE(seenAtLastWake, runningSettings());
}

void TestBridgeSettings::warningsNewestFirst()
{
    loadAllSettings();
    initEventTexts();
    // With no events the list is an empty JSON array.
    QCOMPARE(reply(bridge, &qmlobject::handleWarningData, &qmlobject::warningDataSig), QStringLiteral("[]"));
    const QDateTime base(QDate(2026, 1, 15), QTime(10, 0, 5));
    // Nine events twenty seconds apart with odd codes 1, 3, ... 17; the last comes 160 seconds
    // after the first.
    for (int i = 0; i < 9; ++i)
        addEventRecord(EventItem{base.addSecs(i * 20), 2 * i + 1});
    const QJsonArray list =
        QJsonDocument::fromJson(reply(bridge, &qmlobject::handleWarningData, &qmlobject::warningDataSig).toUtf8())
            .array();
    // Eight of the nine come back, with the oldest, code 1, left out.
    QCOMPARE(list.size(), 8);
    // Newest first: code 17, added at 10:00:05 plus 160 seconds, that is 10:02:45, shown as 10:02.
    QCOMPARE(list.at(0).toObject().value("description").toString(), upsEventTexts.at(17));
    QCOMPARE(list.at(0).toObject().value("date").toString(), QStringLiteral("2026-01-15 10:02"));
    // The eighth is code 3, added at 10:00:25.
    QCOMPARE(list.at(7).toObject().value("description").toString(), upsEventTexts.at(3));
    // Seconds never appear: events of one minute share their date.
    QCOMPARE(list.at(6).toObject().value("date").toString(), QStringLiteral("2026-01-15 10:00"));
    QCOMPARE(list.at(7).toObject().value("date").toString(), QStringLiteral("2026-01-15 10:00"));
    // QJsonObject lists its keys sorted, so this fixes which keys there are, not their order in
    // the text.
    QCOMPARE(list.at(0).toObject().keys(), (QStringList{"date", "description", "kind"}));
}

void TestBridgeSettings::warningsFollowFamily()
{
    loadAllSettings();
    initEventTexts();
    const QDateTime t(QDate(2026, 1, 15), QTime(9, 30));
    // All three share one time, so only the order they were added in sets the list order; the
    // reply shows them reversed.
    addEventRecord(EventItem{t, 0});
    addEventRecord(EventItem{t, 57});
    addEventRecord(EventItem{t, 120}); // no text in either table
    // Family 1: code 0 takes the UPS text.
    setProtocol(QStringLiteral("1"));
    QCOMPARE(reply(bridge, &qmlobject::handleWarningData, &qmlobject::warningDataSig),
             QStringLiteral(R"([{"date":"2026-01-15 09:30","description":"","kind":"alarm"},)"
                            R"({"date":"2026-01-15 09:30","description":"Communication failed","kind":"alarm"},)"
                            R"({"date":"2026-01-15 09:30","description":"System fault disappear","kind":"recovery"}])"));
    // Family 2: code 0 takes the inverter text, while code 57 reads as before and code 120 stays
    // empty.
    setProtocol(QStringLiteral("4"));
    QCOMPARE(reply(bridge, &qmlobject::handleWarningData, &qmlobject::warningDataSig),
             QStringLiteral(R"([{"date":"2026-01-15 09:30","description":"","kind":"alarm"},)"
                            R"({"date":"2026-01-15 09:30","description":"Communication failed","kind":"alarm"},)"
                            R"({"date":"2026-01-15 09:30","description":"Input abnormal disappear","kind":"recovery"}])"));
}

void TestBridgeSettings::commandNotSentInWarnings_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("commandEvent");
    QTest::addColumn<bool>("unconfirmed"); // it went out, but the device did not confirm it
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("description");
    // Each row gives the window language, the stored protocol, the event of the command, whether
    // it went out unconfirmed, the reason and the description expected in the list.
    QTest::newRow("UPS shutdown") << "1" << "0" << 73 << false << "the serial port is not open"
                                  << "Command not sent: Send shutting down inverter (the serial port is not open)";
    QTest::newRow("inverter turn on") << "1" << "4" << 73 << false << "the USB-HID device is not open"
                                      << "Command not sent: Send turn on inverter command (the USB-HID device is not open)";
    QTest::newRow("hours") << "1" << "0" << 0 << false << "the USB-HID device is not open"
                           << "Command not sent: Working mode hours (the USB-HID device is not open)";
    QTest::newRow("Chinese") << "0" << "3" << 0 << false << "the USB-HID device is not open"
                             << QString::fromUtf8("命令未发送：工作模式时段（USB-HID 设备未打开）");
    QTest::newRow("UPS shutdown, unconfirmed")
        << "1" << "0" << 73 << true << "its reply was lost or damaged"
        << "Command sent without confirmation: Send shutting down inverter (its reply was lost or damaged)";
    QTest::newRow("hours, unconfirmed, Chinese") << "0" << "1" << 0 << true << "its reply was lost or damaged"
                                                 << QString::fromUtf8("命令已发送但未确认：工作模式时段（应答丢失或损坏）");
}

// A word the device did not get, or did not confirm, is in the warning list as an alarm, in
// the window's language. One not sent is nowhere that tells what was done; one unconfirmed
// is in the log, the mails and the SMS as a word sent (the warning list has the notice).
void TestBridgeSettings::commandNotSentInWarnings()
{
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    QFETCH(int, commandEvent);
    QFETCH(bool, unconfirmed);
    QFETCH(QString, reason);
    QFETCH(QString, description);
    // Settings reloaded in the row's language and the event texts rebuilt in it.
    useLanguage(lang);
    setProtocol(protocol);
    if (unconfirmed)
        postCommandUnconfirmed(commandEvent, reason);
    else
        postCommandNotSent(commandEvent, reason);
    const QJsonArray list = warningItems(bridge);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("description").toString(), description);
    QCOMPARE(list.at(0).toObject().value("kind").toString(), QStringLiteral("alarm"));
    QReadLocker l(&dbEventQueueLock);
    // The ternary reads as (unconfirmed && commandEvent) ? 1 : 0: a log entry is queued only for
    // an unconfirmed command with a non-zero event, so the unconfirmed hours row, event 0, queues
    // none.
    QCOMPARE(dbEventQueue.size(), unconfirmed && commandEvent ? 1 : 0);
}

void TestBridgeSettings::historyNoticesInWarnings_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason"); // the fault by number, then ":" and a detail; the copy for a set-aside
    QTest::addColumn<QString>("description");
    // Builds "number:detail", so a fault with no detail gives its number followed by a colon
    // alone.
    const auto fault = [](FileFault f, const char *detail = "") {
        return QString::number(int(f)) + QLatin1Char(':') + QLatin1String(detail);
    };
    QTest::newRow("not written") << "1" << kHistoryNotWrittenCode << fault(FileFault::Permission)
                                 << "History is not written into /h/alarmdb: permission denied";
    QTest::newRow("not written, SQLite's words") << "1" << kHistoryNotWrittenCode << fault(FileFault::Other, "disk I/O error")
                                                 << "History is not written into /h/alarmdb: disk I/O error";
    QTest::newRow("not written, Chinese")
        << "0" << kHistoryNotWrittenCode << fault(FileFault::NoFolder)
        << QString::fromUtf8("历史记录无法写入 /h/alarmdb：文件夹不存在且无法创建");
    QTest::newRow("not written, no database")
        << "1" << kHistoryNotWrittenCode << fault(FileFault::NotDatabase, "file is not a database")
        << "History is not written into /h/alarmdb: alarm.db is no database and cannot be set aside";
    QTest::newRow("not written, no database, Chinese")
        << "0" << kHistoryNotWrittenCode << fault(FileFault::NotDatabase, "file is not a database")
        << QString::fromUtf8("历史记录无法写入 /h/alarmdb：alarm.db 不是数据库且无法移到一旁");
    // For a set-aside notice the reason is the path of the kept copy instead.
    QTest::newRow("set aside") << "1" << kHistoryFileSetAsideCode << "/h/alarmdb/x.db.damaged"
                               << "The history file /h/alarmdb was damaged: it is kept as /h/alarmdb/x.db.damaged, "
                                  "and a new file takes the history from now on";
    QTest::newRow("set aside, Chinese") << "0" << kHistoryFileSetAsideCode << "/h/alarmdb/x.db.damaged"
                                        << QString::fromUtf8("历史文件 /h/alarmdb 已损坏：已保留为 "
                                                             "/h/alarmdb/x.db.damaged，此后的历史记录写入新文件");
}

// A history notice names its folder or file and why, in the window's language, as an alarm.
void TestBridgeSettings::historyNoticesInWarnings()
{
    QFETCH(QString, lang);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(QString, description);
    // Made in the other language: the reason is kept as data and told in the list's.
    useLanguage(lang == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0"));
    // For a write failure the reason is split back: the text before the first colon is the fault
    // number, everything after it the detail.
    if (code == kHistoryNotWrittenCode)
        postHistoryFailure(code, QStringLiteral("/h/alarmdb"),
                              FileFailure{FileFailure::Write, QStringLiteral("/h/alarmdb/alarm.db"),
                                          FileFault(reason.section(QLatin1Char(':'), 0, 0).toInt()), QString(),
                                          reason.section(QLatin1Char(':'), 1)});
    else
        postHistoryNotice(code, QStringLiteral("/h/alarmdb"), reason);
    // Switched to the row's language after posting, so the description must be built in it when
    // the list is read.
    useLanguage(lang);
    const QJsonArray list = warningItems(bridge);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("description").toString(), description);
    QCOMPARE(list.at(0).toObject().value("kind").toString(), QStringLiteral("alarm"));
}

void TestBridgeSettings::portInUseInWarnings_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("named") << "1" << qint64(4321) << "kestrava"
                           << "Cannot open the device port: /dev/ttyUSB0: in use by another program, kestrava (process 4321)";
    // With no name only the process number is given; with a pid of 0 and no name, neither is.
    QTest::newRow("no name") << "1" << qint64(4321) << ""
                             << "Cannot open the device port: /dev/ttyUSB0: in use by another program (process 4321)";
    QTest::newRow("not known") << "1" << qint64(0) << ""
                               << "Cannot open the device port: /dev/ttyUSB0: in use by another program";
    QTest::newRow("Chinese") << "0" << qint64(4321) << "kestrava"
                             << QString::fromUtf8("无法打开设备端口：/dev/ttyUSB0：正被另一个程序占用，kestrava（进程 4321）");
}

// Another program on the device port is named in the warning list as an alarm, in the
// window's language, and nowhere that tells what was done.
void TestBridgeSettings::portInUseInWarnings()
{
    QFETCH(QString, lang);
    QFETCH(qint64, pid);
    QFETCH(QString, name);
    QFETCH(QString, description);
    // The language is set as useLanguage does, written out here.
    loadAllSettings();
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    initEventTexts();
    // The holder carries the port, the process number and the program name, as each row gives
    // them.
    postPortInUse(PortHolder{QStringLiteral("/dev/ttyUSB0"), pid, name});
    const QJsonArray list =
        QJsonDocument::fromJson(reply(bridge, &qmlobject::handleWarningData, &qmlobject::warningDataSig).toUtf8())
            .array();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("description").toString(), description);
    QCOMPARE(list.at(0).toObject().value("kind").toString(), QStringLiteral("alarm"));
    // Nothing is queued for the log.
    QReadLocker l(&dbEventQueueLock);
    QVERIFY(dbEventQueue.isEmpty());
}

void TestBridgeSettings::clearWarnings()
{
    loadAllSettings();
    initEventTexts();
    // Two events posted; each also reaches the log, mail and SMS queues, as the counts below show.
    postEvent(57);
    postEvent(1);
    // The test runs with no declarativeView set.
    QVERIFY(declarativeView == nullptr);
    QSignalSpy cleared(&bridge, &qmlobject::clearAlarmSig);
    bridge.handleClearWarning();
    // One clearAlarmSig per clear.
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(reply(bridge, &qmlobject::handleWarningData, &qmlobject::warningDataSig), QStringLiteral("[]"));
    // The other queues keep their copies.
    QCOMPARE(dbEventQueue.size(), 2);
    QCOMPARE(emailEventQueue.size(), 2);
    QCOMPARE(smsEventQueue.size(), 2);
}

// QTEST_MAIN makes the application object and runs the test functions; the moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestBridgeSettings)
#include "tst_bridgesettings.moc"
