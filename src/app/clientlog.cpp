/*
 * Starts the client's event log, records what the client runs with and hooks the closing record to
 * the application's quit signal.
 */
#include "app/clientlog.h"

#include "app/commandline.h"
#include "log/eventlog.h"
#include "log/events.h"
#include "mask/drafttext.h"
#include "mask/maskfile.h"

#include <QCoreApplication>
#include <QFile>

namespace app {

QString maskfilefingerprint(const QString &maskFile) {
    const auto raw = mask::readrawfile(QFile::encodeName(maskFile).toStdString());
    return raw ? QString::fromStdString(mask::fingerprintOf(*raw)) : QString();
}

QString startclientlog(const Locations &l) {
    eventlog::Options o;
    o.folder = userStateDir();
    const QString file = eventlog::install(o);
    eventlog::started(QString::fromLatin1(programVersion), l.maskFile,
                      maskfilefingerprint(l.maskFile), l.settingsFile, l.presetSettingsFile, file);
    // Needs the application object to exist already: qApp is both the sender and the context of
    // this connection.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { eventlog::ending(); });
    return file;
}

} // namespace app
