// The window with the real QML engine and the program's own qml/ file.
#include "bridge/devicerequests.h"
#include "ui/mainwindow.h"
#include "ui/traystatus.h"

#include "core/base/dialogs.h"
#include "core/files/historyfiles.h"
#include "core/files/paths.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "device/decoders.h"
#include "tests/bridge/bridgefixture.h"
#include "tests/bridge/historyfixture.h"
#include "tests/core/dbfixture.h"
#include "tests/support/devsimprocess.h"
#include "tests/support/fullfolder.h"
#include "tests/support/qmlwindow.h"
#include "tests/support/quicktry.h"
#include "tests/support/recordingdialogs.h"
#include "tests/support/settingsfixture.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QDialog>
#include <QTimer>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QFont>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJSValue>
#include <QtQuickTest/quicktest.h>

#include <atomic>
#include <memory>
#include <vector>

#include <pty.h>
#include <unistd.h>

namespace {
// Absolute path joined at compile time from the source folder, so every test loads the program's
// main QML whatever the working folder is; relativeQmlPathFromRunFolder is the one test that tries
// the relative form instead.
const QString kProgramQml = QStringLiteral(KESTRAVA_SOURCE_DIR "/qml/qmlmain.qml");
// The theme's colour of what needs attention.
const char kAlarmColour[] = "#d32f2f";

// The tray icon's menu: the one top-level menu the window makes.
QMenu *trayMenu()
{
    // The loop keeps the last QMenu among the top-level widgets, so the latest one in Qt's list
    // wins; the result is null when the window has made none, and each caller checks that with
    // QVERIFY before using it.
    QMenu *menu = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *m = qobject_cast<QMenu *>(w))
            menu = m;
    }
    return menu;
}

// Reads a name the window set on the view's root context, such as "qmlobject", "serial", "window",
// "mydata" or "sms"; a name never set, or one holding no QObject, gives null, which callers verify
// before use.
QObject *contextObject(const char *name)
{
    return declarativeView->rootContext()->contextProperty(QLatin1String(name)).value<QObject *>();
}

// findChild searches the root item's whole tree by objectName; the result is null both when no
// item has that name and when the QML failed to load and there is no root, so a test fails on its
// QVERIFY rather than on a crash.
QQuickItem *rootItem(const char *name)
{
    auto *root = qobject_cast<QQuickItem *>(declarativeView->rootObject());
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

// Emits a root signal by its signature, with the request text when it takes one.
bool emitRoot(const QByteArray &signature, const QString &request)
{
    // Example: "setemailSignal(QString)" gives the name "setemailSignal" and is invoked with the
    // request text, while "getLanguageSignal()" gives "getLanguageSignal" and is invoked with no
    // argument; the result is false when the root has no such method.
    QObject *root = declarativeView->rootObject();
    const QByteArray name = signature.left(signature.indexOf('('));
    if (signature.endsWith("(QString)"))
        return QMetaObject::invokeMethod(root, name.constData(), Q_ARG(QString, request));
    return QMetaObject::invokeMethod(root, name.constData());
}

QString settingText(const QString &name)
{
    // Every branch reads under settingsLock, the lock the tests also take when they write
    // settings, so a save running on another thread is seen whole or not at all.
    QReadLocker locker(&settingsLock);
    if (name == QLatin1String("dev_boudrate"))
        return systemSettings.dev_boudrate;
    if (name == QLatin1String("lang"))
        return systemSettings.lang;
    if (name == QLatin1String("serverHostaddr"))
        return emailSettings.serverHostaddr;
    if (name == QLatin1String("serverHostPort"))
        return emailSettings.serverHostPort;
    if (name == QLatin1String("SMSSelectName"))
        return smsSettings.SMSSelectName;
    if (name == QLatin1String("smsTestPhone"))
        return smsSettings.smsTestPhone;
    if (name == QLatin1String("comAddr"))
        return deviceSettings.comAddr;
    if (name == QLatin1String("selftestTime"))
        return deviceSettings.selftestTime;
    if (name == QLatin1String("preAlarm")) {
        // preAlarm is read under scheduleListLock as well, taken inside settingsLock for this
        // branch only.
        QReadLocker scheduleLocker(&scheduleListLock);
        return preAlarm;
    }
    // An unknown name returns a marker that no stored setting holds, so a misspelt data row fails
    // its QCOMPARE instead of matching an empty value by accident.
    return QStringLiteral("<unknown setting>");
}

// The invisible break opportunities after the slashes between phases and the joiners
// inside Chinese words left out, and the no-break spaces that keep a unit with its number
// read as spaces.
QString withoutBreaks(QString text)
{
    // QString::remove and replace change the string and return a reference to it, so the three
    // calls chain on the by-value copy and the caller's text is left untouched.
    return text.remove(QChar(0x200B)).remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
}

QString itemText(const QString &name)
{
    // An absent item becomes "<no item name>", so a failing QCOMPARE prints the name that was
    // looked up; a present item's text goes through withoutBreaks, so expected strings can be
    // written with ordinary spaces.
    QQuickItem *item = findItem(name);
    return item ? withoutBreaks(item->property("text").toString()) : QStringLiteral("<no item %1>").arg(name);
}

bool clickItem(const QString &name)
{
    // Invokes the item's clicked signal directly, with no mouse event and no need for the window
    // to be on screen; false when the item is absent or has no clicked method, so callers wrap the
    // call in QVERIFY.
    QQuickItem *item = findItem(name);
    return item && QMetaObject::invokeMethod(item, "clicked");
}

void setItemText(const QString &name, const QString &text)
{
    // Sets the text property only and emits no textEdited; tests that need the form to react as to
    // typing invoke textEdited themselves right after this call.
    QQuickItem *item = findItem(name);
    QVERIFY2(item, qPrintable(name));
    item->setProperty("text", text);
}

// Declared ahead because showAllDeviceValues, which comes before its definition, posts a warning
// with it.
void postWarnings(int count);

// A communicating three-phase UPS with every gate open and one warning on screen, so
// every page has values to show.
void showAllDeviceValues()
{
    // fillDeviceState and setDeviceState come from the fixtures; protocol "0" is the three-phase
    // family, as everyPageWithTheLinkLost maps it, and allMasks is passed for every mask.
    fillDeviceState();
    {
        // The name is written under upsInfo.lock, the lock every other write to upsInfo in this
        // file takes as well.
        QWriteLocker l(&upsInfo.lock);
        upsInfo.deviceName = QStringLiteral("Test UPS");
    }
    setDeviceState(QStringLiteral("0"), allMasks(), CommOk);
    // One event of code 1, which pageShowsReplies expects to read "System fault happen" as the
    // line warning_0.
    postWarnings(1);
}

// Exactly these UPS status bits or inverter alarm slots set, every other one clear.
void setConditions(const QList<int> &ups, const QList<int> &inverter)
{
    // Both arrays are cleared under upsInfo.lock before anything is set, so bits from an earlier
    // call never linger; each index given must lie inside its array.
    QWriteLocker l(&upsInfo.lock);
    std::fill(std::begin(upsInfo.statusBits), std::end(upsInfo.statusBits), uint8_t(0));
    std::fill(std::begin(inverterInfo.alarms), std::end(inverterInfo.alarms), uint8_t(0));
    // Example: setConditions({3, 20}, {}) leaves statusBits[3] and statusBits[20] at 1, the
    // battery fault together with on battery in the tray rows, and every inverter slot at 0.
    for (int bit : ups)
        upsInfo.statusBits[bit] = 1;
    for (int slot : inverter)
        inverterInfo.alarms[slot] = 1;
}

QString currentPage()
{
    // The root's page property names the page on screen, "overview" after start; the key and click
    // tests read it after each step.
    return declarativeView->rootObject()->property("page").toString();
}

// Sets what a row names: "u<i>=text" the UPS's values[i], "i<r>=text" the inverter's
// register text, "w<r>=word" an inverter input register as the device sends it (decoded
// by the program, the other registers of its block 0); in the order given.
void setDeviceValues(const QStringList &values)
{
    // Each entry is split at its first '=', so a value that itself holds '=' keeps it whole.
    for (const QString &entry : values) {
        const int eq = entry.indexOf(QLatin1Char('='));
        // For "u17=220.0/220.1/219.9" eq is 3, so mid(1, 2) gives index 17 and the text is
        // everything after the '='.
        const int index = entry.mid(1, eq - 1).toInt();
        const QString text = entry.mid(eq + 1);
        if (entry.startsWith(QLatin1Char('w'))) {
            // A fresh zeroed block for each entry: "w90=65531" sets register 90 alone, so each "w"
            // entry is decoded on its own with every other register of the block at 0; its index
            // must be below 125.
            quint16 block[125] = {};
            block[index] = quint16(text.toUInt());
            // Block 15 with 125 registers is the inverter block readingsPerFamily also decodes;
            // going through the decoder means the values are those the program itself would derive
            // from the word.
            QVERIFY(parseInverterModelBlock(15, block, 125));
            continue;
        }
        // The lock is taken per entry and only for the direct writes, so the decoder above runs
        // without upsInfo.lock held by this helper.
        QWriteLocker l(&upsInfo.lock);
        if (entry.startsWith(QLatin1Char('u')))
            upsInfo.values[index] = text;
        else
            inverterInfo.values[index] = text;
    }
}

// An item's text, or "name.property" of it.
QString shownText(const QString &spec)
{
    // dot is -1 for a bare name, so spec.mid(dot + 1) below is the whole spec, which matches none
    // of the named checks and falls through to reading the text property.
    const int dot = spec.indexOf(QLatin1Char('.'));
    // A text's width and wrapping are only known after layout, which is why the wait comes before
    // any property is read.
    waitForLayout(); // a text's width and how it wraps
    QQuickItem *item = findItem(dot < 0 ? spec : spec.left(dot));
    if (!item)
        return QStringLiteral("<no item %1>").arg(spec);
    // "brokenInsideAWord": whether the text may break a line inside a word (a number): it
    // does unless it wraps at word boundaries only and then fits its width.
    if (spec.mid(dot + 1) == QLatin1String("brokenInsideAWord")) {
        // Example: a WordWrap text with contentWidth 180.3 in an item 180 wide still fits within
        // the 0.5 tolerance and gives "false"; any other wrap mode gives "true" whatever the
        // width.
        const bool wordsOnly = item->property("wrapMode").toInt() == 1; // Text.WordWrap
        const bool fits = item->property("contentWidth").toReal() <= item->width() + 0.5;
        return QVariant(!(wordsOnly && fits)).toString();
    }
    // "tagWhole": the text laid out in the item's font, at its width or any narrower one,
    // breaks no line inside its last bracketed tag, "(implausible)" in any language.
    if (spec.mid(dot + 1) == QLatin1String("tagWhole")) {
        const QString text = item->property("text").toString();
        // open and close are the last '(' and ')' in the text; a text without a bracketed tag
        // starts with whole false, the loop never runs and the answer is "false".
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
        bool whole = open >= 0 && close > open;
        // Widths run from the item's own down in steps of 2 while above 20, stopping at the first
        // one that splits the tag; for an item 121 wide that is 121, 119 and so on down to 21.
        for (int width = int(item->width()); whole && width > 20; width -= 2) {
            // A new QTextLayout per width, in the item's own font, so line breaks are measured
            // with the same glyph widths the item draws with.
            QTextLayout layout(text, item->property("font").value<QFont>());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                // A line starting exactly at open means the break fell before the bracket, which
                // is allowed; a start after it and up to close splits the tag. Example: open 25
                // and close 37, a line starting at 30 makes whole false.
                whole = whole && !(line.textStart() > open && line.textStart() <= close);
            }
            layout.endLayout();
        }
        return QVariant(whole).toString();
    }
    // "unitKeptWithNumber": no line may break between a number and the unit after it.
    if (spec.mid(dot + 1) == QLatin1String("unitKeptWithNumber"))
        return QVariant(!item->property("text").toString().contains(QRegularExpression(QStringLiteral("\\d ")))).toString();
    // The qPrintable buffer lives until the end of this full expression, long enough for
    // property() to read the name; a bare name reads "text".
    return withoutBreaks(item->property(dot < 0 ? "text" : qPrintable(spec.mid(dot + 1))).toString());
}

void postWarnings(int count)
{
    // A count of zero adds nothing; every record has code 1 and the current time, so the lines
    // differ only in their timestamps.
    for (int i = 0; i < count; ++i)
        addEventRecord(EventItem{QDateTime::currentDateTime(), 1});
}
}

// The whole request contract, in its order.
const char *const kRequests[] = {
    "getFlowStateSignal()", "getLanguageSignal()", "getmwindowgenInfoSinal()", "getacInfoSignal()",
    "getbatinfoSignal()", "getbypassinfoSignal()", "getotherinfoSignal()", "getoutputinfoSignal()",
    "getdeviceinfoSignal()", "getpvinfoSignal()", "mainModuleDataSignal(QString)",
    "getchartdataSignal(QString)", "getReportSignal(QString)", "getRecordSignal(QString)",
    "saveClearReportCall(QString)", "saveCleaRecordSignal(QString)", "getInverterSetSignal()",
    "setinverterSignal(QString)", "setinvertermSignal(QString)", "setlongcontrolSignal(QString)",
    "setscheduleSignal(QString)", "setComConfigSignal(QString)", "setPublicparaSignal(QString)",
    "setemailSignal(QString)", "setsmsSignal(QString)", "getemailsetSignal()", "getsmssetSignal()",
    "setmanbypasssetSignal(QString)", "getinvertermodelSignal()", "sendtestemailSignal(QString)",
    "getlongconsetSignal()", "getWarningDataSignal()", "clearWarningSignal()", "getscheduleSignal()",
    "setDischargedepthSignal(QString)", "inputConfigSignal()", "outputConfigSignal()",
    "restoreconfigSignal()", "setInvertercomSignal(QString)", "getSystemSetSignal()",
    "getSMSStateSignal()", "sendSMSTestSignal(QString)", "getProtocolSignal()", "getScheduleTimeSignal()",
};

// Runs every test against a MainWindow built from the program's real QML, with the recorded
// dialogs answering each question and TestEnv providing the state; the data slots feed rows to the
// same-named test, and init and cleanup bracket every row so no window, recorder state or
// environment crosses from one row into the next.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function, once per data row for the data-driven ones,
    // and cleanup after each.
    void init();
    void cleanup();

    void rootDeclaresEveryRequest();
    void slotsAndWiringInContractOrder();
    void requestGetsReply_data();
    void requestGetsReply();
    void missingRootSignalKeepsOtherConnections();
    void missingQmlFileLeavesRunningProgram();
    void relativeQmlPathFromRunFolder();

    void runTimeText_data();
    void runTimeText();
    void alarmIndicator_data();
    void alarmIndicator();
    void timerSkipsMissingItems();

    void trayTexts_data();
    void trayTexts();
    void trayFollowsLanguageSwitch();
    void trayClickShowsHiddenWindowOnly();
    void trayClickRestoresMinimizedWindow();
    void trayShowsDeviceState_data();
    void trayShowsDeviceState();
    void trayNamesAlarmsAsTheHeader_data();
    void trayNamesAlarmsAsTheHeader();
    void trayFacesDiffer();
    void closeButtonAsks_data();
    void closeButtonAsks();
    void quitNamesUnsavedPages_data();
    void quitNamesUnsavedPages();
    void portConflictWarningIsEnglish();
    void damagedSettingsAreTold_data();
    void damagedSettingsAreTold();
    void settingsTroubleIsTold_data();
    void settingsTroubleIsTold();
    void windowGeometry();
    void layoutFollowsTheWindowSize();
    void pagesScrollInAShortWindow_data();
    void pagesScrollInAShortWindow();

    void pageShowsReplies_data();
    void pageShowsReplies();
    void overviewOfInverter();
    void statusListsActiveAlarms_data();
    void statusListsActiveAlarms();
    void everyPageWithTheLinkLost_data();
    void everyPageWithTheLinkLost();
    void livePageRefreshesWhileShown();
    void languageFollowsSetting();
    void warningsPageClears();
    void warningLinesByKind_data();
    void warningLinesByKind();
    void formsRefuseBadInput_data();
    void formsRefuseBadInput();
    void emailNamesEveryBadField();
    void tickedReportNeedsItsTime();
    void switchedOffFieldsDoNotHoldUpTheForm_data();
    void switchedOffFieldsDoNotHoldUpTheForm();
    void saveIsConfirmed();
    void failedSaveIsShown_data();
    void failedSaveIsShown();
    void laterSaveEndsEarlierFailure_data();
    void laterSaveEndsEarlierFailure();
    void refusedMailIsShown_data();
    void refusedMailIsShown();
    void longSaveFailureWraps_data();
    void longSaveFailureWraps();
    void eventChooserWritesTheMask();
    void settingsPagesSave();
    void archiveButtonsAsk_data();
    void archiveButtonsAsk();
    void headerMovesAndClosesWindow();
    void exitWhileDeviceIsSilent();
    void historyThreadRunsWithTheWindow();
    void exitWhileMailServerIsSilent();
    void smsThreadRunsWithTheWindow();

    void deviceStateAtAGlance_data();
    void deviceStateAtAGlance();
    void activeAlarmOutlivesClearedWarnings();
    void badgeCountsTheListWhileThePortIsHeld();
    void endedSimulatorsPortGoesToNoOtherPty();
    void linkLossShowsDashesAndReason();
    void readingsPerFamily_data();
    void readingsPerFamily();
    void overviewFlow_data();
    void overviewFlow();
    void valuesPerQuantity_data();
    void valuesPerQuantity();
    void keyboardNavigation();
    void everyPageHasAShortcut();
    void questionHoldsTheKeyboard();
    void focusReturnsAfterFileDialog();
    void keyboardReturnsAfterTrayMenu();
    void pageKeysOutliveWhatHadTheKeyboard_data();
    void pageKeysOutliveWhatHadTheKeyboard();
    void minimizedWindowRendersNothing();

    void energyTodayFromAllOnesIsMarked_data();
    void energyTodayFromAllOnesIsMarked();
    void showActiveAlarmsHandsOverTheKeyboard_data();
    void showActiveAlarmsHandsOverTheKeyboard();
    void pageKeysAfterTabFromTheMenu_data();
    void pageKeysAfterTabFromTheMenu();
    void formUnsavedOnlyWhileAFieldDiffers_data();
    void formUnsavedOnlyWhileAFieldDiffers();
    void savedNoteEndsWithNewEdits_data();
    void savedNoteEndsWithNewEdits();
    void newReportErrorComesIntoView_data();
    void newReportErrorComesIntoView();
    void addedRecipientTakesTheKeyboard_data();
    void addedRecipientTakesTheKeyboard();

private:
    // The window with the program's own user interface, shown and settled.
    bool openShownWindow();

    // Made fresh by init for every row and released last in cleanup, after the window.
    std::unique_ptr<TestEnv> env;
    // Most tests construct the window themselves, others through openShownWindow; cleanup resets
    // it whether or not a test made one.
    std::unique_ptr<MainWindow> window;
    // Receives every message box and file dialog the window opens: records what was asked and
    // answers through boxAnswer, buttonAnswer, tickCheckBox, pressEnter and grabTo as a test sets
    // them.
    RecordingDialogs answers;
};

void TestMainWindow::init()
{
    // A new environment per row, made before the dialogs are installed, so every test starts from
    // the fixture's own state.
    env = std::make_unique<TestEnv>();
    // setDialogs keeps the address of the member, so the assignment that follows clears what the
    // previous row recorded while the recorder stays installed.
    setDialogs(&answers);
    answers = RecordingDialogs();
    // No box here is answered: every question counts as closed.
    answers.boxAnswer = RecordingDialogs::Close;
}

bool TestMainWindow::openShownWindow()
{
    // Replaces any earlier window of the same test; damagedSettingsAreTold relies on this to open
    // a second window after resetting the first.
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    window->show();
    // Short-circuits: waitForStart runs only once the window is exposed, and either failing
    // returns false to the caller's QVERIFY.
    return QTest::qWaitForWindowExposed(window.get()) && waitForStart();
}

void TestMainWindow::cleanup()
{
    // The window goes first, while the recorder and environment it may still reach through its
    // threads and slots are alive.
    window.reset();
    // The scene graph hands its textures to deleteLater when the view goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Uninstalled before the next row's init installs it again; focusReturnsAfterFileDialog also
    // passes null, to get the program's own dialogs.
    setDialogs(nullptr);
    env.reset();
}

void TestMainWindow::rootDeclaresEveryRequest()
{
    // The count pins the contract at 44 requests, so an entry added to or dropped from kRequests
    // fails here until the table and the QML agree.
    const auto &requests = kRequests;
    QCOMPARE(std::size(requests), size_t(44));
    // The window is not shown: loading the QML is enough to get a root object whose signals can be
    // looked up.
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    // indexOfSignal needs normalized signatures, which is how each entry of kRequests is written,
    // for example "getchartdataSignal(QString)".
    const QMetaObject *meta = declarativeView->rootObject()->metaObject();
    for (const char *request : requests)
        QVERIFY2(meta->indexOfSignal(request) >= 0, request);
}

void TestMainWindow::slotsAndWiringInContractOrder()
{
    QStringList slotNames;
    const QMetaObject &meta = MainWindow::staticMetaObject;
    // Starting at methodOffset skips everything QWidget and its bases declare, so only
    // MainWindow's own slots are listed, in declaration order.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Slot)
            slotNames << QString::fromLatin1(meta.method(i).methodSignature());
    }
    // Order is compared as well as the names, so moving a slot's declaration changes this list.
    QCOMPARE(slotNames, (QStringList{"getInitValue()", "mystr()", "mainTimer()", "handleTestEmail(QString)",
                                     "receiverSmtpSignal(QString)", "handleInputConfig()", "handleOutputConfig()",
                                     "handleRestoreConfig()", "handleWarning()", "handleSerialCom()",
                                     "iconActivated(QSystemTrayIcon::ActivationReason)"}));
    QStringList contract;
    for (const char *request : kRequests)
        contract << QLatin1String(request);
    // wiredRequests must list the same 44 requests in the same order as kRequests;
    // missingRootSignalKeepsOtherConnections relies on that order when it leaves out the first.
    QCOMPARE(MainWindow::wiredRequests(), contract);
}

