#pragma once
// Device command words, first in first out, from the GUI thread and the history thread
// to the device thread. commandQueueLock is held only to append or remove words; the
// device thread executes a word after releasing it.
//
// The queue is bounded: beyond kCommandQueueLimit words the oldest are dropped, with
// one warning per overflow. Append only through appendCommands / appendQueuedCommands /
// appendCommandWithValue, take only through takeCommand, empty only through clearCommands.
#include <QDateTime>
#include <QList>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

// Who queued a word: the schedule runs with nobody at the window, so a word of it that
// could not be written is told also to the recipients of the mails and the SMS.
enum class CommandOrigin { User, Schedule };

// A word and the texts its register values are read from, fixed by its producer when it
// queued the word, so that a later change never reaches a word queued before it: the
// schedule's minutes left until its task, a working mode's three hour bands, the values
// of the controls (below). Empty: the word reads its values from the settings when it is
// executed.
struct QueuedCommand
{
    QString word;
    QStringList values;
    CommandOrigin origin = CommandOrigin::User;
};

extern QList<QueuedCommand> commandQueue;
extern QReadWriteLock commandQueueLock;

// The device thread executes one word every two seconds, so 64 words are two minutes of
// work: more than anyone queues by hand, and a stale backlog is worth less than the
// newest request.
inline constexpr qsizetype kCommandQueueLimit = 64;

// Appends the words in one hold, so words queued together stay together.
void appendCommands(const QStringList &words);
inline void appendCommand(const QString &word) { appendCommands(QStringList{word}); }
// The same for words that carry their values.
void appendQueuedCommands(const QList<QueuedCommand> &commands);
// A word whose register value its producer fixed when queueing it: the schedule gives the
// inverter the minutes left until the task, which the queue's delay must not stretch.
void appendCommandWithValue(const QString &word, quint16 value);
// The values the controls' words carry, so that a word sends what it was asked with even
// when a later request changes the setting before the word runs: the discharge depth as a
// number, and the long control's two times, countdown first. The carried* readers give fallback (the setting)
// for a word queued without them.
QStringList depthCommandValues(double depth);
QStringList longControlCommandValues(const QString &countdown, const QString &delay);
double carriedDepth(const QStringList &values, double fallback);
QString carriedCountdown(const QStringList &values, const QString &fallback);
QString carriedDelay(const QStringList &values, const QString &fallback);
// Removes the oldest word with its values; false when the queue is empty.
bool takeCommand(QueuedCommand *command);
void clearCommands();

// The latest word the device thread could not write to the device, or wrote without the
// device confirming it, for the pages that queue words (Controls, Schedule): what it was
// and why. Empty once a later word went out confirmed, and at start. Written by the device
// thread; guarded by commandQueueLock.
struct CommandNotSent
{
    QDateTime time;
    QString word;
    int event = 0; // the event the word posts once written; 0: the working mode's hours
    QString reason; // in the program's own words (the pages translate them)
    // It went out on the line, but the device's reply did not confirm it: the word's event
    // was posted, as for a word sent.
    bool unconfirmed = false;
    bool isEmpty() const { return word.isEmpty(); }
};
void setLastCommandNotSent(const CommandNotSent &notSent);
CommandNotSent lastCommandNotSent();
