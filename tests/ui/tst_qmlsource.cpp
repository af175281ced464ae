// The cache of compiled pages, as a start finds it: what of it is used, emptied or left as
// it stands. Another user's writes are the files and modes they would leave.
#include "ui/qmlsource.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
constexpr char kCacheVariable[] = "QML_DISK_CACHE_PATH";
constexpr char kNoCacheVariable[] = "QML_DISABLE_DISK_CACHE";

void write(const QString &path, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("compiled");
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}
} // namespace

class TestQmlSource : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        qunsetenv(kCacheVariable);
        qunsetenv(kNoCacheVariable);
    }

    // An open cache folder of the data folder's: its compiled pages go, what another user put
    // in it that is not the engine's is neither followed nor removed, and the cache is then
    // not used. A folder the user named is never emptied: with a file another user could
    // have written, it is not used.
    void openCache_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("used");
        QTest::newRow("data folder's, compiled pages only") << false << QString() << true;
        QTest::newRow("data folder's, a folder planted") << false << "folder" << false;
        QTest::newRow("data folder's, a link planted") << false << "link" << false;
        QTest::newRow("named, a group-writable file") << true << QString() << false;
    }
    void openCache()
    {
        QFETCH(bool, named);
        QFETCH(QString, planted);
        QFETCH(bool, used);
        if (::geteuid() != 0)
            QSKIP("plants another user's files: needs root");
        QTemporaryDir scratch;
        const QString data = scratch.filePath("Kestrava");
        const QString cache = named ? scratch.filePath("caches") : data + "/qmlcache";
        const QString elsewhere = scratch.filePath("elsewhere");
        QVERIFY(QDir().mkpath(cache) && QDir().mkpath(elsewhere));
        write(elsewhere + "/kept", 0600);
        write(cache + "/page.qmlc", named ? 0620 : 0666);
        if (!named)
            QCOMPARE(::chmod(QFile::encodeName(cache).constData(), 0777), 0);
        const QString entry = cache + "/planted";
        if (planted == "folder") {
            QVERIFY(QDir().mkdir(entry));
            write(entry + "/kept", 0600);
            QCOMPARE(::chown(QFile::encodeName(entry).constData(), kNobody, kNobody), 0);
        } else if (planted == "link") {
            QVERIFY(QFile::link(elsewhere, entry));
        }
        if (named)
            qputenv(kCacheVariable, QFile::encodeName(cache));

        useQmlCache(data);

        QCOMPARE(!qEnvironmentVariableIsSet(kNoCacheVariable), used);
        QVERIFY(QFileInfo::exists(elsewhere + "/kept"));
        if (planted == "folder")
            QVERIFY(QFileInfo::exists(entry + "/kept"));
        if (planted == "link")
            QVERIFY(QFileInfo(entry).isSymLink());
        QCOMPARE(QFileInfo::exists(cache + "/page.qmlc"), !used || named);
        // The user's own folder is left as they keep it; the data folder's is closed to others.
        struct stat left {};
        QCOMPARE(::stat(QFile::encodeName(named ? cache + "/page.qmlc" : cache).constData(), &left), 0);
        QCOMPARE(left.st_mode & 07777, named ? mode_t(0620) : mode_t(0700));
    }

    // A page compiled against another page keeps where that one's properties stood: once any
    // page (or the program) changed, the cache goes whole, or the unchanged page would write
    // into the wrong property. Unchanged, it is kept.
    void changedPagesEmptyTheCache()
    {
        QTemporaryDir scratch;
        const QString data = scratch.filePath("Kestrava");
        const QString cache = data + "/qmlcache";
        const QString pages = scratch.filePath("qml");
        QVERIFY(QDir().mkpath(cache) && QDir().mkpath(pages + "/pages"));
        write(pages + "/qmlmain.qml", 0600);
        write(pages + "/pages/SaveReply.qml", 0600);
        write(cache + "/page.qmlc", 0600);
        // Each as a start of the program, which names the cache to the engine.
        const auto start = [&] {
            qunsetenv(kCacheVariable);
            useQmlCache(data, pages + "/qmlmain.qml");
        };
        // Never stamped: whatever compiled it is unknown.
        start();
        QVERIFY(!qEnvironmentVariableIsSet(kNoCacheVariable));
        QVERIFY(!QFileInfo::exists(cache + "/page.qmlc"));

        write(cache + "/page.qmlc", 0600);
        start();
        QVERIFY(QFileInfo::exists(cache + "/page.qmlc"));

        // A page beside the one loaded changed, as an update leaves it.
        QFile page(pages + "/pages/SaveReply.qml");
        QVERIFY(page.open(QIODevice::Append));
        page.write(" and a property more");
        page.close();
        start();
        QVERIFY(!qEnvironmentVariableIsSet(kNoCacheVariable));
        QVERIFY(!QFileInfo::exists(cache + "/page.qmlc"));
        QCOMPARE(qgetenv(kCacheVariable), QFile::encodeName(cache));
    }
};

QTEST_GUILESS_MAIN(TestQmlSource)
#include "tst_qmlsource.moc"
