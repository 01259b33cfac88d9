#include "app/mainwindow.h"

#include "app/deploymentmodel.h"
#include "link/reconnector.h"
#include "link/socket.h"
#include "log/events.h"
#include "mask/accessnames.h"
#include "mask/maskfile.h"
#include "mask/tables.h"
#include "mask/tmasken.h"
#include "state/draftkeeper.h"
#include "state/privatefile.h"
#include "ui/accessible.h"
#include "ui/charfilter.h"
#include "ui/dialogs.h"
#include "ui/placement.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/strtoint.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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
// How long the window lets a healthy worker finish at the end, and how long
// bytes already written to the server's socket may take to leave.
constexpr int closingWaitMs = 1500;
constexpr int flushWaitMs = 500;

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

// While a save runs the mask keeps what is on screen: check boxes and lists
// take no clicks or keys (moving on with Tab stays possible).
class InputFreeze : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent *>(e)->key();
            return key != Qt::Key_Tab && key != Qt::Key_Backtab;
        }
        default:
            return false;
        }
    }
};

} // namespace

Tmain::Tmain(const QString &appDir, QWidget *parent)
    : Tmain(app::Locations::portableIn(appDir), parent)
{
}

Tmain::Tmain(const app::Locations &locations, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      locations_(locations), passwordKey_(srvlink::defaultPasswordKey)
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
    const QDir data(locations_.dataDir);
    outbox = std::make_unique<state::Outbox>(data.filePath(QStringLiteral("outbox")));
    notices = std::make_unique<state::NoticeStore>(data.filePath(QStringLiteral("notices")));
    ui::installAccessibility();
    createControls();
    ui::guarded([this] { FormCreate(); });
    // Also after a refused name: what was built is named for screen readers.
    ui::guarded([this] { mask::namefields(*this); });
    ui::guarded([this] { restoreDraft(); });
    drainer_ = std::make_unique<session::OutboxDrainer>(database, *outbox, [this] { return maskTables.maskfields; });
    connect(drainer_.get(), &session::OutboxDrainer::stored, this,
            [this](const std::string &number) { ui::guarded([&] { sendNotice(number); }); });
    connect(drainer_.get(), &session::OutboxDrainer::report, this,
            [](const std::string &message) { ui::showError(message); });
    connect(drainer_.get(), &session::OutboxDrainer::changed, this, [this] { showOutboxCount(); });
    showOutboxCount();
}

Tmain::~Tmain()
{
    // The socket's last signals must not reach controls that are already gone;
    // what was written to it already still leaves, within a short bound.
    TCPClient->disconnect(this);
    if (TCPClient->state() == QAbstractSocket::ConnectedState) {
        TCPClient->flush();
        if (TCPClient->bytesToWrite() > 0)
            TCPClient->waitForBytesWritten(flushWaitMs);
    }
    TCPClient->abort();
    Timer1->stop();
    outboxTimer->stop();
    reconnector->cancel();
    drainer_.reset();
    database.disconnect(this);
    // A healthy worker closes its connection as the program ends; a stuck one
    // is not waited for.
    database.shutdown(closingWaitMs);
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

    // Notices leave the disk once the socket has written them out.
    connect(TCPClient, &QTcpSocket::bytesWritten, this, [this] { noticesWritten(); });
    wireDatabase();
    ui::applyTabChain(this);
    srvhost->setFocus(); // the first control in Tab order is active when the window opens
    Timer1->start();
    outboxTimer->start();
}


