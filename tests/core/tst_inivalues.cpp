// The INI values as the guard of "param.ini" reads them, against what Qt's own reader makes
// of the same bytes; and "param.ini" as a save writes it, against what Qt's own writer
// leaves in the same file.
#include "core/settings/inivalues.h"
#include "core/settings/iniwrite.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestIniValues : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void streamData_data();
    void streamData();
    void linesAsTheReaderSeesThem();
    void decodesAsQtReader();
    void readsFilesAsQtReader_data();
    void readsFilesAsQtReader();
    void writesAsQtWriter_data();
    void writesAsQtWriter();
    void randomValuesWrittenAsQtWriter();
};

namespace {
// What Qt's INI writer leaves in a file that held content once values are set in it.
// A file as Qt's reader and writer are handed it here: a UTF-8 byte order mark at its start
// is read as if it were not there, which Qt's reader does only for a first line that is a
// key with no blank before it.
QByteArray withoutByteOrderMark(const QByteArray &content)
{
    // Only the three bytes EF BB BF at the very start are dropped; Qt's reader and writer get the
    // stripped bytes while the program's own reader and writer get the original, so both sides
    // work on the same text.
    return content.startsWith("\xef\xbb\xbf") ? content.mid(3) : content;
}

QByteArray qtWriterResult(const QByteArray &content, const IniValues &values)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("param.ini"));
    QFile file(path);
    // On failure a message is returned in place of the content, so the QCOMPARE that follows fails
    // and shows it.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return "cannot write the file";
    file.close();
    {
        // The QSettings lives in its own block so its destructor writes the changes to disk before
        // the file is read back below; reading inside the block could return the old content.
        QSettings ini(path, QSettings::IniFormat);
        // Values are set in list order, so a key that occurs twice ends with its later value.
        for (const auto &[key, value] : values)
            ini.setValue(key, value);
    }
    QFile written(path);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray("cannot read the file");
}
} // namespace

void TestIniValues::decodes_data()
{
    // Each row gives the raw bytes after "=", the items they decode to, and whether the value
    // reads as a list.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("list");
    // The writer stores a backslash as two: the second is no escape of its own.
    QTest::addRow("doubled backslash, x") << QByteArray("CORP\\\\xavier") << QStringList{"CORP\\xavier"} << false;
    QTest::addRow("doubled backslash, digit") << QByteArray("DOMAIN\\\\7user") << QStringList{"DOMAIN\\7user"} << false;
    QTest::addRow("doubled backslash at end") << QByteArray("user\\\\x") << QStringList{"user\\x"} << false;
    QTest::addRow("hex escape") << QByteArray("\\x40Variant(y)") << QStringList{"@Variant(y)"} << false;
    // \x40 is "@" and the octal \126 is 86, "V", so both escape rows decode to "@Variant(y)".
    QTest::addRow("octal escape") << QByteArray("@\\126ariant(y)") << QStringList{"@Variant(y)"} << false;
    // A hex escape takes every hex digit that follows, so "\x4142" is the single character U+4142,
    // not "A" then "42".
    QTest::addRow("hex escape runs on") << QByteArray("\\x4142") << QStringList{QString(QChar(0x4142))} << false;
    // Quoted stretches join with their neighbours: "@Var" and "iant(x)" become one item.
    QTest::addRow("quoted halves") << QByteArray("\"@Var\"\"iant(x)\"") << QStringList{"@Variant(x)"} << false;
    // A backslash before CR LF joins the two lines with nothing between them.
    QTest::addRow("continued line") << QByteArray("@Var\\\r\niant(x)") << QStringList{"@Variant(x)"} << false;
    // An unknown escape drops both the backslash and its letter: "a\qb" gives "ab".
    QTest::addRow("unknown escape dropped") << QByteArray("a\\qb") << QStringList{"ab"} << false;
    QTest::addRow("simple escapes") << QByteArray("\\t\\n\\\"\\'\\?") << QStringList{"\t\n\"'?"} << false;
    QTest::addRow("blanks trimmed") << QByteArray("  a b  ") << QStringList{"a b"} << false;
    QTest::addRow("quoted blanks kept") << QByteArray("\" a \"") << QStringList{" a "} << false;
    // Unquoted commas split the value and blanks around each item are trimmed, while a comma
    // inside quotes stays in its item, giving a, b and "c,d".
    QTest::addRow("list") << QByteArray("a, b ,\"c,d\"") << QStringList{"a", "b", "c,d"} << true;
    QTest::addRow("doubled at sign") << QByteArray("@@Variant(x)") << QStringList{"@@Variant(x)"} << false;
    QTest::addRow("utf-8") << QByteArray("Passw\xc3\xb6rt\xe2\x82\xac") << QStringList{"Passwört€"} << false;
    // Empty input gives one empty item, not an empty list, and is not flagged as a list.
    QTest::addRow("empty") << QByteArray() << QStringList{""} << false;
}

