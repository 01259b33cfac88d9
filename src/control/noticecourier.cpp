#include "control/noticecourier.h"

#include "control/serverlink.h"
#include "link/messages.h"
#include "util/steppoint.h"

namespace control {

NoticeCourier::NoticeCourier(ServerLink &link, QString folder, QObject *parent)
    : QObject(parent), link_(link), store_(std::move(folder))
{
    // Notices of patients stored while the link was down (or before a restart), in order, each once.
    connect(&link_, &ServerLink::connected, this, &NoticeCourier::sendWaiting);
    // Handed over but perhaps never written: they stay owed for the next link.
    connect(&link_, &ServerLink::disconnected, this, [this] { handed_.clear(); });
    connect(&link_, &ServerLink::written, this, &NoticeCourier::written);
}

void NoticeCourier::owe(const std::string &deploymentNumber)
{
    if (store_.keep(deploymentNumber))
        Q_EMIT dropped(store_.count());
}

void NoticeCourier::adopt(const QString &file)
{
    if (store_.adopt(file))
        Q_EMIT dropped(store_.count());
}

void NoticeCourier::sendWaiting()
{
    if (!link_.active())
        return;
    for (const QString &file : store_.files()) {
        if (handed_.contains(file))
            continue;
        const std::optional<std::string> number = store_.read(file);
        if (!number) {
            store_.remove(file); // not a notice of ours
            continue;
        }
        util::step("notice.send");
        if (!link_.send(srvlink::patientNotice(*number)))
            break;
        handed_ << file;
    }
    link_.flush();
    written();
}

void NoticeCourier::written()
{
    // Gone from the disk once the socket has written all of them out.
    if (handed_.isEmpty() || !link_.allWritten())
        return;
    for (const QString &file : std::exchange(handed_, {})) {
        util::step("notice.remove");
        store_.remove(file);
    }
}

} // namespace control
