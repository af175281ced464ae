// The history browser's slots: report and record pages, clearing and CSV export, charts.
// GUI thread. Each slot copies what it needs of the shared state (protocol, language, the
// link state and masks, the event texts) first, then has history/historybrowser read,
// export or delete the file with no lock held. A period text from a request names a file only
// when it is exactly the digits of its kind's period; anything else is a missing file.
#include "bridge/qmlobject.h"

#include "bridge/bridgecommon.h"
#include "core/base/dialogs.h"
#include "core/base/logging.h"
#include "core/base/textformats.h"
#include "core/base/translation.h"
#include "core/files/paths.h"
#include "core/settings/settings.h"
#include "core/state/events.h"
#include "history/historybrowser.h"
#include "history/historyio.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

#include <functional>

namespace {

// The answer of a page of a missing file, and of a clear.
void emitEmptyPage(qmlobject &bridge, HistoryKind kind)
{
    // Page and count are both "0", so the page shows an empty period rather than an error. The
    // record pages still get a JSON body, built from no keys and no rows, while reports and SMS
    // get an empty text.
    const QString zero = QStringLiteral("0");
    switch (kind) {
    case HistoryKind::ReportDay:
    case HistoryKind::ReportMonth:
    case HistoryKind::ReportYear:
        emit bridge.sigReport(historyKindType(kind), zero, zero, QString());
        break;
    case HistoryKind::AnalogRecord:
        emit bridge.sigAnalogDataRecord(zero, zero, recordPageJson({}, QString()));
        break;
    case HistoryKind::EventRecord:
        emit bridge.sigEventDataRecord(zero, zero, recordPageJson({}, QString()));
        break;
    case HistoryKind::SmsRecord:
        emit bridge.sigSMSDataRecord(zero, zero, QString());
        break;
    }
}

// The header lists are members that every export refills, so the list is cleared first; without
// that, headings would pile up across exports.
void fillHeader(QStringList &list, HistoryKind kind)
{
    list.clear();
    // The source texts depend on the device family of the protocol in use now, and they are
    // translated at call time. Whatever translator scope the caller holds therefore decides the
    // language.
    for (const char *source : csvHeaderSources(kind, deviceFamily(bridgeProtocol())))
        list << QCoreApplication::translate("qmlobject", source);
}

// Tells the user how a clear or an export ended, in the language of the program; text is
// the translated message.
void showHistoryBox(const QString &lang, QMessageBox::Icon icon, const std::function<QString()> &text)
{
    // The scope lives until the function returns. The title and the message from text() are both
    // translated while it is in force.
    const ChineseTranslatorScope zh(lang);
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(QCoreApplication::translate("qmlobject", "History"));
    // text is a callback rather than a finished string so that its translation runs inside the
    // scope above.
    box.setText(text());
    box.setStandardButtons(QMessageBox::Ok);
    dialogs().execMessageBox(box);
}

// reason: why a file failed (writeFailureReason) comes in the program's language already;
// why an export target is refused (history/historybrowser) comes in English and is
// translated here; a system's own error text has no entry and is shown as it is.
void showHistoryFailure(const QString &lang, const char *text, const QString &file, const QString &reason)
{
    showHistoryBox(lang, QMessageBox::Warning, [&] {
        // The reason is looked up as a source text. An English refusal has an entry and comes back
        // translated. An already translated or system text has no entry, and translate returns it
        // unchanged.
        const QString said = QCoreApplication::translate("qmlobject", reason.toUtf8().constData());
        // %1 is the file with native separators and %2 the reason. text must be one of the
        // QT_TRANSLATE_NOOP sources below under the same "qmlobject" context, or it finds no
        // entry.
        return QCoreApplication::translate("qmlobject", text).arg(QDir::toNativeSeparators(file), said);
    });
}

// warning: the sentence that the file may not last (ExportFile::notSyncedWarning), in the
// program's language already; "" when it was synced.
void showExportDone(const QString &lang, qint64 rows, const QString &file, const QString &warning)
{
    // The icon turns to a warning whenever a not-synced sentence is present, even though the rows
    // were saved.
    showHistoryBox(lang, warning.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, [&] {
        const QString target = QDir::toNativeSeparators(file);
        // Singular and plural are separate source texts. rows 1 uses the first text. rows 3 fills
        // %1 with 3 and %2 with the target.
        const QString done = rows == 1 ? QCoreApplication::translate("qmlobject", "Saved 1 row to %1.").arg(target)
                                       : QCoreApplication::translate("qmlobject", "Saved %1 rows to %2.").arg(rows).arg(target);
        return warning.isEmpty() ? done : done + QLatin1Char(' ') + warning;
    });
}

// These only mark the texts for extraction. showHistoryFailure translates them at display time.
const char kClearFailedText[] = QT_TRANSLATE_NOOP("qmlobject", "The history file %1 could not be deleted: %2");
const char kExportFailedText[] = QT_TRANSLATE_NOOP("qmlobject", "The CSV file %1 could not be written: %2");
const char kExportRefusedText[] = QT_TRANSLATE_NOOP("qmlobject", "The CSV file %1 was not written: %2.");
const char kExportBusyText[] = QT_TRANSLATE_NOOP(
    "qmlobject", "Nothing was exported: the history file %1 is in use by another program (%2). Try again in a moment.");
const char kExportUnreadableText[] =
    QT_TRANSLATE_NOOP("qmlobject", "Nothing was exported: the history file %1 could not be read: %2");

} // namespace

