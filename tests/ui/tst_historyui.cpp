// The History and Charts pages in the real window with the program's own qml/ file and
// real history files: every kind and chart in both languages (with screenshots), paging,
// headings in words with the time and event kept in view, Clear that asks first, Save as
// CSV through the dialog seam, a bar for every day, month and year, and round axis steps.
#include "ui/mainwindow.h"

#include "bridge/qmlobject.h"
#include "history/historybrowser.h"
#include "history/historyio.h"
#include "history/historyshared.h"

#include "core/base/dialogs.h"
#include "core/base/translation.h"
#include "core/files/historyfiles.h"
#include "core/files/paths.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "tests/bridge/historyfixture.h"
#include "tests/support/qmlwindow.h"
#include "tests/support/quicktry.h"
#include "tests/support/recordingdialogs.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/testenv.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace {
// An object made from QML text that stands among the pages, so that it imports their
// scripts as they do; null, with the engine's words in the log, when it does not build.
std::unique_ptr<QObject> pagesScriptProbe(QQmlEngine &engine, const char *body)
{
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQml\n") + body,
                      QUrl::fromLocalFile(QStringLiteral(KESTRAVA_SOURCE_DIR "/qml/pages/probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    if (!probe)
        qWarning().noquote() << component.errorString();
    return probe;
}

const QString kProgramQml = QStringLiteral(KESTRAVA_SOURCE_DIR "/qml/qmlmain.qml");
const QDate kDay(2026, 1, 15);

// A row per language of the program: "1" English, "0" Chinese.
void addLanguageRows()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("English") << "1";
    QTest::newRow("Chinese") << "0";
}

void setLang(const QString &lang)
{
    {
        QWriteLocker l(&settingsLock);
        systemSettings.lang = lang;
    }
    initEventTexts();
}

QVariant prop(const QString &itemName, const char *property)
{
    waitForLayout(); // a size or whether it is visible
    QQuickItem *i = pageItem(itemName);
    return i ? i->property(property) : QVariant();
}

QStringList firstCells(const QString &pageName)
{
    QStringList out;
    for (const QVariant &row : prop(pageName, "rows").toList())
        out << row.toList().value(0).toString();
    return out;
}

// A day of the three-phase UPS with every kind of history: a curve with a missed save,
// 25 snapshots, a month of days, a year of months, years, 12 events and 3 SMS.
void writeHistory()
{
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    QList<QStringList> curve;
    for (int slot = 72; slot < 216; ++slot) {
        if (slot >= 130 && slot < 136)
            continue; // a missed save
        const double x = (slot - 144) / 72.0;
        curve << dayRow(slot * 5 / 60, slot * 5 % 60, QString::number(8.0 * (1 - x * x), 'f', 2));
    }
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, f, periodText(HistoryPeriod::Day, kDay), curve));
    QList<QStringList> snapshots;
    for (int i = 0; i < 25; ++i)
        snapshots << analogRow(f, QStringLiteral("2026/01/15 %1:%2").arg(8 + i / 12, 2, 10, QLatin1Char('0'))
                                      .arg(i % 12 * 5, 2, 10, QLatin1Char('0')));
    QVERIFY(writeHistoryRows(HistoryFile::AnalogData, f, "20260115", snapshots));
    QList<QStringList> days;
    for (int d = 1; d <= 15; ++d)
        days << QStringList{QString::number(d), QStringLiteral("2026/01/%1").arg(d, 2, 10, QLatin1Char('0')),
                            QString::number(20 + (d * 7) % 13)};
    QVERIFY(writeHistoryRows(HistoryFile::MonthGen, f, "202601", days));
    QList<QStringList> months;
    for (int m = 1; m <= 12; ++m)
        months << QStringList{QString::number(m), QStringLiteral("2026/%1").arg(m, 2, 10, QLatin1Char('0')),
                              QString::number(300 + 250 * std::sin(m / 2.0))};
    QVERIFY(writeHistoryRows(HistoryFile::YearGen, f, "2026", months));
    QVERIFY(writeHistoryRows(HistoryFile::TotalGen, f, QString(), {{"2024", "3200"}, {"2025", "4100"}, {"2026", "350"}}));
    QList<QStringList> events;
    for (int i = 0; i < 12; ++i)
        events << eventRow(f, QStringLiteral("2026/01/15 10:%1:00").arg(i, 2, 10, QLatin1Char('0')), QString::number(i * 5));
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, f, "202601", events));
    QVERIFY(writeHistoryRows(HistoryFile::SmsLog, f, "202601",
                             {{"2026-01-15 10:00:00", "5550100", "Battery low", "1"},
                              {"2026-01-15 10:05:00", "5550100", "Communication failed", "0"},
                              {"2026-01-15 10:06:00", "5550101", "Communication failed", "1"}}));
}
} // namespace

class TestHistoryUi : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pagesInBothLanguages_data();
    void pagesInBothLanguages();
    void recordHeadings_data();
    void recordHeadings();
    void everyHeadingHasWords_data();
    void everyHeadingHasWords();
    void datesInOneForm_data();
    void datesInOneForm();
    void measuredCellsInOneForm_data();
    void measuredCellsInOneForm();
    void inverterFiguresInOneForm();
    void pagingThroughADay();
    void tableReadByKeys_data();
    void tableReadByKeys();
    void clearAsksFirst();
    void linkLossRowsShowNoReadings_data();
    void linkLossRowsShowNoReadings();
    void saveAsCsv();
    void damagedFileIsSaidOnThePage_data();
    void damagedFileIsSaidOnThePage();
    void busyFileIsSaidOnThePage_data();
    void busyFileIsSaidOnThePage();
    void writeProblemIsSaidOnThePage_data();
    void writeProblemIsSaidOnThePage();
    void barsForEveryPeriod_data();
    void barsForEveryPeriod();
    void roundAxisSteps_data();
    void roundAxisSteps();
    void recordedFiguresJudged_data();
    void recordedFiguresJudged();
    void allOnesSlotIsMarked_data();
    void allOnesSlotIsMarked();
    void otherKindStartsAtItsLeftEdge();
    void allOnesSnapshotIsMarked_data();
    void allOnesSnapshotIsMarked();

private:
    void openWindow();
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<ScopedHome> home;
    std::unique_ptr<MainWindow> window;
    RecordingDialogs answers;
};

void TestHistoryUi::init()
{
    // The clock stands elsewhere, so the history thread writes none of the files shown.
    env = std::make_unique<TestEnv>(QDateTime(QDate(2026, 3, 4), QTime(10, 15)));
    home = std::make_unique<ScopedHome>(env->root() + QStringLiteral("/home"), true);
    loadAllSettings();
    answers = RecordingDialogs();
    setDialogs(&answers);
    writeHistory();
}

void TestHistoryUi::cleanup()
{
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setDialogs(nullptr);
    home.reset();
    env.reset();
}

