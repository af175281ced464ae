// The bridge through the real QML engine: the QML side sends JSON.stringify requests and
// JSON.parses the replies.
#include "bridge/qmlobject.h"
#include "core/files/paths.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/state/events.h"
#include "tests/bridge/bridgefixture.h"
#include "tests/support/testenv.h"

#include <QMetaMethod>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QtTest>

#include <memory>

// Drives the qmlobject bridge through a real QQuickWidget that loads bridgetest.qml, the way the
// window uses it. initTestCase loads the QML once, exposes the bridge as the context property
// "qmlobject" and wires the root's signals to the bridge's slots by signature. Each test then gets
// a fresh TestEnv, freshly loaded settings and event texts, and declarativeView pointing at the
// view. A test calls a QML function or signal on the root and reads back the root properties that
// its handlers set from the parsed replies. The last test pins the bridge's signal and slot list,
// order and parameter names included.
class TestBridgeQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void emailThroughQml_data();
    void emailThroughQml();
    void moduleThroughQml();
    void warningsAndClearThroughQml();
    void modemPortClashThroughQml_data();
    void modemPortClashThroughQml();
    void signalsAndSlotsInDeclaredOrder();

private:
    // Valid only once initTestCase has seen the view Ready, as rootObject() is otherwise null.
    QVariant rootProperty(const char *name) const { return view->rootObject()->property(name); }

    // Created in init and reset in cleanup, so every test starts from its own environment.
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<QQuickWidget> view;
    // Declared last, so it would be destroyed before the view. cleanupTestCase therefore resets
    // the view first, so the QML context never outlives the object it names.
    qmlobject bridge;
};