void TestMainWindow::requestGetsReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("receiver");
    // A reply signal of the receiver, or empty when the request only changes a setting.
    QTest::addColumn<QByteArray>("reply");
    // setting and value are filled only by effect rows; after the request, settingText reads the
    // named setting back for comparison.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");

    const QString none;
    // reply rows: the request must make the receiver emit replySignal exactly once before it
    // returns.
    auto reply = [](const char *request, const QString &arg, const char *receiver, const char *replySignal) {
        QTest::newRow(request) << QByteArray(request) << arg << QByteArray(receiver) << QByteArray(replySignal)
                               << QString() << QString();
    };
    // effect rows: the request changes a stored setting and nothing emitted is checked; the
    // receiver is always qmlobject.
    auto effect = [](const char *request, const QString &arg, const char *setting, const char *value) {
        QTest::newRow(request) << QByteArray(request) << arg << QByteArray("qmlobject") << QByteArray()
                               << QString::fromLatin1(setting) << QString::fromLatin1(value);
    };
    // asks rows: the window slot must open exactly one box or file dialog; the argument defaults
    // to empty for requests that take none.
    auto asks = [](const char *request, const QString &arg = QString()) {
        QTest::newRow(request) << QByteArray(request) << arg << QByteArray("window") << QByteArray()
                               << QString() << QString();
    };
    // Reply signatures are normalized for indexOfSignal; the flow reply spells out all six of its
    // QString arguments.
    reply("getFlowStateSignal()", none, "qmlobject", "sigFlowState(QString,QString,QString,QString,QString,QString)");
    reply("getLanguageSignal()", none, "qmlobject", "siglang(QString)");
    reply("getmwindowgenInfoSinal()", none, "qmlobject", "sigMainGenInfo(QString)");
    reply("getacInfoSignal()", none, "qmlobject", "sigACInfo(QString)");
    reply("getbatinfoSignal()", none, "qmlobject", "sigBatInfo(QString)");
    reply("getbypassinfoSignal()", none, "qmlobject", "sigBypassInfo(QString)");
    reply("getotherinfoSignal()", none, "qmlobject", "sigOtherInfo(QString)");
    reply("getoutputinfoSignal()", none, "qmlobject", "sigOutputInfo(QString)");
    reply("getdeviceinfoSignal()", none, "qmlobject", "sigDeviceInfo(QString)");
    reply("getpvinfoSignal()", none, "qmlobject", "sigPVInfo(QString,QString)");
    // A request's QString argument is the JSON text the QML sends; only the keys each request
    // reads need to be present.
    reply("mainModuleDataSignal(QString)", QStringLiteral("{\"flag\":\"battery\"}"), "qmlobject",
          "sigMainModuleInfo(QString,QString)");
    reply("getchartdataSignal(QString)", QStringLiteral("{\"flag\":\"charttotal\"}"), "qmlobject",
          "sigChartTotal(QString)");
    // Dates are written yyyyMMdd for a day and yyyyMM for a month, as the report and record rows
    // use them.
    reply("getReportSignal(QString)", QStringLiteral("{\"type\":\"report_day\",\"datetime\":\"20260115\"}"),
          "qmlobject", "sigReport(QString,QString,QString,QString)");
    reply("getRecordSignal(QString)", QStringLiteral("{\"type\":\"record_eventdata\",\"datetime\":\"202601\"}"),
          "qmlobject", "sigEventDataRecord(QString,QString,QString)");
    // The clear requests answer with the same reply as their read counterparts: a cleared month
    // report with sigReport, a cleared SMS record with sigSMSDataRecord.
    reply("saveClearReportCall(QString)",
          QStringLiteral("{\"type\":\"report_month\",\"operation\":\"clear\",\"datetime\":\"202601\"}"),
          "qmlobject", "sigReport(QString,QString,QString,QString)");
    reply("saveCleaRecordSignal(QString)",
          QStringLiteral("{\"type\":\"record_smsdata\",\"operation\":\"clear\",\"datetime\":\"202601\"}"),
          "qmlobject", "sigSMSDataRecord(QString,QString,QString)");
    // The device requests answer under "serial".
    reply("getInverterSetSignal()", none, "serial", "sigQtSInverterSet(QString)");
    reply("setscheduleSignal(QString)", QStringLiteral("{\"warnbeforeshutdown\":\"5\"}"), "serial",
          "sigQtSSchedTime(QString,QString)");
    reply("getinvertermodelSignal()", none, "serial", "sigQtSInverterMSet(QString,QString)");
    reply("getlongconsetSignal()", none, "serial", "sigQtSLongConSet(QString)");
    reply("getscheduleSignal()", none, "serial", "sigQtSSchedSet(QString)");
    reply("setInvertercomSignal(QString)", QStringLiteral("{\"comProtocol\":\"1\",\"selectName\":\"ttyS3\"}"),
          "serial", "sigSaveResult(QString,QString,QString)");
    // settingText returns text, so the stored baud must be the string "5"; a numeric value would
    // fail the comparison.
    effect("setComConfigSignal(QString)", QStringLiteral("{\"dev_boudrate\":\"5\"}"), "dev_boudrate", "5");
    effect("setPublicparaSignal(QString)", QStringLiteral("{\"lang\":\"1\"}"), "lang", "1");
    effect("setemailSignal(QString)", QStringLiteral("{\"serverHostaddr\":\"127.0.0.1\"}"), "serverHostaddr",
           "127.0.0.1");
    // The JSON key comName lands in the setting SMSSelectName, so the row names the setting, not
    // the key.
    effect("setsmsSignal(QString)", QStringLiteral("{\"smsFlag\":\"1\",\"comName\":\"ttyS7\"}"), "SMSSelectName",
           "ttyS7");
    reply("getemailsetSignal()", none, "qmlobject", "emailGetSig(QString)");
    reply("getsmssetSignal()", none, "qmlobject", "sigQtSSMSSet(QString)");
    reply("getWarningDataSignal()", none, "qmlobject", "warningDataSig(QString)");
    reply("clearWarningSignal()", none, "qmlobject", "clearAlarmSig()");
    // Not a JSON object: nothing is sent, the failure box is shown.
    asks("sendtestemailSignal(QString)", QStringLiteral("not a request"));
    asks("inputConfigSignal()");
    asks("outputConfigSignal()");
    asks("restoreconfigSignal()");
    reply("getSystemSetSignal()", none, "qmlobject", "sigSysSet(QString)");
    reply("getSMSStateSignal()", none, "qmlobject", "sigSMSState(QString)");
    // The test SMS row checks only that the phone is stored; no reply from it is listened for.
    effect("sendSMSTestSignal(QString)", QStringLiteral("{\"testphone\":\"5550100\"}"), "smsTestPhone", "5550100");
    reply("getProtocolSignal()", none, "qmlobject", "sigprotocol(QString)");
    reply("getScheduleTimeSignal()", none, "qmlobject", "sigScheduleTime(QString)");
}

void TestMainWindow::requestGetsReply()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, argument);
    QFETCH(QByteArray, receiver);
    QFETCH(QByteArray, reply);
    QFETCH(QString, setting);
    QFETCH(QString, value);

    // A fresh window for each row, never shown; replies are synchronous, so no event loop has to
    // run before counting.
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    // receiver names a root context property: "qmlobject", "serial" or "window", as each row sets
    // it.
    QObject *target = contextObject(receiver.constData());
    QVERIFY2(target, receiver.constData());

    // Rows without a reply signal end in this branch and never build a spy.
    if (reply.isEmpty()) {
        QVERIFY(emitRoot(request, argument));
        if (setting.isEmpty()) // a window slot: it asks the user first
            QCOMPARE(answers.boxes.size() + answers.fileDialogCount(), 1);
        else
            QCOMPARE(settingText(setting), value);
        return;
    }
    // The reply is known only as a signature string, so the spy is built from the QMetaMethod at
    // its index; a misspelt reply fails the QVERIFY2 with the signature printed.
    const int index = target->metaObject()->indexOfSignal(reply.constData());
    QVERIFY2(index >= 0, reply.constData());
    QSignalSpy spy(target, target->metaObject()->method(index));
    QVERIFY(emitRoot(request, argument));
    // Replies are emitted before the request returns.
    QCOMPARE(spy.count(), 1);
}

void TestMainWindow::missingRootSignalKeepsOtherConnections()
{
    // QTemporaryDir removes the folder and the QML written into it when the test returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("partial.qml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Declares two of the request signals; the first of the wiring order is missing.
    file.write("import QtQuick\nItem { signal getLanguageSignal(); signal getProtocolSignal() }\n");
    file.close();

    window = std::make_unique<MainWindow>();
    window->loadQmlView(path);
    QObject *bridge = contextObject("qmlobject");
    QVERIFY(bridge);
    QSignalSpy lang(bridge, SIGNAL(siglang(QString)));
    QSignalSpy protocol(bridge, SIGNAL(sigprotocol(QString)));
    QVERIFY(emitRoot("getLanguageSignal()", {}));
    QVERIFY(emitRoot("getProtocolSignal()", {}));
    // One reply each: the connections made after the absent signals work.
    QCOMPARE(lang.count(), 1);
    QCOMPARE(protocol.count(), 1);
}

void TestMainWindow::missingQmlFileLeavesRunningProgram()
{
    window = std::make_unique<MainWindow>();
    // A path that cannot exist: loading fails and the view has no root object.
    window->loadQmlView(QStringLiteral("/nonexistent/Kestrava/qml/qmlmain.qml"));
    QVERIFY(!declarativeView->rootObject());
    // The context properties are set although loading failed: the window itself, "ThreeUPS" and a
    // DeviceRequests object under "serial".
    QVERIFY(contextObject("window") == window.get());
    QVERIFY(contextObject("ThreeUPS"));
    QVERIFY(qobject_cast<DeviceRequests *>(contextObject("serial")));
    QVERIFY(window->deviceThreadRunning());
    window->show();
    // runSeconds is a global counter and each mainTimer call adds one to it, so 10 becomes 11
    // after the direct call.
    const uint32_t before = runSeconds;
    window->mainTimer();
    QCOMPARE(runSeconds, before + 1);
    // Two past the starting value within 3 s means the window's own timer ticked at least once
    // after the direct call.
    QTRY_VERIFY_WITH_TIMEOUT(runSeconds >= before + 2, 3000); // the timer runs on its own
    QVERIFY(window->isVisible());
}

void TestMainWindow::relativeQmlPathFromRunFolder()
{
    // The run folder sits beside a "Kestrava" link to the source tree, as tools/run lays
    // it out, so the program's relative path finds the program's own file.
    const QString saved = QDir::currentPath();
    // The run folder in the build tree, from which the relative path below reaches the source tree
    // through the link described above.
    QVERIFY(QDir::setCurrent(QStringLiteral(KESTRAVA_BINARY_DIR "/run")));
    window = std::make_unique<MainWindow>();
    window->loadQmlView(QStringLiteral("../Kestrava/qml/qmlmain.qml"));
    // The old working folder is restored straight after loading, before any assertion can return
    // early, so later tests never run in the run folder.
    QDir::setCurrent(saved);
    // Ready means the file was found and compiled; the sysRunTime item shows it is the program's
    // own main file that was loaded.
    QCOMPARE(declarativeView->status(), QQuickWidget::Ready);
    QVERIFY(rootItem("sysRunTime"));
}

void TestMainWindow::runTimeText_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<uint>("seconds");
    QTest::addColumn<QString>("text");
    const struct {
        const char *name;
        uint seconds;
        const char *english;
        const char *chinese;
    } rows[] = {
        {"59 s", 59, "00:00:59", "00:00:59"},
        {"a minute", 60, "00:01:00", "00:01:00"},
        {"an hour less 1 s", 3599, "00:59:59", "00:59:59"},
        {"an hour", 3600, "01:00:00", "01:00:00"},
        {"a day less 1 s", 86399, "23:59:59", "23:59:59"},
        {"a day", 86400, "01d:00:00:00", "01天00:00:00"},
        {"1 d 1 h 1 min 1 s", 90061, "01d:01:01:01", "01天01:01:01"},
        {"100 days", 8640000, "100d:00:00:00", "100天00:00:00"},
    };
    // Each row becomes two, tagged "<name>, English" and "<name>, Chinese"; lang "1" is English
    // and "0" Chinese throughout this file.
    for (const auto &r : rows) {
        QTest::addRow("%s, English", r.name) << QStringLiteral("1") << r.seconds << QString::fromUtf8(r.english);
        // Example: 90061 s is one day (86400) plus 3600 + 60 + 1, shown as 01d:01:01:01 or
        // 01天01:01:01; below 86400 both languages show plain hh:mm:ss, and 100 days keep all three
        // digits.
        QTest::addRow("%s, Chinese", r.name) << QStringLiteral("0") << r.seconds << QString::fromUtf8(r.chinese);
    }
}

void TestMainWindow::runTimeText()
{
    QFETCH(QString, lang);
    QFETCH(uint, seconds);
    QFETCH(QString, text);
    systemSettings.lang = lang; // before the window's threads start and read it
    window = std::make_unique<MainWindow>();
    // formatRunTime is called directly on a window with no QML, since only the returned text is
    // compared.
    QCOMPARE(window->formatRunTime(seconds), text);
}

void TestMainWindow::alarmIndicator_data()
{
    QTest::addColumn<int>("warnings");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("comm");
    QTest::addColumn<QList<int>>("conditions"); // UPS bits or inverter slots set
    QTest::addColumn<qreal>("opacity");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("red");
    // Lit while the list shows lines; the number counts them (the list keeps eight), and
    // once the list is cleared the active alarms or the lost link it names in their place;
    // red while anything needs attention now.
    QTest::newRow("none") << 0 << "0" << int(CommOk) << QList<int>{} << 0.0 << QString() << false;
    // Status bit 20, on battery in the tray rows, alone lights nothing: a way of running, not an
    // alarm.
    QTest::newRow("no lines, on battery") << 0 << "0" << int(CommOk) << QList<int>{20} << 0.0 << QString() << false;
    // Bit 3 is the battery fault: with an empty list the badge still lights, red, and counts the
    // one active alarm as "1".
    QTest::newRow("no lines, a fault") << 0 << "0" << int(CommOk) << QList<int>{3, 20} << 1.0 << QStringLiteral("1")
                                       << true;
    // A lost link alone counts as the one thing needing attention.
    QTest::newRow("no lines, link lost") << 0 << "0" << int(CommLost) << QList<int>{} << 1.0 << QStringLiteral("1")
                                         << true;
    // Three lines with nothing active: lit, counting "3", but not red.
    QTest::newRow("three lines, all well") << 3 << "0" << int(CommOk) << QList<int>{} << 1.0 << QStringLiteral("3")
                                           << false;
    // Nine lines show as "8" because the list keeps eight; faults 3 and 12 make the badge red.
    QTest::newRow("nine lines, two faults and on battery")
        << 9 << "0" << int(CommOk) << QList<int>{3, 12, 20} << 1.0 << QStringLiteral("8") << true;
    // Protocol "3" is an inverter, so the 0 in conditions is inverter alarm slot 0, not UPS bit 0.
    QTest::newRow("inverter, one slot") << 2 << "3" << int(CommOk) << QList<int>{0} << 1.0 << QStringLiteral("2")
                                        << true;
    // With a line in the list the number counts lines, "1" here, even with a lost link and a
    // battery fault besides.
    QTest::newRow("link lost") << 1 << "0" << int(CommLost) << QList<int>{3} << 1.0 << QStringLiteral("1") << true;
}

void TestMainWindow::alarmIndicator()
{
    QFETCH(int, warnings);
    QFETCH(QString, protocol);
    QFETCH(int, comm);
    QFETCH(QList<int>, conditions);
    QFETCH(qreal, opacity);
    QFETCH(QString, number);
    QFETCH(bool, red);
    fillDeviceState();
    setDeviceState(protocol, allMasks(), comm);
    const bool inverter = deviceFamily(protocol) == DeviceFamily::Inverter;
    // Conditions go to the inverter slots for an inverter protocol and to the UPS status bits
    // otherwise, the other array left clear.
    setConditions(inverter ? QList<int>{} : conditions, inverter ? conditions : QList<int>{});
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    QQuickItem *alarmRect = rootItem("alarmRect");
    QQuickItem *alarmNum = rootItem("alarmNum");
    QVERIFY(alarmRect && alarmNum);
    // 0.5 is neither possible answer, so the comparison below proves mainTimer set the opacity
    // instead of it staying at the QML's start value.
    alarmRect->setOpacity(0.5);
    // Warnings are posted after the QML has loaded, so the count is the one this tick computes.
    postWarnings(warnings);

    window->mainTimer();
    QCOMPARE(alarmRect->opacity(), opacity);
    QCOMPARE(alarmNum->property("text").toString(), number);
    // Compared as QColor, so the QML's colour matches kAlarmColour in any letter case.
    QCOMPARE(alarmRect->property("color").value<QColor>() == QColor(kAlarmColour), red);
    // The same tick writes the run time; sysRunTime must hold formatRunTime of the current
    // runSeconds.
    QCOMPARE(rootItem("sysRunTime")->property("text").toString(), window->formatRunTime(runSeconds));
}

void TestMainWindow::timerSkipsMissingItems()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noruntime.qml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The QML holds alarmRect with its two opacity functions and nothing else: no alarmNum or
    // sysRunTime, which the timer has to do without.
    file.write("import QtQuick\nItem { Item { objectName: \"alarmRect\"; opacity: 0\n"
               "  function setOpacity_1() { opacity = 1 } function setOpacity_0() { opacity = 0 } } }\n");
    file.close();
    window = std::make_unique<MainWindow>();
    window->loadQmlView(path);
    // Two warnings make the badge due to light, so opacity must go from 0 to 1 despite the absent
    // items.
    postWarnings(2);
    window->mainTimer();
    QCOMPARE(rootItem("alarmRect")->opacity(), 1.0);
}

void TestMainWindow::trayTexts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("entries");
    // Separators read as empty strings, which fixes their places: Restore, line, Hide, line, Quit.
    QTest::newRow("English") << QStringLiteral("1")
                             << QStringList{QStringLiteral("&Restore"), QString(), QStringLiteral("&Hide"), QString(),
                                            QStringLiteral("&Quit")};
    QTest::newRow("Chinese") << QStringLiteral("0")
                             << QStringList{QStringLiteral("恢复"), QString(), QStringLiteral("隐藏"), QString(),
                                            QStringLiteral("退出")};
}

void TestMainWindow::trayTexts()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, entries);
    systemSettings.lang = lang;
    // No QML and no show: the tray menu exists once the window is constructed.
    window = std::make_unique<MainWindow>();
    QMenu *menu = trayMenu();
    QVERIFY(menu);
    QStringList shown;
    for (QAction *a : menu->actions())
        shown << (a->isSeparator() ? QString() : a->text());
    QCOMPARE(shown, entries);
}

void TestMainWindow::trayFollowsLanguageSwitch()
{
    // English with a battery fault set, so the tooltip has an alarm text to compare in each
    // language.
    systemSettings.lang = QStringLiteral("1");
    fillDeviceState();
    setDeviceState(QStringLiteral("0"), allMasks(), CommOk);
    setConditions({3}, {});
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    window->mainTimer();
    QCOMPARE(window->shownTrayStatus().toolTip, QStringLiteral("Kestrava\nAlarm: Battery fault"));

    // The System page's Apply, with nothing else changing: menu and tooltip follow at once.
    QObject *root = declarativeView->rootObject();
    // The two requests the System page's Apply sends: store lang "0", then ask for the language.
    QVERIFY(QMetaObject::invokeMethod(root, "setPublicparaSignal", Q_ARG(QString, QStringLiteral(R"({"lang":"0"})"))));
    QVERIFY(QMetaObject::invokeMethod(root, "getLanguageSignal"));
    settle();
    QCOMPARE(window->shownTrayStatus().toolTip, QStringLiteral("Kestrava\n告警：电池故障"));
    QMenu *menu = trayMenu();
    QVERIFY(menu);
    QStringList shown;
    // Separators are skipped here, unlike in trayTexts, since only the texts change with the
    // language.
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            shown << a->text();
    }
    QCOMPARE(shown, (QStringList{QStringLiteral("恢复"), QStringLiteral("隐藏"), QStringLiteral("退出")}));
}

void TestMainWindow::trayClickShowsHiddenWindowOnly()
{
    window = std::make_unique<MainWindow>();
    // Neither DoubleClick nor Context shows a hidden window; only Trigger does, and a second
    // Trigger leaves it shown rather than hiding it again.
    window->iconActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window->isHidden());
    window->iconActivated(QSystemTrayIcon::Context);
    QVERIFY(window->isHidden());
    window->iconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(window->isVisible());
    window->iconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(window->isVisible());
}

void TestMainWindow::trayClickRestoresMinimizedWindow()
{
    QVERIFY(openShownWindow());
    // The header's "–".
    QVERIFY(QMetaObject::invokeMethod(declarativeView->rootObject(), "minimizeWindow"));
    settle();
    QVERIFY(window->isMinimized());
    // Context must not restore a minimized window either.
    window->iconActivated(QSystemTrayIcon::Context);
    QVERIFY(window->isMinimized());
    window->iconActivated(QSystemTrayIcon::Trigger);
    settle();
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());
    // The view stops rendering while minimized, as minimizedWindowRendersNothing checks, and must
    // be visible again after the restore.
    QVERIFY(declarativeView->isVisible()); // rendering again
}

void TestMainWindow::trayShowsDeviceState_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("comm");
    QTest::addColumn<QList<int>>("conditions");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("toolTip");
    // Levels are compared as ints because the data column holds int.
    const int normal = int(TrayLevel::Normal), alarm = int(TrayLevel::Alarm), noLink = int(TrayLevel::NoLink);
    QTest::newRow("all well") << "1" << "0" << int(CommOk) << QList<int>{} << normal << "Kestrava\nNormal";
    // On battery is a way of running, not an alarm.
    QTest::newRow("on battery") << "1" << "1" << int(CommOk) << QList<int>{20} << normal << "Kestrava\nNormal";
    // Bit 3 with bit 20: the fault makes it Alarm and is the one named; being on battery adds
    // nothing to the text.
    QTest::newRow("battery fault") << "1" << "0" << int(CommOk) << QList<int>{3, 20} << alarm
                                   << "Kestrava\nAlarm: Battery fault";
    // Two faults: the first is named and the rest counted, "and 1 more".
    QTest::newRow("two faults") << "1" << "0" << int(CommOk) << QList<int>{3, 12} << alarm
                                << "Kestrava\nAlarm: Battery fault, and 1 more";
    // Protocol "4" is read as an inverter too, so slot 0 is Input abnormal.
    QTest::newRow("inverter input") << "1" << "4" << int(CommOk) << QList<int>{0} << alarm
                                    << "Kestrava\nAlarm: Input abnormal";
    // A lost link takes precedence over the fault set with it: NoLink, and the tooltip names the
    // link rather than bit 3.
    QTest::newRow("link lost") << "1" << "0" << int(CommLost) << QList<int>{3} << noLink
                               << "Kestrava\nNo link to the device";
    // CommConnecting also shows NoLink, with its own text.
    QTest::newRow("connecting") << "1" << "0" << int(CommConnecting) << QList<int>{} << noLink
                                << "Kestrava\nConnecting to the device";
    // The alarm's name and its prefix both follow the Chinese language setting.
    QTest::newRow("Chinese, battery fault") << "0" << "0" << int(CommOk) << QList<int>{3} << alarm
                                            << "Kestrava\n告警：电池故障";
}

void TestMainWindow::trayShowsDeviceState()
{
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    QFETCH(int, comm);
    QFETCH(QList<int>, conditions);
    QFETCH(int, level);
    QFETCH(QString, toolTip);
    systemSettings.lang = lang;
    fillDeviceState();
    setDeviceState(protocol, allMasks(), comm);
    const bool inverter = deviceFamily(protocol) == DeviceFamily::Inverter;
    setConditions(inverter ? QList<int>{} : conditions, inverter ? conditions : QList<int>{});
    window = std::make_unique<MainWindow>();
    window->mainTimer();
    QCOMPARE(int(window->shownTrayStatus().level), level);
    QCOMPARE(window->shownTrayStatus().toolTip, toolTip);

    // The device recovers: the tray follows at the next tick.
    setDeviceState(protocol, allMasks(), CommOk);
    setConditions({}, {});
    window->mainTimer();
    QCOMPARE(window->shownTrayStatus().level, TrayLevel::Normal);
}

void TestMainWindow::trayNamesAlarmsAsTheHeader_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol");
    QTest::newRow("UPS") << "1" << "0";
    QTest::newRow("inverter") << "1" << "3";
    QTest::newRow("UPS, Chinese") << "0" << "0";
    QTest::newRow("inverter, Chinese") << "0" << "3";
}

void TestMainWindow::trayNamesAlarmsAsTheHeader()
{
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    systemSettings.lang = lang;
    fillDeviceState();
    setDeviceState(protocol, allMasks(), CommOk);
    const bool inverter = deviceFamily(protocol) == DeviceFamily::Inverter;
    QVERIFY(openShownWindow());
    // The tooltip's text before the alarm's name, per language.
    const QString prefix = lang == QLatin1String("0") ? QStringLiteral("Kestrava\n告警：") : QStringLiteral("Kestrava\nAlarm: ");
    int alarms = 0;
    // The 28 UPS status bits or 26 inverter slots, one at a time; states such as on battery are
    // not Alarm and are skipped.
    for (int index = 0; index < (inverter ? 26 : 28); ++index) {
        setConditions(inverter ? QList<int>{} : QList<int>{index}, inverter ? QList<int>{index} : QList<int>{});
        window->mainTimer();
        settle();
        if (window->shownTrayStatus().level != TrayLevel::Alarm)
            continue;
        ++alarms;
        const QString header = itemText(QStringLiteral("headerStatusText"));
        // The header begins with the warning sign and a space, two UTF-16 units, which mid(2)
        // drops before comparing with the tooltip's tail.
        QVERIFY2(header.startsWith(QStringLiteral("⚠ ")), qPrintable(header));
        QCOMPARE(window->shownTrayStatus().toolTip, prefix + header.mid(2));
    }
    // At least 17 indices must have been compared, so the loop cannot pass by skipping them all.
    QVERIFY(alarms >= 17);
}

void TestMainWindow::trayFacesDiffer()
{
    // 32-pixel renderings of each face; any two that are equal fail.
    const QImage normal = trayFace(TrayLevel::Normal).pixmap(32).toImage();
    const QImage alarm = trayFace(TrayLevel::Alarm).pixmap(32).toImage();
    const QImage noLink = trayFace(TrayLevel::NoLink).pixmap(32).toImage();
    QVERIFY(!normal.isNull());
    QVERIFY(normal != alarm);
    QVERIFY(normal != noLink);
    QVERIFY(alarm != noLink);
    // The alarm's mark is red.
    const QColor mark = alarm.pixelColor(26, 26);
    // Red above 150 with green below 100 accepts any strong red at that pixel, whatever its exact
    // shade.
    QVERIFY2(mark.red() > 150 && mark.green() < 100, qPrintable(mark.name()));
}