void TestHistoryUi::openWindow()
{
    window = std::make_unique<MainWindow>();
    window->loadQmlView(kProgramQml);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The history page is built as it first comes into view; the day it shows is set
    // there, as a user would pick it, and the window goes back to its first page.
    showPage(QStringLiteral("history"));
    QTRY_VERIFY(pageItem(QStringLiteral("historyPage")));
    const QDateTime day(kDay, QTime(12, 0));
    pageItem(QStringLiteral("historyPicker"))->setProperty("date", day);
    settle();
    showPage(QStringLiteral("overview"));
}

// The charts page builds its chart views only while it is on view.
static void showCharts()
{
    showPage(QStringLiteral("charts"));
    QTRY_VERIFY(pageItem(QStringLiteral("dayChart")));
    pageItem(QStringLiteral("chartPicker"))->setProperty("date", QDateTime(kDay, QTime(12, 0)));
    settle();
}

void TestHistoryUi::pagesInBothLanguages_data()
{
    addLanguageRows();
}

void TestHistoryUi::pagesInBothLanguages()
{
    QFETCH(QString, lang);
    setLang(lang);
    QmlWarningRecorder warnings;
    openWindow();

    showPage(QStringLiteral("history"));
    const QList<std::tuple<const char *, int, int>> kinds = {
        {"report_day", 138, 10}, {"report_month", 15, 10}, {"report_year", 12, 10},
        {"record_analogdata", 25, 10}, {"record_eventdata", 12, 10}, {"record_smsdata", 3, 3}};
    for (const auto &[type, count, shown] : kinds) {
        QVERIFY2(click(QStringLiteral("kind_") + QLatin1String(type)), type);
        QCOMPARE(prop("historyPage", "count").toInt(), count);
        QCOMPARE(prop("historyPage", "rows").toList().size(), shown);
        QVERIFY(!prop("historyPage", "headings").toStringList().isEmpty());
        savePageShot(QStringLiteral("history-%1-%2").arg(QLatin1String(type), lang));
    }
    // The SMS results in words, the events with their texts.
    QCOMPARE(prop("historyPage", "rows").toList().at(0).toList().at(3).toString(),
             lang == "0" ? QString::fromUtf8("已发送") : QStringLiteral("Sent"));

    showCharts();
    const QList<std::pair<const char *, int>> charts = {
        {"chartday", 216}, {"chartmonth", 31}, {"chartyear", 12}, {"charttotal", 15}};
    // The tabs stay where they are, with the period picker or without (the total).
    auto tabsAt = [] {
        waitForLayout();
        return pageItem(QStringLiteral("chart_chartday"))->mapToScene(QPointF()).y();
    };
    const qreal tabs = tabsAt();
    for (const auto &[flag, values] : charts) {
        QVERIFY2(click(QStringLiteral("chart_") + QLatin1String(flag)), flag);
        QCOMPARE(tabsAt(), tabs);
        const char *list = QByteArray(flag) == "chartday" ? "dayValues" : "barValues";
        QCOMPARE(prop("chartsPage", list).toList().size(), values);
        QVERIFY(!prop("chartEmpty", "visible").toBool());
        savePageShot(QStringLiteral("chart-%1-%2").arg(QLatin1String(flag), lang));
    }
    // The missed save shows as zeros, and the curve goes on in its own slots.
    const QVariantList day = (click(QStringLiteral("chart_chartday")), prop("chartsPage", "dayValues").toList());
    QCOMPARE(day.at(131).toString(), QStringLiteral("0"));
    QCOMPARE(day.at(144).toString(), QStringLiteral("8.00"));
    // A period without a file says so.
    QVERIFY(click(QStringLiteral("periodBack"), QStringLiteral("chartPicker")));
    QVERIFY(prop("chartEmpty", "visible").toBool());
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestHistoryUi::recordHeadings_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pinned");
    QTest::addColumn<QStringList>("first");
    // The device is not talking, so the pages carry the default columns.
    QTest::newRow("snapshots, English") << "1" << "record_analogdata" << 1
                                        << QStringList{"Time", "Battery voltage (V)", "Battery current (A)"};
    QTest::newRow("snapshots, Chinese") << "0" << "record_analogdata" << 1
                                        << QStringList{"时间", "电池电压 (V)", "电池电流 (A)"};
    QTest::newRow("events, English") << "1" << "record_eventdata" << 2
                                     << QStringList{"Time", "Event", "Battery voltage (V)"};
    QTest::newRow("events, Chinese") << "0" << "record_eventdata" << 2
                                     << QStringList{"时间", "事件", "电池电压 (V)"};
}

// Headings in words, none cut short; the time (and the event) stay whole and in view while
// the other columns scroll; the table is as tall as its rows, the buttons right below it.
void TestHistoryUi::recordHeadings()
{
    QFETCH(QString, lang);
    QFETCH(QString, kind);
    QFETCH(int, pinned);
    QFETCH(QStringList, first);
    setLang(lang);
    QmlWarningRecorder warnings;
    openWindow();
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_") + kind));
    const QStringList headings = prop("historyPage", "headings").toStringList();
    QCOMPARE(headings.mid(0, first.size()), first);
    QCOMPARE(headings.size(), 1 + (kind == "record_eventdata" ? 1 : 0) + 23);
    for (int c = 0; c < headings.size(); ++c) {
        QQuickItem *h = pageItem(QStringLiteral("heading_%1").arg(c));
        QVERIFY2(h, qPrintable(headings.at(c)));
        QCOMPARE(h->property("text").toString(), headings.at(c));
        QVERIFY2(!h->property("truncated").toBool(), qPrintable(headings.at(c)));
    }
    const int rows = prop("historyPage", "rows").toList().size();
    QCOMPARE(rows, 10);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < pinned; ++c) {
            QQuickItem *cell = pageItem(QStringLiteral("cell_%1_%2").arg(r).arg(c));
            QVERIFY(cell);
            QVERIFY2(!cell->property("truncated").toBool(), qPrintable(cell->property("text").toString()));
        }
    }
    QQuickItem *table = pageItem(QStringLiteral("historyTable"));
    QQuickItem *scrolled = pageItem(QStringLiteral("scrolledColumns"));
    QQuickItem *time = pageItem(QStringLiteral("cell_0_0"));
    QCOMPARE(table->property("pinnedCount").toInt(), pinned);
    QVERIFY(scrolled->property("contentWidth").toReal() > scrolled->width());
    scrolled->setProperty("contentX", scrolled->property("contentWidth").toReal() - scrolled->width());
    settle();
    // Scrolled to the far right, the time is where it was, and no column lies over it.
    QCOMPARE(time->mapToItem(table, QPointF(0, 0)).x(), 0.0);
    QVERIFY(scrolled->x() >= time->width() - 0.5);
    QQuickItem *last = pageItem(QStringLiteral("cell_0_%1").arg(headings.size() - 1));
    QVERIFY(last->mapToItem(table, QPointF(last->width(), 0)).x() <= table->width() + 0.5);
    savePageShot(QStringLiteral("history-%1-scrolled-%2").arg(kind, lang));
    // Ten rows fill the table, and the pager follows it with no room for more.
    QQuickItem *lastRow = pageItem(QStringLiteral("row_9"));
    const qreal rowsBottom = lastRow->mapToItem(table, QPointF(0, lastRow->height())).y();
    QVERIFY2(table->height() - rowsBottom < 20, qPrintable(QString::number(table->height() - rowsBottom)));
    const qreal pagerTop = pageItem(QStringLiteral("pageFirst"))->mapToItem(table, QPointF(0, 0)).y();
    QVERIFY2(pagerTop - table->height() < 40, qPrintable(QString::number(pagerTop - table->height())));
    // The ten rows a page holds use the page's height: below the pager there is no room
    // for another row.
    QQuickItem *historyPage = pageItem(QStringLiteral("historyPage"));
    QQuickItem *pager = pageItem(QStringLiteral("pageFirst"));
    const qreal below = historyPage->height() - pager->mapToItem(historyPage, QPointF(0, pager->height())).y();
    QVERIFY2(below < lastRow->height(), qPrintable(QString::number(below)));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestHistoryUi::everyHeadingHasWords_data()
{
    addLanguageRows();
}