QString qmlobject::historyWriteProblem() const
{
    // Empty when nothing is reported. Otherwise there is one translated line per problem, joined
    // by newlines.
    const QList<HistoryWriteProblem> problems = historyWriteProblems();
    if (problems.isEmpty())
        return QString();
    // The scope is installed only after the empty check, and it covers the building of every line.
    const ChineseTranslatorScope translators(currentLang());
    QStringList lines;
    for (const HistoryWriteProblem &p : problems)
        lines << historyNotWrittenText(p.folder, p.failure);
    return lines.join(QLatin1Char('\n'));
}

void qmlobject::buildDeviceRecordHeader(QStringList &keys, int kind, const RecordSnapshot &snapshot)
{
    // kind is 1 for analog and 2 for event records, as handleReportRecord passes it. The headings
    // come from the columns the device reports in the snapshot.
    appendRecordHeadings(keys, kind, deviceRecordColumns(snapshot));
}

void qmlobject::buildDefaultRecordHeader(QStringList &keys, int kind)
{
    // These are the headings used when no device is communicating.
    appendRecordHeadings(keys, kind, defaultRecordColumns());
}

void qmlobject::handleReportRecord(QString request)
{
    // The request is JSON with "type", "datetime" and "page".
    const RequestJson req(request);
    const QString type = req.value(QStringLiteral("type"));
    const QString datetime = req.value(QStringLiteral("datetime"));
    const QString pageText = req.value(QStringLiteral("page"));
    qCDebug(lcBridge) << "type" << type;
    const std::optional<HistoryKind> kind = historyKindOf(type);
    // An unknown type gets no reply at all.
    if (!kind)
        return;

    const QString protocol = bridgeProtocol();
    // One snapshot serves the whole call, so the family, the communication state and the columns
    // all describe the same moment.
    const RecordSnapshot snapshot = takeRecordSnapshot(protocol);
    const QString path = historyKindPath(*kind, snapshot.family, datetime);
    // A folder whose use is refused is said as such (by the reader), not shown as an empty period.
    if (!historyFileExists(path) && (path.isEmpty() || !historyFileRefusal(path, FileFailure::Read))) {
        // Both a missing file and an empty path (a period text that names no file) answer as an
        // empty page.
        emitEmptyPage(*this, *kind);
        return;
    }
    // The event texts are fetched only for event records. Every other kind passes an empty list.
    const QStringList eventTexts = *kind == HistoryKind::EventRecord ? eventTextTable(protocol) : QStringList();
    const HistoryPage page = readHistoryPage(*kind, path, pageConnectionName(*kind, snapshot.family),
                                             pageNumberOf(pageText), snapshot, eventTexts);
    qCDebug(lcBridge) << "flagflag" << page.opened;
    qCDebug(lcBridge) << "rcount" << page.count;
    // Busy is checked before the open and query flags, so a locked file is reported as busy, not
    // as unreadable. The request's type is echoed back.
    if (page.busy) {
        qCWarning(lcBridge).noquote() << "history file busy, page not read:" << path << page.error;
        emit sigHistoryBusy(type);
        return;
    }
    if (!page.opened || !page.queried) {
        // Not an empty period: the page says so, as the export does.
        qCWarning(lcBridge).noquote() << "history file not read:" << path << page.error;
        emit sigHistoryUnreadable(type, page.error);
        return;
    }

    // The reader's cells become one text of fields and rows.
    FieldRowText rows;
    for (const QStringList &cells : page.rows)
        rows.addRow(cells);
    const QString count = QString::number(page.count);

    // Analog and event records answer with JSON that carries column keys. Reports and SMS answer
    // with the plain row text.
    if (isRecordPageKind(*kind)) {
        // A file that does not open keeps the headings of the last page built.
        if (page.opened) {
            // 1 and 2 are the kind numbers that the header builders take.
            const int pageKind = *kind == HistoryKind::AnalogRecord ? 1 : 2;
            // recordColumnKeys is a member that is rebuilt here and then reused for the JSON
            // below.
            recordColumnKeys.clear();
            const ChineseTranslatorScope zh(currentLang());
            // With a device communicating, the headings follow the columns in the snapshot.
            // Otherwise the defaults are used.
            if (snapshot.communicating)
                buildDeviceRecordHeader(recordColumnKeys, pageKind, snapshot);
            else
                buildDefaultRecordHeader(recordColumnKeys, pageKind);
        }
        const QString json = recordPageJson(recordColumnKeys, rows.text());
        if (*kind == HistoryKind::AnalogRecord)
            emit sigAnalogDataRecord(pageText, count, json);
        else
            emit sigEventDataRecord(pageText, count, json);
        return;
    }
    // The report signal also carries the type, because one signal serves day, month and year.
    if (*kind == HistoryKind::SmsRecord)
        emit sigSMSDataRecord(pageText, count, rows.text());
    else
        emit sigReport(type, pageText, count, rows.text());
}

