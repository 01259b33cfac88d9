#pragma once
// TCP keep-alive timing on a socket, in each system's own terms.
#include <QtGlobal>

namespace srvlink {

// So that a link that died without a word (cable, radio, a vanished host) ends
// within about a minute.
struct KeepAlive {
    int idleSeconds = 30;
    int intervalSeconds = 10;
    int probes = 3;
};

// Sets the timing on a connected socket's descriptor (keep-alive itself is
// switched on by the caller); options the system lacks are left at its defaults.
void setkeepalivetiming(qintptr descriptor, const KeepAlive &k);

} // namespace srvlink
