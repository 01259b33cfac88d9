// Building a generated mask of mixed controls: the builder on the main window,
// against Qt's QUiLoader reading the equivalent .ui, and against hand-written code.
#include "app/mainwindow.h"
#include "app/maskpreview.h"
#include "benchutil.h"
#include "ownfolders.h"
#include "mask/maskcheck.h"
#include "mask/tmasken.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QUiLoader>

namespace {
// The position in this list is Control::kind. The classes array in uiText and the switch in
// handWritten follow the same order, so a kind added or moved here must change there too, along
// with the i % 8 in controls.
const char *kinds[] = {"label", "edit", "memo", "panel", "checkbox", "combobox", "button", "bevel"};

// One control of the generated form. maskText, uiText and handWritten all read the same list of
// these, which keeps the three ways of building comparable.
struct Control {
    int kind, top, left, width, height;
    QString name;
};

// Lays the controls out four to a row while the kinds cycle through all eight, so two rows hold
// one of each. Example: i = 13 gives kind 5 (a combobox), top 300 + 3 * 3 = 309, left 8 + 1 * 110
// = 118, name "c13".
std::vector<Control> controls(int n)
{
    std::vector<Control> out;
    // The row offset is multiplied before the modulo, so tops stay within 300 to 699 for any n:
    // row 133 lies at 699, row 134 wraps to 302. Rows are 3 apart and 21 high, so they overlap on
    // purpose of neither text; columns leave a gap of 10.
    for (int i = 0; i < n; ++i)
        out.push_back({i % 8, 300 + (i / 4) * 3 % 400, 8 + (i % 4) * 110, 100, 21,
                       QStringLiteral("c%1").arg(i)});
    return out;
}

// Writes one tag per control, each after a comment in braces and ended by CRLF. Values go in
// unescaped, which holds because the names are "c" plus a number and the rest is fixed text.
std::string maskText(const std::vector<Control> &s)
{
    std::string t;
    for (const Control &c : s) {
        t += "{ control " + c.name.toStdString() + " }<" + kinds[c.kind] + " name=\"" +
             c.name.toStdString() + "\" top=\"" + std::to_string(c.top) + "\" left=\"" +
             std::to_string(c.left) + "\" width=\"" + std::to_string(c.width) + "\" height=\"" +
             std::to_string(c.height) + "\" hint=\"Hinweis\" field=\"F\"";
        // Label, panel, checkbox and button carry their text as caption; edit and memo carry it as
        // text. The bevel gets neither, and the combobox gets items instead.
        if (c.kind == 0 || c.kind == 3 || c.kind == 4 || c.kind == 6)
            t += " caption=\"Text\"";
        if (c.kind == 1 || c.kind == 2)
            t += " text=\"Text\"";
        if (c.kind == 5)
            t += " newitem1=\"a\" newitem2=\"b\" newitem3=\"c\"";
        t += ">\r\n";
    }
    return t;
}

QByteArray uiText(const std::vector<Control> &s)
{
    // Indexed by Control::kind. Panel and bevel both become a QFrame and differ only in the frame
    // properties written below.
    static const char *classes[] = {"QLabel", "QLineEdit", "QPlainTextEdit", "QFrame",
                                    "QCheckBox", "QComboBox", "QPushButton", "QFrame"};
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>Form</class>"
                   "<widget class=\"QWidget\" name=\"Form\"><property name=\"geometry\"><rect><x>0</x><y>0</y>"
                   "<width>467</width><height>900</height></rect></property>\n";
    for (const Control &c : s) {
        x += "<widget class=\"" + QByteArray(classes[c.kind]) + "\" name=\"" + c.name.toUtf8() + "\">";
        x += "<property name=\"geometry\"><rect><x>" + QByteArray::number(c.left) + "</x><y>" +
             QByteArray::number(c.top) + "</y><width>" + QByteArray::number(c.width) + "</width><height>" +
             QByteArray::number(c.height) + "</height></rect></property>";
        x += "<property name=\"toolTip\"><string>Hinweis</string></property>";
        // These four Qt classes share the property name text, while QPlainTextEdit calls it
        // plainText. The panel's caption is left out, since a QFrame has no text to set.
        if (c.kind == 0 || c.kind == 4 || c.kind == 6 || c.kind == 1)
            x += "<property name=\"text\"><string>Text</string></property>";
        if (c.kind == 3)
            x += "<property name=\"frameShape\"><enum>QFrame::Panel</enum></property>"
                 "<property name=\"frameShadow\"><enum>QFrame::Raised</enum></property>";
        if (c.kind == 7)
            x += "<property name=\"frameShape\"><enum>QFrame::Box</enum></property>"
                 "<property name=\"frameShadow\"><enum>QFrame::Sunken</enum></property>";
        if (c.kind == 2)
            x += "<property name=\"plainText\"><string>Text</string></property>";
        if (c.kind == 5)
            x += "<property name=\"editable\"><bool>true</bool></property><item><property name=\"text\"><string>a</string></property></item>"
                 "<item><property name=\"text\"><string>b</string></property></item>"
                 "<item><property name=\"text\"><string>c</string></property></item>";
        x += "</widget>\n";
    }
    return x + "</widget></ui>\n";
}

// The same widgets as the builder makes, written out by hand.
void handWritten(QWidget *parent, const std::vector<Control> &s)
{
    // Every widget gets the parent at construction, so deleting the parent frees them all.
    for (const Control &c : s) {
        QWidget *w = nullptr;
        switch (c.kind) {
        case 0: w = new QLabel(QStringLiteral("Text"), parent); break;
        case 1: w = new ui::JvEdit(parent); static_cast<ui::JvEdit *>(w)->setText(QStringLiteral("Text")); break;
        case 2: w = new QPlainTextEdit(QStringLiteral("Text"), parent); break;
        case 3: w = new ui::Panel(parent); static_cast<ui::Panel *>(w)->setCaption(QStringLiteral("Text")); break;
        case 4: w = new QCheckBox(QStringLiteral("Text"), parent); break;
        case 5: {
            auto *b = new QComboBox(parent);
            b->setEditable(true);
            b->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            w = b;
            break;
        }
        case 6: w = new ui::PictureButton(parent); static_cast<ui::PictureButton *>(w)->setText(QStringLiteral("Text")); break;
        // Stands for kind 7, the bevel, and also makes sure that w is never null below.
        default: w = new ui::Bevel(parent); break;
        }
        w->setObjectName(c.name);
        w->setGeometry(c.left, c.top, c.width, c.height);
        w->setToolTip(QStringLiteral("Hinweis"));
    }
}
} // namespace

