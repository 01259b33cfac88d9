#include "app/mainwindow.h"

#include "app/deploymentmodel.h"
#include "app/outboxdrain.h"
#include "app/patientsave.h"
#include "link/reconnector.h"
#include "link/socket.h"
#include "mask/tmasken.h"
#include "mask/maskfile.h"
#include "mask/accessnames.h"
#include "state/draftkeeper.h"
#include "state/outbox.h"
#include "ui/accessible.h"
#include "ui/dialogs.h"
#include "ui/placement.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/strtoint.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTcpSocket>
#include <QTimer>
#include <QWindow>

using ui::fromQ;
using ui::toQ;

namespace {
constexpr int clientWidth = 467;
constexpr int clientHeight = 459;

template <typename W> W *place(W *w, const char *name, int left, int top, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QFont boldFont(QFont f)
{
    f.setBold(true);
    return f;
}

} // namespace

Tmain::Tmain(const QString &appDir, QWidget *parent)
    : Tmain(app::Locations::portableIn(appDir), parent)
{
}

Tmain::Tmain(const app::Locations &locations, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      edb(database, "edb", "SELECT * FROM PATEINGABE WHERE AKTIV=1"), locations_(locations),
      passwordKey_(srvlink::defaultPasswordKey)
{
    setWindowTitle(toQ(util::msg::appTitle));
    // The window's font is the classic Windows dialog font; use its look-alikes.
    // Where it is missing, its look-alikes are named directly: asking for a family
    // that is not there costs a fontconfig search per font style at every start.
    QFont f;
#ifdef _WIN32
    f.setFamilies({QStringLiteral("MS Sans Serif")});
#else
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
#endif
    f.setPointSize(8);
    // The whole program's font, message boxes included, as on the platform; and
    // Qt then loads no second default font at start.
    QApplication::setFont(f);
    setFont(f);
    setFixedSize(clientWidth, clientHeight);
    outbox = std::make_unique<state::Outbox>(QDir(locations_.dataDir).filePath(QStringLiteral("outbox")));
    ui::installAccessibility();
    createControls();
    ui::guarded([this] { FormCreate(); });
    // Also after a refused name: what was built is named for screen readers.
    ui::guarded([this] { mask::namefields(*this); });
    ui::guarded([this] { restoreDraft(); });
    showOutboxCount();
}

Tmain::~Tmain()
{
    // The socket's last signals must not reach controls that are already gone.
    TCPClient->disconnect(this);
    TCPClient->abort();
    Timer1->stop();
    outboxTimer->stop();
    reconnector->cancel();
    database.afterReattach = nullptr;
    edb.onRowsChanged = nullptr;
    edb.onCurrentChanged = nullptr;
}

void Tmain::createControls()
{
    auto add = [this](QObject *o) { components_.add(o); };

    Shape1 = place(new ui::Shape(this), "Shape1", 0, 0, 467, 50);
    Shape1->setColors(Qt::white, Qt::white);
    ui::setAlign(Shape1, ui::Align::Top);
    add(Shape1);

    Label16 = place(new QLabel(QStringLiteral("Rozuzerodavazavo QAV"), this), "Label16", 8, 8, 129, 13);
    Label16->setFont(boldFont(font()));
    add(Label16);
    Label15 = place(new QLabel(QStringLiteral("Geben Sie in einen Einsatz in QAV Patienten ein"), this),
                    "Label15", 19, 28, 228, 13);
    add(Label15);

    Bevel1 = place(new ui::Bevel(this), "Bevel1", 0, 50, 467, 2);
    Bevel1->setShape(ui::Bevel::Shape::TopLine);
    ui::setAlign(Bevel1, ui::Align::Top);
    add(Bevel1);

    GroupBox5 = place(new ui::GroupBox(QStringLiteral("QAV Server"), this), "GroupBox5", 8, 56, 449, 41);
    add(GroupBox5);
    ui::registerTab(GroupBox5);
    Label4 = place(new QLabel(QStringLiteral("Host"), GroupBox5), "Label4", 8, 18, 22, 13);
    add(Label4);
    Label8 = place(new QLabel(QStringLiteral("Port"), GroupBox5), "Label8", 168, 16, 19, 13);
    add(Label8);
    srvhost = place(new QLineEdit(QStringLiteral("localhost"), GroupBox5), "srvhost", 40, 13, 121, 21);
    srvport = place(new QLineEdit(QStringLiteral("2200"), GroupBox5), "srvport", 200, 13, 41, 21);
    connect_button = place(new QPushButton(QStringLiteral("&Verbinden"), GroupBox5), "connect_button",
                           248, 13, 75, 21);
    statuspanel = place(new ui::Panel(GroupBox5), "statuspanel", 328, 13, 113, 21);
    statuspanel->setBevelOuter(ui::Panel::Bevel::Lowered);
    statuspanel->setCaption(QStringLiteral("Disconnected"));
    // Labels size themselves to their caption.
    for (QLabel *l : {Label16, Label15, Label4, Label8})
        l->adjustSize();
    // The labels name the fields for screen readers (the relation is exposed too).
    Label4->setBuddy(srvhost);
    Label8->setBuddy(srvport);
    for (QWidget *w : std::initializer_list<QWidget *>{srvhost, srvport, connect_button, statuspanel}) {
        add(w);
        ui::registerTab(w);
    }

    sb = place(new ui::StatusBar(this), "sb", 0, 440, 467, 19);
    sb->addPanel(300, Qt::AlignLeft);
    sb->addPanel(50, Qt::AlignRight, QStringLiteral("Version 1.1.0"));
    ui::setAlign(sb, ui::Align::Bottom);
    add(sb);

    DBGrid1 = place(new ui::DataGrid(this), "DBGrid1", 8, 136, 449, 121);
    DBGrid1->horizontalHeader()->hide();
    DBGrid1->verticalHeader()->hide();
    DBGrid1->verticalHeader()->setDefaultSectionSize(18);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setTabKeyNavigation(true);
    DBGrid1->setShowGrid(true);
    DBGrid1->setWordWrap(false);
    add(DBGrid1);
    ui::registerTab(DBGrid1);

    JvPanel1 = place(new ui::CaptionBar(this), "JvPanel1", 8, 112, 449, 19);
    JvPanel1->setText(toQ("Einsatz zur Dateneingabe ausw\xE4hlen"));
    // The caption bar says what the grid is for; a screen reader says it too.
    JvPanel1->setBuddy(DBGrid1);
    DBGrid1->setAccessibleName(JvPanel1->text());
    JvPanel1->setFont(boldFont(font()));
    add(JvPanel1);
    ui::registerTab(JvPanel1);

    pat_save_button = place(new ui::PictureButton(this), "pat_save_button", 232, 264, 226, 25);
    pat_save_button->setText(QStringLiteral("&Speichern"));
    pat_save_button->setGlyph(ui::diskettePicture());
    patneu = place(new ui::PictureButton(this), "patneu", 8, 264, 217, 25);
    patneu->setText(QStringLiteral("&Neu"));
    patneu->setGlyph(ui::blankSheetPicture());
    for (ui::PictureButton *b : {pat_save_button, patneu}) {
        b->setButtonStyle(ui::PictureButton::Style::Raised);
        b->setHotTrackColor(QColor(0x80, 0x40, 0x40));
        add(b);
        ui::registerTab(b);
    }

    TCPClient = new QTcpSocket(this);
    TCPClient->setObjectName(QStringLiteral("TCPClient"));
    add(TCPClient);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    add(Timer1);
    for (const char *name : {"database", "edb", "RS"}) {
        auto *placeholder = new QObject(this);
        placeholder->setObjectName(QString::fromLatin1(name));
        add(placeholder);
    }
    DataSource1 = new DeploymentModel(edb, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    add(DataSource1);
    reconnector = new srvlink::Reconnector(this);
    outboxTimer = new QTimer(this);
    outboxTimer->setInterval(15000);

    // Wiring: every handler runs inside the standard error display's guard.
    auto guard = [](auto fn) { return [fn] { ui::guarded(fn); }; };
    connect(connect_button, &QPushButton::clicked, this, guard([this] { connect_buttonClick(); }));
    connect(pat_save_button, &QPushButton::clicked, this, guard([this] { pat_save_buttonClick(); }));
    connect(patneu, &QPushButton::clicked, this, guard([this] { patneuClick(); }));
    connect(TCPClient, &QTcpSocket::connected, this, guard([this] { TCPClientConnect(); }));
    connect(TCPClient, &QTcpSocket::disconnected, this, guard([this] { TCPClientDisconnect(); }));
    connect(TCPClient, &QTcpSocket::readyRead, this, guard([this] { TCPClientRead(); }));
    connect(TCPClient, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { ui::guarded([&] { TCPClientError(e); }); });
    connect(Timer1, &QTimer::timeout, this, guard([this] { Timer1Timer(); }));
    connect(reconnector, &srvlink::Reconnector::countdown, this, [this](int left) {
        statuspanel->setCaption(ui::toQ(util::format(util::msg::reconnectIn, std::to_string(left))));
    });
    connect(reconnector, &srvlink::Reconnector::due, this, [this] { reconnectDue(); });
    connect(outboxTimer, &QTimer::timeout, this, guard([this] { drainOutbox(); }));

    database.afterConnect = [this] { databaseAfterConnect(); };
    // A new attachment may take the waiting patients (after the statement at hand).
    database.afterReattach = [this] { scheduleDrain(); };
    edb.onRowsChanged = [this] {
        attachGridModel();
        DataSource1->reload();
        DBGrid1->setColumnWidth(0, 110);
        DBGrid1->setColumnWidth(1, 300);
        showGridCurrent();
        if (edb.active())
            scheduleDrain(); // the database answered
    };
    edb.onCurrentChanged = [this] { showGridCurrent(); };
    ui::applyTabChain(this);
    srvhost->setFocus(); // the first control in Tab order is active when the window opens
    Timer1->start();
    outboxTimer->start();
}

void Tmain::attachGridModel()
{
    // The grid gets its model with the first rows: until then it shows nothing
    // either way, and a start without a model is quicker.
    if (DBGrid1->model() == DataSource1)
        return;
    DBGrid1->setModel(DataSource1);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!syncingGrid_)
                    edb.setCurrentRow(current.isValid() ? current.row() : -1);
            });
}