void TestMainWindow::closeButtonAsks_data()
{
    QTest::addColumn<QString>("answer"); // the button clicked, empty for Esc
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<int>("secondBoxes"); // the boxes after a second click on the close button
    // Without a system tray (as here) the window goes on minimized, never hidden beyond reach.
    QTest::newRow("quit") << "&Quit" << false << false << false << 2;
    // Keep monitoring leaves the window shown but minimized; the second close asks again.
    QTest::newRow("keep monitoring") << "Keep monitoring, minimized" << false << true << true << 2;
    QTest::newRow("cancel") << "Cancel" << false << true << false << 2;
    // Esc with the box ticked still asks on the second close: dismissing the question gives no
    // answer to remember.
    QTest::newRow("Esc") << "" << true << true << false << 2;
    // Keep monitoring remembered: the second close asks nothing, so the count stays at 1.
    QTest::newRow("keep monitoring, remembered") << "Keep monitoring, minimized" << true << true << true << 1;
}

void TestMainWindow::closeButtonAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, remember);
    QFETCH(bool, visible);
    QFETCH(bool, minimized);
    QFETCH(int, secondBoxes);
    QVERIFY(openShownWindow());
    // buttonAnswer picks the button by its text, empty meaning Esc; tickCheckBox ticks the
    // remember box before the answer is given.
    answers.buttonAnswer = answer;
    answers.tickCheckBox = remember;
    QVERIFY(QMetaObject::invokeMethod(declarativeView->rootObject(), "closeWindow"));
    settle();
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(answers.boxes.at(0).text, QStringLiteral("Quit Kestrava and stop monitoring the device?"));
    QCOMPARE(answers.boxes.at(0).defaultButton, QStringLiteral("Keep monitoring, minimized"));
    QCOMPARE(window->isVisible(), visible);
    QCOMPARE(window->isMinimized(), minimized);
    if (!visible)
        return;
    // Restored before the second click so the window is in the same state as for the first.
    window->showNormal();
    settle();
    QVERIFY(QMetaObject::invokeMethod(declarativeView->rootObject(), "closeWindow"));
    settle();
    QCOMPARE(answers.boxes.size(), secondBoxes);
}

void TestMainWindow::quitNamesUnsavedPages_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("tray");          // the tray's Quit, else the close button
    QTest::addColumn<QStringList>("edited"); // "page:field" typed into, in this order
    QTest::addColumn<QString>("line");       // the line that names them; empty for no question about them
    // Pages are named in one fixed order, not in editing order: this row edits Schedule then
    // E-mail and the Chinese row the reverse, yet both name E-mail first.
    QTest::newRow("close, two pages") << "1" << false << QStringList{"schedule:leadTime", "email:serverPort"}
                                      << "The unsaved changes on these pages are lost: E-mail, Schedule.";
    QTest::newRow("close, Chinese") << "0" << false << QStringList{"email:serverPort", "schedule:leadTime"}
                                    << QStringLiteral("以下页面中未保存的更改将会丢失：邮件、计划任务。");
    QTest::newRow("tray, one page") << "1" << true << QStringList{"devsettings:slaveAddress"}
                                    << "The unsaved changes on these pages are lost: Device settings.";
    // Nothing edited: the tray's Quit asks nothing.
    QTest::newRow("tray, nothing unsaved") << "1" << true << QStringList{} << "";
}

void TestMainWindow::quitNamesUnsavedPages()
{
    QFETCH(QString, lang);
    QFETCH(bool, tray);
    QFETCH(QStringList, edited);
    QFETCH(QString, line);
    systemSettings.lang = lang;
    QVERIFY(openShownWindow());
    for (const QString &entry : edited) {
        // "schedule:leadTime" gives the page "schedule"; section(':', 1) takes the rest, the field
        // "leadTime".
        showPage(entry.section(QLatin1Char(':'), 0, 0));
        const QString field = entry.section(QLatin1Char(':'), 1);
        // "5" differs from each field's stored value here; invoking textEdited afterwards is what
        // a keystroke would emit.
        setItemText(field, QStringLiteral("5"));
        QMetaObject::invokeMethod(findItem(field), "textEdited");
        settle();
    }
    // Back on the overview, so the question must name pages that are not on screen.
    showPage(QStringLiteral("overview"));
    // A user who presses Enter at once loses nothing.
    answers.pressEnter = true;
    // Data tag "close, two pages" gives quit-close-two-pages.png: spaces become hyphens and commas
    // are removed.
    answers.grabTo = QStringLiteral(KESTRAVA_BINARY_DIR "/artifacts/pages/quit-%1.png")
                         .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(',')));
    if (tray) {
        QMenu *menu = trayMenu();
        QVERIFY(menu);
        // Quit is the tray menu's last action, as trayTexts shows.
        menu->actions().constLast()->trigger();
    } else {
        QVERIFY(QMetaObject::invokeMethod(declarativeView->rootObject(), "closeWindow"));
    }
    settle();
    if (line.isEmpty()) {
        QCOMPARE(answers.boxes.size(), 0); // the tray's Quit quits at once
        return;
    }
    QCOMPARE(answers.boxes.size(), 1);
    const RecordingDialogs::BoxSeen &box = answers.boxes.first();
    // Only the start is compared; more may follow the line.
    QVERIFY2(box.informativeText.startsWith(line), qPrintable(box.informativeText));
    QCOMPARE(box.icon, QMessageBox::Warning);
    const QString cancel = lang == QLatin1String("0") ? QStringLiteral("取消") : QStringLiteral("Cancel");
    QCOMPARE(box.defaultButton, cancel);
    QCOMPARE(box.escapeButton, cancel);
    // With pressEnter the recorder took the default button, so Cancel is the only answer given.
    QCOMPARE(answers.enterAnswers, QStringList{cancel});
    QVERIFY(window->isVisible());
    // The edits are still there to be saved.
    QVERIFY(declarativeView->rootObject()->property("unsavedPages").toMap().size() >= edited.size());
}

void TestMainWindow::damagedSettingsAreTold_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("copyLine");
    // The copy line is expected at the very end of the text, in the language of the row.
    QTest::addRow("english") << "1" << "Settings" << "The file as it was is kept as param.ini.damaged.";
    QTest::addRow("chinese") << "0" << "设置" << "原文件已保留为 param.ini.damaged。";
}

void TestMainWindow::damagedSettingsAreTold()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QFETCH(QString, copyLine);
    // Two lines that would read as binary data are set aside at start; the log says so once.
    writeFile(appPaths.paramIniPath, "lang=" + lang.toLatin1()
                                         + "\nsenderAccount=@Variant(x)\nserverHostPort=587\n"
                                           "senderPassword=\\100DateTime(y)\n");
    // The warning the load logs about the damaged file is expected here rather than treated as a
    // stray message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged: it holds values")));
    // Loaded before the window, so its start has the set-aside keys to tell about.
    loadAllSettings();
    QVERIFY(openShownWindow());
    QCOMPARE(answers.titles(), QStringList{title});
    QCOMPARE(answers.boxes.at(0).icon, QMessageBox::Warning);
    // The box's parent is the window itself, not a top level of its own.
    QCOMPARE(answers.boxes.at(0).parent, window.get());
    const QString text = answers.texts().value(0);
    // Both odd keys named together, the sound serverHostPort not named, and the text ending with
    // the row's copy line.
    QVERIFY2(text.contains(QLatin1String("param.ini")) && text.contains(QLatin1String("senderAccount, senderPassword"))
                 && !text.contains(QLatin1String("serverHostPort")) && text.endsWith(copyLine),
             qPrintable(text));
    // Told once: the next window of this run says nothing more.
    window.reset();
    // Told once per run: the second window adds no box to the one already recorded.
    QVERIFY(openShownWindow());
    QCOMPARE(answers.boxes.size(), 1);
}

void TestMainWindow::settingsTroubleIsTold_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("text");
    // Not read, so its language is not taken either.
    QTest::addRow("param.ini of another user")
        << "0" << "other"
        << "The settings could not be loaded: cannot read param.ini: param.ini belongs to another user. Every setting "
           "shows its default; the file is kept as it is, and no setting is saved until it can be read.";
    // The table's trouble is told in Chinese even though the language in param.ini is Chinese too,
    // since param.ini itself was read.
    QTest::addRow("smtprec.db of another user, chinese")
        << "0" << "other table"
        << QString::fromUtf8("未载入：无法读取 smtprec.db：smtprec.db 属于其他用户。其设置显示默认值，文件保持原样。");
    // Root reads any file: what it cannot read is a folder in the file's place.
    QTest::addRow("param.ini unreadable, english")
        << "1" << "unreadable"
        << "The settings could not be loaded: cannot read param.ini: param.ini is not a regular file. Every setting "
           "shows its default; the file is kept as it is, and no setting is saved until it can be read.";
    // Set aside, its language is not taken either.
    QTest::addRow("param.ini too large")
        << "0" << "oversized"
        << "The settings file param.ini is larger than any settings file: it is set aside as param.ini.damaged, and "
           "its settings show their defaults.";
    // An oversized table is set aside like the oversized param.ini, with its own damaged copy.
    QTest::addRow("smtprec.db too large, chinese")
        << "0" << "oversized table"
        << QString::fromUtf8("设置文件 smtprec.db 超出了任何设置文件应有的大小：已将其另存为 smtprec.db.damaged，其设置显示为默认值。");
}

void TestMainWindow::settingsTroubleIsTold()
{
    QFETCH(QString, lang);
    QFETCH(QString, trouble);
    QFETCH(QString, text);
    // Each row starts from a small param.ini holding only the language, then spoils it or the
    // table as the row's trouble names.
    writeFile(appPaths.paramIniPath, "lang=" + lang.toLatin1() + "\n");
    // A folder where the file was: any user can read a folder, root too, yet it is not a regular
    // file.
    if (trouble == "unreadable")
        QVERIFY(QFile::remove(appPaths.paramIniPath) && QDir().mkpath(appPaths.paramIniPath));
    // chown gives the file an owner other than the running user; the row expects the call to
    // succeed where the tests run.
    if (trouble == "other")
        QCOMPARE(::chown(QFile::encodeName(appPaths.paramIniPath).constData(), 65534, 65534), 0);
    // The table is created empty first, since a file must exist before its owner can change.
    if (trouble == "other table") {
        writeFile(appPaths.smtpRecDbPath, QByteArray());
        QCOMPARE(::chown(QFile::encodeName(appPaths.smtpRecDbPath).constData(), 65534, 65534), 0);
    }
    // A megabyte and a byte, the most a settings file may be and one more (sparse).
    if (trouble == "oversized table")
        writeFile(appPaths.smtpRecDbPath, QByteArray());
    // (1 << 20) + 1 is 1048577 bytes; QFile::resize grows the file to that size without writing
    // data into it.
    if (trouble.startsWith("oversized"))
        QVERIFY(QFile::resize(trouble == "oversized" ? appPaths.paramIniPath : appPaths.smtpRecDbPath, (1 << 20) + 1));
    // One pattern covers every row: the read or write refusals and the size message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot (write|read) (param.ini|smtprec.db)|"
                                                                         "is larger than any settings file")));
    // The settings as the program holds them outlive the test's folder: they are loaded
    // again from a sound folder after it, or the next test could save nothing.
    const auto soundAgain = qScopeGuard([this] {
        // The loaders run before any thread that reads the settings: the window's are stopped.
        window.reset();
        // removeRecursively undoes the folder of the unreadable row; the QFile::remove calls after
        // it take the plain files of the other rows, and removing a path that is not there does no
        // harm.
        QDir(appPaths.paramIniPath).removeRecursively();
        QFile::remove(appPaths.paramIniPath);
        QFile::remove(appPaths.smtpRecDbPath);
        QFile::remove(damagedCopyPath(appPaths.paramIniPath));
        QFile::remove(damagedCopyPath(appPaths.smtpRecDbPath));
        // Loaded again from the cleaned folder, so the next test finds sound settings that can be
        // saved.
        loadAllSettings();
    });
    // Loaded with the trouble in place, before the window, which tells about it at start.
    loadAllSettings();
    QVERIFY(openShownWindow());
    // Exactly one box, holding the row's text.
    QCOMPARE(answers.texts(), QStringList{text});
    QCOMPARE(answers.boxes.at(0).icon, QMessageBox::Warning);
}

void TestMainWindow::portConflictWarningIsEnglish()
{
    // Chinese is set, yet the conflict box is expected in English.
    systemSettings.lang = QStringLiteral("0");
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    QObject *bridge = contextObject("qmlobject");
    QVERIFY(bridge);
    // The QML raises the conflict through the context object.
    QVERIFY(QMetaObject::invokeMethod(bridge, "qmlobjectCom"));
    // Title and text are compared in full; the QML raising the conflict is not needed for this,
    // only the bridge's method.
    QCOMPARE(answers.titles(), QStringList{QStringLiteral("Tip")});
    QCOMPARE(answers.texts(),
             QStringList{QStringLiteral("The SMS communication port and the UPS communication port can't be same !")});
    // A single button: the box tells and asks nothing.
    QCOMPARE(answers.boxes.at(0).buttons.size(), 1);
}

void TestMainWindow::windowGeometry()
{
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    // 980x680 outside; margins of 5 left, 3 top, 5 right and 7 bottom leave 970x670 for the view
    // at (5, 3), that is 980 - 5 - 5 and 680 - 3 - 7.
    QCOMPARE(window->size(), QSize(980, 680));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
    const QMargins margins = window->layout()->contentsMargins();
    QCOMPARE(margins, QMargins(5, 3, 5, 7));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(declarativeView->geometry(), QRect(5, 3, 970, 670));
}

// Smaller or larger than its default, the window's user interface fills it: no part cut
// off, no blank band.
void TestMainWindow::layoutFollowsTheWindowSize()
{
    QVERIFY(openShownWindow());
    auto *root = qobject_cast<QQuickItem *>(declarativeView->rootObject());
    QVERIFY(root);
    // Smaller, larger, then back to the default size, each checked once the window has settled.
    for (const QSize size : {QSize(760, 450), QSize(1200, 860), QSize(980, 680)}) {
        window->resize(size);
        settle();
        QCOMPARE(window->size(), size);
        // The root fills the window less the margins, 10 each way: 760x450 gives 750x440.
        QCOMPARE(root->size(), QSizeF(size.width() - 10, size.height() - 10));
        QQuickItem *menu = findItem(QStringLiteral("nav_archive"));
        // Bottom of the last menu entry in root coordinates; 0.5 allows for rounding.
        const qreal menuBottom = menu->mapToItem(root, QPointF(0, menu->height())).y();
        QVERIFY2(menuBottom <= root->height() + 0.5, qPrintable(QString::number(menuBottom)));
        QQuickItem *page = pageItem(QStringLiteral("overviewPage"));
        // The overview page ends exactly 16 above the root's bottom at every size: nothing cut off
        // and no band left below it.
        QCOMPARE(page->mapToItem(root, QPointF(0, page->height())).y(), root->height() - 16);
    }
}

void TestMainWindow::pagesScrollInAShortWindow_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("English") << "1";
    QTest::newRow("Chinese") << "0";
}

// The window as it fits a 1024 x 600 screen (980 x 600), with 21 status bits set: every
// active alarm can be scrolled to, by keys from the menu and by keys from within the page;
// Tab brings each field into view; the warning list, which keeps the newest events only,
// leads to them.
void TestMainWindow::pagesScrollInAShortWindow()
{
    QFETCH(QString, lang);
    systemSettings.lang = lang;
    fillDeviceState();
    setDeviceState(QStringLiteral("0"), allMasks(), CommOk);
    QList<int> bits;
    // Bits 0 to 20, the first 21 UPS status bits, each shown on the Status page either as an alarm
    // or as a state.
    for (int bit = 0; bit < 21; ++bit)
        bits << bit;
    setConditions(bits, {});
    // Nine events for a list that keeps eight, so the note about kept events shows.
    postWarnings(9);
    loadEmailSettings();
    // Records QML warnings from here on; the test ends by requiring that there were none.
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    // Resized after start, so the page first lays out at the default size and must then adapt.
    window->resize(980, 600);
    window->mainTimer();
    showPage(QStringLiteral("other"));
    QQuickItem *page = pageItem(QStringLiteral("otherPage"));
    QQuickItem *view = pageItem(QStringLiteral("otherPage_view"));
    QVERIFY(page && view);
    int alarms = 0;
    // Counts rows until the first absent index; the two kinds together must come to all 21 bits.
    while (findItem(QStringLiteral("otherPage_alarm_%1").arg(alarms)))
        ++alarms;
    int states = 0;
    while (findItem(QStringLiteral("otherPage_state_%1").arg(states)))
        ++states;
    QCOMPARE(alarms + states, 21);
    // More than six alarms, enough that the list runs past the bottom of the short window.
    QVERIFY2(alarms > 6, qPrintable(QString::number(alarms)));
    QQuickItem *lastAlarm = findItem(QStringLiteral("otherPage_alarm_%1").arg(alarms - 1));
    // With no state rows, the last alarm is the last row.
    QQuickItem *lastState = states > 0 ? findItem(QStringLiteral("otherPage_state_%1").arg(states - 1)) : lastAlarm;
    QVERIFY(!inView(lastAlarm, page));
    QVERIFY(pageItem(QStringLiteral("otherPage_scrollBar"))->isVisible());
    savePageShot(QStringLiteral("status-21-alarms-980x600-top-%1").arg(lang == "0" ? "zh" : "en"));

    // From the side menu, which keeps its own Home, End and arrows: PageDown and PageUp.
    findItem(QStringLiteral("navList"))->forceActiveFocus();
    // At most ten presses, stopping once the last row is in view, so a page that never scrolls
    // fails on the checks below rather than looping.
    for (int i = 0; i < 10 && !inView(lastState, page); ++i)
        sendKey(Qt::Key_PageDown);
    QVERIFY(inView(lastAlarm, page));
    QVERIFY(inView(lastState, page));
    QCOMPARE(currentPage(), QStringLiteral("other"));
    savePageShot(QStringLiteral("status-21-alarms-980x600-scrolled-%1").arg(lang == "0" ? "zh" : "en"));
    // Scrolled back to the top the same way, at most ten presses.
    for (int i = 0; i < 10 && view->property("contentY").toReal() > 0; ++i)
        sendKey(Qt::Key_PageUp);
    QCOMPARE(view->property("contentY").toReal(), 0.0);

    // The warning list keeps the newest events only: it says so, and leads to the rest.
    showPage(QStringLiteral("warnings"));
    // warning_0 to warning_7 exist, eight kept of nine; QTRY waits for the page's first fill.
    QTRY_VERIFY(findItem(QStringLiteral("warning_7")));
    QVERIFY(!findItem(QStringLiteral("warning_8")));
    QVERIFY(findItem(QStringLiteral("warningsKept"))->isVisible());
    QVERIFY(findItem(QStringLiteral("activeAlarmsNote"))->isVisible());
    // The note names the number of active alarms counted above.
    QVERIFY(itemText(QStringLiteral("activeAlarmsNoteText")).contains(QString::number(alarms)));
    savePageShot(QStringLiteral("warnings-active-alarms-980x600-%1").arg(lang == "0" ? "zh" : "en"));
    // The button leads to the Status page, "other", the page those alarms are listed on.
    QVERIFY(click(QStringLiteral("showActiveAlarms")));
    QCOMPARE(currentPage(), QStringLiteral("other"));

    // A form in a window shorter still: each field Tab reaches is brought into view, and
    // from a check box End and Home go to the page's ends.
    window->resize(900, 450);
    // At 900x450 the form's lower part is hidden, so Tab must scroll each field it reaches into
    // view.
    showPage(QStringLiteral("email"));
    QQuickItem *email = pageItem(QStringLiteral("emailPage"));
    QQuickItem *emailView = pageItem(QStringLiteral("emailPage_view"));
    QQuickItem *save = findItem(QStringLiteral("saveEmail"));
    QVERIFY(email && emailView && save);
    QVERIFY(!inView(save, email));
    findItem(QStringLiteral("serverHost"))->forceActiveFocus(Qt::TabFocusReason);
    QStringList reached;
    // At most 30 Tabs; each focused item's name is collected for the failure message.
    for (int i = 0; i < 30 && focusedItem() != save; ++i) {
        sendKey(Qt::Key_Tab);
        QQuickItem *focused = focusedItem();
        QVERIFY(focused);
        reached << focused->objectName();
        // Focus items that contain the page or lie outside it, the side menu among them, are not
        // checked for being in view.
        if (focused->isAncestorOf(email) || !email->isAncestorOf(focused))
            continue;
        QVERIFY2(inView(focused, email), qPrintable(reached.join(QLatin1Char(' '))));
    }
    QCOMPARE(focusedItem(), save);
    QVERIFY(emailView->property("contentY").toReal() > 0);
    // Home and End pressed on a check box act on the page, not on the box.
    findItem(QStringLiteral("dayReport"))->forceActiveFocus(Qt::TabFocusReason);
    sendKey(Qt::Key_Home);
    QCOMPARE(emailView->property("contentY").toReal(), 0.0);
    sendKey(Qt::Key_End);
    QVERIFY(inView(save, email));
    QVERIFY(inView(findItem(QStringLiteral("sendTestEmail")), email));
    savePageShot(QStringLiteral("email-900x450-end-%1").arg(lang == "0" ? "zh" : "en"));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::pageShowsReplies_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("text");
    // The fixture's device values name their place: values[i] is "u<i>", the PV input
    // rows "v<n>", "c<n>", ...; every gate is open and the odd status bits are set.
    QTest::newRow("overview, output panel") << "overview" << "value_outputvol" << "u17 V";
    // The fixture names each value by its place, so values[22] shows as "u22" with the unit
    // appended.
    QTest::newRow("overview, flow") << "overview" << "flowLoad_note" << "Load u22 %";
    QTest::newRow("overview, generation") << "overview" << "generation_2" << "u31 kWh";
    QTest::newRow("output") << "output" << "value_outputvol" << "u17 V";
    // Bit 5 is odd, so set in the fixture: the output state reads Fault.
    QTest::newRow("output, status bit 5 set") << "output" << "value_outputstate" << "Fault";
    QTest::newRow("bypass") << "bypass" << "value_bypassvol" << "u24 V";
    QTest::newRow("battery") << "battery" << "value_batvol" << "u3 V";
    // Bit 16 is even, so clear: battery depletion reads No.
    QTest::newRow("battery, status bit 16 clear") << "battery" << "value_batdepletion" << "No";
    QTest::newRow("AC input") << "ac" << "value_inputvol" << "u9 V";
    QTest::newRow("PV") << "pv" << "value_pvvol" << "u27 V";
    // PV input rows are named pvinput_<input - 1>_<column>, so input 8 is index 7, and column 1
    // shows its voltage "v8".
    QTest::newRow("PV input 8 voltage") << "pv" << "pvinput_7_1" << "v8";
    QTest::newRow("PV input 1 fault") << "pv" << "pvinput_0_5" << "Normal";
    QTest::newRow("device") << "device" << "value_devicename" << "Test UPS";
    QTest::newRow("status") << "other" << "value_comstate" << "Communicating";
    QTest::newRow("status, machine temperature") << "other" << "value_systemp" << "36.6 °C";
    QTest::newRow("warnings") << "warnings" << "warning_0" << "System fault happen";
    QTest::newRow("system") << "system" << "family" << "Three-phase UPS";
    // The first-start server address comes from kDefaultServerHostaddr, the same constant the
    // settings use.
    QTest::newRow("e-mail") << "email" << "serverHost" << QString::fromLatin1(kDefaultServerHostaddr);
    QTest::newRow("e-mail, where the test goes") << "email" << "testEmailNote"
                                                 << "The test e-mail goes to this address only.";
    // SMS is on at first start, with no modem port chosen.
    QTest::newRow("sms") << "sms" << "modemState" << "Modem port failed";
}

