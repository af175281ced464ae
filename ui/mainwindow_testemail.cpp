// The window's test e-mail: the user's first check that alarm mails will reach them.
#include "ui/mainwindow.h"

#include "bridge/savereply.h"

#include "core/base/clock.h"
#include "core/base/dialogs.h"
#include "core/base/helpers.h"
#include "core/base/logging.h"
#include "core/base/textformats.h"
#include "core/base/translation.h"
#include "core/settings/settings.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingssave.h"
#include "core/state/events.h"

#include <QMessageBox>
#include <QThread>
#include <QReadLocker>
#include <QWriteLocker>

namespace {
const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
// Closing the window ends a test mail in progress; the client's waits see the stop flag
// within kStopPollMs, so this is only reached by a hung host name lookup.
constexpr unsigned long kTestEmailStopWaitMs = 3000;

enum EmailText { TimeLabel, EventLabel, BoxTitle, SuccessText, FailureText };

// What a test e-mail starts from: the stored server settings, the language and the test
// event's text, read together.
struct TestEmailStart
{
    EmailSettings stored;
    QString lang;
    QString eventText;
};

// Only the language, for a request that cannot be tried (it is told in that language).
TestEmailStart readTestEmailStart(bool triable)
{
    TestEmailStart start;
    QReadLocker locker(&settingsLock);
    start.lang = systemSettings.lang;
    if (triable) {
        start.stored = emailSettings;
        start.eventText = upsEventTexts.value(EventTestEmail);
    }
    return start;
}

// The dialogue blocks for as long as a slow server keeps it going, so it runs in a worker of
// its own: the client is created, used and destroyed there. The job (the window's, whose type
// is its own) is shared, so that a worker still running when the window has gone touches
// nothing of the window. Not started.
template<typename Job>
QThread *testEmailWorker(const std::shared_ptr<Job> &job, const EmailSettings &stored, const QString &subject,
                         const QString &body, const QString &lang)
{
    return QThread::create([job, stored, subject, body, lang] {
        Smtp smtp;
        applyEmailSettings(smtp, stored);
        smtp.setStopFlag(&job->abort);
        QObject::connect(&smtp, &Smtp::ErrorCloseAll, [job](const QString &outcome) { job->outcome = outcome; });
        smtp.sendMail({stored.senderAddr}, subject, body);
        // A refused certificate is the user's to mend, so it is told in the user's language.
        job->failure = smtp.certificateRefusal().isRefused() ? smtp.certificateRefusal().text(lang)
                                                             : smtp.failureReason();
    });
}
} // namespace

void MainWindow::initEmailTexts()
{
    emailTexts.clear();
    emailTexts << tr("Time:") << tr("Log Event:") << tr("Email") << tr("Successfully send email")
               << tr("Send email failed,network error or configure error!");
}

