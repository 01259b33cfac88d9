#include "app/maskpreview.h"

#include "app/console.h"
#include "app/filefollower.h"
#include "app/madecontrols.h"
#include "mask/fieldvalues.h"
#include "mask/maskcheck.h"
#include "ui/dialogs.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/messages.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace app {

namespace {

// What the window would say in a message box while it builds is said by the
// preview itself; a box for every save would stand in the way.
class CollectingDialogs : public ui::Dialogs {
public:
    CollectingDialogs() : previous_(ui::installedDialogs()) { ui::setDialogs(this); }
    ~CollectingDialogs() override { ui::setDialogs(previous_); }
    void error(const QString &text) override { errors << text; }
    void confirm(const QString &) override {}
    bool ask(const QString &, bool yesByDefault) override { return yesByDefault; }
    QStringList errors;

private:
    ui::Dialogs *previous_;
};

constexpr int markerMargin = 3;

// A frame around the selected control, above the window; dashed when the
// control is hidden. Clicks go through it.
class Marker : public QWidget {
public:
    explicit Marker(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    bool dashed = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPen pen(QColor(0xd0, 0x10, 0x10), 2);
        pen.setStyle(dashed ? Qt::DashLine : Qt::SolidLine);
        p.setPen(pen);
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

} // namespace

void markrequired(Tmain &w)
{
    for (const std::string &name : w.maskTables.masknames) {
        auto *field = qobject_cast<QWidget *>(w.components().find(name));
        if (!field || !mask::isrequired(field) || !field->parentWidget())
            continue;
        // A red asterisk right beside the field, as forms mark what must be filled.
        auto *star = new QLabel(QStringLiteral("*"), field->parentWidget());
        QFont f = star->font();
        f.setBold(true);
        star->setFont(f);
        QPalette p = star->palette();
        p.setColor(QPalette::WindowText, QColor(0xc0, 0, 0));
        star->setPalette(p);
        star->setAttribute(Qt::WA_TransparentForMouseEvents); // a click still selects the field's finding
        star->adjustSize();
        star->move(field->geometry().right() + 2, field->geometry().top() - 2);
        star->setVisible(field->isVisibleTo(field->parentWidget()));
        const QString said = QStringLiteral("Pflichtfeld (required=\"1\"): ohne Wert wird nicht gespeichert");
        field->setToolTip(field->toolTip().isEmpty() ? said : field->toolTip() + QLatin1Char('\n') + said);
    }
    for (const std::string &name : w.maskTables.masknames) {
        auto *field = qobject_cast<QWidget *>(w.components().find(name));
        if (!field || !mask::isunique(field) || !field->parentWidget() || field->property("rozUniqueMarked").toBool())
            continue;
        field->setProperty("rozUniqueMarked", true);
        // A blue "1" below the field's right end: its value once per deployment.
        auto *one = new QLabel(QStringLiteral("1"), field->parentWidget());
        QFont f = one->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 0.8);
        one->setFont(f);
        QPalette p = one->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0x40, 0xc0));
        one->setPalette(p);
        one->setAttribute(Qt::WA_TransparentForMouseEvents);
        one->adjustSize();
        one->move(field->geometry().right() + 2, field->geometry().bottom() - one->height() + 2);
        one->setVisible(field->isVisibleTo(field->parentWidget()));
        const QString said = QStringLiteral("Einmal je Einsatz (unique=\"1\"): ein neuer Patient mit einem Wert, den "
                                            "der Einsatz schon hat, wird erst nach einer Frage gespeichert");
        field->setToolTip(field->toolTip().isEmpty() ? said : field->toolTip() + QLatin1Char('\n') + said);
    }
}

namespace {

// No server and no database here: the buttons, the socket and the refresh
// timer are cut off from the window.
void makeInert(Tmain &w)
{
    for (QObject *sender :
         std::initializer_list<QObject *>{w.connect_button, w.pat_save_button, w.patneu, w.TCPClient, w.Timer1})
        QObject::disconnect(sender, nullptr, &w, nullptr);
    w.Timer1->stop();
    w.TCPClient->blockSignals(true);
}

// The checker judged the window at its outer size less the frame its platform
// gave the window it checked on; the preview, a window's child without a frame
// of its own, is given the same size, so what the list says is what is seen.
void takeFrame(Tmain &w, const std::vector<mask::TagFacts> &tags, std::size_t read, QMargins frame)
{
    if (frame.isNull())
        return;
    std::optional<int> width, height;
    for (std::size_t i = 0; i < read && i < tags.size(); ++i) {
        const mask::TagAttributes attrs(tags[i].text);
        if (attrs.find("parentw"))
            width = attrs.integer("parentw");
        if (attrs.find("parenth"))
            height = attrs.integer("parenth");
    }
    if (width)
        w.setOuterWidth(*width - frame.left() - frame.right());
    if (height)
        w.setOuterHeight(*height - frame.top() - frame.bottom());
}

QString lineColumn(const mask::MaskSource &src, std::size_t offset)
{
    const auto [line, column] = src.lineColumn(offset);
    return QStringLiteral("%1:%2").arg(line).arg(column);
}
} // namespace

