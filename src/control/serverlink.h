#pragma once
// The link to the QAV server: the socket, frame cutting, the host and port
// rules of "Verbinden", automatic attempts, and the link's log lines. Every
// frame the client sends leaves through send().
#include "link/delivery.h"
#include "link/frames.h"
#include "link/reconnector.h"
#include "link/socket.h"

#include <QObject>
#include <optional>
#include <string>
#include <string_view>

class QTcpSocket;

namespace control {

class ServerLink : public QObject {
    Q_OBJECT
public:
    explicit ServerLink(QObject *parent = nullptr);
    ~ServerLink() override;

    // "Verbinden": the host and port may change only while the link is down;
    // throws util::Error for a port that is none or when the active link is
    // asked for another server. An attempt under way is left alone.
    void connectTo(const std::string &host, const std::string &portText);
    // Connected and not yet ended.
    bool active() const { return active_; }
    const std::string &host() const { return host_; }
    int port() const { return port_; }

    // One frame; false when the socket did not take it (not connected).
    bool send(std::string_view payload);
    // Hands what the socket buffers to the system now.
    void flush();
    // Whether everything handed to the socket has been written out.
    bool allWritten() const;
    // How far the link's byte stream reaches (all handed to send(), what the
    // socket still buffers included) and how far the server's host has
    // acknowledged it; once the link ended, as it stood at its end (until the
    // next one). Nothing where the system does not tell.
    std::optional<srvlink::Stream> stream() const;
    // Bytes received from the server on this process's links so far: a sign of life.
    quint64 receivedBytes() const { return received_; }

    // Handles each complete payload received; a failure it throws is reported
    // and ends that read.
    void setHandler(srvlink::PayloadHandler handler) { handler_ = std::move(handler); }

    srvlink::Reconnector &reconnector() { return reconnector_; }
    QTcpSocket *socket() { return socket_; }

    // At the end: what was written already still leaves, within `flushWaitMs`;
    // then the socket closes without further signals.
    void shutdown(int flushWaitMs);

Q_SIGNALS:
    void connected();
    void disconnected();
    // An attempt or the link failed (whether reported or not).
    void failed();
    // A failure the user is told of (Windows-1252).
    void report(const std::string &message);
    // The automatic attempt's countdown, in seconds.
    void countdown(int secondsLeft);
    // Bytes left the socket.
    void written();

private:
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onReadyRead();
    void reconnectDue();

    QTcpSocket *socket_;
    srvlink::Reconnector reconnector_;
    srvlink::FrameCutter cutter_;
    srvlink::PayloadHandler handler_;
    std::string host_ = "localhost";
    int port_ = 2200;
    bool active_ = false;
    srvlink::StreamTap tap_;
    std::optional<srvlink::Stream> ended_;
    bool automaticAttempt_ = false;
    quint64 received_ = 0;
};

} // namespace control
