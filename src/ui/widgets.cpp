/*
 * Implements the window's own controls on top of Qt's, along with helpers for captions, memo text,
 * button pictures and the application font. Where a control extends Qt's behaviour, its event
 * handler does its own part and hands the event on to the base class; the plain shapes paint
 * themselves entirely. Button pictures are drawn as a normal and a greyed half side by side, which
 * setGlyph splits into the icon's two modes. In the status bar a new first or standing text and a
 * resize all end in fitStanding, which shares out the width.
 */
#include "ui/widgets.h"

#include "ui/accessible.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>

namespace ui {

// ---- JvEdit

JvEdit::JvEdit(QWidget *parent) : QLineEdit(parent) {}

void JvEdit::setEmptyValue(const QString &v)
{
    emptyValue_ = v;
    // The placeholder is never part of text(). With the focus in the edit it stays blank, and
    // focusOutEvent brings in the new one.
    setPlaceholderText(hasFocus() ? QString() : v);
}

QString JvEdit::value() const
{
    const QString t = text();
    return (!emptyValue_.isEmpty() && t == emptyValue_) ? QString() : t;
}

void JvEdit::setFlat(bool flat)
{
    flat_ = flat;
    setFrame(!flat);
    setStyleSheet(flat ? QStringLiteral("QLineEdit { border: 1px solid palette(mid); }") : QString());
}

void JvEdit::focusInEvent(QFocusEvent *e)
{
    // Qt itself keeps showing a placeholder in an empty edit that has the focus, so it is taken
    // away here and put back when the focus goes.
    setPlaceholderText({});
    QLineEdit::focusInEvent(e);
}

void JvEdit::focusOutEvent(QFocusEvent *e)
{
    setPlaceholderText(emptyValue_);
    QLineEdit::focusOutEvent(e);
}

// ---- PictureButton

PictureButton::PictureButton(QWidget *parent) : QPushButton(parent)
{
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setAutoRepeat(false);
    // A mouse press must not move the focus before the action has run.
    setFocusPolicy(Qt::TabFocus);
    setIconSize(QSize(17, 17));
    setButtonStyle(Style::Flat);
}

void PictureButton::setButtonStyle(Style s)
{
    style_ = s;
    // Only flatness reaches Qt; the styles within each of the two groups look alike on screen and
    // differ only in what buttonStyle() returns.
    setFlat(s == Style::Flat || s == Style::FlatDot || s == Style::None);
}

void PictureButton::setGlyph(const QImage &pair)
{
    // The format needs an alpha channel, or the cleared pixels below could not become transparent.
    QImage img = pair.convertToFormat(QImage::Format_ARGB32);
    // Read before the loop, which clears this very pixel. The match is by exact colour anywhere in
    // the picture, so a visible part must not use it.
    const QRgb transparent = img.pixel(0, img.height() - 1);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == transparent)
                img.setPixel(x, y, qRgba(0, 0, 0, 0));
    // For a 34-wide pair w is 17: columns 0 to 16 become the normal icon and 17 to 33 the one Qt
    // shows while the button is disabled.
    const int w = img.width() / 2;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(img.copy(0, 0, w, img.height())), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(img.copy(w, 0, w, img.height())), QIcon::Disabled);
    setIcon(icon);
}

void PictureButton::setHot(bool on)
{
    // Without this test a second Enter would save the hot colour as normalText_, and the caption
    // would stay hot after Leave.
    if (on == hotNow_)
        return;
    QPalette p = palette();
    if (on) {
        normalText_ = p.color(QPalette::ButtonText);
        p.setColor(QPalette::ButtonText, hot_);
    } else {
        p.setColor(QPalette::ButtonText, normalText_);
    }
    hotNow_ = on;
    setPalette(p);
}

bool PictureButton::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Enter:
        setHot(true);
        break;
    case QEvent::Leave:
        setHot(false);
        break;
    case QEvent::Shortcut:
        // The mnemonic acts at once and leaves the focus where it is.
        if (isEnabled())
            click();
        // Not passed on, even when disabled: the base class would answer the shortcut with a click
        // of its own and the action would run twice.
        return true;
    default:
        break;
    }
    return QPushButton::event(e);
}

