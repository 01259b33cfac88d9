#pragma once
// The window on the server's database through a relay the test can cut,
// silence or close (tcpproxy.h), connected to the simulator.
#include "session.h"
#include "tcpproxy.h"

#include <functional>

struct Relayed {
    // `setUp` prepares the database before the window attaches.
    explicit Relayed(const QByteArray &mask = nameMask, const QByteArray &ini = {},
                     const std::function<void(DemoDb &)> &setUp = {})
        : db(DemoDb::OnServer{}), prepared(((setUp ? setUp(db) : void()), true)), proxy(3050),
          s(db, throughProxy(proxy), mask, ini)
    {
        QVERIFY(s.waitStatus(QStringLiteral("Aktiv")));
    }
    DemoDb db;
    bool prepared;
    TcpProxy proxy;
    Session s;
};
