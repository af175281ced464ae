/*
 * Each tick, which run() starts in this thread, handles the report minutes since the last check,
 * moves newly queued events into pendingMails, asks a server that could not be reached whether it
 * answers, and then drains the waiting mails. Every send goes through deliver(), which builds a
 * client of its own from a copy of the settings. settle() then turns the Delivery into the shared
 * retry state: failuresInRow, retryAt, serverUnreached and the held flags. The tick finally sets
 * nextTickAtMs to the next report minute, or sooner while mails wait. Settings are only read as
 * copies under settingsLock; only a certificate refusal is written back.
 */
#include "notify/email_thread.h"

#include "core/base/clock.h"
#include "core/base/logging.h"
#include "core/base/threadend.h"
#include "core/base/translation.h"
#include "core/base/wakeup.h"
#include "core/settings/settings.h"
#include "notify/smtp.h"

#include <QReadLocker>
#include <QTimer>
#include <QWriteLocker>

#include <algorithm>
#include <iterator>

namespace {
// Used as the one-second fallback for the next tick while mails wait and no retry moment is set.
constexpr qint64 kMsPerSecond = 1000;
const char kEventTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
const char kProductWord[] = "Kestrava";

// The order counts: the body puts label 0 before the event time and label 1 before the event text.
const char *const kLabelSources[] = {QT_TRANSLATE_NOOP("email_thread", "Time:"),
                                     QT_TRANSLATE_NOOP("email_thread", "Log Event:")};
// The text of a code that has none in the family's table: never an empty mail.
const char *const kUnknownEventSource = QT_TRANSLATE_NOOP("email_thread", "Event code %1");

// The three reports: the clock text their time is compared with, and where their
// settings and latch live.
struct ReportRule
{
    // Passed to sendReport as the report's period.
    const char *period;
    // A rule fires when a minute in this format equals the user's time; for example, month's "dd
    // hh:mm" set to "01 08:00" fires at 08:00 on the first day of each month.
    const char *clockFormat;
    // Member pointers into EmailSettings and into the thread, so that one loop serves all three
    // periods.
    QString EmailSettings::*time;
    QString EmailSettings::*flag;
    QString email_thread::*latch;
};

// QTime(h, m) has zero seconds and milliseconds, so 08:00:42.5 becomes 08:00:00; checkReports
// steps whole minutes from this value.
QDateTime startOfMinute(const QDateTime &t)
{
    QDateTime m = t;
    m.setTime(QTime(t.time().hour(), t.time().minute()));
    return m;
}

// dropped must not be empty, because first() and last() are read; collectEvents calls this only
// after removing at least one mail.
QString droppedTrace(const QList<EventItem> &dropped)
{
    return QStringLiteral("%1 alarm mail(s) dropped unsent, events of %2 to %3")
        .arg(dropped.size())
        .arg(dropped.first().time.toString(QLatin1String(kEventTimeFormat)),
             dropped.last().time.toString(QLatin1String(kEventTimeFormat)));
}
}

email_thread::email_thread(QObject *parent) : QThread(parent) {}

email_thread::~email_thread()
{
    // The owner has ended the thread; this only makes sure no running thread is destroyed.
    stop();
    // Ends run()'s exec() if it still runs, so that wait() can return.
    exit(0);
    wait();
}

void email_thread::stop()
{
    stopFlag = true;
}

void email_thread::run()
{
    const ThreadEndMark endMark(this);
    watchClockSteps();
    timer = new QTimer;
    // The object lives in the GUI thread; the tick must run here, in the e-mail thread.
    // Each tick arms the timer for the next report minute or mail retry; a queued event,
    // a changed setting and a step of the clock start it at once.
    driveByWakeUp(
        timer, emailWakeUp, [this] { threadTimer(); }, [this] { return msUntilNextTick(); },
        kMinuteTickWallMs);
    exec();
    stopDriving(emailWakeUp);
    delete timer;
    timer = nullptr;
}

