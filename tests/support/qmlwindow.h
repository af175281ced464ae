#pragma once
// Driving the program's window in the real QML engine from a test: finding items by object
// name, letting the QML run, turning pages, clicking as a user would, and recording what
// the engine warns about. GUI thread only; declarativeView must hold the window's view.
#include <QString>
#include <QStringList>
#include <QtMessageHandler>
#include <Qt>

class QObject;
class QQuickItem;

// Every warning and error while it lives, the program's own categories aside: a QML typo,
// a failed binding, a script error in a page or a text the Chinese catalogue lacks.
class QmlWarningRecorder
{
public:
    QmlWarningRecorder();
    ~QmlWarningRecorder();
    QmlWarningRecorder(const QmlWarningRecorder &) = delete;
    QmlWarningRecorder &operator=(const QmlWarningRecorder &) = delete;

    // Each one as "[category] text".
    QStringList messages() const;
    // The texts alone, one a line.
    QString text() const;

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message);
    struct Message
    {
        QString category, text;
    };
    static inline QList<Message> s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

// By object name through the visual tree, which also holds what repeaters and loaders made
// (those have no object parent to search).
QQuickItem *findVisualItem(QQuickItem *item, const QString &name);

// From the window's content item: popups live beside the root, in the overlay.
QQuickItem *findItem(const QString &name);

// Below the root item only, the overlay's popups left out.
QQuickItem *pageItem(const QString &name);

// Any object of that name below the root, a popup or a timer too. Pages built as they come
// into view belong to no object of the tree, only to the items' tree, so this searches the
// objects each item holds.
QObject *findObject(const QString &name);

// Lets the QML run: loaders, bindings, the replies of the requests a shown page sends; and,
// while the window is shown, waits until the view has laid out what that changed
// (waitForLayout). The view lays out on a timer of its own, a few milliseconds after a
// change: a few passes of the event loop take it in on a slow machine and miss it on a
// fast one.
void settle();

// Waits until nothing is left for the shown view to lay out; a layout still pending after
// a few seconds fails the test, with that said. Whatever reads a place, a size, whether an
// item is visible or has the keyboard, reads it after this, or reads a layout that may be
// the one from before the last change.
void waitForLayout();

// With this variable set to 1 in the environment, settle() holds the view's own timers
// while it lets the QML run, as a machine fast enough to be done before they are due
// would: a test that reads a layout settle() did not wait for fails so on any machine.
inline constexpr char kHoldViewTimersVariable[] = "KESTRAVA_TEST_HOLD_VIEW_TIMERS";

// Waits until the window has started: its content is in view and its first requests went
// out. That happens on a QML timer, which runs on the animation clock and so only after
// real time has passed, never within settle(): a page turned or a field typed in before
// then is shown, and filled with its settings, only later, over what the test set.
// False when it did not start within a few seconds.
bool waitForStart();

// Turns to the page once the window has started (waitForStart), and lets it show the
// replies to what it asks as it comes into view: a field set after this is not filled
// again by the page's own settings.
void showPage(const QString &page);

// A live page's refresh period, shortened so a test sees its next requests within a
// fraction of a second instead of the page's own seconds. The page is named as its object
// ("overviewPage"); false when there is none.
inline constexpr int kQuickRefreshMs = 100;
bool quickenRefresh(const QString &pageObject);
// Waits until the page (named as its object) has asked for its data `times` more times,
// then lets the replies be shown; false when it did not within a few seconds.
bool waitForRefreshes(const QString &pageObject, int times = 2);

// A key pressed and released on the program's window, as from the keyboard (the window
// made active first), and the QML let run.
void sendKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The item that has the keyboard now, once the view is laid out.
QQuickItem *focusedItem();

// Wholly within the visible frame of `frame` (a page, a scrolled view), top to bottom,
// once the view is laid out.
bool inView(QQuickItem *item, QQuickItem *frame);

// Clicks the page item of that name (the first found below `within` when given) as a user
// can: false when it is missing, disabled or hidden.
bool click(const QString &name, const QString &within = QString());

// What a person sees, kept with the build for a look: artifacts/pages/NAME.png.
void savePageShot(const QString &name);