void TestMainWindow::pageShowsReplies()
{
    QFETCH(QString, page);
    QFETCH(QString, item);
    QFETCH(QString, text);
    loadEmailSettings(); // the first-start defaults
    loadSmsSettings();
    showAllDeviceValues();
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    showPage(page);
    // The modem state comes from the SMS thread's first pass, and the page asks for it
    // every few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(itemText(item), text, 8000);
    // The shot is saved under the page's name.
    savePageShot(page);
    // Showing the page must have raised no QML warning.
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::overviewOfInverter()
{
    // The module panels hold UPS values only; the inverter's panel is its live page.
    fillDeviceState();
    // Protocol "3" with empty masks; only the inverter's register texts are compared.
    setDeviceState(QStringLiteral("3"), Masks(), CommOk);
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    // On an inverter the overview's output panel shows inverter register 26 with volts appended.
    QCOMPARE(itemText(QStringLiteral("value_outputvol")), QStringLiteral("i26 V"));
    // Clicking the flow's battery box brings up the battery values.
    QVERIFY(clickItem(QStringLiteral("flowBattery")));
    settle();
    QCOMPARE(itemText(QStringLiteral("value_batvol")), QStringLiteral("i47 V"));
    QCOMPARE(itemText(QStringLiteral("value_batstate")), QStringLiteral("code i75")); // a state code, not a bit
    // Its PV power comes in W, the same figure in the flow as under generation; "i131" is
    // no number, so the flow has none.
    QCOMPARE(itemText(QStringLiteral("flowPv_value")), QStringLiteral("-"));
    // Under generation the PV power is shown with its unit even though the flow shows a dash.
    QCOMPARE(itemText(QStringLiteral("generation_0")), QStringLiteral("i131 W"));
    savePageShot(QStringLiteral("overview-inverter"));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::livePageRefreshesWhileShown()
{
    // Empty masks; only the number of requests is counted here.
    setDeviceState(QStringLiteral("0"), Masks(), CommOk);
    QVERIFY(openShownWindow());
    QObject *bridge = contextObject("qmlobject");
    QSignalSpy output(bridge, SIGNAL(sigOutputInfo(QString)));
    QSignalSpy bypass(bridge, SIGNAL(sigBypassInfo(QString)));
    showPage(QStringLiteral("output"));
    // Asked for once as soon as the page comes into view.
    QCOMPARE(output.count(), 1); // asked for as it comes into view
    // quickenRefresh shortens the page's refresh timer, the one minimizedWindowRendersNothing
    // finds at kQuickRefreshMs, so the second request comes within 5 s.
    QVERIFY(quickenRefresh(QStringLiteral("outputPage")));
    QTRY_VERIFY_WITH_TIMEOUT(output.count() >= 2, 5000); // and again on its timer
    // The bypass page was never shown, so it sent no request.
    QCOMPARE(bypass.count(), 0); // a page out of view asks for nothing
}

void TestMainWindow::languageFollowsSetting()
{
    systemSettings.lang = QStringLiteral("0");
    // Every value row and warning present, so each label is looked up too.
    showAllDeviceValues();
    // Warnings recorded while every page is shown once in Chinese.
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    // Every page once in Chinese, so a text the catalogue lacks or a binding that fails
    // in this language shows up too.
    for (const char *page : {"overview", "output", "bypass", "battery", "ac", "pv", "device", "other",
                             "warnings", "system", "email", "sms", "archive"})
        showPage(QLatin1String(page));
    // The archive page, last in the loop, is still on screen, its export button labelled in
    // Chinese.
    QCOMPARE(itemText(QStringLiteral("exportSettings")), QStringLiteral("导出设置…"));
    showPage(QStringLiteral("overview"));
    savePageShot(QStringLiteral("overview-zh"));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));

    // The language page switches at once.
    showPage(QStringLiteral("system"));
    // The language choice on the System page.
    QQuickItem *language = findItem(QStringLiteral("language"));
    QVERIFY(language);
    // Index 0 of the language choice is English, stored as lang "1": the index and the stored code
    // run opposite ways, as index 1 stores "0" in failedSaveIsShown.
    language->setProperty("currentIndex", 0); // English
    QVERIFY(clickItem(QStringLiteral("saveLanguage")));
    settle();
    // Saved at once, as the value of lang shows.
    QCOMPARE(systemSettings.lang, QStringLiteral("1"));
    showPage(QStringLiteral("archive"));
    // Shown in English after the switch, without a restart.
    QCOMPARE(itemText(QStringLiteral("exportSettings")), QStringLiteral("Export settings…"));
}

void TestMainWindow::warningsPageClears()
{
    setDeviceState(QStringLiteral("0"), Masks(), CommOk);
    // Three lines: warning_0 to warning_2.
    postWarnings(3);
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    // The window is not shown: the clicks go through invokeMethod, which needs no screen.
    settle();
    showPage(QStringLiteral("warnings"));
    QVERIFY(findItem(QStringLiteral("warning_2")));
    // The first click asks; a cancel keeps the list.
    QVERIFY(clickItem(QStringLiteral("clearWarnings")));
    settle();
    QVERIFY(clickItem(QStringLiteral("cancelClearWarnings")));
    settle();
    QVERIFY(findItem(QStringLiteral("warning_2")));
    {
        QReadLocker locker(&warningListLock);
        // The list itself, not just the page, still holds all three after the cancel.
        QCOMPARE(warningList.size(), 3);
    }
    QVERIFY(clickItem(QStringLiteral("clearWarnings")));
    settle();
    QVERIFY(clickItem(QStringLiteral("confirmClearWarnings")));
    settle();
    // No line left on the page.
    QVERIFY(!findItem(QStringLiteral("warning_0")));
    QReadLocker locker(&warningListLock);
    QVERIFY(warningList.isEmpty());
}

void TestMainWindow::formsRefuseBadInput_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("reason");
    // Port must be a whole number from 1 to 65535: 99999 above and 0 below are refused with the
    // same reason.
    QTest::newRow("port 99999") << "email" << "serverPort" << "99999" << "saveEmail" << "emailStatus"
                                << "Port: Enter a whole number from 1 to 65535";
    QTest::newRow("port 0") << "email" << "serverPort" << "0" << "sendTestEmail" << "emailStatus"
                            << "Port: Enter a whole number from 1 to 65535";
    // The reason names the field first, then what to write.
    QTest::newRow("sender") << "email" << "sender" << "not an address" << "sendTestEmail" << "emailStatus"
                            << "Sender: Write an e-mail address, for example name@example.org";
    // 25:99 fits no hh:mm time.
    QTest::newRow("daily report 25:99") << "email" << "dayTime" << "25:99" << "saveEmail" << "emailStatus"
                                        << "Daily: Write the time as hh:mm, for example 22:30";
    QTest::newRow("monthly report") << "email" << "monthTime" << "32 08:00" << "saveEmail" << "emailStatus"
                                    << "Monthly: Write the day and time as dd hh:mm, for example 01 08:00";
    // 02/30 has the form of a date but is none.
    QTest::newRow("yearly report") << "email" << "yearTime" << "02/30 08:00" << "saveEmail" << "emailStatus"
                                   << "Yearly: No such date";
    // 31 is no month, so the text fails the MM/dd form and the reason names the form rather than
    // "No such date".
    QTest::newRow("yearly report, day first") << "email" << "yearTime" << "31/12 08:00" << "saveEmail" << "emailStatus"
                                              << "Yearly: Write the month, day and time as MM/dd hh:mm, for example 12/31 08:00";
    // Fields ending in _0 belong to a list row that starts empty; the test adds the row first.
    QTest::newRow("recipient foo") << "email" << "recipient_0" << "foo" << "saveEmail" << "emailStatus"
                                   << "Recipient 1: Write an e-mail address, for example name@example.org";
    // Phone numbers are digits with an optional leading +.
    QTest::newRow("phone abc") << "sms" << "phone_0" << "abc" << "saveSms" << "smsStatus"
                               << "Recipient 1: Write the number in digits, with an optional leading +";
    // The test SMS field has no row index, and its own status item.
    QTest::newRow("test SMS to abc") << "sms" << "testPhone" << "abc" << "sendTestSms" << "testSmsStatus"
                                     << "Write the number in digits, with an optional leading +";
}

void TestMainWindow::formsRefuseBadInput()
{
    loadEmailSettings(); // the first-start defaults
    loadSmsSettings();
    QFETCH(QString, page);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, status);
    QFETCH(QString, reason);
    {
        QWriteLocker locker(&settingsLock);
        emailSettings.senderAddr = QStringLiteral("kestrava@example.org");
        // "0" ticks each report, with valid times set below, so only the edited field is wrong.
        emailSettings.genRDFlag = emailSettings.genRMFlag = emailSettings.genRYFlag = QStringLiteral("0");
        emailSettings.genRDay = QStringLiteral("08:00");
        emailSettings.genRMonth = QStringLiteral("01 08:00");
        emailSettings.genRYear = QStringLiteral("01/01 08:00");
    }
    QVERIFY(openShownWindow());
    showPage(page);
    // Fields ending in _0 belong to a row that starts absent: addPhone or addRecipient creates row
    // 0.
    if (field.endsWith(QLatin1String("_0"))) {
        QVERIFY(clickItem(page == QLatin1String("sms") ? QStringLiteral("addPhone") : QStringLiteral("addRecipient")));
        settle();
    }
    // Each button starts usable, except the test SMS button, which is allowed to start disabled.
    QVERIFY(findItem(button)->property("enabled").toBool() || button == QLatin1String("sendTestSms"));
    setItemText(field, text);
    // The signal a typed change emits, invoked by hand after setting the text.
    QMetaObject::invokeMethod(findItem(field), "textEdited");
    settle();
    // The status item shows the row's reason in full.
    QCOMPARE(itemText(status), reason);
    QVERIFY(!findItem(button)->property("enabled").toBool());

    // Pressed anyway, it sends nothing.
    const QString before = settingText(QStringLiteral("serverHostPort"));
    // The stored port before the forced click, to show it unchanged afterwards.
    QObject *bridge = contextObject("qmlobject");
    QSignalSpy emailSaved(bridge, SIGNAL(emailGetSig(QString)));
    QSignalSpy smsSaved(bridge, SIGNAL(sigQtSSMSSet(QString)));
    QVERIFY(clickItem(button));
    settle();
    // A test e-mail ends in a box, so no box means none was sent.
    QCOMPARE(answers.boxes.size(), 0); // no test e-mail went out
    QCOMPARE(emailSaved.count() + smsSaved.count(), 0);
    QCOMPARE(settingText(QStringLiteral("serverHostPort")), before);
    // No row asked for a test SMS successfully, so its phone stays empty.
    QCOMPARE(settingText(QStringLiteral("smsTestPhone")), QString());
}

void TestMainWindow::emailNamesEveryBadField()
{
    loadEmailSettings();
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("email"));
    // Two bad fields edited before a single settle; both reasons must show.
    for (const auto &[field, text] : {std::pair{"serverPort", "70000"}, std::pair{"sender", "kestrava at example"}}) {
        setItemText(QLatin1String(field), QLatin1String(text));
        QMetaObject::invokeMethod(findItem(QLatin1String(field)), "textEdited");
    }
    settle();
    const QString both = QStringLiteral("Port: Enter a whole number from 1 to 65535\n"
                                        "Sender: Write an e-mail address, for example name@example.org");
    // One line per bad field, port first, joined by a newline.
    QCOMPARE(itemText(QStringLiteral("emailStatus")), both);
    QVERIFY(!findItem(QStringLiteral("saveEmail"))->isEnabled());
    QVERIFY(!findItem(QStringLiteral("sendTestEmail"))->isEnabled());
    savePageShot(QStringLiteral("email-two-bad-fields"));
}

void TestMainWindow::tickedReportNeedsItsTime()
{
    loadEmailSettings(); // the first-start defaults: every report ticked, no time
    {
        QReadLocker locker(&settingsLock);
        // "0" is the ticked value of a report flag; the first-start daily time is empty.
        QCOMPARE(emailSettings.genRDFlag, QStringLiteral("0"));
        QCOMPARE(emailSettings.genRDay, QString());
    }
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("email"));
    // No report goes out without its time: the page shows them off.
    for (const char *box : {"dayReport", "monthReport", "yearReport"})
        QVERIFY2(!findItem(QLatin1String(box))->property("checked").toBool(), box);
    // The hint shows the yearly form with words rather than letters.
    QCOMPARE(itemText(QStringLiteral("yearTimeHint")), QStringLiteral("month/day hh:mm"));
    savePageShot(QStringLiteral("email-fresh-reports"));

    // Ticked, the daily report needs its time before anything is saved.
    QQuickItem *daily = findItem(QStringLiteral("dayReport"));
    // The daily box gets the keyboard so Space ticks it as a user would.
    daily->forceActiveFocus();
    sendKey(Qt::Key_Space);
    QVERIFY(daily->property("checked").toBool());
    // Ticked with no time, the report's reason shows at once.
    QCOMPARE(itemText(QStringLiteral("emailStatus")), QStringLiteral("Daily: Write the time as hh:mm, for example 22:30"));
    QVERIFY(!findItem(QStringLiteral("saveEmail"))->isEnabled());
    // No textEdited here: the time set this way is what the save below stores.
    setItemText(QStringLiteral("dayTime"), QStringLiteral("07:45"));
    settle();
    QVERIFY(clickItem(QStringLiteral("saveEmail")));
    settle();
    {
        QReadLocker locker(&settingsLock);
        // The daily report stays "0", ticked.
        QCOMPARE(emailSettings.genRDFlag, QStringLiteral("0"));
        QCOMPARE(emailSettings.genRDay, QStringLiteral("07:45"));
        QCOMPARE(emailSettings.genRMFlag, QStringLiteral("1")); // stored as what it was: off
    }
    // Read back after a restart: the window and its threads go before the settings reload.
    window.reset();
    // Deferred deletes run so the old view is gone before the settings reload, as cleanup does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    loadEmailSettings();
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("email"));
    daily = findItem(QStringLiteral("dayReport"));
    QVERIFY(daily->property("checked").toBool());
    QCOMPARE(itemText(QStringLiteral("dayTime")), QStringLiteral("07:45"));
    // The monthly report, off, shows unticked after the restart as well.
    QVERIFY(!findItem(QStringLiteral("monthReport"))->property("checked").toBool());
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::switchedOffFieldsDoNotHoldUpTheForm_data()
{
    // "switch:field:typed" each; the reports were stored ticked, at the times below.
    QTest::addColumn<QStringList>("edits");
    // "dayReport:dayTime:25:61": section(':', 0, 0) is the box, section(':', 1, 1) the field, and
    // section(':', 2) the rest, "25:61", colon and all.
    QTest::newRow("daily") << QStringList{"dayReport:dayTime:25:61"};
    QTest::newRow("monthly") << QStringList{"monthReport:monthTime:32 08:00"};
    QTest::newRow("yearly") << QStringList{"yearReport:yearTime:02/30 10:00"};
    QTest::newRow("daily and yearly") << QStringList{"dayReport:dayTime:25:61", "yearReport:yearTime:02/30 10:00"};
}

void TestMainWindow::switchedOffFieldsDoNotHoldUpTheForm()
{
    QFETCH(QStringList, edits);
    loadAllSettings(); // a fresh folder, read whole
    {
        QWriteLocker locker(&settingsLock);
        emailSettings.serverHostaddr = QStringLiteral("smtp.example.org");
        emailSettings.senderAddr = QStringLiteral("kestrava@example.org");
        // All three reports ticked with valid times, so only the typed times are wrong.
        emailSettings.genRDFlag = emailSettings.genRMFlag = emailSettings.genRYFlag = QStringLiteral("0");
        emailSettings.genRDay = QStringLiteral("08:00");
        emailSettings.genRMonth = QStringLiteral("01 08:00");
        emailSettings.genRYear = QStringLiteral("01/01 08:00");
    }
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("email"));
    for (const QString &edit : edits) {
        const QString field = edit.section(QLatin1Char(':'), 1, 1);
        setItemText(field, edit.section(QLatin1Char(':'), 2));
        QMetaObject::invokeMethod(findItem(field), "textEdited");
    }
    settle();
    // A bad time holds up the form while its report is ticked.
    QVERIFY(!findItem(QStringLiteral("saveEmail"))->isEnabled());
    // Switched off, a field the user can no longer edit holds up nothing and is not marked.
    for (const QString &edit : edits) {
        // Space on each box whose time was spoiled unticks it.
        QQuickItem *box = findItem(edit.section(QLatin1Char(':'), 0, 0));
        box->forceActiveFocus();
        sendKey(Qt::Key_Space);
        QVERIFY(!box->property("checked").toBool());
    }
    settle();
    QCOMPARE(itemText(QStringLiteral("emailStatus")), QString());
    for (const QString &edit : edits)
        QCOMPARE(findItem(edit.section(QLatin1Char(':'), 1, 1))->property("marked").toBool(), false);
    QVERIFY(findItem(QStringLiteral("saveEmail"))->isEnabled());
    // Spaces in the data tag become hyphens: "daily and yearly" gives
    // email-reports-off-daily-and-yearly.
    savePageShot(QStringLiteral("email-reports-off-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(clickItem(QStringLiteral("saveEmail")));
    settle();
    QCOMPARE(itemText(QStringLiteral("emailStatus")), QStringLiteral("Settings saved."));
    // Stored off; the time that could not be stored is not, the one before stays.
    QReadLocker locker(&settingsLock);
    // Unticked reports store "1", the rest stay "0"; for "daily and yearly" both genRDFlag and
    // genRYFlag are "1".
    QCOMPARE(emailSettings.genRDFlag, QLatin1String(edits.join(',').contains(QLatin1String("dayReport")) ? "1" : "0"));
    QCOMPARE(emailSettings.genRYFlag, QLatin1String(edits.join(',').contains(QLatin1String("yearReport")) ? "1" : "0"));
    // The spoiled times were never stored; the ones set at the start remain.
    QCOMPARE(emailSettings.genRDay, QStringLiteral("08:00"));
    QCOMPARE(emailSettings.genRMonth, QStringLiteral("01 08:00"));
    QCOMPARE(emailSettings.genRYear, QStringLiteral("01/01 08:00"));
}

void TestMainWindow::saveIsConfirmed()
{
    loadEmailSettings();
    {
        QWriteLocker locker(&settingsLock);
        emailSettings.serverHostaddr = QStringLiteral("smtp.example.org");
        emailSettings.senderAddr = QStringLiteral("kestrava@example.org");
    }
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("email"));
    // Empty before any save, so the text after it comes from this save.
    QCOMPARE(itemText(QStringLiteral("emailStatus")), QString());
    // 587 typed into the port field; settingText reads the stored text back after the save.
    setItemText(QStringLiteral("serverPort"), QStringLiteral("587"));
    QVERIFY(clickItem(QStringLiteral("saveEmail")));
    settle();
    QCOMPARE(settingText(QStringLiteral("serverHostPort")), QStringLiteral("587"));
    QCOMPARE(itemText(QStringLiteral("emailStatus")), QStringLiteral("Settings saved."));
}

void TestMainWindow::failedSaveIsShown_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    // An item of the page, a property of it the user changes, to what, the setting it
    // stands for and what that setting holds once saved.
    QTest::addColumn<QString>("field");
    // The name of the property the test changes on the field: text, editText or currentIndex.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("lang");
    // The file the failure names: a set with a table of its own stores the table first.
    QTest::addColumn<QString>("file");
    // Each row's file is the one the save writes first: the e-mail set fails on smtprec.db, not
    // param.ini.
    QTest::newRow("e-mail") << "email" << "saveEmail" << "emailStatus" << "serverPort" << QByteArray("text") << "587"
                            << "serverHostPort" << "587" << false << "1" << "smtprec.db";
    QTest::newRow("SMS") << "sms" << "saveSms" << "smsStatus" << "modemPort" << QByteArray("editText") << "ttyUSB3"
                         << "SMSSelectName" << "ttyUSB3" << false << "1" << "smsrec.db";
    QTest::newRow("schedule") << "schedule" << "saveSchedule" << "scheduleProblem" << "leadTime" << QByteArray("text")
                              << "15" << "preAlarm" << "15" << false << "1" << "schedule.db";
    // Index 4 of the baud choice is stored as "5".
    QTest::newRow("ports") << "system" << "savePorts" << "portsSaveFailure" << "devBaud" << QByteArray("currentIndex")
                           << "4" << "dev_boudrate" << "5" << false << "1" << "param.ini";
    // Language index 1 is stored as lang "0", the value the row expects once saved.
    QTest::newRow("language") << "system" << "saveLanguage" << "languageSaveFailure" << "language"
                              << QByteArray("currentIndex") << "1" << "lang" << "0" << false << "1" << "param.ini";
    QTest::newRow("device connection") << "devsettings" << "saveConnection" << "connectionSaveFailure" << "slaveAddress"
                                       << QByteArray("text") << "7" << "comAddr" << "7" << false << "1" << "param.ini";
    // The self-test time is offered because settingsValid is set in the test.
    QTest::newRow("self-test") << "devsettings" << "saveSelfTest" << "selfTestSaveFailure" << "testTime"
                               << QByteArray("text") << "09:30" << "selftestTime" << "09:30" << false << "1" << "param.ini";
    // Read-only rows make the folder read-only instead of filling it; the expected reason changes
    // with it.
    QTest::newRow("e-mail, read-only disk") << "email" << "saveEmail" << "emailStatus" << "serverPort"
                                            << QByteArray("text") << "587" << "serverHostPort" << "587" << true << "1" << "smtprec.db";
    QTest::newRow("SMS, read-only disk") << "sms" << "saveSms" << "smsStatus" << "modemPort" << QByteArray("editText")
                                         << "ttyUSB3" << "SMSSelectName" << "ttyUSB3" << true << "1" << "smsrec.db";
    QTest::newRow("e-mail, Chinese") << "email" << "saveEmail" << "emailStatus" << "serverPort" << QByteArray("text")
                                     << "587" << "serverHostPort" << "587" << false << "0" << "smtprec.db";
    QTest::newRow("SMS, Chinese") << "sms" << "saveSms" << "smsStatus" << "modemPort" << QByteArray("editText")
                                  << "ttyUSB3" << "SMSSelectName" << "ttyUSB3" << false << "0" << "smsrec.db";
    QTest::newRow("schedule, Chinese") << "schedule" << "saveSchedule" << "scheduleProblem" << "leadTime"
                                       << QByteArray("text") << "15" << "preAlarm" << "15" << false << "0" << "schedule.db";
}

