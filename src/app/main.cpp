#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/masktools.h"
#include "app/termination.h"
#include "ui/qtext.h"
#include "util/messages.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::CommandLine cl = app::parsecommandline(arguments);
    using Action = app::CommandLine::Action;
    switch (cl.action) {
    case Action::Help:
    case Action::Version:
        std::fputs(cl.text.toLocal8Bit().constData(), stdout);
        return 0;
    case Action::Usage:
        std::fputs(cl.text.toLocal8Bit().constData(), stderr);
        return 2;
    case Action::CheckMask:
    case Action::PreviewMask: {
        // The tools draw nothing on a screen and need no display; what they have
        // to say goes to their own output, not Qt's diagnostics.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        });
        QApplication tools(argc, argv);
        if (cl.action == Action::CheckMask)
            return app::checkmasktool(cl.maskFile, cl.withDatabase ? &cl.database : nullptr, stdout, stderr);
        return app::previewmasktool(cl.maskFile, cl.output, stderr);
    }
    case Action::Client:
        break;
    }

    // Taken from the system before any thread exists (the Firebird client starts some).
    app::TerminationRequests termination;

    QApplication app(argc, argv);
    QApplication::setApplicationName(ui::toQ(util::msg::appTitle));
    QApplication::setApplicationDisplayName(ui::toQ(util::msg::appTitle));

    Tmain main(app::Locations::find(QCoreApplication::applicationDirPath()));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        main.move(screen->availableGeometry().center() - main.rect().center());

    // A termination request closes the window as the user would, so the
    // settings are written and the database connection commits and closes.
    termination.deliverTo(&main, [&main] { main.closeWithoutAsking(); });

    main.show();
    return app.exec();
}
