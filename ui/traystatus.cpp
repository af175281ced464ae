/*
 * Builds the tray's tooltip and icon from a DeviceStatus. trayStatus picks one of three levels,
 * checking the link before the alarms, and puts the program's name above one line of state that
 * names the first active alarm. That name comes from the UPS or inverter table, or from eventText
 * when the table has none. trayFace turns a level into an icon by drawing a round mark with a sign
 * over the program's icon, which is greyed first when there is no link. Texts are translated at
 * each call, so they follow the translators installed at that moment.
 */
#include "ui/traystatus.h"

#include "core/state/devicestate.h"
#include "core/state/events.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

namespace {
const char kProgramIcon[] = ":/images/vemlo.png";
// The mark covers the lower right of the icon, large enough to be seen at the tray's
// usual 16 to 24 pixels.
constexpr qreal kMarkShare = 0.55;
const QColor kAlarmMark(0xd3, 0x2f, 0x2f);
const QColor kNoLinkMark(0x61, 0x61, 0x61);

// The tray's texts belong with the window's, under its translation context.
QString windowText(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The names the window's header gives the UPS status bits and the inverter alarm slots
// (qml/pages/fields.js, which the tests hold these to), so the tray says what the header says.
const char *const kUpsConditionNames[] = {
    QT_TRANSLATE_NOOP("MainWindow", "System fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Rectifier fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Bus fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Battery fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Inverter fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Output fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Charger fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Fan fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Fuse fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Over temperature"),
    QT_TRANSLATE_NOOP("MainWindow", "Input fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Bypass fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Output overload"),
    QT_TRANSLATE_NOOP("MainWindow", "PV input fault"),
    QT_TRANSLATE_NOOP("MainWindow", "PV fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Battery voltage low"),
    QT_TRANSLATE_NOOP("MainWindow", "Battery depleted"),
    QT_TRANSLATE_NOOP("MainWindow", "Output off"),
    QT_TRANSLATE_NOOP("MainWindow", "Device shut down"),
    QT_TRANSLATE_NOOP("MainWindow", "On bypass"),
    QT_TRANSLATE_NOOP("MainWindow", "On battery"),
    QT_TRANSLATE_NOOP("MainWindow", "Closing output"),
    QT_TRANSLATE_NOOP("MainWindow", "Shutting down"),
    QT_TRANSLATE_NOOP("MainWindow", "Waiting for input"),
    QT_TRANSLATE_NOOP("MainWindow", "Delayed shutdown"),
    QT_TRANSLATE_NOOP("MainWindow", "Shutdown coming"),
    QT_TRANSLATE_NOOP("MainWindow", "Self-test running"),
    QT_TRANSLATE_NOOP("MainWindow", "Self-test failed"),
};
// Each name's position is the alarm index activeAlarms gives, so inserting or reordering an entry
// shifts every later index to the wrong name; this table has 26 entries and the UPS table has 28.
const char *const kInverterConditionNames[] = {
    QT_TRANSLATE_NOOP("MainWindow", "Input abnormal"),
    QT_TRANSLATE_NOOP("MainWindow", "Input voltage abnormal"),
    QT_TRANSLATE_NOOP("MainWindow", "Input frequency abnormal"),
    QT_TRANSLATE_NOOP("MainWindow", "Battery voltage low"),
    QT_TRANSLATE_NOOP("MainWindow", "Battery discharge ended"),
    QT_TRANSLATE_NOOP("MainWindow", "Battery voltage abnormal"),
    QT_TRANSLATE_NOOP("MainWindow", "System fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Bus voltage high"),
    QT_TRANSLATE_NOOP("MainWindow", "Inverter fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Inverter soft start timeout"),
    QT_TRANSLATE_NOOP("MainWindow", "Inverter over temperature"),
    QT_TRANSLATE_NOOP("MainWindow", "Inverter voltage high"),
    QT_TRANSLATE_NOOP("MainWindow", "Inverter voltage low"),
    QT_TRANSLATE_NOOP("MainWindow", "Output short circuit"),
    QT_TRANSLATE_NOOP("MainWindow", "Overload fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Overload timeout"),
    QT_TRANSLATE_NOOP("MainWindow", "System over temperature"),
    QT_TRANSLATE_NOOP("MainWindow", "Output over voltage"),
    QT_TRANSLATE_NOOP("MainWindow", "Output over current"),
    QT_TRANSLATE_NOOP("MainWindow", "PV voltage low"),
    QT_TRANSLATE_NOOP("MainWindow", "PV over voltage"),
    QT_TRANSLATE_NOOP("MainWindow", "Bus fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Battery fault"),
    QT_TRANSLATE_NOOP("MainWindow", "Reserved alarm 1"),
    QT_TRANSLATE_NOOP("MainWindow", "Reserved alarm 3"),
    QT_TRANSLATE_NOOP("MainWindow", "Reserved alarm 5"),
};

template <size_t N>
QString nameAt(const char *const (&names)[N], int index)
{
    // N is deduced from the array, so the bound follows the table; a negative or too-large index
    // gives an empty string, which alarmName treats as having no name.
    return index >= 0 && size_t(index) < N ? windowText(names[index]) : QString();
}

QString alarmName(const DeviceStatus &status, int index)
{
    // Example: index 28 on a UPS is past its 28 names, so the text falls back to eventText for
    // code 57.
    const QString name = status.inverter ? nameAt(kInverterConditionNames, index) : nameAt(kUpsConditionNames, index);
    // Code 2i + 1 is the condition of index i coming.
    return name.isEmpty() ? eventText(2 * index + 1, status.protocol) : name;
}

QImage greyed(const QImage &source)
{
    // Converting to ARGB32 lets each scan line be read as QRgb pixels whatever the source format;
    // the alpha is kept so transparent edges stay transparent.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return image;
}

// The image is taken by value, so painting on it detaches it from the caller's base image.
QPixmap marked(QImage image, const QColor &colour, const QString &sign)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Example: a 24-pixel icon gives a side of 13.2, so the mark spans 10.8 to 24 on both axes.
    const qreal side = image.width() * kMarkShare;
    const QRectF mark(image.width() - side, image.height() - side, side, side);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(colour);
    // The ellipse is inset by half of the 1.5-pixel pen, so its white outline stays inside the
    // image.
    painter.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
    QFont font = painter.font();
    font.setBold(true);
    // The sign is three quarters of the mark's side, 9 pixels for a side of 13.2, but never less
    // than 6.
    font.setPixelSize(qMax(6, int(side * 0.75)));
    painter.setFont(font);
    painter.drawText(mark, Qt::AlignCenter, sign);
    painter.end();
    return QPixmap::fromImage(image);
}
}