// Every heading the program can send, of every family and column set, has words of its
// own in the page's table.
void TestHistoryUi::everyHeadingHasWords()
{
    QFETCH(QString, lang);
    QStringList keys;
    {
        const ChineseTranslatorScope zh(lang);
        RecordSnapshot ups;
        ups.communicating = true;
        ups.batMask = ups.inputMask = ups.outputMask = ups.bypassMask = ups.pvMask = 0xffff;
        qmlobject::buildDeviceRecordHeader(keys, 2, ups);
        RecordSnapshot inverter;
        inverter.family = DeviceFamily::Inverter;
        inverter.communicating = true;
        qmlobject::buildDeviceRecordHeader(keys, 2, inverter);
        qmlobject::buildDefaultRecordHeader(keys, 2);
    }
    QCOMPARE(keys.size(), 2 + 32 + 2 + 17 + 2 + 23);
    QQmlEngine engine;
    const std::unique_ptr<QObject> probe = pagesScriptProbe(
        engine, "import \"historytexts.js\" as Texts\n"
                "QtObject { function words(lang, key) { return Texts.isKnownHeading(key) ? Texts.heading(lang, key) : \"\" } }");
    QVERIFY(probe);
    for (const QString &key : keys) {
        QVariant words;
        QVERIFY(QMetaObject::invokeMethod(probe.get(), "words", Q_RETURN_ARG(QVariant, words), Q_ARG(QVariant, lang),
                                          Q_ARG(QVariant, key)));
        QVERIFY2(!words.toString().isEmpty(), qPrintable(key));
        if (lang == "1")
            QVERIFY2(words.toString() != key && words.toString().at(0).isUpper(), qPrintable(key));
    }
}

void TestHistoryUi::datesInOneForm_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("snapshot") << "2026/12/11 18:55" << "2026-12-11 18:55";
    QTest::newRow("event, seconds") << "2026/12/11 18:55:07" << "2026-12-11 18:55";
    QTest::newRow("SMS log") << "2026-12-11 18:55:07" << "2026-12-11 18:55";
    QTest::newRow("month report") << "2026/12/11" << "2026-12-11";
    QTest::newRow("inverter month report") << "20261211" << "2026-12-11";
    QTest::newRow("inverter working file") << "20261211 18:55" << "2026-12-11 18:55";
    QTest::newRow("year report") << "2026/12" << "2026-12";
    QTest::newRow("inverter year report") << "202612" << "2026-12";
    // What is no date stays as it came.
    QTest::newRow("time of day") << "18:55" << "18:55";
    QTest::newRow("year") << "2026" << "2026";
    QTest::newRow("mixed separators") << "2026/12-11" << "2026/12-11";
    QTest::newRow("text") << "soon" << "soon";
}

void TestHistoryUi::datesInOneForm()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QQmlEngine engine;
    const std::unique_ptr<QObject> probe = pagesScriptProbe(
        engine, "import \"fields.js\" as Fields\n"
                "QtObject { function shown(text) { return Fields.dateTimeText(text) } }");
    QVERIFY(probe);
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(probe.get(), "shown", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, stored)));
    QCOMPARE(result.toString(), shown);
}

void TestHistoryUi::tableReadByKeys_data()
{
    addLanguageRows();
}

namespace {
// The part of `item` that the user can see: inside the table's sideways view (for a
// scrolled column) and inside the page's frame.
bool cellInView(QQuickItem *cell, QQuickItem *scroller, bool scrolled, QQuickItem *page)
{
    waitForLayout();
    const QRectF r = cell->mapRectToItem(page, QRectF(0, 0, cell->width(), cell->height()));
    if (r.top() < -0.5 || r.bottom() > page->height() + 0.5)
        return false;
    if (!scrolled)
        return true;
    const QRectF s = scroller->mapRectToItem(page, QRectF(0, 0, scroller->width(), scroller->height()));
    return r.left() >= s.left() - 0.5 && r.right() <= s.right() + 0.5;
}
} // namespace

