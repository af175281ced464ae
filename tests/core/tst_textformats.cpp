// The request reader and the reply builders, byte for byte.
#include "core/base/textformats.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <limits>

// QtTest runs each private slot as a test function; a slot with a matching _data slot runs once
// per row added there, and QFETCH reads that row's columns by name and type.
class TestTextFormats : public QObject
{
    Q_OBJECT

private slots:
    void numberText_data();
    void numberText();
    void requestValue_data();
    void requestValue();
    void requestIsObject_data();
    void requestIsObject();
    void requestList_data();
    void requestList();
    void replyJson();
    void replyJsonEscapes_data();
    void replyJsonEscapes();
    void taggedValueText();
    void fieldRowText();
    void recordPage();
    void warningList();
    void daySeries_data();
    void daySeries();
};

// The rows pin ecmaNumberText to JavaScript's number-to-text form: the fewest digits that read
// back as the same double, plain decimals from 1e-6 up to 1e20, and exponent form with a signed
// exponent outside that range, as the 1e20/1e21 and 1e-6/1e-7 pairs show.
void TestTextFormats::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1.5") << 1.5 << "1.5";
    QTest::newRow("10") << 10.0 << "10";
    QTest::newRow("0") << 0.0 << "0";
    // Negative zero loses its sign, so -0.0 and 0.0 both give "0".
    QTest::newRow("-0") << -0.0 << "0";
    QTest::newRow("-3") << -3.0 << "-3";
    QTest::newRow("0.1") << 0.1 << "0.1";
    // The sum is the double just above 0.3, so the shortest text that reads back as that same
    // double needs seventeen significant digits.
    QTest::newRow("0.1+0.2") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("1e21") << 1e21 << "1e+21";
    // 1e20 is the last power of ten still written out in full, all twenty-one digits.
    QTest::newRow("1e20") << 1e20 << "100000000000000000000";
    QTest::newRow("1.5e21") << 1.5e21 << "1.5e+21";
    QTest::newRow("123456789012") << 123456789012.0 << "123456789012";
    QTest::newRow("1e-7") << 1e-7 << "1e-7";
    QTest::newRow("1.25e-7") << 1.25e-7 << "1.25e-7";
    // 1e-6 is the smallest power of ten still written as a plain decimal; 1e-7 below it switches
    // to exponent form.
    QTest::newRow("1e-6") << 1e-6 << "0.000001";
    QTest::newRow("0.00012") << 0.00012 << "0.00012";
    QTest::newRow("-2.5e-10") << -2.5e-10 << "-2.5e-10";
    QTest::newRow("max") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    QTest::newRow("denormal") << 5e-324 << "5e-324";
}

void TestTextFormats::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(ecmaNumberText(value), expected);
}

// Each row parses the request and reads key "k" as text: strings come back unchanged, numbers
// through the same number text as above, booleans and null as their words, arrays as their items
// joined by commas, objects as "[object Object]", the text JavaScript's String() gives for each of
// these values.
void TestTextFormats::requestValue_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // the text of the key "k"
    QTest::newRow("string") << R"({"k":"COM3"})" << "COM3";
    // Escapes are decoded, but the leading and trailing spaces, the quote and the comma stay: the
    // value is neither trimmed nor split.
    QTest::newRow("string kept as is") << "{\"k\":\" a\\\"b,c \"}" << " a\"b,c ";
    QTest::newRow("empty string") << R"({"k":""})" << "";
    QTest::newRow("integer") << R"({"k":10})" << "10";
    QTest::newRow("fraction") << R"({"k":1.5})" << "1.5";
    // The number is read as a double and written afresh, so 2E3 becomes 2000 and the written form
    // is lost.
    QTest::newRow("exponent written") << R"({"k":2E3})" << "2000";
    QTest::newRow("big") << R"({"k":1e21})" << "1e+21";
    QTest::newRow("small") << R"({"k":0.0000001})" << "1e-7";
    QTest::newRow("negative") << R"({"k":-0.5})" << "-0.5";
    QTest::newRow("true") << R"({"k":true})" << "true";
    QTest::newRow("false") << R"({"k":false})" << "false";
    QTest::newRow("null") << R"({"k":null})" << "null";
    QTest::newRow("array") << R"({"k":["a@b.c","x@y.z"]})" << "a@b.c,x@y.z";
    QTest::newRow("array of numbers") << R"({"k":[1,2.5,true]})" << "1,2.5,true";
    QTest::newRow("empty array") << R"({"k":[]})" << "";
    QTest::newRow("array with empty items") << R"({"k":["",""]})" << ",";
    // A null item becomes empty text, so its place shows as two commas in a row.
    QTest::newRow("array with null") << R"({"k":["a",null,"b"]})" << "a,,b";
    // An inner array is joined the same way and then joined with its neighbours, so nesting leaves
    // no trace.
    QTest::newRow("nested array") << R"({"k":[["a","b"],"c"]})" << "a,b,c";
    QTest::newRow("object") << R"({"k":{"x":1}})" << "[object Object]";
    // A missing key reads as empty text, the same as an empty string value, so value() alone
    // cannot tell the two apart.
    QTest::newRow("missing key") << R"({"other":"x"})" << "";
    // From here on no request is a JSON object, and key "k" then reads as empty text.
    QTest::newRow("empty text") << "" << "";
    QTest::newRow("not json") << "value" << "";
    QTest::newRow("truncated") << R"({"k":"x")" << "";
    QTest::newRow("array request") << R"([{"k":"x"}])" << "";
    QTest::newRow("string request") << R"("k")" << "";
    QTest::newRow("byte order mark first, raw") << QString("{\"k\":\"") + QChar(0xFEFF) + "x\"}" << QString(QChar(0xFEFF)) + "x";
    // The byte order mark survives at the start of a value whether it comes raw or as an escape.
    QTest::newRow("byte order mark first, escaped") << R"({"k":"\ufeffx"})" << QString(QChar(0xFEFF)) + "x";
    QTest::newRow("unicode") << QString::fromUtf8(R"({"k":"短信\u0041"})") << QString::fromUtf8("短信A");
}

