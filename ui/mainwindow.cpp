#include "ui/mainwindow.h"

#include "bridge/bridgecommon.h"
#include "core/base/dialogs.h"
#include "core/base/logging.h"
#include "core/base/translation.h"
#include "core/files/paths.h"
#include "core/settings/paramcheck.h"
#include "core/settings/settings.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "ui/configarchive.h"
#include "ui/devicestatus.h"
#include "ui/qmlsource.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPushButton>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJSValue>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QReadLocker>
#include <QTimer>

#include <algorithm>
#include <optional>

uint32_t runSeconds = 0;

namespace {
constexpr int kTickMs = 1000;
// Where the screen has room for it; a smaller screen's free area is taken instead.
constexpr int kWindowWidth = 980;
constexpr int kWindowHeight = 680;
// Below this the side menu's entries and the header's texts no longer fit; the pages
// scroll down to it.
constexpr int kMinimumWidth = 720;
constexpr int kMinimumHeight = 420;
// The view sits inside these margins (left, top, right, bottom); the window paints
// nothing there, so they stay transparent.
constexpr int kMarginLeft = 5;
constexpr int kMarginTop = 3;
constexpr int kMarginRight = 5;
constexpr int kMarginBottom = 7;
constexpr unsigned kSecondsPerDay = 86400;
constexpr unsigned kSecondsPerHour = 3600;
constexpr unsigned kSecondsPerMinute = 60;

enum RequestReceiver { ToBridge, ToDeviceRequests, ToWindow };

struct RequestRow
{
    const char *signal; // of the QML root object; (QString) carries a request text
    RequestReceiver receiver;
    const char *slot;
};

// The QML root's request signals and where each lands, in wiring order: the order of
// the request contract, which the QML side and its tests number the requests by.
const RequestRow kRequestRows[] = {
    {"getFlowStateSignal()", ToBridge, "handleGetFlowState()"},
    {"getLanguageSignal()", ToBridge, "handleGetLanguage()"},
    {"getmwindowgenInfoSinal()", ToBridge, "handleMainGenInfo()"},
    {"getacInfoSignal()", ToBridge, "handleGetACInfo()"},
    {"getbatinfoSignal()", ToBridge, "handleGetBatInfo()"},
    {"getbypassinfoSignal()", ToBridge, "handleGetBypassInfo()"},
    {"getotherinfoSignal()", ToBridge, "handleGetOtherInfo()"},
    {"getoutputinfoSignal()", ToBridge, "handleGetOutputInfo()"},
    {"getdeviceinfoSignal()", ToBridge, "handleGetdeviceInfo()"},
    {"getpvinfoSignal()", ToBridge, "handleGetPVInfo()"},
    {"mainModuleDataSignal(QString)", ToBridge, "handleMainModuleData(QString)"},
    {"getchartdataSignal(QString)", ToBridge, "handlegetChartData(QString)"},
    {"getReportSignal(QString)", ToBridge, "handleReportRecord(QString)"},
    {"getRecordSignal(QString)", ToBridge, "handleReportRecord(QString)"},
    {"saveClearReportCall(QString)", ToBridge, "handleOperReportRecord(QString)"},
    {"saveCleaRecordSignal(QString)", ToBridge, "handleOperReportRecord(QString)"},
    {"getInverterSetSignal()", ToDeviceRequests, "handleGetInverterSet()"},
    {"setinverterSignal(QString)", ToDeviceRequests, "handleSetInverter(QString)"},
    {"setinvertermSignal(QString)", ToDeviceRequests, "handleSetInvertM(QString)"},
    {"setlongcontrolSignal(QString)", ToDeviceRequests, "handleSetLongControl(QString)"},
    {"setscheduleSignal(QString)", ToDeviceRequests, "handleSetSched(QString)"},
    {"setComConfigSignal(QString)", ToBridge, "handleSetComConfig(QString)"},
    {"setPublicparaSignal(QString)", ToBridge, "handleSetPublicPara(QString)"},
    {"setemailSignal(QString)", ToBridge, "handleSetEmail(QString)"},
    {"setsmsSignal(QString)", ToBridge, "handleSetSMS(QString)"},
    {"getemailsetSignal()", ToBridge, "handleGetEmailSet()"},
    {"getsmssetSignal()", ToBridge, "handleGetSMSSet()"},
    {"setmanbypasssetSignal(QString)", ToDeviceRequests, "handleSetMBSet(QString)"},
    {"getinvertermodelSignal()", ToDeviceRequests, "handleGetInverterMSet()"},
    {"sendtestemailSignal(QString)", ToWindow, "handleTestEmail(QString)"},
    {"getlongconsetSignal()", ToDeviceRequests, "handleGetLongControlSet()"},
    {"getWarningDataSignal()", ToBridge, "handleWarningData()"},
    {"clearWarningSignal()", ToBridge, "handleClearWarning()"},
    {"getscheduleSignal()", ToDeviceRequests, "handleGetschedule()"},
    {"setDischargedepthSignal(QString)", ToDeviceRequests, "handleSetDischargedepth(QString)"},
    {"inputConfigSignal()", ToWindow, "handleInputConfig()"},
    {"outputConfigSignal()", ToWindow, "handleOutputConfig()"},
    {"restoreconfigSignal()", ToWindow, "handleRestoreConfig()"},
    {"setInvertercomSignal(QString)", ToDeviceRequests, "handleSetInverterCom(QString)"},
    {"getSystemSetSignal()", ToBridge, "handleGetSystemSet()"},
    {"getSMSStateSignal()", ToBridge, "handleGetSMSState()"},
    {"sendSMSTestSignal(QString)", ToBridge, "handleSendSMSTest(QString)"},
    {"getProtocolSignal()", ToBridge, "handleGetProtocol()"},
    {"getScheduleTimeSignal()", ToBridge, "handleGetScheduleTime()"},
};

// The pages' trace of what they show (Theme.shownLog, the same name): the pages build its
// texts only while it is on.
Q_LOGGING_CATEGORY(lcUiShown, "kestrava.ui.shown", QtWarningMsg)

QString twoDigits(unsigned value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

void callItem(QQuickItem *item, const char *function)
{
    if (item)
        QMetaObject::invokeMethod(item, function);
}

void callItem(QQuickItem *item, const char *function, const QVariant &argument)
{
    if (!item)
        return;
    QVariant discarded;
    QMetaObject::invokeMethod(item, function, Q_RETURN_ARG(QVariant, discarded),
                              Q_ARG(QVariant, argument));
}
}

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent),
      cursor(Qt::ArrowCursor),
      shadowPixmap(QStringLiteral(":/qml/Image/window_shadow.png"))
{
    {
        // Every text built in this block follows lang; the catalogues go when it ends.
        trayLang = currentLang();
        ChineseTranslatorScope translators(trayLang);
        initEventTexts();

        timer = new QTimer(this);
        timer->start(kTickMs);

        declarativeView = new QQuickWidget(this);
        // The user interface lays itself out in whatever size the window has.
        declarativeView->setResizeMode(QQuickWidget::SizeRootObjectToView);
        auto *layout = new QHBoxLayout;
        layout->addWidget(declarativeView);
        layout->setContentsMargins(kMarginLeft, kMarginTop, kMarginRight, kMarginBottom);
        setLayout(layout);
        setMinimumSize(kMinimumWidth, kMinimumHeight);
        resize(kWindowWidth, kWindowHeight);
        fitToScreen();

        buildTrayIcon();
    }

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    // The taskbar and the window switcher show these.
    setWindowTitle(QStringLiteral("Kestrava"));
    setWindowIcon(QIcon(QStringLiteral(":/images/vemlo.png")));
    setAttribute(Qt::WA_TranslucentBackground);

    connect(&qmlBridge, &qmlobject::qmlobjectCom, this, &MainWindow::handleWarning);
    connect(&qmlBridge, &qmlobject::siglang, this, &MainWindow::followLanguage);
    connect(&deviceRequests, &DeviceRequests::serialCom, this, &MainWindow::handleSerialCom);
    connect(timer, &QTimer::timeout, this, &MainWindow::mainTimer);
    // A panel that appears, a resolution that drops, a screen that is added or goes.
    const auto followScreen = [this](QScreen *added) {
        connect(added, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen);
    };
    for (QScreen *each : QGuiApplication::screens())
        followScreen(each);
    connect(qApp, &QGuiApplication::screenAdded, this, followScreen);
    connect(qApp, &QGuiApplication::screenRemoved, this, &MainWindow::fitToScreen, Qt::QueuedConnection);
}

