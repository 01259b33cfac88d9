#pragma once
// A TCP relay between the client and a real server, in a thread of its own, that
// a test can cut: at once, or right after the server answered the client's next
// request (the answer is then never delivered). What the server did stays done.
// Every descriptor is close-on-exec (on Windows: not inherited): a child process
// (the simulator) must not keep the relay's listener alive after the relay closed it.
#include <QStringList>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

// The few calls that differ between Winsock and POSIX sockets.
namespace tcpproxy {
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket none = INVALID_SOCKET;
using PollFd = WSAPOLLFD;
inline Socket newSocket()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT | WSA_FLAG_OVERLAPPED);
}
inline Socket acceptFrom(Socket listener) { return ::accept(listener, nullptr, nullptr); }
inline void closeSocket(Socket s) { ::closesocket(s); }
inline int pollAll(PollFd *fds, size_t n, int ms) { return ::WSAPoll(fds, ULONG(n), ms); }
inline long long receive(Socket s, char *buf, size_t n) { return ::recv(s, buf, int(n), 0); }
inline long long transmit(Socket s, const char *buf, size_t n) { return ::send(s, buf, int(n), 0); }
#else
using Socket = int;
constexpr Socket none = -1;
using PollFd = pollfd;
inline Socket newSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline Socket acceptFrom(Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
inline void closeSocket(Socket s) { ::close(s); }
inline int pollAll(PollFd *fds, size_t n, int ms) { return ::poll(fds, n, ms); }
inline long long receive(Socket s, char *buf, size_t n) { return ::read(s, buf, n); }
inline long long transmit(Socket s, const char *buf, size_t n) { return ::write(s, buf, n); }
#endif
} // namespace tcpproxy

