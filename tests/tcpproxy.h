#pragma once
// A TCP relay between the client and a real server, in a thread of its own, that
// a test can cut: at once, or right after the server answered the client's next
// request (the answer is then never delivered). What the server did stays done.
// Every descriptor is close-on-exec: a child process (the simulator) must not
// keep the relay's listener alive after the relay closed it.
#include <QStringList>
#include <arpa/inet.h>
#include <fcntl.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TcpProxy {
public:
    explicit TcpProxy(int targetPort) : target_(targetPort)
    {
        listen(0);
        ::pipe2(wake_, O_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    ~TcpProxy()
    {
        stop_ = true;
        poke();
        thread_.join();
        for (auto &p : pairs_)
            closePair(p);
        if (listener_ >= 0)
            ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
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
    struct Pair {
        int client = -1, server = -1;
    };
    void listen(int at)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
    void poke() { [[maybe_unused]] auto n = ::write(wake_[1], "x", 1); }
    static void closePair(Pair &p)
    {
        if (p.client >= 0)
            ::close(p.client);
        if (p.server >= 0)
            ::close(p.server);
        p.client = p.server = -1;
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
                    ::close(listener_);
                    listener_ = -1;
                } else if (listener_ < 0) {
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
            // A negative descriptor is skipped by poll: no listener while down.
            std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // Silent: the pairs are not read (negative descriptors are skipped),
            // and a new connection is accepted but gets no answer either.
            const bool silent = silent_;
            ++rounds_;
            for (auto &p : pairs_) {
                fds.push_back({silent ? -1 : p.client, POLLIN, 0});
                fds.push_back({silent ? -1 : p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 200) <= 0)
                continue;
            if (fds[1].revents)
                [[maybe_unused]] auto n = ::read(wake_[0], buf, sizeof buf);
            const size_t polled = pairs_.size(); // a pair accepted below was not polled yet
            if (fds[0].revents & POLLIN) {
                Pair p;
                p.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                p.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
                const pollfd &c = fds[2 + 2 * i], &s = fds[3 + 2 * i];
                if (c.revents) {
                    const ssize_t n = ::read(p.client, buf, sizeof buf);
                    if (n <= 0 || ::write(p.server, buf, size_t(n)) != n) {
                        closePair(p);
                        continue;
                    }
                }
                if (s.revents) {
                    const ssize_t n = ::read(p.server, buf, sizeof buf);
                    if (n > 0 && armed_) {
                        armed_ = false;
                        swallowed_ = true;
                        cutAll = true;
                        continue;
                    }
                    if (n <= 0 || ::write(p.client, buf, size_t(n)) != n)
                        closePair(p);
                }
            }
            if (cutAll) {
                for (auto &p : pairs_)
                    closePair(p);
                if (downAfterCut_) {
                    down_ = true;
                    ::close(listener_);
                    listener_ = -1;
                }
            }
            std::erase_if(pairs_, [](const Pair &p) { return p.client < 0; });
        }
    }

    int target_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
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