void email_thread::threadTimer()
{
    // A client's wait may run a tick inside a tick; the nested one returns at once. After stop()
    // no new work starts.
    if (inTick || stopFlag)
        return;
    inTick = true;
    const QDateTime now = appClock().now();
    // Reports, then events, then the server check, then sending: when checkServer finds the server
    // again it sets retryAt to now, so the send below goes in this same tick.
    checkReports(now);
    collectEvents();
    checkServer(now);
    // Skipped while a drain is already under way.
    if ((!pendingMails.isEmpty() || !pendingReports.isEmpty()) && !sendingEventMails && !stopFlag)
        sendEventMails();
    // The next report minute; sooner, the retry of a mail that waits for one, or the next
    // look at a server that could not be reached.
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Example: the next report minute is 08:01:00 and a retry is set for 08:00:20, so the tick
    // comes at 08:00:20. Mails that wait with no retryAt are tried again one second on. The server
    // check moment counts only during a pause after an unreached server.
    nextTickAtMs = nextMinuteDueMs(now);
    if (!pendingMails.isEmpty() || !pendingReports.isEmpty()) {
        nextTickAtMs = qMin(nextTickAtMs, retryAt.isValid() ? retryAt.toMSecsSinceEpoch() : nowMs + kMsPerSecond);
        if (serverUnreached && retryAt.isValid())
            nextTickAtMs = qMin(nextTickAtMs, serverCheckAt.toMSecsSinceEpoch());
    }
    inTick = false;
}

qint64 email_thread::msUntilNextTick() const
{
    return wallMsUntil(nextTickAtMs);
}

void email_thread::checkReports()
{
    // Lets the drain in sendEventMails pick up reports that fall due while it runs.
    checkReports(appClock().now());
}

void email_thread::checkReports(const QDateTime &clockNow)
{
    static const ReportRule rules[] = {
        {"day", "hh:mm", &EmailSettings::genRDay, &EmailSettings::genRDFlag, &email_thread::dayReportMinute},
        {"month", "dd hh:mm", &EmailSettings::genRMonth, &EmailSettings::genRMFlag, &email_thread::monthReportMinute},
        {"year", "MM/dd hh:mm", &EmailSettings::genRYear, &EmailSettings::genRYFlag, &email_thread::yearReportMinute},
    };
    // Times and flags are copied under the lock, so no lock is held while a report is sent.
    QString times[std::size(rules)];
    bool enabled[std::size(rules)];
    {
        QReadLocker locker(&settingsLock);
        for (std::size_t i = 0; i < std::size(rules); ++i) {
            times[i] = emailSettings.*rules[i].time;
            // "0" means send.
            enabled[i] = emailSettings.*rules[i].flag == QLatin1String("0") && !times[i].isEmpty();
        }
    }

    // Catch-up example: last checked 08:00 and now 08:05, so minutes 08:01 to 08:05 are checked.
    // Last checked 06:00 and now 08:05, so the start is max(06:01, 07:05) = 07:05. If the clock
    // went back, only the current minute is checked.
    const QDateTime now = startOfMinute(clockNow);
    QDateTime from = now;
    if (lastReportCheck.isValid() && lastReportCheck < now)
        from = std::max(lastReportCheck.addSecs(60), now.addSecs(-60 * kReportCatchUpMinutes));
    lastReportCheck = now;

    for (QDateTime minute = from; minute <= now && !stopFlag; minute = minute.addSecs(60)) {
        const QString key = minute.toString(QLatin1String(kMinuteFormat));
        for (std::size_t i = 0; i < std::size(rules) && !stopFlag; ++i) {
            QString &latch = this->*rules[i].latch;
            // An empty or disabled time, a latch already holding this minute, or another clock
            // text skips the rule.
            if (!enabled[i] || latch == key || minute.toString(QLatin1String(rules[i].clockFormat)) != times[i])
                continue;
            // The latch is set before the send, so a failed report is not sent again in the same
            // minute; its retry runs through pendingReports.
            latch = key;
            // For a caught-up minute this is that minute's date, not today.
            sendReport(QLatin1String(rules[i].period), minute.date());
        }
    }
}

