#pragma once
#include "mask/host.h"

#include <cstddef>
#include <string>
#include <string_view>

class QWidget;

namespace mask {

// What a checking tool learns while the builder runs; the builder does the same
// with or without one, except that with one a refused name need not stop it.
class BuildObserver {
public:
    virtual ~BuildObserver() = default;
    // The control tag number `tag` acts on: the one made for it, or for an
    // unrecognised tag the latest one (nullptr: none yet).
    virtual void control(std::size_t tag, QWidget *c, bool made) = 0;
    enum class ParentMiss { NotFound, NotWindowed, Itself };
    // A "parent" that was not taken; `stays` is where the control stays.
    virtual void parentIgnored(std::size_t tag, ParentMiss why, QWidget *stays) = 0;
    // A refused "name". True goes on as if the name were valid.
    virtual bool nameRefused(std::size_t tag, const std::string &message) = 0;
};

// Builds the mask described by `text` on `host`: one control per recognised
// tag, one row per tag in each table. Throws util::Error when a "name" is
// refused; what was built up to that tag stays.
void decodecompos(std::string_view text, Host &owner, Host &host, Tables &tables,
                  BuildObserver *observer = nullptr);

} // namespace mask
