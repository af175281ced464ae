// The generation files: the day curve, the day, month and year energy rows, and the
// inverter's two working files of every day.
#include "history/data_thread.h"

#include "history/historyio.h"

#include "core/base/helpers.h"
#include "core/base/logging.h"
#include "core/files/historyfiles.h"
#include "core/state/devicestate.h"

namespace {
// The day energy written at the day's first save, and the sum written when a month or year file
// has no table yet.
const QString kZeroText = QStringLiteral("0");

// The inverter's PV power (W), stored as the device thread holds it.
constexpr int kInverterPvPowerIndex = 131;

// Only the date of now is passed on, so every save of one day, whatever its time, goes to that
// date's file of the given kind and family.
QString pathOf(HistoryFile file, DeviceFamily family, const QDateTime &now)
{
    return historyFilePath(file, family, now.date());
}

// The mean of the PV power samples since the last save, and how many it took; the current
// PV power when no sample came (a communication change has just emptied them). The samples
// stay until the row that carries their mean is stored: a row retried over a file held
// locked carries the same mean.
struct PvPowerMean
{
    // The mean formatted to the family's decimals, or the current PV power formatted the same way
    // when no sample came.
    QString text;
    // How many samples the mean used; 0 when the current value stood in. dropPvPowerSamples gets
    // this count once the row is stored.
    int samples = 0;
};

PvPowerMean meanPvPower(DeviceFamily family)
{
    double sum = 0;
    int count = 0;
    QString current;
    {
        // The count, the samples and, when there are none, the current value are read in one hold,
        // so the sum covers exactly the samples counted.
        QReadLocker locker(&upsInfo.lock);
        count = upsInfo.pvPowerSampleCount;
        for (int i = 0; i < count; ++i)
            sum += upsInfo.pvPowerSamples[i];
        if (count == 0)
            current = upsInfo.values[PVPower];
    }
    if (count == 0)
        return {formatUpsValue(current, family), 0};
    // With samples 1200, 1250 and 1300 and two decimals from upsDecimals, the sum 3750 divided by
    // 3 gives "1250.00" and samples 3.
    return {QStringLiteral("%1").arg(sum / count, 0, 'f', upsDecimals(family)), count};
}

// Drops the samples a stored mean was taken from; those that came since stay for the next.
void dropPvPowerSamples(int used)
{
    QWriteLocker locker(&upsInfo.lock);
    // The count may have shrunk since the mean was taken (a communication change empties it), so
    // at most what is there is dropped.
    const int dropped = qMin(used, upsInfo.pvPowerSampleCount);
    const int left = upsInfo.pvPowerSampleCount - dropped;
    // Samples that came after the mean move to the front: with used 3 and a count of 5, samples 3
    // and 4 become 0 and 1, and the count becomes 2.
    for (int i = 0; i < left; ++i)
        upsInfo.pvPowerSamples[i] = upsInfo.pvPowerSamples[i + dropped];
    upsInfo.pvPowerSampleCount = left;
}
}

QString formatDayEnergy(double kWh)
{
    return formatWithoutExponent(kWh, 2);
}

QString data_thread::sumGen(const QString &period, int kind, const QString &comProtocol)
{
    // A file held locked (nullopt) reaches this caller as an empty string, the same as an unknown
    // kind.
    return sumGenText(period, kind, deviceFamily(comProtocol)).value_or(QString());
}

std::optional<QString> data_thread::sumGenText(const QString &period, int kind, DeviceFamily family)
{
    // Only kind 5 (the month file) and kind 6 (the year file) are summed; any other kind gives an
    // empty text, never nullopt.
    if (kind != 5 && kind != 6)
        return QString();
    const GenSum sum = sumGenColumn(kind == 5 ? HistoryFile::MonthGen : HistoryFile::YearGen, family, period);
    // nullopt tells the savers the file was held locked, which is kept apart from a sum of zero.
    if (sum.state == GenSum::Busy)
        return std::nullopt;
    // A GenSum state other than NoTable or Summed leaves the result empty.
    QString result;
    if (sum.state == GenSum::NoTable)
        result = kZeroText;
    else if (sum.state == GenSum::Summed)
        // Fifteen significant digits: every sum of hundredths a lifetime can reach, exactly;
        // the writer rounds it to its one or two decimals.
        result = QString::number(sum.sum, 'g', 15);
    if (kind == 5)
        qCDebug(lcHistory) << "strSumstrSum" << result;
    return result;
}

