/*
 * Builds the client's main window, adds the fields the mask file describes, and passes what the
 * user does to a control::Client, whose answers it shows. The constructor fixes the order: own
 * controls and wiring, then settings and mask, then the draft, which needs the mask's fields. From
 * then on clicks go to the client, which calls back through the view methods for values, focus,
 * freezing and messages. The deployment list in the client's database session holds the current
 * row: grid and status bar follow it, and a selection in the grid is written back to it.
 */
#include "app/mainwindow.h"

#include "app/deploymentmodel.h"
#include "mask/accessnames.h"
#include "mask/checker.h"
#include "mask/fieldvalues.h"
#include "mask/focus.h"
#include "mask/maskfile.h"
#include "mask/tables.h"
#include "mask/tmasken.h"
#include "state/draftkeeper.h"
#include "ui/accessible.h"
#include "ui/charfilter.h"
#include "ui/dialogs.h"
#include "ui/inputfreeze.h"
#include "ui/placement.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTcpSocket>
#include <QTimer>
#include <QWindow>

using ui::fromQ;
using ui::toQ;

namespace {
// The size inside the frame, which the fixed layout below relies on: the status bar starts at 440
// and is 19 high, so it ends exactly at 459.
constexpr int clientWidth = 467;
constexpr int clientHeight = 459;

template <typename W> W *place(W *w, const char *name, int left, int top, int width, int height)
{
    // The name matters beyond looks: focusField and maskValues find controls through components_
    // by name.
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

control::Paths pathsOf(const app::Locations &l)
{
    // The cascade of preset and own settings applies only to the standard places; portableIn
    // leaves the preset path empty.
    control::Paths p{l.settingsFile, l.presetSettingsFile, l.dataDir};
    p.cascade = !l.portable;
    return p;
}

QFont boldFont(QFont f)
{
    f.setBold(true);
    return f;
}
} // namespace

// Takes the folder as a portable layout: mask and settings come straight from appDir, without a
// search of the standard places.
Tmain::Tmain(const QString &appDir, QWidget *parent)
    : Tmain(app::Locations::portableIn(appDir), parent)
{
}

// The client gets this window as its view while the window is still without controls. It also gets
// a function instead of a copy of the fields, because maskTables is filled only later, in
// FormCreate.
Tmain::Tmain(const app::Locations &locations, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      locations_(locations),
      client_(std::make_unique<control::Client>(pathsOf(locations), *this, [this] { return maskTables.maskfields; }))
{
    setWindowTitle(toQ(util::msg::appTitle));
    // Set before the controls are made: the bold captions derive from font(), and the labels are
    // sized to their text in it.
    setFont(ui::useClassicFont());
    setFixedSize(clientWidth, clientHeight);
    ui::installAccessibility();
    createControls();
    // Each step has a guard of its own, so a mask that cannot be loaded is reported and the window
    // still goes on to the draft and the waiting count.
    ui::guarded([this] { FormCreate(); });
    // Also after a refused name: what was built is named for screen readers.
    ui::guarded([this] { mask::namefields(*this); });
    ui::guarded([this] { restoreDraft(); });
    showWaiting(client_->desk.waiting());
}

Tmain::~Tmain()
{
    // The client goes first (nothing it says reaches controls that are gone), its list after the grid let go.
    client_->disconnect(this);
    // A grid that never got its model lets go of nothing (letting go builds an empty one).
    if (DBGrid1->model() == DataSource1)
        DBGrid1->setModel(nullptr);
    // DataSource1 is a child of the window and is deleted only by the base class, after this. Were
    // it still in the grid, the grid could ask it for rows of a list that is gone.
    client_.reset();
}

void Tmain::createControls()
{
    auto add = [this](QObject *o) { components_.add(o); };
    // For controls that take part in the Tab chain. They have to be registered before
    // applyTabChain runs at the end of this method.
    auto addInTab = [this](QWidget *w) {
        components_.add(w);
        ui::registerTab(w);
    };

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
    addInTab(GroupBox5);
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
    for (QWidget *w : std::initializer_list<QWidget *>{srvhost, srvport, connect_button, statuspanel})
        addInTab(w);

    sb = place(new ui::StatusBar(this), "sb", 0, 440, 467, 19);
    sb->addPanel(300, Qt::AlignLeft);
    sb->addPanel(50, Qt::AlignRight, QStringLiteral("Version 1.1.0"));
    ui::setAlign(sb, ui::Align::Bottom);
    add(sb);

    DBGrid1 = place(new ui::DataGrid(this), "DBGrid1", 8, 136, 449, 121);
    addInTab(DBGrid1);

    JvPanel1 = place(new ui::CaptionBar(this), "JvPanel1", 8, 112, 449, 19);
    // The hex escape ends after E4 because h is no hex digit; a letter from a to f straight after
    // it would be read as part of the escape.
    JvPanel1->setText(toQ("Einsatz zur Dateneingabe ausw\xE4hlen"));
    // The caption bar says what the grid is for; a screen reader says it too.
    JvPanel1->setBuddy(DBGrid1);
    DBGrid1->setAccessibleName(JvPanel1->text());
    JvPanel1->setFont(boldFont(font()));
    addInTab(JvPanel1);

    pat_save_button = place(new ui::PictureButton(this), "pat_save_button", 232, 264, 226, 25);
    pat_save_button->setText(QStringLiteral("&Speichern"));
    pat_save_button->setGlyph(ui::diskettePicture());
    patneu = place(new ui::PictureButton(this), "patneu", 8, 264, 217, 25);
    patneu->setText(QStringLiteral("&Neu"));
    patneu->setGlyph(ui::blankSheetPicture());
    for (ui::PictureButton *b : {pat_save_button, patneu}) {
        b->setButtonStyle(ui::PictureButton::Style::Raised);
        b->setHotTrackColor(QColor(0x80, 0x40, 0x40));
        addInTab(b);
    }

    createPatientsControl();

    // The socket and the refresh timer come from the client; the window only lists them among its
    // components.
    TCPClient = client_->link.socket();
    add(TCPClient);
    Timer1 = client_->refreshTimer;
    add(Timer1);
    // Plain objects that carry a name and nothing else, so that components_ knows these three
    // names.
    for (const char *name : {"database", "edb", "RS"}) {
        auto *placeholder = new QObject(this);
        placeholder->setObjectName(QString::fromLatin1(name));
        add(placeholder);
    }
    // The model is built on the session's list now, but the grid receives it only in
    // attachGridModel.
    DataSource1 = new DeploymentModel(client_->database.edb, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    add(DataSource1);
    freeze_ = new ui::InputFreeze(this);
    // Wiring: every handler runs inside the standard error display's guard.
    auto guard = [](auto fn) { return [fn] { ui::guarded(fn); }; };
    // guard copies the handler into the function that is connected, so nothing refers to a local
    // of this method after it returns.
    connect(connect_button, &QPushButton::clicked, this, guard([this] { connect_buttonClick(); }));
    connect(pat_save_button, &QPushButton::clicked, this, guard([this] { pat_save_buttonClick(); }));
    connect(patneu, &QPushButton::clicked, this, guard([this] { patneuClick(); }));
    wireClient();
    ui::applyTabChain(this);
    srvhost->setFocus(); // the first control in Tab order is active when the window opens
}

void Tmain::wireClient()
{
    control::ServerLink &link = client_->link;
    // A connected socket is not yet a working session: the panel reads "Connecting..." until the
    // client reports active and it turns to "Aktiv".
    connect(&link, &control::ServerLink::connected, this, [this] {
        connect_button->setEnabled(false);
        statuspanel->setCaption(QStringLiteral("Connecting..."));
    });
    // This and failed only give the button back; the panel keeps its text until one of the other
    // signals here changes it.
    connect(&link, &control::ServerLink::disconnected, this, [this] { connect_button->setEnabled(true); });
    connect(&link, &control::ServerLink::failed, this, [this] { connect_button->setEnabled(true); });
    connect(&link, &control::ServerLink::countdown, this, [this](int left) {
        statuspanel->setCaption(toQ(util::format(util::msg::reconnectIn, std::to_string(left))));
    });
    connect(client_.get(), &control::Client::active, this, [this] { statuspanel->setCaption(QStringLiteral("Aktiv")); });
    connect(&client_->database, &session::DatabaseSession::listChanged, this, [this] { showList(); });
}

void Tmain::showList()
{
    // The model comes first because without one the grid has no columns to size and no selection
    // to set. The current row follows the reload, so that its index belongs to the new rows.
    attachGridModel();
    DataSource1->reload();
    DBGrid1->setColumnWidth(0, 110);
    DBGrid1->setColumnWidth(1, 300);
    showGridCurrent();
    showChosen();
}

void Tmain::attachGridModel()
{
    // The grid gets its model with the first rows: until then it shows nothing
    // either way, and a start without a model is quicker.
    if (DBGrid1->model() == DataSource1)
        return;
    DBGrid1->setModel(DataSource1);
    // setModel gives the grid a new selection model, so the connection can only be made after it.
    // The early return above keeps it to one connection; a second would handle every change twice.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // Set while showGridCurrent moves the selection itself. Without this test that
                // move would be written back to the list as if the clerk had chosen the row.
                if (syncingGrid_)
                    return;
                client_->database.edb.setCurrentRow(current.isValid() ? current.row() : -1);
                showChosen();
            });
}

void Tmain::showGridCurrent()
{
    // There is no selection model until attachGridModel has run.
    if (!DBGrid1->selectionModel())
        return;
    // The selection model emits its signals during the calls below, so the flag has to cover both
    // branches and be cleared only after them.
    syncingGrid_ = true;
    const int row = client_->database.edb.currentRow();
    if (row >= 0) {
        DBGrid1->selectionModel()->setCurrentIndex(DataSource1->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
        DBGrid1->scrollTo(DataSource1->index(row, 0));
    } else {
        // clear() drops the current index as well as the selection, matching a list without a
        // current row.
        DBGrid1->selectionModel()->clear();
    }
    syncingGrid_ = false;
}

void Tmain::showChosen()
{
    // Where the clerk types, the deployment the patient goes to stays in view.
    const session::DeploymentList &list = client_->database.edb;
    const int row = list.currentRow();
    const std::string number = row >= 0 ? list.textAt(row, "EINSATZNUMMER") : std::string();
    const QString text = row >= 0 ? toQ(util::format(util::msg::deploymentChosen, number, list.textAt(row, "BESCHREIBUNG")))
                                  : QString();
    // An unchanged text ends the method here, so a refresh that leaves the chosen deployment as it
    // was neither announces it again nor reads its patients again. The text holds number and
    // description, so a changed description alone counts as a change.
    if (text == sb->standing(QStringLiteral("sbChosen")))
        return;
    // The last argument is a shorter form with the number only; without a current row both texts
    // are empty, which removes the old deployment from view.
    sb->setStanding(QStringLiteral("sbChosen"), text, false,
                    row >= 0 ? toQ(util::format(util::msg::deploymentChosenShort, number)) : QString());
    if (auto *panel = sb->findChild<QLabel *>(QStringLiteral("sbChosen")))
        ui::announceNameChange(panel);
    // Another deployment: the count said is not its count; read its patients.
    sb->setStanding(QStringLiteral("sbCount"), QString(), false, QString());
    readPatients(PatientsRead::EvenClosed);
}

// ---- creation and close

void Tmain::FormCreate()
{
    // The tables must start empty: the number of the refused tag is worked out below from how many
    // names they hold.
    maskTables = {};
    // Host and port are filled in before the mask is read, so they show the settings even when the
    // mask fails.
    srvhost->setText(client_->settings.host());
    srvport->setText(client_->settings.port());
    const QString maskPath = QDir::toNativeSeparators(locations_.maskFile);
    // The reader takes bytes, so the path is first put into the encoding the system uses for file
    // names.
    const auto text = mask::readmaskfile(QFile::encodeName(maskPath).toStdString());
    if (!text)
        throw util::Error(util::format(util::msg::cannotOpenFile, fromQ(maskPath)));
    try {
        Tmasken::decodecompos(*text, *this, *this, maskTables);
    } catch (const util::Error &e) {
        // The builder stops at the refused tag, the last one with table rows;
        // the box says where it stands, so that IT can mend the file.
        const mask::MaskSource src(*text);
        // The tags are read a second time, from the same text, because the exception does not say
        // where the builder stopped.
        const std::vector<mask::TagFacts> tags = mask::readtags(src);
        // With three names in the table the refused tag has index 2. With none the unsigned
        // subtraction wraps to the largest value, so the next test must come before the index is
        // used.
        const std::size_t refused = maskTables.masknames.size() - 1;
        // Without a matching tag no line can be named, and the builder's error goes on unchanged.
        if (maskTables.masknames.empty() || refused >= tags.size())
            throw;
        // The tag's start is a position in the source text; it is turned into an offset in the
        // file first, and only then into line and column, of which the line is kept.
        const int line = src.lineColumn(src.fileOffset(tags[refused].start)).first;
        throw util::Error(util::errorText(e.what()) + "\n" +
                          util::format(util::msg::maskRefusedAt, fromQ(maskPath), std::to_string(line)));
    }
}

void Tmain::restoreDraft()
{
    // The pointer is null until here, which is why FormClose, forgetDraft and maskValues test it.
    // The keeper works on the mask's fields, so it cannot be made before FormCreate has run.
    draft = new state::DraftKeeper(*this, maskTables, client_->journal, this);
    const QString restored = draft->restore();
    if (!restored.isEmpty())
        sb->setPanelText(0, restored);
    // Watching starts after restore has filled the fields, so it covers the changes made from here
    // on.
    draft->watch();
    // Only what can be stored is taken, typed or pasted; the note names the
    // character (which has no Windows-1252 byte, so it is put in as it is).
    for (QWidget *w : mask::namedfields(*this, maskTables)) {
        ui::acceptOnlyStorable(w, [this](QChar c) {
            sb->setPanelText(0, toQ(util::msg::characterRefused).replace(QStringLiteral("%s"), QString(c)));
        });
        ui::ignoreUnmatchedMnemonics(w);
    }
    // Comes last, when the fields already hold the restored draft that the desk is told about.
    client_->desk.restoreMask(draft->restoredValues());
}

void Tmain::FormClose()
{
    // The draft goes first: if writing the settings throws, the guard in closeEvent reports it and
    // the draft has already been flushed.
    if (draft)
        draft->flush();
    client_->settings.storeServer(srvhost->text(), srvport->text());
}

void Tmain::closeWithoutAsking()
{
    // close() delivers the close event before it returns, so the flag has to be cleared first.
    // Only the question is skipped: finishing, draft and settings still take their course in
    // closeEvent.
    askBeforeClose_ = false;
    close();
}

void Tmain::closeEvent(QCloseEvent *e)
{
    // A refusal leaves everything as it is: nothing has been finished, flushed or stored at this
    // point.
    if (askBeforeClose_ && !client_->askBeforeClosing()) {
        e->ignore();
        return;
    }
    client_->finishBeforeClosing();
    // A settings file that cannot be written is reported, but never keeps the program open.
    ui::guarded([this] { FormClose(); });
    e->accept();
}

void Tmain::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The frame's margins count only once the window is visible, so a size set earlier is worked
    // out again here.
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
    // Stays at zero margins while the window is hidden or has no native window; the outer size is
    // then used as the inner one.
    QMargins frame;
    if (QWindow *win = windowHandle(); win && isVisible())
        frame = win->frameMargins();
    // A negative side means that none was set, and the present one is kept. An outer width of 600
    // with 8 left and 8 right gives 584 inside.
    const int w = outer_.width() >= 0 ? outer_.width() - frame.left() - frame.right() : width();
    const int h = outer_.height() >= 0 ? outer_.height() - frame.top() - frame.bottom() : height();
    // A frame wider than the size asked for would give zero or less: 10 outside with margins of 16
    // makes -6, which becomes 1.
    setFixedSize(std::max(1, w), std::max(1, h));
}

// ---- the three buttons

void Tmain::connect_buttonClick() { client_->connectServer(fromQ(srvhost->text()), fromQ(srvport->text())); }

void Tmain::patneuClick() { client_->desk.fresh(); }

void Tmain::pat_save_buttonClick()
{
    // Read before save(), while the click that led here is still the one being handled.
    const bool byMouse = pat_save_button->clickingByMouse();
    // save() stands first so that it runs for the keyboard too; with the operands swapped, a save
    // without the mouse would be skipped.
    focusButtonAfterSave_ = client_->desk.save() && byMouse;
}

// ---- control::View

void Tmain::showError(std::string_view message) { ui::showError(message); }
bool Tmain::ask(std::string_view question, bool yesByDefault) { return ui::dialogs().ask(toQ(question), yesByDefault); }
void Tmain::confirm(std::string_view text) { ui::dialogs().confirm(toQ(text)); }
void Tmain::note(std::string_view text) { sb->setPanelText(0, toQ(text)); }
void Tmain::clearMask()
{
    // Entries left over from a loaded correction would let maskValues replace an equal value typed
    // for the next patient with the earlier row's.
    asStored_.clear();
    Tmasken::clearmask(*this, maskTables.masknames, maskTables.maskdefaults);
}

void Tmain::forgetDraft()
{
    if (draft)
        draft->forget();
}

std::vector<control::MaskValue> Tmain::maskValues()
{
    // What is stored is what the clerk sees: date shorthands expanded first,
    // and the draft holds it too (the journal's mask patient and its draft agree).
    mask::expanddatefields(*this, maskTables);
    if (draft)
        draft->flush();
    std::vector<control::MaskValue> values;
    for (mask::BoundValue &v : mask::fieldassignments(*this, maskTables.masknames, maskTables.maskfields)) {
        // Column and shown text must both match. If the row holds "A " and the field showed "A",
        // an untouched "A" goes back as "A ", while an edited "AB" is stored as typed.
        for (const AsStored &a : asStored_)
            if (a.column == v.column && a.shown == v.value)
                v.value = a.stored; // untouched since a correction loaded it: the row keeps it
        auto *w = qobject_cast<QWidget *>(components_.find(v.name));
        // A name that leads to no widget counts as not unique. The lookup has to come before the
        // next line, which moves the name away.
        const bool unique = w && mask::isunique(w);
        values.push_back({std::move(v.name), std::move(v.column), std::move(v.value), unique});
    }
    return values;
}

std::optional<std::pair<std::string, std::string>> Tmain::emptyRequired()
{
    if (const std::optional<mask::EmptyRequired> e = mask::firstemptyrequired(*this, maskTables))
        return std::pair{e->name, e->label};
    return std::nullopt;
}

void Tmain::focusField(std::string_view name)
{
    // A name that is unknown, or belongs to something other than a widget, leaves the focus where
    // it is.
    if (auto *w = qobject_cast<QWidget *>(components_.find(name)))
        w->setFocus(Qt::OtherFocusReason);
}

void Tmain::freeze(bool on)
{
    // Only the two patient buttons and the mask's fields are held; the connect button and the grid
    // are not touched here.
    pat_save_button->setEnabled(!on);
    patneu->setEnabled(!on);
    freeze_->apply(mask::namedfields(*this, maskTables), on);
    // Thawing empties the first panel, so a note that is to stay visible must be written after
    // freeze(false).
    sb->setPanelText(0, on ? toQ(util::msg::saving) : QString());
}

// The flag is cleared as it is read, so one click moves the focus at most once, even if this is
// called again.
void Tmain::stored()
{
    // A click gives the button the focus once its action is done, as on the platform.
    if (std::exchange(focusButtonAfterSave_, false))
        pat_save_button->setFocus(Qt::MouseFocusReason);
    // Reads the chosen deployment's patients again, since the row just stored may be among them.
    readPatients(PatientsRead::EvenClosed);
}

void Tmain::showWaiting(int waiting)
{
    // At zero the notice text is empty, although the short form is still built with its number.
    sb->setNotice(waiting > 0 ? toQ(util::format(util::msg::outboxWaiting, std::to_string(waiting))) : QString(),
                  toQ(util::format(util::msg::outboxWaitingShort, std::to_string(waiting))));
}