void TestIniValues::decodes()
{
    QFETCH(QByteArray, raw);
    QFETCH(QStringList, items);
    QFETCH(bool, list);
    const IniValue value = decodeIniValue(raw);
    QCOMPARE(value.items, items);
    QCOMPARE(value.list, list);
}

void TestIniValues::streamData_data()
{
    // Of these rows only a value starting with exactly "@Variant(" or "@DateTime(", in that letter
    // case, counts as stream data; "@ByteArray(", a doubled "@" or the word elsewhere in the text
    // does not.
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<bool>("stream");
    QTest::addRow("variant") << "@Variant(x)" << true;
    QTest::addRow("date-time") << "@DateTime(x)" << true;
    QTest::addRow("not first") << "my Variant(1)" << false;
    QTest::addRow("doubled at sign") << "@@Variant(x)" << false;
    QTest::addRow("lower case") << "@variant(x)" << false;
    QTest::addRow("byte array") << "@ByteArray(x)" << false;
}

void TestIniValues::streamData()
{
    QFETCH(QString, decoded);
    QFETCH(bool, stream);
    QCOMPARE(readsAsStreamData(decoded), stream);
}

void TestIniValues::linesAsTheReaderSeesThem()
{
    // The content holds a byte order mark, a comment line, an inline comment, a quoted newline,
    // leading blanks, a continued line, a line with no "=" and a second section.
    const QByteArray content("\xef\xbb\xbf; a comment\n[General]\na = 1 ; the rest\n"
                             "b=\"two\nlines\"\n  c=x\\\r\ny\nno equals sign\n[Other]\nd=@Variant(z)\n");
    const QList<IniEntry> entries = iniEntries(content);
    QStringList keys, texts, spans;
    for (const IniEntry &e : entries) {
        keys << e.key;
        texts << e.value.items.join(QLatin1Char('|'));
        // start and length are byte offsets into content, so each span is the entry's own text as
        // it stands in the file.
        spans << QString::fromUtf8(content.mid(e.start, e.length));
    }
    // Keys carry no section prefix, and neither the comment nor the line without "=" yields an
    // entry.
    QCOMPARE(keys, (QStringList{"a", "b", "c", "d"}));
    QCOMPARE(texts, (QStringList{"1", "two\nlines", "xy", "@Variant(z)"}));
    // A span stops before an inline comment but keeps the blank before it, starts at the key
    // rather than at leading blanks, and runs over a newline inside quotes.
    QCOMPARE(spans, (QStringList{"a = 1 ", "b=\"two\nlines\"", "c=x\\\r\ny", "d=@Variant(z)"}));
    QCOMPARE(std::count_if(entries.begin(), entries.end(), [](const IniEntry &e) { return readsAsStreamData(e); }),
             1);
}