void Tmain::wireDatabase()
{
    connect(&database, &session::DatabaseSession::opened, this, [this] { ui::guarded([this] { databaseAfterConnect(); }); });
    connect(&database, &session::DatabaseSession::openFailed, this, [](const std::string &m) { ui::showError(m); });
    connect(&database, &session::DatabaseSession::refreshFailed, this, [](const std::string &m) { ui::showError(m); });
    connect(&database, &session::DatabaseSession::notAnswering, this,
            [this](const std::string &m) { sb->setPanelText(0, toQ(m)); });
    connect(&database, &session::DatabaseSession::chosenGone, this, [this](const std::string &number) {
        sb->setPanelText(0, toQ(util::format(util::msg::deploymentGone, number)));
    });
    connect(&database, &session::DatabaseSession::listChanged, this, [this] {
        attachGridModel();
        DataSource1->reload();
        DBGrid1->setColumnWidth(0, 110);
        DBGrid1->setColumnWidth(1, 300);
        showGridCurrent();
        showChosen();
        scheduleDrain(); // the database answered
    });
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
                if (syncingGrid_)
                    return;
                edb.setCurrentRow(current.isValid() ? current.row() : -1);
                showChosen();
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

void Tmain::showChosen()
{
    // Where the clerk types, the deployment the patient goes to stays in view.
    const int row = edb.currentRow();
    QString text;
    if (row >= 0)
        text = toQ(util::format(util::msg::deploymentChosen, edb.textAt(row, "EINSATZNUMMER"),
                                edb.textAt(row, "BESCHREIBUNG")));
    if (text == sb->standing(QStringLiteral("sbChosen")))
        return;
    sb->setStanding(QStringLiteral("sbChosen"), text, false,
                    row >= 0 ? toQ(util::format(util::msg::deploymentChosenShort, edb.textAt(row, "EINSATZNUMMER")))
                             : QString());
    if (auto *panel = sb->findChild<QLabel *>(QStringLiteral("sbChosen")))
        ui::announceNameChange(panel);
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
    if (const auto t = util::strtoint(fromQ(setting(QStringLiteral("Database/Timeout"), {}).toString())))
        database.setTimeout(*t);

    const QString maskPath = QDir::toNativeSeparators(locations_.maskFile);
    const auto text = mask::readmaskfile(QFile::encodeName(maskPath).toStdString());
    if (!text)
        throw util::Error(util::format(util::msg::cannotOpenFile, fromQ(maskPath)));
    Tmasken::decodecompos(*text, *this, *this, maskTables);
}

QString Tmain::pendingFile() const { return QDir(locations_.dataDir).filePath(QStringLiteral("pending.patient")); }

void Tmain::restoreDraft()
{
    draft = new state::DraftKeeper(*this, maskTables,
                                   QDir(locations_.dataDir).filePath(QStringLiteral("draft.txt")), this);
    const QString restored = draft->restore();
    if (!restored.isEmpty())
        sb->setPanelText(0, restored);
    draft->watch();
    // Only what can be stored is taken, typed or pasted; the note names the
    // character (which has no Windows-1252 byte, so it is put in as it is).
    for (QWidget *w : mask::namedfields(*this, maskTables))
        ui::acceptOnlyStorable(w, [this](QChar c) {
            sb->setPanelText(0, toQ(util::msg::characterRefused).replace(QStringLiteral("%s"), QString(c)));
        });
    // A save of the restored patient whose commit's answer never came: the next
    // save completes that row instead of adding one. Without that patient in
    // the mask it means nothing any more.
    if (!QFile::exists(pendingFile()))
        return;
    patient::Kept kept;
    if (draft->restoredValues())
        kept = patient::readkept(state::Outbox(locations_.dataDir), pendingFile(), maskTables.maskfields);
    if (kept.record && !kept.record->pending.empty())
        pendingSave_ = kept.record->pending;
    else
        QFile::remove(pendingFile());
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

bool Tmain::askBeforeClosing()
{
    // What waits stays on disk either way; the user decides whether to go now.
    if (const int waiting = outbox->count(); waiting > 0) {
        if (!ui::dialogs().ask(toQ(util::format(util::msg::outboxOnClose, std::to_string(waiting))), false))
            return false;
    }
    if (!pendingSave_.empty() && !ui::dialogs().ask(toQ(util::msg::pendingOnClose), false))
        return false;
    if (const int owed = notices->count(); owed > 0) {
        if (!ui::dialogs().ask(toQ(util::format(util::msg::noticesOnClose, std::to_string(owed))), false))
            return false;
    }
    return true;
}

void Tmain::closeEvent(QCloseEvent *e)
{
    if (askBeforeClose_ && !askBeforeClosing()) {
        e->ignore();
        return;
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
    eventlog::linkConnected(sockHost_, sockPort_);
    connect_button->setEnabled(false);
    statuspanel->setCaption(QStringLiteral("Connecting..."));
    // Notices of patients stored while the link was down (or before a restart), in order, each once.
    sendWaitingNotices();
}

void Tmain::TCPClientDisconnect()
{
    socketActive_ = false;
    eventlog::linkEnded(sockHost_, sockPort_);
    // Handed over but perhaps never written: they stay owed for the next link.
    notifiedFiles_.clear();
    connect_button->setEnabled(true);
    reconnector->schedule();
}

void Tmain::TCPClientError(QAbstractSocket::SocketError error)
{
    connect_button->setEnabled(true);
    const srvlink::SocketFailure failure = srvlink::describeFailure(error, socketActive_);
    eventlog::linkFailed(sockHost_, sockPort_, TCPClient->errorString(), socketActive_);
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
                            eventlog::received(fields, sockHost_);
                            srvlink::handlemessage(payload, fields, *this, passwordKey_);
                        });
}

void Tmain::sendframe(std::string_view payload) { srvlink::sendframe(TCPClient, payload); }

void Tmain::sendNotice(std::string_view deploymentNumber)
{
    // Owed from now on, on disk, behind any that still wait: the server hears of
    // the patients in order, and a crash or a closed link loses none.
    if (notices->keep(std::string(deploymentNumber)))
        sb->setPanelText(0, toQ(util::format(util::msg::noticeDropped, std::to_string(notices->count()))));
    sendWaitingNotices();
}

void Tmain::sendWaitingNotices()
{
    if (!socketActive_)
        return;
    for (const QString &file : notices->files()) {
        if (notifiedFiles_.contains(file))
            continue;
        const std::optional<std::string> number = notices->read(file);
        if (!number) {
            notices->remove(file); // not a notice of ours
            continue;
        }
        if (!srvlink::sendframe(TCPClient, srvlink::patientNotice(*number)))
            break;
        notifiedFiles_ << file;
    }
    TCPClient->flush();
    noticesWritten();
}

void Tmain::noticesWritten()
{
    // Gone from the disk once the socket has written all of them out.
    if (notifiedFiles_.isEmpty() || TCPClient->bytesToWrite() > 0)
        return;
    for (const QString &file : std::exchange(notifiedFiles_, {}))
        notices->remove(file);
}

// ---- database

void Tmain::setDatabaseUser(const std::string &user) { database.setUser(user); }
void Tmain::setDatabasePassword(const std::string &password) { database.setPassword(password); }
void Tmain::setDatabasePath(const std::string &path) { database.setDatabase(path); }
void Tmain::setDatabaseHost(const std::string &host) { database.setHostName(host); }
void Tmain::connectDatabase() { database.open(); }
void Tmain::refreshDeployments() { database.refresh(session::DatabaseSession::Refresh::ServerTable); }
void Tmain::refreshDeploymentsQuietly() { database.refresh(session::DatabaseSession::Refresh::ServerUpdate); }

void Tmain::databaseAfterConnect()
{
    statuspanel->setCaption(QStringLiteral("Aktiv"));
    sendframe(srvlink::programAnnouncement);
    sendframe(srvlink::userAnnouncement);
    eventlog::announced();
}

void Tmain::Timer1Timer()
{
    if (edb.active())
        database.refresh(session::DatabaseSession::Refresh::Timer);
}

// ---- the two buttons

void Tmain::patneuClick()
{
    if (saving_)
        return;
    Tmasken::clearmask(*this, maskTables.masknames, maskTables.maskdefaults);
    forgetPending();
    if (draft)
        draft->discard();
}

void Tmain::forgetPending()
{
    pendingSave_ = {};
    QFile::remove(pendingFile());
}

void Tmain::setSaving(bool on)
{
    saving_ = on;
    pat_save_button->setEnabled(!on);
    patneu->setEnabled(!on);
    static InputFreeze freeze;
    for (QWidget *w : mask::namedfields(*this, maskTables)) {
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->setReadOnly(on);
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
            memo->setReadOnly(on);
        else if (on)
            w->installEventFilter(&freeze);
        else
            w->removeEventFilter(&freeze);
        if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit())
            combo->lineEdit()->setReadOnly(on);
    }
    sb->setPanelText(0, on ? toQ(util::msg::saving) : QString());
}

