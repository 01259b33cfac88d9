// What each system does its own way, checked through the system itself:
// the link's keep-alive timing and the files only their user may read.
#include "link/socket.h"
#include "state/journal.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#endif

namespace {
#ifdef _WIN32
// The Windows SDK's numbers (ws2ipdef.h); MinGW's headers lack some.
constexpr int tcpKeepIdle = 3, tcpMaxRetransmitTime = 5, tcpKeepCount = 16, tcpKeepInterval = 17;

// Wine's ntdll exports this function and the one in Windows does not, so a non-null address is the
// answer.
bool underWine() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version"); }
#endif

// An option as the system reports it, or -1.
long long option(qintptr fd, int level, int name)
{
#ifdef _WIN32
    // Zeroed first, so an answer shorter than four bytes still reads as the right number.
    DWORD v = 0;
    int len = sizeof v;
    return ::getsockopt(SOCKET(fd), level, name, reinterpret_cast<char *>(&v), &len) == 0 ? (long long)v : -1LL;
#else
    // Unsigned and then widened: even 0xFFFFFFFF comes back as 4294967295, so no value can be
    // mistaken for the -1 of a failed call.
    unsigned v = 0;
    socklen_t len = sizeof v;
    return ::getsockopt(int(fd), level, name, &v, &len) == 0 ? (long long)v : -1LL;
#endif
}

#ifdef _WIN32
// Empty when the SID cannot be converted.
QString sidText(PSID sid)
{
    LPSTR text = nullptr;
    if (!::ConvertSidToStringSidA(sid, &text))
        return {};
    // Copied before the system's buffer is released.
    const QString s = QString::fromLatin1(text);
    ::LocalFree(text);
    return s;
}

// The current user's SID, as a string.
QString currentUser()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // Room for the TOKEN_USER and the SID behind it, which has at most 68 bytes. User.Sid points
    // into this same buffer, so the text must be made before the function returns.
    char buffer[256];
    DWORD size = sizeof buffer;
    const bool ok = ::GetTokenInformation(token, TokenUser, buffer, size, &size);
    ::CloseHandle(token);
    return ok ? sidText(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid) : QString();
}
#endif
} // namespace

class TstPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is one run of the test on a fresh connection, so a failure names the option that
    // did not arrive.
    void keepAliveTimingReachesTheSystem_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("name");
        QTest::addColumn<long long>("expected");
        // Idle 7 s, then 4 probes 3 s apart: the link is given up after 19 s.
#ifdef _WIN32
        QTest::newRow("keep-alive on") << int(SOL_SOCKET) << int(SO_KEEPALIVE) << 1LL;
        QTest::newRow("idle time (s)") << int(IPPROTO_TCP) << tcpKeepIdle << 7LL;
        QTest::newRow("interval (s)") << int(IPPROTO_TCP) << tcpKeepInterval << 3LL;
        QTest::newRow("probes") << int(IPPROTO_TCP) << tcpKeepCount << 4LL;
        // The same limit for data already sent: 7 + 4 * 3 = 19.
        QTest::newRow("unacknowledged data (s)") << int(IPPROTO_TCP) << tcpMaxRetransmitTime << 19LL;
#else
        QTest::newRow("keep-alive on") << int(SOL_SOCKET) << int(SO_KEEPALIVE) << 1LL;
        QTest::newRow("idle time (s)") << int(IPPROTO_TCP) << int(TCP_KEEPIDLE) << 7LL;
        QTest::newRow("interval (s)") << int(IPPROTO_TCP) << int(TCP_KEEPINTVL) << 3LL;
        QTest::newRow("probes") << int(IPPROTO_TCP) << int(TCP_KEEPCNT) << 4LL;
        // Linux takes this one in milliseconds, hence 19 * 1000.
        QTest::newRow("unacknowledged data (ms)") << int(IPPROTO_TCP) << int(TCP_USER_TIMEOUT) << 19000LL;