void TestTextFormats::requestValue()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QCOMPARE(RequestJson(request).value(QStringLiteral("k")), expected);
}

// isObject is true only for text that parses as a JSON object and keeps within the size limits
// below; anything else, valid JSON or not, is false.
void TestTextFormats::requestIsObject_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("isObject");
    QTest::newRow("object") << R"({"k":"x"})" << true;
    QTest::newRow("empty object") << "{}" << true;
    QTest::newRow("empty text") << "" << false;
    QTest::newRow("garbage") << "{k:x}" << false;
    QTest::newRow("array") << "[]" << false;
    QTest::newRow("number") << "5" << false;
    QTest::newRow("null") << "null" << false;

    // Oversized values are refused where they enter: the whole request is no request.
    const QString kib(kMaxRequestText, QLatin1Char('x'));
    // The lambda puts a raw JSON value under "k" after a member "a", so the limits are checked on
    // a member that is not the first.
    const auto member = [](const QString &json) { return QStringLiteral("{\"a\":\"1\",\"k\":%1}").arg(json); };
    // kib holds exactly kMaxRequestText characters: that length passes, and one more, in the next
    // row, refuses the whole request.
    QTest::newRow("text of 1 KiB") << member('"' + kib + '"') << true;
    QTest::newRow("text of 1 KiB and one") << member('"' + kib + "x\"") << false;
    QTest::newRow("20 MB text") << member('"' + QString(20 << 20, QLatin1Char('x')) + '"') << false;
    QStringList entries(kMaxRequestListEntries, QStringLiteral("user@example.org"));
    // A string with commas is judged as a list: 500 entries of 16 characters pass though the
    // joined text has 500 × 16 + 499 = 8,499 characters, so the text limit applies per entry.
    QTest::newRow("list of 500 entries") << member('"' + entries.join(',') + '"') << true;
    QTest::newRow("list of 501 entries") << member('"' + (entries + QStringList{"x"}).join(',') + '"') << false;
    // The second entry has kMaxRequestText + 1 characters, which refuses the request though the
    // first is short.
    QTest::newRow("list with an entry beyond 1 KiB") << member("\"a," + kib + "x\"") << false;
    // Each of the 100 entries is at the entry limit, but the joined text has 100 × 1,024 + 99 =
    // 102,499 characters, past the 65,536 of 64 KiB.
    QTest::newRow("list beyond 64 KiB") << member('"' + QStringList(100, kib).join(',') + '"') << false;
    // Array items count as list entries, so kMaxRequestListEntries + 1 items refuse the request.
    QStringList items(kMaxRequestListEntries + 1, QStringLiteral("\"1\""));
    QTest::newRow("array of 501 items") << member('[' + items.join(',') + ']') << false;
    QTest::newRow("array item beyond 1 KiB") << member("[\"" + kib + "x\"]") << false;
    // A string nested in an object inside an array is measured too, not only top-level values.
    QTest::newRow("nested text beyond 1 KiB") << member("[{\"t\":\"" + kib + "x\"}]") << false;
    // Keys are held to the same length limit as values.
    QTest::newRow("key beyond 1 KiB") << QStringLiteral("{\"%1\":\"1\"}").arg(kib + 'x') << false;
}