void email_thread::sendReport(const QString &period, const QDate &day)
{
    // An invalid day means today by the app clock.
    PendingReport report{period, day.isValid() ? day : appClock().now().date(), 0};
    const Delivery delivery = sendReportMail(report);
    // A dialogue cut short by the stop says nothing about the server.
    if (stopFlag)
        return;
    if (delivery == Delivery::Accepted)
        qCDebug(lcNotify) << "e-mail:" << period << "report sent";
    // NoRecipient, Unwritten and being dropped all make settle return true, so nothing is queued.
    // A seventh waiting report pushes out the oldest.
    if (!settle(delivery, report.failedSends, QStringLiteral("the %1 report").arg(period))) {
        pendingReports.append(report);
        if (pendingReports.size() > kMaxPendingReports) {
            const PendingReport dropped = pendingReports.takeFirst();
            qCWarning(lcNotify) << "e-mail: too many reports waiting; the" << dropped.period << "report of"
                                << dropped.day.toString(Qt::ISODate) << "dropped unsent";
        }
    }
}

email_thread::Delivery email_thread::sendReportMail(const PendingReport &report)
{
    QStringList recipients;
    {
        QReadLocker locker(&settingsLock);
        for (const QString &r : std::as_const(emailSettings.mailRecipients)) {
            if (!r.isEmpty())
                recipients << r;
        }
    }
    if (recipients.isEmpty()) {
        qCDebug(lcNotify) << "e-mail:" << report.period << "report due, but there is no recipient";
        return Delivery::NoRecipient;
    }
    // The report file's write result overrides the dialogue's result: Unwritten makes settle drop
    // the report without touching the retry state.
    bool written = true;
    const Delivery delivery = deliver([&](Smtp &smtp) {
        smtp.setReportDay(report.day);
        smtp.sendReportMail(recipients, report.period, report.period, report.period);
        written = smtp.reportWritten();
    });
    return written ? delivery : Delivery::Unwritten;
}

bool email_thread::settle(Delivery delivery, int &failedSends, const QString &what)
{
    if (delivery == Delivery::Failed) {
        ++failedSends;
        ++failuresInRow;
        // The pause doubles with each failure in a row: 60, 120, 240, 480 s, then 960 s from the
        // fifth on, the cap. The shift stops growing at 10.
        const int pause = std::min(kMaxRetryPauseSec, kFirstRetryPauseSec << std::min(failuresInRow - 1, 10));
        const QDateTime now = appClock().now();
        retryAt = now.addSecs(pause);
        // Set by the deliver() that has just run.
        serverUnreached = lastDialogueUnreached;
        serverCheckAt = now.addMSecs(serverCheckMs);
        // Every mail that waits now waits for the retry; only newer ones go before it.
        for (PendingMail &m : pendingMails)
            m.heldForRetry = true;
        // The retry pause and the held flags are already set, so the other mails still wait when
        // this one is dropped.
        if (failedSends >= kMaxSendsPerMail) {
            qCWarning(lcNotify).noquote() << "e-mail:" << what << "dropped after" << failedSends << "failed sends";
            return true;
        }
        if (serverUnreached)
            qCWarning(lcNotify).noquote() << "e-mail:" << what << "not accepted; next try in" << pause
                                          << "s, or as soon as the server answers (asked every"
                                          << serverCheckMs / 1000.0 << "s)";
        else
            qCWarning(lcNotify).noquote() << "e-mail:" << what << "not accepted; next try in" << pause << "s";
        return false;
    }
    if (delivery == Delivery::Unwritten) {
        qCWarning(lcNotify).noquote() << "e-mail:" << what << "was not sent: it could not be written";
        return true;
    }
    // The server answered every command: it is working, whatever it thought of the addresses.
    if (delivery != Delivery::NoRecipient) {
        failuresInRow = 0;
        retryAt = QDateTime();
        serverUnreached = false;
    }
    // A refusal for good resets the failure streak above like a mail that was taken, and the mail
    // is dropped.
    if (delivery == Delivery::RefusedForGood)
        qCWarning(lcNotify).noquote() << "e-mail:" << what << "dropped: the server refuses every recipient";
    return true;
}

