// Times each live reply of the bridge: every one runs in the GUI thread once a second or
// more, so each must stay well below a frame. Calls each slot kCalls times against a
// filled device state (every mask open, three-phase texts, eight PV inputs, a full warning
// list) with a receiver connected, and prints the median time per reply.
#include "bridge/qmlobject.h"
#include "core/base/protocolcode.h"
#include "core/settings/settings.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {
constexpr int kCalls = 10000;
constexpr double kTargetMicroseconds = 20.0;

void fillState()
{
    QWriteLocker l(&upsInfo.lock);
    upsInfo.commState = CommOk;
    upsInfo.statusMaskLo = upsInfo.statusMaskHi = 0xFFFF;
    upsInfo.otherInfoMask = upsInfo.batFieldMask = upsInfo.inputFieldMask = 0xFFFF;
    upsInfo.outputFieldMask = upsInfo.bypassFieldMask = upsInfo.pvFieldMask = 0xFFFF;
    // Eight set bits here go with the eight PV inputs counted on the next line.
    upsInfo.pvInputMask = 0x00FF;
    upsInfo.pvInputCount = 8;
    // Each value gets three slash-separated texts from its index's last digit; for i = 13 that is
    // "230.3/229.3/231.3". Battery voltage and current are overwritten after this loop, so their
    // texts stay plain numbers.
    for (int i = 0; i < UpsValueCount; ++i)
        upsInfo.values[i] = QStringLiteral("230.%1/229.%1/231.%1").arg(i % 10);
    upsInfo.values[BatteryVolt] = QStringLiteral("53.6");
    upsInfo.values[BatteryCurr] = QStringLiteral("-2.5");
    upsInfo.batMode = QStringLiteral("2");
    upsInfo.pvMode = QStringLiteral("1");
    upsInfo.sysTemp = QStringLiteral("36.5");
    upsInfo.deviceTime = QStringLiteral("2026-01-15 11:59:30");
    upsInfo.workMode = QStringLiteral("3");
    upsInfo.pvTotalGenScaled = QStringLiteral("12345.67");
    upsInfo.deviceName = QStringLiteral("UPS-10K");
    upsInfo.deviceType = QStringLiteral("TOWER");
    upsInfo.deviceManufacturer = QStringLiteral("MAKER");
    upsInfo.deviceProtocolVersion = QStringLiteral("1.2");
    upsInfo.deviceMonitorVersion = QStringLiteral("10.5");
    upsInfo.deviceControlVersion = QStringLiteral("2");
    // Status bits alternate 0, 1, 0, 1, so half of them are set.
    for (int b = 0; b < ThreePhaseUPSInfo::kStatusBitCount; ++b)
        upsInfo.statusBits[b] = b % 2;
    for (int n = 0; n < ThreePhaseUPSInfo::kPvInputRows; ++n)
        upsInfo.pvInputTable[n] = UnitRecord{QString::number(n + 1), QStringLiteral("380.5"), QStringLiteral("8.2"),
                                             QStringLiteral("0"), QStringLiteral("12.4"), QStringLiteral("4567.8")};
    // Inverter values step by 1.5 from zero; r = 3 gives "4.5".
    for (int r = 0; r < InverterInfo::kValueCount; ++r)
        inverterInfo.values[r] = QString::number(r * 1.5);
    // Settings are printed in decimal: r = 0 gives "16640", the decimal form of 0x4100.
    for (int r = 0; r < InverterInfo::kSettingCount; ++r)
        inverterInfo.settings[r] = QString::number(0x4100 + r);
}

struct Case
{
    const char *name;
    std::function<void(qmlobject &)> call;
};

