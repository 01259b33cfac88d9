// The patient list's filter as the clerk types it: words, case, umlauts.
#include "util/rowfilter.h"

#include <QtTest>

// Checks typed filter texts against one fixed row. matches_data() supplies each text with the
// expected answer, and QtTest calls matches() once for each entry. Texts and columns are
// Windows-1252 bytes, so an umlaut is a single byte on both sides.
class TstRowFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("match");
        // The row: ID 17, "Müller" "Hans" "Tag 4711", in Windows-1252.
        QTest::newRow("nothing typed") << QByteArray("") << true;
        QTest::newRow("blanks only") << QByteArray("   ") << true;
        QTest::newRow("part of a name") << QByteArray("ll") << true;
        QTest::newRow("ASCII case folded") << QByteArray("HANS") << true;
        QTest::newRow("an umlaut as typed") << QByteArray("M\xFCl") << true;
        QTest::newRow("an umlaut is not its base letter") << QByteArray("Mul") << false;
        QTest::newRow("an umlaut's case is not folded") << QByteArray("M\xDCL") << false;
        QTest::newRow("two words, two columns") << QByteArray("hans m\xFC") << true;
        QTest::newRow("two words, either order") << QByteArray("4711 hans") << true;
        QTest::newRow("one word of two is nowhere") << QByteArray("hans meier") << false;
        // "Hans" and "Tag 4711" are neighbours, so this word would be found if the columns were
        // joined with nothing between them.
        QTest::newRow("a word across two columns") << QByteArray("hansta") << false;
        QTest::newRow("the ID") << QByteArray("17") << true;
        QTest::newRow("blanks around and between") << QByteArray("  hans   17 ") << true;
        QTest::newRow("a word with a blank inside a column") << QByteArray("tag") << true;
        // "Müller" ends in r and "Hans" starts with h, so a typed separator must not bridge the
        // two columns.
        QTest::newRow("the column separator typed") << QByteArray("r\x1fh") << false;
    }
    void matches()
    {
        QFETCH(QByteArray, typed);
        QFETCH(bool, match);
        const std::vector<std::string> row{"17", "M\xFCller", "Hans", "Tag 4711"};
        const util::RowFilter filter(typed.toStdString());
        QCOMPARE(filter.matches(row), match);
        // The plain columns and the FilterRow built from them must give the same answer.
        QCOMPARE(filter.matches(util::FilterRow(row)), match);
    }
};

QTEST_APPLESS_MAIN(TstRowFilter)
#include "tst_rowfilter.moc"
