#pragma once
// The serial line settings as "param.ini" holds them (codes "1", "2", ...) and the port
// names: what the device and SMS threads open their ports with, and what the pages check a
// choice of port against. Stateless; any thread.
#include <QString>

// The port setting's name for no port at all, the default of both port settings.
inline constexpr const char *kNoPortName = "None";
// Whether a port setting names a port: neither blank nor kNoPortName.
bool portChosen(const QString &name);
// Whether the device and the modem would share one port; two settings without a port
// share nothing.
bool portsClash(const QString &devicePort, const QString &modemPort);

// Port codes as stored in "param.ini", matched as texts ("04" or " 4" is no code).
// Device port: "1".."6" 1200..38400, any other 115200. Modem port: "1".."7"
// 1200..115200; any other code falls back to 9600.
int devicePortBaud(const QString &code);
int modemPortBaud(const QString &code);
// "1" 6, "2" 7, "3" 8; any other code gives `otherwise`.
int portDataBits(const QString &code, int otherwise = 8);
// 'N', 'O' or 'E' for "1", "2", "3"; any other code gives `otherwise`.
char portParity(const QString &code, char otherwise = 'N');
// "1" one, "2" two; any other code gives `otherwise`.
int portStopBits(const QString &code, int otherwise = 1);