void Tmain::pat_save_buttonClick()
{
    if (saving_)
        return;
    if (edb.recordCount() == 0)
        return;
    const std::string number = edb.fieldAsText("EINSATZNUMMER");
    if (edb.currentRow() < 0)
        throw util::Error(util::msg::chooseDeployment);
    // What is stored is what the clerk sees: date shorthands expanded first.
    mask::expanddatefields(*this, maskTables);
    patient::Record record{number, {}, pendingSave_, {}};
    for (const mask::BoundValue &v : mask::fieldassignments(*this, maskTables.masknames, maskTables.maskfields)) {
        // A column is a name and nothing else; a value must fit a literal.
        if (!util::isPlainIdentifier(v.column))
            throw util::Error(util::format(util::msg::fieldNotAColumn, v.name, v.column));
        if (const auto why = util::unstorable(v.value))
            throw util::Error(util::format(util::msg::fieldNotStorable, v.name, *why));
        record.values.push_back({v.column, v.value});
    }
    focusButtonAfterSave_ = pat_save_button->clickingByMouse();
    setSaving(true);
    // The row about to be committed is noted beside the draft first: a crash or
    // a lost answer after it never stores this patient twice.
    state::WaitingRecord note{number, QDateTime::currentDateTime().toString(Qt::ISODate).toStdString(),
                              record.values, {}, {}, {}, {}, {}};
    database.save(
        record,
        [this, number, record](const session::SaveResult &r) { ui::guarded([&] { saveDone(number, record, r); }); },
        [file = pendingFile(), note](const patient::PendingRow &row) {
            if (!state::writeprivate(file, QByteArray::fromStdString(state::writewaiting(patient::noted(note, row)))))
                throw session::LocalFailure(util::format(util::msg::cannotWriteFile, fromQ(QDir::toNativeSeparators(file))));
        });
}

