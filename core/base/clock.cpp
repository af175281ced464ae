#include "core/base/clock.h"

#include <atomic>

namespace {
SystemClock systemClock;
std::atomic<Clock *> installedClock{&systemClock};
}

Clock &appClock()
{
    return *installedClock.load(std::memory_order_acquire);
}

void setAppClock(Clock *clock)
{
    installedClock.store(clock ? clock : &systemClock, std::memory_order_release);
}

bool isValidMinuteText(const QString &text)
{
    const QDateTime t = QDateTime::fromString(text, QLatin1String(kMinuteFormat));
    // A local time inside a spring-forward gap parses to another time (or none); the
    // round trip catches both.
    return t.isValid() && t.toString(QLatin1String(kMinuteFormat)) == text;
}

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kClockFormat = QStringLiteral("hh:mm");

// Splits a minute text into its calendar date and its clock part (" hh:mm"); the text
// must be exactly in kMinuteFormat (no lenient parsing of other forms).
bool splitMinuteText(const QString &text, QDate *date, QString *clockPart)
{
    if (text.size() != 16 || text.at(10) != QLatin1Char(' '))
        return false;
    const QString datePart = text.left(10);
    const QString timePart = text.mid(11);
    const QDate d = QDate::fromString(datePart, kDateFormat);
    const QTime t = QTime::fromString(timePart, kClockFormat);
    if (!d.isValid() || !t.isValid() || d.toString(kDateFormat) != datePart || t.toString(kClockFormat) != timePart)
        return false;
    *date = d;
    *clockPart = text.mid(10);
    return true;
}
}

QString dueMinuteText(const QString &text)
{
    QDate date;
    QString clockPart;
    if (isValidMinuteText(text) || !splitMinuteText(text, &date, &clockPart))
        return text;
    // Skipped minutes are walked over on the wall clock. The longest jump a zone has made is
    // a whole calendar day (the date line moved), so this bound always leaves the gap.
    constexpr int kLongestGapMinutes = 25 * 60;
    QTime time = QTime::fromString(clockPart.mid(1), kClockFormat);
    for (int i = 0; i < kLongestGapMinutes; ++i) {
        const QTime next = time.addSecs(60);
        if (next < time)
            date = date.addDays(1);
        time = next;
        const QString candidate = date.toString(kDateFormat) + QLatin1Char(' ') + time.toString(kClockFormat);
        if (isValidMinuteText(candidate))
            return candidate;
    }
    return text;
}

bool isMinuteText(const QString &text)
{
    QDate date;
    QString clockPart;
    return splitMinuteText(text, &date, &clockPart);
}

QString advancePastNow(const QString &text, int periodDays, const QString &now)
{
    QDate date;
    QString clockPart;
    if (periodDays <= 0 || !splitMinuteText(text, &date, &clockPart))
        return QString();
    QDate today;
    QString nowClock;
    if (!splitMinuteText(now, &today, &nowClock))
        return text; // no usable "now": nothing to compare against
    QDate next = date;
    if (today > date)
        next = date.addDays((date.daysTo(today) / periodDays) * periodDays);
    QString result = next.toString(kDateFormat) + clockPart;
    // At most two more steps: next is at most one period before today's date.
    while (result <= now) {
        next = next.addDays(periodDays);
        result = next.toString(kDateFormat) + clockPart;
    }
    return result;
}

QString catchUpDueTime(const QString &text, int periodDays, const QString &now)
{
    if (text.isEmpty())
        return text;
    // A time in another form never matches the clock and cannot be advanced.
    if (!isMinuteText(text))
        return QString();
    if (now < text)
        return text;
    return periodDays > 0 ? advancePastNow(text, periodDays, now) : QString();
}

namespace {
// Minutes on the wall clock since a fixed day, read from the text alone: the distance
// between two clock readings as the clock showed them, whatever the zone did between them.
qint64 wallMinutes(const QDate &date, const QString &clockPart)
{
    const QTime time = QTime::fromString(clockPart.mid(1), kClockFormat);
    return date.toJulianDay() * 24 * 60 + time.hour() * 60 + time.minute();
}

qint64 wallMinutes(const QString &text)
{
    QDate date;
    QString clockPart;
    return splitMinuteText(text, &date, &clockPart) ? wallMinutes(date, clockPart) : 0;
}
}

QString pullBackAfterClockStep(const QString &text, int periodDays, const QString &before, const QString &now)
{
    QDate date;
    QString clockPart;
    QDate today;
    QString nowClock;
    if (periodDays <= 0 || !splitMinuteText(text, &date, &clockPart) || !splitMinuteText(now, &today, &nowClock)
        || !isMinuteText(before) || now >= before)
        return text;
    // The repeat before text: the clock had reached it before the step, so it ran (or was
    // passed over) then. More than one period ahead of the clock before the step: set for
    // a later start, not pushed there by the step.
    const QString lastRun = date.addDays(-periodDays).toString(kDateFormat) + clockPart;
    if (lastRun > before)
        return text;
    const qint64 ahead = today.daysTo(date);
    if (ahead <= 0)
        return text;
    QDate next = date.addDays(-(ahead / periodDays) * periodDays);
    if (next.toString(kDateFormat) + clockPart <= now)
        next = next.addDays(periodDays);
    // The step was taken a moment ago, so the last run lies as far behind the clock now as
    // it lay behind the clock before the step. A repeat less than half a period after that
    // run is the one that ran, lived again (a correction of a few minutes, of some hours):
    // the next one is a period later. A step of about a whole period or more (a clock that
    // was days ahead) leaves a repeat that has not run, and the task keeps its rhythm.
    const qint64 lastRunNow = wallMinutes(now) - (wallMinutes(before) - wallMinutes(dueMinuteText(lastRun)));
    constexpr qint64 kMinutesPerDay = 24 * 60;
    if (wallMinutes(next, clockPart) - lastRunNow < periodDays * kMinutesPerDay / 2)
        next = next.addDays(periodDays);
    return next < date ? next.toString(kDateFormat) + clockPart : text;
}
