#pragma once
// The client without its window: it owns the settings, the database session,
// the server link, the notice courier and the patient desk, wires them
// together and answers the server's messages. The window (or a headless
// station) creates it with a view and shows what it says.
#include "control/noticecourier.h"
#include "control/patientdesk.h"
#include "control/serverlink.h"
#include "control/settings.h"
#include "control/view.h"
#include "link/messages.h"
#include "session/databasesession.h"

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace control {

// Where the client keeps its files.
struct Paths {
    QString settingsFile;       // patienten.ini, read and written
    QString presetSettingsFile; // the administrator's preset (empty: none)
    QString dataDir;            // the journal (and the files of version 1.1.0 it takes over)
    QString journalFile = {};   // the journal elsewhere (several stations of a load run); empty: in dataDir
    std::string station = "window"; // whose mask and draft, among the stations on one journal
    // The user's file keeps only what differs from the preset or the default
    // (the standard places); the portable layout keeps both in its one file, as it always did.
    bool cascade = false;
};

class Client : public QObject, public srvlink::MessageTarget {
    Q_OBJECT
public:
    Client(const Paths &paths, View &view, std::function<std::vector<std::string>()> maskColumns,
           QObject *parent = nullptr);
    ~Client() override;

    Settings settings;
    // The station's journal: every patient on its way and the draft.
    state::Journal journal;
    session::DatabaseSession database;
    ServerLink link;
    NoticeCourier courier;
    PatientDesk desk;
    // Rereads the deployment list every minute ("Timer1").
    QTimer *const refreshTimer;
    // Stores the waiting patients when the database is back.
    QTimer *const drainTimer;

    // "Verbinden" with the host and port as typed; throws util::Error.
    void connectServer(const std::string &host, const std::string &port);
    // The questions before the program ends about what still waits; false: stay.
    bool askBeforeClosing();
    // The program ends: a running save may still answer, briefly (see
    // PatientDesk::awaitRunningSave); one that does not is not waited for again.
    void finishBeforeClosing();
    std::uint8_t passwordKey() const { return passwordKey_; }
    // The refresh timer's tick: rereads the list while it is open.
    void refreshTick();

    // srvlink::MessageTarget: the server's messages.
    void setDatabaseUser(const std::string &user) override { database.setUser(user); }
    void setDatabasePassword(const std::string &password) override { database.setPassword(password); }
    void setDatabasePath(const std::string &path) override { database.setDatabase(path); }
    void setDatabaseHost(const std::string &host) override { database.setHostName(host); }
    void connectDatabase() override { database.open(); }
    std::string linkHost() const override { return link.host(); }
    void refreshDeployments() override;
    void refreshDeploymentsQuietly() override;

Q_SIGNALS:
    // The database and its list are open and the server has been told ("Aktiv").
    void active();
    // The server said the deployments or their data changed (EINSATZ|UPDATE, UPDATE|PATEINGABE).
    void serverChangedData();

private:
    void databaseOpened();
    void checkMaskAgainstDatabase();
    void showRefreshFailure(const std::string &message);

    View &view_;
    std::uint8_t passwordKey_;
    bool refreshBoxOpen_ = false;
    bool saveStuck_ = false;
};

} // namespace control