MaskPreview::MaskPreview(const QString &file, const QByteArray &bytes, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Vorschau der Maske %1").arg(QDir::toNativeSeparators(file)));
    scroll_ = new QScrollArea(this);
    stage_ = new QWidget;
    scroll_->setWidget(stage_);
    marker_ = new Marker(stage_);
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    list_ = new QTreeWidget(this);
    list_->setHeaderLabels({QStringLiteral("Zeile:Spalte"), QStringLiteral("Art"), QStringLiteral("Meldung")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumWidth(360);
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *side = new QVBoxLayout;
    side->addWidget(summary_);
    side->addWidget(list_, 1);
    side->addWidget(detail_);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(scroll_);
    layout->addLayout(side, 1);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = list_->selectedItems();
        QTreeWidgetItem *item = selected.isEmpty() ? nullptr : selected.first();
        mark(item ? controlOf(list_->indexOfTopLevelItem(item)) : nullptr);
        // The whole text of the finding, which the list cuts short.
        detail_->setText(item ? item->text(0) + QStringLiteral(": ") + item->text(1) + QStringLiteral(": ") +
                                    item->text(2)
                              : QString());
    });
    auto *close = new QShortcut(this);
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence &k : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)})
        if (!keys.contains(k))
            keys << k;
    close->setKeys(keys);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    follower_ = new FileFollower(file, bytes, this);
    connect(follower_, &FileFollower::changed, this, [this](const QByteArray &b) { rebuild(b); });
    connect(follower_, &FileFollower::missingChanged, this, [this](bool missing) {
        missing_ = missing;
        showSummary();
    });
    qApp->installEventFilter(this);
    rebuild(bytes);
}

MaskPreview::~MaskPreview() { qApp->removeEventFilter(this); }

void MaskPreview::rebuild(const QByteArray &bytes)
{
    const mask::MaskSource src(bytes.toStdString());
    const std::vector<mask::TagFacts> tags = mask::readtags(src);
    CollectingDialogs said;
    std::vector<mask::Finding> found;
    QMargins frame;
    {
        // Checked as the command line checks, on a window of its own that
        // never appears on screen.
        auto checking = std::make_unique<ToolWindow>();
        checking->w->setAttribute(Qt::WA_DontShowOnScreen);
        found = mask::checkmask(src, *checking->w);
        if (const QWindow *handle = checking->w->windowHandle())
            frame = handle->frameMargins();
        leave(std::move(checking));
    }
    // The window is built from the text just checked, not from the file,
    // which may have moved on since.
    const QString copy = scratch_.filePath(QStringLiteral("maske.txt"));
    {
        QFile f(copy);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
            stop_ = ui::toQ(util::format(util::msg::cannotWriteFile, ui::fromQ(QDir::toNativeSeparators(copy))));
            showSummary();
            return;
        }
    }
    text_ = bytes;
    std::unique_ptr<ToolWindow> next;
    {
        MadeControls noted;
        next = std::make_unique<ToolWindow>(copy);
        controls_ = noted.take(*next->w, tags);
    }
    Tmain &w = *next->w;
    makeInert(w);
    markrequired(w);

    // The old window goes only now, so the preview never stands empty.
    marker_->hide();
    list_->clear();
    w.setParent(stage_); // a child here: the preview is the window on screen
    w.move(0, 0);
    takeFrame(w, tags, w.maskTables.masknames.size(), frame);
    w.show();
    stage_->resize(w.size());
    marker_->raise();
    leave(std::exchange(shown_, std::move(next)));

    std::stable_sort(found.begin(), found.end(),
                     [](const mask::Finding &a, const mask::Finding &b) { return a.offset < b.offset; });
    rowTag_.clear();
    int errors = 0;
    for (const mask::Finding &f : found) {
        const bool error = f.severity == mask::Severity::Error;
        errors += error;
        const QString text = ui::toQ(f.text);
        auto *item = new QTreeWidgetItem(
            list_, {lineColumn(src, f.offset), error ? QStringLiteral("Fehler") : QStringLiteral("Warnung"), text});
        item->setToolTip(2, text);
        if (error)
            item->setForeground(1, QColor(0xc0, 0, 0));
        rowTag_.push_back(f.tag);
    }
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    counts_ = QStringLiteral("%1 Fehler, %2 Warnungen").arg(errors).arg(int(found.size()) - errors);

    stop_.clear();
    if (!said.errors.isEmpty()) {
        stop_ = QStringLiteral("Beim Start meldet das Programm: ") + said.errors.first();
        // A refused name ends the build at its tag: the last one with a table row.
        const std::size_t read = w.maskTables.masknames.size();
        if (read > 0 && read <= tags.size())
            stop_ += QStringLiteral(" Die Maske endet dort (Zeile %1), die Vorschau zeigt sie bis dahin.")
                         .arg(src.lineColumn(src.fileOffset(tags[read - 1].start)).first);
    }

    // Room for the whole window when the screen has it, scroll bars where it
    // has not; the preview grows from where it stands.
    QSize wanted = stage_->size() + QSize(2, 2) * scroll_->frameWidth();
    if (const QScreen *s = screen()) {
        const QSize room = s->availableGeometry().size() - QSize(list_->minimumWidth() + 60, 60);
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (wanted.height() > room.height())
            wanted.rwidth() += bar;
        if (wanted.width() > room.width())
            wanted.rheight() += bar;
        wanted = wanted.boundedTo(room).expandedTo(QSize(200, 200));
    }
    scroll_->setMinimumSize(wanted);
    builtAt_ = QTime::currentTime();
    showSummary();
    Q_EMIT rebuilt();
}