void Tmain::saveDone(const std::string &number, const patient::Record &record, const session::SaveResult &r)
{
    setSaving(false);
    switch (r.failure) {
    case session::Failure::None:
        forgetPending();
        saved(number);
        return;
    case session::Failure::Unreachable:
    case session::Failure::Timeout:
        keepForLater(record, r);
        return;
    case session::Failure::OtherDatabase:
        setAsideNow(record, r.message);
        return;
    case session::Failure::Refused:
    case session::Failure::Local:
        // Nothing of this try is stored; the mask keeps the patient.
        pendingSave_ = r.pending;
        if (pendingSave_.empty())
            QFile::remove(pendingFile());
        throw util::Error(r.message);
    }
}

void Tmain::saved(const std::string &number)
{
    // Stored: a crash from here on must neither lose its notice nor bring the patient back.
    ui::guarded([&] { notices->keep(number); });
    if (draft)
        draft->discard();
    ui::dialogs().confirm(toQ(util::msg::patientSaved));
    sendWaitingNotices();
    Tmasken::clearmask(*this, maskTables.masknames, maskTables.maskdefaults);
    // A click gives the button the focus once its action is done, as on the platform.
    if (std::exchange(focusButtonAfterSave_, false))
        pat_save_button->setFocus(Qt::MouseFocusReason);
    scheduleDrain();
}

// ---- patients kept while the database is unreachable

namespace {
state::WaitingRecord waitingOf(const patient::Record &record, const session::DatabaseSession &database,
                               const patient::PendingRow &row)
{
    state::WaitingRecord w;
    w.deploymentNumber = record.deploymentNumber;
    w.savedAt = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    w.values = record.values;
    w.database = database.connectionString();
    w.databaseCreated = database.identity().created;
    if (!row.empty())
        w = patient::noted(w, row);
    return w;
}
} // namespace

void Tmain::keepForLater(const patient::Record &record, const session::SaveResult &why)
{
    const QString text = toQ(ui::errorText(why.message)) + QStringLiteral("\n\n") + toQ(util::msg::outboxQuestion);
    if (!ui::dialogs().ask(text, true)) {
        // As before: the mask keeps the patient, and a row that may be stored with it.
        pendingSave_ = why.pending;
        if (pendingSave_.empty())
            QFile::remove(pendingFile());
        return;
    }
    outbox->add(waitingOf(record, database, why.pending)); // on disk before the mask lets go of the patient
    forgetPending();
    if (draft)
        draft->discard();
    Tmasken::clearmask(*this, maskTables.masknames, maskTables.maskdefaults);
    showOutboxCount();
}

void Tmain::setAsideNow(const patient::Record &record, const std::string &why)
{
    // The row of this patient may be stored in the other database: it is never
    // stored in this one. Kept for an administrator, and the mask freed.
    const QString file = outbox->add(waitingOf(record, database, record.pending));
    const QString aside = outbox->setAside(file);
    forgetPending();
    if (draft)
        draft->discard();
    Tmasken::clearmask(*this, maskTables.masknames, maskTables.maskdefaults);
    ui::showError(util::format(util::msg::recordSetAside, why, fromQ(QFileInfo(aside).fileName())));
}

void Tmain::showOutboxCount()
{
    const int waiting = outbox->count();
    sb->setNotice(waiting ? toQ(util::format(util::msg::outboxWaiting, std::to_string(waiting))) : QString(),
                  toQ(util::format(util::msg::outboxWaitingShort, std::to_string(waiting))));
}

void Tmain::scheduleDrain()
{
    if (!outbox->files().isEmpty())
        QTimer::singleShot(0, this, [this] { ui::guarded([this] { drainOutbox(); }); });
}

void Tmain::drainOutbox() { drainer_->drain(); }