void PictureButton::mouseReleaseEvent(QMouseEvent *e)
{
    // Read first, because the base handler clears the down state.
    const bool wasDown = isDown();
    // Set only around the base call, so clickingByMouse() is false for clicks from the keyboard or
    // the mnemonic.
    byMouse_ = true;
    QPushButton::mouseReleaseEvent(e); // emits clicked() on a completed click
    byMouse_ = false;
    // A release outside the button is no click and takes no focus, nor does a button that its own
    // action has disabled or hidden. The action must not delete the button, since its members are
    // used afterwards.
    if (wasDown && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) &&
        isEnabled() && isVisible())
        setFocus(Qt::MouseFocusReason);
}

// ---- DataGrid

DataGrid::DataGrid(QWidget *parent) : QTableView(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // focusNextPrevChild reads this flag: switched off, Tab leaves the grid from any cell.
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
}

bool DataGrid::focusNextPrevChild(bool next)
{
    // Tab walks the cells of the chosen row only: it never moves to another row
    // (another deployment); it leaves the grid from the row's last cell, and
    // Shift+Tab from its first.
    const QModelIndex at = currentIndex();
    const QAbstractItemModel *m = model();
    // Having no model or no current cell counts as the edge, so Tab can still leave. With three
    // columns Tab leaves from column 2 and Shift+Tab from column 0.
    const bool atEnd = !m || !at.isValid() || (next ? at.column() == m->columnCount() - 1 : at.column() == 0);
    if (tabKeyNavigation() && !atEnd)
        return QTableView::focusNextPrevChild(next);
    // QWidget's version is named on purpose: the table's own would move the current cell instead
    // of following the window's focus chain.
    return QWidget::focusNextPrevChild(next);
}

void DataGrid::keyPressEvent(QKeyEvent *e)
{
    // Shift+Tab usually arrives as Key_Backtab, but may come as Key_Tab with Shift held; both go
    // backwards.
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (e->modifiers() & Qt::ControlModifier)) {
        QWidget::focusNextPrevChild(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
        return;
    }
    QTableView::keyPressEvent(e);
}

// ---- Panel

Panel::Panel(QWidget *parent) : QFrame(parent) { setBevelOuter(Bevel::Raised); }

void Panel::setCaption(const QString &c)
{
    // An unchanged caption is neither repainted nor announced, so screen readers do not repeat it.
    if (c == caption_)
        return;
    caption_ = c;
    update();
    announceNameChange(this); // the status panel's state is read out as it changes
}

void Panel::setBevelOuter(Bevel b)
{
    bevel_ = b;
    switch (b) {
    case Bevel::None:
        setFrameStyle(QFrame::NoFrame);
        break;
    case Bevel::Lowered:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    case Bevel::Raised:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    }
    setLineWidth(1);
}

void Panel::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

// ---- CaptionBar

CaptionBar::CaptionBar(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // Keeps the label's content off the border line that paintEvent draws over it.
    setContentsMargins(1, 1, 1, 1);
}

void CaptionBar::paintEvent(QPaintEvent *e)
{
    QLabel::paintEvent(e);
    QPainter p(this);
    p.setPen(QColor(0x80, 0x40, 0x40)); // a flat one-pixel border line
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // so it is shrunk by one to keep the right and bottom lines visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void GroupBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFontMetrics fm(font());
    // The frame starts half a text line down, so that its top line runs through the middle of the
    // title: at a font height of 14 it lies at y 7.
    const int line = fm.height() / 2;
    const QRect frame = rect().adjusted(0, line, -1, -1);
    // An etched frame: a dark line with a light one beside it.
    p.setPen(palette().color(QPalette::Light));
    // The light rectangle lies one pixel right and down and is drawn first, so the dark one wins
    // where they cross.
    p.drawRect(frame.adjusted(1, 1, 0, 0));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    const QRect titleRect(8, 0, fm.horizontalAdvance(title_) + 4, fm.height());
    // Wipes out the piece of frame behind the title, so it must come after the frame and before
    // the text.
    p.fillRect(titleRect, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(titleRect, Qt::AlignCenter, title_);
}

// Starts a drag by keeping the press point, in the bar's own coordinates, in grab_. Until it is
// set mouseMoveEvent moves nothing, and a release clears it.
void CaptionBar::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // Only a press more than 5 pixels inside every edge starts a drag.
    if (e->button() == Qt::LeftButton && p.x() > 5 && p.y() > 5 && p.x() < width() - 5 &&
        p.y() < height() - 5)
        grab_ = p;
    QLabel::mousePressEvent(e);
}

