// Date shorthands, with today fixed to Wednesday, 13 March 2024.
#include "mask/expanddate.h"
#include "util/errors.h"

#include <QtTest>

using namespace mask;

// A Wednesday makes the weekday rows telling: "do" is tomorrow, the 14th, while "MI" names today's
// own weekday and must give the 20th, a week on.
static const Date wednesday{2024, 3, 13};

class TstExpandDate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expand_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("result");
        // Two-digit years depend on the form typed. Without dots, 24 becomes 2024 but 25 already
        // 1925; with dots, 25 to 73 stay in the 2000s and 74 becomes 1974. Text that fits no
        // shorthand may still get dots by position, as "heute" shows, while impossible dates such
        // as 31.02.2024 come back unchanged.
        const char *rows[][2] = {
            {"+", "14.03.2024"},         {"++", "15.03.2024"},      {"+++", "16.03.2024"},
            {"-", "12.03.2024"},         {"--", "11.03.2024"},      {"---", "10.03.2024"},
            {"do", "14.03.2024"},        {"fr", "15.03.2024"},      {"sa", "16.03.2024"},
            {"so", "17.03.2024"},        {"mo", "18.03.2024"},      {"Di", "19.03.2024"},
            {"MI", "20.03.2024"},        {"130390", "13.03.1990"},  {"130324", "13.03.2024"},
            {"130325", "13.03.1925"},    {"010100", "01.01.2000"},  {"13032024", "13.03.2024"},
            {"1.3.90", "01.03.1990"},    {"1.3.25", "01.03.2025"},  {"1.3.73", "01.03.2073"},
            {"1.3.74", "01.03.1974"},    {"1.3", "01.03.2024"},     {"1.3.24.", "01.03.2024"},
            {" 1. 3. 24 ", "01.03.2024"}, {"1.1.024", "01.01.0024"}, {"13.3.2024", "13.03.2024"},
            {"29.02.2024", "29.02.2024"}, {"31.02.2024", "31.02.2024"}, {"1.3.", "1.3."},
            {"0103", "01.03."},          {"1032024", "10.32.024"},  {"999999", "99.99.1999"},
            {"heute", "he.ut.e"},        {"Fr.", "Fr."},            {"", ""},
            {"abcd12", "ab.cd.2012"},    {"++++", "++.++."},        {"mo ", "mo. ."},
            {"01.01.2000", "01.01.2000"}, {"1.3.12345", "1.3.12345"},
            {"29.2.2023", "29.2.2023"},  {"1", "1.."},              {"1.3.0", "01.03.2000"},
            {"31.12.9999", "31.12.9999"}, {"1.1.0000", "1.1.0000"},
        };
        // The typed text doubles as the row's name, so the empty input needs a label of its own.
        for (auto &r : rows)
            QTest::newRow(*r[0] ? r[0] : "(empty)") << QByteArray(r[0]) << QByteArray(r[1]);
    }
    void expand()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, result);
        QCOMPARE(QByteArray::fromStdString(expanddate(typed.toStdString(), wednesday)), result);
    }

    void expandingTwiceChangesNothing()
    {
        // One sample per kind of shorthand: "130390" gives "13.03.1990", which must then pass
        // through unchanged.
        for (const char *t : {"+", "130390", "1.3", "so"}) {
            std::string once = expanddate(t, wednesday);
            QCOMPARE(expanddate(once, wednesday), once);
        }
    }

    void weekdayNeverToday_data()
    {
        QTest::addColumn<int>("day");
        // 11 to 17 March 2024 run from Monday to Sunday, so each weekday is today once.
        for (int d = 11; d <= 17; ++d)
            QTest::newRow(QByteArray::number(d).constData()) << d;
    }
    void weekdayNeverToday()
    {
        QFETCH(int, day);
        const Date today{2024, 3, day};
        for (const char *wd : {"mo", "di", "mi", "do", "fr", "sa", "so"}) {
            Date got;
            QVERIFY(readdate(expanddate(wd, today), today, got));
            // Subtracting days of the month is enough here: the latest result, 17 + 7, is still 24
            // March.
            const int ahead = got.day - day;
            QVERIFY2(ahead >= 1 && ahead <= 7, wd);
        }
    }

    void lettersInCenturyPlaceFail()
    {
        // The last two characters are read as the year. "abcd12" passes as "ab.cd.2012", but here
        // "cd" is no number and must throw.
        try {
            expanddate("ab12cd", wednesday);
            QFAIL("no error");
        } catch (const util::Error &e) {
            // The message is compared as single-byte text, where \xFC is the u umlaut; a UTF-8
            // message would not match.
            QCOMPARE(QByteArray(e.what()), QByteArray("'cd' ist kein g\xFCltiger Integerwert"));
        }
    }

    void signCrossesMonthAndYear()
    {
        // Three days back from 1 March pass 29 February, as 2024 is a leap year, and end on the
        // 27th.
        QCOMPARE(expanddate("+", {2024, 12, 31}), std::string("01.01.2025"));
        QCOMPARE(expanddate("---", {2024, 3, 1}), std::string("27.02.2024"));
    }
};

// No application object is created, so tests added here cannot use widgets or an event loop.
QTEST_APPLESS_MAIN(TstExpandDate)
#include "tst_expanddate.moc"
