#include "app/clientlog.h"
#include "app/commandline.h"
#include "app/console.h"
#include "app/diagnose.h"
#include "app/instance.h"
#include "app/journaltool.h"
#include "app/locations.h"
#include "app/mainwindow.h"
#include "app/maskpreview.h"
#include "app/masktools.h"
#include "app/termination.h"
#include "session/worker.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/messages.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>

int main(int argc, char *argv[])
{
    const app::CommandLine cl = app::parsecommandline(app::commandLineArguments(argc, argv));
    using Action = app::CommandLine::Action;
    switch (cl.action) {
    case Action::Help:
    case Action::Version:
        app::printText(stdout, cl.text);
        return 0;
    case Action::Usage:
        app::printText(stderr, cl.text);
        return 2;
    case Action::Journal:
    case Action::JournalRelease: {
        QCoreApplication tool(argc, argv);
        const app::Locations l = app::Locations::find(QCoreApplication::applicationDirPath());
        return cl.action == Action::Journal ? app::journaltool(l, stdout) : app::releasetool(l, cl.patient, stdout);
    }
    case Action::CheckMask:
    case Action::Diagnose:
    case Action::PreviewMask: {
        // The tools draw nothing on a screen and need no display; what they have
        // to say goes to their own output, not Qt's diagnostics. The preview
        // without a picture is a window to look at. On Windows the system's own
        // platform needs no display and measures text as the window does (the
        // package holds no other).
        const bool window = cl.action == Action::PreviewMask && cl.output.isEmpty();
#ifndef _WIN32
        if (!window)
            qputenv("QT_QPA_PLATFORM", "offscreen");
#else
        (void)window;
#endif
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                app::printText(stderr, msg + QLatin1Char('\n'));
        });
        QApplication tools(argc, argv);
        if (cl.action == Action::Diagnose) {
            app::DiagnoseOptions o;
            o.json = cl.format == app::CommandLine::Format::Json;
            return app::diagnosetool(app::Locations::find(QCoreApplication::applicationDirPath()), stdout, o);
        }
        if (cl.action == Action::CheckMask)
            return app::checkmasktool(cl.maskFile, cl.withDatabase ? &cl.database : nullptr, stdout,
                                      stderr, cl.format == app::CommandLine::Format::Json, cl.strict);
        if (window)
            return app::previewmaskwindow(cl.maskFile, stderr);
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

    // One working window per user and data folder: a second start brings it forward.
    app::Instance instance(app::userDataDir());
    if (const std::optional<int> status = app::claimOrHandOver(instance))
        return *status;

    app::startclientlog(app::Locations::find(QCoreApplication::applicationDirPath()));
    int code = 0;
    {
        Tmain main(app::Locations::find(QCoreApplication::applicationDirPath()));
        instance.setComeToFront([&main] {
            main.sb->setPanelText(0, ui::toQ(util::msg::instanceBroughtForward));
            app::bringToFront(&main);
        });
        if (QScreen *screen = QGuiApplication::primaryScreen())
            main.move(screen->availableGeometry().center() - main.rect().center());

        // A termination request closes the window as the user would, so the
        // settings and the draft are written, then ends every event loop: a box
        // that is open closes too (what it waited for stays in the journal: the
        // draft, the kept patients, the notices owed), and the program ends.
        termination.deliverTo(&main, [&main] {
            main.closeWithoutAsking();
            QCoreApplication::exit(0);
        });

        main.show();
        code = app.exec();
    }
    // A worker still stuck in the client library (a silent network) is not
    // waited for, nor is the library's own shutdown: what must survive is on disk.
    if (session::Worker::running() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
