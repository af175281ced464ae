// Arbitrary bytes as "param.ini": the start-up check and the four loaders must take
// anything a damaged disk or a hand edit leaves there without crashing, and what they
// load must be usable by the port settings that read it next. A save over such a file
// writes what Qt's INI writer would write there (when the file holds no stream data, which
// the start-up check keeps from Qt's reader, and nothing Qt's writer loses), and holds the
// value saved.
//
// Input: the whole file.
#include "core/files/paths.h"
#include "core/settings/inivalues.h"
#include "core/settings/iniwrite.h"
#include "core/settings/paramcheck.h"
#include "core/settings/portcodes.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
// Every run writes the same file; a fresh folder per input would cost more than the
// loaders.
QTemporaryDir *dataLocation = nullptr;

// What Qt's INI writer leaves in a file that held content once senderAccount is set in it.
// A name of its own for each input: the writer's cache of a file takes one of the same
// size and time for unchanged.
QByteArray qtWriterResult(const QByteArray &content, const QString &senderAccount)
{
    static int inputs = 0;
    const QString path = dataLocation->filePath(QStringLiteral("qt%1.ini").arg(++inputs));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("senderAccount"), senderAccount);
    }
    QFile file(path);
    check(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.remove();
    return written;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    dataLocation = makeScratchFolder();
    initAppPaths(dataLocation->path(), dataLocation->path());
    check(QDir().mkpath(appPaths.paramDir));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(appPaths.paramIniPath);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    loadAllSettings();
    // Whatever the start-up check left for the reader holds nothing it takes for stream data.
    {
        QFile file(appPaths.paramIniPath);
        check(file.open(QIODevice::ReadOnly));
        const QList<IniEntry> entries = iniEntries(file.readAll());
        const bool streamLeft = std::any_of(entries.begin(), entries.end(),
                                            [](const IniEntry &e) { return readsAsStreamData(e); });
        check(!streamLeft || takeParamIniTrouble().unsaved);
    }

    (void)devicePortBaud(systemSettings.dev_boudrate);
    (void)modemPortBaud(systemSettings.msg_boudrate);
    const int dataBits = portDataBits(systemSettings.dev_databit);
    check(dataBits >= 6 && dataBits <= 8);
    const char parity = portParity(systemSettings.dev_checkbit);
    check(parity == 'N' || parity == 'O' || parity == 'E');
    const int stopBits = portStopBits(systemSettings.dev_stopbit);
    check(stopBits == 1 || stopBits == 2);
    (void)genTablesFor(deviceSettings.comProtocol);

    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString saved = QStringLiteral(" a, \"b\" \\ ;c=@ ");
    const QByteArray written = iniWithValues(content, {{"senderAccount", saved}});
    check(iniTopLevelText(written, QStringLiteral("senderAccount")) == saved);
    const QList<IniEntry> entries = iniEntries(content);
    // Qt's writer leaves a U+FEFF or a lone surrogate where its reader loses it; ours escapes it.
    const auto qtKeeps = [](const IniEntry &e) {
        return std::none_of(e.value.items.begin(), e.value.items.end(), [](const QString &item) {
            return item.contains(QChar(0xFEFF)) || !item.isValidUtf16();
        });
    };
    if (std::all_of(entries.begin(), entries.end(), [&](const IniEntry &e) { return !readsAsStreamData(e) && qtKeeps(e); }))
        check(written == qtWriterResult(content, saved));
    return 0;
}