#endif
    }
    void keepAliveTimingReachesTheSystem()
    {
        QFETCH(int, level);
        QFETCH(int, name);
        QFETCH(long long, expected);
        // Nobody accepts the connection: the system completes the handshake for a listening socket
        // by itself, which is all the client side needs.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(socket.waitForConnected(5000));
        // Only a connected socket is sure to have a descriptor to ask. On Windows no other socket
        // call may come between this one and WSAGetLastError below, or the error code could be
        // replaced.
        const long long before = option(socket.socketDescriptor(), level, name);
#ifdef _WIN32
        // Windows 10 reports these; Wine takes the timing but reports none of it
        // (the end-to-end run under Wine reads it from the Linux side instead).
        if (before == -1 && ::WSAGetLastError() == WSAENOPROTOOPT && underWine())
            QSKIP("Wine does not report this option");
#endif
        srvlink::enableKeepAlive(&socket, {7, 3, 4});
        QCOMPARE(option(socket.socketDescriptor(), level, name), expected);
        // Without this, a system that already had the expected value would pass even if
        // enableKeepAlive did nothing.
        QVERIFY(before != expected); // the system's default was something else
    }

    // The journal and the folder it is made in: the user's alone, its
    // write-ahead log too.
    void theJournalIsTheUsersAlone()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("made/here"));
        const QString path = state::Journal::fileIn(folder);
        state::Journal journal(path);
        state::Patient p = journal.press("2026-1201", {{"NAME", "Meier"}}, {"cs", "created", "name"});
        journal.keep(p);
        QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
#ifdef _WIN32
        if (underWine())
            QSKIP("Wine keeps no access lists on files: it reports a fixed default list");
        const QString user = currentUser();
        QVERIFY(!user.isEmpty());
        // The folder: only the user, nothing inherited from above, passed on below.
        const Acl f = acl(folder);
        QVERIFY(f.read);
        QVERIFY(f.isProtected);
        QCOMPARE(f.entries, QStringList{QStringLiteral("allow %1 full own inherit").arg(user)});
        // The file: the same single entry, from its folder.
        const Acl r = acl(path);
        QVERIFY(r.read);
        QCOMPARE(r.entries, QStringList{QStringLiteral("allow %1 full inherited").arg(user)});
#else
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0600u);
        }
#endif
    }

private:
#ifdef _WIN32
    struct Acl {
        bool read = false;
        bool isProtected = false;
        QStringList entries; // "allow|deny <SID> full|partial own|inherited [inherit]"
    };
    static Acl acl(const QString &path);
#endif
};

#ifdef _WIN32
// Turns each entry into a line of text, in list order, so that one comparison also catches an
// additional entry, such as one for a group.
TstPlatform::Acl TstPlatform::acl(const QString &path)
{
    Acl a;
    PACL dacl = nullptr;
    // The list lies inside this descriptor, so it is freed only after the loop has copied
    // everything into strings.
    PSECURITY_DESCRIPTOR sd = nullptr;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return a;
    // A file without a list is open to everybody, while an empty list admits nobody. The first
    // leaves read false and fails the test; the second gives read true with no entries.
    a.read = dacl != nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // The protected flag is what keeps entries of the parent folder from flowing in.
    if (::GetSecurityDescriptorControl(sd, &control, &revision))
        a.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            continue;
        const auto *header = static_cast<ACE_HEADER *>(ace);
        const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace); // same layout as a denial
        QString e = header->AceType == ACCESS_ALLOWED_ACE_TYPE ? QStringLiteral("allow ") : QStringLiteral("deny ");
        // The SID is stored in place and varies in length; SidStart is merely its first part, so
        // its address is passed.
        e += sidText(PSID(&allowed->SidStart));
        // One missing right is enough for "partial".
        e += (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS ? QStringLiteral(" full") : QStringLiteral(" partial");
        e += header->AceFlags & INHERITED_ACE ? QStringLiteral(" inherited") : QStringLiteral(" own");
        // Both flags are needed, for files and for subfolders; an entry passed on to only one kind
        // gets no suffix.
        if ((header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) == (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
            e += QStringLiteral(" inherit");
        a.entries << e;
    }
    ::LocalFree(sd);
    return a;
}
#endif

// Sockets and files need Qt's core application but no display, so this runs without a window
// system.
QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
