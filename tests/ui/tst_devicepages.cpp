// The device settings, controls and schedule pages, and the SMS page's same-port check,
// in the real window with the program's own qml/ file: what the user types is checked as
// typed, nothing unstorable is sent, and a command that turns power off asks first.
#include "ui/mainwindow.h"

#include "core/base/clock.h"
#include "core/base/dialogs.h"
#include "core/base/helpers.h"
#include "core/files/historyfiles.h"
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/state/commandqueue.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "tests/history/historyfixture.h"
#include "tests/support/devsimprocess.h"
#include "tests/support/fullfolder.h"
#include "tests/support/qmlwindow.h"
#include "tests/support/quicktry.h"
#include "tests/support/recordingdialogs.h"
#include "tests/support/settingsfixture.h"
#include "tests/support/testenv.h"

#include <QSignalSpy>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>

#include <memory>

namespace {
const QString kProgramQml = QStringLiteral(KESTRAVA_SOURCE_DIR "/qml/qmlmain.qml");

// Types into a field as a user would: the text changes and textEdited fires.
bool type(const QString &name, const QString &text)
{
    QQuickItem *field = pageItem(name);
    if (!field)
        return false;
    field->setProperty("text", text);
    QMetaObject::invokeMethod(field, "textEdited");
    settle();
    return true;
}

// Changes a field as a user would: "#n" chooses entry n of a combo box, "[x]" flips a
// check box, any other text is typed into a text field. What the field then holds.
QVariant edit(QQuickItem *field, const QString &input)
{
    if (input.startsWith(QLatin1Char('#'))) {
        const int index = input.mid(1).toInt();
        field->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(field, "activated", Q_ARG(int, index));
    } else if (input == QLatin1String("[x]")) {
        field->setProperty("checked", !field->property("checked").toBool());
        QMetaObject::invokeMethod(field, "toggled");
    } else {
        field->setProperty("text", input);
        QMetaObject::invokeMethod(field, "textEdited");
    }
    settle();
    return field->property(input.startsWith(QLatin1Char('#')) ? "currentIndex"
                           : input == QLatin1String("[x]") ? "checked" : "text");
}

bool enabled(const QString &name)
{
    QQuickItem *i = pageItem(name);
    return i && i->isEnabled();
}

// A UPS whose settings block has been read, announcing the one-minute test, the
// countdown shutdown and the discharge depth.
void deviceReported()
{
    QWriteLocker l(&upsInfo.lock);
    upsInfo.supportFlags[0] = uint16_t((1 << 1) | (1 << 6) | (1 << 7));
    settingsValid = true;
}
} // namespace

class TestDevicePages : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pagesInBothLanguages_data();
    void pagesInBothLanguages();
    void connectionChecksAddress();
    void selfTestWaitsForDevice();
    void controlsFollowSupportAndConfirmPowerOff();
    void pendingShutdownStaysCancellable();
    void inverterTurnOffAsksFirst();
    void commandsThatCutProtectionAsk_data();
    void commandsThatCutProtectionAsk();
    void bypassSentApartFromReported();
    void nothingSentOnFreshFolder_data();
    void nothingSentOnFreshFolder();
    void scheduleSaysActionsInChinese();
    void hourBandsInWords();
    void devicePortClashShown();
    void dischargeDepthChecked();
    void unstoredControlSendsNothing_data();
    void unstoredControlSendsNothing();
    void unsyncedControlIsSentWithAWarning_data();
    void unsyncedControlIsSentWithAWarning();
    void scheduleChecksAsTyped();
    void smsPageRefusesDevicePort_data();
    void smsPageRefusesDevicePort();
    void smsPageShowsTestOutcome_data();
    void smsPageShowsTestOutcome();
    void smsPageShowsRefusedNumber();
    void smsModemColumnStaysPut();
    void scheduledShutdownReachesDevice();
    void commandNotSentShownOnPages_data();
    void commandNotSentShownOnPages();
    void livePagesOfEachFamily_data();
    void livePagesOfEachFamily();
    void typedValuesOutliveALookElsewhere_data();
    void typedValuesOutliveALookElsewhere();
    void storedChangesReachUntouchedFieldsOnly();
    void unavailableSettingsSayWhy();
    void longWarningLinesWrap();

private:
    // Shown, for the screenshots; the other cases need no window on screen.
    void openWindow(bool shown = false);

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<MainWindow> window;
    RecordingDialogs answers;
};

void TestDevicePages::init()
{
    env = std::make_unique<TestEnv>(QDateTime(QDate(2026, 3, 4), QTime(10, 15)));
    loadAllSettings();
    setSerialPortLister([] {
        return QList<SerialPortEntry>{{QStringLiteral("/dev/ttyS0"), QStringLiteral("ttyS0")},
                                      {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("ttyUSB0")}};
    });
    answers = RecordingDialogs();
    answers.boxAnswer = RecordingDialogs::Close;
    setDialogs(&answers);
}

void TestDevicePages::cleanup()
{
    window.reset();
    setDialogs(nullptr);
    setSerialPortLister({});
    env.reset();
}

void TestDevicePages::openWindow(bool shown)
{
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    if (shown) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The pages come into view, and fill their fields, once the window has started.
    QVERIFY(waitForStart());
}

void TestDevicePages::pagesInBothLanguages_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("reported");
    QTest::newRow("English, device not read") << "1" << false;
    QTest::newRow("English, device read") << "1" << true;
    QTest::newRow("Chinese, device read") << "0" << true;
}

