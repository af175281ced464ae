// The serial line settings as "param.ini" holds them (codes "1", "2", ...) turned into
// rates, data bits, parity and stop bits, and whether a port setting names a port.
#include "core/settings/portcodes.h"

bool portChosen(const QString &name)
{
    return !name.trimmed().isEmpty() && name != QLatin1String(kNoPortName);
}

bool portsClash(const QString &devicePort, const QString &modemPort)
{
    return portChosen(devicePort) && devicePort == modemPort;
}

int devicePortBaud(const QString &code)
{
    // The codes are matched as texts, like the other line codes: "04" or " 4" is no
    // code of the table and opens at the fallback rate.
    static const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400};
    if (code.size() == 1 && code[0] >= QLatin1Char('1') && code[0] <= QLatin1Char('6'))
        return rates[code[0].unicode() - '1'];
    return 115200;
}

int modemPortBaud(const QString &code)
{
    static const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 115200};
    if (code.size() == 1 && code[0] >= QLatin1Char('1') && code[0] <= QLatin1Char('7'))
        return rates[code[0].unicode() - '1'];
    return 9600;
}

int portDataBits(const QString &code, int otherwise)
{
    if (code == QLatin1String("1"))
        return 6;
    if (code == QLatin1String("2"))
        return 7;
    if (code == QLatin1String("3"))
        return 8;
    return otherwise;
}

char portParity(const QString &code, char otherwise)
{
    if (code == QLatin1String("1"))
        return 'N';
    if (code == QLatin1String("2"))
        return 'O';
    if (code == QLatin1String("3"))
        return 'E';
    return otherwise;
}

int portStopBits(const QString &code, int otherwise)
{
    if (code == QLatin1String("1"))
        return 1;
    if (code == QLatin1String("2"))
        return 2;
    return otherwise;
}