void TestMainWindow::failedSaveIsShown()
{
    QFETCH(QString, page);
    QFETCH(QString, button);
    QFETCH(QString, status);
    QFETCH(QString, field);
    QFETCH(QByteArray, property);
    QFETCH(QString, typed);
    QFETCH(QString, setting);
    QFETCH(QString, saved);
    QFETCH(bool, readOnly);
    QFETCH(QString, lang);
    QFETCH(QString, file);
    // Where mounting a small file system is refused the row is skipped, not failed.
    FullFolder folder;
    if (!folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    // Settings loaded in the row's language; the lambda sets a server, a sender and an inverter
    // port so each form has something valid to save.
    loadSettingsIn(lang, [] {
        emailSettings.serverHostaddr = QStringLiteral("smtp.example.org");
        emailSettings.senderAddr = QStringLiteral("kestrava@example.org");
        deviceSettings.inverterSelectName = QStringLiteral("ttyS0");
    });
    // The self-test settings are offered once the device has reported its own.
    settingsValid = true;
    // The folder is spoiled only after loading, so only the save meets the trouble.
    QVERIFY(readOnly ? folder.setReadOnly(true) : folder.fill());
    QVERIFY(openShownWindow());
    // The root's family set to "0", the three-phase code used throughout this file.
    declarativeView->rootObject()->setProperty("family", QStringLiteral("0"));
    showPage(page);
    // No status text before the save, so the later text comes from it.
    QCOMPARE(itemText(status), QString());
    QQuickItem *input = findItem(field);
    QVERIFY(input);
    const QString before = settingText(setting);
    // The row's saved value must differ from what is stored, or the check after the retry would
    // prove nothing.
    QVERIFY(before != saved);
    // Changed as the user does, by typing or choosing: settings sent to the page again
    // meanwhile, which a slow machine sees within the test, fill only the fields the user
    // left alone.
    input->setProperty(property.constData(), typed);
    // Text fields emit textEdited; choices take activated with their current index, the signal
    // each emits when a user changes it.
    if (input->metaObject()->indexOfSignal("textEdited()") >= 0)
        QVERIFY(QMetaObject::invokeMethod(input, "textEdited"));
    else
        QVERIFY(QMetaObject::invokeMethod(input, "activated", Q_ARG(int, input->property("currentIndex").toInt())));
    settle();
    // The warnings the failed save logs are expected.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not saved to|cannot write")));
    QVERIFY(clickItem(button));
    settle();
    // Example: the e-mail row on a full disk expects "Not saved: cannot write smtprec.db: the disk
    // is full. The previous settings stay in force."
    const QString reason = QStringLiteral("cannot write %1: ").arg(file)
        + (readOnly ? QStringLiteral("the disk is read-only") : QStringLiteral("the disk is full"));
    const QString zhReason =
        QStringLiteral("无法写入 %1：").arg(file) + (readOnly ? QStringLiteral("磁盘为只读") : QStringLiteral("磁盘已满"));
    const QString expected = lang == QLatin1String("0")
        ? QStringLiteral("未保存：%1。之前的设置仍然有效。").arg(zhReason)
        : QStringLiteral("Not saved: %1. The previous settings stay in force.").arg(reason);
    QCOMPARE(itemText(status), expected);
    // Nothing of it runs, and the page keeps what was typed for another try.
    QCOMPARE(settingText(setting), before);
    // The field still holds what was typed, ready for another try.
    QCOMPARE(input->property(property.constData()).toString(), typed);
    // "SMS, read-only disk" becomes save-failed-SMS-read-only-disk.
    QString shot = QStringLiteral("save-failed-") + QLatin1String(QTest::currentDataTag());
    savePageShot(shot.replace(QLatin1String(", "), QLatin1String("-")).replace(QLatin1Char(' '), QLatin1Char('-')));

    // Saved once the disk takes it again: the failure goes, and the change runs.
    if (readOnly)
        QVERIFY(folder.setReadOnly(false));
    else
        folder.release();
    // The same button again, now that the folder takes writes.
    QVERIFY(clickItem(button));
    settle();
    // The failure text is gone after the retry, and the saved value is stored.
    QVERIFY2(!itemText(status).contains(expected), qPrintable(itemText(status)));
    QCOMPARE(settingText(setting), saved);
}

void TestMainWindow::laterSaveEndsEarlierFailure_data()
{
    // The page, the save that fails and its line, the field it changed and to what; the
    // other save on the page, which succeeds once the disk takes it.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("later");
    // Each row: a page, the save that fails with its status item, the field changed, and the other
    // save on the same page.
    QTest::newRow("system: language, then ports") << "system" << "saveLanguage" << "languageSaveFailure" << "language"
                                                  << QByteArray("currentIndex") << "1" << "savePorts";
    QTest::newRow("device: connection, then self-test") << "devsettings" << "saveConnection" << "connectionSaveFailure"
                                                        << "slaveAddress" << QByteArray("text") << "7" << "saveSelfTest";
    QTest::newRow("device: self-test, then connection") << "devsettings" << "saveSelfTest" << "selfTestSaveFailure"
                                                        << "testTime" << QByteArray("text") << "09:30" << "saveConnection";
}

void TestMainWindow::laterSaveEndsEarlierFailure()
{
    QFETCH(QString, page);
    QFETCH(QString, failing);
    QFETCH(QString, status);
    QFETCH(QString, field);
    QFETCH(QByteArray, property);
    QFETCH(QString, typed);
    QFETCH(QString, later);
    FullFolder folder;
    if (!folder.mount(appPaths.paramDir))
        QSKIP("mounting a small file system is not allowed here");
    loadAllSettings();
    {
        QWriteLocker locker(&settingsLock);
        deviceSettings.inverterSelectName = QStringLiteral("ttyS0");
    }
    settingsValid = true;
    QVERIFY(folder.fill());
    QVERIFY(openShownWindow());
    declarativeView->rootObject()->setProperty("family", QStringLiteral("0"));
    showPage(page);
    QQuickItem *input = findItem(field);
    QVERIFY(input);
    // What the field showed before typing, the stored value the page must return to.
    const QString inForce = input->property(property.constData()).toString();
    // Set without a change signal; the failing save reads whatever the field holds.
    input->setProperty(property.constData(), typed);
    settle();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not saved to|cannot write")));
    QVERIFY(clickItem(failing));
    settle();
    // Only the start is checked; the rest names the file and the reason.
    QVERIFY(itemText(status).startsWith(QLatin1String("Not saved")));

    // The disk takes the other save: the page shows what is in force, and no line says
    // that something on it was not saved.
    folder.release();
    // The other save on the page, now that the disk takes it.
    QVERIFY(clickItem(later));
    settle();
    // The field shows the value in force again, the unsaved typing gone.
    QCOMPARE(input->property(property.constData()).toString(), inForce);
    QCOMPARE(itemText(status), QString());
}

void TestMainWindow::longSaveFailureWraps_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("status");
    // Items at the right of the page, which a widened page pushes out of the window.
    QTest::addColumn<QStringList>("rightmost");
    // Items at the right edge that a too-wide failure line would push past the window.
    QTest::addColumn<QString>("lang");
    // Status text and the test button sit to the right on the SMS page; the schedule page's first
    // special type and its problem line on the schedule page.
    const QStringList smsRight{"sendTestSms", "smsStatus"};
    const QStringList scheduleRight{"specialType_0", "scheduleProblem"};
    // Each page once in English and once in Chinese; the Chinese tags gain ", Chinese".
    for (const QString &lang : {QStringLiteral("1"), QStringLiteral("0")}) {
        const char *tag = lang == QLatin1String("0") ? ", Chinese" : "";
        // sender names the context object whose sigSaveResult reports that page's save; setting is
        // the name the page matches the result by.
        QTest::addRow("SMS%s", tag) << "sms" << QByteArray("qmlobject") << "sms" << "smsStatus" << smsRight
                                    << lang;
        QTest::addRow("schedule%s", tag) << "schedule" << QByteArray("serial") << "schedule" << "scheduleProblem"
                                         << scheduleRight << lang;
        QTest::addRow("e-mail%s", tag) << "email" << QByteArray("qmlobject") << "email" << "emailStatus"
                                       << QStringList{"emailStatus"} << lang;
        QTest::addRow("ports%s", tag) << "system" << QByteArray("qmlobject") << "ports" << "portsSaveFailure"
                                      << QStringList{"portsSaveFailure"} << lang;
        QTest::addRow("self-test%s", tag) << "devsettings" << QByteArray("serial") << "selftest"
                                          << "selfTestSaveFailure" << QStringList{"selfTestSaveFailure"} << lang;
    }
}

void TestMainWindow::longSaveFailureWraps()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, sender);
    QFETCH(QString, setting);
    QFETCH(QString, status);
    QFETCH(QStringList, rightmost);
    QFETCH(QString, lang);
    loadSettingsIn(lang, [] {
        emailSettings.serverHostaddr = QStringLiteral("smtp.example.org");
        emailSettings.senderAddr = QStringLiteral("kestrava@example.org");
    });
    settingsValid = true;
    QVERIFY(openShownWindow());
    showPage(page);
    // A system's own words for a failed write can be as long as this.
    const QString reason = QStringLiteral("cannot replace smsrec.db: Operation not permitted by the policy "
                                          "the administrator set for the folder that holds the settings");
    // The e-mail and SMS pages say it with the settings reply that follows a save.
    QQuickItem *pageObject = pageItem(page + QStringLiteral("Page"));
    // Only pages with a saving property get it set, so they take the reply that follows as the end
    // of a save.
    if (pageObject && pageObject->property("saving").isValid())
        pageObject->setProperty("saving", true);
    QObject *bridge = contextObject(sender.constData());
    // sigSaveResult emitted by hand with the long reason and an empty third argument.
    QVERIFY(QMetaObject::invokeMethod(bridge, "sigSaveResult", Q_ARG(QString, setting), Q_ARG(QString, reason),
                                      Q_ARG(QString, QString())));
    // The e-mail and SMS pages show the failure once their settings reply follows, so that reply
    // is invoked as well.
    if (page == QLatin1String("email"))
        QVERIFY(QMetaObject::invokeMethod(bridge, "handleGetEmailSet"));
    else if (page == QLatin1String("sms"))
        QVERIFY(QMetaObject::invokeMethod(bridge, "handleGetSMSSet"));
    settle();
    QVERIFY2(itemText(status).contains(reason), qPrintable(itemText(status)));
    const qreal windowWidth = declarativeView->rootObject()->width();
    for (const QString &name : std::as_const(rightmost)) {
        QQuickItem *item = findItem(name);
        QVERIFY2(item, qPrintable(name));
        // Each item's rectangle in scene coordinates; its right edge must stay within the root's
        // width.
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(box.right() <= windowWidth, qPrintable(QStringLiteral("%1 ends at %2 of %3").arg(name).arg(box.right()).arg(windowWidth)));
    }
    QString shot = QStringLiteral("save-failed-long-") + QLatin1String(QTest::currentDataTag());
    savePageShot(shot.replace(QLatin1String(", "), QLatin1String("-")));
}

void TestMainWindow::refusedMailIsShown_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("refusal"); // as the e-mail thread tells it
    QTest::addColumn<QString>("text");    // as the e-mail page shows it
    // No refusal stored: the line stays hidden.
    QTest::newRow("none") << "1" << "" << "";
    QTest::newRow("English") << "1" << "The server's certificate is self-signed."
                             << "The last alarm or report mail was not sent: The server's certificate is self-signed.";
    // A refusal stored in English is shown in Chinese on a Chinese window.
    QTest::newRow("Chinese") << "0" << "The server's certificate was issued for another name."
                             << "最近一封告警或报表邮件未发送：服务器的证书是为其他名称签发的。";
}

void TestMainWindow::refusedMailIsShown()
{
    QFETCH(QString, lang);
    QFETCH(QString, refusal);
    QFETCH(QString, text);
    loadEmailSettings();
    {
        QWriteLocker locker(&settingsLock);
        // Language and refusal written together under the settings lock, before the window starts.
        systemSettings.lang = lang;
        emailSettings.mailRefusal = refusal;
    }
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("email"));
    QQuickItem *line = pageItem(QStringLiteral("mailRefusal"));
    QVERIFY(line);
    // QTRY, since the line fills only after the page has asked for the settings.
    QTRY_COMPARE(line->isVisible(), !text.isEmpty());
    if (!text.isEmpty()) {
        QCOMPARE(itemText(QStringLiteral("mailRefusal")), text);
        savePageShot(QStringLiteral("email-refusal-") + (lang == QLatin1String("0") ? "zh" : "en"));
    }
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::eventChooserWritesTheMask()
{
    loadEmailSettings();
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("email"));
    QVERIFY(clickItem(QStringLiteral("addRecipient")));
    settle();
    // One recipient, which starts with every event chosen.
    setItemText(QStringLiteral("recipient_0"), QStringLiteral("ops@example.org"));
    QMetaObject::invokeMethod(findItem(QStringLiteral("recipient_0")), "textEdited");
    QCOMPARE(itemText(QStringLiteral("events_0")), QStringLiteral("All events"));
    QVERIFY(clickItem(QStringLiteral("events_0")));
    settle();
    savePageShot(QStringLiteral("email-events"));
    // Battery fault (bit 3) and the link (bit 28) off: 536870911 - 8 - 268435456.
    for (const char *box : {"event_3", "event_28"}) {
        QQuickItem *item = findItem(QLatin1String(box));
        QVERIFY2(item, box);
        // checked set and toggled invoked, as a click leaves the box.
        item->setProperty("checked", false);
        QMetaObject::invokeMethod(item, "toggled");
    }
    settle();
    // 29 events, bits 0 to 28, less the two just unticked.
    QCOMPARE(itemText(QStringLiteral("events_0")), QStringLiteral("27 events"));
    QVERIFY(clickItem(QStringLiteral("closeEventChooser")));
    settle();
    QVERIFY(clickItem(QStringLiteral("saveEmail")));
    settle();
    {
        QReadLocker locker(&settingsLock);
        // 536870911 - 8 - 268435456 = 268435447, stored as text, one entry per recipient.
        QCOMPARE(emailSettings.mailEventFlags, QStringList{QStringLiteral("268435447")});
    }
    // One event is said in the singular.
    QVERIFY(clickItem(QStringLiteral("events_0")));
    // The chooser opened again on the saved recipient.
    settle();
    // noEvents clears every box, so one tick leaves exactly one event.
    QVERIFY(clickItem(QStringLiteral("noEvents")));
    settle();
    QCOMPARE(itemText(QStringLiteral("events_0")), QStringLiteral("No events"));
    QQuickItem *only = findItem(QStringLiteral("event_3"));
    QVERIFY(only);
    only->setProperty("checked", true);
    QMetaObject::invokeMethod(only, "toggled");
    settle();
    QCOMPARE(itemText(QStringLiteral("events_0")), QStringLiteral("1 event"));
}

void TestMainWindow::warningLinesByKind_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("kind");
    // Kinds are alarm, recovery, state and info; code is the event code as addEventRecord stores
    // it.
    QTest::newRow("fault, English") << "1" << "0" << 7 << "alarm";           // Battery fault happen
    QTest::newRow("recovery, English") << "1" << "0" << 6 << "recovery";     // Battery fault disappear
    QTest::newRow("voltage normal") << "1" << "0" << 30 << "recovery";       // Battery voltage normal
    // On battery is a state, with protocol "1".
    QTest::newRow("on battery") << "1" << "1" << 41 << "state";              // Battery supply happen
    QTest::newRow("link regained") << "1" << "0" << 56 << "recovery";        // Communication succeed
    // 57 is link lost; historyThreadRunsWithTheWindow finds the same 57 logged for
    // EventCommFailed.
    QTest::newRow("link lost") << "1" << "0" << 57 << "alarm";
    QTest::newRow("command") << "1" << "0" << 67 << "info";                  // Send battery test...
    // The inverter's alarms say "abnormal": no longer read as "normal".
    QTest::newRow("inverter input abnormal") << "1" << "3" << 1 << "alarm";  // Input abnormal appear
    // Protocol "4" reads inverter codes too.
    QTest::newRow("inverter battery voltage abnormal") << "1" << "4" << 11 << "alarm";
    QTest::newRow("inverter input back") << "1" << "3" << 0 << "recovery";
    QTest::newRow("fault, Chinese") << "0" << "0" << 7 << "alarm";
    QTest::newRow("recovery, Chinese") << "0" << "0" << 6 << "recovery";
    // The kind is the same in both languages.
    QTest::newRow("command, Chinese") << "0" << "0" << 67 << "info";
    QTest::newRow("inverter input abnormal, Chinese") << "0" << "3" << 1 << "alarm"; // 市电异常发生
}

void TestMainWindow::warningLinesByKind()
{
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    QFETCH(int, code);
    QFETCH(QString, kind);
    systemSettings.lang = lang;
    setDeviceState(protocol, Masks(), CommOk);
    // One event of the row's code, so warning_0 is its line.
    addEventRecord(EventItem{QDateTime::currentDateTime(), code});
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("warnings"));
    QQuickItem *line = findItem(QStringLiteral("warning_0"));
    QVERIFY(line);
    // kind is a property the page sets on each line item.
    QCOMPARE(line->property("kind").toString(), kind);
}

void TestMainWindow::settingsPagesSave()
{
    loadEmailSettings(); // the first-start defaults: a form with a port to keep
    QmlWarningRecorder warnings;
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    settle();

    showPage(QStringLiteral("system"));
    findItem(QStringLiteral("devBaud"))->setProperty("currentIndex", 4); // 19200
    QVERIFY(clickItem(QStringLiteral("savePorts")));
    // Saved synchronously: the setting is read right after the click.
    QCOMPARE(settingText(QStringLiteral("dev_boudrate")), QStringLiteral("5"));

    showPage(QStringLiteral("email"));
    setItemText(QStringLiteral("serverHost"), QStringLiteral("127.0.0.1"));
    // addRecipient creates recipient_0 before it can be filled.
    QVERIFY(clickItem(QStringLiteral("addRecipient")));
    settle();
    setItemText(QStringLiteral("recipient_0"), QStringLiteral("ops@example.org"));
    QMetaObject::invokeMethod(findItem(QStringLiteral("recipient_0")), "textEdited");
    QVERIFY(clickItem(QStringLiteral("saveEmail")));
    settle();
    {
        QReadLocker locker(&settingsLock);
        QCOMPARE(emailSettings.serverHostaddr, QStringLiteral("127.0.0.1"));
        QCOMPARE(emailSettings.mailRecipients, QStringList{QStringLiteral("ops@example.org")});
        // A new recipient keeps every event: 536870911, bits 0 to 28.
        QCOMPARE(emailSettings.mailEventFlags, QStringList{QStringLiteral("536870911")});
    }
    // Shown again as stored.
    QCOMPARE(itemText(QStringLiteral("recipient_0")), QStringLiteral("ops@example.org"));
    // The test e-mail goes to a port where nothing listens: the window reports failure.
    setItemText(QStringLiteral("sender"), QStringLiteral("kestrava@example.org"));
    // Port 1 on the host set above; the sender filled in so the test e-mail is allowed to go.
    setItemText(QStringLiteral("serverPort"), QStringLiteral("1"));
    QVERIFY(clickItem(QStringLiteral("sendTestEmail")));
    // The port is stored before the test e-mail is tried.
    QCOMPARE(settingText(QStringLiteral("serverHostPort")), QStringLiteral("1"));
    // The dialogue runs off the GUI thread; its box opens when it has ended.
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes.size(), 1, 10000);

    showPage(QStringLiteral("sms"));
    setItemText(QStringLiteral("testPhone"), QStringLiteral("5550100"));
    QVERIFY(clickItem(QStringLiteral("sendTestSms")));
    // The test SMS stores its phone as it is sent.
    QCOMPARE(settingText(QStringLiteral("smsTestPhone")), QStringLiteral("5550100"));
    // editText sets the modem port as if typed into the editable choice.
    findItem(QStringLiteral("modemPort"))->setProperty("editText", QStringLiteral("ttyUSB3"));
    QVERIFY(clickItem(QStringLiteral("saveSms")));
    QCOMPARE(settingText(QStringLiteral("SMSSelectName")), QStringLiteral("ttyUSB3"));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::archiveButtonsAsk_data()
{
    QTest::addColumn<QString>("button");
    // Export asks for the file at once; import and restore first ask to go on.
    QTest::addColumn<bool>("fileDialog");
    // Export opens the file dialog and no box.
    QTest::newRow("export") << "exportSettings" << true;
    QTest::newRow("import") << "importSettings" << false;
    QTest::newRow("restore") << "restoreSettings" << false;
}

void TestMainWindow::archiveButtonsAsk()
{
    QFETCH(QString, button);
    QFETCH(bool, fileDialog);
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    settle();
    showPage(QStringLiteral("archive"));
    // Clicked without showing the window; the recorder counts what the slot opened.
    QVERIFY(clickItem(button));
    // The window's slot ran: it asked for a file, or asked to confirm.
    QCOMPARE(answers.fileDialogCount(), fileDialog ? 1 : 0);
    // Exactly one of the two kinds of dialog was opened.
    QCOMPARE(answers.boxes.size(), fileDialog ? 0 : 1);
}

void TestMainWindow::headerMovesAndClosesWindow()
{
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QPoint before = window->pos();
    QObject *root = declarativeView->rootObject();
    // moveWindowBy is a QML function, so it takes QVariant arguments; 40, 25 moves the window by
    // that much.
    QVERIFY(QMetaObject::invokeMethod(root, "moveWindowBy", Q_ARG(QVariant, 40), Q_ARG(QVariant, 25)));
    QCOMPARE(window->pos(), before + QPoint(40, 25));
    // The recorded answer Quit closes the window at the question.
    answers.buttonAnswer = QStringLiteral("&Quit");
    QVERIFY(QMetaObject::invokeMethod(root, "closeWindow"));
    QVERIFY(!window->isVisible());
}

void TestMainWindow::exitWhileDeviceIsSilent()
{
    DevSimProcess sim;
    // A simulated three-phase device in steady mode on a pty.
    QVERIFY(sim.start({QStringLiteral("--family"), QStringLiteral("three"), QStringLiteral("--steady")}));
    // From now on the simulator never answers.
    QVERIFY(sim.command(QStringLiteral("fault silence always")));
    // Points the device port at the simulator's pty.
    useSerialDevice(sim.path(), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("4"));
    env->runClock(); // the device thread polls on whole seconds of the clock
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    // The device thread now waits for a reply that never comes.
    QVERIFY(sim.waitForRequests(1, 10000));

    // The exit waits for that exchange to time out (1.5 s), not longer.
    constexpr qint64 kExitBoundMs = 3000;
    // Times only the window's destruction, which stops the device thread.
    QElapsedTimer exit;
    exit.start();
    window.reset();
    QVERIFY2(exit.elapsed() < kExitBoundMs, qPrintable(QString::number(exit.elapsed())));
}

void TestMainWindow::historyThreadRunsWithTheWindow()
{
    window = std::make_unique<MainWindow>();
    window->loadQmlView(QStringLiteral("/nonexistent/Kestrava/qml/qmlmain.qml"));
    // "mydata" is the history thread exposed to the view; the QML path can be bad since the view
    // is not needed.
    auto *history = qobject_cast<QThread *>(contextObject("mydata"));
    QVERIFY(history);
    QVERIFY(history->isRunning());
    // threadTimer is the slot its own timer drives.
    QVERIFY(history->metaObject()->indexOfSlot("threadTimer()") >= 0);

    // Its own timer drains the events into the month's event log.
    postEvent(EventCommFailed);
    // EventCommFailed is logged as code 57 in today's event table for the single-phase family, the
    // file named here.
    const QString log = historyFilePath(HistoryFile::EventLog, DeviceFamily::SinglePhaseUps,
                                        appClock().now().date());
    QTRY_COMPARE_WITH_TIMEOUT(readRawRows(log, QStringLiteral("select Description from alarmdata")),
                              (QList<QStringList>{{QStringLiteral("57")}}), 5000);

    // QPointer clears when the thread object is deleted, so null after the reset shows it went
    // with the window.
    QPointer<QThread> watched(history);
    window.reset();
    QVERIFY(!watched); // gone with the window, and stopped before it went
}

void TestMainWindow::exitWhileMailServerIsSilent()
{
    // Listening alone: the connection is made and the greeting never comes.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, read back below with serverPort.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    {
        QWriteLocker locker(&settingsLock);
        emailSettings.serverHostaddr = QStringLiteral("127.0.0.1");
        emailSettings.serverHostPort = QString::number(silent.serverPort());
        emailSettings.senderAddr = QStringLiteral("kestrava@example.com");
        // Authentication on and every setting present, so the thread gets as far as connecting.
        emailSettings.serverAuthFlag = QStringLiteral("1");
        emailSettings.mailRecipients = QStringList{QStringLiteral("alice@example.com")};
        // 4294967295 sets all 32 bits, so every event is mailed, the one posted next among them.
        emailSettings.mailEventFlags = QStringList{QStringLiteral("4294967295")};
    }
    // Posted before the window, so the e-mail thread has a mail to send at its first tick.
    postEvent(EventCommFailed);
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    // The e-mail thread's first tick is now waiting for the greeting, for up to 10 s.
    QVERIFY(silent.waitForNewConnection(10000));

    // Exit must not wait out the greeting's full 10 s.
    constexpr qint64 kExitBoundMs = 3000;
    QElapsedTimer exit;
    exit.start();
    window.reset();
    QVERIFY2(exit.elapsed() < kExitBoundMs, qPrintable(QString::number(exit.elapsed())));
}

void TestMainWindow::smsThreadRunsWithTheWindow()
{
    {
        QWriteLocker l(&settingsLock);
        // The SMS setting at "0", with a port name no modem is found at.
        smsSettings.smsFlag = QStringLiteral("0");
        smsSettings.SMSSelectName = QStringLiteral("None");
    }
    window = std::make_unique<MainWindow>();
    window->loadQmlView(QStringLiteral("/nonexistent/Kestrava/qml/qmlmain.qml"));
    auto *sms = qobject_cast<QThread *>(contextObject("sms"));
    QVERIFY(sms);
    QVERIFY(sms->isRunning());
    // No such modem port: the settings page shows the port as failed.
    QTRY_COMPARE_WITH_TIMEOUT(
        [] {
            // connect turns 1 once the SMS thread has tried the port and failed.
            QReadLocker l(&settingsLock);
            return smsSettings.connect;
        }(),
        1, 5000);

    QPointer<QThread> watched(sms);
    QElapsedTimer exit;
    exit.start();
    window.reset();
    // The thread object deleted with the window.
    QVERIFY(!watched);
    // And the exit done within 3 s.
    QVERIFY2(exit.elapsed() < 3000, qPrintable(QString::number(exit.elapsed())));
}

