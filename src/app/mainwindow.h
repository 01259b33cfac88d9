#pragma once
// The main window: server link controls, deployment grid, the two buttons and
// the data-entry mask built from maske.txt. It shows, forwards and asks: the
// database work runs in the session beside it, never on this thread.
#include "app/locations.h"
#include "link/frames.h"
#include "link/messages.h"
#include "mask/host.h"
#include "session/databasesession.h"
#include "session/outboxdrain.h"
#include "state/noticestore.h"
#include "state/outbox.h"

#include <QAbstractSocket>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QTableView;
class QTcpSocket;
class QTimer;
class DeploymentModel;
namespace srvlink {
class Reconnector;
}
namespace state {
class DraftKeeper;
}
namespace ui {
class Bevel;
class CaptionBar;
class DataGrid;
class GroupBox;
class Panel;
class PictureButton;
class Shape;
class StatusBar;
} // namespace ui

class Tmain : public QWidget, public mask::Host, public srvlink::MessageTarget {
    Q_OBJECT
public:
    explicit Tmain(const app::Locations &locations, QWidget *parent = nullptr);
    // `appDir` holds patienten.ini and maske.txt (the portable layout).
    explicit Tmain(const QString &appDir, QWidget *parent = nullptr);
    ~Tmain() override;

    // Fixed controls, by their designer names.
    ui::Shape *Shape1;
    QLabel *Label16, *Label15;
    ui::Bevel *Bevel1;
    ui::GroupBox *GroupBox5;
    QLabel *Label4, *Label8;
    QLineEdit *srvhost, *srvport;
    QPushButton *connect_button;
    ui::Panel *statuspanel;
    ui::StatusBar *sb;
    ui::DataGrid *DBGrid1;
    ui::CaptionBar *JvPanel1;
    ui::PictureButton *pat_save_button, *patneu;

    // Non-visual components.
    QTcpSocket *TCPClient;
    QTimer *Timer1;
    // The database connection, the list and the save, run off this thread.
    session::DatabaseSession database;
    session::DeploymentList &edb = database.edb;
    DeploymentModel *DataSource1;

    mask::Tables maskTables;
    QSettings *settings = nullptr;
    // Recovery after faults: what is typed, notices owed to the server, reconnecting.
    state::DraftKeeper *draft = nullptr;
    std::unique_ptr<state::NoticeStore> notices;
    srvlink::Reconnector *reconnector = nullptr;
    // Patients kept while the database was unreachable, and the timer that stores them.
    std::unique_ptr<state::Outbox> outbox;
    QTimer *outboxTimer = nullptr;
    // Stores waiting patients now, when the database is there.
    void drainOutbox();
    // Closes without the questions about waiting patients and notices (a termination request).
    void closeWithoutAsking();
    // Whether a save is running (the window waits for nothing meanwhile).
    bool saving() const { return saving_; }
    // The row a save whose commit's answer never came may have stored, for the
    // patient in the mask (empty when there is none).
    const patient::PendingRow &pendingSave() const { return pendingSave_; }

    // Handlers; each is guarded when the event loop calls it.
    void FormCreate();
    void FormClose();
    void connect_buttonClick();
    void TCPClientConnect();
    void TCPClientDisconnect();
    void TCPClientError(QAbstractSocket::SocketError error);
    void TCPClientRead();
    void databaseAfterConnect();
    void Timer1Timer();
    void patneuClick();
    void pat_save_buttonClick();

    void sendframe(std::string_view payload);
    // A patient notice: kept on disk, then sent now or when the link is up.
    void sendNotice(std::string_view payload);
    bool socketActive() const { return socketActive_; }
    std::uint8_t passwordKey() const { return passwordKey_; }

    // mask::Host
    QWidget *hostWidget() override { return this; }
    ui::Components &components() override { return components_; }
    mask::Tables &tables() override { return maskTables; }
    void setOuterWidth(int w) override;
    void setOuterHeight(int h) override;

    // srvlink::MessageTarget
    void setDatabaseUser(const std::string &user) override;
    void setDatabasePassword(const std::string &password) override;
    void setDatabasePath(const std::string &path) override;
    void setDatabaseHost(const std::string &host) override;
    void connectDatabase() override;
    std::string linkHost() const override { return sockHost_; }
    void refreshDeployments() override;
    void refreshDeploymentsQuietly() override;

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void createControls();
    void wireDatabase();
    void applyOuterSize();
    void showGridCurrent();
    void attachGridModel();
    void showChosen();
    void restoreDraft();
    QVariant setting(const QString &key, const QVariant &fallback) const;
    void reconnectDue();
    void setSaving(bool on);
    void saveDone(const std::string &number, const patient::Record &record, const session::SaveResult &r);
    void saved(const std::string &number);
    void keepForLater(const patient::Record &record, const session::SaveResult &why);
    void setAsideNow(const patient::Record &record, const std::string &why);
    void forgetPending();
    void scheduleDrain();
    void sendWaitingNotices();
    void noticesWritten();
    void showOutboxCount();
    bool askBeforeClosing();
    QString pendingFile() const;

    app::Locations locations_;
    QSettings *preset_ = nullptr;
    std::unique_ptr<session::OutboxDrainer> drainer_;
    patient::PendingRow pendingSave_;
    bool saving_ = false;
    bool focusButtonAfterSave_ = false;
    bool automaticAttempt_ = false;
    bool askBeforeClose_ = true;
    QStringList notifiedFiles_; // notices handed to the socket, removed once written
    ui::Components components_;
    srvlink::FrameCutter cutter_;
    std::string sockHost_ = "localhost";
    int sockPort_ = 2200;
    bool socketActive_ = false;
    std::uint8_t passwordKey_;
    QSize outer_{-1, -1};
    bool syncingGrid_ = false;
};
