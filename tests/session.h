#pragma once
// The main window connected to the QAV simulator, which serves a demo database.
#include "dbfixture.h"
#include "qavsimprocess.h"
#include "support.h"
#include "ui/widgets.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

// The window connected to a simulator that serves `db`.
struct Session {
    Session(const DemoDb &db, QStringList simArgs = {}, const QByteArray &mask = {},
            const QByteArray &ini = {})
        : sim(db.simulatorArgs() + QStringList{QStringLiteral("--enq-interval"), QStringLiteral("0")} + simArgs)
    {
        dir.writeMask(mask);
        if (!ini.isEmpty())
            dir.write(QStringLiteral("patienten.ini"), ini);
        w = std::make_unique<Tmain>(dir.path());
        connectLink();
    }
    void connectLink()
    {
        QVERIFY(sim.port);
        w->srvhost->setText(QStringLiteral("127.0.0.1"));
        w->srvport->setText(QString::number(sim.port));
        w->connect_button->click();
        QVERIFY(QTest::qWaitFor([&] { return w->client().link.active(); }, 5000));
    }
    QString status() const { return w->statuspanel->caption(); }
    bool waitStatus(const QString &s) { return QTest::qWaitFor([&] { return status() == s; }, 10000); }
    std::string currentNumber() const { return w->client().database.edb.fieldAsText("EINSATZNUMMER"); }
    QString gridText(int row, int col) const
    {
        return w->DBGrid1->model()->index(row, col).data().toString();
    }

    RecordingDialogs dialogs;
    AppDir dir;
    QavSim sim;
    std::unique_ptr<Tmain> w;
};

// The edit of that name in the window's mask.
inline ui::JvEdit *edit(Session &s, const char *name = "e")
{
    return qobject_cast<ui::JvEdit *>(s.w->components().find(name));
}

// The names of the stored patients, in the order they were stored.
inline std::vector<std::string> names(const DemoDb &db)
{
    std::vector<std::string> out;
    for (const db::Row &r : db.connect()->query("SELECT NAME FROM PATIENTEN ORDER BY ID").rows)
        out.push_back(r[0].value_or("<null>"));
    return out;
}

// The patient notices the simulator received, in order.
inline QStringList notices(const Session &s) { return s.sim.linesStarting(QStringLiteral("recv EINSATZ|PAT|")); }
