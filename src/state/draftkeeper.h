#pragma once
// Keeps what is typed into the mask in a draft file, so that a crash or a power
// cut loses nothing: written at most a second after a change and whenever a
// field is left, removed once the record is stored or the mask is reset, and
// put back at the next start.
#include "mask/fieldvalues.h"
#include "mask/host.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace state {

class DraftKeeper : public QObject {
    Q_OBJECT
public:
    DraftKeeper(mask::Host &host, const mask::Tables &tables, QString path, QObject *parent = nullptr);

    // Puts back a draft of this mask that holds something typed and
    // returns what to tell the user (empty when there was nothing). A draft of
    // another mask is moved aside, never applied and never deleted.
    QString restore();
    // Whether restore() put values back into the mask.
    bool restoredValues() const { return restored_; }
    // Follows the changes of every named field from now on.
    void watch();
    // Removes the draft and forgets pending changes (the record is stored or
    // reset). A draft that cannot be removed is overwritten with a mark that
    // it is done, so that it never comes back as unsaved; false when neither worked.
    bool discard();
    // Writes pending changes now.
    void flush();

    QString path() const { return path_; }

private:
    void changed();
    // Nothing typed: the values the mask was built with, or those of a reset.
    bool untouched(const mask::FieldValues &values) const;
    void write();
    QString setAside(const QString &savedAt);
    // The values as they go into the draft: date fields as leaving them would leave them.
    mask::FieldValues expanded(mask::FieldValues values) const;
    bool eventFilter(QObject *o, QEvent *e) override;

    mask::Host &host_;
    const mask::Tables &tables_;
    QString path_;
    mask::FieldValues initial_;
    std::string fingerprint_; // the mask does not change after it is built
    QTimer timer_;
    bool dirty_ = false;
    bool restored_ = false;
};

} // namespace state