void email_thread::collectEvents()
{
    const QList<EventItem> taken = takeAllEvents(emailEventQueue, emailEventQueueLock);
    for (const EventItem &e : taken)
        pendingMails.append(PendingMail{e, 0, false});
    // Example: 1000 mails wait and 3 events arrive, so the 3 oldest are dropped with one trace
    // giving the count and their time span.
    if (pendingMails.size() <= kMaxPendingMails)
        return;
    QList<EventItem> dropped;
    while (pendingMails.size() > kMaxPendingMails)
        dropped << pendingMails.takeFirst().event;
    qCWarning(lcNotify).noquote() << "e-mail: too many alarm mails waiting;" << droppedTrace(dropped);
}

void email_thread::sendEventMails()
{
    sendingEventMails = true;
    while (!stopFlag) {
        const bool retryDue = !retryAt.isValid() || appClock().now() >= retryAt;
        // The first mail that may go now: any mail once the retry is due, or else only one that
        // came after the last failure. A success of that mail clears retryAt in settle, which
        // frees the held mails on the next pass.
        const auto next = std::find_if(pendingMails.cbegin(), pendingMails.cend(),
                                       [retryDue](const PendingMail &m) { return retryDue || !m.heldForRetry; });
        if (next != pendingMails.cend()) {
            // Kept as an index, since settle and removeAt write to pendingMails after the iterator
            // was taken.
            const int index = int(next - pendingMails.cbegin());
            const EventItem event = next->event;
            const Delivery delivery = sendEventMail(event);
            // A dialogue cut short by the stop says nothing about the server.
            if (stopFlag)
                break;
            const QString what = QStringLiteral("alarm mail of event %1 of %2")
                                     .arg(event.code)
                                     .arg(event.time.toString(QLatin1String(kEventTimeFormat)));
            // The drain stops at the first mail that has to wait; the rest wait for a later tick.
            if (settle(delivery, pendingMails[index].failedSends, what))
                pendingMails.removeAt(index);
            else
                break;
        } else if (retryDue && !pendingReports.isEmpty()) {
            PendingReport &report = pendingReports.first();
            const Delivery delivery = sendReportMail(report);
            if (stopFlag)
                break;
            if (delivery == Delivery::Accepted)
                qCDebug(lcNotify) << "e-mail: the" << report.period << "report of"
                                  << report.day.toString(Qt::ISODate) << "sent on a retry";
            if (settle(delivery, report.failedSends, QStringLiteral("the %1 report").arg(report.period)))
                pendingReports.removeFirst();
            else
                break;
        } else {
            // Only held mails remain, or reports before the retry moment; they wait for retryAt.
            break;
        }
        // Reports fall due and events arrive while a long queue drains.
        checkReports();
        collectEvents();
    }
    sendingEventMails = false;
}

email_thread::Delivery email_thread::sendEventMail(const EventItem &event)
{
    QStringList recipients;
    QString protocol;
    {
        QReadLocker locker(&settingsLock);
        const EmailSettings &s = emailSettings;
        recipients = recipientsOfEvent(s.mailRecipients, s.mailEventFlags, event.code, kLastEmailMaskedCode);
        protocol = deviceSettings.comProtocol;
    }
    if (recipients.isEmpty())
        return Delivery::NoRecipient;

    // Built again for each mail, so a change of language takes effect from the next mail.
    initMailLabels();
    QString text = eventTextAt(eventTextTable(protocol), event.code);
    // A code with no text gets the "Event code %1" text, so the subject never ends empty.
    if (text.isEmpty())
        text = ThreadTranslator(currentLang()).translate("email_thread", kUnknownEventSource).arg(event.code);
    const QString subject = QStringLiteral("%1:%2").arg(QLatin1String(kProductWord), text);
    const QString body = mailLabels.value(0) + event.time.toString(QLatin1String(kEventTimeFormat))
        + QLatin1String("<br/>") + mailLabels.value(1) + text;

    return deliver([&](Smtp &smtp) { smtp.sendMail(recipients, subject, body); });
}