WriteOutcome data_thread::saveTotalGenByDay(const QDateTime &now)
{
    const HistoryFile file = HistoryFile::TotalGenByDay;
    return writeHistoryRow(QStringLiteral("savetotalgenbyday"), file, DeviceFamily::Inverter,
                    pathOf(file, DeviceFamily::Inverter, now), now, [&] {
                        // The row holds the save time and the inverter's lifetime energy as copied
                        // at this save.
                        return QVariantList{now.toString(QLatin1String(kWorkingTimeFormat)),
                                            inverterValueCopy(InverterInfo::kLifetimeEnergyIndex)};
                    });
}

WriteOutcome data_thread::saveDayPower(const QDateTime &now)
{
    const HistoryFile file = HistoryFile::DayGen;
    return writeHistoryRow(QStringLiteral("savedaypower"), file, DeviceFamily::Inverter,
                    pathOf(file, DeviceFamily::Inverter, now), now, [&] {
                        // The row holds the day's slot for the time of now, the snapshot time and
                        // the inverter's PV power.
                        return QVariantList{QString::number(slotOfDay(now.time())),
                                            now.toString(QLatin1String(kSnapshotTimeFormat)),
                                            inverterValueCopy(kInverterPvPowerIndex)};
                    });
}

WriteOutcome data_thread::saveDayGen(const QDateTime &now)
{
    const HistoryFile file = HistoryFile::DayEnergy;
    double kWh = 0;
    bool busy = false;
    // At the day's first save the start value is the total just stored: "0".
    const QString value = energyOfDay(now, &kWh, &busy) ? formatDayEnergy(kWh) : kZeroText;
    // energyOfDay sets busy, so it is checked only after the call; a locked file returns Busy and
    // no row is written.
    if (busy)
        return WriteOutcome::Busy;
    return writeHistoryRow(QStringLiteral("savedaygen"), file, DeviceFamily::Inverter, pathOf(file, DeviceFamily::Inverter, now), now,
                    [&] {
                        return QVariantList{now.toString(QLatin1String(kWorkingTimeFormat)), value};
                    });
}

WriteOutcome data_thread::saveMonthGen(const QDateTime &now)
{
    const HistoryFile file = HistoryFile::MonthGen;
    const QString day = now.toString(QStringLiteral("yyyyMMdd"));
    bool busy = false;
    // The month row takes the latest day energy stored for today, read before any write starts.
    const QString gen = readLatestDayEnergy(now.date(), &busy);
    if (busy)
        return WriteOutcome::Busy;
    return writeHistoryRow(QStringLiteral("savemonthgen"), file, DeviceFamily::Inverter,
                    pathOf(file, DeviceFamily::Inverter, now), now,
                    [&] { return QVariantList{QString::number(now.date().day()), day, gen}; }, day);
}

WriteOutcome data_thread::saveYearGen(const QDateTime &now)
{
    const HistoryFile file = HistoryFile::YearGen;
    const QString month = now.toString(QStringLiteral("yyyy/MM"));
    // The year row's value is the sum of this month's rows in the month file, found with the
    // period "yyyyMM".
    const std::optional<QString> sum = sumGenText(now.toString(QStringLiteral("yyyyMM")), 5, DeviceFamily::Inverter);
    if (!sum)
        return WriteOutcome::Busy;
    const QString gen = format2Decimals(*sum);
    return writeHistoryRow(QStringLiteral("saveyeargen"), file, DeviceFamily::Inverter,
                    pathOf(file, DeviceFamily::Inverter, now), now,
                    [&] { return QVariantList{QString::number(now.date().month()), month, gen}; }, month);
}

