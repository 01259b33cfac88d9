/*
 * A bounded first-in, first-out buffer for unsent payloads.
 */
#include "link/noticequeue.h"

namespace srvlink {

bool NoticeQueue::keep(std::string payload)
{
    bool full = items_.size() >= limit_;
    if (full) {
        items_.pop_front();
        ++dropped_;
    }
    items_.push_back(std::move(payload));
    return full;
}

void NoticeQueue::drain(const std::function<bool(const std::string &)> &send)
{
    while (!items_.empty()) {
        // Removed only after sending, so a refused notice keeps its place at the front.
        if (!send(items_.front()))
            return;
        items_.pop_front();
    }
}

} // namespace srvlink
