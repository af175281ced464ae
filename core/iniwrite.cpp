#include "core/iniwrite.h"

#include "core/inivalues.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringEncoder>

namespace {
// The top level's name as the writer gives it; a section of that name (any case) gets a
// "%" before it, as the reader takes "[General]" for the top level.
constexpr char kTopLevelHeader[] = "[General]";
constexpr char kEscapedGeneralHeader[] = "[%General]";

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

char upperHexDigit(uint value)
{
    return "0123456789ABCDEF"[value & 0xF];
}

// A key or section name as the reader takes it: "\" for "/", "%XX" and "%UXXXX" for the
// character of that code.
QString unescapedKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    const qsizetype size = decoded.size();
    QString result;
    qsizetype i = 0;
    while (i < size) {
        const QChar ch = decoded.at(i);
        if (ch == QLatin1Char('\\')) {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != QLatin1Char('%') || i == size - 1) {
            result += ch;
            ++i;
            continue;
        }
        qsizetype firstDigit = i + 1;
        qsizetype digits = 2;
        if (decoded.at(i + 1) == QLatin1Char('U')) {
            ++firstDigit;
            digits = 4;
        }
        bool ok = false;
        const ushort code = firstDigit + digits > size
            ? 0
            : QStringView(decoded).sliced(firstDigit, digits).toUShort(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = firstDigit + digits;
    }
    return result;
}

void appendEscapedKey(const QString &key, QByteArray &out)
{
    for (const QChar qch : key) {
        const uint ch = qch.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += upperHexDigit(ch >> 4);
            out += upperHexDigit(ch);
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += upperHexDigit(ch >> shift);
        }
    }
}