void Tmain::showGridCurrent()
{
    if (!DBGrid1->selectionModel())
        return;
    syncingGrid_ = true;
    const int row = edb.currentRow();
    if (row >= 0) {
        DBGrid1->selectionModel()->setCurrentIndex(DataSource1->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
        DBGrid1->scrollTo(DataSource1->index(row, 0));
    } else {
        DBGrid1->selectionModel()->clear();
    }
    syncingGrid_ = false;
}

// ---- creation and close

QVariant Tmain::setting(const QString &key, const QVariant &fallback) const
{
    // The user's file first, then the administrator's preset, then the default.
    if (settings->contains(key))
        return settings->value(key);
    if (preset_ && preset_->contains(key))
        return preset_->value(key);
    return fallback;
}

void Tmain::FormCreate()
{
    maskTables = {};
    settings = new QSettings(locations_.settingsFile, QSettings::IniFormat, this);
    if (!locations_.presetSettingsFile.isEmpty())
        preset_ = new QSettings(locations_.presetSettingsFile, QSettings::IniFormat, this);
    srvhost->setText(setting(QStringLiteral("Server/Host"), QStringLiteral("localhost")).toString());
    srvport->setText(setting(QStringLiteral("Server/Port"), QStringLiteral("2200")).toString());
    const QVariant key = setting(QStringLiteral("Server/PasswordKey"), {});
    if (key.isValid()) {
        const auto k = util::strtoint(fromQ(key.toString()));
        if (k && *k >= 0 && *k <= 255)
            passwordKey_ = std::uint8_t(*k);
    }
    if (const auto r = util::strtoint(fromQ(setting(QStringLiteral("Server/Reconnect"), {}).toString())))
        reconnector->setInterval(*r);

    const QString maskPath = QDir::toNativeSeparators(locations_.maskFile);
    const auto text = mask::readmaskfile(QFile::encodeName(maskPath).toStdString());
    if (!text)
        throw util::Error(util::format(util::msg::cannotOpenFile, fromQ(maskPath)));
    Tmasken::decodecompos(*text, *this, *this, maskTables);
}

void Tmain::restoreDraft()
{
    draft = new state::DraftKeeper(*this, maskTables,
                                   QDir(locations_.dataDir).filePath(QStringLiteral("draft.txt")), this);
    if (const QString restored = draft->restore(); !restored.isEmpty())
        sb->setPanelText(0, restored);
    draft->watch();
}

void Tmain::FormClose()
{
    if (draft)
        draft->flush();
    QDir().mkpath(QFileInfo(settings->fileName()).absolutePath());
    settings->setValue(QStringLiteral("Server/Host"), srvhost->text());
    settings->setValue(QStringLiteral("Server/Port"), srvport->text());
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw util::Error(util::format(util::msg::cannotWriteFile, fromQ(settings->fileName())));
}

void Tmain::closeWithoutAsking()
{
    askBeforeClose_ = false;
    close();
}

void Tmain::closeEvent(QCloseEvent *e)
{
    // Waiting patients stay on disk either way; the user decides whether to go now.
    if (const int waiting = outbox->count(); waiting > 0 && askBeforeClose_) {
        if (!ui::dialogs().ask(toQ(util::format(util::msg::outboxOnClose, std::to_string(waiting))), false)) {
            e->ignore();
            return;
        }
    }
    // A settings file that cannot be written is reported, but never keeps the program open.
    if (settings)
        ui::guarded([this] { FormClose(); });
    e->accept();
}

void Tmain::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    applyOuterSize();
}

