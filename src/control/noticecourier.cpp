#include "control/noticecourier.h"

#include "control/serverlink.h"
#include "link/messages.h"
#include "util/steppoint.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>

namespace control {

NoticeCourier::NoticeCourier(ServerLink &link, state::Journal &journal, QObject *parent)
    : QObject(parent), link_(link), journal_(journal)
{
    // Notices of patients stored while the link was down (or before a restart), in order, each once.
    connect(&link_, &ServerLink::connected, this, &NoticeCourier::sendWaiting);
    // What the server's host acknowledged up to the end has arrived, however
    // shortly before (sent again, it would arrive twice); the others may
    // never have: they stay owed for the next link.
    connect(&link_, &ServerLink::disconnected, this, [this] {
        check();
        handed_.clear();
        poll_.stop();
        retry_.stop();
    });
    connect(&link_, &ServerLink::written, this, &NoticeCourier::check);
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, &NoticeCourier::check);
    retry_.setSingleShot(true);
    retry_.setInterval(2000);
    connect(&retry_, &QTimer::timeout, this, &NoticeCourier::sendWaiting);
}

void NoticeCourier::sendWaiting()
{
    if (!link_.active())
        return;
    const std::size_t before = handed_.size();
    for (const state::Notice &n : journal_.claimNotices()) {
        if (std::any_of(handed_.begin(), handed_.end(), [&](const OnItsWay &h) { return h.patient == n.patient; }))
            continue;
        util::step("notice.send");
        if (!link_.send(srvlink::patientNotice(n.deploymentNumber)))
            break;
        // Where its frame ends, whether the socket still holds its bytes or the system does.
        const std::optional<srvlink::Stream> s = link_.stream();
        handed_.push_back({n.patient, s ? s->written : 0});
        Q_EMIT sent(n.patient);
    }
    // Owed beyond those on their way: another process holds their claims.
    if (journal_.noticesOwed() > int(handed_.size()))
        retry_.start();
    if (handed_.size() == before)
        return;
    link_.flush();
    receivedAtSend_ = link_.receivedBytes();
    poll_.start();
    check();
}

void NoticeCourier::awaitArrival(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!handed_.empty() && link_.active() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        check();
    }
}

void NoticeCourier::check()
{
    if (handed_.empty()) {
        poll_.stop();
        return;
    }
    const bool live = link_.active();
    std::vector<std::int64_t> landed;
    if (const std::optional<srvlink::Stream> s = link_.stream()) {
        // Each notice once the server's host acknowledged its frame's last
        // byte. One whose end was not told at sending ends at the latest where
        // the stream does now; an ended link's stream does not count what its
        // socket dropped, so there it stays owed.
        std::erase_if(handed_, [&](const OnItsWay &h) {
            const bool in = (h.end || live) && s->acknowledged >= (h.end ? h.end : s->written);
            if (in)
                landed.push_back(h.patient);
            return in;
        });
    } else if (live && link_.allWritten() && link_.receivedBytes() > receivedAtSend_) {
        // The system does not tell: the server said something after them.
        for (const OnItsWay &h : std::exchange(handed_, {}))
            landed.push_back(h.patient);
    }
    if (handed_.empty())
        poll_.stop();
    if (landed.empty())
        return;
    util::step("notice.arrived");
    journal_.noticesLeft(landed);
    Q_EMIT arrived(int(landed.size()));
}

} // namespace control