void appendEscapedText(const QString &text, QByteArray &out)
{
    // These forms hold bytes, one character each: the writer keeps them out of UTF-8.
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                        || text.startsWith(QLatin1String("@DateTime(")));
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // After a numeric escape a hex digit would be read as part of it.
    bool escapeNextIfHexDigit = false;
    for (const QChar qch : text) {
        const uint ch = qch.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfHexDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else if (utf8) {
                // One encoder for the whole text: a surrogate pair comes out as one character.
                out += QByteArray(encoder(QStringView(&qch, 1)));
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A text as the writer stores it: one that begins with "@" would be read as one of its
// typed forms, and one with NUL would end early.
QString storedForm(const QString &text)
{
    if (text.contains(QChar(0)))
        return QLatin1String("@String(") + text + QLatin1Char(')');
    if (text.startsWith(QLatin1Char('@')))
        return QLatin1Char('@') + text;
    return text;
}

// The writer's argument split of "@Rect(1 2 3 4)" from the "(" at open.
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

// What the writer stores for a text the reader gave: the reader turns the "@" forms into
// values of their type, which the writer gives back in its own form.
QString restoredForm(const QString &read)
{
    if (!read.startsWith(QLatin1Char('@')))
        return storedForm(read);
    if (read.endsWith(QLatin1Char(')'))) {
        if (read.startsWith(QLatin1String("@ByteArray(")))
            return QLatin1String("@ByteArray(")
                + QString::fromLatin1(QStringView(read).sliced(11).chopped(1).toLatin1()) + QLatin1Char(')');
        if (read.startsWith(QLatin1String("@String(")))
            return storedForm(read.sliced(8).chopped(1));
        // Binary stream data, which the start-up check keeps from the reader: as it stands.
        if (read.startsWith(QLatin1String("@Variant(")) || read.startsWith(QLatin1String("@DateTime(")))
            return read;
        if (read.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = typedFormArguments(read, 5);
            if (a.size() == 4) {
                const QRect r(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
                return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
        } else if (read.startsWith(QLatin1String("@Size("))) {
            const QStringList a = typedFormArguments(read, 5);
            if (a.size() == 2) {
                const QSize s(a[0].toInt(), a[1].toInt());
                return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
            }
        } else if (read.startsWith(QLatin1String("@Point("))) {
            const QStringList a = typedFormArguments(read, 6);
            if (a.size() == 2) {
                const QPoint p(a[0].toInt(), a[1].toInt());
                return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
            }
        } else if (read == QLatin1String("@Invalid()")) {
            return read;
        }
    }
    if (read.startsWith(QLatin1String("@@")))
        return storedForm(read.sliced(1));
    return storedForm(read);
}

QByteArray restoredValue(const IniValue &value)
{
    QByteArray out;
    for (qsizetype i = 0; i < value.items.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendEscapedText(restoredForm(value.items.at(i)), out);
    }
    return out;
}

// The key of the reader beneath a section header line: "" for the top level, else the
// section's name and "/".
QString sectionPrefix(QByteArrayView line)
{
    qsizetype close = line.indexOf(']');
    if (close < 0)
        close = line.size();
    const QByteArrayView name = line.first(close).sliced(1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.sliced(1)) + QLatin1Char('/');
    return unescapedKey(name) + QLatin1Char('/');
}

struct KeyLine
{
    QString key;
    QByteArrayView value;
};

// The key lines of content by section, the sections in the order the reader takes them
// (their names' order), the lines of each in file order.
QMap<QString, QList<KeyLine>> keyLinesBySection(QByteArrayView content)
{
    QMap<QString, QList<KeyLine>> sections;
    QString section;
    for (const IniLine &line : iniLines(content)) {
        const QByteArrayView text = content.sliced(line.start, line.length);
        if (text.startsWith('[')) {
            section = sectionPrefix(text);
            continue;
        }
        if (line.equals < 0)
            continue;
        const qsizetype equals = line.equals - line.start;
        sections[section].append({unescapedKey(text.first(equals).trimmed()), text.sliced(equals + 1)});
    }
    return sections;
}

// The key with the writer's slashes: none first or last, one between names.
QString normalizedKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}
} // namespace

QByteArray iniWithValues(QByteArrayView content, const IniValues &values)
{
    // Whole keys of the reader, a later line of a key replacing an earlier one.
    QMap<QString, QByteArray> stored;
    const QMap<QString, QList<KeyLine>> sections = keyLinesBySection(content);
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        for (const KeyLine &line : section.value())
            stored.insert(section.key() + line.key, restoredValue(decodeIniValue(line.value)));
    }
    for (const auto &[key, value] : values) {
        QByteArray text;
        appendEscapedText(storedForm(value.toString()), text);
        stored.insert(normalizedKey(key), text);
    }

    // The writer's sections: a key's first name, when it has more than one.
    QMap<QString, QMap<QString, QByteArray>> written;
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        const qsizetype slash = entry.key().indexOf(QLatin1Char('/'));
        written[slash < 0 ? QString() : entry.key().left(slash)].insert(slash < 0 ? entry.key() : entry.key().sliced(slash + 1),
                                                                     entry.value());
    }
    QByteArray out;
    for (auto section = written.cbegin(); section != written.cend(); ++section) {
        QByteArray header;
        appendEscapedKey(section.key(), header);
        if (header.isEmpty())
            header = kTopLevelHeader;
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            header = kEscapedGeneralHeader;
        else
            header = '[' + header + ']';
        if (section != written.cbegin())
            out += '\n';
        out += header + '\n';
        for (auto key = section.value().cbegin(); key != section.value().cend(); ++key) {
            appendEscapedKey(key.key(), out);
            out += '=' + key.value() + '\n';
        }
    }
    return out;
}

std::optional<QString> iniTopLevelText(QByteArrayView content, const QString &key)
{
    const QList<KeyLine> topLevel = keyLinesBySection(content).value(QString());
    for (auto line = topLevel.crbegin(); line != topLevel.crend(); ++line) {
        if (line->key != key)
            continue;
        const IniValue value = decodeIniValue(line->value);
        if (value.list)
            return std::nullopt;
        const QString &read = value.items.first();
        if (read.startsWith(QLatin1String("@String(")) && read.endsWith(QLatin1Char(')')))
            return read.sliced(8).chopped(1);
        if (read.startsWith(QLatin1String("@@")))
            return read.sliced(1);
        if (read.startsWith(QLatin1Char('@')))
            return std::nullopt;
        return read;
    }
    return std::nullopt;
}
