/*
 * Builds the shared device-values object and resets its values to placeholders shaped for a
 * single-phase or a three-phase device, through one private initValues. Also keeps a fixed-size
 * buffer of PV power samples that fills up to kMaxPvPowerSamples.
 */
#include "core/state/devicestate.h"

ThreePhaseUPSInfo::ThreePhaseUPSInfo(QObject *parent) : QObject(parent) {}

ThreePhaseUPSInfo::~ThreePhaseUPSInfo() = default;

void ThreePhaseUPSInfo::initSingleValues()
{
    initValues(false);
}

void ThreePhaseUPSInfo::initThreePhaseValues()
{
    initValues(true);
}

void ThreePhaseUPSInfo::appendPvPowerSample(double watts)
{
    // Once the buffer holds kMaxPvPowerSamples samples, further ones are dropped until the count
    // is reset.
    if (pvPowerSampleCount < kMaxPvPowerSamples)
        pvPowerSamples[pvPowerSampleCount++] = watts;
}

void ThreePhaseUPSInfo::initValues(bool threePhase)
{
    // One flag per UpsValueIndex in enum order, 32 in all: true where the value is shown per
    // phase.
    static const bool perPhase[UpsValueCount] = {
        false, false, false, false, false, false, false, false, // battery, input PF, input energy
        true,  true,  true,  true,  true,  true,                // input per phase
        false, false, false,                                    // output freq, PF, energy
        true,  true,  true,  true,  true,  true,                // output per phase
        false, true,  true,  true,                              // bypass
        false, false, false, false, false                       // PV
    };
    // A per-phase value holds one figure per phase separated by slashes.
    const QString phasePlaceholder = threePhase ? QStringLiteral("0.0/0.0/0.0") : QStringLiteral("0.0");
    const QString zero = QStringLiteral("0");

    for (int i = 0; i < kStatusBitCount; ++i) {
        statusBits[i] = 0;
        statusBitsPrev[i] = 0;
    }
    pvInputCount = 0;
    sysTemp = zero;
    // "-1" marks a mode not read yet.
    workMode = QStringLiteral("-1");
    batMode = QStringLiteral("-1");
    for (int i = 0; i < UpsValueCount; ++i)
        values[i] = perPhase[i] ? phasePlaceholder : zero;
    pvTotalGenScaled = zero;
    for (int i = 0; i < kPvInputRows; ++i) {
        UnitRecord &row = pvInputTable[i];
        // Rows are numbered from 1 for display.
        row.inputNo = QString::number(i + 1);
        row.voltage = row.current = row.dayGen = row.totalGen = row.fault = zero;
    }
    // Resetting the count discards the samples; the array keeps its old numbers, which later
    // appends overwrite.
    pvPowerSampleCount = 0;
}