// Every column and row of the event log by keys alone, in a window as short as a small
// screen leaves: Tab reaches the table, and the current cell is framed and in view.
void TestHistoryUi::tableReadByKeys()
{
    QFETCH(QString, lang);
    setLang(lang);
    QmlWarningRecorder warnings;
    openWindow();
    window->resize(980, 480);
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_record_eventdata")));
    QQuickItem *table = pageItem(QStringLiteral("historyTable"));
    QQuickItem *page = pageItem(QStringLiteral("historyPage"));
    QQuickItem *scroller = pageItem(QStringLiteral("scrolledColumns"));
    QVERIFY(table && page && scroller);
    QCOMPARE(prop("historyPage", "rows").toList().size(), 10);
    const int columns = table->property("columnCount").toInt();
    const int pinned = table->property("pinnedCount").toInt();
    QCOMPARE(pinned, 2);

    // Tab from the kind buttons goes to the table before the pager.
    pageItem(QStringLiteral("kind_record_smsdata"))->forceActiveFocus(Qt::TabFocusReason);
    sendKey(Qt::Key_Tab);
    QCOMPARE(focusedItem(), table);
    QTRY_VERIFY(pageItem(QStringLiteral("pinnedCellFrame"))->isVisible());

    const auto current = [&] {
        return pageItem(QStringLiteral("cell_%1_%2").arg(table->property("shownRow").toInt())
                            .arg(table->property("shownColumn").toInt()));
    };
    // Right through every column, each in view as it becomes current.
    for (int c = 1; c < columns; ++c) {
        sendKey(Qt::Key_Right);
        QCOMPARE(table->property("shownColumn").toInt(), c);
        QVERIFY2(cellInView(current(), scroller, c >= pinned, page), qPrintable(QString::number(c)));
        QCOMPARE(pageItem(QStringLiteral("scrolledCellFrame"))->isVisible(), c >= pinned);
    }
    sendKey(Qt::Key_Right); // stays on the last
    QCOMPARE(table->property("shownColumn").toInt(), columns - 1);
    // Down to the last row, below the frame's edge at first.
    sendKey(Qt::Key_PageDown);
    QCOMPARE(table->property("shownRow").toInt(), 9);
    QVERIFY(cellInView(current(), scroller, true, page));
    savePageShot(QStringLiteral("history-events-keys-980x480-%1").arg(lang == "0" ? "zh" : "en"));
    sendKey(Qt::Key_Home);
    QCOMPARE(table->property("shownColumn").toInt(), 0);
    QVERIFY(cellInView(current(), scroller, false, page));
    sendKey(Qt::Key_End);
    QVERIFY(cellInView(current(), scroller, true, page));
    sendKey(Qt::Key_Up);
    QCOMPARE(table->property("shownRow").toInt(), 8);
    sendKey(Qt::Key_PageUp);
    QCOMPARE(table->property("shownRow").toInt(), 0);
    QVERIFY(cellInView(current(), scroller, true, page));
    // Tab goes on to the pager, and the frame goes with the keyboard.
    sendKey(Qt::Key_Tab);
    QVERIFY(focusedItem() != table);
    QVERIFY(!pageItem(QStringLiteral("scrolledCellFrame"))->isVisible());
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestHistoryUi::measuredCellsInOneForm_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    // The inverter writes whole numbers without their decimal: on screen one form per column.
    QTest::newRow("inverter whole frequency") << "OutputFreq(Hz)" << "50" << "50.0";
    QTest::newRow("inverter frequency") << "OutputFreq(Hz)" << "50.1" << "50.1";
    QTest::newRow("inverter input frequency") << "InputFreq(Hz)" << "49" << "49.0";
    QTest::newRow("inverter voltage") << "OutputVolt(V)" << "230" << "230.0";
    QTest::newRow("inverter power") << "OutputActivePower(W)" << "1772" << "1772.0";
    QTest::newRow("power factor") << "OutputPowerFactor" << "0.9" << "0.90";
    QTest::newRow("negative") << "BatteryCurr(A)" << "-2" << "-2.0";
    // More decimals are kept, never rounded.
    QTest::newRow("single-phase frequency") << "OutputFrq(HZ)" << "49.98" << "49.98";
    QTest::newRow("not measured") << "OutputVolt(V)" << "–" << "–";
    QTest::newRow("event text") << "Event Description" << "2" << "2";
    QTest::newRow("heading not known") << "Mystery" << "7" << "7";
}

void TestHistoryUi::measuredCellsInOneForm()
{
    QFETCH(QString, heading);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QQmlEngine engine;
    const std::unique_ptr<QObject> probe = pagesScriptProbe(
        engine, "import \"historytexts.js\" as Texts\n"
                "QtObject { function shown(heading, text) { return Texts.cellText(Texts.headingDecimals(heading), text) } }");
    QVERIFY(probe);
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(probe.get(), "shown", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, heading),
                                      Q_ARG(QVariant, stored)));
    QCOMPARE(result.toString(), shown);
}

// The inverter's snapshots as it writes them, "50" beside "50.1": one form on screen, the
// stored text in the saved CSV.
void TestHistoryUi::inverterFiguresInOneForm()
{
    const DeviceFamily f = DeviceFamily::Inverter;
    constexpr int kOutputFrequency = 6; // the inverter's snapshot position of the output frequency
    QStringList whole = analogRow(f, QStringLiteral("2026/01/15 10:00"));
    whole[kOutputFrequency] = QStringLiteral("50");
    QStringList tenth = analogRow(f, QStringLiteral("2026/01/15 10:05"));
    tenth[kOutputFrequency] = QStringLiteral("50.1");
    QVERIFY(writeHistoryRows(HistoryFile::AnalogData, f, "20260115", {whole, tenth}));
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comProtocol = QStringLiteral("3");
    }
    const int commBefore = upsInfo.commState;
    upsInfo.commState = CommOk; // the inverter's own columns
    openWindow();
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_record_analogdata")));
    const int column = prop("historyPage", "headings").toStringList().indexOf(QStringLiteral("Output frequency (Hz)"));
    QVERIFY(column > 0);
    QStringList shown;
    for (const QVariant &row : prop("historyPage", "rows").toList())
        shown << row.toStringList().value(column);
    shown.sort();
    QCOMPARE(shown, (QStringList{"50.0", "50.1"}));
    answers.saveAnswer = env->root() + QStringLiteral("/inverter.csv");
    QVERIFY(click(QStringLiteral("historySave")));
    upsInfo.commState = commBefore;
    QFile csv(answers.saveAnswer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'));
    const auto stored = [&lines](const QString &time) {
        for (const QString &line : lines) {
            if (line.startsWith(time))
                return line.split(QLatin1Char(',')).value(kOutputFrequency);
        }
        return QStringLiteral("<no line>");
    };
    QCOMPARE(stored(QStringLiteral("2026/01/15 10:00")), QStringLiteral("50"));
    QCOMPARE(stored(QStringLiteral("2026/01/15 10:05")), QStringLiteral("50.1"));
}

void TestHistoryUi::pagingThroughADay()
{
    openWindow();
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_record_analogdata")));
    // The files write "2026/01/15 10:00"; the window has one form for a time.
    QCOMPARE(firstCells("historyPage").first(), QStringLiteral("2026-01-15 10:00"));
    QVERIFY(!click(QStringLiteral("pagePrevious")));
    QVERIFY(click(QStringLiteral("pageNext")));
    QCOMPARE(prop("historyPage", "pageNo").toInt(), 1);
    QCOMPARE(firstCells("historyPage").first(), QStringLiteral("2026-01-15 09:10"));
    QVERIFY(click(QStringLiteral("pageLast")));
    QCOMPARE(prop("historyPage", "pageNo").toInt(), 2);
    QCOMPARE(firstCells("historyPage"), (QStringList{"2026-01-15 08:20", "2026-01-15 08:15", "2026-01-15 08:10",
                                                     "2026-01-15 08:05", "2026-01-15 08:00"}));
    QVERIFY(!click(QStringLiteral("pageNext")));
    QCOMPARE(prop("pageInfo", "text").toString(), QStringLiteral("Page 3 of 3 · 25 rows"));
    QVERIFY(click(QStringLiteral("pageFirst")));
    QCOMPARE(prop("historyPage", "pageNo").toInt(), 0);
    // Another day has no file: the empty page.
    QVERIFY(click(QStringLiteral("periodForward"), QStringLiteral("historyPicker")));
    QCOMPARE(prop("historyPage", "count").toInt(), 0);
    QVERIFY(prop("historyEmpty", "visible").toBool());
    QVERIFY(!pageItem(QStringLiteral("historyClear"))->isEnabled());
    // Nothing to save either.
    QVERIFY(!click(QStringLiteral("historySave")));
    QCOMPARE(answers.saveCalls.size(), 0);
}