void TestDevicePages::pagesInBothLanguages()
{
    QFETCH(QString, lang);
    QFETCH(bool, reported);
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    if (reported)
        deviceReported();
    QmlWarningRecorder warnings;
    openWindow(true);
    for (const char *page : {"devsettings", "controls", "schedule", "sms", "email", "system"}) {
        showPage(QLatin1String(page));
        // Every check message once, too.
        type(QStringLiteral("slaveAddress"), QStringLiteral("0"));
        type(QStringLiteral("testTime"), QStringLiteral("x"));
        type(QStringLiteral("dischargeDepth"), QStringLiteral("x"));
        type(QStringLiteral("shutdown_0"), QStringLiteral("x"));
        type(QStringLiteral("specialTime_0"), QStringLiteral("2026-02-30 10:00"));
        type(QStringLiteral("specialTime_1"), QStringLiteral("x"));
        savePageShot(QStringLiteral("%1-%2").arg(QLatin1String(page), lang));
    }
    // The forms of the report times, in the window's language.
    const bool zh = lang == QLatin1String("0");
    QCOMPARE(pageItem(QStringLiteral("dayTimeHint"))->property("text").toString(), zh ? QStringLiteral("时:分") : QStringLiteral("hh:mm"));
    QCOMPARE(pageItem(QStringLiteral("monthTimeHint"))->property("text").toString(),
             zh ? QStringLiteral("日 时:分") : QStringLiteral("day hh:mm"));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestDevicePages::connectionChecksAddress()
{
    openWindow();
    showPage(QStringLiteral("devsettings"));
    QCOMPARE(pageItem(QStringLiteral("slaveAddress"))->property("text").toString(), QStringLiteral("1"));
    QCOMPARE(pageItem(QStringLiteral("devicePort"))->property("count").toInt(), 3); // two ports and "None"

    for (const char *bad : {"0", "248", "1x", "", "-1"}) {
        QVERIFY(type(QStringLiteral("slaveAddress"), QLatin1String(bad)));
        QVERIFY2(!enabled(QStringLiteral("saveConnection")), bad);
        QVERIFY(!pageItem(QStringLiteral("connectionProblem"))->property("text").toString().isEmpty());
    }
    QVERIFY(type(QStringLiteral("slaveAddress"), QStringLiteral("17")));
    pageItem(QStringLiteral("deviceFamily"))->setProperty("currentIndex", 2); // inverter
    pageItem(QStringLiteral("portType"))->setProperty("currentIndex", 0);     // serial
    pageItem(QStringLiteral("devicePort"))->setProperty("editText", QStringLiteral("ttyUSB0"));
    settle();
    QVERIFY(click(QStringLiteral("saveConnection")));
    QReadLocker l(&settingsLock);
    QCOMPARE(deviceSettings.comProtocol, QStringLiteral("3"));
    QCOMPARE(deviceSettings.comAddr, QStringLiteral("17"));
    QCOMPARE(deviceSettings.inverterSelectName, QStringLiteral("ttyUSB0"));
}

void TestDevicePages::selfTestWaitsForDevice()
{
    openWindow();
    showPage(QStringLiteral("devsettings"));
    QVERIFY(!enabled(QStringLiteral("saveSelfTest")));

    deviceReported();
    showPage(QStringLiteral("overview"));
    showPage(QStringLiteral("devsettings"));
    QCOMPARE(pageItem(QStringLiteral("testTime"))->property("text").toString(), QStringLiteral("08:00"));
    QVERIFY(type(QStringLiteral("testTime"), QStringLiteral("9:30")));
    QVERIFY(!enabled(QStringLiteral("saveSelfTest")));
    QVERIFY(type(QStringLiteral("testTime"), QStringLiteral("09:30")));
    pageItem(QStringLiteral("testInterval"))->setProperty("currentIndex", 1); // weekly
    pageItem(QStringLiteral("testWeekday"))->setProperty("currentIndex", 4);  // Friday
    settle();
    QVERIFY(click(QStringLiteral("saveSelfTest")));
    QReadLocker l(&settingsLock);
    QCOMPARE(deviceSettings.testInterval, QStringLiteral("1"));
    QCOMPARE(deviceSettings.testTimePerWeek, QStringLiteral("5"));
    QCOMPARE(deviceSettings.strNextTestTime, QStringLiteral("2026-03-06 09:30"));
}

void TestDevicePages::controlsFollowSupportAndConfirmPowerOff()
{
    openWindow();
    showPage(QStringLiteral("controls"));
    QVERIFY(!enabled(QStringLiteral("control_selfTest1Min")));

    deviceReported();
    showPage(QStringLiteral("overview"));
    showPage(QStringLiteral("controls"));
    QVERIFY(enabled(QStringLiteral("control_selfTest1Min")));
    QVERIFY(!enabled(QStringLiteral("control_dischargeLow")));
    QVERIFY(!enabled(QStringLiteral("control_cancelShutdown")));
    QVERIFY(click(QStringLiteral("control_selfTest1Min")));
    QCOMPARE(queuedWords(), QStringList{QStringLiteral("selfTest1Min")});
    // Sent with no link: the device may never have taken it.
    QCOMPARE(pageItem(QStringLiteral("lastSent"))->property("text").toString(),
             QStringLiteral("Sent to the device's queue: One-minute test (sent while the link was down: the device may not have taken it)"));

    // The countdown shutdown takes its time with it; an unstorable one is not sent.
    QVERIFY(type(QStringLiteral("countdownTime"), QStringLiteral("70000")));
    QVERIFY(!enabled(QStringLiteral("control_countdownOffInverter")));
    QVERIFY(type(QStringLiteral("countdownTime"), QStringLiteral("30")));
    QVERIFY(click(QStringLiteral("control_countdownOffInverter")));
    QObject *confirm = findObject(QStringLiteral("confirmPowerOff"));
    QVERIFY(confirm);
    QVERIFY(confirm->property("opened").toBool() || confirm->property("visible").toBool());
    QCOMPARE(queuedWords(), QStringList{QStringLiteral("selfTest1Min")}); // nothing until confirmed
    QMetaObject::invokeMethod(confirm, "reject");
    settle();
    QCOMPARE(queuedWords(), QStringList{QStringLiteral("selfTest1Min")});

    QVERIFY(click(QStringLiteral("control_countdownOffInverter")));
    QMetaObject::invokeMethod(confirm, "accept");
    settle();
    QCOMPARE(queuedWords(), (QStringList{QStringLiteral("selfTest1Min"), QStringLiteral("countdownOffInverter")}));
    QReadLocker l(&settingsLock);
    QCOMPARE(deviceSettings.countdownOffITime, QStringLiteral("30"));
}

void TestDevicePages::pendingShutdownStaysCancellable()
{
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[0] = uint16_t((1 << 5) | (1 << 7) | (1 << 8) | (1 << 14)); // the on/off set
        settingsValid = true;
    }
    QString reported;
    {
        QReadLocker l(&settingsLock);
        reported = deviceSettings.countdownOffITime;
    }
    QVERIFY(!reported.isEmpty());
    QmlWarningRecorder warnings;
    openWindow(true);
    showPage(QStringLiteral("controls"));
    QQuickItem *countdown = pageItem(QStringLiteral("countdownTime"));
    QVERIFY(countdown && countdown->isEnabled());

    // Emptied to type anew: not marked yet, and the words that need no countdown go out.
    countdown->forceActiveFocus();
    QVERIFY(type(QStringLiteral("countdownTime"), QString()));
    QVERIFY(!countdown->property("marked").toBool());
    auto problem = [] {
        QQuickItem *line = pageItem(QStringLiteral("countdownProblem"));
        return line ? line->property("text").toString() : QStringLiteral("<no problem line>");
    };
    QCOMPARE(problem(), QString());
    for (const char *word : {"control_cancelShutdown", "control_startupInverter", "control_delayOnInverter"})
        QVERIFY2(enabled(QLatin1String(word)), word);
    pageItem(QStringLiteral("control_cancelShutdown"))->forceActiveFocus();
    sendKey(Qt::Key_Return);
    QCOMPARE(queuedWords(), QStringList{QStringLiteral("cancelShutdown")});
    {
        QReadLocker l(&settingsLock);
        QCOMPARE(deviceSettings.countdownOffITime, reported); // the device's time, not the empty field
    }

    // The word that needs the countdown is tried: the field is marked and takes the keyboard.
    QQuickItem *shutdown = pageItem(QStringLiteral("control_countdownOffInverter"));
    QVERIFY(shutdown && shutdown->isEnabled());
    shutdown->forceActiveFocus();
    sendKey(Qt::Key_Return);
    QVERIFY(!pageItem(QStringLiteral("confirmPowerOff"))->isVisible());
    QCOMPARE(queuedWords(), QStringList{QStringLiteral("cancelShutdown")});
    QVERIFY(countdown->property("marked").toBool());
    QCOMPARE(focusedItem(), countdown);
    QVERIFY(!problem().isEmpty());
    // Said once, in the line under its own field, above the next one: no note floats over
    // the cards beside them, and none reads as the delay's.
    QCOMPARE(findObject(QStringLiteral("countdownTimeTip")), nullptr);
    savePageShot(QStringLiteral("controls-countdown-missing"));
    const QRectF line = pageItem(QStringLiteral("countdownProblem"))->mapRectToScene(
        pageItem(QStringLiteral("countdownProblem"))->boundingRect());
    const QRectF delayField = pageItem(QStringLiteral("delayTime"))->mapRectToScene(
        pageItem(QStringLiteral("delayTime"))->boundingRect());
    const QRectF countdownField = countdown->mapRectToScene(countdown->boundingRect());
    QVERIFY2(line.top() >= countdownField.bottom() - 0.5 && line.bottom() <= delayField.top() + 0.5,
             qPrintable(QStringLiteral("countdown %1-%2, its line %3-%4, delay from %5")
                            .arg(countdownField.top()).arg(countdownField.bottom()).arg(line.top()).arg(line.bottom())
                            .arg(delayField.top())));
    QVERIFY(!pageItem(QStringLiteral("delayProblem"))->isVisible());

    // A time out of range holds up its own word only, marked as typed.
    sendKey(Qt::Key_9);
    QVERIFY(!countdown->property("marked").toBool());
    QVERIFY(type(QStringLiteral("countdownTime"), QStringLiteral("70000")));
    QVERIFY(countdown->property("marked").toBool());
    QVERIFY(!enabled(QStringLiteral("control_countdownOffInverter")));
    QVERIFY(enabled(QStringLiteral("control_cancelShutdown")));
    QVERIFY(enabled(QStringLiteral("control_startupInverter")));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestDevicePages::inverterTurnOffAsksFirst()
{
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comProtocol = QStringLiteral("3");
    }
    deviceReported();
    openWindow();
    showPage(QStringLiteral("controls"));
    // The inverter offers its fixed set, whatever the support bits say.
    QVERIFY(enabled(QStringLiteral("control_cancelAlarmVoice")));
    QVERIFY(!pageItem(QStringLiteral("control_countdownOffInverter")));
    QVERIFY(click(QStringLiteral("control_turnOffInverter")));
    QObject *confirm = findObject(QStringLiteral("confirmPowerOff"));
    QVERIFY(confirm && confirm->property("visible").toBool());
    QCOMPARE(queuedWords(), QStringList());
    QMetaObject::invokeMethod(confirm, "accept");
    settle();
    QCOMPARE(queuedWords(), QStringList{QStringLiteral("turnOffInverter")});
    // Turning on needs no question.
    QVERIFY(click(QStringLiteral("control_turnOnInverter")));
    QCOMPARE(queuedWords(), (QStringList{QStringLiteral("turnOffInverter"), QStringLiteral("turnOnInverter")}));
}