email_thread::Delivery email_thread::deliver(const std::function<void(Smtp &)> &send)
{
    Smtp smtp;
    configureSmtp(&smtp);
    QString outcome;
    connect(&smtp, &Smtp::ErrorCloseAll, &smtp, [&outcome](const QString &result) { outcome = result; });
    send(smtp);
    // Only the "success" result of ErrorCloseAll counts as taken; when no result is emitted,
    // outcome stays empty and the mail counts as refused for good or failed.
    const Delivery delivery = outcome == QLatin1String("success") ? Delivery::Accepted
        : smtp.refusedForGood()                                   ? Delivery::RefusedForGood
                                                                  : Delivery::Failed;
    // A server that showed a certificate it could not prove was reached: asked again it
    // shows the same, and waits for the pause like one that refuses the mail.
    lastDialogueUnreached = smtp.missedServer() && !smtp.certificateRefusal().isRefused();
    noteCertificate(smtp, delivery);
    return delivery;
}

void email_thread::checkServer(const QDateTime &now)
{
    // Only during a pause after an unreached server, once its check is due, and while something
    // waits.
    if (!serverUnreached || !retryAt.isValid() || now >= retryAt || now < serverCheckAt || stopFlag
        || (pendingMails.isEmpty() && pendingReports.isEmpty()))
        return;
    Smtp smtp;
    configureSmtp(&smtp);
    const bool answers = smtp.serverAnswers();
    if (stopFlag)
        return;
    if (!answers) {
        // Not answering: the next check is one interval later.
        serverCheckAt = now.addMSecs(serverCheckMs);
        return;
    }
    qCInfo(lcNotify) << "e-mail: the server answers again;" << pendingMails.size() << "alarm mail(s) and"
                     << pendingReports.size() << "report(s) waiting go now";
    serverUnreached = false;
    // Makes the retry due at once, so the waiting mails go in this tick's send.
    retryAt = now;
}

void email_thread::noteCertificate(const Smtp &smtp, Delivery delivery)
{
    QString refusal;
    // An empty refusal after a mail was taken or refused for good clears a recorded refusal.
    if (smtp.certificateRefusal().isRefused())
        refusal = smtp.certificateRefusal().summary();
    // Any other failure (no connection, a busy server) says nothing about the certificate.
    else if (delivery == Delivery::Failed || delivery == Delivery::NoRecipient)
        return;
    // The thread's own copy is compared, so an unchanged refusal is neither written back nor
    // posted again.
    if (refusal == mailRefusal)
        return;
    mailRefusal = refusal;
    {
        QWriteLocker locker(&settingsLock);
        emailSettings.mailRefusal = refusal;
    }
    if (refusal.isEmpty()) {
        qCInfo(lcNotify) << "e-mail: the server's certificate is accepted again";
        return;
    }
    // Only a new or changed refusal posts the failure event.
    postSendEmailFailEvent();
}

void email_thread::configureSmtp(Smtp *smtp)
{
    EmailSettings settings;
    {
        QReadLocker locker(&settingsLock);
        // A copy is applied outside the lock, so the lock is not held while the client is
        // configured.
        settings = emailSettings;
    }
    applyEmailSettings(*smtp, settings);
    // Lets a dialogue in progress end once stop() is called.
    smtp->setStopFlag(&stopFlag);
}

void email_thread::initMailLabels()
{
    // A translator of this thread's own, for this mail only: the GUI thread's texts stay.
    mailLabels = ThreadTranslator(currentLang()).translate("email_thread", kLabelSources);
}
