#pragma once
// "param.ini" as Qt's INI reader sees it, line by line and value by value, so that what
// the reader would do with a value can be known before the reader sees it. The rules are
// the reader's: a line ends at a line end outside double quotes; a backslash takes the
// next character with it, a line end too (the line goes on); ";" first on a line starts a
// comment and elsewhere outside quotes ends the line; a value is unescaped in pairs
// ("\\\\" one backslash, "\\x41" and "\\101" numeric escapes), its quotes dropped, and it
// is split at the commas outside quotes into a list. Stateless, any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

struct IniValue
{
    QStringList items; // one text, or the items of a list
    bool list = false;
};

struct IniEntry
{
    // The reader's line in the file: continued lines and quoted line ends belong to it.
    qsizetype start = 0;
    qsizetype length = 0;
    QString key; // as written, blanks around it trimmed
    IniValue value;
};

// One line of the reader, from its first byte that is no blank or line end: a section
// header when it begins with "[", else a key and a value when it holds an "=" outside
// quotes. Offsets are those of the whole file.
struct IniLine
{
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1; // the first "=" outside quotes; -1 when there is none
};

// Every line of the whole file, in file order; comments and blank lines are none.
QList<IniLine> iniLines(QByteArrayView content);

// The bytes after "=" decoded as the reader decodes them.
IniValue decodeIniValue(QByteArrayView raw);

// Every line with a key of the whole file, in file order (section headers, comments and
// lines without "=" are no entries).
QList<IniEntry> iniEntries(QByteArrayView content);

// Whether the reader takes a decoded text for binary stream data, which it trusts: the
// lengths inside it can make it ask for gigabytes. A text the writer stores never reads
// so (it doubles a leading "@").
bool readsAsStreamData(const QString &decoded);
bool readsAsStreamData(const IniEntry &entry);
