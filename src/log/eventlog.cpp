/*
 * Routes Qt's messages into an spdlog logger. install gathers the sinks, publishes the logger
 * under the mutex and only then hooks `handler` into Qt, so the first message routed here already
 * finds a logger. The handler, on whatever thread logs, takes its own reference, flattens the text
 * with oneline and writes it. uninstall goes the other way round: it unhooks first, then takes the
 * logger away.
 */
#include "log/eventlog.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <mutex>
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace eventlog {

namespace {
// Guards `current`, which a logging thread may read while install or uninstall swaps it.
std::mutex lock;
std::shared_ptr<spdlog::logger> current;
QtMessageHandler previous = nullptr;

// Returns a copy, so a logger in use outlives an uninstall on another thread; the lock is not held
// during the write.
std::shared_ptr<spdlog::logger> logger() {
    std::lock_guard guard(lock);
    return current;
}

spdlog::level::level_enum levelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return spdlog::level::debug;
    case QtInfoMsg:
        return spdlog::level::info;
    case QtWarningMsg:
        return spdlog::level::warn;
    case QtCriticalMsg:
        return spdlog::level::err;
    case QtFatalMsg:
        return spdlog::level::critical;
    }
    return spdlog::level::info;
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    const std::shared_ptr<spdlog::logger> log = logger();
    if (!log)
        return;
    const QByteArray line = oneline(context.category, text).toUtf8();
    // The string view overload writes the text as it is; braces in a message are not taken for
    // format placeholders.
    log->log(levelOf(type), spdlog::string_view_t(line.constData(), size_t(line.size())));
}
} // namespace

QString oneline(const char *category, const QString &text) {
    QString line =
        QString::fromLatin1(category ? category : "default") + QStringLiteral(": ") + text;
    // The pair goes first: replaced singly, CR and LF would turn one line break into two "\n".
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    line.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
    return line;
}

QString install(const Options &o) {
    std::vector<spdlog::sink_ptr> sinks;
    if (o.toStderr)
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    QString file = QDir(o.folder).filePath(o.fileName);
    QString problem;
    // The log names hosts, paths and accounts: only the user reads it.
    if (!QDir().mkpath(o.folder)) {
        problem = QStringLiteral("Ordner nicht anlegbar");
    } else {
        QFile::setPermissions(o.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The sink opens its file at once and throws when it can't; the failure becomes `problem`,
        // so the client starts without a log file.
        try {
            // spdlog keeps the current file and `files - 1` rotated ones beside it.
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                QFile::encodeName(file).toStdString(), std::size_t(o.fileBytes),
                std::size_t(std::max(0, o.files - 1))));
        } catch (const std::exception &e) {
            problem = QString::fromLocal8Bit(e.what());
        }
    }
    if (!problem.isEmpty())
        file.clear();
    auto log = std::make_shared<spdlog::logger>("rozuzerodavazavo", sinks.begin(), sinks.end());
    log->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z %l %v");
    log->set_level(spdlog::level::trace); // QT_LOGGING_RULES decides what comes here
    // Each line is on disk once it is written: a crash loses none.
    log->flush_on(spdlog::level::trace);
    {
        std::lock_guard guard(lock);
        current = log;
    }
    // On a second install Qt hands back our own handler; storing that would make uninstall restore
    // it instead of the original.
    QtMessageHandler was = qInstallMessageHandler(handler);
    if (was != handler)
        previous = was;
    // Calls the handler directly, so no filter rule can hide this line.
    if (!problem.isEmpty())
        handler(QtWarningMsg, QMessageLogContext(nullptr, 0, nullptr, "rozuzerodavazavo.app"),
                QStringLiteral(
                    "Protokolldatei %1 nicht schreibbar (%2); nur auf der Standardfehlerausgabe")
                    .arg(QDir::toNativeSeparators(QDir(o.folder).filePath(o.fileName)), problem));
    return file;
}

void uninstall() {
    qInstallMessageHandler(previous);
    previous = nullptr;
    std::shared_ptr<spdlog::logger> was;
    {
        // Moved out under the lock, flushed after it, so logging threads don't wait for the disk.
        std::lock_guard guard(lock);
        was = std::move(current);
    }
    if (was)
        was->flush();
}

} // namespace eventlog
