#pragma once
// "param.ini" as Qt's INI reader sees it, line by line and value by value, so that what
// the reader would do with a value can be known before the reader sees it. The rules are
// the reader's: a line ends at a line end outside double quotes; a backslash takes the
// next character with it, a line end too (the line goes on); ";" first on a line starts a
// comment and elsewhere outside quotes ends the line; a value is unescaped in pairs
// ("\\\\" one backslash, "\\x41" and "\\101" numeric escapes), its quotes dropped, and it
// is split at the commas outside quotes into a list. One departure: a UTF-8 byte order mark
// at the start of the file is read as if it were not there. Qt's reader, after the mark,
// keeps the blanks before the first key in its name and takes a section header or a
// comment on the first line for a format error, so a file an editor saved with the mark
// ("[General]" first, as Notepad leaves it) would lose its first key or be judged damaged;
// here it reads as the user wrote it. Stateless, any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>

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

// The reader's value of one decoded text (an item of decodeIniValue): the "@" forms it gives
// a meaning of their own ("@ByteArray(", "@String(", "@Rect(", "@Size(", "@Point(", "@@"),
// none for "@Invalid()" and for stream data, else the text.
QVariant iniTextValue(const QString &decoded);

// A whole INI file as Qt's INI reader reads it, from bytes held in memory: for a loader that
// judged the file on the descriptor it read, and so must not let a reader open it again by
// its name. Keys are as the reader gives them ("section/key" below a section, "%41" and
// "\\" unescaped; the last of two lines wins). Values as QSettings::value gives them,
// except stream data ("@Variant(", "@DateTime("), which is never decoded here: such a key
// gives no value (the start-up check keeps those lines from every reader).
class IniReading
{
public:
    explicit IniReading(QByteArrayView content = QByteArrayView());

    // fallback when the key is missing.
    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    // The text after "=" on the key's line, as the file holds it.
    QString rawText(const QString &key) const;
    QStringList allKeys() const;
    // The key's text after "=" decoded (decodeIniValue), before the reader gives it a value;
    // empty when the key is missing.
    IniValue decoded(const QString &key) const;
    // Where the reader's status would be QSettings::FormatError: a line that is neither a
    // key, a section nor a comment, or a section header left open.
    bool formatError() const { return m_formatError; }

private:
    struct Entry
    {
        QVariant value;
        QString raw;
        IniValue decoded;
    };
    std::map<QString, Entry> m_entries;
    bool m_formatError = false;
};
