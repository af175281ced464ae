#include "tests/support/qmlwindow.h"

#include "core/files/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

QmlWarningRecorder::QmlWarningRecorder()
{
    s_messages.clear();
    s_previous = qInstallMessageHandler(&QmlWarningRecorder::record);
}

QmlWarningRecorder::~QmlWarningRecorder()
{
    qInstallMessageHandler(s_previous);
}

QStringList QmlWarningRecorder::messages() const
{
    QStringList out;
    for (const Message &m : s_messages)
        out << QStringLiteral("[%1] %2").arg(m.category, m.text);
    return out;
}

QString QmlWarningRecorder::text() const
{
    QStringList out;
    for (const Message &m : s_messages)
        out << m.text;
    return out.join(QLatin1Char('\n'));
}

void QmlWarningRecorder::record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray category(context.category ? context.category : "");
    if (type != QtDebugMsg && type != QtInfoMsg && !category.startsWith("kestrava."))
        s_messages << Message{QString::fromLatin1(category), message};
    s_previous(type, context, message);
}

QQuickItem *findVisualItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findVisualItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *findItem(const QString &name)
{
    return findVisualItem(declarativeView->quickWindow()->contentItem(), name);
}

QQuickItem *pageItem(const QString &name)
{
    return findVisualItem(qobject_cast<QQuickItem *>(declarativeView->rootObject()), name);
}

namespace {
QObject *findHeldObject(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (QObject *found = item->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem *child : item->childItems()) {
        if (QObject *found = findHeldObject(child, name))
            return found;
    }
    return nullptr;
}
} // namespace

QObject *findObject(const QString &name)
{
    auto *root = qobject_cast<QQuickItem *>(declarativeView->rootObject());
    if (QObject *found = root ? root->findChild<QObject *>(name) : nullptr)
        return found;
    return findHeldObject(root, name);
}

namespace {
// A layout takes milliseconds; a few seconds is a view that never settles (a binding loop
// through a size, an item that asks to be laid out again at every layout).
constexpr int kLayoutTimeoutMs = 5000;
// Rounds of letting the QML run and laying out in one settle(): a layout can start
// requests whose replies change the page again.
constexpr int kSettleRounds = 3;

// The window the view lays out in, while the view is shown (hidden or minimised, it lays
// out nothing until it is shown again).
QQuickWindow *shownViewWindow()
{
    if (!declarativeView || !declarativeView->isVisible() || declarativeView->size().isEmpty())
        return nullptr;
    return declarativeView->quickWindow();
}

// Eats the timer events of the view while it is installed: its layout and rendering wait.
class ViewTimerHold : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }
};

void letQmlRun()
{
    static const bool hold = qEnvironmentVariableIntValue(kHoldViewTimersVariable) == 1;
    ViewTimerHold holder;
    const QPointer<QQuickWidget> view = hold ? declarativeView : nullptr;
    if (view)
        view->installEventFilter(&holder);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (view)
        view->removeEventFilter(&holder);
}
} // namespace

void waitForLayout()
{
    QQuickWindow *window = shownViewWindow();
    if (!window || !QQuickTest::qIsPolishScheduled(window))
        return;
    if (!QQuickTest::qWaitForPolish(window, kLayoutTimeoutMs))
        QTest::qFail(qPrintable(QStringLiteral("the view still had a layout to do after %1 ms: whatever "
                                               "is read of its places, sizes or focus is stale")
                                    .arg(kLayoutTimeoutMs)),
                     __FILE__, __LINE__);
}

void settle()
{
    for (int round = 0; round < kSettleRounds; ++round) {
        letQmlRun();
        QQuickWindow *window = shownViewWindow();
        if (!window || !QQuickTest::qIsPolishScheduled(window))
            return;
        waitForLayout();
    }
}

