/*
 * Support for tests that share the core's global state. resetSharedState puts each global back
 * under the lock that guards it. TestEnv builds folders in a temporary directory, points appPaths
 * at them and installs a fixed clock; runClock can later swap in a running one. ScopedHome swaps
 * HOME for its lifetime, and the free helpers read the command queue or set serial settings under
 * their locks.
 */
#include "tests/support/testenv.h"

#include "core/base/wakeup.h"
#include "core/files/paths.h"
#include "core/settings/paramcheck.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/state/commandqueue.h"
#include "core/state/devicestate.h"
#include "tests/support/eventqueues.h"
#include "tests/support/simprocess.h"

#include <QDir>
#include <QFile>

void resetSharedState()
{
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.commState = CommConnecting;
        upsInfo.commStatePrev = CommConnecting;
        upsInfo.pollCycleAnswered = false;
        // Assigning through the base reference resets only the UpsDeviceValues part, so the lock
        // and the communication fields just set keep their values.
        static_cast<UpsDeviceValues &>(upsInfo) = UpsDeviceValues();
        inverterInfo = InverterInfo();
    }
    settingsValid = false;
    discardAllEvents();
    clearCommands();
    {
        QWriteLocker l(&settingsLock);
        systemSettings = SystemSettings();
        deviceSettings = DeviceSettings();
        emailSettings = EmailSettings();
        smsSettings = SmsSettings();
        upsEventTexts.clear();
        inverterEventTexts.clear();
    }
    {
        QWriteLocker l(&scheduleListLock);
        scheduleList.clear();
        nextShutdownTime.clear();
        nextStartupTime.clear();
        preAlarm.clear();
    }
    recordColumnKeys.clear();
    takeParamIniTrouble();
    // appPaths is emptied last, so any caller that needs paths must set them after this call.
    appPaths = AppPaths();
}

TestEnv::TestEnv(const QDateTime &now, bool createFolders) : m_clock(now)
{
    // Comes first because the reset empties appPaths, which initAppPaths then fills.
    resetSharedState();
    QDir().mkpath(appDir());
    initAppPaths(dataLocation(), appDir());
    if (createFolders)
        createAppFolders();
    assignGenTableNames();
    setAppClock(&m_clock);
    // What a start of an earlier environment found (a file not to read, a set not in place)
    // belonged to its folder: this one begins as a first start.
    checkParamIni();
    takeParamIniTrouble();
}

TestEnv::~TestEnv()
{
    // Unset before the members go: the app would otherwise keep a pointer to m_clock or m_running
    // after they are destroyed.
    setAppClock(nullptr);
    releaseEndedSimulatorPorts();
}

void TestEnv::runClock(int speed)
{
    // Starts from the fixed clock's current time, so time goes on from where the test left it;
    // this object owns the clock and the app only gets its address.
    m_running = std::make_unique<RunningClock>(m_clock.now(), speed);
    setAppClock(m_running.get());
    // A thread that sleeps until the fixed clock is set again looks at the new one now.
    wakeAllSleepers();
}

ScopedHome::ScopedHome(const QString &home, bool withDocuments)
    : m_home(qgetenv("HOME")), m_configHome(qgetenv("XDG_CONFIG_HOME")), m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    QDir().mkpath(home);
    if (withDocuments)
        QDir().mkpath(home + QStringLiteral("/Documents"));
    qputenv("HOME", QFile::encodeName(home));
    // The folders of the user's own desktop settings would name another documents folder.
    qunsetenv("XDG_CONFIG_HOME");
}

ScopedHome::~ScopedHome()
{
    qputenv("HOME", m_home);
    // A variable that was unset before stays unset, as the constructor left it.
    if (m_hadConfigHome)
        qputenv("XDG_CONFIG_HOME", m_configHome);
}

void TestEnv::writeParamIni(const QString &lines) const
{
    QDir().mkpath(appPaths.paramDir);
    QFile f(appPaths.paramIniPath);
    // Replaces the whole file, with the group added, e.g. "lang=1" becomes "[General]\nlang=1\n";
    // if the open fails, nothing is written and nothing is reported.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("[General]\n" + lines.toUtf8() + "\n");
}

QStringList queuedWords()
{
    QStringList words;
    // Held through the whole loop, so the list is one consistent snapshot of the queue.
    QReadLocker l(&commandQueueLock);
    for (const QueuedCommand &c : std::as_const(commandQueue))
        words << c.word;
    return words;
}

void useSerialDevice(const QString &device, const QString &protocol, const QString &address,
                     const QString &baudCode)
{
    QWriteLocker l(&settingsLock);
    deviceSettings.comProtocol = protocol;
    deviceSettings.comAddr = address;
    deviceSettings.inverterSelectName = device;
    systemSettings.dev_boudrate = baudCode;
    systemSettings.dev_databit = QStringLiteral("3");
    systemSettings.dev_checkbit = QStringLiteral("1");
    systemSettings.dev_stopbit = QStringLiteral("1");
}
