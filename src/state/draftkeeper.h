#pragma once
// Keeps what is typed into the mask as the draft in the station's journal, so
// that a crash loses nothing: written at most a second after a change and
// whenever a field is left, gone with the patient's transition that empties
// the mask (stored, kept, set aside, "Neu"), and put back at the next start.
#include "mask/fieldvalues.h"
#include "mask/host.h"
#include "state/journal.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace state {

class DraftKeeper : public QObject {
    Q_OBJECT
public:
    DraftKeeper(mask::Host &host, const mask::Tables &tables, Journal &journal, QObject *parent = nullptr);

    // Puts back a draft of this mask that holds something typed and
    // returns what to tell the user (empty when there was nothing). A draft of
    // another mask is set aside in the journal, never applied and never deleted.
    QString restore();
    // Whether restore() put values back into the mask.
    bool restoredValues() const { return restored_; }
    // Follows the changes of every named field from now on.
    void watch();
    // Forgets pending changes: the journal's transition that emptied the mask
    // took the draft with it.
    void forget();
    // Writes pending changes now. A write the journal refuses (disk full) is
    // logged; the previous draft stays and the next change tries again.
    void flush();
    // Nothing typed in the mask now (as built, or as reset).
    bool maskUntouched() const;

private:
    void changed();
    // Nothing typed: the values the mask was built with, or those of a reset.
    bool untouched(const mask::FieldValues &values) const;
    void write();
    // The values as they go into the draft: date fields as leaving them would leave them.
    mask::FieldValues expanded(mask::FieldValues values) const;
    bool eventFilter(QObject *o, QEvent *e) override;

    mask::Host &host_;
    const mask::Tables &tables_;
    Journal &journal_;
    mask::FieldValues initial_;
    std::string fingerprint_; // the mask does not change after it is built
    QTimer timer_;
    bool dirty_ = false;
    bool restored_ = false;
};

} // namespace state