// The timer restarts before every call, so the loop's own bookkeeping stays out of each sample,
// while the slot and its connected receiver stay in it.
double medianMicroseconds(qmlobject &bridge, const Case &c)
{
    std::vector<qint64> ns(kCalls);
    QElapsedTimer timer;
    for (int i = 0; i < kCalls; ++i) {
        timer.start();
        c.call(bridge);
        ns[i] = timer.nsecsElapsed();
    }
    // nth_element only puts the middle sample in place, which is cheaper than a full sort. With
    // 10000 samples it takes index 5000, the upper of the two middle values, without averaging.
    std::nth_element(ns.begin(), ns.begin() + kCalls / 2, ns.end());
    // Converts the median from nanoseconds to microseconds.
    return ns[kCalls / 2] / 1000.0;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fillState();
    initEventTexts();
    // Fills the warning list with one record per slot, with odd codes 1, 3, 5 and so on, all
    // stamped with the current time.
    for (int i = 0; i < kWarningListSize; ++i)
        addEventRecord(EventItem{QDateTime::currentDateTime(), 2 * i + 1});

    qmlobject bridge;
    // A receiver on every reply, as the QML side is: the texts are handed over, not dropped.
    QString sink;
    // Each receiver stores the last text it is handed into one shared string, so the emitted text
    // is built and passed on rather than discarded.
    const auto keep = [&sink](const QString &t) { sink = t; };
    // For two-text signals only the second text is kept.
    const auto keep2 = [&sink](const QString &, const QString &t) { sink = t; };
    // With the bridge as context object and everything in one thread, these connections are
    // direct, so each receiver runs inside the timed slot call.
    QObject::connect(&bridge, &qmlobject::sigFlowState, &bridge,
                     [&sink](const QString &, const QString &, const QString &, const QString &, const QString &,
                             const QString &b) { sink = b; });
    QObject::connect(&bridge, &qmlobject::sigMainGenInfo, &bridge, keep);
    QObject::connect(&bridge, &qmlobject::sigACInfo, &bridge, keep);
    QObject::connect(&bridge, &qmlobject::sigBatInfo, &bridge, keep);
    QObject::connect(&bridge, &qmlobject::sigBypassInfo, &bridge, keep);
    QObject::connect(&bridge, &qmlobject::sigOutputInfo, &bridge, keep);
    QObject::connect(&bridge, &qmlobject::sigOtherInfo, &bridge, keep);
    QObject::connect(&bridge, &qmlobject::sigDeviceInfo, &bridge, keep);
    QObject::connect(&bridge, &qmlobject::sigPVInfo, &bridge, keep2);
    QObject::connect(&bridge, &qmlobject::sigMainModuleInfo, &bridge, keep2);
    QObject::connect(&bridge, &qmlobject::warningDataSig, &bridge, keep);

    // The same twelve cases are run once for each protocol below.
    const std::vector<Case> cases = {
        {"handleGetFlowState", [](qmlobject &b) { b.handleGetFlowState(); }},
        {"handleMainGenInfo", [](qmlobject &b) { b.handleMainGenInfo(); }},
        {"handleGetACInfo", [](qmlobject &b) { b.handleGetACInfo(); }},
        {"handleGetBatInfo", [](qmlobject &b) { b.handleGetBatInfo(); }},
        {"handleGetBypassInfo", [](qmlobject &b) { b.handleGetBypassInfo(); }},
        {"handleGetOutputInfo", [](qmlobject &b) { b.handleGetOutputInfo(); }},
        {"handleGetOtherInfo", [](qmlobject &b) { b.handleGetOtherInfo(); }},
        {"handleGetPVInfo", [](qmlobject &b) { b.handleGetPVInfo(); }},
        {"handleGetdeviceInfo", [](qmlobject &b) { b.handleGetdeviceInfo(); }},
        {"handleMainModuleData battery",
         [](qmlobject &b) { b.handleMainModuleData(QStringLiteral(R"({"flag":"battery"})")); }},
        {"handleMainModuleData pv", [](qmlobject &b) { b.handleMainModuleData(QStringLiteral(R"({"flag":"pv"})")); }},
        {"handleWarningData (8 events)", [](qmlobject &b) { b.handleWarningData(); }},
    };

    QTextStream out(stdout);
    bool allWithin = true;
    out << "median time per reply over " << kCalls << " calls (target < " << kTargetMicroseconds << " us)\n";
    // Each protocol switches the device family the slots answer for; the label printed comes from
    // deviceFamily, not from this list.
    for (const char *protocol : {"0", "3"}) {
        {
            // The settings lock is scoped to this block so it is released before any timing
            // starts.
            QWriteLocker l(&settingsLock);
            deviceSettings.comProtocol = QLatin1String(protocol);
        }
        out << "protocol " << protocol << (deviceFamily(QLatin1String(protocol)) == DeviceFamily::Inverter
                                               ? " (inverter)\n"
                                               : " (three-phase UPS)\n");
        for (const Case &c : cases) {
            const double us = medianMicroseconds(bridge, c);
            // One median at or above 20 µs makes allWithin false for the rest of the run.
            allWithin = allWithin && us < kTargetMicroseconds;
            // A negative field width left-aligns the name in 32 columns; the time is seven wide
            // with two decimals.
            out << QStringLiteral("  %1 %2 us\n").arg(QLatin1String(c.name), -32).arg(us, 7, 'f', 2);
        }
    }
    out << (allWithin ? "all within target\n" : "SOME ABOVE TARGET\n");
    // A nonzero exit code marks a run with any reply above target.
    return allWithin ? 0 : 1;
}