void TestTextFormats::requestIsObject()
{
    QFETCH(QString, request);
    QFETCH(bool, isObject);
    QCOMPARE(RequestJson(request).isObject(), isObject);
}

// list() splits the text value() gives at commas and keeps empty parts, so an array and its
// comma-joined string give the same list, a comma inside an item splits it, and an empty or
// missing value gives one empty item, as QString::split does on empty text.
void TestTextFormats::requestList_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("array") << R"({"k":["a","b"]})" << QStringList{"a", "b"};
    QTest::newRow("joined text") << R"({"k":"a,b"})" << QStringList{"a", "b"};
    QTest::newRow("comma inside an item splits it") << R"({"k":["a,b","c"]})" << QStringList{"a", "b", "c"};
    QTest::newRow("empty parts kept") << R"({"k":",a,"})" << QStringList{"", "a", ""};
    QTest::newRow("empty text is one empty item") << R"({"k":""})" << QStringList{""};
    QTest::newRow("empty array is one empty item") << R"({"k":[]})" << QStringList{""};
    QTest::newRow("missing is one empty item") << "{}" << QStringList{""};
}

void TestTextFormats::requestList()
{
    QFETCH(QString, request);
    QFETCH(QStringList, expected);
    QCOMPARE(RequestJson(request).list(QStringLiteral("k")), expected);
}

// ReplyJson writes members in the order they are added, unlike QJsonObject, which keeps its keys
// sorted; the expected text below depends on that order and has no spaces.
void TestTextFormats::replyJson()
{
    QCOMPARE(ReplyJson().text(), QStringLiteral("{}"));
    // add writes a string, so a number is passed as text and appears quoted; addObject nests
    // another builder's object, and addList writes a string array in which an empty list gives []
    // and a null QString gives "".
    const QString text = ReplyJson()
                             .add("smsFlag", QStringLiteral("0"))
                             .addObject("comName", ReplyJson().addList("com", {}).add("selected", QStringLiteral("None")))
                             .addList("phones", {QStringLiteral("123"), QString()})
                             .add("signalquality", QString::number(45))
                             .text();
    QCOMPARE(text, QStringLiteral(R"({"smsFlag":"0","comName":{"com":[],"selected":"None"},"phones":["123",""],)"
                                  R"("signalquality":"45"})"));
    QVERIFY(QJsonDocument::fromJson(text.toUtf8()).isObject());
}

void TestTextFormats::replyJsonEscapes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "a#b!c|d@e" << "a#b!c|d@e";
    QTest::newRow("non-ascii") << QString::fromUtf8("中国移动") << QString::fromUtf8("中国移动");
    QTest::newRow("quote") << "pa\"ss" << "pa\\\"ss";
    QTest::newRow("backslash") << "C:\\x" << "C:\\\\x";
    QTest::newRow("carriage return") << "M35\r" << "M35\\r";
    QTest::newRow("line feed and tab") << "a\nb\tc" << "a\\nb\\tc";
    // NUL and ESC have no short escape, so they are written as four lowercase hex digits.
    QTest::newRow("nul and escape") << QStringLiteral("A") + QChar(0) + QChar(0x1B) << "A\\u0000\\u001b";
    QTest::newRow("slash stays") << "a/b" << "a/b";
    // Raw, Qt's JSON reader drops it first in a string.
    QTest::newRow("byte order mark") << QString(QChar(0xFEFF)) + "x" + QChar(0xFEFF) << "\\ufeffx\\ufeff";
}

// The same value goes through add and through addList, so both paths must escape alike; parsing
// the output back with Qt's reader must give the original value, which shows no character is lost
// or changed.
void TestTextFormats::replyJsonEscapes()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    const QString text = ReplyJson().add("v", value).addList("l", {value}).text();
    QCOMPARE(text, QStringLiteral("{\"v\":\"%1\",\"l\":[\"%1\"]}").arg(written));
    const QJsonObject parsed = QJsonDocument::fromJson(text.toUtf8()).object();
    QCOMPARE(parsed.value(QLatin1String("v")).toString(), value);
}