void qmlobject::handleOperReportRecord(QString request)
{
    const RequestJson req(request);
    const QString type = req.value(QStringLiteral("type"));
    const QString operation = req.value(QStringLiteral("operation"));
    const QString datetime = req.value(QStringLiteral("datetime"));
    // An unknown type or operation does nothing. save and clear each resolve the kind again
    // themselves.
    if (!historyKindOf(type))
        return;
    if (operation == QLatin1String("save"))
        saveReportRecord(datetime, type);
    else if (operation == QLatin1String("clear"))
        clearReportRecord(datetime, type);
}

void qmlobject::clearReportRecord(const QString &datetime, const QString &type)
{
    const std::optional<HistoryKind> kind = historyKindOf(type);
    if (!kind)
        return;
    // The path uses the family of the protocol in use at the time of the clear.
    const QString path = historyKindPath(*kind, deviceFamily(bridgeProtocol()), datetime);
    QString error;
    // On failure nothing is emitted, so the page keeps its current rows and only the box explains.
    // On success the page is told that the period is empty.
    if (!removeHistoryFile(path, &error)) {
        qCWarning(lcBridge) << "cannot delete" << path << error;
        showHistoryFailure(currentLang(), kClearFailedText, path, error);
        return;
    }
    emitEmptyPage(*this, *kind);
}

void qmlobject::saveReportRecord(const QString &datetime, const QString &type)
{
    const std::optional<HistoryKind> kind = historyKindOf(type);
    if (!kind)
        return;
    const QString lang = currentLang();
    const QString protocol = bridgeProtocol();
    const DeviceFamily family = deviceFamily(protocol);
    QString target;
    {
        // The dialog's own buttons and labels follow the program's language too.
        const ChineseTranslatorScope zh(lang);
        // The suggested name is placed in the documents folder and built from the kind, the family
        // and the period.
        target = dialogs().getSaveFileName(nullptr, tr("Save As"),
                                           documentsFolder() + QLatin1Char('/') + defaultCsvName(*kind, family, datetime),
                                           tr("CSV files (*.csv)"));
    }
    // An empty name means the dialog was cancelled, and then nothing is read or written.
    if (target.isEmpty())
        return;

    QStringList *header = nullptr;
    {
        // The header is rebuilt under the current language on every export, so a language switch
        // since the last export is honoured.
        const ChineseTranslatorScope zh(lang);
        switch (*kind) {
        case HistoryKind::ReportDay: initDayReportHeader(); header = &dayHeader; break;
        case HistoryKind::ReportMonth: initMonthReportHeader(); header = &monthHeader; break;
        case HistoryKind::ReportYear: initYearReportHeader(); header = &yearHeader; break;
        case HistoryKind::AnalogRecord: initAnalogReportHeader(); header = &analogHeader; break;
        case HistoryKind::EventRecord: initEventReportHeader(); header = &eventHeader; break;
        case HistoryKind::SmsRecord: initSmsReportHeader(); header = &smsHeader; break;
        }
    }
    const QString path = historyKindPath(*kind, family, datetime);
    if (*kind == HistoryKind::ReportDay)
        qCDebug(lcBridge) << "dbfilenamedbfilenamedbfilename" << path;
    const QStringList eventTexts = *kind == HistoryKind::EventRecord ? eventTextTable(protocol) : QStringList();
    // This reads the history file at path and writes the CSV to target. The result tells which
    // side failed.
    const CsvExportResult result =
        writeHistoryCsv(*kind, path, exportConnectionName(*kind, family), *header, eventTexts, target);
    qCDebug(lcBridge) << "flagflagflagflagflagflagflag" << result.opened;
    qCDebug(lcBridge) << "export" << target << "rows" << result.rows << "written" << result.written;
    // A written export reports success, as a warning box when a not-synced sentence came back.
    if (result.written) {
        showExportDone(lang, result.rows, target, result.warning);
        return;
    }
    qCWarning(lcBridge).noquote() << "export of" << path << "to" << target << "failed:" << result.error;
    // A refused or failed target names the CSV file. A busy or unreadable history names the
    // history file. None falls through to the write-failed text.
    switch (result.failure) {
    case CsvExportResult::TargetRefused:
        showHistoryFailure(lang, kExportRefusedText, target, result.error);
        break;
    case CsvExportResult::HistoryBusy:
        showHistoryFailure(lang, kExportBusyText, path, result.error);
        break;
    case CsvExportResult::HistoryUnreadable:
        showHistoryFailure(lang, kExportUnreadableText, path, result.error);
        break;
    case CsvExportResult::None:
    case CsvExportResult::TargetFailed:
        showHistoryFailure(lang, kExportFailedText, target, result.error);
        break;
    }
}