void TestMainWindow::deviceStateAtAGlance_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QList<int>>("ups");
    QTest::addColumn<QList<int>>("inverter");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("overview");
    // Battery fault (3), overload (12) and on battery (20): the faults lead, the state
    // follows; the header names the first and counts the rest.
    const QList<int> threeConditions{3, 12, 20};
    // Protocol "0" with nothing set: the header says Normal and the overview Normal: no alarm.
    QTest::newRow("UPS, all well") << "1" << "0" << QList<int>{} << QList<int>{} << "Normal" << "Normal: no alarm";
    // Three conditions: the header shows the first fault and counts the other two, on battery
    // included, as +2, while the overview lists the two faults alone.
    QTest::newRow("UPS, two faults, on battery")
        << "1" << "0" << threeConditions << QList<int>{} << "⚠ Battery fault  +2"
        << "Alarm: Battery fault, Output overload";
    // On battery alone is shown as the header's state, not as an alarm.
    QTest::newRow("UPS, on battery only") << "1" << "1" << QList<int>{20} << QList<int>{} << "On battery"
                                          << "On battery";
    // The same three in Chinese, with the same order and count.
    QTest::newRow("UPS, Chinese") << "0" << "0" << threeConditions << QList<int>{} << "⚠ 电池故障  +2"
                                  << "告警: 电池故障, 输出过载";
    // Slot 14 of the inverter is its overload fault.
    QTest::newRow("inverter, overload slot") << "1" << "3" << QList<int>{} << QList<int>{14} << "⚠ Overload fault"
                                             << "Alarm: Overload fault";
    // The inverter's slots are not the UPS bits: UPS bit 3 set means nothing here.
    QTest::newRow("inverter, all well") << "1" << "4" << QList<int>{3} << QList<int>{} << "Normal"
                                        << "Normal: no alarm";
}

void TestMainWindow::deviceStateAtAGlance()
{
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    QFETCH(QList<int>, ups);
    QFETCH(QList<int>, inverter);
    QFETCH(QString, header);
    QFETCH(QString, overview);
    systemSettings.lang = lang;
    fillDeviceState();
    setDeviceState(protocol, allMasks(), CommOk);
    {
        QWriteLocker l(&upsInfo.lock);
        std::fill(std::begin(upsInfo.statusBits), std::end(upsInfo.statusBits), uint8_t(0));
        std::fill(std::begin(inverterInfo.alarms), std::end(inverterInfo.alarms), uint8_t(0));
        for (int bit : ups)
            upsInfo.statusBits[bit] = 1;
        for (int slot : inverter)
            inverterInfo.alarms[slot] = 1;
    }
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    // Read before any mainTimer call: the window's start alone must show the state.
    QCOMPARE(itemText(QStringLiteral("headerStatusText")), header);
    QCOMPARE(itemText(QStringLiteral("overviewStateText")), overview);
    savePageShot(QStringLiteral("overview-state-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(',')));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::activeAlarmOutlivesClearedWarnings()
{
    fillDeviceState();
    setDeviceState(QStringLiteral("0"), allMasks(), CommOk);
    setConditions({3}, {});
    postWarnings(2);
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("warnings"));
    // Asked and confirmed, the list is emptied while bit 3 stays set.
    QVERIFY(clickItem(QStringLiteral("clearWarnings")));
    settle();
    QVERIFY(clickItem(QStringLiteral("confirmClearWarnings")));
    settle();
    // One tick after the clear brings the badge to the active alarm alone.
    window->mainTimer();
    settle();
    // The list is empty; the battery fault is still there, and the badge still counts it.
    QCOMPARE(rootItem("alarmRect")->opacity(), 1.0);
    QCOMPARE(itemText(QStringLiteral("alarmNum")), QStringLiteral("1"));
    QCOMPARE(itemText(QStringLiteral("noWarnings")), QStringLiteral("The list is empty, but alarms are still active:"));
    QCOMPARE(itemText(QStringLiteral("activeAlarm_0")), QStringLiteral("⚠ Battery fault"));
    savePageShot(QStringLiteral("warnings-cleared-alarm-active"));
    QCOMPARE(itemText(QStringLiteral("headerStatusText")), QStringLiteral("⚠ Battery fault"));
    showPage(QStringLiteral("overview"));
    QCOMPARE(itemText(QStringLiteral("overviewStateText")), QStringLiteral("Alarm: Battery fault"));

    // It goes when the device clears the bit, at the next tick, and the badge with it.
    setConditions({}, {});
    // One tick after the bit is cleared.
    window->mainTimer();
    settle();
    QCOMPARE(itemText(QStringLiteral("headerStatusText")), QStringLiteral("Normal"));
    QCOMPARE(rootItem("alarmRect")->opacity(), 0.0);
    showPage(QStringLiteral("warnings"));
    QCOMPARE(itemText(QStringLiteral("noWarnings")), QStringLiteral("No warnings."));
    QVERIFY(!findItem(QStringLiteral("activeAlarm_0")));

    // With the link lost, the empty list says so.
    setDeviceState(QStringLiteral("0"), allMasks(), CommLost);
    // One tick after the link is lost.
    window->mainTimer();
    settle();
    // Lit again for the lost link, though the list is still empty.
    QCOMPARE(rootItem("alarmRect")->opacity(), 1.0);
    QCOMPARE(itemText(QStringLiteral("noWarnings")), QStringLiteral("The list is empty, but the link to the device is lost."));
}

// Another program holds the device port: the warning list names it and the lost link, and
// the badge counts both.
void TestMainWindow::badgeCountsTheListWhileThePortIsHeld()
{
    DevSimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--family"), QStringLiteral("three"), QStringLiteral("--steady")}));
    // A separate program opens the pty and prints "open" once it holds it.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral(KESTRAVA_BINARY_DIR "/tests/device/device-port-holder"), {sim.path()});
    QVERIFY(holder.waitForReadyRead(5000));
    // The first line must be "open" before the window starts, or the port would not yet be held.
    QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));
    useSerialDevice(sim.path(), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("4"));
    env->runClock(); // the device thread polls on whole seconds of the clock
    // The device thread logs that another program holds the port.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("in use by another program")));
    QVERIFY(openShownWindow());
    // commState is atomic, read with load(); lost within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(upsInfo.commState.load(), int(CommLost), 10000);
    // The device thread tells the lost link by its state first and by its event after:
    // the badge is counted once both lines are in the list.
    const auto listed = [] {
        // The list's size read under its lock.
        QReadLocker locker(&warningListLock);
        return warningList.size();
    };
    QTRY_COMPARE(listed(), 2);
    // A tick once both lines are in, so the badge counts them.
    window->mainTimer();
    showPage(QStringLiteral("warnings"));
    // warning_0 is the event line, warning_1 the line naming the port's holder.
    QCOMPARE(itemText(QStringLiteral("warning_0")), QStringLiteral("Communication failed"));
    QVERIFY2(itemText(QStringLiteral("warning_1")).contains(QStringLiteral("in use by another program")),
             qPrintable(itemText(QStringLiteral("warning_1"))));
    QVERIFY(!findItem(QStringLiteral("warning_2")));
    QCOMPARE(itemText(QStringLiteral("alarmNum")), QStringLiteral("2"));
    // Closing its input lets the holder end, which it must do within 5 s.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
}

namespace {
// The device thread's failed opens of its port, counted from any thread.
std::atomic<int> failedPortOpens{0};
// The handler in place before this one; every message is passed on to it, so output still reaches
// the log.
QtMessageHandler handlerBeforePortCount = nullptr;
void countFailedPortOpens(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Only messages starting with this text are counted.
    if (text.startsWith(QLatin1String("cannot open the device port")))
        ++failedPortOpens;
    handlerBeforePortCount(type, context, text);
}
} // namespace

// The window retries its port's path until it stops, after the simulator on it has ended:
// that pty's number goes to no other pty before the test ends, so neither a later port of
// this test nor one of a test running alongside is ever opened in its place.
void TestMainWindow::endedSimulatorsPortGoesToNoOtherPty()
{
    // Held in a unique_ptr so it can be ended in the middle of the test.
    auto sim = std::make_unique<DevSimProcess>();
    QVERIFY(sim->start({QStringLiteral("--family"), QStringLiteral("three"), QStringLiteral("--steady")}));
    // The pty path, kept after the simulator goes, such as "/dev/pts/5".
    const QString ended = sim->path();
    useSerialDevice(ended, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("4"));
    env->runClock(); // the device thread polls on whole seconds of the clock
    // Counter zeroed and handler installed before the window, so every failed open by its thread
    // is counted.
    failedPortOpens = 0;
    handlerBeforePortCount = qInstallMessageHandler(countFailedPortOpens);
    // The old handler is restored on every exit of the test, a failing one too.
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(handlerBeforePortCount); });
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    QVERIFY(sim->waitForRequests(1, 10000));
    // Gone: the device thread lets go of the port at its next open, which fails.
    sim.reset();
    // At least one failed open after the simulator ended: the window is still retrying the path.
    QTRY_VERIFY_WITH_TIMEOUT(failedPortOpens > 0, 10000);
    // The kernel gives the lowest free number: ptys taken up to the ended one's number
    // would meet it if it were free.
    const int endedNumber = ended.section(QLatin1Char('/'), -1).toInt();
    // "/dev/pts/5" gives 5 for endedNumber above.
    std::vector<int> taken;
    // Both ends of every pty taken are closed on the way out.
    const auto closeTaken = qScopeGuard([&taken] {
        for (int fd : taken)
            ::close(fd);
    });
    // Takes ptys until one numbered at or past the ended number, or endedNumber + 1 of them; with
    // 5 that is at most six opens, pts 0 to 5 if all are free.
    for (int number = -1, ptys = 0; number < endedNumber && ptys <= endedNumber; ++ptys) {
        int master = -1;
        int slave = -1;
        char name[64];
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        taken.insert(taken.end(), {master, slave});
        // None may be given the ended path while the window keeps retrying it.
        QVERIFY2(QString::fromLatin1(name) != ended, qPrintable(ended));
        number = QString::fromLatin1(name).section(QLatin1Char('/'), -1).toInt();
    }
}

void TestMainWindow::linkLossShowsDashesAndReason()
{
    fillDeviceState();
    setDeviceState(QStringLiteral("0"), allMasks(), CommOk);
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("battery"));
    // Refresh quickened so the dashes appear within 5 s.
    QVERIFY(quickenRefresh(QStringLiteral("batteryPage")));
    QCOMPARE(itemText(QStringLiteral("value_batvol")), QStringLiteral("u3 V"));

    {
        QWriteLocker l(&upsInfo.lock);
        // A fault text for the link, shown on the overview after the lead words below.
        upsInfo.linkFault = QStringLiteral("/dev/ttyUSB0: No such file or directory");
    }
    // commState is written as an atomic, outside the lock.
    upsInfo.commState = CommLost;
    window->mainTimer();
    settle();
    QCOMPARE(itemText(QStringLiteral("headerStatusText")), QStringLiteral("Communication lost"));
    // A page keeps its rows and shows dashes, not the last values.
    QTRY_COMPARE_WITH_TIMEOUT(itemText(QStringLiteral("value_batvol")), QStringLiteral("-"), 5000);
    // The overview's values show dashes too.
    showPage(QStringLiteral("overview"));
    for (const char *item : {"flowPv_value", "flowInput_value", "flowLoad_value", "flowBattery_value", "generation_0",
                             "overview_charge", "overview_remaining"})
        QCOMPARE(itemText(QLatin1String(item)), QStringLiteral("-"));
    QCOMPARE(itemText(QStringLiteral("overviewStateDetail")),
             QStringLiteral("Cannot open the port: /dev/ttyUSB0: No such file or directory"));
    savePageShot(QStringLiteral("overview-link-lost"));

    {
        QWriteLocker l(&upsInfo.lock);
        // The constant for a device that does not answer; the page shows its own words instead.
        upsInfo.linkFault = QString::fromLatin1(ThreePhaseUPSInfo::kLinkFaultNoReply);
    }
    window->mainTimer();
    settle();
    QCOMPARE(itemText(QStringLiteral("overviewStateDetail")), QStringLiteral("The device does not answer"));

    // Another program on the port is named, in the window's language, and again at once in
    // the language the user switches to.
    {
        QWriteLocker l(&upsInfo.lock);
        // A holder with path, process 4321 and a name; portInUseText builds the fault text from
        // it.
        upsInfo.linkPortHolder = PortHolder{QStringLiteral("/dev/ttyUSB0"), 4321, QStringLiteral("kestrava")};
        upsInfo.linkFault = portInUseText(upsInfo.linkPortHolder, false);
    }
    window->mainTimer();
    settle();
    QCOMPARE(itemText(QStringLiteral("overviewStateDetail")),
             QStringLiteral("Cannot open the port: /dev/ttyUSB0: in use by another program, kestrava (process 4321)"));
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = QStringLiteral("0");
    }
    // siglang emitted by hand after storing lang "0", as the language reply would be.
    QVERIFY(QMetaObject::invokeMethod(contextObject("qmlobject"), "siglang", Q_ARG(QString, QStringLiteral("0"))));
    settle();
    QCOMPARE(itemText(QStringLiteral("overviewStateDetail")),
             QString::fromUtf8("无法打开端口: /dev/ttyUSB0：正被另一个程序占用，kestrava（进程 4321）"));

    // A lock file that names no process keeps the port: the page names it, for the user to remove.
    {
        QWriteLocker l(&upsInfo.lock);
        // Process 0 and no name, only the lock file's path.
        upsInfo.linkPortHolder =
            PortHolder{QStringLiteral("/dev/ttyUSB0"), 0, QString(), QStringLiteral("/var/lock/LCK..ttyUSB0")};
        upsInfo.linkFault = portInUseText(upsInfo.linkPortHolder, false);
    }
    window->mainTimer();
    settle();
    QCOMPARE(itemText(QStringLiteral("overviewStateDetail")),
             QString::fromUtf8("无法打开端口: /dev/ttyUSB0：被锁文件 /var/lock/LCK..ttyUSB0 "
                               "占用，该文件未指明任何进程；若没有其他程序使用该端口，请删除该文件"));
}

void TestMainWindow::statusListsActiveAlarms_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QList<int>>("ups");
    QTest::addColumn<QList<int>>("inverter");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("faultRow"); // a row of the part the alarm names, or none
    QTest::newRow("three-phase, battery fault") << "0" << QList<int>{3} << QList<int>() << "⚠ Battery fault" << "";
    // Bit 4 on a single-phase UPS also marks its inverter row Fault.
    QTest::newRow("single-phase, inverter fault") << "1" << QList<int>{4} << QList<int>() << "⚠ Inverter fault"
                                                  << "value_invfault";
    // Inverter slot 5 is named without a row of its own.
    QTest::newRow("inverter, battery voltage abnormal") << "3" << QList<int>() << QList<int>{5}
                                                        << "⚠ Battery voltage abnormal" << "";
    QTest::newRow("three-phase, battery fault, Chinese") << "0" << QList<int>{3} << QList<int>() << "⚠ 电池故障" << "";
    QTest::newRow("single-phase, inverter fault, Chinese") << "1" << QList<int>{4} << QList<int>() << "⚠ 逆变器故障"
                                                           << "value_invfault";
}

void TestMainWindow::statusListsActiveAlarms()
{
    QFETCH(QString, protocol);
    QFETCH(QList<int>, ups);
    QFETCH(QList<int>, inverter);
    QFETCH(QString, alarm);
    QFETCH(QString, faultRow);
    // Chinese rows are told apart by 故障 in the expected alarm; the one inverter row is English.
    const bool chinese = alarm.contains(QStringLiteral("故障"));
    systemSettings.lang = chinese ? QStringLiteral("0") : QStringLiteral("1");
    fillDeviceState();
    setDeviceState(protocol, allMasks(), CommOk);
    setConditions(ups, inverter);
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    window->mainTimer();
    showPage(QStringLiteral("other"));
    QCOMPARE(itemText(QStringLiteral("value_comstate")), chinese ? QStringLiteral("通讯正常") : QStringLiteral("Communicating"));
    QCOMPARE(itemText(QStringLiteral("otherPage_alarm_0")), alarm);
    QVERIFY(!findItem(QStringLiteral("otherPage_alarmsNone"))->isVisible());
    // The row of the part the alarm names says so too.
    if (!faultRow.isEmpty())
        QCOMPARE(itemText(faultRow), chinese ? QStringLiteral("故障") : QStringLiteral("Fault"));
    // Shot named by protocol, with "-zh" for Chinese.
    savePageShot(QStringLiteral("status-%1-alarm%2").arg(protocol, chinese ? QStringLiteral("-zh") : QString()));
    // The recovery and lost-link checks run for English rows only.
    if (chinese)
        return;

    // Both arrays cleared, then a tick.
    setConditions({}, {});
    window->mainTimer();
    settle();
    QVERIFY(!findItem(QStringLiteral("otherPage_alarm_0")));
    QCOMPARE(itemText(QStringLiteral("otherPage_alarmsNone")), QStringLiteral("No alarm is active."));
    if (!faultRow.isEmpty()) {
        // The row follows at the page's next look, which comes by itself.
        QVERIFY(quickenRefresh(QStringLiteral("otherPage")));
        // The row follows once the page has looked again.
        QTRY_COMPARE(itemText(faultRow), QStringLiteral("Normal"));
    }
    setDeviceState(protocol, allMasks(), CommLost);
    window->mainTimer();
    settle();
    // Without a link the page says it cannot know instead of No alarm.
    QCOMPARE(itemText(QStringLiteral("otherPage_alarmsNone")), QStringLiteral("Not known: no link to the device"));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::everyPageWithTheLinkLost_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol");
    // Tags such as "three-phase 1" and "inverter 0": the family, then lang.
    for (const char *lang : {"1", "0"}) {
        QTest::addRow("three-phase %s", lang) << lang << "0";
        QTest::addRow("single-phase %s", lang) << lang << "1";
        QTest::addRow("inverter %s", lang) << lang << "3";
    }
}

