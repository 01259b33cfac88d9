#include "control/client.h"

#include "control/settingsrules.h"
#include "log/events.h"
#include "state/carryover.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QDir>
#include <QTimer>

namespace control {

namespace {
state::JournalOptions journalOptions(const Paths &paths)
{
    state::JournalOptions o;
    o.station = paths.station;
    return o;
}

// How long a healthy worker may finish at the end, and how long bytes already
// written to the server's socket may take to leave.
constexpr int closingWaitMs = 1500;
constexpr int flushWaitMs = 500;
// How long the end waits for the answer of a save that is running, and for
// notices on their way to be acknowledged by the server's host.
constexpr int runningSaveWaitMs = 1500;
constexpr int arrivalWaitMs = 300;
} // namespace

Client::Client(const Paths &paths, View &view, std::function<std::vector<std::string>()> maskColumns,
               QObject *parent)
    : QObject(parent), settings(paths.settingsFile, paths.presetSettingsFile, paths.cascade),
      journal(paths.journalFile.isEmpty() ? state::Journal::fileIn(paths.dataDir) : paths.journalFile,
              journalOptions(paths)),
      link(this), courier(link, journal), desk(database, courier, journal, view, std::move(maskColumns)),
      refreshTimer(new QTimer(this)), drainTimer(new QTimer(this)), view_(view), passwordKey_(settings.passwordKey())
{
    // What version 1.1.0 kept in files is taken into the journal once (before
    // the draft is restored, which may come from them).
    std::vector<std::string> said = state::carryOver(journal, paths.dataDir);
    const std::string failure = journal.openFailure();
    if (!failure.empty())
        said.push_back(failure);
    // The rest waits until the event loop runs (the window is up): the event
    // log's line of the journal's counts, the lines of the settings that the
    // client does not take as written, and what there is to say to the user.
    QTimer::singleShot(0, this, [this, said, opened = failure.empty(),
                                 files = QStringList{paths.presetSettingsFile, paths.settingsFile}] {
        reported(view_, [&] {
            if (opened)
                eventlog::journalOpened(journal.file(), journal.waiting(), journal.noticesOwed(),
                                        journal.setAsideCount());
            for (const QString &file : files)
                if (!file.isEmpty())
                    for (const SettingProblem &p : checksettings(file))
                        eventlog::settingsProblem(p.file, p.line, p.text);
        });
        for (const std::string &message : said)
            view_.showError(message);
        desk.tellDamage();
    });

    if (const auto r = settings.reconnectInterval())
        link.reconnector().setInterval(*r);
    if (const auto t = settings.databaseTimeout())
        database.setTimeout(*t);
    journal.setCorrectionNotice(settings.correctionNotice());
    database.setWireCrypt(settings.wireCrypt());

    link.setHandler([this](std::string_view payload, const std::vector<std::string> &fields) {
        srvlink::handlemessage(payload, fields, *this, passwordKey_);
    });
    connect(&link, &ServerLink::report, this, [this](const std::string &m) { view_.showError(m); });

    connect(&database, &session::DatabaseSession::opened, this, [this] { reported(view_, [this] { databaseOpened(); }); });
    connect(&database, &session::DatabaseSession::openFailed, this, [this](const std::string &m) { view_.showError(m); });
    connect(&database, &session::DatabaseSession::refreshFailed, this, &Client::showRefreshFailure);
    connect(&database, &session::DatabaseSession::notAnswering, this, [this](const std::string &m) { view_.note(m); });
    connect(&database, &session::DatabaseSession::chosenGone, this, [this](const std::string &number) {
        view_.note(util::format(util::msg::deploymentGone, number));
    });
    // The database answered: what waits may go in now.
    connect(&database, &session::DatabaseSession::listChanged, this, [this] { desk.scheduleDrain(); });

    refreshTimer->setObjectName(QStringLiteral("Timer1"));
    refreshTimer->setInterval(60000);
    connect(refreshTimer, &QTimer::timeout, this, [this] { reported(view_, [this] { refreshTick(); }); });
    drainTimer->setInterval(15000);
    connect(drainTimer, &QTimer::timeout, this, [this] { reported(view_, [this] { desk.drain(); }); });
    refreshTimer->start();
    drainTimer->start();
}

Client::~Client()
{
    link.shutdown(flushWaitMs);
    refreshTimer->stop();
    drainTimer->stop();
    database.disconnect(this);
    // A healthy worker closes its connection as the program ends; a stuck one
    // (a save that did not answer at the end) is not waited for.
    database.shutdown(saveStuck_ ? 0 : closingWaitMs);
}

void Client::connectServer(const std::string &host, const std::string &port) { link.connectTo(host, port); }

bool Client::askBeforeClosing() { return desk.askBeforeClosing(courier.count()); }

void Client::finishBeforeClosing()
{
    saveStuck_ = !desk.awaitRunningSave(runningSaveWaitMs);
    // The peer's host usually acknowledges within its delayed-ACK time.
    courier.awaitArrival(arrivalWaitMs);
}

void Client::databaseOpened()
{
    Q_EMIT active();
    link.send(srvlink::programAnnouncement);
    link.send(srvlink::userAnnouncement);
    eventlog::announced();
    desk.checkRestored();
    checkMaskAgainstDatabase();
}

void Client::checkMaskAgainstDatabase()
{
    const std::vector<session::BoundField> fields = view_.boundFields();
    if (fields.empty())
        return;
    // One box at connect for what makes every save fail, so that it is found
    // before a patient waits for it; the save's own failure texts stay.
    database.readColumns("PATIENTEN", [this, fields](const session::Columns &columns, const std::string &failure) {
        if (!failure.empty() || columns.empty())
            return; // said where it matters: at the save
        const std::vector<std::string> problems = session::mismatches(fields, columns);
        if (problems.empty())
            return;
        std::string lines;
        for (const std::string &p : problems) {
            eventlog::maskMismatch(p);
            lines += "- " + p + "\n";
        }
        view_.showError(util::format(util::msg::maskAgainstDatabase, lines));
    });
}

void Client::refreshTick()
{
    if (database.edb.active())
        database.refresh(session::DatabaseSession::Refresh::Timer);
}

void Client::refreshDeployments()
{
    database.refresh(session::DatabaseSession::Refresh::ServerTable);
    Q_EMIT serverChangedData();
}

void Client::refreshDeploymentsQuietly()
{
    database.refresh(session::DatabaseSession::Refresh::ServerUpdate);
    Q_EMIT serverChangedData();
}

void Client::showRefreshFailure(const std::string &message)
{
    // One box at a time, however long the database stays away: a failure while
    // the last one's box is still open is not stacked on top of it (the next
    // tick after it is closed says it again).
    if (refreshBoxOpen_)
        return;
    refreshBoxOpen_ = true;
    view_.showError(message);
    refreshBoxOpen_ = false;
}

} // namespace control