// Prints one table row per comparison. A missed goal shows only in its row: the exit code is still
// 0, and 1 means that the mask file could not be created.
int main(int argc, char *argv[])
{
    bench::ownFolders();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    {
        // An empty file in the directory that each Tmain gets; the inner scope closes it before
        // the first window is made.
        QFile f(dir.filePath(QStringLiteral("maske.txt")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }
    // The three ways take turns, after a warm-up round, so that caches and the
    // machine's load treat them alike; each figure is the median of its rounds.
    const int rounds = 9;
    // Filled in the pass for 500 and read in the pass for 2000, so the sizes must keep this order.
    std::vector<double> ours500;
    for (int n : {500, 2000}) {
        const auto s = controls(n);
        const std::string text = maskText(s);
        const QByteArray ui = uiText(s);
        QUiLoader loader;
        std::vector<double> ours, hand, uiloader;
        // Runs ten times and drops round 0, which leaves nine samples per contender.
        for (int round = 0; round <= rounds; ++round) {
            // A fresh window each round, so that controls don't pile up; making and destroying it
            // stay outside the timing.
            auto w = std::make_unique<Tmain>(dir.path());
            const double a = bench::medianMs(1, [&] { Tmasken::decodecompos(text, *w, *w, w->maskTables); });
            auto parent = std::make_unique<QWidget>();
            const double b = bench::medianMs(1, [&] { handWritten(parent.get(), s); });
            // Declared outside the timed lambda so that destroying the loaded form isn't counted.
            std::unique_ptr<QWidget> loaded;
            const double c = bench::medianMs(1, [&] {
                QBuffer buf(const_cast<QByteArray *>(&ui));
                buf.open(QIODevice::ReadOnly);
                loaded.reset(loader.load(&buf));
            });
            if (round == 0)
                continue; // warm-up
            ours.push_back(a);
            hand.push_back(b);
            uiloader.push_back(c);
        }
        const std::string size = std::to_string(n) + " controls";
        // The goal applies to the whole interval of the ratio: [0.60, 0.72] is met, [0.70, 0.80]
        // is inconclusive.
        bench::row("mask build, " + size + " vs QUiLoader", ours, "QUiLoader", uiloader, 0.75);
        bench::row("mask build, " + size + " vs hand-written", ours, "hand-written", hand, 1.25);
        // Four times the controls may take 4.4 times as long, a tenth above linear growth.
        if (n == 500)
            ours500 = ours;
        else
            bench::row("mask build, 2000 vs 500 controls", ours, "500 controls", ours500, 4.4);
    }

    // The checker (text rules, a build on a window made for it, geometry) is
    // linear: ten times the controls take at most eleven times as long.
    std::vector<double> checked[2];
    const mask::MaskSource small(maskText(controls(200))), large(maskText(controls(2000)));
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            auto w = std::make_unique<Tmain>(dir.path());
            const double t = bench::medianMs(1, [&] { mask::checkmask(k ? large : small, *w); });
            if (round > 0)
                checked[k].push_back(t);
        }
    }
    bench::row("mask checker, 2000 vs 200 controls", checked[1], "200 controls", checked[0], 11.0);

    // The live preview: a rebuild (check, build, show, the windows that served
    // destroyed) costs what opening the preview costs, and a save is on screen
    // within a second.
    const std::string large2000 = maskText(controls(2000));
    const QString file = dir.filePath(QStringLiteral("vorschau.txt"));
    // WriteOnly truncates the old content, and the QFile closes on return, so the text is complete
    // in the file by then.
    auto write = [&](const std::string &text) {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(text.data(), qint64(text.size()));
    };
    write(large2000);
    const QByteArray bytes = QByteArray::fromStdString(large2000);
    std::vector<double> opened, rebuilt, shown;
    for (int round = 0; round <= 5; ++round) {
        std::unique_ptr<app::MaskPreview> p;
        // Both up to the window on screen and what served before destroyed.
        auto settle = [] {
            // The second pass can pick up events posted during the first.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        const double a = bench::medianMs(1, [&] {
            p = std::make_unique<app::MaskPreview>(file, bytes);
            p->show();
            settle();
        });
        const double b = bench::medianMs(1, [&] {
            p->rebuild(bytes);
            settle();
        });
        // From the end of a save to the new window and list painted.
        QEventLoop loop;
        // Connected before the save, so that the signal it leads to can't be missed.
        QObject::connect(p.get(), &app::MaskPreview::rebuilt, &loop, &QEventLoop::quit);
        // Ends the wait if no signal comes; the round then counts as about 10000 ms, far beyond
        // the goal, instead of hanging.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // The added label makes the content differ from what the preview was last built from.
        write(large2000 + "<label caption=\"neu\" top=\"300\" left=\"8\">\r\n");
        QElapsedTimer clock;
        clock.start();
        loop.exec();
        QCoreApplication::sendPostedEvents(); // painted
        const double c = double(clock.nsecsElapsed()) / 1e6;
        // Puts the file back in line with bytes, from which the next round opens its preview.
        write(large2000);
        if (round == 0)
            continue;
        opened.push_back(a);
        rebuilt.push_back(b);
        shown.push_back(c);
    }
    bench::row("mask preview rebuild vs first build, 2000 controls", rebuilt, "first build", opened, 1.2);
    // A single median against a constant selects the row overload without an interval, so the
    // verdict is met or MISSED, never inconclusive.
    bench::row("mask preview, save to refreshed window, 2000 controls", bench::median(shown), "1 s", 1000.0, 1.0);
    return 0;
}
