#include "core/settings/iniwrite.h"

#include "core/settings/inivalues.h"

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

// decoderStarted: whether a character of the value went out raw already, to the one UTF-8
// decoder the reader gives a whole value (the items of a list share it). That decoder drops
// a U+FEFF that comes first to it, as a byte order mark; so one is escaped there, as is a
// lone surrogate, which UTF-8 cannot hold: both then read back as they were, in Qt's reader
// too. Anything else comes out as Qt's writer gives it.
void appendEscapedText(const QString &text, QByteArray &out, bool &decoderStarted)
{
    // These forms hold bytes, one character each: the writer keeps them out of UTF-8.
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                        || text.startsWith(QLatin1String("@DateTime(")));
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // After a numeric escape a hex digit would be read as part of it.
    bool escapeNextIfHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar qch = text.at(i);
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
        default: {
            const bool lone = qch.isHighSurrogate() ? i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()
                                                    : qch.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate());
            const bool unreadable = utf8 && (lone || (ch == 0xFEFF && !decoderStarted));
            if (ch <= 0x1F || (ch >= 0x7F && !utf8) || unreadable) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else if (utf8) {
                // One encoder for the whole text: a surrogate pair comes out as one character.
                out += QByteArray(encoder(QStringView(&qch, 1)));
                decoderStarted = true;
            } else {
                out += char(ch);
                decoderStarted = true;
            }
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

// What the writer stores for a text the reader gave: the reader turns the "@" forms into
// values of their type, which the writer gives back in its own form.
QString restoredForm(const QString &read)
{
    // Binary stream data, which the start-up check keeps from the reader: as it stands.
    if (read.endsWith(QLatin1Char(')')) && readsAsStreamData(read))
        return read;
    const QVariant value = iniTextValue(read);
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QLatin1String("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(size.width()).arg(size.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default:
        return storedForm(value.toString());
    }
}

QByteArray restoredValue(const IniValue &value)
{
    QByteArray out;
    bool decoderStarted = false;
    for (qsizetype i = 0; i < value.items.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendEscapedText(restoredForm(value.items.at(i)), out, decoderStarted);
    }
    return out;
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
    const IniReading reading(content);
    for (const QString &key : reading.allKeys())
        stored.insert(key, restoredValue(reading.decoded(key)));
    for (const auto &[key, value] : values) {
        QByteArray text;
        bool decoderStarted = false;
        appendEscapedText(storedForm(value.toString()), text, decoderStarted);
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
    return iniTopLevelText(IniReading(content), key);
}

std::optional<QString> iniTopLevelText(const IniReading &reading, const QString &key)
{
    if (key.contains(QLatin1Char('/')))
        return std::nullopt;
    const QVariant value = reading.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