void qmlobject::initDayReportHeader()
{
    // Each init refills its member header for the current family, under whatever translator the
    // caller holds.
    fillHeader(dayHeader, HistoryKind::ReportDay);
}

void qmlobject::initMonthReportHeader()
{
    fillHeader(monthHeader, HistoryKind::ReportMonth);
}

void qmlobject::initYearReportHeader()
{
    fillHeader(yearHeader, HistoryKind::ReportYear);
}

void qmlobject::initAnalogReportHeader()
{
    fillHeader(analogHeader, HistoryKind::AnalogRecord);
}

void qmlobject::initEventReportHeader()
{
    fillHeader(eventHeader, HistoryKind::EventRecord);
}

void qmlobject::initSmsReportHeader()
{
    fillHeader(smsHeader, HistoryKind::SmsRecord);
}

void qmlobject::handlegetChartData(QString request)
{
    qCDebug(lcBridge) << "chartchartchart" << request;
    // The request is JSON with "dateTime" and "flag". The flag picks the chart.
    const RequestJson req(request);
    const QString dateTime = req.value(QStringLiteral("dateTime"));
    const QString flag = req.value(QStringLiteral("flag"));
    qCDebug(lcBridge) << "DAETIEM" << dateTime << flag;
    buildChartData(dateTime, flag);
}

void qmlobject::buildChartData(const QString &dateTime, const QString &flag)
{
    const std::optional<ChartKind> kind = chartKindOf(flag);
    // An unknown flag gets no reply.
    if (!kind)
        return;
    const HistoryFile file = chartKindFile(*kind);
    const DeviceFamily family = deviceFamily(bridgeProtocol());
    // The total file has no period; any other needs the digits of its own.
    QString path;
    // The total file has no period, so an empty period text is passed.
    if (*kind == ChartKind::Total)
        path = historyFilePath(file, family, QString());
    else if (isPeriodText(historyPeriod(file), dateTime))
        path = historyFilePath(file, family, dateTime);
    const bool exists = historyFileExists(path);
    qCDebug(lcBridge) << "existFlag" << exists;
    bool busy = false;
    // A missing file leaves the reply empty, and that empty reply is still emitted on the chart's
    // signal below.
    const QString reply = exists ? chartReply(*kind, path, flag, &busy) : QString();
    // A busy file emits only sigHistoryBusy with the flag. No chart signal follows.
    if (busy) {
        qCWarning(lcBridge).noquote() << "history file busy, chart not read:" << path;
        emit sigHistoryBusy(flag);
        return;
    }
    switch (*kind) {
    case ChartKind::Day:
        emit sigChartDay(reply);
        break;
    case ChartKind::Month:
        qCDebug(lcBridge) << "monthchart" << reply;
        emit sigChartMonth(reply);
        break;
    case ChartKind::Year:
        qCDebug(lcBridge) << "yearchart" << reply;
        emit sigChartYear(reply);
        break;
    case ChartKind::Total:
        qCDebug(lcBridge) << "strChartstrChart" << reply;
        emit sigChartTotal(reply);
        break;
    }
}