void TestBridgeQml::initTestCase()
{
    view = std::make_unique<QQuickWidget>();
    view->rootContext()->setContextProperty(QStringLiteral("qmlobject"), &bridge);
    // KESTRAVA_SOURCE_DIR is a compile-time definition, so the QML is read from the source tree,
    // not from resources.
    view->setSource(QUrl::fromLocalFile(QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/bridge/bridgetest.qml")));
    // On failure the QML errors are printed, as a status other than Ready leaves no root to test.
    QVERIFY2(view->status() == QQuickWidget::Ready, qPrintable(QDebug::toString(view->errors())));
    QObject *root = view->rootObject();
    // String-based connects only fail at run time, returning false on a signature mismatch, so
    // each result is checked.
    QVERIFY(connect(root, SIGNAL(setemailSignal(QString)), &bridge, SLOT(handleSetEmail(QString))));
    QVERIFY(connect(root, SIGNAL(getemailsetSignal()), &bridge, SLOT(handleGetEmailSet())));
    QVERIFY(connect(root, SIGNAL(mainModuleDataSignal(QString)), &bridge, SLOT(handleMainModuleData(QString))));
    QVERIFY(connect(root, SIGNAL(getWarningDataSignal()), &bridge, SLOT(handleWarningData())));
    QVERIFY(connect(root, SIGNAL(clearWarningSignal()), &bridge, SLOT(handleClearWarning())));
}

void TestBridgeQml::init()
{
    env = std::make_unique<TestEnv>();
    // Loaded after the new TestEnv exists, so each test's settings come from its own environment.
    loadAllSettings();
    initEventTexts();
    declarativeView = view.get();
}

void TestBridgeQml::cleanup()
{
    // Cleared before the environment goes, so nothing left over from this test reaches the view.
    declarativeView = nullptr;
    env.reset();
}

void TestBridgeQml::cleanupTestCase()
{
    view.reset();
}

void TestBridgeQml::emailThroughQml_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QVariantList>("masks");
    QTest::addColumn<QString>("readRecipients");
    QTest::addColumn<QString>("readMasks");
    // The last two columns are what the QML reads back after the save, joined with ";".
    QTest::newRow("plain") << "secret" << QStringList{"a@example.org", "b@example.org"} << QVariantList{3, 12}
                           << "a@example.org;b@example.org" << "3;12";
    // A quote and a backslash must survive JSON.stringify on the QML side and parsing in the
    // bridge.
    QTest::newRow("quote and backslash") << "a\"b\\c" << QStringList{"a@example.org"} << QVariantList{"7"}
                                         << "a@example.org" << "7";
    // Two recipients with one mask read back as "1;0": the test expects one mask per recipient, a
    // missing one as 0.
    QTest::newRow("control character and unicode") << QString::fromUtf8("密\tcode\n") << QStringList{"x@y.z", "w@v.u"}
                                                   << QVariantList{1} << "x@y.z;w@v.u" << "1;0";
}

void TestBridgeQml::emailThroughQml()
{
    QFETCH(QString, password);
    QFETCH(QStringList, recipients);
    QFETCH(QVariantList, masks);
    QFETCH(QString, readRecipients);
    QFETCH(QString, readMasks);
    QVERIFY(QMetaObject::invokeMethod(view->rootObject(), "saveEmail", Q_ARG(QVariant, password),
                                      Q_ARG(QVariant, recipients), Q_ARG(QVariant, masks)));
    QCOMPARE(rootProperty("password").toString(), password);
    QCOMPARE(rootProperty("recipients").toString(), readRecipients);
    QCOMPARE(rootProperty("masks").toString(), readMasks);
    // Saving through QML is expected to leave the stored port at 25.
    QCOMPARE(emailSettings.serverHostPort, QStringLiteral("25"));
}

void TestBridgeQml::moduleThroughQml()
{
    // Fills values[3] with "u3" and batMode with "bm", so the expected reply below shows which
    // entry each field came from.
    fillDeviceState();
    Masks m;
    // 0x0011 sets bits 0 and 4. The reply below lists only those two fields:
    // "#batvol!u3#batmode!bm".
    m.bat = 0x0011; // battery mode and voltage
    setMasks(m);
    setProtocol(QStringLiteral("1"));
    upsInfo.commState = CommOk;
    QVERIFY(QMetaObject::invokeMethod(view->rootObject(), "askModule", Q_ARG(QVariant, QStringLiteral("battery"))));
    QCOMPARE(rootProperty("moduleFlag").toString(), QStringLiteral("battery"));
    QCOMPARE(rootProperty("moduleText").toString(), QStringLiteral("#batvol!u3#batmode!bm"));
}

void TestBridgeQml::warningsAndClearThroughQml()
{
    // Two events, the later one with code 57. "Newest" is expected to be the 08:05 record with
    // that code's text.
    addEventRecord(EventItem{QDateTime(QDate(2026, 1, 15), QTime(8, 0)), 1});
    addEventRecord(EventItem{QDateTime(QDate(2026, 1, 15), QTime(8, 5)), 57});
    QObject *root = view->rootObject();
    QVERIFY(QMetaObject::invokeMethod(root, "getWarningDataSignal"));
    QCOMPARE(rootProperty("warningCount").toInt(), 2);
    QCOMPARE(rootProperty("newestWarning").toString(), QStringLiteral("2026-01-15 08:05 Communication failed"));

    // The alarm indicator is looked up by object name; it shows at full opacity until the clear.
    auto *alarm = root->findChild<QQuickItem *>(QStringLiteral("alarmRect"));
    QVERIFY(alarm);
    QCOMPARE(alarm->opacity(), 1.0);
    QVERIFY(QMetaObject::invokeMethod(root, "clearWarningSignal"));
    QCOMPARE(alarm->opacity(), 0.0);
    QVERIFY(rootProperty("alarmCleared").toBool());
    QVERIFY(QMetaObject::invokeMethod(root, "getWarningDataSignal"));
    // After the clear, a fresh request finds no warnings left.
    QCOMPARE(rootProperty("warningCount").toInt(), 0);
}

void TestBridgeQml::modemPortClashThroughQml_data()
{
    QTest::addColumn<QString>("devicePort");
    QTest::addColumn<QString>("modemPort");
    QTest::addColumn<bool>("clash");
    // "None" and empty never clash; only the same real port on both sides does.
    QTest::newRow("both None") << "None" << "None" << false;
    QTest::newRow("both empty") << "" << "" << false;
    QTest::newRow("same real port") << "ttyUSB0" << "ttyUSB0" << true;
    QTest::newRow("different ports") << "ttyUSB0" << "ttyS0" << false;
}

void TestBridgeQml::modemPortClashThroughQml()
{
    QFETCH(QString, devicePort);
    QFETCH(QString, modemPort);
    QFETCH(bool, clash);
    {
        // Written under the settings lock, as the bridge reads deviceSettings under it.
        QWriteLocker l(&settingsLock);
        deviceSettings.inverterSelectName = devicePort;
    }
    QVariant got;
    // portClashes is a QML function; its result comes back as a QVariant through Q_RETURN_ARG.
    QVERIFY(QMetaObject::invokeMethod(view->rootObject(), "portClashes", Q_RETURN_ARG(QVariant, got),
                                      Q_ARG(QVariant, modemPort)));
    QCOMPARE(got.toBool(), clash);
}

void TestBridgeQml::signalsAndSlotsInDeclaredOrder()
{
    // QML handlers name the parameters, and the window wires the slots by signature.
    const QStringList expectedSignals{
        "sigFlowState(runState,batState,load,input,pvPower,batPower)",
        "sigMainGenInfo(strMainGenInfo)",
        "sigACInfo(strACInfo)",
        "sigDeviceInfo(strDeviceInfo)",
        "sigBatInfo(strBatInfo)",
        "sigBypassInfo(strBypassInfo)",
        "sigOutputInfo(strOutputInfo)",
        "sigOtherInfo(strOtherInfo)",
        "sigPVInfo(strPVTInfo,strPVInfo)",
        "sigMainModuleInfo(strModuleFlag,strMainMInfo)",
        "sigChartDay(daystr)",
        "sigChartMonth(monthstr)",
        "sigChartYear(yearstr)",
        "sigChartTotal(totalstr)",
        "sigReport(strtype,strpage,dcount,strValue)",
        "sigAnalogDataRecord(strpage,dcount,strValue)",
        "sigEventDataRecord(strpage,dcount,strValue)",
        "sigSMSDataRecord(strpage,dcount,strValue)",
        "sigHistoryBusy(strtype)",
        "sigHistoryUnreadable(strtype,reason)",
        "emailGetSig(emailjson)",
        "sigQtSSMSSet(smsjson)",
        "sigQtSInverterM(invertermjson)",
        "sigComNameSig(comName)",
        "warningDataSig(strtest)",
        "clearAlarmSig()",
        "qmlobjectCom()",
        "siglang(lang)",
        "sigSysSet(sysjson)",
        "sigSMSState(smsjson)",
        "sigScheduleTime(scheTime)",
        "sigprotocol(strProtocol)",
        "sigSMSNumberRefused(number)",
        "sigSaveResult(setting,failure,warning)",
    };
    const QStringList expectedSlots{
        "handlegetChartData(QString)", "handleMainGenInfo()", "handleMainModuleData(QString)", "handleGetACInfo()", "handleGetBatInfo()",
        "handleGetBypassInfo()", "handleGetOtherInfo()", "handleGetOutputInfo()", "handleGetPVInfo()",
        "handleOperReportRecord(QString)", "handleReportRecord(QString)", "handleSetComConfig(QString)", "handleSetPublicPara(QString)", "handleSetEmail(QString)",
        "handleSetSMS(QString)", "handleGetEmailSet()", "handleGetSMSSet()", "handleWarningData()",
        "handleClearWarning()", "handleGetFlowState()", "handleGetLanguage()", "handleGetSystemSet()",
        "handleSendSMSTest(QString)", "handleGetSMSState()", "handleGetScheduleTime()", "handleGetProtocol()",
        "handleGetdeviceInfo()",
    };
    // Iterating from methodOffset() skips the methods inherited from QObject.
    const QMetaObject &mo = qmlobject::staticMetaObject;
    QStringList gotSignals, gotSlots;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() == QMetaMethod::Signal) {
            // Every parameter of every signal must be a QString; the failure message names the
            // signal.
            QVERIFY2(m.parameterTypes().count(QByteArray("QString")) == m.parameterCount(), m.methodSignature());
            // Built from parameter names rather than types, since the QML handlers refer to the
            // names.
            gotSignals << QString::fromLatin1(m.name() + '(' + m.parameterNames().join(',') + ')');
        } else if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Public) {
            gotSlots << QString::fromLatin1(m.methodSignature());
        }
    }
    QCOMPARE(gotSignals, expectedSignals);
    QCOMPARE(gotSlots, expectedSlots);
    // Every signal comes before every slot in the meta-object.
    QCOMPARE(mo.indexOfSignal("sigSaveResult(QString,QString,QString)") + 1, mo.indexOfSlot("handlegetChartData(QString)"));
}

// QTEST_MAIN creates the application object that the QQuickWidget needs; the moc include supplies
// this file's meta-object code.
QTEST_MAIN(TestBridgeQml)
#include "tst_bridgeqml.moc"
