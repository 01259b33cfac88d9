// Reading the mask description: comments, tags, kinds and attribute values.
#include "mask/markup.h"

#include <QtTest>

using namespace mask;

// The length is passed along, so a zero byte inside the string would not cut it short.
static QByteArray qb(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Runs the two steps in their required order: comments go first, because they may stand inside a
// tag or hold one, and only then are tags read. The cleaned text is a local that outlives the
// reader, and each tag is copied out.
static QByteArrayList allTags(std::string_view text)
{
    std::string clean = removecomments(text);
    TagReader reader(clean);
    QByteArrayList out;
    // The end is an empty optional, not an empty tag: "<>" gives a tag of length 0 and reading
    // goes on.
    while (auto t = reader.next())
        out << QByteArray(t->data(), qsizetype(t->size()));
    return out;
}

class TstMarkup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tags_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("tags");
        auto row = [](const char *n, QByteArray t, QByteArrayList l) { QTest::newRow(n) << t << l; };
        row("two tags, text between", "hello<label a=\"1\">\r\n remark \r\n<edit>", {"label a=\"1\"", "edit"});
        row("comment inside tag", "<la{x}bel caption=\"a{comment}b\">", {"label caption=\"ab\""});
        // The first "}" closes the comment whatever was opened inside it. "{ {x}" is removed, "<a
        // y}>" remains, and the second "}" is ordinary text.
        row("comment does not nest", "<a{ {x} y}>", {"a y}"});
        row("comment holding a tag", "{<label>}<edit>", {"edit"});
        row("tag spans lines", "<memo\r\ntext=\"a\r\nb\">", {"memo\r\ntext=\"a\r\nb\""});
        // A tag runs from the first "<" to the next ">", so the second "<" belongs to its content.
        row("< inside a tag is ordinary", "<label<x>", {"label<x"});
        row("empty tag", "<>", {""});
        row("unclosed comment ends the text", "<edit>{<label>", {"edit"});
        row("stray } is plain text", "}<edit x=\"}\">", {"edit x=\"}\""});
        row("unclosed tag ends reading", "<edit><label", {"edit"});
        row("stray > outside tags", "> ><edit>>", {"edit"});
        row("nothing", "", {});
    }
    void tags()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, tags);
        QCOMPARE(allTags(std::string_view(text.constData(), size_t(text.size()))), tags);
    }

    // The kind is decided by how the tag begins, in any case of letters, so "editfoo" is an edit.
    // Leading blanks or line breaks are not skipped, and a shortened name such as "lab" does not
    // match.
    void kinds_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<int>("kind");
        auto row = [](QByteArray t, Kind k) { QTest::newRow(t.constData()) << t << int(k); };
        row("label caption=\"x\"", Kind::Label);
        row("LABEL", Kind::Label);
        row("editfoo", Kind::Edit);
        row("Bevel", Kind::Bevel);
        row("memo", Kind::Memo);
        row("panel", Kind::Panel);
        row("checkbox", Kind::CheckBox);
        row("ComboBox", Kind::ComboBox);
        row("button", Kind::Button);
        row(" label", Kind::Unrecognised);
        row("\r\nedit", Kind::Unrecognised);
        row("lab", Kind::Unrecognised);
        row("set parenth=\"400\"", Kind::Unrecognised);
    }
    void kinds()
    {
        QFETCH(QByteArray, tag);
        QFETCH(int, kind);
        QCOMPARE(int(kindOf(tag.toStdString())), kind);
    }

    // An attribute counts where its name is directly followed by an equals sign and a quote and is
    // not the tail of a longer word. Letters and digits before it both hide it, as "fontcolor" and
    // "x1top" show.
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value"); // "<absent>" for the absent marker
        auto row = [](const char *n, QByteArray t, QByteArray a, QByteArray v) {
            QTest::newRow(n) << t << a << v;
        };
        row("plain", "label caption=\"Name\"", "caption", "Name");
        row("color not inside fontcolor", "label fontcolor=\"255\"", "color", "<absent>");
        row("top not inside tabstop", "edit tabstop=\"1\"", "top", "<absent>");
        row("hint not inside showhint", "edit showhint=\"1\"", "hint", "<absent>");
        row("boundary after other attr", "edit tabstop=\"1\" top=\"5\"", "top", "5");
        row("digit before name hides it", "edit x1top=\"5\"", "top", "<absent>");
        row("capital name found", "label CAPTION=\"MiXed\"", "caption", "MiXed");
        row("first occurrence wins", "label caption=\"a\" caption=\"b\"", "caption", "a");
        // Without a closing quote the attribute is present with an empty value, which is not the
        // same as absent.
        row("missing closing quote", "label caption=\"abc", "caption", "");
        row("empty value is present", "edit field=\"\"", "field", "");
        row("blank around = hides", "edit name = \"x\"", "name", "<absent>");
        // The search knows nothing of quoting. The quote before "top" is as good a boundary as a
        // blank, so the name is found inside hint's value, and its own value ends at the very next
        // quote.
        row("found inside another value", "label hint=\"top=\"\" x\"", "top", "");
        row("value keeps line break", "memo text=\"a\r\nb\"", "text", "a\r\nb");
        row("at tag start", "caption=\"x\"", "caption", "x");
    }
    void lookup()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        std::string got = getattr(name.toStdString(), tag.toStdString());
        // given() tells the absent marker from a real value, so an attribute with an empty value
        // is not mistaken for a missing one.
        QCOMPARE(given(got) ? qb(got) : QByteArray("<absent>"), value);
    }

    // Text that is not wholly a number gives 0, and so does a number out of range. Leading blanks
    // are allowed, trailing ones and tabs are not.
    void integers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("result");
        auto row = [](QByteArray v, int r) { QTest::newRow(v.isEmpty() ? "(empty)" : v.constData()) << v << r; };
        row(" 12", 12);
        row("12 ", 0);
        row("-5", -5);
        row("+7", 7);
        row("012", 12);
        row("$FF", 255);
        row("0xFF", 255);
        row("xff", 255);
        row("XfF", 255);
        row("-$FF", 0);
        row("$", 0);
        row("", 0);
        row("2147483647", 2147483647);
        row("2147483648", 0);
        row("-2147483648", int(-2147483648LL));
        // Hex values may use all 32 bits and are taken as the bit pattern of an int: $80000005 is
        // 2147483653 - 4294967296 = -2147483643. A ninth digit overflows to 0 unless the digits in
        // front are zeros.
        row("$80000005", int(0x80000005u));
        row("$FFFFFFFF", -1);
        row("$100000000", 0);
        row("$0000000FF", 255);
        row("1a", 0);
        row("\t1", 0);
    }
    void integers()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, result);
        QCOMPARE(getattrint("top", "edit top=\"" + value.toStdString() + "\""), result);
    }

    // A missing attribute reads as 0 or false, so these two functions cannot tell "absent" from
    // "0"; that takes getattr() with given().
    void absentIntegerAndFlag()
    {
        QCOMPARE(getattrint("top", "edit left=\"3\""), 0);
        QCOMPARE(getattrbool("enabled", "edit"), false);
    }

    // Only the exact text "1" is true. Flags are not read as numbers: "01" and " 1" would both
    // convert to 1, yet they are false.
    void flags_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("result");
        QTest::newRow("1") << QByteArray("1") << true;
        for (const char *v : {"01", " 1", "true", "yes", "", "1 ", "0"})
            QTest::newRow(v) << QByteArray(v) << false;
    }
    void flags()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, result);
        QCOMPARE(getattrbool("visible", "edit visible=\"" + value.toStdString() + "\""), result);
    }
};

// Only plain functions are tested here, so no application object or event loop is set up.
QTEST_APPLESS_MAIN(TstMarkup)
#include "tst_markup.moc"