void MainWindow::fitToScreen()
{
    const QScreen *shownOn = screen();
    if (!shownOn)
        return;
    const QRect room = shownOn->availableGeometry();
    const QRect now = geometry();
    if (room.isEmpty() || room.contains(now))
        return;
    const QSize fitted = now.size().boundedTo(room.size()).expandedTo(minimumSize());
    // Inside the free area where it was, else as near to it as the area allows.
    const int x = std::clamp(now.x(), room.left(), std::max(room.left(), room.right() + 1 - fitted.width()));
    const int y = std::clamp(now.y(), room.top(), std::max(room.top(), room.bottom() + 1 - fitted.height()));
    qCInfo(lcUi) << "window fitted to the screen's free area" << room << "as" << QRect(QPoint(x, y), fitted);
    setGeometry(QRect(QPoint(x, y), fitted));
}

MainWindow::~MainWindow()
{
    delete timer;
    timer = nullptr;
    // The view and its engine go before the objects they were given: QML handlers and
    // bindings reach the bridge and the thread objects until the engine is gone.
    delete declarativeView;
    declarativeView = nullptr;
    stopThreads();
    delete trayIconMenu;
}

void MainWindow::stopThreads()
{
    // Every stop request goes out before the first wait, so the threads wind down
    // together and the exit takes the longest of their current exchanges, not the sum.
    // A thread that joins the window adds its request here and its wait below, in the
    // order history, e-mail, SMS, device.
    dataThread.stop();
    dataThread.exit(0);
    emailThread.stop(); // a dialogue in progress ends at once, not after its time-outs
    emailThread.exit(0);
    smsThread.stop();
    smsThread.exit(0);
    serialThread.stop();
    serialThread.exit(0);
    stopTestEmail();

    dataThread.wait();
    emailThread.wait();
    smsThread.wait();
    serialThread.wait();
}