void TestDevicePages::commandsThatCutProtectionAsk_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("supportBit"); // of word 0; the inverter offers its set whatever they say
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("says"); // in the question: what happens
    QTest::newRow("deep discharge") << "0" << 2 << "control_dischargeLow" << "dischargeLow" << "low-voltage limit";
    QTest::newRow("bypass on") << "1" << 3 << "bypassOn" << "OnBypassSwitch" << "without the device's protection";
    QTest::newRow("countdown shutdown") << "0" << 7 << "control_countdownOffInverter" << "countdownOffInverter"
                                        << "goes off 10 min after";
    QTest::newRow("inverter off") << "3" << 0 << "control_turnOffInverter" << "turnOffInverter" << "goes off as soon as";
}

void TestDevicePages::commandsThatCutProtectionAsk()
{
    QFETCH(QString, protocol);
    QFETCH(int, supportBit);
    QFETCH(QString, button);
    QFETCH(QString, word);
    QFETCH(QString, says);
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comProtocol = protocol;
    }
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[0] = uint16_t(1 << supportBit);
        settingsValid = true;
    }
    QmlWarningRecorder warnings;
    openWindow(true);
    showPage(QStringLiteral("controls"));
    QQuickItem *question = pageItem(QStringLiteral("confirmPowerOff"));
    QVERIFY(question);

    // From the keyboard: Enter on the button asks, Esc cancels, nothing is queued.
    QQuickItem *opener = pageItem(button);
    QVERIFY(opener && opener->isEnabled());
    opener->forceActiveFocus();
    sendKey(Qt::Key_Return);
    QVERIFY(question->isVisible());
    QCOMPARE(queuedWords(), QStringList());
    // It looks a warning, and Cancel has the keyboard.
    QVERIFY(pageItem(QStringLiteral("confirmPowerOffSign"))->isVisible());
    QCOMPARE(focusedItem()->objectName(), QStringLiteral("cancelCommand"));
    const QString text = pageItem(QStringLiteral("confirmPowerOffText"))->property("text").toString();
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("within a few seconds")), qPrintable(text));
    savePageShot(QStringLiteral("controls-question-%1").arg(word));
    sendKey(Qt::Key_Escape);
    QVERIFY(!question->isVisible());
    QCOMPARE(queuedWords(), QStringList());
    QCOMPARE(focusedItem(), opener);

    // Answered yes: the word goes out, once.
    QVERIFY(click(button));
    QCOMPARE(queuedWords(), QStringList());
    QVERIFY(click(QStringLiteral("confirmCommand")));
    QCOMPARE(queuedWords(), QStringList{word});
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestDevicePages::bypassSentApartFromReported()
{
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comProtocol = QStringLiteral("1");
        deviceSettings.manBypassSwitch = QStringLiteral("0"); // "on", also where nothing was sent
    }
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[0] = uint16_t(1 << 3);
        settingsValid = true;
        upsInfo.statusMaskHi = 0xffff;
        upsInfo.statusBits[19] = 0; // but the device is not on bypass
    }
    upsInfo.commState = CommOk;
    openWindow();
    window->mainTimer();
    showPage(QStringLiteral("controls"));
    auto shown = [](const char *name) { return pageItem(QLatin1String(name))->property("text").toString(); };
    QVERIFY(!pageItem(QStringLiteral("bypassSent"))->isVisible());
    QCOMPARE(shown("bypassReported"), QStringLiteral("Not on bypass"));

    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.statusBits[19] = 1;
    }
    window->mainTimer();
    settle();
    QCOMPARE(shown("bypassReported"), QStringLiteral("On bypass"));

    // Leaving the bypass asks nothing: it gives the protection back.
    QVERIFY(click(QStringLiteral("bypassOff")));
    QCOMPARE(queuedWords(), QStringList{QStringLiteral("OffBypassSwitch")});
    QCOMPARE(shown("bypassSent"), QStringLiteral("Leave bypass"));
    QCOMPARE(shown("lastSent"), QStringLiteral("Sent to the device's queue: Leave bypass"));

    upsInfo.commState = CommLost;
    window->mainTimer();
    settle();
    QCOMPARE(shown("bypassReported"), QStringLiteral("Not known: no link to the device"));
}

void TestDevicePages::nothingSentOnFreshFolder_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("single-phase UPS") << "1";
    QTest::newRow("inverter") << "3";
}

