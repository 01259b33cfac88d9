// Field splitting of link payloads and the password scrambling.
#include "util/split.h"

#include <QtTest>

using Fields = QList<QByteArray>;

// Copies by explicit size, so a NUL or an empty field survives into the comparison.
static Fields toList(const std::vector<std::string> &v)
{
    Fields out;
    for (const auto &s : v)
        out << QByteArray(s.data(), qsizetype(s.size()));
    return out;
}

class TstSplit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Fields>("fields");
        // The typed Fields parameter lets a row give its expected list in plain braces, which
        // operator<< could not take.
        auto row = [](const char *name, QByteArray text, Fields f) {
            QTest::newRow(name) << text << f;
        };
        row("message", "EINSATZ|UPDATE", {"EINSATZ", "UPDATE"});
        row("empty", "", {});
        row("control chars only", "\x01\x02\x1f", {});
        row("two delimiters", "a||b", {"a", "", "b"});
        row("leading delimiter", "|a", {"", "a"});
        row("trailing delimiter", "a|", {"a", ""});
        row("single delimiter", "|", {"", ""});
        // Unlike "a|", which yields an empty last field, control characters after the final
        // delimiter leave no field at all.
        row("delimiter then controls", "a|\x03\x01", {"a"});
        // The literal is in two pieces because c and d are hex digits and would otherwise be read
        // as part of the \x05 escape.
        row("control ends field", "ab\x05" "cd|e", {"ab", "cd", "e"});
        row("control inside payload word", "EIN\x05SATZ|UPDATE", {"EIN", "SATZ", "UPDATE"});
        row("blanks kept", " a b |  c ", {" a b ", "  c "});
        row("blank after trailing delimiter", "a| ", {"a", " "});
        row("quoted with delimiter", "\"a|b\"|c", {"a|b", "c"});
        row("doubled quote", "\"a\"\"b\"|c", {"a\"b", "c"});
        row("text after closing quote", "\"ab\"cd|e", {"ab", "cd", "e"});
        row("unclosed quote loses last char", "x|\"abc", {"x", "ab"});
        row("unclosed quote with pair", "\"a\"\"bc", {"a\"b"});
        row("inner quote is ordinary", "a\"b|c", {"a\"b", "c"});
        // The explicit length carries the bytes behind the NUL into the test; without it the array
        // would end at "a|b".
        row("NUL ends the split", QByteArray("a|b\0c|d", 7), {"a", "b"});
        // NUL differs from the other control characters here: the empty field after the delimiter
        // is kept.
        row("NUL right after delimiter", QByteArray("a|\0b", 4), {"a", ""});
        // A path such as D:\_daten must survive the split unchanged.
        row("backslash underscore kept", "KONFIG|DBPATH|h|D:\\_daten\\qav.fdb",
            {"KONFIG", "DBPATH", "h", "D:\\_daten\\qav.fdb"});
        row("path with blanks", "KONFIG|DBPATH|h|C:\\Eigene Daten\\q.fdb",
            {"KONFIG", "DBPATH", "h", "C:\\Eigene Daten\\q.fdb"});
        row("high bytes", "\xe4\xf6|\xff", {"\xe4\xf6", "\xff"});
    }
    void split()
    {
        QFETCH(QByteArray, text);
        QFETCH(Fields, fields);
        QCOMPARE(toList(util::splitdelimited(std::string_view(text.constData(), size_t(text.size())), '|')),
                 fields);
    }

    void xorbytes()
    {
        const std::string secret("m\0asterkey|\x7f\xff", 13);
        // An int counter, since a std::uint8_t would wrap from 255 to 0 and the loop would never
        // end.
        for (int key = 0; key < 256; ++key) {
            std::string once = util::xorbytes(secret, std::uint8_t(key));
            // A key equal to one of the bytes turns it into NUL, which must not shorten the
            // result.
            QCOMPARE(once.size(), secret.size());
            QCOMPARE(util::xorbytes(once, std::uint8_t(key)), secret);
        }
        QCOMPARE(util::xorbytes("", 0x5a), std::string());
        QCOMPARE(util::xorbytes("A", 'A'), std::string(1, '\0'));
        // 1 ^ 3 = 2 and 2 ^ 3 = 1, so the two bytes swap.
        QCOMPARE(util::xorbytes("\x01\x02", 0x03), std::string("\x02\x01"));
    }
};

QTEST_APPLESS_MAIN(TstSplit)
#include "tst_split.moc"