// Random values of the bytes that matter to the reader, read by both; the reader's own
// result is the reference. Values whose items begin with "@" are left out: the reader
// gives those a meaning of their own beyond the text.
void TestIniValues::decodesAsQtReader()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Backslashes and quotes appear more than once so they are drawn more often, and each
    // non-ASCII letter enters as its separate bytes, one draw each.
    const QByteArray alphabet("ab7x0\\\\\\\"\", ;=\t\r\n@Vé€");
    // A fixed seed makes every run draw the same values, so a failure can be repeated.
    QRandomGenerator random(20261212);
    QByteArray file;
    QList<QByteArray> values;
    for (int i = 0; i < 3000; ++i) {
        QByteArray raw;
        const int length = random.bounded(12);
        for (int j = 0; j < length; ++j)
            raw += alphabet.at(random.bounded(int(alphabet.size())));
        // One value per line: the line ends belong to the tests of the lines.
        raw.replace('\n', "\\n");
        raw.replace('\r', "\\r");
        // An escape, a ";" or an "=" left last changes the line itself.
        while (raw.endsWith('\\') || raw.endsWith(';') || raw.endsWith('='))
            raw.chop(1);
        // Left out: a line that ends early at a ";" outside quotes (the rest is a comment) or
        // runs on into the next at a quote left open.
        const QList<IniEntry> lines = iniEntries("k=" + raw + "\nz=1\n");
        // The first entry's span must cover "k=" and the whole raw value, raw.size() + 2 bytes:
        // for "a;b" the span is "k=a", 3 bytes against 5, and the value is dropped.
        if (lines.size() != 2 || lines.at(0).length != raw.size() + 2)
            continue;
        values << raw;
        // Keys are numbered by position in values, so the key read for index i below belongs to
        // values.at(i).
        file += "k" + QByteArray::number(values.size() - 1) + "=" + raw + "\n";
    }
    const QString path = dir.filePath(QStringLiteral("values.ini"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(out.write(file) == file.size());
    out.close();
    const QSettings ini(path, QSettings::IniFormat);
    int compared = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const IniValue mine = decodeIniValue(values.at(i));
        if (std::any_of(mine.items.begin(), mine.items.end(),
                        [](const QString &item) { return item.startsWith(QLatin1Char('@')); }))
            continue;
        const QVariant theirs = ini.value(QStringLiteral("k%1").arg(i));
        // Qt returns a QStringList for a list value and a QString otherwise; the single string is
        // wrapped so both results compare as item lists.
        const QStringList theirItems =
            theirs.userType() == QMetaType::QStringList ? theirs.toStringList() : QStringList{theirs.toString()};
        // Both the items and whether the value is a list must match; the message shows the raw
        // value and both results.
        QVERIFY2(theirItems == mine.items && (theirs.userType() == QMetaType::QStringList) == mine.list,
                 qPrintable(QStringLiteral("%1: %2 against %3")
                                .arg(QString::fromUtf8(values.at(i)), mine.items.join(QLatin1Char('|')),
                                     theirItems.join(QLatin1Char('|')))));
        ++compared;
    }
    // More than half of the 3000 candidates must survive the filters, so the test cannot pass by
    // comparing almost nothing.
    QVERIFY2(compared > 1500, qPrintable(QString::number(compared)));
}

void TestIniValues::readsFilesAsQtReader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("as the program writes it") << QByteArray("[General]\nlang=0\nserverHostaddr=mail.example.org\n"
                                                           "depthDischarge=1.75\nsenderAccount=@@me\n");
    QTest::addRow("keys before any section") << QByteArray("a=1\nb = two words \n[General]\nc=3\n");
    // allKeys puts a key's section in front as "section/key", so both readers must name sections
    // such as "[%General]" and "[y%2Fz]" alike.
    QTest::addRow("other sections") << QByteArray("[x]\na=1\n[General]\na=2\n[%General]\na=3\n[y%2Fz]\nb=4\n");
    QTest::addRow("general in any case") << QByteArray("[general]\na=1\n[GENERAL]\nb=2\n");
    QTest::addRow("a key twice, the last wins") << QByteArray("a=1\n[x]\nb=2\n[General]\na=3\n");
    // Keys with percent escapes, well-formed or broken such as "%zz" and a bare "%", must come out
    // as the same key names from both readers.
    QTest::addRow("escaped keys") << QByteArray("%61=1\nb%41=2\nc\\d=3\n%U0065=4\n%zz=5\n%=6\n");
    QTest::addRow("values with a meaning of their own")
        << QByteArray("a=@ByteArray(xy)\nb=@String(s)\nc=@Invalid()\nd=@@x\ne=@x\nf=@Rect(1 2 3 4)\n"
                      "g=@Size(1 2)\nh=@Point(1 2)\ni=@Rect(1 2)\nj=@KeySequence(Ctrl+A)\n");
    QTest::addRow("lists") << QByteArray("a=x, y\nb=x, @y\nc=x, @@y\nd=\"x,y\", z\n");
    QTest::addRow("comments and quotes") << QByteArray("; note\na = 1 ; the rest\nb=\"two\nlines\"\n  c=x\\\r\ny\n");
    QTest::addRow("byte order mark") << QByteArray("\xef\xbb\xbf" "a=1\n");
    QTest::addRow("byte order mark, then blanks") << QByteArray("\xef\xbb\xbf" " a=1\nb=2\n");
    QTest::addRow("byte order mark before a section") << QByteArray("\xef\xbb\xbf" "[General]\na=1\n");
    QTest::addRow("byte order mark before a comment") << QByteArray("\xef\xbb\xbf" "; note\na=1\n");
    QTest::addRow("empty key and value") << QByteArray(" = 5\na=\n");
    QTest::addRow("a line without a key") << QByteArray("a=1\nno equals sign\nb=2\n");
    QTest::addRow("a section left open") << QByteArray("a=1\n[sec\nb=2\n");
    QTest::addRow("nothing") << QByteArray();
}

