// The client's start as main() does it (command line, file lookup, window),
// quitting once the window is shown.
#include "app/commandline.h"
#include "app/locations.h"
#include "app/mainwindow.h"
#include "ownfolders.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    bench::ownFolders();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (app::parsecommandline(arguments).action != app::CommandLine::Action::Client)
        return 2;
    QApplication app(argc, argv);
    Tmain main(app::Locations::find(QCoreApplication::applicationDirPath()));
    main.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
