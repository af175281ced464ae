/*
 * Implements a bounded first-in-first-out queue of device command words that several threads
 * append to and the device thread drains, all under commandQueueLock. Every append goes through
 * appendLocked, which trims the oldest words beyond kCommandQueueLimit and warns only on the first
 * append of an overflow. The device thread is then woken after the lock is released. Small helpers
 * pack the values a word carries, such as the depth or the long control's two times, and read them
 * back with a fallback for words queued without them. The same lock also guards the record of the
 * latest word not sent, which clearCommands resets along with the queue.
 */
#include "core/state/commandqueue.h"

#include "core/base/logging.h"
#include "core/base/wakeup.h"

namespace {
// The places of the long control's times among its word's values.
constexpr qsizetype kCountdownPlace = 0;
constexpr qsizetype kDelayPlace = 1;
// Digits enough for a double to read back as the same number.
constexpr int kDepthDigits = 17;

// Whether the latest append dropped words, so that a lasting overflow logs once.
// Guard: commandQueueLock.
bool droppingCommands = false;
CommandNotSent latestNotSent; // guard: commandQueueLock

// Caller holds commandQueueLock for writing. Example: 60 words queued plus 10 appended gives
// excess 6, so the 6 oldest go and 64 remain, with the new words last. If one call brings more
// than the limit, its own earliest words are dropped too.
void appendLocked(const QList<QueuedCommand> &commands)
{
    commandQueue.append(commands);
    const qsizetype excess = commandQueue.size() - kCommandQueueLimit;
    if (excess <= 0) {
        // Back under the limit, so the next overflow warns again.
        droppingCommands = false;
        return;
    }
    commandQueue.remove(0, excess);
    if (!droppingCommands)
        qCWarning(lcCore, "command queue full (%lld words, the device thread takes none): the oldest are dropped",
                  static_cast<long long>(kCommandQueueLimit));
    droppingCommands = true;
}
}

void appendQueuedCommands(const QList<QueuedCommand> &commands)
{
    {
        QWriteLocker locker(&commandQueueLock);
        appendLocked(commands);
    }
    // Woken after the hold ends, so the roused thread can take the lock at once.
    deviceWakeUp.wake();
}

void appendCommands(const QStringList &words)
{
    QList<QueuedCommand> commands;
    commands.reserve(words.size());
    for (const QString &word : words)
        commands.append(QueuedCommand{word, {}});
    appendQueuedCommands(commands);
}

void appendCommandWithValue(const QString &word, quint16 value)
{
    // The value goes out as decimal text, e.g. 90 becomes "90", read back as the word's register
    // value.
    appendQueuedCommands({QueuedCommand{word, {QString::number(value)}}});
}

QStringList depthCommandValues(double depth)
{
    return {QString::number(depth, 'g', kDepthDigits)};
}

QStringList longControlCommandValues(const QString &countdown, const QString &delay)
{
    // Two empty strings, filled by the same place constants the carried* readers use.
    QStringList values(2);
    values[kCountdownPlace] = countdown;
    values[kDelayPlace] = delay;
    return values;
}

double carriedDepth(const QStringList &values, double fallback)
{
    bool ok = false;
    // An empty list or an unparsable first value such as "abc" leaves ok false and yields
    // fallback; a valid "0" yields 0.
    const double depth = values.isEmpty() ? 0 : values.first().toDouble(&ok);
    return ok ? depth : fallback;
}

QString carriedCountdown(const QStringList &values, const QString &fallback)
{
    // Only a list too short for the place gives fallback; an empty string stored at the place is
    // returned as it is.
    return values.size() > kCountdownPlace ? values.at(kCountdownPlace) : fallback;
}

QString carriedDelay(const QStringList &values, const QString &fallback)
{
    return values.size() > kDelayPlace ? values.at(kDelayPlace) : fallback;
}

// On an empty queue *command is left untouched.
bool takeCommand(QueuedCommand *command)
{
    QWriteLocker locker(&commandQueueLock);
    if (commandQueue.isEmpty())
        return false;
    *command = commandQueue.takeFirst();
    return true;
}

void clearCommands()
{
    QWriteLocker locker(&commandQueueLock);
    commandQueue.clear();
    // Emptying the queue also forgets the latest not-sent word, so the pages show no notice for a
    // word that can no longer run.
    latestNotSent = CommandNotSent();
}

void setLastCommandNotSent(const CommandNotSent &notSent)
{
    QWriteLocker locker(&commandQueueLock);
    latestNotSent = notSent;
}

CommandNotSent lastCommandNotSent()
{
    // A read hold is enough; the caller gets its own copy of the record.
    QReadLocker locker(&commandQueueLock);
    return latestNotSent;
}