// Whole files read by both: every key, its value as the loaders take it, and the status.
void TestIniValues::readsFilesAsQtReader()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file.ini"));
    QFile out(path);
    // Qt gets the bytes without a leading byte order mark while IniReading gets them as they are,
    // so the program's reader must skip the mark itself.
    const QByteArray reference = withoutByteOrderMark(content);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(reference) == reference.size());
    out.close();
    const QSettings theirs(path, QSettings::IniFormat);
    const IniReading mine(content);
    // Keys are compared as ordered lists, so both readers must also agree on their order.
    QCOMPARE(mine.allKeys(), theirs.allKeys());
    // The program's reader must flag a format error exactly when Qt reports FormatError for the
    // same bytes.
    QCOMPARE(mine.formatError(), theirs.status() == QSettings::FormatError);
    for (const QString &key : theirs.allKeys()) {
        // The same fallback on both sides keeps a missing value comparable; each value must agree
        // as a string, as a list, in being a list or not, and as a double, as numeric settings are
        // read.
        const QVariant a = mine.value(key, QStringLiteral("fallback"));
        const QVariant b = theirs.value(key, QStringLiteral("fallback"));
        QVERIFY2(a.toString() == b.toString() && a.toStringList() == b.toStringList()
                     && (a.userType() == QMetaType::QStringList) == (b.userType() == QMetaType::QStringList)
                     && a.toDouble() == b.toDouble(),
                 qPrintable(key + ": " + a.toString() + " against " + b.toString()));
    }
}

void TestIniValues::writesAsQtWriter_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("value");
    // What a user may type into a field, each over a file as the program writes it.
    const QByteArray written("[General]\nlang=1\nsenderAccount=old\nserverHostaddr=\"a,b\"\n");
    const QList<std::pair<const char *, QString>> typed{
        {"plain", QStringLiteral("mail.example.org")},
        {"empty", QString()},
        {"commas", QStringLiteral("a,b, c")},
        {"quotes", QStringLiteral("say \"hi\" 'there'")},
        {"backslashes", QStringLiteral("CORP\\xavier\\7\\")},
        {"equals, semicolon, hash", QStringLiteral("a=b;c#d")},
        {"hash first", QStringLiteral("#not a comment")},
        {"semicolon first", QStringLiteral(";not a comment")},
        {"blanks around", QStringLiteral("  padded  ")},
        {"blank only", QStringLiteral(" ")},
        {"tab and newline", QStringLiteral("a\tb\nc\r")},
        {"at sign first", QStringLiteral("@Variant(x)")},
        {"two at signs", QStringLiteral("@@")},
        {"bracket first", QStringLiteral("[General]")},
        {"unicode", QStringLiteral("Passwört€ 密码 pa😀ss")},
        {"control characters", QStringLiteral("a\x01" "b\x7f" "c")},
        {"hex digit after an escape", QStringLiteral("\x01" "f")},
        {"nul", QString::fromUtf8("a\0" "b\0", 4)},
    };
    // Each typed value is written twice, over an empty new file and over the program's file,
    // giving two rows per value.
    for (const auto &[name, value] : typed) {
        QTest::addRow("%s, new file", name) << QByteArray() << value;
        QTest::addRow("%s, over the program's file", name) << written << value;
    }
    // Files as a hand edit or an earlier version leaves them: every key is kept in the
    // writer's form.
    const QList<std::pair<const char *, QByteArray>> files{
        {"comments and blanks", "; a comment\n\n  lang = 0 ; rest\n\n"},
        {"byte order mark", "\xef\xbb\xbflang=0\n"},
        {"byte order mark, then blanks", "\xef\xbb\xbf  lang=0\n"},
        {"byte order mark before a section", "\xef\xbb\xbf[General]\nlang=0\n"},
        {"byte order mark before a comment", "\xef\xbb\xbf; note\nlang=0\n"},
        {"key twice", "lang=0\nlang=1\n"},
        {"unquoted list", "serverHostaddr= a , b ,c\n"},
        {"quoted list", "x=\"a\", \"b,c\"\n"},
        {"other sections", "[zeta]\nk=1\n[Alpha]\nk=2\n[General]\nlang=0\n[zeta]\nj=3\n"},
        {"sections by other names", "[general]\na=1\n[%General]\nb=2\n[sp ace]\nc=3\n[a\\b]\nd=4\n"},
        {"escaped keys", "%U00e9t%C3=1\nk%2=2\nsp ace=3\na\\b=4\n"},
        {"typed forms", "a=@Rect(1 2 3 4)\nb=@Size(5 6)\nc=@Point(7 8)\nd=@Invalid()\ne=@ByteArray(xy\\xe9)\n"
                        "f=@String(s)\ng=@foo\nh=@@bar\ni=@Rect(1 2)\nj=\"@@x\", @y\n"},
        {"escapes", "a=\\x41\\101\\q\\t\nb=\"x\\\n y\"\n"},
        {"line without equals sign", "junk\nlang=0\n"},
        {"section without end", "[open\nk=1\n"},
    };
    // Every hand-made file takes the same value, one with a comma and a blank, so only the file's
    // own form varies between rows.
    for (const auto &[name, content] : files)
        QTest::addRow("hand-made: %s", name) << content << QStringLiteral("new, value");
}