void MainWindow::buildTrayIcon()
{
    trayIcon = new QSystemTrayIcon(this);

    minimizeAction = new QAction(QIcon(QStringLiteral(":/images/gtk-remove.png")), QString(), this);
    restoreAction = new QAction(QIcon(QStringLiteral(":/images/gtk-fullscreen.png")), QString(), this);
    quitAction = new QAction(QIcon(QStringLiteral(":/images/stop.png")), QString(), this);
    nameTrayActions();
    connect(restoreAction, &QAction::triggered, this, &MainWindow::restoreWindow);
    connect(minimizeAction, &QAction::triggered, this, &QWidget::hide);
    connect(quitAction, &QAction::triggered, this, &MainWindow::quitFromTray);

    trayIconMenu = new QMenu;
    trayIconMenu->addAction(restoreAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(minimizeAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(quitAction);
    // The menu takes the keyboard while it is open; the window gets it back after.
    connect(trayIconMenu, &QMenu::aboutToShow, this, &MainWindow::keepKeyboardFocus);
    connect(trayIconMenu, &QMenu::aboutToHide, this, &MainWindow::returnKeyboardFocus, Qt::QueuedConnection);

    // Until the first tick tells the device's state.
    trayShown = TrayStatus{TrayLevel::NoLink, tr("Kestrava")};
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCDebug(lcUi) << "no system tray: the tray icon stays hidden";
        return;
    }
    trayIcon->setIcon(trayFace(TrayLevel::NoLink));
    trayIcon->setToolTip(trayShown.toolTip);
    trayIcon->setContextMenu(trayIconMenu);
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
}

void MainWindow::nameTrayActions()
{
    // Called with the translators of the language in force.
    minimizeAction->setText(tr("&Hide"));
    restoreAction->setText(tr("&Restore"));
    quitAction->setText(tr("&Quit"));
}

void MainWindow::followLanguage(const QString &lang)
{
    if (lang == trayLang)
        return;
    trayLang = lang;
    {
        ChineseTranslatorScope translators(lang);
        nameTrayActions();
    }
    // The tooltip and the status the pages show are rebuilt in the new language at once,
    // not at the next change of state.
    trayStatusSet = false;
    viewStatusSet = false;
    const DeviceStatus status = readDeviceStatus();
    showTrayStatus(status);
    showDeviceStatus(status);
}

void MainWindow::keepKeyboardFocus()
{
    focusBeforeTrayMenu = declarativeView ? declarativeView->quickWindow()->activeFocusItem() : nullptr;
}

void MainWindow::returnKeyboardFocus()
{
    // Opened from the tray, the menu leaves the keyboard with nobody when it closes (the
    // window it came from is the tray's): a window on screen takes it back, with the
    // item that had it.
    if (!declarativeView || !isVisible() || isMinimized())
        return;
    activateWindow();
    declarativeView->setFocus(Qt::PopupFocusReason);
    QQuickItem *item = focusBeforeTrayMenu;
    focusBeforeTrayMenu = nullptr;
    if (item && !declarativeView->quickWindow()->activeFocusItem())
        item->forceActiveFocus(Qt::PopupFocusReason);
}

void MainWindow::loadQmlView(const QString &path)
{
    const QUrl source = userInterfaceUrl(path);
    declarativeView->setSource(source);
    if (declarativeView->status() != QQuickWidget::Ready)
        qCWarning(lcUi) << "the user interface did not load from" << source << declarativeView->errors();
    // The pages the window holds are compiled by now; those a page loads when first shown
    // (the charts' views) are taken back at the program's end.
    keepQmlCacheOwnerOnly();

    QQmlContext *context = declarativeView->rootContext();
    context->setContextProperty(QStringLiteral("window"), this);
    connectRootSignals(declarativeView->rootObject());
    context->setContextProperty(QStringLiteral("qmlobject"), &qmlBridge);
    context->setContextProperty(QStringLiteral("ThreeUPS"), &upsInfo);
    context->setContextProperty(QStringLiteral("serial"), &deviceRequests);
    context->setContextProperty(QStringLiteral("mydata"), &dataThread);
    context->setContextProperty(QStringLiteral("sms"), &smsThread);
    dataThread.start(QThread::InheritPriority);
    emailThread.start(QThread::InheritPriority);
    if (QObject *root = declarativeView->rootObject()) {
        root->setProperty("onScreen", onScreen);
        root->setProperty("traceShown", lcUiShown().isDebugEnabled());
    }
    viewItems = TickItems();
    shownDeviceStatus.clear();
    viewStatusSet = false;
    shownDeviceRevision = 0;
    showDeviceStatus(readDeviceStatus());
    // Key presses reach the view's window before any item.
    declarativeView->quickWindow()->installEventFilter(this);
    serialThread.start(QThread::InheritPriority);
    smsThread.start(QThread::InheritPriority);
    // Once the window is up: the box belongs over it.
    QTimer::singleShot(0, this, &MainWindow::tellParamIniTrouble);
}

void MainWindow::tellParamIniTrouble()
{
    const ParamIniTrouble trouble = takeParamIniTrouble();
    if (!trouble.found)
        return;
    const QString lang = currentLang();
    ChineseTranslatorScope translators(lang);
    const QString file = QFileInfo(appPaths.paramIniPath).fileName();
    const QString copy = damagedCopyPath(file);
    QStringList lines;
    for (const QString &open : trouble.foundOpen)
        lines << tr("Other users could change %1 when Kestrava started; it is closed to them now. No setting in it "
                    "was loaded: check it before the next start, which loads what it holds.")
                     .arg(QDir::toNativeSeparators(open));
    if (trouble.damaged) {
        const QString names =
            trouble.defaulted.isEmpty() ? tr("every setting") : trouble.defaulted.join(QLatin1String(", "));
        lines << tr("The settings file %1 is damaged. These settings could not be read and load as their "
                    "defaults: %2.")
                     .arg(file, names);
        if (trouble.unsaved)
            lines << tr("The file could not be set aside: no setting is saved until it is removed.");
        else if (trouble.copyKept)
            lines << tr("The file as it was is kept as %1.").arg(copy);
        else
            lines << tr("The file as it is now is kept as %1 when the settings are next saved.").arg(copy);
    }
    for (const QString &name : trouble.setAside)
        lines << tr("The settings file %1 is larger than any settings file: it is set aside as %2, and its "
                    "settings show their defaults.")
                     .arg(name, damagedCopyPath(name));
    if (trouble.unread)
        lines << tr("The settings could not be loaded: %1. Every setting shows its default; the file is kept as "
                    "it is, and no setting is saved until it can be read.")
                     .arg(fileFailureText(*trouble.unread, lang));
    // A file not read for what it is (another user's) is not written either: told once.
    if (trouble.notWritten && !(trouble.unread && trouble.unread->culprit == trouble.notWritten->culprit))
        lines << tr("No setting is saved until this is put right: %1.")
                     .arg(fileFailureText(*trouble.notWritten, lang));
    for (const FileFailure &table : trouble.tablesUnread) {
        // A folder at fault is told once, with "param.ini", for every file in it.
        if (trouble.unread && trouble.unread->culprit == table.culprit)
            continue;
        lines << tr("Not loaded: %1. Its settings show their defaults, and the file is kept as it is.")
                     .arg(fileFailureText(table, lang));
    }
    if (trouble.notInPlace)
        lines << tr("The settings saved last are loaded, but could not be put in place: %1. No setting is saved "
                    "until they are; the next start puts them in place.")
                     .arg(fileFailureText(*trouble.notInPlace, lang));
    if (!trouble.setsNotLoaded.isEmpty())
        lines << tr("Settings saved with %1 were found beside other saved settings and are not loaded.")
                     .arg(trouble.setsNotLoaded.join(QLatin1String(", ")));
    for (const FileFailure &leftover : trouble.leftovers)
        lines << tr("Left by a save or an import that did not end, and not put in place: %1. It is kept as it is "
                    "until it is removed.")
                     .arg(failureReason(leftover, lang));
    QMessageBox box(QMessageBox::Warning, tr("Settings"), lines.join(QLatin1Char('\n')), QMessageBox::Ok, this);
    dialogs().execMessageBox(box);
}

QStringList MainWindow::wiredRequests()
{
    QStringList names;
    for (const RequestRow &row : kRequestRows)
        names << QLatin1String(row.signal);
    return names;
}

QObject *MainWindow::requestReceiver(int receiver)
{
    switch (receiver) {
    case ToBridge:
        return &qmlBridge;
    case ToDeviceRequests:
        return &deviceRequests;
    case ToWindow:
        return this;
    }
    return nullptr;
}

void MainWindow::connectRootSignals(QObject *root)
{
    if (!root) {
        qCWarning(lcUi) << "no QML root object: no request signal is wired";
        return;
    }
    const QMetaObject *rootMeta = root->metaObject();
    for (const RequestRow &row : kRequestRows) {
        const int signalIndex = rootMeta->indexOfSignal(row.signal);
        if (signalIndex < 0) {
            qCWarning(lcUi) << "the QML root declares no signal" << row.signal;
            continue;
        }
        QObject *receiver = requestReceiver(row.receiver);
        const int slotIndex = receiver ? receiver->metaObject()->indexOfSlot(row.slot) : -1;
        if (slotIndex < 0) {
            qCWarning(lcUi) << "no receiver for" << row.signal << "slot" << row.slot;
            continue;
        }
        connect(root, rootMeta->method(signalIndex), receiver, receiver->metaObject()->method(slotIndex));
    }
}

bool MainWindow::getInitValue()
{
    return false;
}

QString MainWindow::mystr()
{
    return QStringLiteral("10");
}

void MainWindow::mainTimer()
{
    ++runSeconds;
    const DeviceStatus status = readDeviceStatus();
    // The tray shows the state whatever the window does.
    showTrayStatus(status);
    if (everShown && !onScreen)
        return;
    updateView(status);
}

const MainWindow::TickItems &MainWindow::tickItems()
{
    if (!viewItems.lookedUp) {
        viewItems.runTime = findViewItem(QStringLiteral("sysRunTime"));
        viewItems.alarmRect = findViewItem(QStringLiteral("alarmRect"));
        viewItems.alarmNum = findViewItem(QStringLiteral("alarmNum"));
        viewItems.deviceStatus = findViewItem(QStringLiteral("deviceStatus"));
        viewItems.lookedUp = true;
    }
    return viewItems;
}

void MainWindow::updateView(const DeviceStatus &status)
{
    const TickItems &items = tickItems();
    showDeviceStatus(status);
    callItem(items.runTime, "getRunTime", formatRunTime(runSeconds));

    // The pages that show device values ask again when they changed.
    const quint64 revision = deviceValuesRevision.load(std::memory_order_relaxed);
    if (revision != shownDeviceRevision) {
        shownDeviceRevision = revision;
        if (QObject *root = declarativeView ? declarativeView->rootObject() : nullptr)
            root->setProperty("deviceRevision", QVariant::fromValue(int(revision & INT_MAX)));
    }

    qsizetype warnings = 0;
    {
        // Counted and released before QML runs: a QML handler that clears the list
        // takes this lock for writing.
        QReadLocker locker(&warningListLock);
        warnings = warningList.size();
    }
    // The badge counts the lines the list shows: its events, or, once the user has cleared
    // it, the alarms still active (or the lost link) that it names in their place, since
    // clearing the list ends no alarm.
    const int shown = warnings > 0 ? int(warnings) : attentionCount(status);
    if (shown == 0) {
        callItem(items.alarmRect, "setOpacity_0");
        return;
    }
    callItem(items.alarmRect, "setOpacity_1");
    callItem(items.alarmNum, "updateAlarmNo", QVariant(shown));
}

void MainWindow::showDeviceStatus(const DeviceStatus &status)
{
    QQuickItem *item = tickItems().deviceStatus;
    if (!item)
        return;
    // The text is built only for a status that changed.
    if (viewStatusSet && status == viewDeviceStatus && !shownDeviceStatus.isEmpty())
        return;
    viewStatusSet = true;
    viewDeviceStatus = status;
    std::optional<ChineseTranslatorScope> translators;
    if (status.holder.inUse())
        translators.emplace(currentLang());
    const QString text = deviceStatusText(status);
    translators.reset();
    if (text == shownDeviceStatus)
        return;
    shownDeviceStatus = text;
    callItem(item, "show", text);
}

void MainWindow::showTrayStatus(const DeviceStatus &status)
{
    if (trayStatusSet && status == trayDeviceStatus)
        return;
    trayStatusSet = true;
    trayDeviceStatus = status;
    TrayStatus next;
    {
        ChineseTranslatorScope translators(currentLang());
        next = trayStatus(status);
    }
    if (next == trayShown)
        return;
    if (next.level != trayShown.level)
        qCInfo(lcUi) << "tray:" << next.toolTip.section(QLatin1Char('\n'), 1);
    trayShown = next;
    if (!trayIcon->isVisible())
        return;
    trayIcon->setIcon(trayFace(next.level));
    trayIcon->setToolTip(next.toolTip);
}

QString MainWindow::formatRunTime(unsigned int seconds) const
{
    const unsigned days = seconds / kSecondsPerDay;
    const QString clock = twoDigits((seconds % kSecondsPerDay) / kSecondsPerHour) + QLatin1Char(':')
        + twoDigits((seconds % kSecondsPerHour) / kSecondsPerMinute) + QLatin1Char(':')
        + twoDigits(seconds % kSecondsPerMinute);
    if (days == 0)
        return clock;
    ChineseTranslatorScope translators(currentLang());
    return twoDigits(days) + QObject::tr("d:") + clock;
}

void MainWindow::initConfigTexts()
{
    ConfigArchive::initConfigTexts(configTexts);
}

void MainWindow::handleInputConfig()
{
    ConfigArchive::handleInputConfig(this, configTexts);
}

void MainWindow::handleOutputConfig()
{
    ConfigArchive::handleOutputConfig(this, configTexts);
}

void MainWindow::handleRestoreConfig()
{
    ConfigArchive::handleRestoreConfig(this, configTexts);
}

void MainWindow::handleWarning()
{
    // Built with no catalogue installed, so it reads in English whatever lang says.
    QMessageBox box(QMessageBox::Warning, tr("Tip"),
                    tr("The SMS communication port and the UPS communication port can't be same !"),
                    QMessageBox::Ok, this);
    box.setDefaultButton(static_cast<QPushButton *>(nullptr));
    dialogs().execMessageBox(box);
}

void MainWindow::handleSerialCom()
{
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger && (isHidden() || isMinimized()))
        restoreWindow();
}

