// The floor for start-up: a bare Qt program showing the same fixed controls.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Declared after the application object, so the window and the children it owns are destroyed
    // first; Qt widgets must not outlive it.
    QWidget w;
    w.setFixedSize(467, 459);
    // Positions count from the parent's corner: the Host label at 8, 18 in the box at 8, 56 sits
    // at 16, 74 in the window. The parent given to each constructor owns the widget.
    auto place = [](QWidget *c, int x, int y, int wd, int h) { c->setGeometry(x, y, wd, h); };
    place(new QFrame(&w), 0, 0, 467, 50);
    place(new QLabel(QStringLiteral("Rozuzerodavazavo QAV"), &w), 8, 8, 129, 13);
    place(new QLabel(QStringLiteral("Geben Sie in einen Einsatz in QAV Patienten ein"), &w), 19, 28, 228, 13);
    place(new QFrame(&w), 0, 50, 467, 2);
    auto *box = new QGroupBox(QStringLiteral("QAV Server"), &w);
    place(box, 8, 56, 449, 41);
    place(new QLabel(QStringLiteral("Host"), box), 8, 18, 22, 13);
    place(new QLabel(QStringLiteral("Port"), box), 168, 16, 19, 13);
    place(new QLineEdit(QStringLiteral("localhost"), box), 40, 13, 121, 21);
    place(new QLineEdit(QStringLiteral("2200"), box), 200, 13, 41, 21);
    place(new QPushButton(QStringLiteral("&Verbinden"), box), 248, 13, 75, 21);
    place(new QLabel(QStringLiteral("Disconnected"), box), 328, 13, 113, 21);
    place(new QStatusBar(&w), 0, 440, 467, 19);
    place(new QTableView(&w), 8, 136, 449, 121);
    place(new QLabel(QStringLiteral("Einsatz zur Dateneingabe"), &w), 8, 112, 449, 19);
    place(new QPushButton(QStringLiteral("&Speichern"), &w), 232, 264, 226, 25);
    place(new QPushButton(QStringLiteral("&Neu"), &w), 8, 264, 217, 25);
    // Comes after all children are made, because showing the window shows them too; a child added
    // later would stay hidden until shown itself.
    w.show();
    // A quit called directly here would have no effect, as the event loop is not running yet; the
    // zero timer delivers it from inside exec().
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
