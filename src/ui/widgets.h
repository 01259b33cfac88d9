#pragma once
// Stand-ins for the platform's widgets that Qt has no direct twin for.
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <optional>

namespace ui {

// Single-line edit with a placeholder (`emptyValue`) shown in grey while the
// edit is empty and unfocused. value() yields "" while the placeholder shows
// and whenever the typed text equals it.
class JvEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit JvEdit(QWidget *parent = nullptr);
    void setEmptyValue(const QString &v);
    QString emptyValue() const { return emptyValue_; }
    QString value() const;
    void setFlat(bool flat);
    bool isFlat() const { return flat_; }

protected:
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    QString emptyValue_;
    bool flat_ = false;
};

// Push button with a 17x17 picture (and its greyed twin), a hot-track caption
// colour and a hand cursor. A click acts on release before the button takes
// the focus; its mnemonic acts without moving the focus at all.
class PictureButton : public QPushButton {
    Q_OBJECT
public:
    enum class Style { Flat, Default, None, Raised, FlatDot, RaisedDot, FrameLowered, FrameRaised };
    explicit PictureButton(QWidget *parent = nullptr);
    void setButtonStyle(Style s);
    Style buttonStyle() const { return style_; }
    void setHotTrackColor(const QColor &c) { hot_ = c; }
    QColor hotTrackColor() const { return hot_; }
    // `pair` is 34x17: the normal picture left, the greyed one right; the colour
    // of its bottom-left pixel is transparent.
    void setGlyph(const QImage &pair);
    // While its clicked() signal is handled: whether the click came from the mouse
    // (the button then takes the focus once the action is done).
    bool clickingByMouse() const { return byMouse_; }

protected:
    bool event(QEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void setHot(bool on);
    bool byMouse_ = false;
    Style style_ = Style::Flat;
    QColor hot_ = QColor(0, 0, 255);
    QColor normalText_;
    bool hotNow_ = false;
};

// The data grid: Tab moves from cell to cell of the chosen row, as on the
// platform, but never to another row and never traps the keyboard: Tab on the
// row's last cell and Shift+Tab on its first leave the grid, and Ctrl+Tab /
// Ctrl+Shift+Tab leave it from anywhere.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    // A list to pick from: no title row, no indicator column, whole rows
    // selected one at a time, nothing edited, Tab moving within, grid lines drawn.
    explicit DataGrid(QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *e) override;
};

// Panel with a centred caption and an outer bevel (raised, lowered or none).
class Panel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { None, Lowered, Raised };
    explicit Panel(QWidget *parent = nullptr);
    void setCaption(const QString &c);
    QString caption() const { return caption_; }
    void setBevelOuter(Bevel b);
    Bevel bevelOuter() const { return bevel_; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString caption_;
    Bevel bevel_ = Bevel::Raised;
};

// The caption bar that the mouse can drag within its window.
class CaptionBar : public QLabel {
    Q_OBJECT
public:
    explicit CaptionBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    std::optional<QPoint> grab_;
};

// A group box whose title sits on the frame's top line, as on the platform,
// so that controls at the top of its client area stay clear of the title.
class GroupBox : public QWidget {
    Q_OBJECT
public:
    GroupBox(const QString &title, QWidget *parent = nullptr) : QWidget(parent), title_(title) {}
    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString title_;
};

// A bevel: a sunken or raised box, or only its top line.
class Bevel : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Box, TopLine };
    explicit Bevel(QWidget *parent = nullptr) : QWidget(parent) {}
    void setRaised(bool r)
    {
        raised_ = r;
        update();
    }
    bool isRaised() const { return raised_; }
    void setShape(Shape s)
    {
        shape_ = s;
        update();
    }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    bool raised_ = false;
    Shape shape_ = Shape::Box;
};

// A filled rectangle (the white band across the top of the window).
class Shape : public QWidget {
    Q_OBJECT
public:
    explicit Shape(QWidget *parent = nullptr) : QWidget(parent) {}
    void setColors(const QColor &fill, const QColor &outline)
    {
        fill_ = fill;
        outline_ = outline;
        update();
    }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QColor fill_ = Qt::white, outline_ = Qt::black;
};

// Status bar with fixed-width panels.
class StatusBar : public QFrame {
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);
    void addPanel(int width, Qt::Alignment align, const QString &text = {});
    void setPanelText(int index, const QString &text);
    QString panelText(int index) const;
    int panelCount() const { return int(panels_.size()); }
    QLabel *panel(int index) const { return index >= 0 && index < panelCount() ? panels_[size_t(index)] : nullptr; }
    // Standing panels after the first one, each shown only while it has text.
    // The first panel's text is always shown whole where the bar can hold it:
    // when it needs the room, the standing panels show their short form
    // (`compact`) instead, and the last panel gives up what it does not need.
    // Screen readers and the tooltip always get the whole text.
    void setStanding(const QString &name, const QString &text, bool bold, const QString &compact = {});
    QString standing(const QString &name) const;
    // The standing notice of patients waiting to be stored.
    void setNotice(const QString &text, const QString &compact = {})
    {
        setStanding(QStringLiteral("sbNotice"), text, true, compact);
    }
    QString notice() const { return standing(QStringLiteral("sbNotice")); }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void fitStanding();
    std::vector<QLabel *> panels_;
    struct Standing {
        QLabel *label;
        QString text, compact;
    };
    std::vector<Standing> standing_;
    int firstWidth_ = 0;
};

// The caption of a label, panel, check box or button, or the text of an edit,
// memo or combo box; nothing for other components.
std::optional<QString> captionOf(const QObject *c);
void setCaptionOf(QObject *c, const QString &text);

// A memo's whole text, lines joined by CR LF, no break after the last line;
// setting it takes CR, LF and CR LF alike as line breaks.
QString memoText(const QPlainTextEdit *memo);
void setMemoText(QPlainTextEdit *memo, const QString &text);

// Pictures of the two main buttons, drawn in code (34x17, normal | greyed).
QImage diskettePicture();

// The classic Windows dialog font (or its look-alikes), made the whole
// program's font, message boxes included, as on the platform; returned for the window.
QFont useClassicFont();
QImage blankSheetPicture();

} // namespace ui
