/*
 * Maps a protocol code to its device family, transport and settings-page family through one table,
 * kProtocolCodes. The table is searched in order, either by code or by page family and transport.
 * A lookup that finds nothing falls back: the family and transport go to the fixed defaults below,
 * and the page family to the code itself.
 */
#include "core/base/protocolcode.h"

namespace {

struct ProtocolCode
{
    const char *code;
    DeviceFamily family;
    DeviceTransport transport;
    const char *pageFamily;
};

const ProtocolCode kProtocolCodes[] = {
    {"0", DeviceFamily::ThreePhaseUps, DeviceTransport::Serial, "0"},
    {"1", DeviceFamily::SinglePhaseUps, DeviceTransport::Serial, "1"},
    {"2", DeviceFamily::SinglePhaseUps, DeviceTransport::Hid, "1"},
    {"3", DeviceFamily::Inverter, DeviceTransport::Serial, "2"},
    {"4", DeviceFamily::Inverter, DeviceTransport::Hid, "2"},
};

// An unknown code has no poll plan and leaves the serial port closed.
constexpr DeviceFamily kUnknownFamily = DeviceFamily::SinglePhaseUps;
constexpr DeviceTransport kUnknownTransport = DeviceTransport::Hid;

// comType of the settings page.
const QLatin1String kSerialPortType("0");
const QLatin1String kHidPortType("1");

// Codes compare as exact text, so " 3" or "03" is an unknown code.
const ProtocolCode *findCode(const QString &comProtocol)
{
    for (const ProtocolCode &p : kProtocolCodes)
        if (comProtocol == QLatin1String(p.code))
            return &p;
    return nullptr;
}

// Returns the first row with both the page family and the transport; family "0" has only a serial
// row, so its HID search gives null.
const ProtocolCode *findCode(const QString &pageFamily, DeviceTransport transport)
{
    for (const ProtocolCode &p : kProtocolCodes)
        if (pageFamily == QLatin1String(p.pageFamily) && p.transport == transport)
            return &p;
    return nullptr;
}

} // namespace

DeviceFamily deviceFamily(const QString &comProtocol)
{
    const ProtocolCode *p = findCode(comProtocol);
    return p ? p->family : kUnknownFamily;
}

DeviceTransport deviceTransport(const QString &comProtocol)
{
    const ProtocolCode *p = findCode(comProtocol);
    return p ? p->transport : kUnknownTransport;
}

QString familyOfProtocol(const QString &comProtocol)
{
    const ProtocolCode *p = findCode(comProtocol);
    return p ? QString::fromLatin1(p->pageFamily) : comProtocol;
}

QString protocolForFamily(const QString &family, const QString &comType, const QString &currentProtocol)
{
    const ProtocolCode *serial = findCode(family, DeviceTransport::Serial);
    const ProtocolCode *hid = findCode(family, DeviceTransport::Hid);
    // A family without both a serial and a HID row, such as "0" or a text not in the table, comes
    // back as its own code.
    if (!serial || !hid)
        return family;
    // For example, family "2" with comType "0" gives "3", and with comType "1" gives "4".
    if (comType == kSerialPortType)
        return QString::fromLatin1(serial->code);
    if (comType == kHidPortType)
        return QString::fromLatin1(hid->code);
    // Any other comType keeps currentProtocol exactly as passed in.
    return currentProtocol;
}
