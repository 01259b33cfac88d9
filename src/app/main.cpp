#include "app/mainwindow.h"
#include "ui/qtext.h"
#include "util/messages.h"

#include <QApplication>
#include <QFont>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ui::toQ(util::msg::appTitle));
    QApplication::setApplicationDisplayName(ui::toQ(util::msg::appTitle));

    Tmain main(QCoreApplication::applicationDirPath());
    if (QScreen *screen = QGuiApplication::primaryScreen())
        main.move(screen->availableGeometry().center() - main.rect().center());
    main.show();
    return app.exec();
}