void TestIniValues::writesAsQtWriter()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, value);
    // depth goes in as the double 0.3, so the number's text form must match Qt's as well; it reads
    // back as "0.3".
    const IniValues values{{QStringLiteral("senderAccount"), value}, {QStringLiteral("depth"), 0.3}};
    const QByteArray mine = iniWithValues(content, values);
    // Qt writes over the content without its byte order mark while iniWithValues sees the
    // original, and the two results must agree byte for byte.
    QCOMPARE(mine, qtWriterResult(withoutByteOrderMark(content), values));
    // iniTopLevelText reads a top-level key's value back as text and must return exactly what was
    // typed, including blanks, nul characters and a leading "@".
    QCOMPARE(iniTopLevelText(mine, QStringLiteral("senderAccount")), std::optional<QString>(value));
    QCOMPARE(iniTopLevelText(mine, QStringLiteral("depth")), std::optional<QString>(QStringLiteral("0.3")));
}

// Thousands of random values over a file that holds random values already, as a save
// over the user's earlier saves does.
void TestIniValues::randomValuesWrittenAsQtWriter()
{
    QRandomGenerator random(20261213);
    QStringList pool;
    for (char16_t c = 0x01; c < 0x7F; ++c)
        pool << QString(QChar(c));
    // Characters of INI syntax, blanks, hex digits and non-ASCII letters get extra pool entries,
    // some of them two, so they are drawn more often than the rest.
    for (const QChar c : QStringLiteral("\\\\@@\"\",,;;==0123456789abcdefABCDEF  éü€密"))
        pool << QString(c);
    // The emoji is one pool entry of two UTF-16 units, so a random pick never splits its surrogate
    // pair.
    pool << QString::fromUtf16(u"\U0001F600");
    const auto randomText = [&] {
        QString text;
        const int length = random.bounded(14);
        for (int i = 0; i < length; ++i)
            text += pool.at(random.bounded(int(pool.size())));
        return text;
    };
    const auto randomValues = [&] {
        IniValues values;
        for (int i = 0; i < 1500; ++i)
            values.append({QStringLiteral("key%1").arg(random.bounded(2000)), randomText()});
        return values;
    };
    const QByteArray first = qtWriterResult(QByteArray(), randomValues());
    const IniValues second = randomValues();
    const QByteArray mine = iniWithValues(first, second);
    QCOMPARE(mine, qtWriterResult(first, second));
    QMap<QString, QString> last;
    for (const auto &[key, value] : second)
        last.insert(key, value.toString());
    for (auto kv = last.cbegin(); kv != last.cend(); ++kv)
        QCOMPARE(iniTopLevelText(mine, kv.key()), std::optional<QString>(kv.value()));
}

QTEST_GUILESS_MAIN(TestIniValues)
#include "tst_inivalues.moc"
