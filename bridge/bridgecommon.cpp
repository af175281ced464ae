#include "bridge/bridgecommon.h"

#include "core/filefaults.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/protocolcode.h"
#include "core/settings.h"
#include "core/translation.h"

#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWidget>
#include <QReadLocker>

#include <cstdio>

QString bridgeProtocol()
{
    QReadLocker locker(&settingsLock);
    return deviceSettings.comProtocol;
}

bool bridgeInverterActive()
{
    return deviceFamily(bridgeProtocol()) == DeviceFamily::Inverter;
}

QQuickItem *findViewItem(const QString &objectName)
{
    if (!declarativeView)
        return nullptr;
    QQuickItem *root = declarativeView->rootObject();
    if (!root)
        return nullptr;
    return root->findChild<QQuickItem *>(objectName);
}

namespace {
// After the reason param.ini refused a set: %2, the table, %3, param.ini.
const char kTableNotPutBackText[] = QT_TRANSLATE_NOOP(
    "QObject", "%1; %2 could not be put back and holds the new settings, which the next start loads with the "
               "previous ones of %3");

// The table file as it stood before a set replaced it, kept under a second name
// (keepSecondName) until the set is stored.
class TableBefore
{
public:
    explicit TableBefore(const QString &path) : m_path(path), m_kept(path + QStringLiteral(".before")) {}
    TableBefore(const TableBefore &) = delete;
    TableBefore &operator=(const TableBefore &) = delete;
    ~TableBefore()
    {
        if (m_taken)
            QFile::remove(m_kept);
    }

    bool take(QString *failure)
    {
        // One a crash left behind.
        QFile::remove(m_kept);
        m_existed = QFileInfo::exists(m_path);
        if (m_existed && !keepSecondName(m_path, m_kept)) {
            const FileFailure why = diagnoseWriteFailure(m_path, QString());
            qCWarning(lcBridge).noquote() << "settings not saved to" << m_path
                                          << ": the file as it stands could not be kept aside first:"
                                          << fileFailureText(why, QString());
            if (failure)
                *failure = fileFailureText(why, currentLang());
            return false;
        }
        m_taken = m_existed;
        return true;
    }

    // A rename (or, for a table that had no file, a removal): it takes no room either.
    bool putBack()
    {
        if (!m_existed)
            return QFile::remove(m_path) || !QFileInfo::exists(m_path);
        if (std::rename(QFile::encodeName(m_kept).constData(), QFile::encodeName(m_path).constData()) != 0)
            return false;
        m_taken = false;
        return true;
    }

private:
    QString m_path;
    QString m_kept;
    bool m_existed = false;
    bool m_taken = false;
};
} // namespace

bool storeSettingsSet(const ParamKeys &keys, const TableStore &table, QString *failure)
{
    if (!table.write)
        return writeParamKeys(keys, failure);
    // The table goes first: of the two it is the larger write, the one a nearly full disk
    // refuses, and the one that can be put back without room once param.ini refuses.
    TableBefore before(table.path);
    if (!before.take(failure) || !table.write(failure))
        return false;
    if (writeParamKeys(keys, failure))
        return true;
    if (!before.putBack()) {
        const QString tableName = QFileInfo(table.path).fileName();
        qCWarning(lcBridge).noquote() << table.path << "could not be put back after param.ini refused a save:"
                                      << "it holds the new settings, param.ini and memory the previous ones";
        if (failure)
            *failure = ThreadTranslator(currentLang())
                           .translate("QObject", kTableNotPutBackText)
                           .arg(*failure, tableName, QFileInfo(appPaths.paramIniPath).fileName());
    }
    return false;
}