void TestHistoryUi::clearAsksFirst()
{
    const QString path = historyFilePath(HistoryFile::EventLog, DeviceFamily::ThreePhaseUps, QStringLiteral("202601"));
    openWindow();
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_record_eventdata")));
    QVERIFY(click(QStringLiteral("historyClear")));
    QVERIFY(prop("clearConfirm", "visible").toBool());
    // A warning, with Cancel holding the keyboard: Enter alone keeps the file.
    QVERIFY(prop("clearConfirmSign", "visible").toBool());
    QCOMPARE(focusedItem()->objectName(), QStringLiteral("cancelClear"));
    sendKey(Qt::Key_Return);
    QVERIFY(!prop("clearConfirm", "visible").toBool());
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(prop("historyPage", "count").toInt(), 12);
    QVERIFY(click(QStringLiteral("historyClear")));
    QVERIFY(click(QStringLiteral("confirmClear")));
    QVERIFY(!prop("clearConfirm", "visible").toBool());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(prop("historyPage", "count").toInt(), 0);
    QCOMPARE(answers.boxes.size(), 0);
}

void TestHistoryUi::linkLossRowsShowNoReadings_data()
{
    addLanguageRows();
}

// The values stored with a lost link or a port that would not open were not measured: the
// page shows them as "–" beside the event, and other rows as stored.
void TestHistoryUi::linkLossRowsShowNoReadings()
{
    QFETCH(QString, lang);
    setLang(lang);
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, f, "202601",
                             {eventRow(f, QStringLiteral("2026/01/15 11:00:00"), QString::number(EventCommFailed)),
                              eventRow(f, QStringLiteral("2026/01/15 11:01:00"), QString::number(EventSerialOpenFailed))}));
    openWindow();
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_record_eventdata")));
    const QVariantList rows = prop("historyPage", "rows").toList();
    QCOMPARE(rows.size(), 10);
    const int columns = rows.at(0).toList().size();
    QVERIFY(columns > 3);
    const QStringList notMeasured(columns - 2, QStringLiteral("–"));
    const QStringList texts = eventTextTable(QStringLiteral("0"));
    for (int r = 0; r < 3; ++r) {
        const QStringList cells = rows.at(r).toStringList();
        QCOMPARE(cells.at(1), texts.at(r == 0 ? EventSerialOpenFailed : r == 1 ? EventCommFailed : 55));
        QCOMPARE(cells.mid(2) == notMeasured, r < 2);
    }
    savePageShot(QStringLiteral("history-link-loss-") + lang);
    // The export keeps what was stored.
    answers.saveAnswer = env->root() + QStringLiteral("/events.csv");
    QVERIFY(click(QStringLiteral("historySave")));
    QFile csv(answers.saveAnswer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString exported = QString::fromUtf8(csv.readAll());
    QVERIFY(!exported.contains(QStringLiteral("–")));
    for (const QString &time : {QStringLiteral("2026/01/15 11:00:00"), QStringLiteral("2026/01/15 11:01:00")}) {
        const QStringList line = exported.section(time, 1, 1).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(','));
        QVERIFY2(line.contains(QStringLiteral("v1")), qPrintable(exported));
    }
}

void TestHistoryUi::saveAsCsv()
{
    openWindow();
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_report_month")));
    answers.saveAnswer = env->root() + QStringLiteral("/month.csv");
    QVERIFY(click(QStringLiteral("historySave")));
    QCOMPARE(answers.saveCalls.size(), 1);
    // In the user's documents, with the export's own name and only CSV files on view.
    QCOMPARE(answers.saveCalls.at(0).dir, env->root() + QStringLiteral("/home/Documents/MonthReport202601.csv"));
    QCOMPARE(answers.saveCalls.at(0).filter, QStringLiteral("CSV files (*.csv)"));
    QFile csv(answers.saveAnswer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 17); // header, 15 days, the end after the last line
    QCOMPARE(lines.at(0), QByteArray("Date,Gen(KWH)"));
    QVERIFY(lines.at(1).startsWith("2026/01/15,"));
    QCOMPARE(answers.texts(), QStringList{QStringLiteral("Saved 15 rows to %1.").arg(answers.saveAnswer)});
}

void TestHistoryUi::barsForEveryPeriod_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QList<QStringList>>("stored");
    QTest::addColumn<QStringList>("labels"); // first and last
    QTest::addColumn<int>("bars");
    QTest::addColumn<QVariantMap>("values"); // the bars that are not 0, by label
    QTest::newRow("a month with one day") << "chartmonth" << QDate(2026, 11, 11)
                                          << QList<QStringList>{{"11", "2026/11/11", "5.5"}}
                                          << QStringList{"1", "30"} << 30 << QVariantMap{{"11", 5.5}};
    QTest::newRow("February, days out of order") << "chartmonth" << QDate(2028, 2, 1)
                                                 << QList<QStringList>{{"29", "2028/02/29", "2"}, {"3", "2028/02/03", "1.25"}}
                                                 << QStringList{"1", "29"} << 29 << QVariantMap{{"3", 1.25}, {"29", 2}};
    QTest::newRow("a year with two months") << "chartyear" << QDate(2026, 6, 1)
                                            << QList<QStringList>{{"3", "2026/03", "120"}, {"12", "2026/12", "80.5"}}
                                            << QStringList{"1", "12"} << 12 << QVariantMap{{"3", 120}, {"12", 80.5}};
    QTest::newRow("years with a gap") << "charttotal" << QDate(2026, 6, 1)
                                      << QList<QStringList>{{"2020", "900"}, {"2026", "350"}}
                                      // the reply adds thirteen years before the first
                                      << QStringList{"2007", "2026"} << 20 << QVariantMap{{"2020", 900}, {"2026", 350}};
}