void CaptionBar::mouseMoveEvent(QMouseEvent *e)
{
    if (grab_ && parentWidget()) {
        // Subtracting the grip keeps the same spot of the bar under the pointer: a pointer at
        // (120, 60) in the parent and a grip of (20, 10) put the corner at (100, 50).
        QPoint target = mapToParent(e->position().toPoint()) - *grab_;
        const QRect area = parentWidget()->rect();
        // Keeps a strip of the bar inside the parent so it cannot be dragged out of sight: with a
        // 200-wide bar in a 300-wide parent, x stays between -190 and 289. The top edge may not
        // rise above the parent's.
        target.setX(std::clamp(target.x(), area.left() - width() + 10, area.right() - 10));
        target.setY(std::clamp(target.y(), area.top(), area.bottom() - 10));
        move(target);
    }
    QLabel::mouseMoveEvent(e);
}

void CaptionBar::mouseReleaseEvent(QMouseEvent *e)
{
    grab_.reset();
    QLabel::mouseReleaseEvent(e);
}

// ---- Bevel, Shape

void Bevel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // The light comes from the top left: a raised box has its light lines at the top and left, a
    // sunken one at the bottom and right.
    const QColor first = raised_ ? light : dark;
    const QColor second = raised_ ? dark : light;
    const int w = width(), h = height();
    p.setPen(first);
    p.drawLine(0, 0, w - 1, 0);
    // The second colour goes directly beneath the first line, which makes a groove or ridge two
    // pixels high.
    if (shape_ == Shape::TopLine) {
        p.setPen(second);
        p.drawLine(0, 1, w - 1, 1);
        return;
    }
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(second);
    // Starting at 1 leaves the bottom-left and top-right corner pixels in the first colour.
    p.drawLine(1, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 1, w - 1, h - 1);
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), fill_);
    p.setPen(outline_);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- StatusBar

StatusBar::StatusBar(QWidget *parent) : QFrame(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
}

void StatusBar::addPanel(int width, Qt::Alignment align, const QString &text)
{
    // As on the platform, the last panel reaches to the right edge.
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    if (!panels_.empty()) {
        // The panel that was last until now is pinned to the width it was added with, which was
        // kept as its minimum width, and gives its stretch to the new one.
        panels_.back()->setFixedWidth(panels_.back()->minimumWidth());
        layout->setStretchFactor(panels_.back(), 0);
    }
    auto *panel = new QLabel(text, this);
    panel->setMinimumWidth(width);
    panel->setAlignment(align | Qt::AlignVCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    layout->addWidget(panel, 1);
    panels_.push_back(panel);
}

void StatusBar::setPanelText(int index, const QString &text)
{
    if (index < 0 || index >= panelCount())
        return;
    panels_[size_t(index)]->setText(text);
    // The first panel's text competes with the standing panels for room, so the widths are shared
    // out again.
    if (index == 0)
        fitStanding();
}

QString StatusBar::panelText(int index) const
{
    return (index >= 0 && index < panelCount()) ? panels_[size_t(index)]->text() : QString();
}

void StatusBar::setStanding(const QString &name, const QString &text, bool bold, const QString &compact)
{
    // Standing labels are placed after the first panel, so the call does nothing until addPanel
    // has made one.
    if (panels_.empty())
        return;
    // The label's object name is the key. A new name creates a label, while later calls change
    // only its texts, so bold counts the first time only.
    auto it = std::find_if(standing_.begin(), standing_.end(),
                           [&](const Standing &st) { return st.label->objectName() == name; });
    if (it == standing_.end()) {
        auto *label = new QLabel(this);
        label->setObjectName(name);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setIndent(2);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QFont f = label->font();
        f.setBold(bold);
        label->setFont(f);
        // In the order they were first set, after the first panel.
        static_cast<QHBoxLayout *>(layout())->insertWidget(int(standing_.size()) + 1, label, 0);
        if (standing_.empty())
            firstWidth_ = panels_.front()->minimumWidth();
        standing_.push_back({label, {}, {}});
        // push_back may have moved the vector's storage, so the iterator is taken anew.
        it = std::prev(standing_.end());
    }
    it->text = text;
    it->compact = compact.isEmpty() ? text : compact;
    it->label->setAccessibleName(text);
    it->label->setToolTip(text);
    // An empty text hides the label but keeps its entry, so it later returns in the same place.
    it->label->setVisible(!text.isEmpty());
    fitStanding();
}

QString StatusBar::standing(const QString &name) const
{
    for (const Standing &st : standing_)
        if (st.label->objectName() == name)
            return st.text;
    return {};
}

void StatusBar::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    fitStanding();
}