class TcpProxy {
public:
    explicit TcpProxy(int targetPort) : target_(targetPort)
    {
        listen(0);
#ifndef _WIN32
        ::pipe2(wake_, O_CLOEXEC);
#endif
        thread_ = std::thread([this] { run(); });
    }
    ~TcpProxy()
    {
        stop_ = true;
        poke();
        thread_.join();
        for (auto &p : pairs_)
            closePair(p);
        if (listener_ != tcpproxy::none)
            tcpproxy::closeSocket(listener_);
#ifndef _WIN32
        ::close(wake_[0]);
        ::close(wake_[1]);
#endif
    }
    // Closes every relayed connection now.
    void cutNow()
    {
        cut_ = true;
        poke();
        while (cut_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // While down, the relay cuts every connection and refuses new ones, as a
    // stopped server does, without the server being stopped.
    void setDown(bool down)
    {
        down_ = down;
        changed_ = true;
        poke();
        while (changed_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // While silent, nothing is forwarded in either direction and nothing is
    // closed: a network that drops every packet. What was sent meanwhile is
    // delivered once the relay forwards again.
    // Returns once the relay acts on it: bytes sent after the call are held.
    void setSilent(bool silent)
    {
        silent_ = silent;
        const unsigned seen = rounds_;
        poke();
        while (rounds_ - seen < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The next bytes the server sends are swallowed, and the connections closed;
    // with `thenDown` the relay then refuses new connections (setDown(false) ends that).
    void cutAfterNextAnswer(bool thenDown = false)
    {
        downAfterCut_ = thenDown;
        armed_ = true;
    }
    bool answerSwallowed() const { return swallowed_; }

    int port = 0;

private:
    using Socket = tcpproxy::Socket;
    struct Pair {
        Socket client = tcpproxy::none, server = tcpproxy::none;
    };
    void listen(int at)
    {
        listener_ = tcpproxy::newSocket();
#ifndef _WIN32 // on Windows it would let a second listener take the port
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(at));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener_, 16);
        if (at == 0) { // the first time: learn the port the system chose
            socklen_t len = sizeof a;
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
            port = ntohs(a.sin_port);
        }
    }
#ifdef _WIN32
    // WSAPoll waits on sockets only: the loop waits a few milliseconds at a
    // time instead of being woken.
    void poke() {}
    static constexpr int pollMs = 5;
#else
    void poke() { [[maybe_unused]] auto n = ::write(wake_[1], "x", 1); }
    static constexpr int pollMs = 200;
#endif
    static void closePair(Pair &p)
    {
        if (p.client != tcpproxy::none)
            tcpproxy::closeSocket(p.client);
        if (p.server != tcpproxy::none)
            tcpproxy::closeSocket(p.server);
        p.client = p.server = tcpproxy::none;
    }
    void run()
    {
        char buf[65536];
        while (!stop_) {
            if (changed_) {
                if (down_) {
                    for (auto &p : pairs_)
                        closePair(p);
                    pairs_.clear();
                    tcpproxy::closeSocket(listener_);
                    listener_ = tcpproxy::none;
                } else if (listener_ == tcpproxy::none) {
                    listen(port);
                }
                changed_ = false;
            }
            if (cut_) {
                for (auto &p : pairs_)
                    closePair(p);
                pairs_.clear();
                cut_ = false;
            }
            // A missing descriptor is skipped by poll: no listener while down.
            std::vector<tcpproxy::PollFd> fds{{listener_, POLLIN, 0}};
#ifndef _WIN32
            fds.push_back({wake_[0], POLLIN, 0});
#endif
            const size_t first = fds.size(); // where the pairs' entries begin
            // Silent: the pairs are not read (missing descriptors are skipped),
            // and a new connection is accepted but gets no answer either.
            const bool silent = silent_;
            ++rounds_;
            for (auto &p : pairs_) {
                fds.push_back({silent ? tcpproxy::none : p.client, POLLIN, 0});
                fds.push_back({silent ? tcpproxy::none : p.server, POLLIN, 0});
            }
            if (tcpproxy::pollAll(fds.data(), fds.size(), pollMs) <= 0)
                continue;
#ifndef _WIN32
            if (fds[1].revents)
                [[maybe_unused]] auto n = ::read(wake_[0], buf, sizeof buf);
#endif
            const size_t polled = pairs_.size(); // a pair accepted below was not polled yet
            if (fds[0].revents & POLLIN) {
                Pair p;
                p.client = tcpproxy::acceptFrom(listener_);
                p.server = tcpproxy::newSocket();
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(uint16_t(target_));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(p.server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                    pairs_.push_back(p);
                else
                    closePair(p);
            }
            bool cutAll = false;
            for (size_t i = 0; i < polled; ++i) {
                Pair &p = pairs_[i];
                const tcpproxy::PollFd &c = fds[first + 2 * i], &s = fds[first + 1 + 2 * i];
                if (c.revents) {
                    const long long n = tcpproxy::receive(p.client, buf, sizeof buf);
                    if (n <= 0 || tcpproxy::transmit(p.server, buf, size_t(n)) != n) {
                        closePair(p);
                        continue;
                    }
                }
                if (s.revents) {
                    const long long n = tcpproxy::receive(p.server, buf, sizeof buf);
                    if (n > 0 && armed_) {
                        armed_ = false;
                        swallowed_ = true;
                        cutAll = true;
                        continue;
                    }
                    if (n <= 0 || tcpproxy::transmit(p.client, buf, size_t(n)) != n)
                        closePair(p);
                }
            }
            if (cutAll) {
                for (auto &p : pairs_)
                    closePair(p);
                if (downAfterCut_) {
                    down_ = true;
                    tcpproxy::closeSocket(listener_);
                    listener_ = tcpproxy::none;
                }
            }
            std::erase_if(pairs_, [](const Pair &p) { return p.client == tcpproxy::none; });
        }
    }

    int target_;
    Socket listener_ = tcpproxy::none;
#ifndef _WIN32
    int wake_[2] = {-1, -1};
#endif
    std::thread thread_;
    std::vector<Pair> pairs_;
    std::atomic<bool> stop_{false}, cut_{false}, armed_{false}, swallowed_{false}, down_{false}, changed_{false},
        silent_{false};
    std::atomic<unsigned> rounds_{0};
    std::atomic<bool> downAfterCut_{false};
};

// The simulator's arguments that send the client to the database through `proxy`.
inline QStringList throughProxy(const TcpProxy &proxy)
{
    return {QStringLiteral("--db-host"), QStringLiteral("127.0.0.1/%1").arg(proxy.port)};
}