// TaggedValueText writes "#tag!value" per call with no other separator; addIf(false) writes
// nothing, addIf(true) with an empty value still writes its tag, and values go out unchanged, even
// a quote or a '#'.
void TestTextFormats::taggedValueText()
{
    QCOMPARE(TaggedValueText().text(), QString());
    QCOMPARE(TaggedValueText().addIf(false, "a", QStringLiteral("1")).text(), QString());
    QCOMPARE(TaggedValueText()
                 .add("outputfre", QStringLiteral("50.00"))
                 .addIf(false, "outputfac", QStringLiteral("0.9"))
                 .addIf(true, "outputvol", QString())
                 .add("q", QStringLiteral("a\"#b"))
                 .text(),
             QStringLiteral("#outputfre!50.00#outputvol!#q!a\"#b"));
}

// FieldRowText joins fields with '|' and rows with '@'; an empty last field leaves a trailing '|',
// and a one-field row has none.
void TestTextFormats::fieldRowText()
{
    QCOMPARE(FieldRowText().text(), QString());
    QCOMPARE(FieldRowText().addRow({QStringLiteral("2026-01-15"), QStringLiteral("3.5")}).text(),
             QStringLiteral("2026-01-15|3.5"));
    QCOMPARE(FieldRowText().addRow({"a", "b"}).addRow({"c", ""}).addRow({"d"}).text(), QStringLiteral("a|b@c|@d"));
}

// recordPageJson writes the column names joined by '#' under "key" and the row text under "value",
// JSON-escaping the quotes inside it.
void TestTextFormats::recordPage()
{
    QCOMPARE(recordPageJson({}, QString()), QStringLiteral(R"({"key":"","value":""})"));
    QCOMPARE(recordPageJson({"Time", "Event"}, FieldRowText().addRow({"t1", "Say \"hi\""}).text()),
             QStringLiteral("{\"key\":\"Time#Event\",\"value\":\"t1|Say \\\"hi\\\"\"}"));
}

// WarningListJson writes an array of objects with date, description and kind in that order;
// entries keep the order of the add calls, not the order of their dates.
void TestTextFormats::warningList()
{
    QCOMPARE(WarningListJson().text(), QStringLiteral("[]"));
    const QString text = WarningListJson()
                             .add(QStringLiteral("2026-01-15 12:00"), QStringLiteral("Communication failed"), "alarm")
                             .add(QStringLiteral("2026-01-15 11:59"), QStringLiteral("Bus fault happen"), "alarm")
                             .text();
    QCOMPARE(text, QStringLiteral(R"([{"date":"2026-01-15 12:00","description":"Communication failed","kind":"alarm"},)"
                                  R"({"date":"2026-01-15 11:59","description":"Bus fault happen","kind":"alarm"}])"));
    QVERIFY(QJsonDocument::fromJson(text.toUtf8()).isArray());
}

// daySeriesText writes one '#'-separated field per slot from slot 0 up to the highest slot that
// has a value, "0" for each slot between without one; slot 2 being 00:10 makes a slot five
// minutes, so slots 0 to 287 cover the 1,440 minutes of a day.
void TestTextFormats::daySeries_data()
{
    QTest::addColumn<QList<int>>("slotIndexes");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no values") << QList<int>() << QStringList() << "";
    QTest::newRow("first slot only") << QList<int>{0} << QStringList{"1.5"} << "1.5";
    QTest::newRow("00:10 only") << QList<int>{2} << QStringList{"0.25"} << "0#0#0.25";
    QTest::newRow("gap") << QList<int>{1, 4} << QStringList{"a", "b"} << "0#a#0#0#b";
    // Slot 287 is preceded by 287 zero fields.
    QTest::newRow("last slot of the day") << QList<int>{287} << QStringList{"x"}
                                          << QStringLiteral("0#").repeated(287) + QStringLiteral("x");
    // Slots -1 and 288 lie outside the day: they are skipped and do not lengthen the series, which
    // ends at slot 1.
    QTest::newRow("outside the day ignored") << QList<int>{-1, 1, 288} << QStringList{"n", "a", "z"} << "0#a";
}

void TestTextFormats::daySeries()
{
    QFETCH(QList<int>, slotIndexes);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    QMap<int, QString> series;
    for (int i = 0; i < slotIndexes.size(); ++i)
        series.insert(slotIndexes.at(i), values.at(i));
    QCOMPARE(daySeriesText(series), expected);
}

QTEST_GUILESS_MAIN(TestTextFormats)
#include "tst_textformats.moc"