void StatusBar::fitStanding()
{
    if (panels_.empty())
        return;
    // Zero means not taken yet. It has to be read before setFixedWidth at the end overwrites the
    // minimum width.
    if (firstWidth_ == 0)
        firstWidth_ = panels_.front()->minimumWidth();
    QLabel *first = panels_.front();
    // What a label needs for a text: the text and the frame around it.
    auto need = [](QLabel *l, const QString &text) {
        return QFontMetrics(l->font()).horizontalAdvance(text) + 2 * l->frameWidth() + 2 * l->indent() + 2;
    };
    // Counts the standing panels that have text, and sums their widths with whole texts and with
    // short forms.
    int shown = 0, whole = 0, brief = 0;
    for (const Standing &st : standing_) {
        if (st.text.isEmpty())
            continue;
        ++shown;
        whole += need(st.label, st.text);
        brief += need(st.label, st.compact);
    }
    const int spacing = layout()->spacing();
    // The last panel is charged with its own gap and each standing panel with one: two standing
    // panels between the first and the last make three gaps.
    const int last = panels_.size() > 1 ? need(panels_.back(), panels_.back()->text()) + spacing : 0;
    const int room = width() - last - spacing * shown;
    const int wanted = std::max(firstWidth_, need(first, first->text()));
    // The first panel's text first; the standing panels get the rest, each at
    // least its short form, shortened from its whole text while room is short.
    int spare = room - std::max(40, need(first, first->text())) - brief;
    int used = 0;
    for (Standing &st : standing_) {
        if (st.text.isEmpty())
            continue;
        const int shortForm = need(st.label, st.compact);
        const int wholeForm = need(st.label, st.text);
        int w = shortForm;
        // spare is what remains once the first panel's text and all short forms have their room,
        // and panels draw on it in order. With 50 spare and two panels needing 30 and 40 more, the
        // first is shown whole; the 20 left over are too few even for a cut text, so the second
        // shows its short form.
        if (whole - brief <= spare || wholeForm - shortForm <= spare) {
            w = wholeForm;
            st.label->setText(st.text);
        } else if (spare > need(st.label, QStringLiteral("\u2026")) + 20 && wholeForm > shortForm) {
            // Takes everything that is spare, so the panels after this one get no extra room.
            w = shortForm + spare;
            // The whole form less the width of its text is the frame and indent, which the text
            // cannot use.
            const QString elided = QFontMetrics(st.label->font())
                                       .elidedText(st.text, Qt::ElideRight, w - (wholeForm - QFontMetrics(st.label->font()).horizontalAdvance(st.text)));
            // A cut text with no more characters than the short form would say less than it, so
            // the short form wins.
            st.label->setText(elided.size() > st.compact.size() ? elided : st.compact);
        } else {
            st.label->setText(st.compact);
        }
        // Only the growth is charged, since the short forms were taken off beforehand.
        spare -= w - shortForm;
        st.label->setFixedWidth(w);
        used += w;
    }
    // The first panel gets the rest, between 40 pixels and the width it wants: with a room of 300,
    // 180 used and 150 wanted, it gets 120. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp requires.
    const int firstWidth = std::clamp(room - used, 40, std::max(40, wanted));
    first->setFixedWidth(firstWidth);
    first->setToolTip(need(first, first->text()) > firstWidth ? first->text() : QString());
}

// ---- captions, memo text

std::optional<QString> captionOf(const QObject *c)
{
    if (auto *w = qobject_cast<const Panel *>(c))
        return w->caption();
    if (auto *w = qobject_cast<const QLabel *>(c))
        return w->text();
    if (auto *w = qobject_cast<const QAbstractButton *>(c))
        return w->text();
    // A JvEdit comes through here too and gives its raw text, not value().
    if (auto *w = qobject_cast<const QLineEdit *>(c))
        return w->text();
    if (auto *w = qobject_cast<const QPlainTextEdit *>(c))
        return memoText(w);
    if (auto *w = qobject_cast<const QComboBox *>(c))
        return w->currentText();
    // Sets a component that has no caption apart from one whose caption is empty.
    return std::nullopt;
}

void setCaptionOf(QObject *c, const QString &text)
{
    if (auto *w = qobject_cast<Panel *>(c))
        w->setCaption(text);
    else if (auto *w = qobject_cast<QLabel *>(c))
        w->setText(text);
    else if (auto *w = qobject_cast<QAbstractButton *>(c))
        w->setText(text);
    else if (auto *w = qobject_cast<QLineEdit *>(c))
        w->setText(text);
    else if (auto *w = qobject_cast<QPlainTextEdit *>(c))
        setMemoText(w, text);
    else if (auto *w = qobject_cast<QComboBox *>(c)) {
        // A combo box that only offers a choice keeps it; the text is dropped.
        if (w->isEditable())
            w->setEditText(text);
    }
}

