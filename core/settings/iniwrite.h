#pragma once
// "param.ini" written as bytes, the bytes Qt's INI writer would leave: a save builds the
// file in memory and writes it beneath the folder's descriptor, so no file name (which
// the INI writer needs, and which may lead elsewhere) is ever handed out. The writer's
// rules are kept exactly, as files of earlier versions and hand edits hold them: the
// sections, then the keys, in the order of their names; "[General]" for the top level;
// keys percent-escaped; a value with ",", ";" or "=" or blanks at an end in quotes;
// control characters as escapes; a leading "@" doubled; a text with NUL as "@String(...)".
// Only where Qt's writer leaves what its own reader does not give back (a U+FEFF that would
// come first to the reader's decoder, a lone surrogate) is the character escaped instead.
// A file that begins with a UTF-8 byte order mark is read as core/settings/inivalues.h says, as if
// the mark were not there, and written without it: its keys keep the names the user gave
// them, where Qt's writer would keep blanks before the first in its name.
// Stateless, any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

class IniReading;

// Top-level keys and their values: texts or numbers.
using IniValues = QList<QPair<QString, QVariant>>;

// The file that held content once values are set in it. Every key the reader takes from
// content is kept, with the value the reader gives it, in the form the writer gives it;
// comments, blank lines and lines the reader drops are not.
QByteArray iniWithValues(QByteArrayView content, const IniValues &values);

// The text the reader gives for the top-level key of content; nothing when content has no
// such key or its value reads as anything but one text.
std::optional<QString> iniTopLevelText(QByteArrayView content, const QString &key);
// The same from content read once, for many keys: each reading parses the whole file.
std::optional<QString> iniTopLevelText(const IniReading &reading, const QString &key);