TrayStatus trayStatus(const DeviceStatus &status)
{
    const QString program = windowText(QT_TRANSLATE_NOOP("MainWindow", "Kestrava"));
    // The link is checked first, so alarms still listed while the link is lost or being set up
    // show as NoLink, not Alarm.
    if (status.comm != CommOk) {
        const QString link = status.comm == CommLost ? windowText(QT_TRANSLATE_NOOP("MainWindow", "No link to the device")) : windowText(QT_TRANSLATE_NOOP("MainWindow", "Connecting to the device"));
        return {TrayLevel::NoLink, program + QLatin1Char('\n') + link};
    }
    const QList<int> alarms = activeAlarms(status);
    if (alarms.isEmpty())
        return {TrayLevel::Normal, program + QLatin1Char('\n') + windowText(QT_TRANSLATE_NOOP("MainWindow", "Normal"))};
    const QString first = alarmName(status, alarms.first());
    // Example: with three active alarms the line reads "Alarm: <first>, and 2 more".
    const QString line = alarms.size() == 1 ? windowText(QT_TRANSLATE_NOOP("MainWindow", "Alarm: %1")).arg(first)
                                            : windowText(QT_TRANSLATE_NOOP("MainWindow", "Alarm: %1, and %2 more")).arg(first).arg(alarms.size() - 1);
    return {TrayLevel::Alarm, program + QLatin1Char('\n') + line};
}

QIcon trayFace(TrayLevel level)
{
    // The icon is loaded from the resources again on every call; nothing is cached between levels.
    const QImage base(QString::fromLatin1(kProgramIcon));
    switch (level) {
    case TrayLevel::Normal:
        return QIcon(QPixmap::fromImage(base));
    case TrayLevel::Alarm:
        return QIcon(marked(base, kAlarmMark, QStringLiteral("!")));
    case TrayLevel::NoLink:
        return QIcon(marked(greyed(base), kNoLinkMark, QStringLiteral("–")));
    }
    // Only a value outside the three named levels reaches here, and it gets an empty icon.
    return QIcon();
}