// The issue was one fat bar for a month with one day stored.
void TestHistoryUi::barsForEveryPeriod()
{
    QFETCH(QString, flag);
    QFETCH(QDate, date);
    QFETCH(QList<QStringList>, stored);
    QFETCH(QStringList, labels);
    QFETCH(int, bars);
    QFETCH(QVariantMap, values);
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    const HistoryFile file = flag == "chartmonth" ? HistoryFile::MonthGen
                             : flag == "chartyear" ? HistoryFile::YearGen
                                                   : HistoryFile::TotalGen;
    const QString period = file == HistoryFile::TotalGen ? QString() : periodText(historyPeriod(file), date);
    QFile::remove(historyFilePath(file, f, period));
    QVERIFY(writeHistoryRows(file, f, period, stored));
    QmlWarningRecorder warnings;
    openWindow();
    showCharts();
    pageItem(QStringLiteral("chartPicker"))->setProperty("date", QDateTime(date, QTime(12, 0)));
    settle();
    QVERIFY(click(QStringLiteral("chart_") + flag));
    const QStringList shown = prop("chartsPage", "barLabels").toStringList();
    const QVariantList heights = prop("chartsPage", "barValues").toList();
    QCOMPARE(shown.size(), bars);
    QCOMPARE(heights.size(), bars);
    QCOMPARE(shown.first(), labels.first());
    QCOMPARE(shown.last(), labels.last());
    for (int i = 0; i < bars; ++i) {
        QCOMPARE(shown.at(i).toInt(), shown.first().toInt() + i);
        QCOMPARE(heights.at(i).toDouble(), values.value(shown.at(i), 0.0).toDouble());
    }
    // Each number stands under its bar, clear of the next.
    for (int i = 0; i + 1 < bars; ++i) {
        QQuickItem *label = pageItem(QStringLiteral("barLabel_%1").arg(i));
        QQuickItem *next = pageItem(QStringLiteral("barLabel_%1").arg(i + 1));
        QVERIFY(label && next);
        QCOMPARE(label->property("text").toString(), shown.at(i));
        QVERIFY2(label->x() + label->width() < next->x(), qPrintable(shown.at(i)));
    }
    savePageShot(QStringLiteral("bars-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestHistoryUi::roundAxisSteps_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("format");
    QTest::newRow("nothing") << QVariantList{} << 1.0 << 6 << "%.1f";
    QTest::newRow("under one kW") << QVariantList{"0.3", "0.9"} << 1.0 << 6 << "%.1f";
    QTest::newRow("a sunny day") << QVariantList{"2", "8.00"} << 10.0 << 6 << "%.0f";
    QTest::newRow("days of a month") << QVariantList{32, 20} << 40.0 << 5 << "%.0f";
    QTest::newRow("a round largest value") << QVariantList{100} << 150.0 << 4 << "%.0f";
    QTest::newRow("years") << QVariantList{4100, 3200} << 5000.0 << 6 << "%.0f";
    QTest::newRow("hundredths") << QVariantList{"0.04"} << 0.05 << 6 << "%.2f";
    QTest::newRow("text that is no number") << QVariantList{"", "x", "3"} << 4.0 << 5 << "%.0f";
}

// The ticks of the day chart read 0.3 and 0.8 where they stood at a quarter.
void TestHistoryUi::roundAxisSteps()
{
    QFETCH(QVariantList, values);
    QFETCH(double, max);
    QFETCH(int, ticks);
    QFETCH(QString, format);
    openWindow();
    showPage(QStringLiteral("charts"));
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(pageItem(QStringLiteral("chartsPage")), "axisScale",
                                      Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, values)));
    const QVariantMap scale = result.value<QJSValue>().isObject() ? result.value<QJSValue>().toVariant().toMap()
                                                                  : result.toMap();
    QCOMPARE(scale.value("max").toDouble(), max);
    QCOMPARE(scale.value("ticks").toInt(), ticks);
    QCOMPARE(scale.value("format").toString(), format);
    // Every tick is a whole number of steps, and the step is 1, 2 or 5 times a power of ten.
    const double step = max / (ticks - 1);
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    QVERIFY2(qFuzzyCompare(mantissa, 1.0) || qFuzzyCompare(mantissa, 2.0) || qFuzzyCompare(mantissa, 5.0),
             qPrintable(QString::number(step)));
}

void TestHistoryUi::damagedFileIsSaidOnThePage_data()
{
    addLanguageRows();
}