bool quickenRefresh(const QString &pageObject)
{
    QQuickItem *page = pageItem(pageObject);
    if (!page || !page->setProperty("interval", kQuickRefreshMs))
        return false;
    // A page that follows the device refreshes on its slower period too.
    if (page->property("followsDevice").toBool())
        page->setProperty("slowInterval", kQuickRefreshMs);
    return true;
}

bool waitForRefreshes(const QString &pageObject, int times)
{
    QSignalSpy refreshes(pageItem(pageObject), SIGNAL(refresh()));
    if (!refreshes.isValid() || !QTest::qWaitFor([&] { return refreshes.count() >= times; }))
        return false;
    settle();
    return true;
}

bool waitForStart()
{
    QObject *root = declarativeView->rootObject();
    if (!root || !QTest::qWaitFor([root] { return root->property("started").toBool(); }))
        return false;
    settle();
    return true;
}

void showPage(const QString &page)
{
    if (!waitForStart())
        qWarning("the program's window did not start: the page %s may be filled later", qPrintable(page));
    declarativeView->rootObject()->setProperty("page", page);
    settle();
}

void sendKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Through the window system to the program's window, as from the keyboard: window-wide
    // shortcuts see the key before the focused item does, and a field that takes the key
    // keeps it from the items above it.
    QWidget *top = declarativeView->window();
    if (!top->isActiveWindow()) {
        top->activateWindow();
        if (!QTest::qWaitForWindowActive(top))
            qWarning("the program's window did not become active: the key may go nowhere");
    }
    if (!declarativeView->hasFocus())
        declarativeView->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(top->windowHandle(), Qt::Key(key), modifiers);
    settle();
}

QQuickItem *focusedItem()
{
    waitForLayout();
    return declarativeView->quickWindow()->activeFocusItem();
}

bool inView(QQuickItem *item, QQuickItem *frame)
{
    waitForLayout();
    const QRectF shown = item->mapRectToItem(frame, QRectF(0, 0, item->width(), item->height()));
    return shown.top() >= -0.5 && shown.bottom() <= frame->height() + 0.5;
}

bool click(const QString &name, const QString &within)
{
    waitForLayout();
    QQuickItem *i = within.isEmpty() ? pageItem(name) : findVisualItem(pageItem(within), name);
    if (!i || !i->isEnabled() || !i->isVisible())
        return false;
    QMetaObject::invokeMethod(i, "clicked");
    settle();
    return true;
}

namespace {
// Writing a PNG takes tens of ms, far more than grabbing the frame, and a test takes hundreds
// of shots: a few threads of their own write them beside the test, every one before it
// ends. Standard threads and locks, whose hand-over ThreadSanitizer sees (Qt's own are not
// built for it).
class ShotWriters
{
public:
    static ShotWriters &instance()
    {
        static ShotWriters *writers = [] {
            auto *w = new ShotWriters;
            qAddPostRoutine([] { instance().finish(); });
            return w;
        }();
        return *writers;
    }

    void write(const QImage &frame, const QString &path)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(frame, path);
            if (m_threads.empty()) {
                for (int i = 0; i < kThreads; ++i)
                    m_threads.emplace_back([this] { run(); });
            }
        }
        m_wake.notify_one();
    }

    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finishing = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    static constexpr int kThreads = 4;

    void run()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_finishing; });
            if (m_queue.empty())
                return;
            const auto [frame, path] = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            if (!frame.save(path))
                qWarning("the picture %s was not written", qPrintable(path));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<QImage, QString>> m_queue; // guarded by m_mutex
    bool m_finishing = false;                       // guarded by m_mutex
    std::vector<std::thread> m_threads;             // started under m_mutex; joined by finish()
};
} // namespace

void savePageShot(const QString &name)
{
    const QString folder = QStringLiteral(KESTRAVA_BINARY_DIR "/artifacts/pages");
    QDir().mkpath(folder);
    waitForLayout();
    ShotWriters::instance().write(declarativeView->grabFramebuffer(),
                                  folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