void TestDevicePages::nothingSentOnFreshFolder()
{
    // The folder's defaults, as after installing: the stored bypass setting reads "on".
    QFETCH(QString, protocol);
    const bool inverter = protocol == QLatin1String("3");
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comProtocol = protocol;
        QCOMPARE(deviceSettings.manBypassSwitch, QStringLiteral("0"));
    }
    {
        QWriteLocker l(&upsInfo.lock);
        // The inverter announces nothing: its words stay zero.
        if (!inverter) {
            upsInfo.supportFlags[0] = uint16_t((1 << 1) | (1 << 3) | (1 << 6)); // test, bypass, depth
            upsInfo.supportFlags[1] = uint16_t(1 << 14);                         // the grid hour bands
        }
        upsInfo.inverterMode = 1;
        upsInfo.statusMaskHi = 0xffff;
        settingsValid = true;
    }
    upsInfo.commState = CommOk;
    QmlWarningRecorder warnings;
    openWindow(true);
    window->mainTimer();
    showPage(QStringLiteral("controls"));
    auto shown = [](const char *name) { return pageItem(QLatin1String(name))->property("text").toString(); };
    auto visible = [](const char *name) { return pageItem(QLatin1String(name))->isVisible(); };
    QVERIFY(!visible("bypassSent"));
    QVERIFY(!visible("lastSent"));
    savePageShot(QStringLiteral("controls-fresh-%1").arg(protocol));
    if (inverter) {
        QVERIFY(!enabled(QStringLiteral("bypassOn")));
        // The inverter reports no working mode: the page claims none.
        QCOMPARE(pageItem(QStringLiteral("workingMode"))->property("title").toString(), QStringLiteral("Working mode"));
        QVERIFY(visible("workingModeUnreported"));
        QCOMPARE(shown("workingModeUnreported"), QStringLiteral("The device reports: Not reported by this device"));
        // Grey, and says why, as the other cards do.
        QVERIFY(!pageItem(QStringLiteral("workingMode"))->isEnabled());
        QVERIFY(visible("modeUnavailable"));
        QCOMPARE(shown("modeUnavailable"), QStringLiteral("This device does not offer this setting."));
        QVERIFY(click(QStringLiteral("control_cancelAlarmVoice")));
        QCOMPARE(shown("lastSent"), QStringLiteral("Sent to the device's queue: Silence the alarm"));
    } else {
        QCOMPARE(pageItem(QStringLiteral("workingMode"))->property("title").toString(), QStringLiteral("Working mode: Grid"));
        QVERIFY(!visible("workingModeStale"));
        QVERIFY(!visible("modeUnavailable"));
        // Confirmed, the bypass is acknowledged as every other word.
        QVERIFY(click(QStringLiteral("bypassOn")));
        QVERIFY(click(QStringLiteral("confirmCommand")));
        QCOMPARE(queuedWords(), QStringList{QStringLiteral("OnBypassSwitch")});
        QCOMPARE(shown("bypassSent"), QStringLiteral("Switch to bypass"));
        QCOMPARE(shown("lastSent"), QStringLiteral("Sent to the device's queue: Switch to bypass"));
        QVERIFY(type(QStringLiteral("dischargeDepth"), QStringLiteral("1.7")));
        QVERIFY(click(QStringLiteral("applyDepth")));
        QCOMPARE(shown("lastSent"), QStringLiteral("Sent to the device's queue: Discharge depth 1.70 V"));
    }

    // The link goes: what was sent and the mode are from before it; the columns stay put.
    auto columns = [] {
        waitForLayout();
        QList<QRectF> out;
        for (const char *name : {"controlsLeftColumn", "controlsRightColumn"}) {
            QQuickItem *column = pageItem(QLatin1String(name));
            out << (column ? column->mapRectToScene(column->boundingRect()) : QRectF());
        }
        return out;
    };
    const QList<QRectF> linked = columns();
    QVERIFY(quickenRefresh(QStringLiteral("controlsPage")));
    // As the device thread leaves it: the settings are read anew once the link is back.
    upsInfo.commState = CommLost;
    settingsValid = false;
    window->mainTimer();
    QVERIFY(waitForRefreshes(QStringLiteral("controlsPage")));
    QCOMPARE(columns().at(0).x(), linked.at(0).x());
    QCOMPARE(columns().at(0).width(), linked.at(0).width());
    QCOMPARE(columns().at(1).x(), linked.at(1).x());
    QCOMPARE(columns().at(1).width(), linked.at(1).width());
    QVERIFY2(shown("lastSent").endsWith(QLatin1String(" (before the link was lost)")), qPrintable(shown("lastSent")));
    if (!inverter) {
        QCOMPARE(pageItem(QStringLiteral("workingMode"))->property("title").toString(), QStringLiteral("Working mode: Grid"));
        QVERIFY(visible("workingModeStale"));
        QVERIFY(!visible("workingModeUnreported"));
    } else {
        QCOMPARE(pageItem(QStringLiteral("workingMode"))->property("title").toString(), QStringLiteral("Working mode"));
        QVERIFY(!visible("workingModeStale"));
    }
    savePageShot(QStringLiteral("controls-link-lost-%1").arg(protocol));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestDevicePages::scheduleSaysActionsInChinese()
{
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = QStringLiteral("0");
    }
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.statusMaskHi = 0xffff;
        upsInfo.statusBits[18] = 1; // the device is shut down
    }
    upsInfo.commState = CommOk;
    QmlWarningRecorder warnings;
    openWindow(true);
    window->mainTimer();
    showPage(QStringLiteral("schedule"));
    auto shown = [](const QString &name, const char *property = "text") {
        QQuickItem *i = pageItem(name);
        return i ? i->property(property).toString() : QStringLiteral("<no %1>").arg(name);
    };
    // What the schedule does is an action; what the header reports is a state.
    QCOMPARE(shown(QStringLiteral("shutdownHeading")), QStringLiteral("关机"));
    QCOMPARE(shown(QStringLiteral("startupHeading")), QStringLiteral("开机"));
    for (int task = 0; task < 7; ++task)
        QCOMPARE(shown(QStringLiteral("specialType_%1").arg(task), "displayText"), QStringLiteral("关机"));
    QCOMPARE(shown(QStringLiteral("headerStatusText")), QStringLiteral("已关机"));
    savePageShot(QStringLiteral("schedule-zh"));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestDevicePages::hourBandsInWords()
{
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[1] = uint16_t(1 << 14); // the mode-1 bands (bit 30)
        settingsValid = true;
        upsInfo.inverterMode = 1;
        upsInfo.gridHourBands[0] = 255;
        upsInfo.gridHourBands[1] = 0;
        upsInfo.gridHourBands[2] = 0x31; // hours 16, 20 and 21
    }
    openWindow(true);
    showPage(QStringLiteral("controls"));
    auto shown = [](const char *name) { return pageItem(QLatin1String(name))->property("text").toString(); };
    QCOMPARE(shown("bandText0"), QStringLiteral("every hour"));
    QCOMPARE(shown("bandText1"), QStringLiteral("no hour"));
    QCOMPARE(shown("bandText2"), QStringLiteral("16 h, 20–21 h"));

    QSignalSpy sent(declarativeView->rootObject(), SIGNAL(setinvertermSignal(QString)));
    QVERIFY(click(QStringLiteral("hour_9")));
    QVERIFY(click(QStringLiteral("hour_16")));
    QCOMPARE(shown("bandText1"), QStringLiteral("9 h"));
    QCOMPARE(shown("bandText2"), QStringLiteral("20–21 h"));
    QVERIFY(click(QStringLiteral("applyMode")));
    QCOMPARE(sent.size(), 1);
    QVERIFY2(sent.at(0).at(0).toString().contains(QStringLiteral("255#2#48")), qPrintable(sent.at(0).at(0).toString()));
    QCOMPARE(queuedWords(), (QStringList{QStringLiteral("hour0-7"), QStringLiteral("hour8-15"), QStringLiteral("hour16-23")}));

    // In Chinese, the hour is said in Chinese too.
    QVERIFY(click(QStringLiteral("hour_16")));
    QMetaObject::invokeMethod(declarativeView->rootContext()->contextProperty(QStringLiteral("qmlobject")).value<QObject *>(),
                              "siglang", Q_ARG(QString, QStringLiteral("0")));
    settle();
    QCOMPARE(shown("bandText1"), QStringLiteral("9 时"));
    QCOMPARE(shown("bandText2"), QStringLiteral("16 时、20–21 时"));
    savePageShot(QStringLiteral("controls-hour-bands-0"));
}

void TestDevicePages::devicePortClashShown()
{
    {
        QWriteLocker l(&settingsLock);
        smsSettings.SMSSelectName = QStringLiteral("ttyUSB0");
    }
    openWindow();
    showPage(QStringLiteral("devsettings"));
    QVERIFY(!pageItem(QStringLiteral("portClash"))->isVisible());
    pageItem(QStringLiteral("devicePort"))->setProperty("editText", QStringLiteral("ttyUSB0"));
    QVERIFY(click(QStringLiteral("saveConnection")));
    QVERIFY(pageItem(QStringLiteral("portClash"))->isVisible());
    // Stored all the same: the user may be about to move the modem.
    QReadLocker l(&settingsLock);
    QCOMPARE(deviceSettings.inverterSelectName, QStringLiteral("ttyUSB0"));
}

