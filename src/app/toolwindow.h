#pragma once
// The main window as the administrators' tools build it: its settings and
// journal in a scratch folder, so a tool never touches the user's files.
#include "app/locations.h"
#include "app/mainwindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace app {

// Without `maskFile` the window has no mask: what the client shows at start
// before any tag, the base the checker builds on.
struct ToolWindow {
    explicit ToolWindow(const QString &maskFile = {})
    {
        Locations l;
        l.maskFile = maskFile.isEmpty() ? dir.filePath(QStringLiteral("maske.txt")) : maskFile;
        l.settingsFile = dir.filePath(QStringLiteral("patienten.ini"));
        l.dataDir = dir.filePath(QStringLiteral("data"));
        if (maskFile.isEmpty())
            QFile(l.maskFile).open(QIODevice::WriteOnly);
        w = std::make_unique<Tmain>(l);
    }
    QTemporaryDir dir;
    std::unique_ptr<Tmain> w;
};

} // namespace app
