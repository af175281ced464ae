// Every page at every size the window accepts, in both languages, in the real window with
// the program's own qml/ file: each field and button lies where the user can see it or
// scroll to it, inside its own card, under no other card or control and not cut short.
#include "ui/mainwindow.h"

#include "core/base/dialogs.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "tests/bridge/bridgefixture.h"
#include "tests/support/qmlwindow.h"
#include "tests/support/recordingdialogs.h"
#include "tests/support/testenv.h"

#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace {
const QString kProgramQml = QStringLiteral(KESTRAVA_SOURCE_DIR "/qml/qmlmain.qml");
// Overlaps and overhangs of less than this are antialiasing, not a covered control.
constexpr qreal kTolerance = 1.0;

// Every page as the side menu lists it, with its object.
const char *const kPages[][2] = {
    {"overview", "overviewPage"}, {"output", "outputPage"},       {"bypass", "bypassPage"},
    {"battery", "batteryPage"},   {"ac", "acPage"},               {"pv", "pvPage"},
    {"device", "devicePage"},     {"other", "otherPage"},         {"warnings", "warningsPage"},
    {"history", "historyPage"},   {"charts", "chartsPage"},       {"system", "systemPage"},
    {"email", "emailPage"},       {"sms", "smsPage"},             {"devsettings", "deviceSettingsPage"},
    {"controls", "controlsPage"}, {"schedule", "schedulePage"},   {"archive", "archivePage"},
};

// What the user types in or clicks: a field, a button, a choice, a check box.
bool isControl(const QQuickItem *item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")
        || item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")
        || item->inherits("QQuickSpinBox");
}

// A button or a choice shows its whole text only at its own width or more.
bool showsItsText(const QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox");
}

bool isCard(const QQuickItem *item)
{
    return QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("Card_QMLTYPE"));
}

QString describe(const QQuickItem *item)
{
    QString name = item->objectName();
    if (name.isEmpty()) {
        const QVariant text = item->property("text");
        const QVariant title = item->property("title");
        name = text.isValid() ? QLatin1Char('"') + text.toString() + QLatin1Char('"')
             : title.isValid() ? QStringLiteral("card \"%1\"").arg(title.toString())
                               : QString::fromLatin1(item->metaObject()->className());
    }
    return name;
}

QRectF rectIn(const QQuickItem *item, const QQuickItem *frame)
{
    return item->mapRectToItem(frame, QRectF(0, 0, item->width(), item->height()));
}

QString rectString(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool overlaps(const QRectF &a, const QRectF &b)
{
    const QRectF both = a.intersected(b);
    return both.width() > kTolerance && both.height() > kTolerance;
}

bool holds(const QRectF &outer, const QRectF &inner)
{
    return inner.left() >= outer.left() - kTolerance && inner.top() >= outer.top() - kTolerance
        && inner.right() <= outer.right() + kTolerance && inner.bottom() <= outer.bottom() + kTolerance;
}

// The visible controls and cards below `item`; what a control holds (a choice's own text
// field) is part of it.
void collect(QQuickItem *item, QList<QQuickItem *> &controls, QList<QQuickItem *> &cards, QList<QQuickItem *> &texts)
{
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0 || child->width() <= 0 || child->height() <= 0)
            continue;
        if (isControl(child)) {
            controls << child;
            continue;
        }
        if (isCard(child))
            cards << child;
        if (child->inherits("QQuickText") && !child->property("text").toString().isEmpty())
            texts << child;
        collect(child, controls, cards, texts);
    }
}

// Where a text is drawn: its laid-out lines, which may run past the item's own box.
QRectF drawnRect(const QQuickItem *text, const QQuickItem *frame)
{
    const qreal width = std::max(text->width(), text->property("contentWidth").toReal());
    const qreal height = std::max(text->height(), text->property("contentHeight").toReal());
    return text->mapRectToItem(frame, QRectF(0, 0, width, height));
}

// What is wrong with where an item is drawn (`at`, in the page's content): beyond what the
// page scrolls over, over the border of its own card, under another card.
QStringList placeFaults(const QQuickItem *item, const QRectF &at, const QRectF &reachable,
                        const QList<QQuickItem *> &cards, const QQuickItem *content)
{
    QStringList faults;
    const QString name = describe(item);
    if (!holds(reachable, at))
        faults << QStringLiteral("%1 at %2 lies outside what the page scrolls over (%3x%4)")
                      .arg(name, rectString(at)).arg(reachable.width()).arg(reachable.height());
    for (const QQuickItem *card : cards) {
        const QRectF cardAt = rectIn(card, content);
        if (card->isAncestorOf(item)) {
            if (!holds(cardAt, at))
                faults << QStringLiteral("%1 runs over the border of its %2 (%3 in %4)")
                              .arg(name, describe(card), rectString(at), rectString(cardAt));
        } else if (overlaps(cardAt, at)) {
            faults << QStringLiteral("%1 lies under %2").arg(name, describe(card));
        }
    }
    return faults;
}