void TestDevicePages::dischargeDepthChecked()
{
    deviceReported();
    openWindow();
    showPage(QStringLiteral("controls"));
    QCOMPARE(pageItem(QStringLiteral("dischargeDepth"))->property("text").toString(), QStringLiteral("1.85"));
    for (const char *bad : {"1.855", "abc", "", "700", "-1"}) {
        QVERIFY(type(QStringLiteral("dischargeDepth"), QLatin1String(bad)));
        QVERIFY2(!enabled(QStringLiteral("applyDepth")), bad);
    }
    QVERIFY(type(QStringLiteral("dischargeDepth"), QStringLiteral("1.7")));
    QVERIFY(click(QStringLiteral("applyDepth")));
    QCOMPARE(queuedWords(), QStringList{QStringLiteral("depthDischarge")});
    QReadLocker l(&settingsLock);
    QCOMPARE(deviceSettings.depthDischarge, 1.7);
}

void TestDevicePages::unstoredControlSendsNothing_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("button"); // what the user clicks; a depth is typed first
    QTest::addColumn<QString>("expected");
    const QString english = QStringLiteral("Not saved: cannot write param.ini: the disk is full. Nothing was sent to the "
                                           "device; the previous settings stay in force.");
    QTest::newRow("discharge depth") << "1" << "applyDepth" << english;
    QTest::newRow("leave bypass") << "1" << "bypassOff" << english;
    QTest::newRow("one-minute test") << "1" << "control_selfTest1Min" << english;
    QTest::newRow("discharge depth, Chinese")
        << "0" << "applyDepth" << QString::fromUtf8("未保存：无法写入 param.ini：磁盘已满。没有向设备发送任何命令，之前的设置仍然有效。");
}

// A control whose setting the disk does not take goes nowhere: the page says so, and does
// not claim it was sent.
void TestDevicePages::unstoredControlSendsNothing()
{
    QFETCH(QString, lang);
    QFETCH(QString, button);
    QFETCH(QString, expected);
    FullFolder folder;
    if (!folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    loadSettingsIn(lang, [] { deviceSettings.comProtocol = QStringLiteral("0"); });
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[0] = uint16_t((1 << 1) | (1 << 3) | (1 << 6)); // test, bypass, depth
        settingsValid = true;
    }
    openWindow();
    showPage(QStringLiteral("controls"));
    QVERIFY(folder.fill());
    if (button == QLatin1String("applyDepth"))
        QVERIFY(type(QStringLiteral("dischargeDepth"), QStringLiteral("43.21")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write")));
    QVERIFY(click(button));
    QCOMPARE(pageItem(QStringLiteral("controlsSaveFailure"))->property("text").toString(), expected);
    QVERIFY(queuedWords().isEmpty());
    QVERIFY(!pageItem(QStringLiteral("lastSent"))->isVisible());
    QVERIFY(!pageItem(QStringLiteral("bypassSent"))->isVisible());
    // What was typed stays for another try.
    if (button == QLatin1String("applyDepth"))
        QCOMPARE(pageItem(QStringLiteral("dischargeDepth"))->property("text").toString(), QStringLiteral("43.21"));
    QReadLocker l(&settingsLock);
    QCOMPARE(deviceSettings.depthDischarge, 1.85);
    QCOMPARE(deviceSettings.manBypassSwitch, QStringLiteral("0"));
}

void TestDevicePages::unsyncedControlIsSentWithAWarning_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English") << "1"
                             << "Saved and sent to the device: cannot write param.ini: Input/output error; the new "
                                "settings are in force, but may not survive a power cut.";
    QTest::newRow("Chinese") << "0"
                             << QString::fromUtf8("已保存并已发送到设备：无法写入 param.ini：Input/output error；"
                                                  "新设置已生效，但断电后可能丢失。");
}

// A control whose file went into place while its folder's sync failed is stored: the page
// says it was saved and sent, with the warning, and the word goes to the device.
void TestDevicePages::unsyncedControlIsSentWithAWarning()
{
    QFETCH(QString, lang);
    QFETCH(QString, expected);
    loadSettingsIn(lang, [] { deviceSettings.comProtocol = QStringLiteral("0"); });
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[0] = uint16_t(1 << 6); // depth
        settingsValid = true;
    }
    openWindow();
    showPage(QStringLiteral("controls"));
    QVERIFY(type(QStringLiteral("dischargeDepth"), QStringLiteral("43.21")));
    setFolderSyncHook([](const QString &) { return false; });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("may not survive a power cut")));
    QVERIFY(click(QStringLiteral("applyDepth")));
    QCOMPARE(pageItem(QStringLiteral("controlsSaveFailure"))->property("text").toString(), expected);
    QCOMPARE(queuedWords(), QStringList{"depthDischarge"});
    QReadLocker l(&settingsLock);
    QCOMPARE(deviceSettings.depthDischarge, 43.21);
}

void TestDevicePages::scheduleChecksAsTyped()
{
    openWindow();
    showPage(QStringLiteral("schedule"));
    QVERIFY(enabled(QStringLiteral("saveSchedule")));
    const struct { const char *field, *text; } bad[] = {
        {"shutdown_0", "22:3"}, {"boot_6", "24:00"}, {"specialTime_2", "2026-02-30 10:00"},
        {"specialTime_3", "2026-03-05"}, {"leadTime", "-5"}, {"leadTime", "five"}};
    for (const auto &b : bad) {
        QVERIFY(type(QLatin1String(b.field), QLatin1String(b.text)));
        QVERIFY2(!enabled(QStringLiteral("saveSchedule")), b.text);
        QVERIFY(!pageItem(QStringLiteral("scheduleProblem"))->property("text").toString().isEmpty());
        // Cleared again: an empty time is an entry that is off.
        QVERIFY(type(QLatin1String(b.field), QLatin1String(b.field) == QLatin1String("leadTime") ? "5" : ""));
    }
    QVERIFY(enabled(QStringLiteral("saveSchedule")));
    QVERIFY(type(QStringLiteral("shutdown_0"), QStringLiteral("22:30"))); // Monday
    QVERIFY(type(QStringLiteral("boot_6"), QStringLiteral("07:00")));     // Sunday
    QVERIFY(type(QStringLiteral("specialTime_0"), QStringLiteral("2026-03-04 18:00")));
    QVERIFY(click(QStringLiteral("saveSchedule")));
    QCOMPARE(pageItem(QStringLiteral("nextShutdown"))->property("text").toString(), QStringLiteral("2026-03-04 18:00"));
    QCOMPARE(pageItem(QStringLiteral("nextStartup"))->property("text").toString(), QStringLiteral("2026-03-08 07:00"));
    QReadLocker l(&scheduleListLock);
    QCOMPARE(scheduleList.size(), 21);
    QCOMPARE(scheduleList.at(0).tasktime, QStringLiteral("2026-03-09 22:30"));
    QCOMPARE(scheduleList.at(13).tasktime, QStringLiteral("2026-03-08 07:00"));
    QCOMPARE(scheduleList.at(14).tasktype, QStringLiteral("shutdown"));
    QCOMPARE(scheduleList.at(14).taskfreq, QStringLiteral("0"));
    QCOMPARE(preAlarm, QStringLiteral("5"));
}