void Tmain::setOuterWidth(int w)
{
    outer_.setWidth(w);
    applyOuterSize();
}

void Tmain::setOuterHeight(int h)
{
    outer_.setHeight(h);
    applyOuterSize();
}

void Tmain::applyOuterSize()
{
    QMargins frame;
    if (QWindow *win = windowHandle(); win && isVisible())
        frame = win->frameMargins();
    const int w = outer_.width() >= 0 ? outer_.width() - frame.left() - frame.right() : width();
    const int h = outer_.height() >= 0 ? outer_.height() - frame.top() - frame.bottom() : height();
    setFixedSize(std::max(1, w), std::max(1, h));
}

// ---- server link

void Tmain::connect_buttonClick()
{
    const auto state = TCPClient->state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
        return; // an attempt is under way
    reconnector->cancel();
    const std::string host = fromQ(srvhost->text());
    if (socketActive_ && !util::equalsNoCase(host, sockHost_))
        throw util::Error(util::msg::socketActive);
    sockHost_ = host;
    const std::string portText = fromQ(srvport->text());
    const std::int32_t port = util::strtointOrThrow(portText);
    if (port < 0 || port > 65535)
        throw util::Error(util::format(util::msg::portOutOfRange, portText));
    if (socketActive_ && port != sockPort_)
        throw util::Error(util::msg::socketActive);
    sockPort_ = port;
    if (!socketActive_ && state == QAbstractSocket::UnconnectedState)
        TCPClient->connectToHost(toQ(sockHost_), quint16(sockPort_));
}