QString memoText(const QPlainTextEdit *memo)
{
    QString out;
    // A flag rather than a test for empty output, so that a memo beginning with an empty line
    // keeps that line's break.
    bool first = true;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
        if (!first)
            out += QStringLiteral("\r\n");
        out += b.text();
        first = false;
    }
    return out;
}

void setMemoText(QPlainTextEdit *memo, const QString &text)
{
    QString t = text;
    // CR LF has to go first; otherwise the CR step would turn each pair into two line breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo->setPlainText(t);
}

// ---- pictures

namespace {
// Runs draw twice with the same coordinates, 0 to 16, and shifts the greyed run into the right
// half. Nothing clips the drawing, so it must stay within 17x17, and it must leave the bottom-left
// pixel bare, because setGlyph reads the transparent colour there.
QImage pair(const std::function<void(QPainter &, bool grey)> &draw)
{
    QImage img(34, 17, QImage::Format_ARGB32);
    img.fill(QColor(255, 0, 255)); // bottom-left pixel: the transparent colour
    QPainter p(&img);
    draw(p, false);
    p.translate(17, 0);
    draw(p, true);
    return img;
}

QColor tone(QColor c, bool grey)
{
    if (!grey)
        return c;
    // Squeezes the greys into the upper half of the range: black becomes 128 and white 128 + 127 =
    // 255, so the picture looks faded but keeps its contrasts.
    const int g = 128 + qGray(c.rgb()) / 2;
    return QColor(g, g, g);
}
} // namespace

QImage diskettePicture()
{
    // Later shapes cover earlier ones, so the order of the calls matters.
    return pair([](QPainter &p, bool grey) {
        p.fillRect(1, 1, 15, 15, tone(QColor(0, 0, 128), grey));          // body
        p.fillRect(4, 1, 9, 6, tone(QColor(192, 192, 192), grey));        // shutter
        p.fillRect(10, 2, 2, 4, tone(QColor(0, 0, 128), grey));           // shutter slot
        p.fillRect(3, 9, 11, 7, tone(QColor(255, 255, 255), grey));       // label
        p.setPen(tone(QColor(128, 128, 128), grey));
        p.drawLine(5, 11, 11, 11);
        p.drawLine(5, 13, 11, 13);
    });
}

QImage blankSheetPicture()
{
    return pair([](QPainter &p, bool grey) {
        const QColor edge = tone(QColor(0, 0, 0), grey);
        p.fillRect(3, 1, 11, 15, tone(QColor(255, 255, 255), grey));
        p.setPen(edge);
        // The top line stops at x 10 and the right one starts at y 4, leaving the corner to the
        // fold.
        p.drawLine(3, 1, 10, 1);   // top
        p.drawLine(3, 1, 3, 15);   // left
        p.drawLine(3, 15, 13, 15); // bottom
        p.drawLine(13, 4, 13, 15); // right
        p.drawLine(10, 1, 13, 4);  // folded corner
        p.drawLine(10, 1, 10, 4);
        p.drawLine(10, 4, 13, 4);
    });
}

QFont useClassicFont()
{
    // Where the font is missing, its look-alikes are named directly: asking for a
    // family that is not there costs a fontconfig search per font style at every start.
    QFont f;
#ifdef _WIN32
    // Where the system has no MS Sans Serif (Wine; Qt's offscreen platform, which
    // reads no system fonts), Liberation Sans from the program's fonts folder
    // stands in: the font the Linux build uses, so that labels measure alike there.
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))) {
        f.setFamilies({QStringLiteral("MS Sans Serif")});
    } else {
        // Both the program's folder and the font database need the application object to exist
        // already.
        const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
        // Loaded for this process only, not installed in the system. If the folder is missing the
        // list is empty, and Qt falls back on its own substitute for the families named below.
        for (const QString &file : fonts.entryList({QStringLiteral("LiberationSans-*.ttf")}, QDir::Files))
            QFontDatabase::addApplicationFont(fonts.filePath(file));
        f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("MS Sans Serif")});
    }
#else
    // Qt tries the families in this order and takes the first it finds.
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
#endif
    f.setPointSize(8);
    // Qt then loads no second default font at start.
    QApplication::setFont(f);
    return f;
}

} // namespace ui