// Every page, shown once while the device answered, then with the link lost: for a look at
// the shots, and no page may warn (a text without its Chinese, a failed binding).
void TestMainWindow::everyPageWithTheLinkLost()
{
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    systemSettings.lang = lang;
    showAllDeviceValues();
    setDeviceState(protocol, allMasks(), CommOk);
    // settingsValid lets the pages that wait for the device's own settings show them.
    settingsValid = true;
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    window->mainTimer();
    // Page names come from the root's own list, so every page the QML declares is covered.
    const QVariantList pages = declarativeView->rootObject()->property("pages").toList();
    QStringList names;
    for (const QVariant &page : pages)
        names << page.toMap().value(QStringLiteral("name")).toString();
    for (const QString &name : names)
        showPage(name);
    setDeviceState(protocol, allMasks(), CommLost);
    // Settings no longer valid, as after a lost link.
    settingsValid = false;
    window->mainTimer();
    settle();
    QCOMPARE(itemText(QStringLiteral("headerStatusText")), lang == QLatin1String("0") ? QStringLiteral("通讯中断")
                                                                                      : QStringLiteral("Communication lost"));
    const QString family = protocol == QLatin1String("3") ? QStringLiteral("inverter")
                           : protocol == QLatin1String("0") ? QStringLiteral("three") : QStringLiteral("single");
    for (const QString &name : names) {
        showPage(name);
        savePageShot(QStringLiteral("every-%1-%2-lost-%3").arg(family, lang, name));
    }
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::readingsPerFamily_data()
{
    QTest::addColumn<bool>("allOnes"); // every register read as all ones, through the decoders
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    // A UPS reports its powers in kW, the inverter in W and VA.
    QTest::newRow("UPS output power") << false << "0" << "output" << "outputactp" << "u19 kW";
    // The apparent power carries kVA on a UPS.
    QTest::newRow("UPS apparent power") << false << "1" << "output" << "outputappp" << "u20 kVA";
    QTest::newRow("UPS PV power") << false << "0" << "pv" << "pvpower" << "u29 kW";
    QTest::newRow("UPS remaining time") << false << "0" << "battery" << "batremaintime" << "u1 min";
    // Modes show as a code followed by the raw value.
    QTest::newRow("UPS battery mode") << false << "0" << "battery" << "batmode" << "code bm";
    QTest::newRow("UPS work mode") << false << "0" << "other" << "workmode" << "code 3";
    // The inverter's powers carry W, VA and % units.
    QTest::newRow("inverter output power") << false << "3" << "output" << "outputactp" << "i35 W";
    QTest::newRow("inverter apparent power") << false << "4" << "output" << "outputappp" << "i38 VA";
    QTest::newRow("inverter PV power") << false << "3" << "pv" << "pvpower" << "i131 W";
    QTest::newRow("inverter load") << false << "3" << "output" << "outputload" << "i41 %";

    // Each family reads its registers at its own scale: all ones is another figure in
    // each, and each is marked. A two's-complement register reads one step below zero,
    // which a working device reads too: shown plain.
    QTest::newRow("all ones, three-phase voltage") << true << "0" << "output" << "outputvol" << "6553.5/6553.5/6553.5 V (implausible)";
    // All ones is 65535; at 0.1 per step that is 6553.5 on each phase, marked.
    QTest::newRow("all ones, three-phase current") << true << "0" << "output" << "outputcur" << "6553.5/6553.5/6553.5 A (implausible)";
    // 6553.5 per phase shown with two decimals as a power.
    QTest::newRow("all ones, three-phase power") << true << "0" << "output" << "outputactp" << "6553.50/6553.50/6553.50 kW (implausible)";
    QTest::newRow("all ones, three-phase frequency") << true << "0" << "output" << "outputfre" << "655.4 Hz (implausible)";
    QTest::newRow("all ones, three-phase load") << true << "0" << "output" << "outputload" << "6553.5/6553.5/6553.5 % (implausible)";
    // 6553.5 minutes is 109 h and 13.5 min, shown 109 h 13 min: minutes are not rounded up.
    QTest::newRow("all ones, three-phase remaining time") << true << "0" << "battery" << "batremaintime" << "109 h 13 min (implausible)";
    // Two registers of all ones make 4294967295 tenths, 429496729.5 kWh.
    QTest::newRow("all ones, three-phase energy") << true << "0" << "pv" << "pvdaygen" << "429496729.5 kWh (implausible)";
    // A signed register of all ones is -1, one step below zero: -0.1 A, shown without a mark.
    QTest::newRow("all ones, three-phase battery current, signed") << true << "0" << "battery" << "batcur" << "-0.1 A";
    QTest::newRow("all ones, three-phase temperature, signed") << true << "0" << "battery" << "battemp" << "-0.1 °C";
    QTest::newRow("all ones, single-phase voltage") << true << "1" << "output" << "outputvol" << "655.4 V (implausible)";
    QTest::newRow("all ones, single-phase battery voltage") << true << "1" << "battery" << "batvol" << "655.4 V (implausible)";
    QTest::newRow("all ones, single-phase current") << true << "1" << "output" << "outputcur" << "655.4 A (implausible)";
    QTest::newRow("all ones, single-phase apparent power") << true << "1" << "output" << "outputappp" << "655.35 kVA (implausible)";
    QTest::newRow("all ones, single-phase PV power") << true << "1" << "pv" << "pvpower" << "655.35 kW (implausible)";
    QTest::newRow("all ones, single-phase frequency") << true << "1" << "output" << "outputfre" << "655.4 Hz (implausible)";
    QTest::newRow("all ones, single-phase load") << true << "1" << "output" << "outputload" << "6553.5 % (implausible)";
    QTest::newRow("all ones, single-phase remaining time") << true << "1" << "battery" << "batremaintime" << "109 h 13 min (implausible)";
    // 4294967295 hundredths is 42949672.95, shown at one decimal as 42949673.0.
    QTest::newRow("all ones, single-phase energy") << true << "1" << "pv" << "pvtotalgen" << "42949673.0 kWh (implausible)";
    // One step below zero of 0.01 kW is -0.01 kW, shown as -10 W.
    QTest::newRow("all ones, single-phase active power, signed") << true << "1" << "output" << "outputactp" << "-10 W";
    QTest::newRow("all ones, single-phase input current, signed") << true << "1" << "ac" << "inputcur" << "0.0 A";
    QTest::newRow("all ones, inverter voltage") << true << "3" << "output" << "outputvol" << "6553.5 V (implausible)";
    // 65535 W shown as 6.55 kW.
    QTest::newRow("all ones, inverter power") << true << "3" << "output" << "outputactp" << "6.55 kW (implausible)";
    QTest::newRow("all ones, inverter PV power") << true << "3" << "pv" << "pvpower" << "6.55 kW (implausible)";
    QTest::newRow("all ones, inverter frequency") << true << "3" << "output" << "outputfre" << "6553.5 Hz (implausible)";
    QTest::newRow("all ones, inverter charge") << true << "3" << "battery" << "batremaincap" << "6553.5 % (implausible)";
    QTest::newRow("all ones, inverter energy") << true << "3" << "pv" << "pvtotalgen" << "429496729.5 kWh (implausible)";
}

void TestMainWindow::readingsPerFamily()
{
    QFETCH(bool, allOnes);
    QFETCH(QString, protocol);
    QFETCH(QString, page);
    QFETCH(QString, key);
    QFETCH(QString, text);
    fillDeviceState();
    setDeviceState(protocol, allMasks(), CommOk);
    if (allOnes) {
        // Through the device decoders, so the figures are those a device of all ones gives.
        std::vector<quint16> ones(125, 0xFFFF);
        // Protocol "3" is decoded through the two inverter blocks; block 16 takes only its first
        // 20 registers.
        if (protocol == QLatin1String("3")) {
            QVERIFY(parseInverterModelBlock(15, ones.data(), 125));
            QVERIFY(parseInverterModelBlock(16, ones.data(), 20));
        } else {
            QVERIFY(parseModbusBlock(DecodeContext{protocol, nullptr}, 3, ones.data(), 125));
            // Block 3 of the Modbus decoder for the UPS families, 125 registers.
            setMasks(allMasks()); // the block's own mask words are all ones too
        }
    }
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    showPage(page);
    // Value items are named value_<key>, such as value_outputvol.
    QTRY_COMPARE_WITH_TIMEOUT(itemText(QStringLiteral("value_") + key), text, 5000);
    if (allOnes)
        savePageShot(QStringLiteral("all-ones-%1-%2").arg(protocol, page));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::overviewFlow_data()
{
    // Example, the three-phase row: load 1.5 + 1.5 + 1.4 = 4.40 kW; input 1.6 + 1.6 + 1.7 = 4.90
    // kW; battery 432.0 V at -2.5 A is -1080 W, shown 1.08 kW Discharging; 229.5 min is 3 h 49
    // min.
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("values"); // as setDeviceValues takes them
    QTest::addColumn<QList<int>>("statusBits"); // the UPS status bits set
    // In the all-ones rows, 6553.5 three times makes the 19660.50 kW load, and the single-phase
    // battery's 655.35 V at 4.30 A is 2818 W, shown as 2.82 kW.
    QTest::addColumn<QStringList>("shown");     // "item=text" or "item.property=value"

    // Every box in watts or kilowatts: the UPS sends kW per phase (summed here), the
    // inverter W; current and load as the second line.
    QTest::newRow("three-phase")
        << "0"
        << QStringList{"u19=1.5/1.5/1.4", "u22=45.6/44.9/46.2", "u11=1.6/1.6/1.7", "u10=3.3/3.4/3.3", "u29=2.1",
                       "u3=432.0", "u4=-2.5", "u2=97.6", "u1=229.5"}
        << QList<int>{}
        << QStringList{"flowLoad_value=4.40 kW", "flowLoad_note=Load 45.6/44.9/46.2 %", "flowInput_value=4.90 kW",
                       "flowInput_note=3.3/3.4/3.3 A", "flowPv_value=2.10 kW", "generation_0=2.10 kW",
                       "flowBattery_value=1.08 kW", "flowBattery_note=Discharging", "overview_charge=97.6 %",
                       "overview_remaining=3 h 49 min", "flowBypassLabel=Bypass", "flowBypass.active=false"};
    // 0.45 kW shows as 450 W; the battery's 54.36 V at 1.10 A is about 59.8 W, shown 60 W, a
    // positive current Charging; 2.17 A shows as 2.2 A.
    QTest::newRow("single-phase, small figures")
        << "1" << QStringList{"u19=0.45", "u22=45.80", "u11=0.50", "u10=2.17", "u29=0.00", "u3=54.36", "u4=1.10",
                              "u1=45.0"}
        << QList<int>{}
        << QStringList{"flowLoad_value=450 W", "flowLoad_note=Load 45.8 %", "flowInput_value=500 W",
                       "flowInput_note=2.2 A", "flowPv_value=0 W", "flowPv_value.color=#1d2733",
                       "flowBattery_value=60 W", "flowBattery_note=Charging", "overview_remaining=45 min"};
    // Shown as they come, marked.
    QTest::newRow("impossible load and charge")
        << "1" << QStringList{"u22=123.0", "u2=105.0"} << QList<int>{}
        << QStringList{"flowLoad_note=⚠ Load 123.0 %", "flowLoad_note.color=#b26a00",
                       "overview_charge=105.0 % (implausible)", "overview_charge.color=#b26a00"};
    // Three phases, one impossible: the box and the panel show the whole value.
    QTest::newRow("impossible three-phase load")
        << "0" << QStringList{"u22=123.0/44.0/44.9"} << QList<int>{}
        << QStringList{"flowLoad_note=⚠ Load 123.0/44.0/44.9 %", "flowLoad_note.truncated=false",
                       "value_outputload=123.0/44.0/44.9 % (implausible)", "value_outputload.truncated=false"};
    // Wider than its box and its column: wrapped between values, every digit kept.
    QTest::newRow("implausible three-phase load, wide")
        << "0" << QStringList{"u22=6553.5/6553.5/6553.5"} << QList<int>{}
        << QStringList{"flowLoad_note=⚠ Load 6553.5/6553.5/6553.5 %", "flowLoad_note.truncated=false",
                       "flowLoad_note.brokenInsideAWord=false",
                       "value_outputload=6553.5/6553.5/6553.5 % (implausible)", "value_outputload.truncated=false",
                       "value_outputload.brokenInsideAWord=false", "value_outputload.tagWhole=true"};
    // Registers that read all ones: every such reading marked by one rule, each unit on
    // the line of its number.
    QTest::newRow("registers reading all ones")
        << "0" << QStringList{"u19=6553.5/6553.5/6553.5", "u10=6553.5/6553.5/6553.5"} << QList<int>{}
        << QStringList{"flowLoad_value=⚠ 19660.50 kW", "flowLoad_value.color=#b26a00",
                       "flowInput_note=⚠ 6553.5/6553.5/6553.5 A", "flowInput_note.color=#b26a00",
                       "flowInput_note.truncated=false", "flowInput_note.unitKeptWithNumber=true"};
    // The single-phase battery voltage reading all ones (655.35 V at 0.01 V): the power
    // made of it cannot be right either.
    QTest::newRow("single-phase battery voltage reading all ones")
        << "1" << QStringList{"u3=655.35", "u4=-4.30"} << QList<int>{}
        << QStringList{"flowBattery_value=⚠ 2.82 kW", "flowBattery_value.color=#b26a00", "flowBattery_note=Discharging"};
    // Bit 19 is on bypass: the label and the bypass line follow it.
    QTest::newRow("on bypass")
        << "0" << QStringList{"u19=1.5/1.5/1.4"} << QList<int>{19}
        << QStringList{"flowBypassLabel=On bypass", "flowBypass.active=true", "flowLoad_value=4.40 kW"};
    // The battery power is two's complement: 65531 is the battery giving 5 W.
    QTest::newRow("inverter, battery discharging")
        << "3" << QStringList{"w90=65531", "i35=1771.8", "i41=45.6", "i131=1999.6", "i1=230.1"} << QList<int>{}
        << QStringList{"flowBattery_value=5 W", "flowBattery_note=Discharging", "flowLoad_value=1.77 kW",
                       "flowLoad_note=Load 45.6 %", "flowPv_value=2.00 kW", "generation_0=2.00 kW",
                       "flowInput_value=-", "flowInput_note=230.1 V"};
    // Register 90 at 5: the battery taking 5 W.
    QTest::newRow("inverter, battery charging")
        << "4" << QStringList{"w90=5"} << QList<int>{}
        << QStringList{"flowBattery_value=5 W", "flowBattery_note=Charging"};
}

void TestMainWindow::overviewFlow()
{
    QFETCH(QString, protocol);
    QFETCH(QStringList, values);
    QFETCH(QList<int>, statusBits);
    QFETCH(QStringList, shown);
    fillDeviceState();
    setDeviceState(protocol, allMasks(), CommOk);
    // Everything cleared, then only the row's bits set, each under the lock.
    setConditions({}, {});
    for (int bit : statusBits) {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.statusBits[bit] = 1;
    }
    // Values written after the state, so they replace the fixture's place names.
    setDeviceValues(values);
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    window->mainTimer();
    settle();
    for (const QString &entry : shown) {
        const int eq = entry.indexOf(QLatin1Char('='));
        // Each expected entry is retried for up to 5 s, since pages fill after asking.
        QTRY_COMPARE_WITH_TIMEOUT(shownText(entry.left(eq)), entry.mid(eq + 1), 5000);
    }
    const QString shot = QStringLiteral("overview-flow-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(','));
    savePageShot(shot);
    // What must fit, in Chinese too.
    const QStringList layout = shown.filter(QRegularExpression(QStringLiteral("\\.(truncated|brokenInsideAWord|tagWhole)=")));
    if (!layout.isEmpty()) {
        // The language switched by emitting siglang "0" on the bridge, without storing it.
        QMetaObject::invokeMethod(contextObject("qmlobject"), "siglang", Q_ARG(QString, QStringLiteral("0")));
        settle();
        for (const QString &entry : layout) {
            const int eq = entry.indexOf(QLatin1Char('='));
            QCOMPARE(shownText(entry.left(eq)), entry.mid(eq + 1));
        }
        savePageShot(shot + QStringLiteral("-zh"));
    }
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::valuesPerQuantity_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("text");

    // One rule per quantity whatever decimals the family sends.
    QTest::newRow("single-phase load") << "1" << "1" << QStringList{"u22=45.80"} << "output" << "value_outputload" << "45.8 %";
    // 26.10 shows as 26.1, one decimal.
    QTest::newRow("single-phase battery temperature") << "1" << "1" << QStringList{"u5=26.10"} << "battery" << "value_battemp" << "26.1 °C";
    QTest::newRow("three-phase charge") << "1" << "0" << QStringList{"u2=97.6"} << "battery" << "value_batremaincap" << "97.6 %";
    QTest::newRow("inverter whole frequency") << "1" << "3" << QStringList{"i32=50"} << "output" << "value_outputfre" << "50.0 Hz";
    QTest::newRow("inverter frequency") << "1" << "3" << QStringList{"i32=50.1"} << "output" << "value_outputfre" << "50.1 Hz";
    // 49.98 Hz shows as 50.0, one decimal whatever the family sends.
    QTest::newRow("single-phase frequency") << "1" << "1" << QStringList{"u14=49.98"} << "output" << "value_outputfre" << "50.0 Hz";
    QTest::newRow("three-phase voltages") << "1" << "0" << QStringList{"u17=220.0/220.1/219.9"} << "output" << "value_outputvol" << "220.0/220.1/219.9 V";
    QTest::newRow("power factor") << "1" << "1" << QStringList{"u15=0.95"} << "output" << "value_outputfac" << "0.95";
    // The same power rule as the flow.
    QTest::newRow("three-phase powers") << "1" << "0" << QStringList{"u19=1.5/1.5/1.4"} << "output" << "value_outputactp" << "1.50/1.50/1.40 kW";
    // 0.45 kW is below one kilowatt and shows in watts, 450 W.
    QTest::newRow("single-phase small power") << "1" << "1" << QStringList{"u19=0.45"} << "output" << "value_outputactp" << "450 W";
    QTest::newRow("inverter power") << "1" << "3" << QStringList{"i35=1771.8"} << "output" << "value_outputactp" << "1.77 kW";
    // 1863 VA shows as 1.86 kVA.
    QTest::newRow("inverter apparent power") << "1" << "3" << QStringList{"i38=1863"} << "output" << "value_outputappp" << "1.86 kVA";
    QTest::newRow("PV energy") << "1" << "1" << QStringList{"u30=12.34"} << "pv" << "value_pvdaygen" << "12.3 kWh";
    // Hours and minutes, never fractions of a minute.
    QTest::newRow("remaining time") << "1" << "0" << QStringList{"u1=229.5"} << "battery" << "value_batremaintime" << "3 h 49 min";
    // 229.5 minutes: 3 hours and 49 minutes, the half minute dropped.
    QTest::newRow("remaining time, Chinese") << "0" << "0" << QStringList{"u1=229.5"} << "battery" << "value_batremaintime" << "3 小时 49 分钟";
    // Under an hour only minutes show.
    QTest::newRow("short remaining time") << "1" << "1" << QStringList{"u1=45.0"} << "battery" << "value_batremaintime" << "45 min";
    // No values: the device clock comes from the fixture.
    QTest::newRow("device clock") << "1" << "0" << QStringList{} << "other" << "value_invertertime" << "2026-01-15 11:59";
    // Impossible values are shown, marked.
    QTest::newRow("charge above full") << "1" << "1" << QStringList{"u2=105.0"} << "battery" << "value_batremaincap" << "105.0 % (implausible)";
    // One impossible phase marks the whole value.
    QTest::newRow("load above full") << "1" << "0" << QStringList{"u22=123.0/40.0/40.0"} << "output" << "value_outputload" << "123.0/40.0/40.0 % (implausible)";
    QTest::newRow("inverter charge above full") << "1" << "3" << QStringList{"i50=105"} << "battery" << "value_batremaincap" << "105.0 % (implausible)";
    QTest::newRow("voltages reading all ones") << "1" << "0" << QStringList{"u17=6553.5/6553.5/6553.5"} << "output" << "value_outputvol" << "6553.5/6553.5/6553.5 V (implausible)";
    // A power factor above 1 is marked.
    QTest::newRow("power factor above one") << "1" << "1" << QStringList{"u15=1.30"} << "output" << "value_outputfac" << "1.30 (implausible)";
    QTest::newRow("implausible, Chinese") << "0" << "1" << QStringList{"u2=105.0"} << "battery" << "value_batremaincap" << "105.0 % (数值不合理)";
}

void TestMainWindow::valuesPerQuantity()
{
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    QFETCH(QStringList, values);
    QFETCH(QString, page);
    QFETCH(QString, item);
    QFETCH(QString, text);
    systemSettings.lang = lang;
    fillDeviceState();
    setDeviceState(protocol, allMasks(), CommOk);
    setDeviceValues(values);
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    showPage(page);
    QTRY_COMPARE_WITH_TIMEOUT(itemText(item), text, 5000);
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

void TestMainWindow::keyboardNavigation()
{
    QVERIFY(openShownWindow());
    QCOMPARE(currentPage(), QStringLiteral("overview"));
    // Down moves to the next page, output.
    sendKey(Qt::Key_Down);
    QCOMPARE(currentPage(), QStringLiteral("output"));
    sendKey(Qt::Key_Up);
    // The second Up does nothing more.
    sendKey(Qt::Key_Up); // stays on the first page
    QCOMPARE(currentPage(), QStringLiteral("overview"));
    sendKey(Qt::Key_End);
    QCOMPARE(currentPage(), QStringLiteral("archive"));
    // Ctrl+4 is the fourth page, battery: overview, output, bypass, battery.
    sendKey(Qt::Key_4, Qt::ControlModifier);
    QCOMPARE(currentPage(), QStringLiteral("battery"));
    // The focus ring marks the page the keys act on.
    QQuickItem *entry = findItem(QStringLiteral("nav_battery"));
    QVERIFY(entry);
    // The ring is the entry's border, 2 wide on the entry the keys act on;
    // pageKeysAfterTabFromTheMenu expects 0 once the keyboard has moved to the page.
    QCOMPARE(entry->property("border").value<QObject *>()->property("width").toInt(), 2);

    // From a text field too, with either modifier: the digit is not typed into it.
    struct FromField { const char *page, *field; Qt::Key key; Qt::KeyboardModifier modifier; const char *to; };
    // Each case starts in a text field on another page; the shortcut must switch pages and type
    // nothing.
    for (const FromField &k : {FromField{"email", "serverHost", Qt::Key_2, Qt::ControlModifier, "output"},
                               FromField{"schedule", "specialTime_0", Qt::Key_7, Qt::AltModifier, "controls"}}) {
        showPage(QLatin1String(k.page));
        QQuickItem *field = findItem(QLatin1String(k.field));
        QVERIFY(field);
        field->forceActiveFocus();
        const QString before = field->property("text").toString();
        sendKey(k.key, k.modifier);
        QCOMPARE(currentPage(), QLatin1String(k.to));
        QCOMPARE(field->property("text").toString(), before);
    }
}

void TestMainWindow::everyPageHasAShortcut()
{
    QVERIFY(openShownWindow());
    const QVariantList pages = declarativeView->rootObject()->property("pages").toList();
    // 18 pages: Ctrl+1 to 9 for the first nine, Alt+1 to 9 for the next nine.
    QCOMPARE(pages.size(), 18);
    for (int i = 0; i < pages.size(); ++i) {
        const Qt::KeyboardModifier modifier = i < 9 ? Qt::ControlModifier : Qt::AltModifier;
        // Example: i = 17 gives Alt with Key_1 + 8, Alt+9, the archive page.
        sendKey(Qt::Key_1 + i % 9, modifier);
        QCOMPARE(currentPage(), pages.at(i).toMap().value(QStringLiteral("name")).toString());
    }
    // The side menu names each key.
    QCOMPARE(itemText(QStringLiteral("shortcut_archive")), QStringLiteral("Alt+9"));

    // Every entry's name whole, the active one (bold) too, in both languages, with the mark
    // of unsaved changes beside it too.
    for (const char *lang : {"1", "0"}) {
        // Back to the overview before each language, so the previous pass's page is not left
        // active.
        declarativeView->rootObject()->setProperty("page", QStringLiteral("overview"));
        QMetaObject::invokeMethod(contextObject("qmlobject"), "siglang", Q_ARG(QString, QLatin1String(lang)));
        settle();
        for (bool marked : {false, true}) {
            // markUnsaved is set for every page at once, on the second pass.
            for (const QVariant &page : pages)
                QMetaObject::invokeMethod(declarativeView->rootObject(), "markUnsaved",
                                          Q_ARG(QVariant, page.toMap().value(QStringLiteral("name"))), Q_ARG(QVariant, marked));
            for (const QVariant &page : pages) {
                const QString name = page.toMap().value(QStringLiteral("name")).toString();
                QCOMPARE(findItem(QStringLiteral("navUnsaved_") + name)->isVisible(), marked);
                for (bool active : {false, true}) {
                    // Another page to show, so the entry is checked inactive as well as active.
                    const QString other = name == QLatin1String("overview") ? QStringLiteral("output") : QStringLiteral("overview");
                    showPage(active ? name : other);
                    QQuickItem *entry = findItem(QStringLiteral("navText_") + name);
                    QVERIFY(entry);
                    QVERIFY2(!entry->property("truncated").toBool(),
                             qPrintable(QLatin1String(lang) + QLatin1Char(' ') + name + QLatin1String(marked ? " marked" : "")));
                }
            }
            if (marked)
                savePageShot(QStringLiteral("menu-all-marked-") + QLatin1String(qstrcmp(lang, "0") == 0 ? "zh" : "en"));
        }
    }
}

void TestMainWindow::questionHoldsTheKeyboard()
{
    setDeviceState(QStringLiteral("0"), Masks(), CommOk);
    postWarnings(3);
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("warnings"));
    QQuickItem *opener = findItem(QStringLiteral("clearWarnings"));
    QQuickItem *question = findItem(QStringLiteral("clearWarningsQuestion"));
    QVERIFY(opener && question);
    // Reads the list's size under its lock.
    auto listSize = [] {
        QReadLocker locker(&warningListLock);
        return warningList.size();
    };

    // Enter presses the focused button, as Space does.
    opener->forceActiveFocus();
    // Enter on the focused opener.
    sendKey(Qt::Key_Return);
    QVERIFY(question->isVisible());
    QVERIFY(findItem(QStringLiteral("clearWarningsQuestionSign"))->isVisible());
    // The safe answer has the focus; Tab and the page keys stay in the question.
    QCOMPARE(focusedItem()->objectName(), QStringLiteral("cancelClearWarnings"));
    // Five Tabs cycle among the question's buttons and never leave it.
    for (int i = 0; i < 5; ++i) {
        sendKey(Qt::Key_Tab);
        QVERIFY2(question->isAncestorOf(focusedItem()), qPrintable(focusedItem()->objectName()));
    }
    sendKey(Qt::Key_Backtab);
    QVERIFY(question->isAncestorOf(focusedItem()));
    // A page shortcut and an arrow, both ignored while the question is open.
    sendKey(Qt::Key_2, Qt::ControlModifier);
    sendKey(Qt::Key_Down);
    QCOMPARE(currentPage(), QStringLiteral("warnings"));
    QVERIFY(question->isVisible());

    // Esc cancels and hands the focus back.
    sendKey(Qt::Key_Escape);
    // Esc closes the question and clears nothing.
    QVERIFY(!question->isVisible());
    QCOMPARE(listSize(), 3);
    QCOMPARE(focusedItem(), opener);

    // Asked again: Tab to the answer, Enter takes it.
    sendKey(Qt::Key_Return);
    // Asked again with Enter, since the opener has the keyboard back.
    QVERIFY(question->isVisible());
    sendKey(Qt::Key_Tab);
    QCOMPARE(focusedItem()->objectName(), QStringLiteral("confirmClearWarnings"));
    savePageShot(QStringLiteral("warnings-question"));
    // Keypad Enter takes the answer too.
    sendKey(Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!question->isVisible());
    QCOMPARE(listSize(), 0);

    // A page turned away by the mouse while asking counts as a cancel.
    postWarnings(1);
    // One new line and a tick, so the opener can be used again.
    window->mainTimer();
    showPage(QStringLiteral("overview"));
    showPage(QStringLiteral("warnings"));
    QVERIFY(clickItem(QStringLiteral("clearWarnings")));
    QVERIFY(question->isVisible());
    showPage(QStringLiteral("overview"));
    showPage(QStringLiteral("warnings"));
    // Leaving the page closed the question without clearing.
    QVERIFY(!question->isVisible());
    QCOMPARE(listSize(), 1);
}

void TestMainWindow::focusReturnsAfterFileDialog()
{
    setDialogs(nullptr); // the program's own, modal dialogs
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("archive"));
    QQuickItem *button = findItem(QStringLiteral("exportSettings"));
    QVERIFY(button);
    declarativeView->setFocus();
    button->forceActiveFocus();
    // The button has the keyboard before the dialog opens, so its return can be compared.
    QCOMPARE(focusedItem(), button);

    // The user closes each dialog that opens.
    int closed = 0;
    // Fires repeatedly until stopped, so it also runs inside the dialog's own event loop while the
    // key send below blocks.
    QTimer closer;
    // Rejects whichever dialog is modal and counts it.
    connect(&closer, &QTimer::timeout, [&closed] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            dialog->reject();
            ++closed;
        }
    });
    closer.start(0);
    sendKey(Qt::Key_Return); // Enter on the export button opens the file dialog
    closer.stop();
    // Exactly one dialog was opened and closed.
    QCOMPARE(closed, 1);
    // Focus is back on the view widget and, inside it, on the same button.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(declarativeView));
    QCOMPARE(focusedItem(), button);
}

void TestMainWindow::keyboardReturnsAfterTrayMenu()
{
    QVERIFY(openShownWindow());
    // Activated so the window holds the keyboard before the menu takes it.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    declarativeView->setFocus();
    settle();
    // The menu list has the keyboard at start.
    QCOMPARE(focusedItem(), findItem(QStringLiteral("navList")));
    QMenu *menu = trayMenu();
    QVERIFY(menu);

    // Opened from the tray and closed with Esc, as a user who changed their mind.
    menu->popup(QPoint(900, 10));
    // The popup must be exposed before it can take keys.
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    settle();

    // The keys reach the window as from the keyboard: through the window that has it.
    auto press = [](int key, Qt::KeyboardModifiers modifiers) {
        // Keys go to whichever window has focus now, so a window that never got it back makes this
        // return false.
        QWindow *target = QGuiApplication::focusWindow();
        if (!target)
            return false;
        QTest::keyClick(target, Qt::Key(key), modifiers);
        settle();
        return true;
    };
    // Ctrl+3 is the third page, bypass.
    QVERIFY(press(Qt::Key_3, Qt::ControlModifier));
    QCOMPARE(currentPage(), QStringLiteral("bypass"));
    QCOMPARE(focusedItem(), findItem(QStringLiteral("navList")));
    QVERIFY(press(Qt::Key_Down, Qt::NoModifier));
    QCOMPARE(currentPage(), QStringLiteral("battery"));
}

void TestMainWindow::pageKeysOutliveWhatHadTheKeyboard_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("warnings cleared from the keyboard") << "clear";
    QTest::newRow("link lost under a Controls field") << "controls";
    // With Esc: keyboardReturnsAfterTrayMenu.
    QTest::newRow("tray menu closed with Enter") << "trayEnter";
}