void MainWindow::restoreWindow()
{
    showNormal();
    raise();
    activateWindow();
}

QStringList MainWindow::unsavedPageTitles() const
{
    QObject *root = declarativeView ? declarativeView->rootObject() : nullptr;
    QVariant titles;
    if (!root || !QMetaObject::invokeMethod(root, "unsavedTitles", Q_RETURN_ARG(QVariant, titles)))
        return {};
    // A script's array comes as a script value.
    if (titles.metaType() == QMetaType::fromType<QJSValue>())
        titles = titles.value<QJSValue>().toVariant();
    return titles.toStringList();
}

namespace {
// The line of a quit question that names what quitting loses. Called with the
// translators of the language in force.
QString unsavedPagesLine(const QStringList &titles)
{
    return MainWindow::tr("The unsaved changes on these pages are lost: %1.")
        .arg(titles.join(MainWindow::tr(", ")));
}

// A quit that would lose what the user typed is a destructive question: a warning, and
// Cancel holds the keyboard, so Enter alone loses nothing; Esc cancels too.
void openOnCancel(QMessageBox &box, QPushButton *cancel)
{
    box.setIcon(QMessageBox::Warning);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
}
} // namespace

void MainWindow::quitFromTray()
{
    const QStringList unsaved = unsavedPageTitles();
    if (!unsaved.isEmpty()) {
        ChineseTranslatorScope translators(currentLang());
        QMessageBox box(QMessageBox::Warning, tr("Close Kestrava"), tr("Quit Kestrava and stop monitoring the device?"),
                        QMessageBox::NoButton, this);
        box.setInformativeText(unsavedPagesLine(unsaved));
        QPushButton *quit = box.addButton(tr("&Quit"), QMessageBox::DestructiveRole);
        openOnCancel(box, box.addButton(tr("Cancel"), QMessageBox::RejectRole));
        if (dialogs().execMessageBox(box) != quit)
            return;
    }
    qCInfo(lcUi) << "quit from the tray: monitoring ends";
    QCoreApplication::quit();
}