void MaskPreview::leave(std::unique_ptr<ToolWindow> done)
{
    if (!done)
        return;
    done->w->hide();
    // Destroyed once the new state is on screen and the events still waiting
    // for its controls have been delivered: a control destroyed with events
    // waiting searches the whole queue for them, which for thousands of
    // controls costs more than the whole build.
    if (leaving_.empty())
        QTimer::singleShot(0, this, [this] { leaving_.clear(); });
    leaving_.push_back(std::move(done));
}

QWidget *MaskPreview::controlOf(int row) const
{
    if (row < 0 || std::size_t(row) >= rowTag_.size() || rowTag_[std::size_t(row)] >= controls_.size())
        return nullptr;
    return controls_[rowTag_[std::size_t(row)]];
}

void MaskPreview::mark(QWidget *control)
{
    if (!control || !mainWindow()) {
        marker_->hide();
        return;
    }
    const QRect r(control->mapTo(stage_, QPoint(0, 0)), control->size());
    marker_->setGeometry(r.adjusted(-markerMargin, -markerMargin, markerMargin, markerMargin));
    static_cast<Marker *>(marker_)->dashed = !control->isVisibleTo(mainWindow());
    marker_->raise();
    marker_->show();
    marker_->update();
    scroll_->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 8, r.height() / 2 + 8);
}

void MaskPreview::controlClicked(QWidget *control)
{
    for (int row = 0; row < list_->topLevelItemCount(); ++row)
        if (controlOf(row) == control) {
            list_->setCurrentItem(list_->topLevelItem(row));
            list_->scrollToItem(list_->topLevelItem(row));
            return;
        }
    list_->clearSelection();
    mark(control);
}

bool MaskPreview::eventFilter(QObject *o, QEvent *e)
{
    // A click in the window finds the control's findings; the click itself
    // goes on to the control.
    if (e->type() == QEvent::MouseButtonPress && o->isWidgetType() && mainWindow()) {
        auto *w = static_cast<QWidget *>(o);
        if (mainWindow()->isAncestorOf(w)) {
            QWidget *control = nullptr;
            for (QWidget *p = w; p && p != mainWindow() && !control; p = p->parentWidget())
                if (std::find(controls_.begin(), controls_.end(), p) != controls_.end())
                    control = p;
            if (control) {
                controlClicked(control);
            } else {
                list_->clearSelection();
                mark(nullptr);
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

void MaskPreview::showSummary()
{
    QStringList lines{counts_};
    if (!stop_.isEmpty())
        lines << stop_;
    if (missing_)
        lines << QStringLiteral("Die Datei fehlt gerade oder ist nicht lesbar; die Vorschau wartet auf den "
                                "n\u00e4chsten vollst\u00e4ndigen Stand.");
    if (builtAt_.isValid())
        lines << QStringLiteral("Stand von %1").arg(builtAt_.toString(QStringLiteral("HH:mm:ss")));
    summary_->setText(lines.join(QLatin1Char('\n')));
}

int previewmaskwindow(const QString &file, std::FILE *err)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        const QString name = QDir::toNativeSeparators(file);
        printText(err, ui::toQ(util::msg::cannotOpenFile).replace(QStringLiteral("%s"), name) + QLatin1Char('\n'));
        return 2;
    }
    MaskPreview preview(file, f.readAll());
    preview.show();
    return QApplication::exec();
}

} // namespace app
