// The deployment's patient list ("Patienten im Einsatz") on the real main
// window with the sample mask, on an embedded database: reading 10,000
// patients into the list, a keystroke of its filter, a patient opened into the
// mask, and the window's event loop while the list is read; each against a
// floor measured in the same run.
#include "app/mainwindow.h"
#include "app/patientlistwindow.h"
#include "barefb.h"
#include "benchutil.h"
#include "demodb.h"
#include "loopwatch.h"
#include "ownfolders.h"
#include "db/connection.h"
#include "mask/tables.h"
#include "session/patientlist.h"
#include "ui/dialogs.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/assignments.h"
#include "util/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

namespace {
using bench::Bare;
using bench::check;
using bench::Status;

constexpr int listed = 10000, fewer = 1000;
const std::string many = "2026-1201", few = "2026-1202";

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "bench_list: %s\n", why.c_str());
    std::printf("| patient list | not measured: %s |\n", why.c_str());
    std::exit(1);
}

// A box would wait for a clerk: none may appear (the first ends the run, said).
class NoBoxes : public ui::Dialogs {
public:
    NoBoxes() { ui::setDialogs(this); }
    ~NoBoxes() override { ui::setDialogs(nullptr); }
    void error(const QString &t) override { fail("a box: " + t.toStdString()); }
    void confirm(const QString &t) override { fail("a box: " + t.toStdString()); }
    bool ask(const QString &t, bool) override { fail("a box: " + t.toStdString()); }
};

// The patients, as varied as a long incident's: ten surnames of sixteen hold
// no "sch", a text blob (the injuries) in every row, each card number once.
void fillPatients(const std::string &path)
{
    db::Connection c;
    c.setDatabase(path);
    c.setUser("SYSDBA");
    c.connect();
    c.execute("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " + std::to_string(listed + fewer) +
              ") DO BEGIN "
              "INSERT INTO PATIENTEN (EINSATZNUMMER, NAME, VORNAME, GEBDATUM, GESCHLECHT, SICHTUNG, TRANSPORT, "
              "VERLETZUNGEN, BEMERKUNG, ANHAENGEKARTE) VALUES (IIF(:i < " + std::to_string(listed) + ", '" + many +
              "', '" + few + "'), "
              "DECODE(MOD(:i, 16), 0, 'M\xFCller', 1, 'Schmidt', 2, 'Schneider', 3, 'Fischer', 4, 'Weber', "
              "5, 'Meyer', 6, 'Wagner', 7, 'Becker', 8, 'Schulz', 9, 'Hoffmann', 10, 'Sch\xE4" "fer', 11, 'Koch', "
              "12, 'Bauer', 13, 'Richter', 14, 'Klein', 'Wolf') || IIF(MOD(:i, 7) = 0, '-' || (:i / 7), ''), "
              "DECODE(MOD(:i, 11), 0, 'Anna', 1, 'Hans', 2, 'J\xFCrgen', 3, 'Maria', 4, 'Peter', 5, 'Sabine', "
              "6, 'Thomas', 7, 'Ursula', 8, 'Michael', 9, 'Petra', 'Stefan'), "
              "LPAD(CAST(MOD(:i, 28) + 1 AS VARCHAR(2)), 2, '0') || '.' || "
              "LPAD(CAST(MOD(:i, 12) + 1 AS VARCHAR(2)), 2, '0') || '.' || CAST(1930 + MOD(:i, 90) AS VARCHAR(4)), "
              "DECODE(MOD(:i, 4), 0, 'unbekannt', 1, 'm\xE4nnlich', 2, 'weiblich', 'divers'), "
              "DECODE(MOD(:i, 6), 0, 'noch nicht gesichtet', 1, 'SK I - rot', 2, 'SK II - gelb', "
              "3, 'SK III - gr\xFCn', 4, 'SK IV - blau', 'SK 0 - tot'), "
              "CAST(MOD(:i, 2) AS VARCHAR(1)), "
              "DECODE(MOD(:i, 5), 0, 'Platzwunde Stirn' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'Prellung Schulter', "
              "1, 'Fraktur Unterarm links', 2, 'Schnittwunde Hand', 3, 'Verbrennung 1. Grades', "
              "'Kreislaufbeschwerden'), "
              "'ansprechbar, orientiert, Zugang ' || :i, 'K-' || :i); "
              "i = i + 1; END END");
}