MainWindow::CloseChoice MainWindow::askHowToClose()
{
    const QStringList unsaved = unsavedPageTitles();
    // A kept "quit" still asks while it would lose what the user typed; going on in the
    // tray loses nothing.
    if (keptCloseChoice == CloseChoice::Hide || (keptCloseChoice == CloseChoice::Quit && unsaved.isEmpty()))
        return keptCloseChoice;
    // Without a tray a hidden window could not be brought back: it is minimized instead.
    const bool tray = trayIcon->isVisible();
    ChineseTranslatorScope translators(currentLang());
    QMessageBox box(QMessageBox::Question, tr("Close Kestrava"), tr("Quit Kestrava and stop monitoring the device?"),
                    QMessageBox::NoButton, this);
    const QString notRunning = tr("While Kestrava is not running, no alarm is shown, mailed or sent by SMS, no history "
                                  "is written and no scheduled shutdown, start-up or self-test is carried out.");
    box.setInformativeText(unsaved.isEmpty() ? notRunning
                                             : unsavedPagesLine(unsaved) + QStringLiteral("\n\n") + notRunning);
    QPushButton *quit = box.addButton(tr("&Quit"), QMessageBox::DestructiveRole);
    QPushButton *keep = box.addButton(tray ? tr("Keep monitoring in the tray") : tr("Keep monitoring, minimized"),
                                      QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    if (unsaved.isEmpty())
        box.setDefaultButton(keep);
    else
        openOnCancel(box, cancel);
    box.setCheckBox(new QCheckBox(tr("Do not ask again until Kestrava ends")));
    QAbstractButton *clicked = dialogs().execMessageBox(box);
    const CloseChoice choice = clicked == quit ? CloseChoice::Quit : clicked == keep ? CloseChoice::Hide
                                                                                      : CloseChoice::Ask;
    if (choice != CloseChoice::Ask && box.checkBox()->isChecked())
        keptCloseChoice = choice;
    return choice;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A session that ends (log-out, shutdown) is not held up by a question.
    if (qApp->isSavingSession()) {
        event->accept();
        return;
    }
    switch (askHowToClose()) {
    case CloseChoice::Quit:
        qCInfo(lcUi) << "closed by the user: monitoring ends";
        event->accept();
        return;
    case CloseChoice::Hide:
        event->ignore();
        if (trayIcon->isVisible())
            hide();
        else
            showMinimized();
        return;
    case CloseChoice::Ask:
        event->ignore();
        return;
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key || !declarativeView || watched != declarativeView->quickWindow())
        return QWidget::eventFilter(watched, event);
    const auto *pressed = static_cast<QKeyEvent *>(event);
    const bool enter = (pressed->key() == Qt::Key_Return || pressed->key() == Qt::Key_Enter)
        && (pressed->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    QQuickItem *focused = declarativeView->quickWindow()->activeFocusItem();
    if (!enter || !focused || !focused->inherits("QQuickAbstractButton"))
        return QWidget::eventFilter(watched, event);
    // The button takes it as the Space it already knows, press and release alike, so it
    // behaves exactly as with Space (checkable buttons toggle, disabled ones do nothing).
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), pressed->isAutoRepeat());
    QCoreApplication::sendEvent(watched, &space);
    return true;
}

void MainWindow::paintEvent(QPaintEvent *)
{
    // Paints nothing: with the translucent background everything outside the view
    // stays transparent.
    QPainter painter(this);
    painter.end();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    everShown = true;
    followScreenState();
    repaint();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    followScreenState();
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        followScreenState();
}

void MainWindow::followScreenState()
{
    // A minimized window stays "visible" to Qt, and the view would go on rendering every
    // change into its offscreen buffer for nobody: hiding the view stops that.
    const bool shown = isVisible() && !isMinimized();
    if (shown == onScreen || !declarativeView)
        return;
    onScreen = shown;
    declarativeView->setVisible(shown);
    if (QObject *root = declarativeView->rootObject())
        root->setProperty("onScreen", shown);
    qCDebug(lcUi) << "window on screen:" << shown;
    // The ticks off screen left the view as it was.
    if (shown)
        updateView(readDeviceStatus());
}