void Tmain::reconnectDue()
{
    // The same road as the button, but a failure shows no box: the countdown starts again.
    automaticAttempt_ = true;
    try {
        connect_buttonClick();
    } catch (const std::exception &) {
        automaticAttempt_ = false;
        reconnector->schedule();
    }
}

void Tmain::TCPClientConnect()
{
    socketActive_ = true;
    automaticAttempt_ = false;
    reconnector->cancel();
    cutter_.reset();
    srvlink::enableKeepAlive(TCPClient);
    connect_button->setEnabled(false);
    statuspanel->setCaption(QStringLiteral("Connecting..."));
    // Notices of saves made while the link was down, in order, each once.
    sendWaitingNotices();
}

void Tmain::TCPClientDisconnect()
{
    socketActive_ = false;
    connect_button->setEnabled(true);
    reconnector->schedule();
}

void Tmain::TCPClientError(QAbstractSocket::SocketError error)
{
    connect_button->setEnabled(true);
    const srvlink::SocketFailure failure = srvlink::describeFailure(error, socketActive_);
    if (!socketActive_) {
        // A failed attempt; a link that ends schedules from its disconnect.
        const bool automatic = std::exchange(automaticAttempt_, false);
        reconnector->schedule();
        if (automatic)
            return;
    }
    if (!failure.report)
        return;
    // Shown once the socket has finished its own handling of the failure.
    QTimer::singleShot(0, this, [message = failure.message] { ui::showError(message); });
}

void Tmain::TCPClientRead()
{
    srvlink::readframes(TCPClient, cutter_,
                        [this](std::string_view payload, const std::vector<std::string> &fields) {
                            srvlink::handlemessage(payload, fields, *this, passwordKey_);
                        });
}

void Tmain::sendframe(std::string_view payload) { srvlink::sendframe(TCPClient, payload); }

void Tmain::sendNotice(std::string_view payload)
{
    // Behind any that still wait, so the server hears of the patients in order.
    if (notices.keep(std::string(payload)))
        sb->setPanelText(0, toQ(util::format(util::msg::noticeDropped, std::to_string(notices.size()))));
    sendWaitingNotices();
}

void Tmain::sendWaitingNotices()
{
    notices.drain([this](const std::string &p) { return srvlink::sendframe(TCPClient, p); });
}

// ---- database

void Tmain::setDatabaseUser(const std::string &user) { database.setUser(user); }
void Tmain::setDatabasePassword(const std::string &password) { database.setPassword(password); }
void Tmain::setDatabasePath(const std::string &path) { database.setDatabase(path); }
void Tmain::setDatabaseHost(const std::string &host) { database.setHostName(host); }
void Tmain::connectDatabase() { database.connect(); }
void Tmain::refreshDeployments() { edb.refresh(); }