WriteOutcome data_thread::saveTotalGen(const QDateTime &now)
{
    const HistoryFile file = HistoryFile::TotalGen;
    const QString year = now.toString(QStringLiteral("yyyy"));
    // The total row's value is the sum of this year's rows in the year file.
    const std::optional<QString> sum = sumGenText(year, 6, DeviceFamily::Inverter);
    if (!sum)
        return WriteOutcome::Busy;
    const QString gen = format2Decimals(*sum);
    return writeHistoryRow(QStringLiteral("savetotalgen"), file, DeviceFamily::Inverter,
                    pathOf(file, DeviceFamily::Inverter, now), now, [&] { return QVariantList{year, gen}; }, year);
}

WriteOutcome data_thread::saveDay(const QDateTime &now, const QString &comProtocol)
{
    const HistoryFile file = HistoryFile::DayGen;
    const DeviceFamily family = deviceFamily(comProtocol);
    int used = 0;
    const WriteOutcome outcome =
        writeHistoryRow(QStringLiteral("saveday"), file, family, pathOf(file, family, now), now, [&] {
            const PvPowerMean mean = meanPvPower(family);
            used = mean.samples;
            return QVariantList{QString::number(slotOfDay(now.time())),
                                now.toString(QLatin1String(kSnapshotTimeFormat)), mean.text};
        });
    // Samples are dropped only when the row is Written; a Busy or failed write keeps them, and the
    // next try takes a mean over them again together with any newer samples.
    if (outcome == WriteOutcome::Written)
        dropPvPowerSamples(used);
    return outcome;
}

WriteOutcome data_thread::saveMonth(const QDateTime &now, const QString &comProtocol)
{
    const HistoryFile file = HistoryFile::MonthGen;
    const DeviceFamily family = deviceFamily(comProtocol);
    const QString day = now.toString(QStringLiteral("yyyy/MM/dd"));
    // The UPS month row takes the device's own day generation reading, where saveMonthGen reads
    // the day energy file.
    const QString gen = formatUpsValue(upsValueCopy(PVDayGen), family);
    return writeHistoryRow(QStringLiteral("savemonth"), file, family, pathOf(file, family, now), now,
                    [&] { return QVariantList{QString::number(now.date().day()), day, gen}; }, day);
}

WriteOutcome data_thread::saveYear(const QDateTime &now, const QString &comProtocol)
{
    const HistoryFile file = HistoryFile::YearGen;
    const DeviceFamily family = deviceFamily(comProtocol);
    const QString month = now.toString(QStringLiteral("yyyy/MM"));
    const std::optional<QString> sum = sumGenText(now.toString(QStringLiteral("yyyyMM")), 5, family);
    if (!sum)
        return WriteOutcome::Busy;
    // The UPS rows format the sum with the family's decimals, where the inverter rows use
    // format2Decimals.
    const QString gen = formatUpsValue(*sum, family);
    return writeHistoryRow(QStringLiteral("saveyear"), file, family, pathOf(file, family, now), now,
                    [&] { return QVariantList{QString::number(now.date().month()), month, gen}; }, month);
}

WriteOutcome data_thread::saveTotal(const QDateTime &now, const QString &comProtocol)
{
    const HistoryFile file = HistoryFile::TotalGen;
    const DeviceFamily family = deviceFamily(comProtocol);
    const QString year = now.toString(QStringLiteral("yyyy"));
    const std::optional<QString> sum = sumGenText(year, 6, family);
    if (!sum)
        return WriteOutcome::Busy;
    const QString gen = formatUpsValue(*sum, family);
    return writeHistoryRow(QStringLiteral("savetotal"), file, family, pathOf(file, family, now), now,
                    [&] { return QVariantList{year, gen}; }, year);
}
