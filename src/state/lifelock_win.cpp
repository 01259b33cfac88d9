/*
 * Holds a life as an exclusive lock on one byte of the side file, through a handle that stays open
 * as long as the lock is needed. The constructor makes up a name without opening anything; take()
 * then locks a random byte and names the life after it, and retake() moves to the file now at the
 * path, keeping the byte if it can. alive() has no query to rely on: it tries to lock the other
 * life's byte and reads a refusal as a sign of life.
 */
#include "state/lifelock.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <windows.h>

namespace state {

namespace {
std::string nameOf(unsigned long long place)
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "L%016llx", place);
    return buf;
}

OVERLAPPED at(unsigned long long place)
{
    OVERLAPPED o{};
    // The offset goes in as two halves: place 0x100000002 gives Offset 2 and OffsetHigh 1.
    o.Offset = DWORD(place & 0xffffffffULL);
    o.OffsetHigh = DWORD(place >> 32);
    return o;
}
} // namespace

LifeLock::LifeLock(QString file) : file_(std::move(file))
{
    std::random_device rd;
    std::mt19937_64 gen((std::uint64_t(rd()) << 32) ^ rd() ^ std::uint64_t(GetCurrentProcessId()));
    name_ = nameOf(1 + gen() % ((1ULL << 62) - 1));
}

bool LifeLock::take()
{
    if (held_)
        return true;
    if (!handle_) {
        HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(file_.utf16()), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // A failed open is stored as null, so that the null checks here, in alive() and in the
        // destructor cover it.
        handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }
    if (!handle_)
        return false;
    std::random_device rd;
    std::mt19937_64 gen((std::uint64_t(rd()) << 32) ^ rd() ^ std::uint64_t(GetCurrentProcessId()));
    for (int tries = 0; tries < 16 && !held_; ++tries) {
        const unsigned long long place = 1 + gen() % ((1ULL << 62) - 1);
        OVERLAPPED o = at(place);
        // Without LOCKFILE_FAIL_IMMEDIATELY the call would wait for the byte's holder to end; this
        // way a taken byte just leads to another draw, 16 at most.
        if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
            name_ = nameOf(place);
            held_ = true;
        }
    }
    return held_;
}

void LifeLock::retake()
{
    const unsigned long long place = lifePlace(name_);
    // Closing drops the lock on the old file, so held_ has to be earned again below.
    if (handle_)
        CloseHandle(handle_);
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(file_.utf16()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    held_ = false;
    OVERLAPPED o = at(place);
    if (handle_ && place && LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o))
        held_ = true;
    else
        take();
}

LifeLock::~LifeLock()
{
    if (handle_)
        CloseHandle(handle_);
}

bool LifeLock::alive(std::string_view name) const
{
    if (name == name_)
        return true;
    const unsigned long long place = lifePlace(name);
    if (!place)
        return false;
    if (!handle_)
        return true;
    // Taken at once: nobody holds it. Given back at once.
    OVERLAPPED o = at(place);
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
        OVERLAPPED u = at(place);
        // The range has to match the locked one exactly: the same offset, one byte long.
        UnlockFileEx(handle_, 0, 1, 0, &u);
        return false;
    }
    return true;
}

} // namespace state