void TestDevicePages::smsPageRefusesDevicePort_data()
{
    QTest::addColumn<QString>("deviceShown"); // the device port as the page is shown
    QTest::addColumn<QString>("deviceSaved"); // and as the user saves
    QTest::addColumn<QString>("modemPort");
    QTest::addColumn<bool>("clash");
    QTest::newRow("the device port") << "ttyUSB0" << "ttyUSB0" << "ttyUSB0" << true;
    QTest::newRow("device moved to it since shown") << "ttyS0" << "ttyUSB0" << "ttyUSB0" << true;
    QTest::newRow("another port") << "ttyUSB0" << "ttyUSB0" << "ttyS0" << false;
    QTest::newRow("device moved away since shown") << "ttyS0" << "ttyUSB0" << "ttyS0" << false;
    QTest::newRow("neither has a port") << "None" << "None" << "None" << false;
}

void TestDevicePages::smsPageRefusesDevicePort()
{
    QFETCH(QString, deviceShown);
    QFETCH(QString, deviceSaved);
    QFETCH(QString, modemPort);
    QFETCH(bool, clash);
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.inverterSelectName = deviceShown;
    }
    openWindow();
    showPage(QStringLiteral("sms"));
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.inverterSelectName = deviceSaved;
    }
    pageItem(QStringLiteral("modemPort"))->setProperty("editText", modemPort);
    QVERIFY(click(QStringLiteral("saveSms")));
    QCOMPARE(answers.boxes.size(), clash ? 1 : 0);
    if (clash)
        QVERIFY(answers.texts().first().contains(QStringLiteral("can't be same")));
    QReadLocker l(&settingsLock);
    QCOMPARE(smsSettings.SMSSelectName, clash ? QStringLiteral("None") : modemPort);
}

// Recipients come and go on the left, and the title says the page holds unsaved changes:
// the modem column on the right stays where it is, as wide as it was, in either language.
void TestDevicePages::smsModemColumnStaysPut()
{
    for (const char *lang : {"1", "0"}) {
        {
            QWriteLocker l(&settingsLock);
            systemSettings.lang = QLatin1String(lang);
        }
        openWindow(true);
        showPage(QStringLiteral("sms"));
        auto place = [] {
            waitForLayout();
            QQuickItem *column = pageItem(QStringLiteral("smsModemColumn"));
            return column ? column->mapRectToScene(column->boundingRect()) : QRectF();
        };
        const QRectF before = place();
        QVERIFY(before.width() > 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(click(QStringLiteral("addPhone")));
            settle();
            QVERIFY(type(QStringLiteral("phone_%1").arg(i), QStringLiteral("+861380000000%1").arg(i)));
        }
        QCOMPARE(place(), before);
        savePageShot(QStringLiteral("sms-three-recipients-") + QLatin1String(qstrcmp(lang, "0") == 0 ? "zh" : "en"));
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TestDevicePages::smsPageShowsTestOutcome_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("modemOutcome"); // TestSmsState the modem gives; None: the thread decides
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no modem port chosen")
        << "1" << int(TestSmsState::None) << "" << "Test SMS not sent: No modem port is chosen";
    QTest::newRow("no modem port chosen, Chinese")
        << "0" << int(TestSmsState::None) << ""
        << QStringLiteral("\u6d4b\u8bd5\u77ed\u4fe1\u672a\u53d1\u9001\uff1a\u672a\u9009\u62e9\u77ed\u4fe1\u6a21\u5757\u7aef\u53e3");
    QTest::newRow("refused by the modem")
        << "1" << int(TestSmsState::Failed) << "+CMS ERROR: 500" << "Test SMS not sent: +CMS ERROR: 500";
    QTest::newRow("sent") << "1" << int(TestSmsState::Sent) << "" << "Test SMS sent.";
}

void TestDevicePages::smsPageShowsTestOutcome()
{
    QFETCH(QString, lang);
    QFETCH(int, modemOutcome);
    QFETCH(QString, reason);
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
        // Where the modem gives the outcome, the window's own SMS thread must not decide
        // it first: it waits for a modem on a port that does not open, and keeps the
        // request queued.
        if (modemOutcome != int(TestSmsState::None))
            smsSettings.SMSSelectName = QStringLiteral("ttyUSB0");
    }
    openWindow();
    showPage(QStringLiteral("sms"));
    QVERIFY(type(QStringLiteral("testPhone"), QStringLiteral("13900000001")));
    QVERIFY(click(QStringLiteral("sendTestSms")));
    QQuickItem *status = pageItem(QStringLiteral("testSmsStatus"));
    const QString queued = status->property("text").toString();
    QFETCH(QString, shown);
    // Where the window's own SMS thread decides, it is woken by the request and may have
    // given its outcome before the page first reads the state.
    QVERIFY2(!queued.isEmpty() && (!queued.contains(QLatin1String("not sent")) ||
                                   (modemOutcome == int(TestSmsState::None) && queued == shown)),
             qPrintable(queued));
    if (modemOutcome != int(TestSmsState::None)) {
        // What the SMS thread records once the modem has answered.
        quint64 request;
        {
            QReadLocker l(&settingsLock);
            request = smsSettings.testSmsRequest;
        }
        setTestSmsOutcome(request, TestSmsState(modemOutcome), reason);
    }
    QObject *root = declarativeView->rootObject();
    auto shownNow = [&] {
        QMetaObject::invokeMethod(root, "getSMSStateSignal");
        settle();
        return status->property("text").toString();
    };
    QTRY_COMPARE(shownNow(), shown);
}

void TestDevicePages::smsPageShowsRefusedNumber()
{
    openWindow();
    showPage(QStringLiteral("sms"));
    // A request the page itself would not send: its number fields take digits only.
    QVERIFY(QMetaObject::invokeMethod(declarativeView->rootObject(), "setsmsSignal",
                                      Q_ARG(QString, QStringLiteral(R"({"smsFlag":"0","comName":"ttyS0",)"
                                                                    R"("phones":"13800000001,139|2","sms_event_flag":"1,1"})"))));
    settle();
    QCOMPARE(pageItem(QStringLiteral("smsStatus"))->property("text").toString(),
             QStringLiteral(R"(Not saved: the number 139|2 holds "@" or "|".)"));
    QReadLocker l(&settingsLock);
    QCOMPARE(smsSettings.SMSSelectName, QStringLiteral("None"));
    QVERIFY(smsSettings.smsPhones.isEmpty() || smsSettings.smsPhones == QStringList{QString()});
}