// Waits in the event loop as the window does (woken by what arrives, and
// every 100 ms to look at the clock), never spinning.
void waitUntil(const std::function<bool()> &done, const std::string &what)
{
    QTimer wake;
    wake.start(100);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            fail(what + " did not happen within 60 s");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void choose(Tmain &w, const std::string &number, int rows)
{
    const session::DeploymentList &edb = w.client().database.edb;
    int at = -1;
    for (int r = 0; r < edb.recordCount(); ++r)
        if (edb.textAt(r, "EINSATZNUMMER") == number)
            at = r;
    if (at < 0)
        fail("deployment " + number + " is not listed");
    w.DBGrid1->setCurrentIndex(w.DBGrid1->model()->index(at, 0));
    PatientListWindow *l = w.patientList();
    waitUntil([&] { return l->deploymentNumber() == number && l->count() == rows && !w.client().database.busy(); },
              "the list of " + number);
    QCoreApplication::processEvents();
}

// Strg+F on the open list, as the clerk (and every save of this station, and
// the server's change notice) has it read: the rows read on the database
// worker, handed to the list's model and shown, the window's events processed.
double readList(Tmain &w, int rows)
{
    PatientListWindow *l = w.patientList();
    QElapsedTimer clock;
    clock.start();
    w.openPatientList();
    if (l->state->text() != ui::toQ(util::msg::patientListReading))
        fail("the list does not say that it reads");
    waitUntil([&] { return l->state->text() != ui::toQ(util::msg::patientListReading); }, "the list's rows");
    QCoreApplication::processEvents();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (l->count() != rows || l->shown() != rows)
        fail("the list holds " + std::to_string(l->count()) + " rows, not " + std::to_string(rows));
    return ms;
}

// The floor of the list's reading: its statement prepared once, then executed
// and every row fetched, a text blob's segments read into one buffer (the
// value of that column), nothing kept.
class BareList {
public:
    BareList(Bare &b, const std::string &sql, const std::string &number) : b_(b)
    {
        Status st{};
        b.api.dsql_allocate_statement(st, &b.db, &h_);
        check(st);
        describe(1);
        b.api.dsql_prepare(st, &b.tr, &h_, 0, sql.c_str(), SQL_DIALECT_V6, da());
        check(st);
        const short n = da()->sqld;
        describe(n);
        b.api.dsql_describe(st, &h_, SQL_DIALECT_V6, da());
        check(st);
        bufs_.resize(size_t(n));
        ind_.resize(size_t(n));
        for (short i = 0; i < n; ++i) {
            XSQLVAR &v = da()->sqlvar[i];
            bufs_[size_t(i)].resize(size_t(v.sqllen) + 2); // a VARCHAR's length before its bytes
            v.sqldata = bufs_[size_t(i)].data();
            v.sqlind = &ind_[size_t(i)];
            v.sqltype = short(v.sqltype | 1);
        }
        in_.setText(0, number);
    }
    ~BareList()
    {
        Status st{};
        b_.api.dsql_free_statement(st, &h_, DSQL_drop);
    }
    int fetchAll()
    {
        Status st{};
        b_.api.dsql_execute(st, &b_.tr, &h_, SQL_DIALECT_V6, in_.da());
        check(st);
        int rows = 0;
        for (;;) {
            const ISC_STATUS r = b_.api.dsql_fetch(st, &h_, SQL_DIALECT_V6, da());
            if (r == 100)
                break;
            check(st);
            for (short i = 0; i < da()->sqld; ++i)
                if ((da()->sqlvar[i].sqltype & ~1) == SQL_BLOB && ind_[size_t(i)] >= 0)
                    readBlob(da()->sqlvar[i].sqldata);
            ++rows;
        }
        b_.api.dsql_free_statement(st, &h_, DSQL_close);
        return rows;
    }

private:
    XSQLDA *da() { return reinterpret_cast<XSQLDA *>(out_.data()); }
    void describe(short n)
    {
        out_.assign(XSQLDA_LENGTH(n), 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = n;
    }
    void readBlob(const char *quadBytes)
    {
        ISC_QUAD quad;
        std::memcpy(&quad, quadBytes, sizeof quad);
        Status st{};
        isc_blob_handle blob = 0;
        b_.api.open_blob2(st, &b_.db, &b_.tr, &blob, &quad, 0, nullptr);
        check(st);
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS r = b_.api.get_segment(st, &blob, &got, sizeof buf_, buf_);
            if (r == 0 || st[1] == isc_segment)
                continue;
            if (st[1] != isc_segstr_eof)
                check(st);
            break;
        }
        b_.api.close_blob(st, &blob);
        check(st);
    }

    Bare &b_;
    isc_stmt_handle h_ = 0;
    std::vector<char> out_;
    std::vector<std::vector<char>> bufs_;
    std::vector<short> ind_;
    bench::Vars in_{1};
    char buf_[8192];
};

// A figure against an absolute goal: the median of the rounds with its 95 %
// interval (whole rounds resampled), as a share of the goal.
void absoluteRow(const std::string &figure, const std::vector<double> &ours, const std::string &goalName, double goalMs)
{
    const bench::Ratio r = bench::ratioOf(ours, std::vector<double>(ours.size(), goalMs));
    std::printf("| %s | %.3f ms | %s %.3f ms | %.2f [%.2f, %.2f] (%zu rounds) | <= %.0f ms | %s |\n", figure.c_str(),
                bench::median(ours), goalName.c_str(), goalMs, r.value, r.lo, r.hi, ours.size(), goalMs,
                bench::verdictOf(r, 1.0));
    std::fflush(stdout);
}

// One keystroke into the filter as the clerk types it (pressed and released
// on the filter field), up to the list repainted.
double keystroke(PatientListWindow &l, int key, const QString &text)
{
    return bench::timeMs([&] {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(l.filter, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(l.filter, &release);
        QCoreApplication::processEvents();
    });
}

// "schm" typed and erased again, eight keystrokes: the slowest of them (each
// one's time also noted in `each`).
double typedAndErased(PatientListWindow &l, std::vector<std::vector<double>> &each, std::vector<int> *changes = nullptr)
{
    // How often the view hears of rows removed or inserted, keystroke by keystroke.
    int heard = 0;
    const QMetaObject::Connection removed =
        QObject::connect(l.table->model(), &QAbstractItemModel::rowsRemoved, [&heard] { ++heard; });
    const QMetaObject::Connection inserted =
        QObject::connect(l.table->model(), &QAbstractItemModel::rowsInserted, [&heard] { ++heard; });
    auto noted = [&](double ms) {
        if (changes)
            changes->push_back(std::exchange(heard, 0));
        return ms;
    };
    const QString word = QStringLiteral("schm");
    std::vector<double> t;
    for (const QChar c : word)
        t.push_back(noted(keystroke(l, Qt::Key_A + (c.unicode() - 'a'), QString(c))));
    const int found = l.shown();
    if (l.filter->text() != word || found <= 0 || found >= l.count())
        fail("the filter \"" + l.filter->text().toStdString() + "\" shows " + std::to_string(found) + " of " +
             std::to_string(l.count()));
    for (int i = 0; i < int(word.size()); ++i)
        t.push_back(noted(keystroke(l, Qt::Key_Backspace, {})));
    QObject::disconnect(removed);
    QObject::disconnect(inserted);
    if (!l.filter->text().isEmpty() || l.shown() != l.count())
        fail("the filter did not empty");
    each.resize(t.size());
    for (size_t i = 0; i < t.size(); ++i)
        each[i].push_back(t[i]);
    return *std::max_element(t.begin(), t.end());
}

void noteEach(const char *label, const std::vector<std::vector<double>> &each)
{
    std::fprintf(stderr, "bench_list: keystrokes over %s, medians (s c h m, 4 x Backspace):", label);
    for (const auto &k : each)
        std::fprintf(stderr, " %.3f", bench::median(k));
    std::fprintf(stderr, " ms\n");
}

// Where a reading's time goes: the worker's read alone (the rows dropped on
// arrival), and the column widths that the list takes from its contents.
void notesOnReading(Tmain &w, const std::vector<std::string> &columns)
{
    std::vector<double> worker, widths;
    for (int i = 0; i < 11; ++i) {
        bool done = false;
        worker.push_back(bench::timeMs([&] {
            w.client().database.readPatients(many, columns, [&](const session::PatientRows &, const std::string &) {
                done = true;
            });
            waitUntil([&] { return done; }, "the worker's read");
        }));
        widths.push_back(bench::timeMs([&] { w.patientList()->table->resizeColumnsToContents(); }));
    }
    std::fprintf(stderr,
                 "bench_list: of a reading of 10,000: the worker's read alone %.3f ms, the column widths from the "
                 "contents (resizeColumnsToContents) %.3f ms\n",
                 bench::median(worker), bench::median(widths));
}

struct Opened {
    std::string number, id;
    util::Values loaded;
};

// Rows read by their ID as Enter in the list reads them (the worker's
// readPatient), their values as the window takes them from the row.
std::vector<Opened> rowsToOpen(Tmain &w, int n)
{
    std::vector<std::string> columns;
    for (const mask::BoundValue &v : mask::fieldassignments(w, w.maskTables.masknames, w.maskTables.maskfields))
        columns.push_back(v.column);
    std::vector<Opened> out;
    QAbstractItemModel *m = w.patientList()->table->model();
    for (int k = 0; k < n; ++k) {
        const std::string id = ui::fromQ(m->index(k * 97, 0).data().toString());
        bool done = false;
        w.client().database.readPatient(id, columns, [&](const session::PatientRows &rows, const std::string &failure) {
            if (!failure.empty() || rows.rows.empty())
                fail("row " + id + " not read: " + failure);
            const db::Row &row = rows.rows.front();
            Opened o{row.back().value_or(std::string()), id, {}};
            for (std::size_t i = 1; i + 1 < rows.columns.size() && i < row.size(); ++i)
                o.loaded.push_back({rows.columns[i], row[i].value_or(std::string())});
            out.push_back(std::move(o));
            done = true;
        });
        waitUntil([&] { return done; }, "row " + id);
    }
    return out;
}

// The mask shows what was opened.
void checkShown(Tmain &w, const Opened &o)
{
    for (const mask::BoundValue &b : mask::fieldassignments(w, w.maskTables.masknames, w.maskTables.maskfields))
        for (const util::FieldValue &v : o.loaded)
            if (b.column == v.column && b.value != v.value)
                fail("the mask shows " + b.column + " \"" + b.value + "\", not \"" + v.value + "\"");
}

void opening(Tmain &w)
{
    const std::vector<Opened> rows = rowsToOpen(w, 40);
    control::PatientDesk &desk = w.client().desk;
    int k = 0;
    auto next = [&]() -> const Opened & { return rows[size_t(k++) % rows.size()]; };
    // Each in the state the clerk meets it in: a patient opened into a mask
    // that "Neu" emptied; "Neu" on a mask that holds an opened patient.
    auto openOnce = [&] {
        const Opened &o = next();
        const double ms = bench::timeMs([&] { desk.openCorrection(o.number, o.id, o.loaded); });
        checkShown(w, o);
        w.patneuClick();
        QCoreApplication::processEvents();
        return ms;
    };
    auto freshOnce = [&] {
        const Opened &o = next();
        desk.openCorrection(o.number, o.id, o.loaded);
        const double ms = bench::timeMs([&] { w.patneuClick(); });
        QCoreApplication::processEvents();
        return ms;
    };
    // The mask's share alone: emptied and filled from the row's values,
    // against emptied, without the journal.
    auto fillOnce = [&] {
        const Opened &o = next();
        const double ms = bench::timeMs([&] {
            w.clearMask();
            w.loadValues(o.loaded);
        });
        checkShown(w, o);
        w.clearMask();
        QCoreApplication::processEvents();
        return ms;
    };
    auto clearOnce = [&] {
        w.loadValues(next().loaded);
        const double ms = bench::timeMs([&] { w.clearMask(); });
        QCoreApplication::processEvents();
        return ms;
    };
    for (int i = 0; i < 20; ++i) { // warm-up
        openOnce();
        freshOnce();
        fillOnce();
        clearOnce();
    }
    std::vector<double> opened, fresh, filled, cleared;
    bench::pairsUntilClear(opened, fresh, openOnce, freshOnce, 200, 1200, 1.2);
    bench::row("opening a patient into the mask (Enter: the correction noted in the journal, the mask emptied and "
               "filled, its panel)",
               opened, "\"Neu\"", fresh, 1.2);
    bench::pairsUntilClear(filled, cleared, fillOnce, clearOnce, 200, 1200, 1.2);
    bench::row("the mask's share of it: emptied and filled from the row's values", filled, "mask emptied", cleared,
               1.2);
    w.patneuClick();
    // The journal's share and the status bar's, each against its share of "Neu".
    state::Journal &journal = w.client().journal;
    std::vector<double> noted, forgotten, shown, unshown;
    for (int i = 0; i < 200; ++i) {
        const Opened &o = next();
        noted.push_back(bench::timeMs([&] { journal.openCorrection(o.number, o.id, o.loaded, w.client().database.identity()); }));
        forgotten.push_back(bench::timeMs([&] { journal.fresh(); }));
        const std::string text = "Korrektur: Patient ID " + o.id + " (" + o.loaded.at(0).value + ", " + o.loaded.at(1).value + ")";
        shown.push_back(bench::timeMs([&] { w.showCorrection(text); }));
        unshown.push_back(bench::timeMs([&] { w.showCorrection({}); }));
        QCoreApplication::processEvents();
    }
    std::fprintf(stderr,
                 "bench_list: of an opening: the journal's note %.3f ms (its share of \"Neu\" %.3f ms), the status "
                 "bar's correction panel %.3f ms (emptied %.3f ms)\n",
                 bench::median(noted), bench::median(forgotten), bench::median(shown), bench::median(unshown));
}

} // namespace

int main(int argc, char *argv[])
{
    bench::ownFolders();
    QApplication app(argc, argv);
    // The client's log off, as in the responsiveness rows: its lines would go to standard error.
    QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*=false"));
    NoBoxes boxes;
    QTemporaryDir dir, appDir;
    const std::string path = dir.filePath(QStringLiteral("list.fdb")).toStdString();
    qavsim::createDemoDatabase(path, "SYSDBA", "");
    fillPatients(path);
    if (!QFile::copy(QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"), appDir.filePath(QStringLiteral("maske.txt"))))
        fail("no sample mask");

    Tmain w(appDir.path());
    w.show();
    w.client().setDatabasePath(path);
    w.client().setDatabaseUser("SYSDBA");
    w.client().connectDatabase();
    session::DatabaseSession &database = w.client().database;
    waitUntil([&] { return database.edb.active() && !database.opening() && !database.busy(); }, "the connection");
    w.openPatientList();
    choose(w, many, listed);

    // 1. The list read, against the bare fetch of its statement.
    std::vector<std::string> columns;
    for (const mask::BoundValue &v : mask::fieldassignments(w, w.maskTables.masknames, w.maskTables.maskfields))
        columns.push_back(v.column);
    Bare b(path, "");
    BareList bare(b, session::patientListSql(columns), many);
    auto ours = [&] { return readList(w, listed); };
    auto floor = [&] {
        int rows = 0;
        const double ms = bench::timeMs([&] { rows = bare.fetchAll(); });
        if (rows != listed)
            fail("the bare fetch saw " + std::to_string(rows) + " rows");
        return ms;
    };
    for (int i = 0; i < 3; ++i) { // warm-up
        ours();
        floor();
    }
    std::vector<double> oursT, bareT;
    bench::pairsUntilClear(oursT, bareT, ours, floor, 15, 90, 1.5);
    bench::row("reading the 10,000 patients of a deployment into the list (worker, model, shown)", oursT,
               "bare fetch of its statement", bareT, 1.5);

    // 4. The window's event loop meanwhile, against the same window idle.
    double idle = 0;
    {
        bench::LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        waitUntil([&] { return clock.elapsed() >= 3000; }, "3 s idle");
        idle = watch.longestMs();
    }
    // Each reading watched on its own: the longest of all is the figure, the
    // median of each reading's longest says how typical it is.
    std::vector<double> pauses;
    auto watched = [&](const std::function<void()> &reading) {
        bench::LoopWatch watch;
        reading();
        pauses.push_back(watch.longestMs());
    };
    for (int i = 0; i < 20; ++i)
        watched([&] { readList(w, listed); });
    for (int i = 0; i < 5; ++i) { // read into an emptied list, as when the clerk chooses the deployment
        choose(w, few, fewer);
        watched([&] { choose(w, many, listed); });
    }
    const double during = *std::max_element(pauses.begin(), pauses.end());
    std::printf("| longest pause of the window's event loop while the list of 10,000 is read (%zu readings, 5 of them "
                "after choosing the deployment; each reading's longest: median %.3f ms) | %.3f ms | idle window %.3f "
                "ms | %.2f | <= 50 ms | %s |\n",
                pauses.size(), bench::median(pauses), during, idle, during / idle, during <= 50 ? "met" : "MISSED");
    std::fflush(stdout);

    notesOnReading(w, columns);

    // 2. A keystroke of the filter over 10,000 rows, and over 1,000, in blocks
    // of turns (each block reads its deployment's list anew).
    PatientListWindow &l = *w.patientList();
    std::vector<double> big, small;
    std::vector<std::vector<double>> eachBig, eachSmall, warm;
    for (int block = 0; block < 6; ++block) {
        choose(w, many, listed);
        typedAndErased(l, warm);
        for (int r = 0; r < 10; ++r)
            big.push_back(typedAndErased(l, eachBig));
        choose(w, few, fewer);
        typedAndErased(l, warm);
        for (int r = 0; r < 10; ++r)
            small.push_back(typedAndErased(l, eachSmall));
    }
    noteEach("10,000 rows", eachBig);
    noteEach("1,000 rows", eachSmall);
    for (const auto &[number, rows] : {std::pair{few, fewer}, {many, listed}}) {
        choose(w, number, rows);
        std::vector<int> changes;
        typedAndErased(l, warm, &changes);
        std::fprintf(stderr, "bench_list: row removals and insertions the view hears, over %d rows:", rows);
        for (const int c : changes)
            std::fprintf(stderr, " %d", c);
        std::fprintf(stderr, "\n");
    }
    absoluteRow("one filter keystroke over 10,000 rows (the slowest of \"schm\" typed and erased), repainted", big,
                "one frame", 16);
    bench::row("filter keystroke, 10,000 vs 1,000 rows", big, "1,000 rows", small, 11);

    // 3. A patient opened into the mask, against "Neu".
    choose(w, many, listed);
    opening(w);
    w.closeWithoutAsking();
    return 0;
}
