#pragma once
// The e-mail thread: one alarm mail per posted event to the recipients whose event masks
// select it, and the day, month and year generation reports at the minutes the user set,
// to every recipient. All the work is done, synchronously, by the tick, which comes at
// each minute, at a mail's retry, and at once when an event is queued or a setting changes.
//
// Thread: the object is created, started and stopped by the GUI thread; run(), the tick
// and every send run in the e-mail thread, and every member but stopFlag belongs to that
// thread alone. stop() may be called from any thread. Shared state is read as copies:
// the settings and event texts under settingsLock, the events taken off emailEventQueue
// under its lock (core/settings/settings.h, core/state/events.h); no lock is held across a dialogue.
#include "core/state/events.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class QTimer;
class Smtp;

class email_thread : public QThread
{
    Q_OBJECT
public:
    explicit email_thread(QObject *parent = nullptr);
    ~email_thread() override;

    // Any thread: no mail starts after this, and a dialogue in progress ends within a
    // fraction of a second. The owner then exits the event loop and waits.
    void stop();

    // Mails the period's report ("day", "month" or "year") of that day (invalid: today) to
    // every recipient; one the server could not take waits for the retry of the alarm mails.
    void sendReport(const QString &period, const QDate &day = QDate());
    // Mails every waiting event, oldest first, then the waiting reports, until one fails.
    // An alarm mail that came after the last failure goes at once; those that waited
    // through it, and the reports, wait for the retry moment.
    void sendEventMails();
    // Hands the current server settings to a client, and the thread's stop flag.
    void configureSmtp(Smtp *smtp);
    // The two labels of an alarm mail body, in the mail language.
    void initMailLabels();

    // The alarm mails still to be sent, retries included; e-mail thread (or a test that
    // drives the tick itself).
    int pendingMailCount() const { return int(pendingMails.size()); }
    // The reports the server could not take that wait for a retry; as above.
    int pendingReportCount() const { return int(pendingReports.size()); }

    // At most this many alarm mails wait while no mail can be sent; a newer event pushes
    // out the oldest, with a trace.
    static constexpr int kMaxPendingMails = 1000;
    // At most this many reports wait (three periods, with room for a second day while the
    // server is down); a newer one pushes out the oldest, with a trace.
    static constexpr int kMaxPendingReports = 6;
    // A mail that failed this many dialogues is dropped, with a trace.
    static constexpr int kMaxSendsPerMail = 5;
    // After a failed dialogue no waiting mail is tried again for this long, doubled after
    // every further failure in a row up to kMaxRetryPauseSec: a server that refuses the
    // mails is not hammered. A new alarm mail is tried when it comes; its success ends the
    // pause for every waiting one.
    static constexpr int kFirstRetryPauseSec = 60;
    static constexpr int kMaxRetryPauseSec = 16 * 60;
    // While mails wait after a dialogue that never reached the server (no connection, no
    // greeting), the server is asked this often whether it answers (Smtp::serverAnswers: a
    // connection and its greeting, no mail); once it does, the waiting mails go at once,
    // rather than at the end of a pause that may have grown to kMaxRetryPauseSec.
    static constexpr int kServerCheckSec = 60;
    // For tests on the running clock, which cannot wait a minute: the check's interval.
    void setServerCheckInterval(int ms) { serverCheckMs = ms; }
    // A report whose minute passed while the thread was busy sending (or the clock
    // jumped) is still sent, when that minute lies no further back than this.
    static constexpr int kReportCatchUpMinutes = 60;

public slots:
    void threadTimer();

protected:
    void run() override;

private:
    struct PendingMail
    {
        EventItem event;
        int failedSends = 0;
        bool heldForRetry = false; // it was waiting when a dialogue failed: not before retryAt
    };
    struct PendingReport
    {
        QString period; // "day", "month" or "year"
        QDate day;      // the day of its due minute, whose period it covers
        int failedSends = 0;
    };
    // Moves the newly posted events into pendingMails, keeping its bound.
    void collectEvents();
    // Sends each report whose minute has come since the last check, once per minute.
    void checkReports();
    void checkReports(const QDateTime &clockNow);
    // The real time until the moment the latest tick set for the next (negative: until a
    // wake, on a clock that moves only when set).
    qint64 msUntilNextTick() const;
    enum class Delivery {
        Accepted,       // the server took the mail for at least one recipient
        NoRecipient,    // nobody is to receive it; nothing was sent
        RefusedForGood, // the server refused every recipient for good; sending again cannot help
        Failed,         // the server could not take it (no connection, no answer, a 4xx ...)
        Unwritten,      // a report whose file could not be written; no server was asked
    };
    // One alarm mail.
    Delivery sendEventMail(const EventItem &event);
    // One report mail.
    Delivery sendReportMail(const PendingReport &report);
    // Counts one dialogue of a mail (`what`, for the log) that may be tried again: after a
    // failure the retry pause grows and every waiting mail is held for it. True when the
    // mail is done with (taken, refused for good, or failed too often), false when it waits.
    bool settle(Delivery delivery, int &failedSends, const QString &what);
    // One mail over a client of its own with the current server settings.
    Delivery deliver(const std::function<void(Smtp &)> &send);
    // While mails wait for a server that could not be reached: asks it, when the check is
    // due, whether it answers, and ends the pause when it does.
    void checkServer(const QDateTime &now);
    // A server whose certificate was refused took nothing, and tried again it refuses the
    // same way: the first refusal, and every change of its reason, is told on the warning
    // list and the e-mail page; a mail taken ends it.
    void noteCertificate(const Smtp &smtp, Delivery delivery);

    QStringList mailLabels;
    // The minute ("yyyy-MM-dd hh:mm") of the last report of each period. A report goes
    // out in a due minute unless its latch already holds that minute.
    QString dayReportMinute;
    QString monthReportMinute;
    QString yearReportMinute;
    QTimer *timer = nullptr;
    bool sendingEventMails = false;
    bool inTick = false;             // a client's wait may run a tick inside a tick
    QDateTime lastReportCheck;       // the minute the reports were last checked for
    qint64 nextTickAtMs = 0;         // the clock's moment (ms since the epoch) of the next tick
    QList<PendingMail> pendingMails;     // oldest first
    QList<PendingReport> pendingReports; // oldest first
    QDateTime retryAt;                   // no held mail before this; invalid when none failed
    int failuresInRow = 0;
    // The latest dialogue failed before the server greeted: it is asked whether it answers
    // at serverCheckAt, every serverCheckMs, until it does or a dialogue reaches it.
    bool serverUnreached = false;
    bool lastDialogueUnreached = false; // of the latest deliver(), for settle()
    QDateTime serverCheckAt;
    int serverCheckMs = kServerCheckSec * 1000;
    QString mailRefusal; // as last told in emailSettings.mailRefusal
    std::atomic<bool> stopFlag{false};
};