void TestMainWindow::pageKeysOutliveWhatHadTheKeyboard()
{
    QFETCH(QString, path);
    setDeviceState(QStringLiteral("0"), allMasks(), CommOk);
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[0] = uint16_t((1 << 1) | (1 << 7)); // the one-minute test, the countdown
    }
    // settingsValid so the Controls page offers its fields.
    settingsValid = true;
    postWarnings(2);
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    window->mainTimer();
    settle();
    QQuickItem *navList = findItem(QStringLiteral("navList"));
    QVERIFY(navList);

    // Path one: the warnings cleared by keys; the opener goes disabled once the list is empty.
    if (path == QLatin1String("clear")) {
        showPage(QStringLiteral("warnings"));
        QQuickItem *opener = findItem(QStringLiteral("clearWarnings"));
        QVERIFY(opener && opener->isEnabled());
        opener->forceActiveFocus();
        sendKey(Qt::Key_Return);
        sendKey(Qt::Key_Tab);
        QCOMPARE(focusedItem()->objectName(), QStringLiteral("confirmClearWarnings"));
        sendKey(Qt::Key_Return);
        QTRY_VERIFY(!opener->isEnabled());
    } else if (path == QLatin1String("controls")) {
        showPage(QStringLiteral("controls"));
        QVERIFY(quickenRefresh(QStringLiteral("controlsPage")));
        QQuickItem *field = findItem(QStringLiteral("countdownTime"));
        QTRY_VERIFY(field && field->isEnabled());
        field->forceActiveFocus();
        // As the device thread leaves it when the link drops: its settings are read anew.
        upsInfo.commState = CommLost;
        // Settings invalid again, as the device thread leaves them after a lost link.
        settingsValid = false;
        window->mainTimer();
        QTRY_VERIFY(!field->isEnabled());
    } else {
        QMenu *menu = trayMenu();
        QVERIFY(menu);
        menu->popup(QPoint(900, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // Enter takes the entry chosen with the arrows, "Restore" at the top.
        QTest::keyClick(menu, Qt::Key_Down);
        // Down then Enter picks the top entry, Restore.
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        settle();
        // The window has the keyboard back by itself (the keys below would fetch it).
        QTRY_COMPARE(QGuiApplication::focusWindow(), window->windowHandle());
    }
    settle();

    // Something live has the keyboard, and the page keys of both kinds act.
    QQuickItem *focused = focusedItem();
    // A disabled or hidden item holding the keyboard, or one that takes no Tab, fails here; the
    // menu list is accepted too.
    QVERIFY2(focused && focused->isEnabled() && focused->isVisible()
                 && (focused == navList || focused->property("activeFocusOnTab").toBool()),
             focused ? qPrintable(focused->objectName() + QLatin1Char(' ') + focused->metaObject()->className())
                     : "nobody");
    // Ctrl+5 is the fifth page, ac, and the menu list takes the keyboard.
    sendKey(Qt::Key_5, Qt::ControlModifier);
    QCOMPARE(currentPage(), QStringLiteral("ac"));
    QCOMPARE(focusedItem(), navList);
    // Alt+2 is the 11th page, charts; Down from there is the 12th, system.
    sendKey(Qt::Key_2, Qt::AltModifier);
    QCOMPARE(currentPage(), QStringLiteral("charts"));
    sendKey(Qt::Key_Down);
    QCOMPARE(currentPage(), QStringLiteral("system"));
    // The offscreen platform's own notes on the menu aside.
    const QStringList said = warnings.messages().filter(QRegularExpression(QStringLiteral("^(?!.*This plugin does not support)")));
    // The negative lookahead keeps every message except those holding the plugin's note.
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
}

void TestMainWindow::minimizedWindowRendersNothing()
{
    setDeviceState(QStringLiteral("0"), Masks(), CommOk);
    QVERIFY(openShownWindow());
    QObject *root = declarativeView->rootObject();
    // onScreen is true while the window is shown and not minimized.
    QVERIFY(root->property("onScreen").toBool());
    QSignalSpy flow(contextObject("qmlobject"), SIGNAL(sigFlowState(QString,QString,QString,QString,QString,QString)));
    QVERIFY(quickenRefresh(QStringLiteral("overviewPage")));
    QTRY_VERIFY(flow.count() >= 2); // on screen, it asks on its timer
    // The timer it asks on: a wait of some periods would prove less on a slower machine.
    QObject *refreshTimer = nullptr;
    // The page's direct children are searched for its refresh timer.
    for (QObject *child : pageItem(QStringLiteral("overviewPage"))->children()) {
        // The QQmlTimer at kQuickRefreshMs, the interval quickenRefresh set.
        if (child->inherits("QQmlTimer") && child->property("interval").toInt() == kQuickRefreshMs)
            refreshTimer = child;
    }
    QVERIFY(refreshTimer && refreshTimer->property("running").toBool());

    window->showMinimized();
    settle();
    QVERIFY(!declarativeView->isVisible());
    QVERIFY(!root->property("onScreen").toBool());
    // Cleared after minimizing, so only requests made while away would count.
    flow.clear();
    // Nothing is due while it is away: its timer stands, and new device values, which a
    // page on screen asks for at once, are not asked for either.
    QVERIFY(!refreshTimer->property("running").toBool());
    // deviceValuesRevision is an atomic counter; fetch_add bumps it as new values would.
    deviceValuesRevision.fetch_add(1);
    window->mainTimer();
    settle();
    // No request while minimized, after the new values and a tick.
    QCOMPARE(flow.count(), 0);

    window->showNormal();
    settle();
    QVERIFY(declarativeView->isVisible());
    QVERIFY(root->property("onScreen").toBool());
    // At least one request as soon as the window is back.
    QVERIFY(flow.count() >= 1); // brought up to date at once

    // Hidden, as by the tray's Hide, the window is off screen as well.
    window->hide();
    settle();
    QVERIFY(!root->property("onScreen").toBool());
}

namespace {
// Once the view is laid out: what a layout reads before then is of the frame before.
bool laidOut()
{
    // Waits for the quick window's pending polish; false when it does not come.
    return QQuickTest::qWaitForPolish(declarativeView->quickWindow());
}

QString langTag(const QString &lang)
{
    // "0" gives zh, any other language en.
    return lang == QLatin1String("0") ? QStringLiteral("zh") : QStringLiteral("en");
}

// Wholly within the visible frame of the page it lies on, once laid out.
bool shownInPage(QQuickItem *item, QQuickItem *page)
{
    // Only the top and bottom are checked, with 0.5 allowed for rounding; sideways position is
    // not.
    const QRectF shown = item->mapRectToItem(page, QRectF(0, 0, item->width(), item->height()));
    return shown.top() >= -0.5 && shown.bottom() <= page->height() + 0.5;
}
} // namespace

// "Energy today" in every family, at a device that reads all ones: marked as the lifetime
// energy beside it is. The inverter's is worked out from its lifetime counter by the history
// thread (from the day's first total), which has no register of its own to recognise.
void TestMainWindow::energyTodayFromAllOnesIsMarked_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("text");
    // Two registers of all ones at 0.1 kWh, 429496729.5 kWh.
    QTest::newRow("three-phase") << "0" << "429496729.5 kWh (implausible)";
    QTest::newRow("single-phase") << "1" << "42949673.0 kWh (implausible)";
    // 429496729.5 - 123456.8 = 429373272.7: today's energy is the lifetime counter less the day's
    // first total.
    QTest::newRow("inverter, from its lifetime counter") << "3" << "429373272.7 kWh (implausible)";
}

void TestMainWindow::energyTodayFromAllOnesIsMarked()
{
    QFETCH(QString, protocol);
    QFETCH(QString, text);
    fillDeviceState();
    setDeviceState(protocol, allMasks(), CommOk);
    std::vector<quint16> ones(125, 0xFFFF);
    if (protocol == QLatin1String("3")) {
        // The day began at a lifetime of 123456.8 kWh.
        const QDate today = appClock().now().date();
        // A total of 123456.8 kWh logged at 00:05 today in the inverter's by-day history file.
        QVERIFY(writeHistoryRows(HistoryFile::TotalGenByDay, DeviceFamily::Inverter, today.toString(QStringLiteral("yyyyMMdd")),
                                 {{today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(" 00:05"), QStringLiteral("123456.8")}}));
        QVERIFY(parseInverterModelBlock(15, ones.data(), 125));
        QVERIFY(parseInverterModelBlock(16, ones.data(), 20));
    } else {
        QVERIFY(parseModbusBlock(DecodeContext{protocol, nullptr}, 3, ones.data(), 125));
        setMasks(allMasks());
    }
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    showPage(QStringLiteral("pv"));
    QTRY_COMPARE_WITH_TIMEOUT(itemText(QStringLiteral("value_pvdaygen")), text, 5000);
    // #b26a00 is the colour a marked value takes in this file's rows.
    QCOMPARE(findItem(QStringLiteral("value_pvdaygen"))->property("color").value<QColor>(), QColor(QStringLiteral("#b26a00")));
    savePageShot(QStringLiteral("energy-today-all-ones-%1").arg(protocol));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

// "Show active alarms" on the Warnings page, pressed from the keyboard or clicked, in a
// window as a 1024 x 600 screen with its panel leaves: the Status page opens with its alarm
// list in view and the keyboard on the page, whose keys then scroll it (PageDown, the
// arrows), as the menu's keys do for a page opened from the menu.
void TestMainWindow::showActiveAlarmsHandsOverTheKeyboard_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("mouse");
    QTest::newRow("keys") << "1" << false;
    QTest::newRow("mouse") << "1" << true;
    QTest::newRow("keys, Chinese") << "0" << false;
}

void TestMainWindow::showActiveAlarmsHandsOverTheKeyboard()
{
    QFETCH(QString, lang);
    QFETCH(bool, mouse);
    systemSettings.lang = lang;
    fillDeviceState();
    setDeviceState(QStringLiteral("0"), allMasks(), CommOk);
    QList<int> bits;
    for (int bit = 0; bit < 21; ++bit)
        bits << bit;
    setConditions(bits, {});
    postWarnings(3);
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    // A height of 568 leaves the alarm list below the page's visible frame at first.
    window->resize(980, 568);
    window->mainTimer();
    // Ctrl+9 is the ninth page, warnings.
    sendKey(Qt::Key_9, Qt::ControlModifier);
    QCOMPARE(currentPage(), QStringLiteral("warnings"));
    QQuickItem *button = findItem(QStringLiteral("showActiveAlarms"));
    QTRY_VERIFY(button && button->isVisible());
    if (mouse) {
        QVERIFY(clickItem(QStringLiteral("showActiveAlarms")));
        settle();
    } else {
        // Up to ten Tabs to reach the button.
        for (int i = 0; i < 10 && focusedItem() != button; ++i)
            sendKey(Qt::Key_Tab);
        QCOMPARE(focusedItem(), button);
        sendKey(Qt::Key_Return);
    }
    QCOMPARE(currentPage(), QStringLiteral("other"));
    QQuickItem *page = pageItem(QStringLiteral("otherPage"));
    QQuickItem *view = pageItem(QStringLiteral("otherPage_view"));
    QVERIFY(page && view);
    // The page's view takes the keyboard, not the menu.
    QCOMPARE(focusedItem(), view);
    QVERIFY(laidOut());
    // The list's heading and its first alarms, not the top of the page.
    QTRY_VERIFY(shownInPage(findItem(QStringLiteral("otherPage_alarm_0")), page));
    // The fourth alarm is in view as well.
    QVERIFY(shownInPage(findItem(QStringLiteral("otherPage_alarm_3")), page));
    // contentY above 0: scrolled down to the list.
    QVERIFY(view->property("contentY").toReal() > 0);
    QVERIFY(findItem(QStringLiteral("otherPage_keysFrame"))->isVisible());
    savePageShot(QStringLiteral("show-active-alarms-980x568-%1%2").arg(langTag(lang), mouse ? "-mouse" : ""));

    // The page's keys act on it, and the page stays.
    const qreal before = view->property("contentY").toReal();
    // PageDown from the view scrolls further.
    sendKey(Qt::Key_PageDown);
    QVERIFY(laidOut());
    QVERIFY(view->property("contentY").toReal() > before);
    const qreal paged = view->property("contentY").toReal();
    sendKey(Qt::Key_Up);
    // Up moves back above the PageDown position.
    QVERIFY(view->property("contentY").toReal() < paged);
    sendKey(Qt::Key_Home);
    QCOMPARE(view->property("contentY").toReal(), 0.0);
    QCOMPARE(currentPage(), QStringLiteral("other"));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

// Status and the value pages have no field: Tab from the menu goes to the page itself, whose
// frame then shows where the keys act, and Home, End and the arrows scroll it; Tab goes back
// to the menu, which keeps its own keys (the arrows turn the pages) while it has the ring.
void TestMainWindow::pageKeysAfterTabFromTheMenu_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("Status") << "other";
    QTest::newRow("Output") << "output";
    QTest::newRow("PV") << "pv";
    QTest::newRow("Battery") << "battery";
}

void TestMainWindow::pageKeysAfterTabFromTheMenu()
{
    QFETCH(QString, page);
    showAllDeviceValues();
    QList<int> bits;
    for (int bit = 0; bit < 21; ++bit)
        bits << bit;
    setConditions(bits, {});
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    // The keyboard starts in the menu.
    window->resize(720, 420); // the smallest the window takes
    window->mainTimer();
    showPage(page);
    QQuickItem *navList = findItem(QStringLiteral("navList"));
    navList->forceActiveFocus();
    QQuickItem *pageFrame = pageItem(page + QStringLiteral("Page"));
    QQuickItem *view = pageItem(page + QStringLiteral("Page_view"));
    QVERIFY(pageFrame && view);
    QVERIFY(laidOut());

    sendKey(Qt::Key_Tab);
    // Tab from the menu lands on the page's view.
    QCOMPARE(focusedItem(), view);
    QVERIFY(findItem(page + QStringLiteral("Page_keysFrame"))->isVisible());
    // The menu's ring is off, border 0, while the page has the keyboard.
    QCOMPARE(findItem(QStringLiteral("nav_") + page)->property("border").value<QObject *>()->property("width").toInt(), 0);
    sendKey(Qt::Key_End);
    QVERIFY(laidOut());
    QCOMPARE(currentPage(), page);
    // The largest contentY, or 0 when the content fits.
    const qreal end = qMax(0.0, view->property("contentHeight").toReal() - view->height());
    QCOMPARE(view->property("contentY").toReal(), end);
    savePageShot(QStringLiteral("page-keys-end-720x420-") + page);
    sendKey(Qt::Key_Up);
    // Up scrolls back, unless the page had no room to scroll.
    QVERIFY(view->property("contentY").toReal() < end || end == 0);
    sendKey(Qt::Key_Down);
    QCOMPARE(view->property("contentY").toReal(), end);
    sendKey(Qt::Key_Home);
    QCOMPARE(view->property("contentY").toReal(), 0.0);
    QCOMPARE(currentPage(), page);

    // Back in the menu, the arrows are the menu's again.
    sendKey(Qt::Key_Tab);
    // Tab from the view returns to the menu.
    QCOMPARE(focusedItem(), navList);
    QVERIFY(!findItem(page + QStringLiteral("Page_keysFrame"))->isVisible());
    sendKey(Qt::Key_Down);
    // Down, back in the menu, turns to another page.
    QVERIFY(currentPage() != page);
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

namespace {
// Changes a field as a user does, and `back` changes it back: a check box is toggled by Space,
// a choice stepped by the arrows, a text typed into ("field=text").
void editField(const QString &edit, bool back)
{
    // For "serverPort=2525" name is serverPort and the text 2525; a bare name such as "login" is a
    // check box or a choice.
    const QString name = edit.section(QLatin1Char('='), 0, 0);
    QQuickItem *item = findItem(name);
    QVERIFY2(item && item->isEnabled(), qPrintable(name));
    item->forceActiveFocus(Qt::TabFocusReason);
    if (edit.contains(QLatin1Char('='))) {
        // Going back restores typedBefore, a property set on the item when it was edited forward.
        const QString text = back ? item->property("typedBefore").toString() : edit.section(QLatin1Char('='), 1);
        if (!back)
            item->setProperty("typedBefore", item->property("text"));
        item->setProperty("text", text);
        QMetaObject::invokeMethod(item, "textEdited");
    } else if (item->inherits("QQuickComboBox")) {
        // Down, unless the choice is the last; back the other way.
        if (!back)
            item->setProperty("steppedUp", item->property("currentIndex").toInt() + 1 >= item->property("count").toInt());
        // The key is chosen by comparing back with steppedUp, so forward and back always move
        // opposite ways.
        sendKey(back != item->property("steppedUp").toBool() ? Qt::Key_Up : Qt::Key_Down);
    } else {
        // Space toggles a check box either way.
        sendKey(Qt::Key_Space);
    }
    settle();
}
} // namespace

// A field changed and changed back (ticked and unticked, a choice made and taken back, a
// number typed over and typed back) leaves its page as it was: no note by the title, no mark
// in the menu, no page named by the quit question. Each form, its every kind of field.
void TestMainWindow::formUnsavedOnlyWhileAFieldDiffers_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("edits"); // in order, then back in the reverse order
    QTest::newRow("E-mail, Log in") << "email" << QStringList{"login"};
    QTest::newRow("E-mail, a server field") << "email" << QStringList{"serverPort=2525"};
    QTest::newRow("E-mail, a report ticked and timed") << "email" << QStringList{"dayReport", "dayTime=07:45"};
    QTest::newRow("SMS") << "sms" << QStringList{"smsOn"};
    QTest::newRow("System") << "system" << QStringList{"devBaud"};
    QTest::newRow("Device settings") << "devsettings" << QStringList{"slaveAddress=7", "testKind"};
    QTest::newRow("Schedule") << "schedule" << QStringList{"leadTime=15", "shutdown_2=22:30", "specialRate_0"};
    QTest::newRow("Controls") << "controls" << QStringList{"countdownTime=90"};
}

void TestMainWindow::formUnsavedOnlyWhileAFieldDiffers()
{
    QFETCH(QString, page);
    QFETCH(QStringList, edits);
    loadAllSettings();
    setDeviceState(QStringLiteral("0"), allMasks(), CommOk);
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.supportFlags[0] = uint16_t((1 << 1) | (1 << 7)); // the one-minute test, the countdown
    }
    settingsValid = true;
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    window->mainTimer();
    showPage(page);
    // The device settings form is deviceSettingsPage; every other is <page>Page.
    const QString pageObject = page == QLatin1String("devsettings") ? QStringLiteral("deviceSettingsPage") : page + QStringLiteral("Page");
    QQuickItem *pageFrame = pageItem(pageObject);
    QVERIFY(pageFrame);
    // Controls fields are enabled only once the device's support flags have arrived.
    if (page == QLatin1String("controls"))
        QTRY_VERIFY(findItem(QStringLiteral("countdownTime"))->isEnabled());
    // The note is looked up inside this page's visual tree, since each form has its own.
    QQuickItem *note = findVisualItem(pageFrame, QStringLiteral("unsavedNote"));
    QQuickItem *dot = findItem(QStringLiteral("navUnsaved_") + page);
    QVERIFY(note && dot);
    // unsavedPages maps page names to true while edited.
    const auto unsaved = [&] {
        return declarativeView->rootObject()->property("unsavedPages").toMap().value(page).toBool();
    };
    QVERIFY(!unsaved());

    for (const QString &edit : edits)
        editField(edit, false);
    QVERIFY(unsaved());
    QVERIFY(note->isVisible());
    QVERIFY(dot->isVisible());
    // Changed back in reverse order, so a later edit that depends on an earlier one, a time after
    // its report is ticked, is undone first.
    for (qsizetype i = edits.size() - 1; i >= 0; --i)
        editField(edits.at(i), true);
    // On failure the form's changed map is printed as JSON.
    QVERIFY2(!unsaved(), qPrintable(edits.join(QLatin1Char(' ')) + QLatin1Char(' ')
                                   + QJsonDocument::fromVariant(pageFrame->property("form").value<QObject *>()->property("changed").value<QJSValue>().toVariant()).toJson()));
    QVERIFY(!note->isVisible());
    QVERIFY(!dot->isVisible());
    savePageShot(QStringLiteral("form-back-as-stored-") + page);

    // Nothing to name: the tray's Quit quits at once.
    QMenu *menu = trayMenu();
    QVERIFY(menu);
    // The tray's Quit, the menu's last action.
    menu->actions().constLast()->trigger();
    settle();
    QCOMPARE(answers.boxes.size(), 0);
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

// "Settings saved." says the fields are as saved: it goes with the first edit after it.
void TestMainWindow::savedNoteEndsWithNewEdits_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box"); // a check box to tick after the save
    QTest::newRow("E-mail") << "email" << "saveEmail" << "emailStatus" << "login";
    QTest::newRow("SMS") << "sms" << "saveSms" << "smsStatus" << "smsOn";
}

void TestMainWindow::savedNoteEndsWithNewEdits()
{
    QFETCH(QString, page);
    QFETCH(QString, save);
    QFETCH(QString, status);
    QFETCH(QString, box);
    loadAllSettings();
    {
        QWriteLocker locker(&settingsLock);
        emailSettings.serverHostaddr = QStringLiteral("smtp.example.org");
        emailSettings.senderAddr = QStringLiteral("kestrava@example.org");
    }
    QVERIFY(openShownWindow());
    showPage(page);
    QVERIFY(clickItem(save));
    // QTRY, since the save's reply may come after the click.
    QTRY_COMPARE(itemText(status), QStringLiteral("Settings saved."));
    editField(box, false);
    // The first edit after the save clears the note.
    QCOMPARE(itemText(status), QString());
    // Back as saved: no word is owed, and none comes back by itself.
    editField(box, true);
    // Changed back as saved, the note stays empty.
    QCOMPARE(itemText(status), QString());
}

// In a window as a 1024 x 600 screen with its panel leaves, a report ticked without its
// time: the reason it cannot be saved is brought into view, beside the box just ticked.
void TestMainWindow::newReportErrorComesIntoView_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("error");
    QTest::newRow("English") << "1" << "Daily: Write the time as hh:mm, for example 22:30";
    QTest::newRow("Chinese") << "0" << QStringLiteral("日报: 时间格式为 hh:mm");
}

void TestMainWindow::newReportErrorComesIntoView()
{
    QFETCH(QString, lang);
    QFETCH(QString, error);
    loadAllSettings();
    systemSettings.lang = lang;
    QmlWarningRecorder warnings;
    QVERIFY(openShownWindow());
    // A short window, so the status line starts below the visible frame.
    window->resize(980, 568);
    showPage(QStringLiteral("email"));
    QQuickItem *page = pageItem(QStringLiteral("emailPage"));
    QQuickItem *status = findItem(QStringLiteral("emailStatus"));
    QQuickItem *daily = findItem(QStringLiteral("dayReport"));
    QVERIFY(page && status && daily);
    QVERIFY(laidOut());
    // Out of view before the tick.
    QVERIFY(!shownInPage(status, page));
    daily->forceActiveFocus(Qt::TabFocusReason);
    sendKey(Qt::Key_Space);
    // Only the start is compared; the status may hold more.
    QVERIFY2(itemText(QStringLiteral("emailStatus")).startsWith(error), qPrintable(itemText(QStringLiteral("emailStatus"))));
    QVERIFY(laidOut());
    // Brought into view after the error appears, with the box just ticked still visible.
    QTRY_VERIFY(shownInPage(status, page));
    QVERIFY(shownInPage(daily, page));
    savePageShot(QStringLiteral("email-report-error-980x568-") + langTag(lang));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

// "Add recipient" from the keyboard: the keyboard goes to the new row's address field.
void TestMainWindow::addedRecipientTakesTheKeyboard_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("add");
    QTest::addColumn<QString>("rowPrefix");
    QTest::newRow("E-mail") << "email" << "addRecipient" << "recipient_";
    QTest::newRow("SMS") << "sms" << "addPhone" << "phone_";
}

void TestMainWindow::addedRecipientTakesTheKeyboard()
{
    QFETCH(QString, page);
    QFETCH(QString, add);
    QFETCH(QString, rowPrefix);
    loadAllSettings();
    QVERIFY(openShownWindow());
    showPage(page);
    QQuickItem *button = findItem(add);
    QVERIFY(button);
    // Two rounds: row 0 and then row 1 must each take the keyboard.
    for (int rows = 0; rows < 2; ++rows) {
        button->forceActiveFocus(Qt::TabFocusReason);
        sendKey(Qt::Key_Space);
        QQuickItem *field = findItem(rowPrefix + QString::number(rows));
        QVERIFY(field);
        QCOMPARE(focusedItem(), field);
        // Typed at once, the address goes into the new row.
        sendKey(Qt::Key_5);
        // The key typed went into the new field.
        QCOMPARE(field->property("text").toString(), QStringLiteral("5"));
    }
}

// Expands to main(): creates the application object and runs every private slot of TestMainWindow.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
