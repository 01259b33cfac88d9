#pragma once
// The main window: server link controls, deployment grid, the two buttons and
// the data-entry mask built from maske.txt.
#include "app/locations.h"
#include "app/patientsave.h"
#include "db/connection.h"
#include "db/query.h"
#include "link/frames.h"
#include "link/messages.h"
#include "link/noticequeue.h"
#include "mask/host.h"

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
class Outbox;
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
    db::Connection database;
    db::Query edb;
    DeploymentModel *DataSource1;

    mask::Tables maskTables;
    QSettings *settings = nullptr;
    // Recovery after faults: what is typed, notices waiting for the link, reconnecting.
    state::DraftKeeper *draft = nullptr;
    srvlink::NoticeQueue notices;
    srvlink::Reconnector *reconnector = nullptr;
    // Patients kept while the database was unreachable, and the timer that stores them.
    std::unique_ptr<state::Outbox> outbox;
    QTimer *outboxTimer = nullptr;
    // Stores waiting patients now, when the database is there.
    void drainOutbox();
    // Closes without the question about waiting patients (a termination request).
    void closeWithoutAsking();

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
    // A patient notice: sent now, or kept until the next link is up.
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

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void createControls();
    void applyOuterSize();
    void showGridCurrent();
    void attachGridModel();
    void restoreDraft();
    QVariant setting(const QString &key, const QVariant &fallback) const;
    void reconnectDue();
    void keepForLater(const std::string &number, const std::string &assignments, const std::exception &why);
    void scheduleDrain();
    void sendWaitingNotices();
    void drainReachable();
    void showOutboxCount();

    app::Locations locations_;
    QSettings *preset_ = nullptr;
    patient::Record pendingSave_; // a save whose commit was cut off, until the mask is reset
    bool automaticAttempt_ = false;
    bool draining_ = false;
    bool askBeforeClose_ = true;
    QString reportedOutboxFailure_; // the record whose failure was shown already
    QTcpSocket *probe_ = nullptr;    // is the database server reachable at all?
    ui::Components components_;
    srvlink::FrameCutter cutter_;
    std::string sockHost_ = "localhost";
    int sockPort_ = 2200;
    bool socketActive_ = false;
    std::uint8_t passwordKey_;
    QSize outer_{-1, -1};
    bool syncingGrid_ = false;
};
