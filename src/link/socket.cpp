/*
 * Connects the framing code to a Qt socket: outgoing payloads are wrapped and written, incoming
 * bytes are cut into payloads, split at '|' and passed to a handler. Socket errors are translated
 * into Winsock numbers and user texts.
 */
#include "link/socket.h"

#include "util/errors.h"
#include "util/messages.h"
#include "util/split.h"

#include <QTcpSocket>

namespace srvlink {

bool socketsend(std::string_view text, QTcpSocket *socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // The socket buffers what the system does not take at once: nothing is cut off.
    return socket->write(text.data(), qint64(text.size())) == qint64(text.size());
}

bool sendframe(QTcpSocket *socket, std::string_view payload) { return socketsend(frame(payload), socket); }

void enableKeepAlive(QTcpSocket *socket, const KeepAlive &k)
{
    // Keep-alive itself is switched on here, as setkeepalivetiming only tunes it. A socket without
    // a descriptor reports -1 and keeps the system's timing.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (const qintptr fd = socket->socketDescriptor(); fd >= 0)
        setkeepalivetiming(fd, k);
}

void readframes(QTcpSocket *socket, FrameCutter &cutter, const PayloadHandler &handle)
{
    // Has to outlive the loop below, because payloads may be views into these bytes.
    const QByteArray bytes = socket->readAll();
    FrameCutter::Result r = cutter.feed(std::string_view(bytes.constData(), size_t(bytes.size())));
    // Answered before any payload is handled, so a failing handler cannot hold it back. Several
    // ENQs in one read get a single ACK.
    if (r.ack)
        sendframe(socket, std::string_view(&ACK, 1));
    try {
        std::vector<std::string> fields;
        for (std::string_view payload : r.payloads) {
            util::splitdelimited(payload, '|', fields);
            handle(payload, fields);
        }
    } catch (...) {
        // The remaining payloads of this read are given up along with any carried partial frame;
        // the next read starts afresh.
        cutter.reset();
        throw;
    }
}

// Gives the same Winsock numbers on every platform; errors without a counterpart here become
// 10022.
int wsaCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061; // WSAECONNREFUSED
    case QAbstractSocket::RemoteHostClosedError:
        return 10054; // WSAECONNRESET
    case QAbstractSocket::HostNotFoundError:
        return 11001; // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketAccessError:
        return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:
        return 10055; // WSAENOBUFS
    case QAbstractSocket::SocketTimeoutError:
        return 10060; // WSAETIMEDOUT
    case QAbstractSocket::NetworkError:
        return 10051; // WSAENETUNREACH
    case QAbstractSocket::AddressInUseError:
        return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049; // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045; // WSAEOPNOTSUPP
    default:
        return 10022; // WSAEINVAL
    }
}

SocketFailure describeFailure(QAbstractSocket::SocketError error, bool wasConnected)
{
    const int code = wsaCode(error);
    const std::string number = std::to_string(code);
    // Tested before wasConnected, since a failed lookup also happens before a connection and would
    // otherwise get the general connect text.
    if (error == QAbstractSocket::HostNotFoundError)
        return {true, true,
                util::format(util::msg::winSocketError, systemText(code), number, "ASync Lookup")};
    if (!wasConnected)
        // A failed connect comes back as the socket's asynchronous notification.
        return {true, false, util::format(util::msg::asyncSocketError, number)};
    // The peer closing an established link yields no text, unlike other errors on it.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return {false, true, {}};
    return {true, true, util::format(util::msg::winSocketError, systemText(code), number, "recv")};
}

} // namespace srvlink
