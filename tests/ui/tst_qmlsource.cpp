// The cache of compiled pages, as a start finds it: what of it is used, emptied or left as
// it stands. Another user's writes are the files and modes they would leave.
#include "ui/qmlsource.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
constexpr char kCacheVariable[] = "QML_DISK_CACHE_PATH";
constexpr char kNoCacheVariable[] = "QML_DISABLE_DISK_CACHE";
// Where the child of a test finds its pages and their cache.
constexpr char kChildPages[] = "KESTRAVA_TEST_PAGES";
constexpr char kChildCache[] = "KESTRAVA_TEST_PAGE_CACHE";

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

    // A pipe where the stamp stands, or its draft, would hold every start (SIGTERM too) in its
    // open: neither is opened to wait on, nor followed, nor removed, and the cache is not used.
    void pipeInTheStampsPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("stamp") << "pages.stamp";
        QTest::newRow("draft of the stamp") << "pages.stamp.new";
    }
    void pipeInTheStampsPlace()
    {
        QFETCH(QString, name);
        QTemporaryDir scratch;
        const QString data = scratch.filePath("Kestrava");
        const QString cache = data + "/qmlcache";
        QVERIFY(QDir().mkpath(cache));
        const QString pipe = cache + "/" + name;
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the compiled user interface is not kept:.*is not a "
                                                              "regular file"));

        useQmlCache(data);

        QVERIFY(qEnvironmentVariableIsSet(kNoCacheVariable));
        struct stat left {};
        QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &left), 0);
        QVERIFY(S_ISFIFO(left.st_mode));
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

    // The same through the real engine, one start a process as the program's: a page with an
    // alias into another is compiled, then the other gains properties before the aliased one
    // and the first is left as it was. Its compiled form would write the alias into the new
    // string property (the program crashed so); kept current, the cache has it compiled afresh.
    void aliasIntoAChangedPage()
    {
        QTemporaryDir scratch;
        const QString pages = scratch.filePath("qml");
        QVERIFY(QDir().mkpath(pages));
        const auto writePage = [&](const QString &name, const QByteArray &text) {
            QFile file(pages + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        };
        writePage("Reply.qml", "import QtQml\nQtObject { property string failure: \"\"; property bool saving: false }\n");
        writePage("Main.qml", "import QtQml\nQtObject {\n    property alias saving: reply.saving\n"
                              "    property QtObject held: Reply { id: reply }\n}\n");
        const auto start = [&] {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kChildPages, pages);
            env.insert(kChildCache, scratch.filePath("qmlcache"));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {"startWithPages"});
            return child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        };
        QVERIFY(start());
        QVERIFY(!QDir(scratch.filePath("qmlcache")).entryList({"*.qmlc"}, QDir::Files).isEmpty());
        // Later, as an update leaves it, and the page that uses it untouched: the file's
        // time is moved on, as a file system that keeps whole seconds may not do by itself.
        const QDateTime firstWritten = QFileInfo(pages + "/Reply.qml").lastModified();
        writePage("Reply.qml", "import QtQml\nQtObject { property string failure: \"\"; property string warning: \"\"\n"
                               "    property string text: failure + warning; property bool saving: false }\n");
        QFile updated(pages + "/Reply.qml");
        QVERIFY(updated.open(QIODevice::ReadWrite)
                && updated.setFileTime(firstWritten.addSecs(1), QFileDevice::FileModificationTime));
        QVERIFY(start());
    }

    // The child of aliasIntoAChangedPage: a start with its pages. The engine reads where its
    // cache is once per process, at the first page it compiles.
    void startWithPages()
    {
        const QString pages = qEnvironmentVariable(kChildPages);
        if (pages.isEmpty())
            QSKIP("run by aliasIntoAChangedPage");
        const QString cache = qEnvironmentVariable(kChildCache);
        QVERIFY(keepQmlCacheCurrent(cache, {pages}));
        qputenv(kCacheVariable, QFile::encodeName(cache));
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl::fromLocalFile(pages + "/Main.qml"));
        std::unique_ptr<QObject> main(component.create());
        QVERIFY2(main, qPrintable(component.errorString()));
        QVERIFY(main->setProperty("saving", true));
        QObject *reply = main->property("held").value<QObject *>();
        QVERIFY(reply);
        QCOMPARE(reply->property("saving").toBool(), true);
        QCOMPARE(reply->property("failure").toString(), QString());
    }
};

QTEST_GUILESS_MAIN(TestQmlSource)
#include "tst_qmlsource.moc"
