#include "app/mainwindow.h"
#include "ui/qtext.h"
#include "util/messages.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ui::toQ(util::msg::appTitle));
    QApplication::setApplicationDisplayName(ui::toQ(util::msg::appTitle));

    Tmain main(app::Locations::find(QCoreApplication::applicationDirPath()));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        main.move(screen->availableGeometry().center() - main.rect().center());

    // A termination request closes the window as the user would, so the
    // settings are written and the database connection commits and closes.
    std::unique_ptr<QSocketNotifier> stopper;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        stopper = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stopper.get(), &QSocketNotifier::activated, &main, [&main] {
            char c;
            [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
            main.closeWithoutAsking();
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    main.show();
    return app.exec();
}