void MainWindow::handleTestEmail(QString request)
{
    // One dialogue at a time: a request while one is under way, or while its result box
    // is open, is refused.
    if (testEmailInProgress) {
        qCWarning(lcUi) << "a test e-mail is being sent; the new request is refused";
        return;
    }
    const QDateTime eventTime = appClock().now();
    const RequestJson req(request);

    QString values[kEmailServerKeyCount];
    for (int i = 0; i < kEmailServerKeyCount; ++i)
        values[i] = req.value(QLatin1String(kEmailKeys[i].key));
    if (!req.isObject())
        qCWarning(lcUi) << "test e-mail: the request is not a JSON object; nothing is stored or sent";
    TestEmailStart start = readTestEmailStart(req.isObject());
    EmailSettings &stored = start.stored;
    const QString &lang = start.lang;

    ChineseTranslatorScope translators(lang);
    initEmailTexts();
    if (!req.isObject()) {
        receiverSmtpSignal(QStringLiteral("error"));
        return;
    }

    // The test tries the server as typed; the alarm mails take it only once it is stored.
    for (int i = 0; i < kEmailServerKeyCount; ++i)
        stored.*kEmailKeys[i].member = values[i];
    QString saveFailure;
    const bool saved = storeThenPutInForce(emailParamKeys(values, kEmailServerKeyCount), [&] {
        QWriteLocker locker(&settingsLock);
        for (int i = 0; i < kEmailServerKeyCount; ++i)
            emailSettings.*kEmailKeys[i].member = values[i];
    }, &saveFailure);
    // The page marks what the test stored as saved, or keeps it as typed.
    tellSaveResult(&qmlBridge, QStringLiteral("emailserver"), saved, saveFailure);
    // Saved, the words are a warning that says so itself.
    const QString notSaved = saveFailure.isEmpty() || saved
        ? saveFailure
        : tr("Not saved: %1. The previous settings stay in force.").arg(saveFailure);

    const QString body = emailTexts.at(TimeLabel) + eventTime.toString(QLatin1String(kTimeFormat))
        + QLatin1String("<br/>") + emailTexts.at(EventLabel) + start.eventText;
    const QString subject = QStringLiteral("%1:%2").arg(QStringLiteral("Kestrava"), start.eventText);

    auto job = std::make_shared<TestEmailJob>();
    QThread *worker = testEmailWorker(job, stored, subject, body, lang);
    // Queued into the GUI thread; dropped with the window if it goes first.
    // Built while the translators are installed; the result box comes later.
    const QString sentTo = tr("It went to the sender address %1.").arg(stored.senderAddr);
    connect(worker, &QThread::finished, this, [this, job, worker, sentTo, notSaved, lang] {
        testEmailJob.reset();
        testEmailThread = nullptr;
        worker->deleteLater();
        testEmailFailure = job->failure;
        testEmailSentTo = sentTo;
        testEmailNotSaved = notSaved;
        // The box in the language its texts were built in, its buttons too.
        {
            ChineseTranslatorScope boxTranslators(lang);
            receiverSmtpSignal(job->outcome.isEmpty() ? QStringLiteral("error") : job->outcome);
        }
        testEmailFailure.clear();
        testEmailSentTo.clear();
        testEmailNotSaved.clear();
        testEmailInProgress = false;
    });
    testEmailInProgress = true;
    testEmailJob = job;
    testEmailThread = worker;
    worker->start();
}

void MainWindow::stopTestEmail()
{
    if (!testEmailThread)
        return;
    testEmailJob->abort = true;
    // A thread object must outlive its thread: one that did not end is left, not freed.
    if (testEmailThread->wait(kTestEmailStopWaitMs))
        delete testEmailThread;
    else
        qCWarning(lcUi) << "test e-mail: the dialogue did not end in time; its worker is left to finish";
    // Whatever happened, the window no longer shows its outcome.
    testEmailThread = nullptr;
    testEmailJob.reset();
}

void MainWindow::receiverSmtpSignal(QString error)
{
    cursor.setShape(Qt::ArrowCursor);
    setCursor(cursor);
    int text = -1;
    if (error == QLatin1String("success"))
        text = SuccessText;
    else if (error == QLatin1String("error"))
        text = FailureText;
    if (text < 0)
        return;
    // The client's reason is in English, as the program's log is, but for a refused
    // certificate, told in the user's language. A success says where the mail went: to
    // the sender's own address, not to the alarm recipients.
    QString detail;
    if (text == FailureText && !testEmailFailure.isEmpty())
        detail = QStringLiteral("\n\n") + testEmailFailure;
    else if (text == SuccessText && !testEmailSentTo.isEmpty())
        detail = QStringLiteral("\n\n") + testEmailSentTo;
    if (!testEmailNotSaved.isEmpty())
        detail += QStringLiteral("\n\n") + testEmailNotSaved;
    QMessageBox box(text == SuccessText ? QMessageBox::Information : QMessageBox::Warning,
                    emailTexts.value(BoxTitle), emailTexts.value(text) + detail, QMessageBox::Ok, this);
    // The detail quotes the server (its replies, the names in its certificate): shown as
    // written, never read as markup.
    box.setTextFormat(Qt::PlainText);
    dialogs().execMessageBox(box);
}
