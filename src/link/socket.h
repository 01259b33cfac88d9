#pragma once
// Sending and reading frames on the client socket, and the socket's failure texts.
#include "link/frames.h"
#include "link/keepalive.h"

#include <QAbstractSocket>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QTcpSocket;

namespace srvlink {

// Hands the whole text to the socket; anything that goes wrong is swallowed,
// and nothing is sent while the socket is not connected. Returns whether the
// socket took the text.
bool socketsend(std::string_view text, QTcpSocket *socket);
bool sendframe(QTcpSocket *socket, std::string_view payload);

// TCP keep-alive on a connected socket (see KeepAlive).
void enableKeepAlive(QTcpSocket *socket, const KeepAlive &k = {});

using PayloadHandler =
    std::function<void(std::string_view payload, const std::vector<std::string> &fields)>;

// Handles one read event: acknowledges an ENQ once, before any frame, then
// hands every complete payload with its fields to `handle`, in order. A failure
// of `handle` ends the read (later frames of it are dropped) and propagates.
void readframes(QTcpSocket *socket, FrameCutter &cutter, const PayloadHandler &handle);

// Windows Sockets error numbers, so the messages read the same on every system.
int wsaCode(QAbstractSocket::SocketError error);
// The operating system's text for a Windows Sockets error number.
std::string systemText(int wsa);

// How a socket error reaches the user, depending on where it happened.
struct SocketFailure {
    bool report = false;     // false: a plain close by the peer, no message
    bool disconnects = false; // the disconnect event follows
    std::string message;
};
SocketFailure describeFailure(QAbstractSocket::SocketError error, bool wasConnected);

} // namespace srvlink
