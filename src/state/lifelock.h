#pragma once
// A process's life on a journal, as a lock that the system holds for it while
// it runs and lets go of the moment it ends, however it ends (a kill, a crash,
// a power cut): a byte of the journal's side file "-lives", at a place of its
// own. A claim on a patient or a notice names the life that made it and holds
// exactly while that life's lock is held. No clock is involved: a clock
// stepped by the system, a suspended laptop, a slow link or a slow machine
// never let a second process take what a live one is doing; a process that
// died leaves nothing that blocks the next one.
//
// The lock is the open file's own (Linux: an open file description lock;
// Windows: the handle's byte-range lock), so two journals of one process are
// two lives, as two processes are.
#include <QString>
#include <string>
#include <string_view>

namespace state {

class LifeLock {
public:
    // A life whose lock is in `file`; take() takes it.
    explicit LifeLock(QString file);
    ~LifeLock();
    LifeLock(const LifeLock &) = delete;
    LifeLock &operator=(const LifeLock &) = delete;

    // Takes a place of its own in the file (made owner-only when new), unless
    // it holds one already. False when the file cannot be opened or locked (the
    // folder is not there yet, or refuses): tried again at the next call.
    bool take();
    // The file was removed or replaced: the same place is taken in the file now
    // at its path, so that this life's claims hold for the processes that open
    // it from now on (another place, should that one be taken).
    void retake();
    // The life's name, as claims spell it (held or not, no other life's).
    const std::string &name() const { return name_; }
    bool held() const { return held_; }
    // Whether the life of that name is alive: this one, or another whose lock
    // is held. A name no life could have is not alive; while this life cannot
    // look (its file is not open), every other one is taken for alive, so that
    // nothing another process may still be doing is done twice.
    bool alive(std::string_view name) const;

private:
    QString file_;
    std::string name_;
    bool held_ = false;
#ifdef _WIN32
    void *handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// The place a life's name stands for (0: not a life's name).
unsigned long long lifePlace(std::string_view name);

} // namespace state