void TestDevicePages::scheduledShutdownReachesDevice()
{
    // Wednesday 21:58; the device simulator on its pty, the program on the fixed clock.
    env->clock().set(at(2026, 3, 4, 21, 58));
    DevSimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--family"), QStringLiteral("three"), QStringLiteral("--steady")}));
    useSerialDevice(sim.path(), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("4"));
    openWindow();

    showPage(QStringLiteral("schedule"));
    QVERIFY(type(QStringLiteral("shutdown_2"), QStringLiteral("22:00"))); // Wednesday
    QVERIFY(type(QStringLiteral("leadTime"), QStringLiteral("1")));
    QVERIFY(click(QStringLiteral("saveSchedule")));
    QCOMPARE(pageItem(QStringLiteral("nextShutdown"))->property("text").toString(), QStringLiteral("2026-03-04 22:00"));

    // On a clock that moves only when it is set, each setting wakes the history thread,
    // which does what is due in the minute it reads: the warning in the minute before the
    // task, the word to the device in the task's minute. The device thread sends a queued
    // word in its next slot, on a later second of the clock, so once the word is queued the
    // clock runs by itself.
    auto shutdownWrites = [&] {
        int n = 0;
        for (const DevSimProcess::Request &r : sim.requests())
            n += r.fn == 6 && r.start == 0x1C && r.value == 0xFFFF;
        return n;
    };
    const QString eventLog = historyFilePath(HistoryFile::EventLog, DeviceFamily::ThreePhaseUps, QDate(2026, 3, 4));
    auto scheduleEvents = [&] {
        return sqliteRows(eventLog, QStringLiteral("select Description from alarmdata where Description in (63, 73)"));
    };
    env->clock().set(at(2026, 3, 4, 21, 59));
    QTRY_COMPARE_WITH_TIMEOUT(scheduleEvents(), QStringList{"63"}, 5000);
    QVERIFY2(queuedWords().isEmpty() && shutdownWrites() == 0, "the word went out before the task minute");
    env->clock().set(at(2026, 3, 4, 22, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!queuedWords().isEmpty() || shutdownWrites() > 0, 5000);
    env->runClock();
    QTRY_VERIFY_WITH_TIMEOUT(shutdownWrites() > 0, 5000);
    QCOMPARE(shutdownWrites(), 1);

    // The warning and the executed word reach the month's event log.
    QTRY_COMPARE_WITH_TIMEOUT(scheduleEvents(), (QStringList{"63", "73"}), 5000);
    QCOMPARE(pageItem(QStringLiteral("nextShutdown"))->property("text").toString(), QStringLiteral("2026-03-04 22:00"));
    showPage(QStringLiteral("overview"));
    showPage(QStringLiteral("schedule"));
    QCOMPARE(pageItem(QStringLiteral("nextShutdown"))->property("text").toString(), QStringLiteral("2026-03-11 22:00"));
}

void TestDevicePages::commandNotSentShownOnPages_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("unconfirmed"); // it went out, but the device did not confirm it
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English") << "1" << false << "the serial port is not open"
                             << "Command not sent (2026-03-04 10:15): Send shutting down inverter: the serial port is not open";
    QTest::newRow("Chinese") << "0" << false << "the serial port is not open"
                             << QString::fromUtf8("命令未发送 (2026-03-04 10:15): %1: 串口未打开");
    QTest::newRow("unconfirmed, English")
        << "1" << true << "its reply was lost or damaged"
        << "Command sent without confirmation (2026-03-04 10:15): Send shutting down inverter: its reply was lost or damaged";
    QTest::newRow("unconfirmed, Chinese") << "0" << true << "its reply was lost or damaged"
                                          << QString::fromUtf8("命令已发送但未确认 (2026-03-04 10:15): %1: 应答丢失或损坏");
}

// Where the user sends commands and sets tasks, the page says which one the device did not
// get, or did not confirm, and why, until a later one goes out.
void TestDevicePages::commandNotSentShownOnPages()
{
    QFETCH(QString, lang);
    QFETCH(bool, unconfirmed);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
        deviceSettings.comProtocol = QStringLiteral("0");
    }
    openWindow();
    if (expected.contains(QLatin1String("%1")))
        expected = expected.arg(eventText(EventShutdownOrTurnOn).simplified());
    setLastCommandNotSent(
        CommandNotSent{env->clock().now(), QStringLiteral("shutdown"), EventShutdownOrTurnOn, reason, unconfirmed});
    window->mainTimer();
    settle();
    for (const char *page : {"controls", "schedule"}) {
        showPage(QLatin1String(page));
        const QString name = QLatin1String(page) == QLatin1String("controls") ? QStringLiteral("controlsCommandNotSent")
                                                                              : QStringLiteral("scheduleCommandNotSent");
        QQuickItem *line = pageItem(name);
        QVERIFY2(line, qPrintable(name));
        QVERIFY(line->isVisible());
        QCOMPARE(line->property("text").toString(), expected);
    }
    setLastCommandNotSent(CommandNotSent());
    window->mainTimer();
    settle();
    QVERIFY(!pageItem(QStringLiteral("scheduleCommandNotSent"))->isVisible());
}

void TestDevicePages::livePagesOfEachFamily_data()
{
    QTest::addColumn<QString>("family"); // the simulator's
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("lang");
    for (const char *lang : {"1", "0"}) {
        QTest::addRow("three-phase %s", lang) << "three" << "0" << lang;
        QTest::addRow("single-phase %s", lang) << "single" << "1" << lang;
        QTest::addRow("inverter %s", lang) << "inverter" << "3" << lang;
    }
}

void TestDevicePages::livePagesOfEachFamily()
{
    QFETCH(QString, family);
    QFETCH(QString, protocol);
    QFETCH(QString, lang);
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    DevSimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--family"), family, QStringLiteral("--steady")}));
    const bool inverter = family == QLatin1String("inverter");
    // The evening: the load exceeds the PV and the battery gives 5 W, in two's complement.
    if (inverter)
        QVERIFY(sim.command(QStringLiteral("reg 90 65531")));
    useSerialDevice(sim.path(), protocol, QStringLiteral("1"), QStringLiteral("4"));
    env->runClock(); // the device thread polls on whole seconds of the clock
    QmlWarningRecorder warnings;
    openWindow(true);
    // The Overview asks again on its timer once the device has been read.
    QVERIFY(quickenRefresh(QStringLiteral("overviewPage")));

    // As read: the joiners that keep a Chinese word on one line are invisible.
    auto text = [](const char *name) {
        QQuickItem *i = pageItem(QLatin1String(name));
        return i ? i->property("text").toString().remove(QChar(0x2060)) : QString();
    };
    // What a page shows after the window's next tick, which passes on what the device
    // sent: looked at without sitting out the real second between two ticks.
    auto shownAfterTick = [&](const char *name) {
        window->mainTimer();
        settle();
        return text(name);
    };
    // Every box of the flow in watts once the device has answered.
    for (const char *box : {"flowPv_value", "flowLoad_value", "flowBattery_value"})
        QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QStringLiteral(" k?W$")).match(shownAfterTick(box)).hasMatch(),
                                  qPrintable(QLatin1String(box) + QLatin1Char('=') + text(box)), 20000);
    if (inverter) {
        QCOMPARE(text("flowBattery_value"), QStringLiteral("5 W"));
        QCOMPARE(text("flowBattery_note"), lang == QLatin1String("0") ? QStringLiteral("放电中") : QStringLiteral("Discharging"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(shownAfterTick("flowInput_value").endsWith(QLatin1String("W")), 5000);
    }
    for (const char *page : {"overview", "output", "bypass", "battery", "ac", "pv", "device", "other"}) {
        showPage(QLatin1String(page));
        savePageShot(QStringLiteral("live-%1-%2-%3").arg(family, lang, QLatin1String(page)));
    }

    // Every page with an alarm raised: for a look at the shots, and no page may warn (a
    // text without its Chinese, a failed binding). The link lost: tst_mainwindow.
    auto header = [&] { return shownAfterTick("headerStatusText"); };
    // UPS status bit 3 is the battery fault; the inverter's discrete input 5 its battery voltage.
    QVERIFY(sim.command(inverter ? QStringLiteral("bit 5 1") : QStringLiteral("bit 3 1")));
    QTRY_VERIFY_WITH_TIMEOUT(header().startsWith(QStringLiteral("⚠")), 20000);
    for (const QVariant &page : declarativeView->rootObject()->property("pages").toList()) {
        const QString name = page.toMap().value(QStringLiteral("name")).toString();
        showPage(name);
        savePageShot(QStringLiteral("every-%1-%2-alarm-%3").arg(family, lang, name));
    }
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

QTEST_MAIN(TestDevicePages)
#include "tst_devicepages.moc"

void TestDevicePages::typedValuesOutliveALookElsewhere_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pageObject");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input"); // as edit() takes it
    QTest::addColumn<QString>("property");

    QTest::newRow("e-mail server") << "email" << "emailPage" << "serverHost" << "smtp.typed.example" << "text";
    QTest::newRow("half-typed report time") << "email" << "emailPage" << "dayTime" << "07:3" << "text";
    QTest::newRow("SMS switch") << "sms" << "smsPage" << "smsOn" << "[x]" << "checked";
    QTest::newRow("half-typed special task") << "schedule" << "schedulePage" << "specialTime_0" << "2026-05-0" << "text";
    QTest::newRow("weekly shutdown") << "schedule" << "schedulePage" << "shutdown_2" << "22:15" << "text";
    QTest::newRow("warning lead time") << "schedule" << "schedulePage" << "leadTime" << "12" << "text";
    QTest::newRow("slave address") << "devsettings" << "deviceSettingsPage" << "slaveAddress" << "17" << "text";
    QTest::newRow("device family") << "devsettings" << "deviceSettingsPage" << "deviceFamily" << "#2" << "currentIndex";
    QTest::newRow("self-test time") << "devsettings" << "deviceSettingsPage" << "testTime" << "09:4" << "text";
    QTest::newRow("device port baud rate") << "system" << "systemPage" << "devBaud" << "#4" << "currentIndex";
    QTest::newRow("discharge depth") << "controls" << "controlsPage" << "dischargeDepth" << "1.6" << "text";
    QTest::newRow("shutdown countdown") << "controls" << "controlsPage" << "countdownTime" << "45" << "text";
}

