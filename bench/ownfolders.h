#pragma once
// A benchmark never reaches the files of the user who runs it: the journal,
// patienten.ini, the event log and every other per-user file (Qt's and
// fontconfig's too) go to folders of its own, made fresh and removed when it
// ends. Only the start-up rounds of scripts/bench share one set, named in
// ROZ_BENCH_HOME, so that each start but the warm-up opens a journal that
// exists, as at a user's. Called first in main(), before anything reads the
// environment.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace bench {

inline void ownFolders()
{
    QString root = qEnvironmentVariable("ROZ_BENCH_HOME");
    if (root.isEmpty()) {
        static QTemporaryDir own(QDir::tempPath() + QStringLiteral("/roz-bench-XXXXXX"));
        if (!own.isValid()) {
            std::fprintf(stderr, "bench: no folder of its own: %s\n", qPrintable(own.errorString()));
            std::exit(2);
        }
        root = own.path();
    }
    const QDir r(root);
    for (const auto &[variable, folder] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"},
                                           {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"},
                                           {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
        const QString path = r.filePath(QString::fromLatin1(folder));
        if (!r.exists(path)) {
            // Qt takes a runtime folder only when it is the user's alone.
            if (!r.mkpath(path) || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                      QFileDevice::ExeOwner)) {
                std::fprintf(stderr, "bench: cannot make %s\n", qPrintable(path));
                std::exit(2);
            }
        }
        qputenv(variable, QFile::encodeName(path));
    }
}

} // namespace bench
