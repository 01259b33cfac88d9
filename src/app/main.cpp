#include "app/mainwindow.h"
#include "ui/qtext.h"
#include "util/messages.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // Termination requests arrive as readable data, never as a handler: they are
    // blocked in every thread (threads inherit this mask) before any thread exists.
    // The Firebird client installs handlers of its own that start a shutdown
    // thread racing the program's normal end; with the signals blocked they never run.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    QApplication app(argc, argv);
    QApplication::setApplicationName(ui::toQ(util::msg::appTitle));
    QApplication::setApplicationDisplayName(ui::toQ(util::msg::appTitle));

    Tmain main(app::Locations::find(QCoreApplication::applicationDirPath()));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        main.move(screen->availableGeometry().center() - main.rect().center());

    // A termination request closes the window as the user would, so the
    // settings are written and the database connection commits and closes.
    std::unique_ptr<QSocketNotifier> stopper;
    if (signalFd >= 0) {
        stopper = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        QObject::connect(stopper.get(), &QSocketNotifier::activated, &main, [&main, signalFd] {
            signalfd_siginfo info;
            while (::read(signalFd, &info, sizeof info) == sizeof info) {
            }
            main.closeWithoutAsking();
        });
    }

    main.show();
    return app.exec();
}
