#pragma once
// The preview for writing a mask: the main window as it looks at start, built
// from the file, beside the checker's findings for the same text; rebuilt
// whenever the file is saved. No server, no database: the window's own
// controls do nothing here.
#include "app/toolwindow.h"

#include <QPointer>
#include <QTime>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QTreeWidget;

namespace app {

class FileFollower;

class MaskPreview : public QWidget {
    Q_OBJECT
public:
    // Shows `bytes`, the text of `file` as read, and follows the file.
    MaskPreview(const QString &file, const QByteArray &bytes, QWidget *parent = nullptr);
    ~MaskPreview() override;

    // Builds the window and the findings from `bytes` in place of what is shown.
    void rebuild(const QByteArray &bytes);

    Tmain *mainWindow() const { return shown_ ? shown_->w.get() : nullptr; }
    QTreeWidget *findings() const { return list_; }
    // The counts, where the build ends, whether the file is missing.
    QLabel *summary() const { return summary_; }
    // The control the finding in `row` is about (nullptr: none, or not built).
    QWidget *controlOf(int row) const;
    // The frame that marks the selected control; hidden when there is none.
    QWidget *marker() const { return marker_; }
    const QByteArray &shownText() const { return text_; }

Q_SIGNALS:
    // The window and the list show a new text.
    void rebuilt();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void mark(QWidget *control);
    void controlClicked(QWidget *control);
    void showSummary();
    void leave(std::unique_ptr<ToolWindow> done);

    QByteArray text_;
    QTemporaryDir scratch_;
    std::unique_ptr<ToolWindow> shown_;
    std::vector<std::unique_ptr<ToolWindow>> leaving_; // windows that have served
    std::vector<QPointer<QWidget>> controls_; // per tag, as built
    std::vector<std::size_t> rowTag_;         // per row of the list
    QString counts_, stop_;
    QTime builtAt_;
    bool missing_ = false;

    QScrollArea *scroll_;
    QWidget *stage_;
    QWidget *marker_;
    QLabel *summary_;
    QLabel *detail_;
    QTreeWidget *list_;
    FileFollower *follower_;
};

// Marks every field of the mask that says required="1": a red asterisk beside
// it and a word in its tooltip. For the previews only; the client shows none.
void markrequired(Tmain &w);

// Opens the preview of `file` and runs until it is closed. 2 when the file
// cannot be read at start (said on `err`), else 0.
int previewmaskwindow(const QString &file, std::FILE *err);

} // namespace app