// What is wrong with where the page puts its controls and texts, one line each; empty when
// every one can be seen and reached.
QStringList misplacedControls(const QString &pageObject)
{
    QStringList faults;
    QQuickItem *view = pageItem(pageObject + QStringLiteral("_view"));
    if (!view)
        return {QStringLiteral("no view of %1").arg(pageObject)};
    QQuickItem *content = view->property("contentItem").value<QQuickItem *>();
    // All the page can be scrolled over: its content, however wide and tall.
    const QRectF reachable(0, 0, view->property("contentWidth").toReal(), view->property("contentHeight").toReal());
    QList<QQuickItem *> controls, cards, texts;
    collect(content, controls, cards, texts);
    // A label or a figure is read whole, or cut short with a mark.
    for (const QQuickItem *text : std::as_const(texts))
        faults << placeFaults(text, drawnRect(text, content), reachable, cards, content);
    for (const QQuickItem *control : std::as_const(controls)) {
        const QRectF at = rectIn(control, content);
        faults << placeFaults(control, at, reachable, cards, content);
        if (showsItsText(control)) {
            const qreal needed = control->property("implicitContentWidth").toReal()
                               + control->property("leftPadding").toReal() + control->property("rightPadding").toReal();
            if (control->width() < needed - kTolerance)
                faults << QStringLiteral("%1 is cut to %2 of its %3 px").arg(describe(control)).arg(control->width()).arg(needed);
        }
        for (const QQuickItem *other : std::as_const(controls)) {
            if (other < control && overlaps(rectIn(other, content), at))
                faults << QStringLiteral("%1 and %2 cover each other").arg(describe(control), describe(other));
        }
    }
    return faults;
}

// Once the layouts have placed everything the last change moved.
bool laidOut()
{
    return QQuickTest::qWaitForPolish(declarativeView->quickWindow());
}
} // namespace

class TestPageLayout : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyControlCanBeReached_data();
    void everyControlCanBeReached();

private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<MainWindow> window;
    RecordingDialogs answers;
};

void TestPageLayout::init()
{
    env = std::make_unique<TestEnv>();
    loadAllSettings();
    answers = RecordingDialogs();
    answers.boxAnswer = RecordingDialogs::Close;
    setDialogs(&answers);
}

void TestPageLayout::cleanup()
{
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setDialogs(nullptr);
    env.reset();
}

void TestPageLayout::everyControlCanBeReached_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol"); // "0" a three-phase UPS, "3" an inverter
    // The window's minimum, small screens, a 1024 x 600 screen under a panel, its default.
    const QSize sizes[] = {{720, 420}, {800, 568}, {980, 568}, {1024, 600}, {980, 680}};
    for (const QSize size : sizes) {
        for (const auto &[lang, language] : {std::pair{"1", "English"}, std::pair{"0", "Chinese"}}) {
            const QByteArray tag = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
            QTest::newRow(tag + ", " + language) << size << lang << "0";
            QTest::newRow(tag + ", " + language + ", inverter") << size << lang << "3";
        }
    }
}

void TestPageLayout::everyControlCanBeReached()
{
    QFETCH(QSize, size);
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    fillDeviceState();
    {
        // Figures as wide as a device can report them: three phases, and counters read as
        // all ones, each marked as implausible.
        QWriteLocker l(&upsInfo.lock);
        for (QString &value : upsInfo.values)
            value = QStringLiteral("42937.3/42937.3/42937.3");
        for (QString &value : inverterInfo.values)
            value = QStringLiteral("429373272.7");
        upsInfo.deviceName = QStringLiteral("Three-phase online UPS 30 kVA");
    }
    setDeviceState(protocol, allMasks(), CommOk);
    for (int i = 0; i < 3; ++i)
        addEventRecord(EventItem{QDateTime::currentDateTime(), 1});
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
        emailSettings.mailRecipients = {QStringLiteral("operations.manager@example.com"), QStringLiteral("night@example.com")};
        emailSettings.mailEventFlags = {QStringLiteral("4294967295"), QStringLiteral("1")};
        smsSettings.smsPhones = {QStringLiteral("+8613800138000"), QStringLiteral("+441234567890")};
        smsSettings.smsEventFlags = {QStringLiteral("4294967295"), QStringLiteral("1")};
    }
    // A layout that feeds on its own size warns of a binding loop.
    QmlWarningRecorder warnings;
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(waitForStart());
    window->resize(size);
    QTRY_COMPARE(window->size(), size);

    const QString sizeTag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    const bool shot = protocol == QLatin1String("0")
        && (size == QSize(980, 680) || size == QSize(1024, 600) || size == QSize(720, 420));
    QStringList faults;
    for (const auto &[name, object] : kPages) {
        showPage(QLatin1String(name));
        QVERIFY(laidOut());
        for (const QString &fault : misplacedControls(QLatin1String(object)))
            faults << QStringLiteral("%1: %2").arg(QLatin1String(name), fault);
        if (!shot)
            continue;
        const QString shotName = QStringLiteral("layout-%1-%2-%3").arg(QLatin1String(name), sizeTag, lang == "0" ? "zh" : "en");
        savePageShot(shotName);
        // And its end, where it goes on below the window.
        QQuickItem *page = pageItem(QLatin1String(object));
        if (page->property("scrolls").toBool()) {
            QVERIFY(QMetaObject::invokeMethod(page, "scrollKey", Q_ARG(QVariant, int(Qt::Key_End))));
            QVERIFY(laidOut());
            savePageShot(shotName + QStringLiteral("-end"));
            QVERIFY(QMetaObject::invokeMethod(page, "scrollKey", Q_ARG(QVariant, int(Qt::Key_Home))));
        }
    }

    // The header: the device's state at a glance leaves the family's name whole.
    QQuickItem *familyName = findItem(QStringLiteral("headerFamily"));
    QQuickItem *pill = findItem(QStringLiteral("headerStatus"));
    QVERIFY(familyName && pill);
    auto *root = qobject_cast<QQuickItem *>(declarativeView->rootObject());
    if (pill->isVisible() && overlaps(rectIn(familyName, root), rectIn(pill, root)))
        faults << QStringLiteral("header: the status covers the family's name");
    // Each on a line of its own: a long message would be cut.
    for (const QString &fault : std::as_const(faults))
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 controls cannot be seen or reached").arg(faults.size())));
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestPageLayout)
#include "tst_pagelayout.moc"
