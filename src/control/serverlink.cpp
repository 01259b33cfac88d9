/*
 * Keeps a TCP connection to one server going and hands the payloads cut from its bytes to a
 * handler. connectTo() only starts an attempt; the outcome arrives later through the socket's
 * signals, in onConnected() or onError(). A failed attempt and an ended link both schedule the
 * reconnector, whose due signal leads back to connectTo() with the stored host and port. active_
 * tells those two cases apart and also decides whether stream() reads the live tap or the snapshot
 * in ended_. shutdown() leaves this cycle by cutting the signals first.
 */
#include "control/serverlink.h"

#include "log/events.h"
#include "ui/qtext.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/strtoint.h"

#include <QTcpSocket>
#include <QTimer>

namespace control {

ServerLink::ServerLink(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this))
{
    socket_->setObjectName(QStringLiteral("TCPClient"));
    connect(socket_, &QTcpSocket::connected, this, &ServerLink::onConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &ServerLink::onDisconnected);
    connect(socket_, &QTcpSocket::readyRead, this, &ServerLink::onReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &ServerLink::onError);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ServerLink::written);
    connect(&reconnector_, &srvlink::Reconnector::countdown, this, &ServerLink::countdown);
    connect(&reconnector_, &srvlink::Reconnector::due, this, &ServerLink::reconnectDue);
}

ServerLink::~ServerLink() = default;

void ServerLink::connectTo(const std::string &host, const std::string &portText)
{
    const auto state = socket_->state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
        return; // an attempt is under way
    // Stops the countdown before the checks below, so a call that throws has ended it too;
    // reconnectDue() therefore schedules again in its catch.
    reconnector_.cancel();
    if (active_ && !util::equalsNoCase(host, host_))
        throw util::Error(util::msg::socketActive);
    host_ = host;
    const std::int32_t port = util::strtointOrThrow(portText);
    // The cast to quint16 further down relies on this range: 65536 would wrap to port 0.
    if (port < 0 || port > 65535)
        throw util::Error(util::format(util::msg::portOutOfRange, portText));
    if (active_ && port != port_)
        throw util::Error(util::msg::socketActive);
    port_ = port;
    // With the link up and the same host and port, the call ends here without effect.
    if (!active_ && state == QAbstractSocket::UnconnectedState)
        socket_->connectToHost(ui::toQ(host_), quint16(port_));
}

void ServerLink::reconnectDue()
{
    // The same road as the button, but a failure shows no box: the countdown starts again.
    automaticAttempt_ = true;
    try {
        connectTo(host_, std::to_string(port_));
    } catch (const std::exception &) {
        // No onError() will follow to clear the flag, and left set it would silence the next
        // failure of an attempt made by hand.
        automaticAttempt_ = false;
        reconnector_.schedule();
    }
}

bool ServerLink::send(std::string_view payload) { return srvlink::sendframe(socket_, payload); }

void ServerLink::flush() { socket_->flush(); }

bool ServerLink::allWritten() const { return socket_->bytesToWrite() == 0; }

std::optional<srvlink::Stream> ServerLink::stream() const
{
    if (!active_)
        return ended_;
    std::optional<srvlink::Stream> s = tap_.read();
    // The tap counts only what the system has taken. With 1000 bytes there and 200 still in the
    // socket's buffer, the stream reaches 1200.
    if (s)
        s->written += std::uint64_t(socket_->bytesToWrite());
    return s;
}

void ServerLink::onConnected()
{
    active_ = true;
    automaticAttempt_ = false;
    reconnector_.cancel();
    // Half a frame left from the previous link would otherwise be joined to the first bytes of
    // this one.
    cutter_.reset();
    tap_ = srvlink::StreamTap(socket_->socketDescriptor());
    ended_.reset();
    srvlink::enableKeepAlive(socket_);
    eventlog::linkConnected(host_, port_);
    Q_EMIT connected();
}

void ServerLink::onDisconnected()
{
    // The socket's own descriptor is closed by now: the last word on how far
    // the server's host got comes through the tap, which then lets the
    // connection go.
    ended_ = tap_.read();
    tap_.close();
    active_ = false;
    eventlog::linkEnded(host_, port_);
    Q_EMIT disconnected();
    reconnector_.schedule();
}

void ServerLink::onError(QAbstractSocket::SocketError error)
{
    Q_EMIT failed();
    const srvlink::SocketFailure failure = srvlink::describeFailure(error, active_);
    eventlog::linkFailed(host_, port_, socket_->errorString(), active_);
    if (!active_) {
        // A failed attempt; a link that ends schedules from its disconnect.
        const bool automatic = std::exchange(automaticAttempt_, false);
        reconnector_.schedule();
        if (automatic)
            return;
    }
    if (!failure.report)
        return;
    // Said once the socket has finished its own handling of the failure.
    QTimer::singleShot(0, this, [this, message = failure.message] { Q_EMIT report(message); });
}

void ServerLink::onReadyRead()
{
    received_ += quint64(socket_->bytesAvailable());
    try {
        srvlink::readframes(socket_, cutter_, [this](std::string_view payload, const std::vector<std::string> &fields) {
            eventlog::received(fields, host_);
            if (handler_)
                handler_(payload, fields);
        });
    } catch (const std::exception &e) {
        // Qt does not support exceptions that leave a slot, so each one ends here as a report.
        Q_EMIT report(e.what());
    } catch (...) {
        Q_EMIT report(util::msg::unknownError);
    }
}

void ServerLink::shutdown(int flushWaitMs)
{
    // The socket's last signals must not reach what is already gone.
    socket_->disconnect(this);
    disconnect(socket_, nullptr, nullptr, nullptr);
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->flush();
        if (socket_->bytesToWrite() > 0)
            socket_->waitForBytesWritten(flushWaitMs);
    }
    // Drops what is still unsent. onDisconnected() no longer hears of it, so the tap and the
    // countdown are ended by hand below.
    socket_->abort();
    tap_.close();
    reconnector_.cancel();
}

} // namespace control