// A damaged file is no empty period: the page says it could not be read, as the export
// does; a file without its table (an empty file) is an empty period still.
void TestHistoryUi::damagedFileIsSaidOnThePage()
{
    QFETCH(QString, lang);
    setLang(lang);
    const QString snapshots = historyFilePath(HistoryFile::AnalogData, DeviceFamily::ThreePhaseUps, QStringLiteral("20260115"));
    {
        QFile file(snapshots);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(QByteArray(100, 'x')), 100); // the header overwritten
    }
    QmlWarningRecorder warnings;
    openWindow();
    showPage(QStringLiteral("history"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("history file not read")));
    QVERIFY(click(QStringLiteral("kind_record_analogdata")));
    QCOMPARE(prop("historyPage", "count").toInt(), 0);
    QVERIFY(prop("historyEmpty", "visible").toBool());
    const QString said = prop("historyEmpty", "text").toString();
    const QString start = lang == "0" ? QString::fromUtf8("无法读取该时段的历史文件：")
                                      : QStringLiteral("The history file of this period could not be read: ");
    QVERIFY2(said.startsWith(start) && said.size() > start.size(), qPrintable(said));
    QVERIFY(!prop("historyTable", "visible").toBool());
    savePageShot(QStringLiteral("history-damaged-%1").arg(lang));

    // The day before, an empty file: no records, no fault.
    const QString empty = historyFilePath(HistoryFile::AnalogData, DeviceFamily::ThreePhaseUps, QStringLiteral("20260114"));
    {
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(click(QStringLiteral("periodBack"), QStringLiteral("historyPicker")));
    QCOMPARE(prop("historyEmpty", "text").toString(),
             lang == "0" ? QString::fromUtf8("该时段没有记录。") : QStringLiteral("No records for this period."));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestHistoryUi::writeProblemIsSaidOnThePage_data()
{
    QTest::addColumn<QString>("madeIn"); // the language when the write failed
    QTest::addColumn<QString>("lang");   // the language when it is shown
    QTest::newRow("English") << "1" << "1";
    QTest::newRow("Chinese") << "0" << "0";
    // A reason stays true in another language: it is told in the one on screen.
    QTest::newRow("made in Chinese, shown in English") << "0" << "1";
    QTest::newRow("made in English, shown in Chinese") << "1" << "0";
}

// History that cannot be written is said above the table, naming the folder and why, for as
// long as it lasts: the page, left open, looks again by itself.
void TestHistoryUi::writeProblemIsSaidOnThePage()
{
    QFETCH(QString, madeIn);
    QFETCH(QString, lang);
    setLang(madeIn);
    clearHistoryWriteProblems();
    {
        QWriteLocker locker(&warningListLock);
        warningList.clear();
    }
    // A plain file where the SMS log's folder should be: no user can make the folder.
    const QString folder = appPaths.smsDbDir;
    QVERIFY(QDir(folder).removeRecursively());
    {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QDateTime now = env->clock().now();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not written")));
    const QList<SmsLogRow> row{{now, QStringLiteral("5550101"), QStringLiteral("x"), true}};
    QCOMPARE(appendSmsLogRows(row).written, 0);
    setLang(lang);
    QmlWarningRecorder warnings;
    openWindow();
    showPage(QStringLiteral("history"));
    QTRY_VERIFY(prop("historyWriteProblem", "visible").toBool());
    const QString expected = lang == "0"
        ? QString::fromUtf8("历史记录无法写入 %1：文件夹不存在且无法创建").arg(folder)
        : QStringLiteral("History is not written into %1: the folder is missing and cannot be made").arg(folder);
    QCOMPARE(prop("historyWriteProblem", "text").toString(), expected);
    if (madeIn == lang)
        savePageShot(QStringLiteral("history-notwritten-%1").arg(lang));
    // The warning list says it in the same words.
    showPage(QStringLiteral("warnings"));
    QTRY_COMPARE(prop("warning_0", "text").toString(), expected);
    showPage(QStringLiteral("history"));

    QVERIFY(QFile::remove(folder));
    QCOMPARE(appendSmsLogRows(row).written, 1);
    // Within the page's next look, which comes by itself; sooner than its own few seconds.
    QVERIFY(quickenRefresh(QStringLiteral("historyPage")));
    QTRY_VERIFY_WITH_TIMEOUT(!prop("historyWriteProblem", "visible").toBool(), 10000);
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

void TestHistoryUi::busyFileIsSaidOnThePage_data()
{
    addLanguageRows();
}

// A file another program holds locked: the page says it is busy rather than showing an
// empty period, and the next look after the lock has gone shows the rows again.
void TestHistoryUi::busyFileIsSaidOnThePage()
{
    QFETCH(QString, lang);
    setLang(lang);
    const QString busyText = lang == "0" ? QString::fromUtf8("历史文件正被其他程序占用，请稍后再试。")
                                         : QStringLiteral("The history file is in use by another program. Try again in a moment.");
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    QmlWarningRecorder warnings;
    openWindow();
    showPage(QStringLiteral("history"));
    {
        SqliteLockHolder holder;
        QVERIFY(holder.start({historyFilePath(HistoryFile::EventLog, f, QStringLiteral("202601"))}, SqliteLockHolder::kUntilReleased));
        QVERIFY(click(QStringLiteral("kind_record_eventdata")));
        QVERIFY(prop("historyPage", "busy").toBool());
        QVERIFY(prop("historyEmpty", "visible").toBool());
        QCOMPARE(prop("historyEmpty", "text").toString(), busyText);
        // No headings left over from the kind on view before.
        QVERIFY(!prop("historyTable", "visible").toBool());
        savePageShot(QStringLiteral("history-busy-%1").arg(lang));
        QVERIFY(holder.release());
    }
    QVERIFY(click(QStringLiteral("kind_record_analogdata")));
    QVERIFY(click(QStringLiteral("kind_record_eventdata")));
    QVERIFY(!prop("historyPage", "busy").toBool());
    QCOMPARE(prop("historyPage", "count").toInt(), 12);
    QVERIFY(prop("historyTable", "visible").toBool());

    showCharts();
    {
        SqliteLockHolder holder;
        QVERIFY(holder.start({historyFilePath(HistoryFile::YearGen, f, QStringLiteral("2026"))}, SqliteLockHolder::kUntilReleased));
        QVERIFY(click(QStringLiteral("chart_chartyear")));
        QVERIFY(prop("chartEmpty", "visible").toBool());
        QCOMPARE(prop("chartEmpty", "text").toString(), busyText);
        savePageShot(QStringLiteral("chart-busy-%1").arg(lang));
        QVERIFY(holder.release());
    }
    QVERIFY(click(QStringLiteral("chart_chartmonth")));
    QVERIFY(click(QStringLiteral("chart_chartyear")));
    QVERIFY(!prop("chartEmpty", "visible").toBool());
    QCOMPARE(prop("chartsPage", "barValues").toList().size(), 12);
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

// A figure of the history is judged as the live pages judge the value it was recorded from,
// in each family's own units and registers: a reading of all ones, or an energy no device of
// these families makes in a day, a month or a year.
void TestHistoryUi::recordedFiguresJudged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("implausible");
    QTest::newRow("three-phase slot, all ones") << "report_day" << "0" << "6553.5" << true;
    QTest::newRow("three-phase slot") << "report_day" << "0" << "8.00" << false;
    QTest::newRow("single-phase slot, one step below all ones") << "chartday" << "1" << "655.34" << false;
    QTest::newRow("single-phase slot, all ones") << "chartday" << "1" << "655.35" << true;
    QTest::newRow("single-phase slot") << "report_day" << "1" << "6.55" << false;
    QTest::newRow("inverter slot, all ones (W)") << "report_day" << "2" << "6553.5" << true;
    QTest::newRow("inverter slot (W)") << "chartday" << "2" << "1772" << false;
    QTest::newRow("three-phase day, all ones") << "report_month" << "0" << "429496729.5" << true;
    QTest::newRow("single-phase day, all ones") << "chartmonth" << "1" << "42949672.95" << true;
    // Worked out from a lifetime counter that read all ones: no register of its own.
    QTest::newRow("inverter day from an all-ones counter") << "report_month" << "2" << "429373272.70" << true;
    QTest::newRow("inverter day") << "chartmonth" << "2" << "23.40" << false;
    QTest::newRow("a day of 5 MW all day") << "report_month" << "2" << "120000" << false;
    QTest::newRow("a day of more") << "report_month" << "0" << "120000.1" << true;
    QTest::newRow("a month of 5 MW all month") << "report_year" << "1" << "3720000" << false;
    QTest::newRow("a month of all-ones days") << "chartyear" << "2" << "429373272.7" << true;
    QTest::newRow("a year") << "charttotal" << "0" << "4100" << false;
    QTest::newRow("a year of all-ones days") << "charttotal" << "0" << "429496729.5" << true;
    QTest::newRow("a snapshot is not judged here") << "record_analogdata" << "0" << "6553.5" << false;
}

void TestHistoryUi::recordedFiguresJudged()
{
    QFETCH(QString, kind);
    QFETCH(QString, family);
    QFETCH(QString, text);
    QFETCH(bool, implausible);
    QQmlEngine engine;
    const std::unique_ptr<QObject> probe = pagesScriptProbe(
        engine, "import \"fields.js\" as Fields\n"
                "QtObject { function judged(kind, text, family) { return Fields.recordedImplausible(kind, text, family) } }");
    QVERIFY(probe);
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(probe.get(), "judged", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, kind),
                                      Q_ARG(QVariant, text), Q_ARG(QVariant, family)));
    QCOMPARE(result.toBool(), implausible);
}

// A five-minute slot recorded while the device read all ones, in each family: marked on the
// Day report as the live pages mark such a value, the slots beside it plain; on the chart
// drawn apart and named by its time.
void TestHistoryUi::allOnesSlotIsMarked_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("reading"); // the slot's figure as stored
    QTest::addColumn<QString>("mark");
    QTest::newRow("three-phase") << "0" << "1" << "6553.5" << "6553.5 (implausible)";
    QTest::newRow("single-phase, Chinese") << "1" << "0" << "655.35" << QStringLiteral("655.35 (数值不合理)");
    QTest::newRow("inverter") << "3" << "1" << "6553.5" << "6553.5 (implausible)";
}

