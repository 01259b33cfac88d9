// The one way parameters travel to the server: every value as text, SQL NULL
// by its indicator, whatever type the statement described for them; and the
// same values stored and read back through a prepared statement and through
// one executed at once.
#include "db/statement.h"
#include "dbfixture.h"

#include <cstring>
#include <span>

Q_DECLARE_METATYPE(db::Value)

namespace {
db::Value bytes(const char *p, std::size_t n) { return std::string(p, n); }

void values()
{
    QTest::addColumn<db::Value>("value");
    QTest::newRow("NULL") << db::Value();
    QTest::newRow("empty, not NULL") << db::Value("");
    QTest::newRow("plain") << db::Value("Meier");
    QTest::newRow("a quote") << db::Value("O'Brien");
    QTest::newRow("trailing blanks") << db::Value("Nord  ");
    QTest::newRow("Windows-1252") << db::Value("S\xFC" "d");
    QTest::newRow("a NUL inside") << bytes("a\0b", 3);
    QTest::newRow("longer than a short text") << db::Value(std::string(180, 'x'));
}
} // namespace

class TstStatement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyValueTravelsAsText_data() { values(); }
    void everyValueTravelsAsText()
    {
        QFETCH(db::Value, value);
        // Described as something else (a scaled integer of a sub-type): the
        // server must still be told that text comes.
        db::Sqlda da(2);
        for (XSQLVAR &v : std::span(da.da()->sqlvar, 2)) {
            v.sqltype = SQL_LONG;
            v.sqllen = 4;
            v.sqlscale = -2;
            v.sqlsubtype = 1;
        }
        auto params = std::make_unique<std::vector<db::Value>>(std::vector<db::Value>{value, db::Value("2026-1201")});
        db::Parameters bound(*params);
        QCOMPARE(bound.size(), std::size_t(2));
        bound.bind(da.da());
        params.reset(); // the texts live in `bound`, not in the caller's values

        const std::string text = value.value_or("");
        const XSQLVAR &v = da.da()->sqlvar[0];
        QCOMPARE(v.sqltype, short(SQL_TEXT | 1));
        QCOMPARE(v.sqllen, short(text.size()));
        QCOMPARE(v.sqlscale, short(0));
        QCOMPARE(v.sqlsubtype, short(0));
        QVERIFY(v.sqldata && v.sqlind);
        QCOMPARE(*v.sqlind, short(value ? 0 : -1));
        QVERIFY(std::memcmp(v.sqldata, text.data(), text.size()) == 0);
        // The next variable carries its own value.
        const XSQLVAR &w = da.da()->sqlvar[1];
        QCOMPARE(w.sqltype, short(SQL_TEXT | 1));
        QCOMPARE(*w.sqlind, short(0));
        QCOMPARE(std::string(w.sqldata, size_t(w.sqllen)), std::string("2026-1201"));
    }

    void theDatabaseStoresWhatWasBound_data() { values(); }
    void theDatabaseStoresWhatWasBound()
    {
        REQUIRE_CLIENT_LIBRARY();
        QFETCH(db::Value, value);
        DemoDb db;
        const auto c = db.connect();
        const std::string update = "UPDATE PATEINGABE SET BESCHREIBUNG = ? WHERE EINSATZNUMMER = ?";
        const std::string select = "SELECT BESCHREIBUNG FROM PATEINGABE WHERE EINSATZNUMMER = ?";
        auto stored = [&](const char *number) {
            const db::ResultSet rs = c->query(select, {std::string(number)});
            return rs.rows.size() == 1 ? rs.rows[0][0] : db::Value("(no row)");
        };
        // Executed at once.
        c->execute(update, {value, std::string("2026-1201")}, db::Connection::Commit::No);
        QCOMPARE(stored("2026-1201"), value);
        // Prepared, and the value as a parameter of the query that reads it back.
        c->query(update, {value, std::string("2026-1202")});
        QCOMPARE(stored("2026-1202"), value);
        const db::ResultSet found = c->query("SELECT EINSATZNUMMER FROM PATEINGABE WHERE BESCHREIBUNG = ? "
                                             "ORDER BY EINSATZNUMMER",
                                             {value});
        QCOMPARE(found.rows.size(), value ? std::size_t(2) : std::size_t(0)); // NULL equals nothing
        c->rollbackRetaining();
        QCOMPARE(stored("2026-1201"), db::Value("Verkehrsunfall A7, Ausfahrt Nord, 3 PKW"));
    }

    // How many rows a statement changed, as the server counts them: what a
    // correction's guarded update tells "applied" from "changed meanwhile" by.
    void theRowsAStatementChangedAreCounted_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("affected");
        QTest::newRow("an update of no row") << "UPDATE PATEINGABE SET AKTIV = 1 WHERE EINSATZNUMMER = 'gibt es nicht'" << 0;
        QTest::newRow("an update of one row") << "UPDATE PATEINGABE SET AKTIV = 1 WHERE EINSATZNUMMER = '2026-1201'" << 1;
        QTest::newRow("an update of every row") << "UPDATE PATEINGABE SET AKTIV = AKTIV" << -2;
        QTest::newRow("an update that changes nothing still counts its row")
            << "UPDATE PATEINGABE SET AKTIV = AKTIV WHERE EINSATZNUMMER = '2026-1202'" << 1;
        QTest::newRow("an insert") << "INSERT INTO PATIENTEN (EINSATZNUMMER) VALUES ('2026-1201')" << 1;
        QTest::newRow("a delete of nothing") << "DELETE FROM PATIENTEN WHERE ID = -1" << 0;
        QTest::newRow("a select") << "SELECT * FROM PATEINGABE" << -1;
    }
    void theRowsAStatementChangedAreCounted()
    {
        REQUIRE_CLIENT_LIBRARY();
        QFETCH(QString, sql);
        QFETCH(int, affected);
        DemoDb db;
        const auto c = db.connect();
        const std::int64_t all = std::stoll(*c->query("SELECT COUNT(*) FROM PATEINGABE").rows[0][0]);
        const db::ResultSet rs = c->query(sql.toStdString());
        QCOMPARE(rs.affected, affected == -2 ? all : std::int64_t(affected));
        c->rollbackRetaining();
    }

    void aWrongNumberOfParametersIsRefused()
    {
        REQUIRE_CLIENT_LIBRARY();
        DemoDb db;
        const auto c = db.connect();
        const std::string sql = "SELECT BESCHREIBUNG FROM PATEINGABE WHERE EINSATZNUMMER = ?";
        for (const std::vector<db::Value> &params : {std::vector<db::Value>{},
                                                     std::vector<db::Value>{std::string("a"), std::string("b")}}) {
            try {
                c->query(sql, params);
                QFAIL("the statement ran");
            } catch (const db::Error &) {
                QFAIL("refused as a database failure");
            } catch (const util::Error &e) {
                QCOMPARE(std::string(e.what()),
                         "SQL Error:  Wrong number of parameters. Error Code: -804.  The SQL: " + sql + "; ");
            }
        }
    }
};

QTEST_MAIN(TstStatement)
#include "tst_statement.moc"