void Tmain::databaseAfterConnect()
{
    edb.open();
    statuspanel->setCaption(QStringLiteral("Aktiv"));
    sendframe(srvlink::programAnnouncement);
    sendframe(srvlink::userAnnouncement);
}

void Tmain::Timer1Timer()
{
    if (edb.active())
        edb.refresh();
}

// ---- the two buttons

void Tmain::patneuClick()
{
    Tmasken::clearmask(*this, maskTables.masknames, maskTables.maskdefaults);
    pendingSave_ = {};
    if (draft)
        draft->discard();
}

void Tmain::pat_save_buttonClick()
{
    if (edb.recordCount() == 0)
        return;
    const std::string number = edb.fieldAsText("EINSATZNUMMER");
    const std::string assignments =
        Tmasken::makesqlstr(*this, maskTables.masknames, maskTables.maskfields);
    // A try whose commit was cut off is completed rather than stored twice.
    pendingSave_.deploymentNumber = number;
    pendingSave_.assignments = assignments;
    try {
        patient::save(database, pendingSave_);
    } catch (const db::Error &e) {
        if (!e.attachmentLost())
            throw;
        keepForLater(number, assignments, e);
        return;
    }
    pendingSave_ = {};
    // Stored: a crash from here on must not bring the patient back.
    if (draft)
        draft->discard();
    ui::dialogs().confirm(toQ(util::msg::patientSaved));
    sendNotice(srvlink::patientNotice(number));
    Tmasken::clearmask(*this, maskTables.masknames, maskTables.maskdefaults);
    scheduleDrain();
}

// ---- patients kept while the database is unreachable

void Tmain::keepForLater(const std::string &number, const std::string &assignments, const std::exception &why)
{
    const QString text = toQ(ui::errorText(why.what())) + QStringLiteral("\n\n") + toQ(util::msg::outboxQuestion);
    if (!ui::dialogs().ask(text, true))
        return; // as before: the mask keeps the patient
    state::WaitingRecord waiting{number, assignments, pendingSave_.unresolvedId,
                                 QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()};
    outbox->add(waiting); // on disk before the mask lets go of the patient
    pendingSave_ = {};
    if (draft)
        draft->discard();
    Tmasken::clearmask(*this, maskTables.masknames, maskTables.maskdefaults);
    showOutboxCount();
}

void Tmain::showOutboxCount()
{
    const int waiting = outbox->count();
    sb->setNotice(waiting ? toQ(util::format(util::msg::outboxWaiting, std::to_string(waiting))) : QString());
}

void Tmain::scheduleDrain()
{
    if (!outbox->files().isEmpty())
        QTimer::singleShot(0, this, [this] { ui::guarded([this] { drainOutbox(); }); });
}

void Tmain::drainOutbox()
{
    if (draining_ || probe_ || !database.connected() || outbox->files().isEmpty())
        return;
    if (database.attached() || database.hostName().empty()) {
        drainReachable();
        return;
    }
    // No attachment: knock at the server's port first, without blocking the
    // window, so that a host that does not answer at all cannot hold it.
    const QString host = toQ(database.hostName());
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    const quint16 port = slash >= 0 ? host.mid(slash + 1).toUShort() : quint16(0);
    probe_ = new QTcpSocket(this);
    auto done = [this](bool reachable) {
        if (!probe_)
            return;
        probe_->disconnect(this);
        probe_->abort();
        probe_->deleteLater();
        probe_ = nullptr;
        if (reachable)
            ui::guarded([this] { drainReachable(); });
    };
    connect(probe_, &QTcpSocket::connected, this, [done] { done(true); });
    connect(probe_, &QTcpSocket::errorOccurred, this, [done] { done(false); });
    QTimer::singleShot(3000, probe_, [done] { done(false); });
    probe_->connectToHost(slash >= 0 ? host.left(slash) : host, port ? port : quint16(3050));
}

void Tmain::drainReachable()
{
    if (draining_ || !database.connected())
        return;
    draining_ = true;
    patient::DrainReport report;
    try {
        report = patient::drainoutbox(database, *outbox, [this](const std::string &number) {
            sendNotice(srvlink::patientNotice(number));
        });
    } catch (...) {
        draining_ = false;
        showOutboxCount();
        throw;
    }
    draining_ = false;
    showOutboxCount();
    // A record the database refuses stays for the administrator; said once.
    if (!report.failedFile.isEmpty() && report.failedFile != reportedOutboxFailure_) {
        reportedOutboxFailure_ = report.failedFile;
        ui::showError(report.failure);
    }
}
