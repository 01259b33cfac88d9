// Keeping the typed draft: one write of the sample mask's fields (gathering the
// values, one transaction of the journal) must stay far below a keystroke.
#include "app/mainwindow.h"
#include "benchutil.h"
#include "ownfolders.h"
#include "state/draftkeeper.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char *argv[])
{
    bench::ownFolders();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(ROZ_SOURCE_DIR "/data/maske.txt"), dir.filePath(QStringLiteral("maske.txt")));
    Tmain w(dir.path());
    auto *name = qobject_cast<ui::JvEdit *>(w.components().find("pname"));
    if (!name || !w.draft)
        return 1;
    int n = 0;
    const double ms = bench::medianMs(
        201, [&] { w.draft->flush(); }, [&] { name->setText(QStringLiteral("Patient %1").arg(++n)); });
    if (!w.client().journal.draft())
        return 1;
    std::printf("| one draft write, sample mask (values, one journal transaction) | %.3f ms | - | - | <= 1 ms | %s |\n",
                ms, ms <= 1.0 ? "met" : "MISSED");
    return 0;
}