// What the user changed and has not saved stays while another page is looked at, and both
// the page and the side menu say that it is there.
void TestDevicePages::typedValuesOutliveALookElsewhere()
{
    QFETCH(QString, page);
    QFETCH(QString, pageObject);
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(QString, property);
    deviceReported();
    QmlWarningRecorder warnings;
    // On screen for the controls, whose page refreshes itself only there.
    const bool refreshes = page == QLatin1String("controls");
    openWindow(refreshes);
    showPage(page);
    QQuickItem *item = pageItem(field);
    QVERIFY(item);
    QQuickItem *note = findVisualItem(pageItem(pageObject), QStringLiteral("unsavedNote"));
    QQuickItem *mark = findItem(QStringLiteral("navUnsaved_") + page);
    QVERIFY(note && mark);
    QVERIFY(!note->isVisible());
    const QVariant stored = item->property(qPrintable(property));
    const QVariant typed = edit(item, input);
    QVERIFY2(typed != stored, qPrintable(typed.toString()));
    QVERIFY(note->isVisible());
    QVERIFY(mark->isVisible());

    showPage(QStringLiteral("overview"));
    QVERIFY(mark->isVisible());
    showPage(page);
    QCOMPARE(item->property(qPrintable(property)), typed);
    QVERIFY(note->isVisible());
    if (refreshes) {
        // Nor does the page's own refresh take it back.
        QVERIFY(quickenRefresh(pageObject));
        QVERIFY(waitForRefreshes(pageObject));
        QCOMPARE(item->property(qPrintable(property)), typed);
    }
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

// Stored settings that changed meanwhile reach the fields the user left alone; a save
// that is stored ends the unsaved changes.
void TestDevicePages::storedChangesReachUntouchedFieldsOnly()
{
    openWindow(true);
    showPage(QStringLiteral("email"));
    QVERIFY(type(QStringLiteral("serverHost"), QStringLiteral("smtp.typed.example")));
    showPage(QStringLiteral("schedule"));
    QVERIFY(type(QStringLiteral("specialTime_0"), QStringLiteral("2026-05-0")));
    {
        QWriteLocker l(&settingsLock);
        emailSettings.serverHostaddr = QStringLiteral("smtp.stored.example");
        emailSettings.serverHostPort = QStringLiteral("2525");
    }
    {
        QWriteLocker l(&scheduleListLock);
        preAlarm = QStringLiteral("7");
    }
    showPage(QStringLiteral("overview"));
    showPage(QStringLiteral("schedule"));
    QCOMPARE(pageItem(QStringLiteral("specialTime_0"))->property("text").toString(), QStringLiteral("2026-05-0"));
    QCOMPARE(pageItem(QStringLiteral("leadTime"))->property("text").toString(), QStringLiteral("7"));
    showPage(QStringLiteral("email"));
    QCOMPARE(pageItem(QStringLiteral("serverHost"))->property("text").toString(), QStringLiteral("smtp.typed.example"));
    QCOMPARE(pageItem(QStringLiteral("serverPort"))->property("text").toString(), QStringLiteral("2525"));
    QQuickItem *note = findVisualItem(pageItem(QStringLiteral("emailPage")), QStringLiteral("unsavedNote"));
    QVERIFY(note && note->isVisible());
    savePageShot(QStringLiteral("email-unsaved"));

    QVERIFY(click(QStringLiteral("saveEmail")));
    QVERIFY(!note->isVisible());
    QVERIFY(!findItem(QStringLiteral("navUnsaved_email"))->isVisible());
    QVERIFY(findItem(QStringLiteral("navUnsaved_schedule"))->isVisible());
    {
        QReadLocker l(&settingsLock);
        QCOMPARE(emailSettings.serverHostaddr, QStringLiteral("smtp.typed.example"));
    }
    // From now on the stored server reaches the field again.
    {
        QWriteLocker l(&settingsLock);
        emailSettings.serverHostaddr = QStringLiteral("smtp.later.example");
    }
    showPage(QStringLiteral("overview"));
    showPage(QStringLiteral("email"));
    QCOMPARE(pageItem(QStringLiteral("serverHost"))->property("text").toString(), QStringLiteral("smtp.later.example"));
}

// A greyed-out setting says why: no settings reported yet, or a device without it.
void TestDevicePages::unavailableSettingsSayWhy()
{
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[0] = uint16_t(1 << 1); // the one-minute test alone
        settingsValid = true;
    }
    openWindow(true);
    showPage(QStringLiteral("controls"));
    for (const char *name : {"depthUnavailable", "bypassUnavailable", "modeUnavailable"}) {
        QQuickItem *reason = pageItem(QLatin1String(name));
        QVERIFY2(reason && reason->isVisible(), name);
        QCOMPARE(reason->property("text").toString(), QStringLiteral("This device does not offer this setting."));
    }
    QVERIFY(!enabled(QStringLiteral("dischargeDepth")));
    savePageShot(QStringLiteral("controls-unavailable"));
}

// A warning line longer than the list (a folder that cannot be written, with why) wraps
// within it, every character kept.
void TestDevicePages::longWarningLinesWrap()
{
    QmlWarningRecorder warnings;
    openWindow(true);
    showPage(QStringLiteral("warnings"));
    QQuickItem *page = pageItem(QStringLiteral("warningsPage"));
    QVERIFY(page);
    const QString line = QStringLiteral("History not written to /srv/kestrava/%1/alarmdb: Permission denied")
                             .arg(QString(40, QLatin1Char('x')) + QStringLiteral("/") + QString(40, QLatin1Char('y')));
    const QString reply = QStringLiteral(R"([{"date":"2026-03-04 10:15:00","description":"%1","kind":"alarm"}])").arg(line);
    QVERIFY(QMetaObject::invokeMethod(page, "show", Q_ARG(QVariant, reply)));
    settle();
    QQuickItem *text = pageItem(QStringLiteral("warning_0"));
    QVERIFY(text);
    QCOMPARE(text->property("text").toString(), line);
    QTRY_VERIFY(text->property("lineCount").toInt() > 1);
    QVERIFY(!text->property("truncated").toBool());
    QVERIFY(text->property("contentWidth").toReal() <= text->width() + 0.5);
    const QPointF end = text->mapToItem(page, QPointF(text->width(), 0));
    QVERIFY2(end.x() <= page->width(), qPrintable(QString::number(end.x())));
    savePageShot(QStringLiteral("warnings-long-line"));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}
