#pragma once
// One working window per user and data folder. The first start claims the
// folder with a lock file in it, held for the life of the process (only a
// process that is gone leaves one behind, and such a claim is taken over at
// once), and listens on a local socket of its user's. A later start asks the
// running window over that socket to come to the front, and ends.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

namespace app {

class Instance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        Working,      // this process runs the window
        HandedOver,   // the running window came to the front
        NotAnswering, // a live process holds the claim and gave no answer in time
    };

    // `dataDir`: the user's data folder (made when missing).
    explicit Instance(const QString &dataDir, QObject *parent = nullptr);
    ~Instance() override;

    // Claims the folder, or else asks its holder to come to the front and
    // waits at most `answerMs` for its answer (the event loop runs meanwhile).
    Start claim(int answerMs = 2000);
    // Whether this process holds the claim (a folder that cannot be written
    // holds none: the window is not kept from starting then).
    bool working() const;
    // While working: what a later start's request does. Until it is set, a
    // request raises the box that may be open.
    void setComeToFront(std::function<void()> comeToFront);
    // The local socket's full path: in the user's runtime folder, named from
    // the user and the data folder.
    QString socketName() const { return socketName_; }

private:
    bool takeClaim(int waitMs);
    void listen();
    void serve(QLocalSocket *peer);
    Start askHolder(int answerMs);

    QString dataDir_, socketName_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> comeToFront_;
};

// What main() calls before it builds the window: nothing when this process is
// to run it (`instance` then holds the claim), else the exit status: 0 when the
// running window came to the front, 1 when it does not answer and the user
// chose to end here (asked through the dialog seam; "Ja" asks it again).
std::optional<int> claimOrHandOver(Instance &instance);

// Shows `window` in front and active, and a box open in front of it.
void bringToFront(QWidget *window);

} // namespace app
