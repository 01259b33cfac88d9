/*
 * Locks one random byte of the side file and names the life after that byte's offset. The
 * constructor only makes up a name, without touching the disk; take() opens the file, locks a byte
 * and replaces the name with that byte's. retake() opens the path again and tries for the same
 * byte first, while alive() turns a name back into an offset and asks the system who holds it. The
 * descriptor stays open between calls because closing it gives up the lock.
 */
#include "state/lifelock.h"

#include <cerrno>
#include <cstdio>
#include <QFile>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace state {

namespace {
std::string nameOf(unsigned long long place)
{
    // An L, 16 digits and the closing zero: place 255 becomes L00000000000000ff.
    char buf[18];
    std::snprintf(buf, sizeof buf, "L%016llx", place);
    return buf;
}

struct flock byteAt(unsigned long long place, short type)
{
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(place);
    l.l_len = 1;
    l.l_pid = 0; // open file description locks ask for 0
    return l;
}
} // namespace

LifeLock::LifeLock(QString file) : file_(std::move(file))
{
    std::random_device rd;
    std::mt19937_64 gen((std::uint64_t(rd()) << 32) ^ rd() ^ std::uint64_t(::getpid()));
    name_ = nameOf(1 + gen() % ((1ULL << 62) - 1));
}

bool LifeLock::take()
{
    if (held_)
        return true;
    if (fd_ < 0)
        fd_ = ::open(QFile::encodeName(file_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return false;
    std::random_device rd;
    std::mt19937_64 gen((std::uint64_t(rd()) << 32) ^ rd() ^ std::uint64_t(::getpid()));
    for (int tries = 0; tries < 16 && !held_; ++tries) {
        // The remainder is at most 2^62 - 2, so the place is from 1 to 2^62 - 1, the range
        // lifePlace accepts.
        const unsigned long long place = 1 + gen() % ((1ULL << 62) - 1);
        struct flock l = byteAt(place, F_WRLCK);
        if (::fcntl(fd_, F_OFD_SETLK, &l) == 0) {
            name_ = nameOf(place);
            held_ = true;
        }
    }
    return held_;
}

void LifeLock::retake()
{
    const unsigned long long place = lifePlace(name_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::open(QFile::encodeName(file_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = false;
    struct flock l = byteAt(place, F_WRLCK);
    if (fd_ >= 0 && place && ::fcntl(fd_, F_OFD_SETLK, &l) == 0)
        held_ = true;
    else
        take();
}

LifeLock::~LifeLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool LifeLock::alive(std::string_view name) const
{
    // Asked first because a lock never conflicts with its own open file description: F_OFD_GETLK
    // would report this life's byte as free.
    if (name == name_)
        return true;
    const unsigned long long place = lifePlace(name);
    if (!place)
        return false;
    if (fd_ < 0)
        return true;
    struct flock l = byteAt(place, F_WRLCK);
    if (::fcntl(fd_, F_OFD_GETLK, &l) != 0)
        return true; // cannot tell: a claim that may be alive is left alone
    return l.l_type != F_UNLCK;
}

} // namespace state