void TestHistoryUi::allOnesSlotIsMarked()
{
    QFETCH(QString, protocol);
    QFETCH(QString, lang);
    QFETCH(QString, reading);
    QFETCH(QString, mark);
    setLang(lang);
    const DeviceFamily f = deviceFamily(protocol);
    QFile::remove(historyFilePath(HistoryFile::DayGen, f, periodText(HistoryPeriod::Day, kDay)));
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, f, periodText(HistoryPeriod::Day, kDay),
                             {dayRow(10, 0, "3.20"), dayRow(10, 5, reading), dayRow(10, 10, "3.40")}));
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comProtocol = protocol;
    }
    const int commBefore = upsInfo.commState;
    upsInfo.commState = CommOk;
    const auto restore = qScopeGuard([commBefore] { upsInfo.commState = commBefore; });
    QmlWarningRecorder warnings;
    openWindow();
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_report_day")));
    QTRY_COMPARE(prop("historyPage", "rows").toList().size(), 3);
    // Newest first: 10:10, 10:05, 10:00.
    QCOMPARE(prop("cell_1_1", "text").toString(), mark);
    QCOMPARE(prop("cell_1_1", "color").value<QColor>(), QColor(QStringLiteral("#b26a00")));
    for (int row : {0, 2}) {
        QVERIFY(!prop(QStringLiteral("cell_%1_1").arg(row), "text").toString().contains(QLatin1Char('(')));
        QVERIFY(prop(QStringLiteral("cell_%1_1").arg(row), "color").value<QColor>() != QColor(QStringLiteral("#b26a00")));
    }
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1String(", "), QLatin1String("-"));
    savePageShot(QStringLiteral("history-day-all-ones-") + tag);

    showCharts();
    QVERIFY(click(QStringLiteral("chart_chartday")));
    QTRY_COMPARE(prop("chartsPage", "dayMarks").toList(), (QVariantList{121}));
    QCOMPARE(prop("chartMarks", "text").toString(),
             lang == "0" ? QStringLiteral("⚠ 不合理的数值：10:05") : QStringLiteral("⚠ Values that cannot be right: 10:05"));
    QVERIFY(pageItem(QStringLiteral("chartMarks"))->isVisible());
    // The chart holds its series apart from the object tree: asked by their place.
    QObject *drawn = nullptr;
    QVERIFY(QMetaObject::invokeMethod(pageItem(QStringLiteral("dayChart")), "series",
                                      QGenericReturnArgument("QAbstractSeries*", &drawn), Q_ARG(int, 1)));
    QVERIFY(drawn);
    QCOMPARE(drawn->objectName(), QStringLiteral("dayMarked"));
    QCOMPARE(drawn->property("count").toInt(), 1);
    savePageShot(QStringLiteral("chart-day-all-ones-") + tag);
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

// The snapshots scrolled sideways and a cell far right made current: the events, another
// kind with other columns, open at their left edge and their first cell.
void TestHistoryUi::otherKindStartsAtItsLeftEdge()
{
    QmlWarningRecorder warnings;
    openWindow();
    window->resize(980, 600);
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_record_analogdata")));
    QQuickItem *table = pageItem(QStringLiteral("historyTable"));
    QQuickItem *scroller = pageItem(QStringLiteral("scrolledColumns"));
    QVERIFY(table && scroller);
    QTRY_VERIFY(table->property("scrolls").toBool());
    table->forceActiveFocus(Qt::TabFocusReason);
    sendKey(Qt::Key_End);
    QTRY_VERIFY(scroller->property("contentX").toReal() > 0);
    QVERIFY(table->property("shownColumn").toInt() > 1);

    QVERIFY(click(QStringLiteral("kind_record_eventdata")));
    QTRY_COMPARE(prop("historyPage", "rows").toList().size(), 10);
    QVERIFY(QQuickTest::qWaitForPolish(declarativeView->quickWindow()));
    QCOMPARE(scroller->property("contentX").toReal(), 0.0);
    QCOMPARE(table->property("currentColumn").toInt(), 0);
    QCOMPARE(table->property("currentRow").toInt(), 0);
    savePageShot(QStringLiteral("history-events-after-snapshots"));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

// A snapshot taken while the device read all ones: its figures are marked, column by column,
// as the live values they record; a snapshot of plain figures is not.
void TestHistoryUi::allOnesSnapshotIsMarked_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("reading");  // every figure of the all-ones snapshot
    QTest::addColumn<QString>("heading");  // a column that is marked there
    QTest::newRow("three-phase") << "0" << "6553.5" << "Output voltage (V)";
    QTest::newRow("single-phase") << "1" << "655.35" << "Output frequency (Hz)";
    QTest::newRow("inverter") << "3" << "6553.5" << "Output voltage (V)";
}

void TestHistoryUi::allOnesSnapshotIsMarked()
{
    QFETCH(QString, protocol);
    QFETCH(QString, reading);
    QFETCH(QString, heading);
    const DeviceFamily f = deviceFamily(protocol);
    QStringList ones = analogRow(f, QStringLiteral("2026/01/15 10:05"));
    QStringList plain = analogRow(f, QStringLiteral("2026/01/15 10:00"));
    for (qsizetype c = 1; c < ones.size(); ++c) {
        ones[c] = reading;
        plain[c] = QStringLiteral("1.0");
    }
    QFile::remove(historyFilePath(HistoryFile::AnalogData, f, periodText(HistoryPeriod::Day, kDay)));
    QVERIFY(writeHistoryRows(HistoryFile::AnalogData, f, "20260115", {plain, ones}));
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comProtocol = protocol;
    }
    const int commBefore = upsInfo.commState;
    upsInfo.commState = CommOk;
    {
        // Every value reported: every column shown.
        QWriteLocker l(&upsInfo.lock);
        upsInfo.batFieldMask = upsInfo.inputFieldMask = upsInfo.outputFieldMask = upsInfo.bypassFieldMask =
            upsInfo.pvFieldMask = 0xFFFF;
    }
    const auto restore = qScopeGuard([commBefore] { upsInfo.commState = commBefore; });
    QmlWarningRecorder warnings;
    openWindow();
    showPage(QStringLiteral("history"));
    QVERIFY(click(QStringLiteral("kind_record_analogdata")));
    QTRY_COMPARE(prop("historyPage", "rows").toList().size(), 2);
    const int column = prop("historyPage", "headings").toStringList().indexOf(heading);
    QVERIFY(column > 0);
    // Newest first: the all-ones snapshot, then the plain one.
    const QVariantMap marks = prop("historyPage", "marks").toMap();
    QVERIFY2(marks.value(QStringLiteral("0_%1").arg(column)).toBool(), qPrintable(QStringList(marks.keys()).join(' ')));
    QCOMPARE(prop("historyPage", "rows").toList().at(0).toStringList().at(column), reading + QStringLiteral(" (implausible)"));
    for (const QString &cell : marks.keys())
        QVERIFY2(cell.startsWith(QLatin1String("0_")), qPrintable(cell));
    savePageShot(QStringLiteral("history-snapshot-all-ones-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(warnings.text().isEmpty(), qPrintable(warnings.text()));
}

QTEST_MAIN(TestHistoryUi)
#include "tst_historyui.moc"
