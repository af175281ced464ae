#include "core/settings/inivalues.h"

#include "core/base/hexdigit.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>

namespace {
// What the reader skips before a line.
bool isBlankOrLineEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes that can end, continue or split a line.
bool isLineSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// The reader accepts "\r\n" and "\n\r" as one line end after a backslash.
bool isLineEndPair(char first, char second)
{
    return (first == '\n' && second == '\r') || (first == '\r' && second == '\n');
}

bool isOctDigit(char c)
{
    return c >= '0' && c <= '7';
}

// The escapes that stand for one character.
char simpleEscape(char c)
{
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return c;
    default:
        return 0;
    }
}

// Blanks at the end of an unquoted item are dropped, back to the last escape or quote.
void chopTrailingBlanks(QString &text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

struct LineSpan
{
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype equals = -1; // the first "=" outside quotes
};

// The next line of the reader from pos on; false at the end of the data.
bool nextLine(QByteArrayView data, qsizetype &pos, LineSpan &line)
{
    const qsizetype n = data.size();
    bool quoted = false;
    line.equals = -1;
    qsizetype start = pos;
    while (start < n && isBlankOrLineEnd(data[start]))
        ++start;
    qsizetype i = start;
    while (i < n) {
        const char c = data[i++];
        if (!isLineSpecial(c))
            continue;
        if (c == '=') {
            if (!quoted && line.equals < 0)
                line.equals = i - 1;
        } else if (isLineEnd(c)) {
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < n) {
                const char next = data[i++];
                if (i < n && isLineEndPair(next, data[i]))
                    ++i;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else { // ';'
            if (i == start + 1) {
                while (i < n && !isLineEnd(data[i]))
                    ++i;
                while (i < n && isBlankOrLineEnd(data[i]))
                    ++i;
                start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.start = start;
    line.end = i;
    return i > start;
}

// The escape whose backslash stands just before raw[i], appended to text, with i moved past
// it. False when the value ends inside the escape (a lone backslash, or a number that may
// go on): the reader keeps the trailing blanks then.
bool appendEscape(QByteArrayView raw, qsizetype &i, QString &text)
{
    const qsizetype n = raw.size();
    if (i >= n)
        return false;
    const char e = raw[i++];
    if (const char plain = simpleEscape(e)) {
        text += QLatin1Char(plain);
    } else if (e == 'x' && i < n && hexDigit(raw[i]) >= 0) {
        char16_t code = 0;
        while (i < n && hexDigit(raw[i]) >= 0)
            code = char16_t((code << 4) + hexDigit(raw[i++]));
        text += QChar(code);
    } else if (e == 'x' && i >= n) {
        return false;
    } else if (isOctDigit(e)) {
        char16_t code = char16_t(e - '0');
        while (i < n && isOctDigit(raw[i]))
            code = char16_t((code << 3) + (raw[i++] - '0'));
        text += QChar(code);
    } else if (isLineEnd(e)) {
        if (i < n && isLineEnd(raw[i]) && raw[i] != e)
            ++i;
    }
    // Any other escaped character is dropped with its backslash.
    return !(i >= n && (e == 'x' || isOctDigit(e)));
}
} // namespace

IniValue decodeIniValue(QByteArrayView raw)
{
    IniValue value;
    QString text;
    // One decoder for the whole value, as the reader's: a character split by an escape
    // or a quote decodes as the reader decodes it.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const qsizetype n = raw.size();
    qsizetype i = 0;
    bool inQuotes = false;
    bool itemQuoted = false;
    bool endedInEscape = false; // the reader keeps trailing blanks then
    const auto skipBlanks = [&] {
        while (i < n && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipBlanks();
    qsizetype chopLimit = 0;
    while (i < n) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (!appendEscape(raw, i, text)) {
                endedInEscape = true;
                break;
            }
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            itemQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!itemQuoted)
                chopTrailingBlanks(text, chopLimit);
            value.list = true;
            value.items.append(text);
            text.clear();
            itemQuoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
            ++j;
        text += utf8(raw.sliced(i, j - i));
        i = j;
    }
    if (!endedInEscape && !itemQuoted)
        chopTrailingBlanks(text, chopLimit);
    value.items.append(text);
    return value;
}

QList<IniLine> iniLines(QByteArrayView content)
{
    // A UTF-8 byte order mark is read as if it were not there, whatever the first line is
    // (see the header); the offsets stay those of the file.
    const QByteArrayView bom("\xef\xbb\xbf");
    const qsizetype offset = content.startsWith(bom) ? bom.size() : 0;
    const QByteArrayView data = content.sliced(offset);
    QList<IniLine> lines;
    qsizetype pos = 0;
    LineSpan line;
    while (nextLine(data, pos, line))
        lines.append({offset + line.start, line.end - line.start, line.equals < 0 ? -1 : offset + line.equals});
    return lines;
}

QList<IniEntry> iniEntries(QByteArrayView content)
{
    QList<IniEntry> entries;
    for (const IniLine &line : iniLines(content)) {
        if (content[line.start] == '[' || line.equals < 0)
            continue;
        IniEntry entry;
        entry.start = line.start;
        entry.length = line.length;
        entry.key = QString::fromUtf8(content.sliced(line.start, line.equals - line.start).trimmed());
        entry.value = decodeIniValue(content.sliced(line.equals + 1, line.start + line.length - line.equals - 1));
        entries.append(entry);
    }
    return entries;
}

bool readsAsStreamData(const QString &decoded)
{
    return decoded.startsWith(QLatin1String("@Variant(")) || decoded.startsWith(QLatin1String("@DateTime("));
}

bool readsAsStreamData(const IniEntry &entry)
{
    for (const QString &item : entry.value.items) {
        if (readsAsStreamData(item))
            return true;
    }
    return false;
}

namespace {
// A key or section name as the reader unescapes it: "\\" is the group separator, "%XX"
// and "%UXXXX" are characters by their hexadecimal code.
QString unescapedIniKey(QByteArrayView raw)
{
    const QString decoded = QString::fromUtf8(raw);
    QString key;
    qsizetype i = 0;
    while (i < decoded.size()) {
        const QChar c = decoded.at(i);
        if (c == QLatin1Char('\\')) {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != QLatin1Char('%') || i == decoded.size() - 1) {
            key += c;
            ++i;
            continue;
        }
        const bool wide = decoded.at(i + 1) == QLatin1Char('U');
        const qsizetype first = i + (wide ? 2 : 1);
        const qsizetype digits = wide ? 4 : 2;
        bool ok = false;
        const ushort code = first + digits <= decoded.size() ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            key += c;
            ++i;
            continue;
        }
        key += QChar(code);
        i = first + digits;
    }
    return key;
}

// The reader's argument split of "@Rect(1 2 3 4)" from the "(" at open: at every blank.
QStringList typedFormArguments(const QString &text, qsizetype open)
{
    QStringList arguments;
    QString item;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            arguments.append(item);
        } else if (c == QLatin1Char(' ')) {
            arguments.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return arguments;
}

// "@Rect(1 2 3 4)", "@Size(1 2)", "@Point(1 2)": the reader's geometry values (whose text is
// ""); none when text is not one of them.
QVariant geometryValue(const QString &text)
{
    const auto numbers = [&text](const char *prefix, int count) {
        QList<int> values;
        if (!text.startsWith(QLatin1String(prefix)))
            return values;
        for (const QString &part : typedFormArguments(text, qstrlen(prefix) - 1))
            values << part.toInt();
        if (values.size() != count)
            values.clear();
        return values;
    };
    if (const QList<int> v = numbers("@Rect(", 4); !v.isEmpty())
        return QRect(v[0], v[1], v[2], v[3]);
    if (const QList<int> v = numbers("@Size(", 2); !v.isEmpty())
        return QSize(v[0], v[1]);
    if (const QList<int> v = numbers("@Point(", 2); !v.isEmpty())
        return QPoint(v[0], v[1]);
    return QVariant();
}
} // namespace

QVariant iniTextValue(const QString &text)
{
    if (text.startsWith(QLatin1Char('@'))) {
        if (text.endsWith(QLatin1Char(')'))) {
            if (text.startsWith(QLatin1String("@ByteArray(")))
                return QVariant(QStringView(text).sliced(11).chopped(1).toLatin1());
            if (text.startsWith(QLatin1String("@String(")))
                return QVariant(text.mid(8).chopped(1));
            if (readsAsStreamData(text) || text == QLatin1String("@Invalid()"))
                return QVariant();
            if (const QVariant geometry = geometryValue(text); geometry.isValid())
                return geometry;
        }
        if (text.startsWith(QLatin1String("@@")))
            return QVariant(text.mid(1));
    }
    return QVariant(text);
}

namespace {
QVariant listValue(const QStringList &items)
{
    QStringList texts = items;
    for (QString &item : texts) {
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (!item.startsWith(QLatin1String("@@"))) {
            QVariantList values;
            for (const QString &each : items)
                values.append(iniTextValue(each));
            return values;
        }
        item.remove(0, 1);
    }
    return texts;
}
} // namespace

IniReading::IniReading(QByteArrayView content)
{
    QString section;
    for (const IniLine &line : iniLines(content)) {
        const QByteArrayView text = content.sliced(line.start, line.length);
        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            if (close < 0)
                m_formatError = true;
            const QByteArrayView name = (close < 0 ? text.sliced(1) : text.sliced(1, close - 1)).trimmed();
            const QString named = QString::fromUtf8(name);
            if (named.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                section.clear();
            else if (named.compare(QLatin1String("%general"), Qt::CaseInsensitive) == 0)
                section = named.mid(1) + QLatin1Char('/');
            else
                section = unescapedIniKey(name) + QLatin1Char('/');
            continue;
        }
        if (line.equals < 0) {
            m_formatError = true;
            continue;
        }
        const qsizetype equals = line.equals - line.start;
        const QByteArrayView raw = text.sliced(equals + 1);
        Entry &entry = m_entries[section + unescapedIniKey(text.first(equals).trimmed())];
        entry.decoded = decodeIniValue(raw);
        entry.value = entry.decoded.list ? listValue(entry.decoded.items) : iniTextValue(entry.decoded.items.value(0));
        entry.raw = QString::fromUtf8(raw.trimmed());
    }
}

QVariant IniReading::value(const QString &key, const QVariant &fallback) const
{
    // As the reader: no key is empty, and a key that holds no value gives none.
    if (key.isEmpty())
        return QVariant();
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? fallback : found->second.value;
}

QString IniReading::rawText(const QString &key) const
{
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? QString() : found->second.raw;
}

QStringList IniReading::allKeys() const
{
    QStringList keys;
    for (const auto &entry : m_entries)
        keys << entry.first;
    return keys;
}

IniValue IniReading::decoded(const QString &key) const
{
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? IniValue() : found->second.decoded;
}
