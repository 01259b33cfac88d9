#pragma once
// Patient notices that could not go out because the link was down, kept in
// order until the next link takes them.
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace srvlink {

class NoticeQueue {
public:
    static constexpr std::size_t defaultLimit = 1000;
    explicit NoticeQueue(std::size_t limit = defaultLimit) : limit_(limit ? limit : 1) {}

    // Keeps `payload` behind the others. When the queue is full, the oldest
    // notice makes room and true is returned.
    bool keep(std::string payload);

    // Hands the kept notices to `send` oldest first. A notice leaves the queue
    // once `send` took it; the first one it refuses (false) stays, with all after it.
    void drain(const std::function<bool(const std::string &)> &send);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // How many notices were dropped for room since the program started.
    std::size_t dropped() const { return dropped_; }

private:
    std::deque<std::string> items_;
    std::size_t limit_;
    std::size_t dropped_ = 0;
};

} // namespace srvlink
