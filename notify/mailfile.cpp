/*
 * Reads a file whole as base64 text when constructed and hands it out broken into CR LF lines;
 * Attachment puts MIME part headers in front of that text. A file that cannot be opened leaves the
 * text empty, with a warning if it has a name.
 */
#include "notify/mailfile.h"

#include "core/base/logging.h"

#include <QFile>

namespace {
// The first base64 line holds 75 characters; every break after it comes 76 positions
// (74 characters and the CR LF of the break before) further on.
constexpr qsizetype kFirstBreak = 75;
constexpr qsizetype kBreakStep = 76;
const QString kLineBreak = QStringLiteral("\r\n");
}

MailFile::MailFile(QFile *file) : fileInfo(*file)
{
    if (file->open(QIODevice::ReadOnly)) {
        base64Text = QString::fromLatin1(file->readAll().toBase64());
        file->close();
    } else if (!file->fileName().isEmpty()) {
        qCWarning(lcNotify) << "mail: cannot read" << file->fileName() << "to attach:" << file->errorString();
    }
    filePath = file->fileName();
    fileName = fileInfo.fileName();
}

MailFile::~MailFile() = default;

QString &MailFile::toString()
{
    // Breaks are inserted into base64Text itself, and the loop reads its size as it grows; with
    // 200 characters, breaks go at 75 and 151 and the text grows to 204.
    for (qsizetype at = kFirstBreak; at < base64Text.size(); at += kBreakStep)
        base64Text.insert(at, kLineBreak);
    return base64Text;
}

Attachment::Attachment(QFile *file) : MailFile(file)
{
    // The header ends in a blank line that separates it from the base64 body.
    headerText = QStringLiteral("Content-transfer-encoding:Base64\r\n")
        + QStringLiteral("Content-type:application/octet-stream;name=\"%1\"\r\n").arg(fileName)
        + QStringLiteral("Content-disposition:attachment;filename=\"%1\"\r\n\r\n\r\n").arg(fileName);
}

Attachment::~Attachment() = default;

QString &Attachment::toString()
{
    // The part is built again from the header and the broken text on each call.
    partText = headerText + MailFile::toString() + kLineBreak;
    return partText;
}
