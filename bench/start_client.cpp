// The client's start as main() does it, quitting once the window is shown.
#include "app/mainwindow.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Tmain main(QCoreApplication::applicationDirPath());
    main.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
