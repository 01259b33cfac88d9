// Run::step: each step of a sequence taken to the station, the database, the
// simulator or the files, and the model (Patient) kept as the station's
// answers say; a patient shown as stored or kept is looked up in the journal
// at once. With the few helpers only the steps use: the stored patient a step
// picks, its row, and typing a patient into the mask.
#include "simrun.h"

#include "dbfixture.h"
#include "qavsimprocess.h"

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <algorithm>

namespace sim {

void Run::step(const Action &x, int i)
{
    log.push_back(std::to_string(i) + ". " + describe(x));
    if (trace)
        qInfo("%s", log.back().c_str());
    switch (x.kind) {
    case Action::Type: {
        // A clerk in a correction (the status bar says so) leaves it with "Neu"
        // for a new patient; a station that died on the way may bring it back.
        for (int n = 0; n < 5 && !current_.empty() && patients_[current_].correcting; ++n) {
            const std::string was = current_;
            if (!send("fresh").isEmpty()) {
                patients_[was].correcting = false;
                current_.clear();
            }
        }
        current_ = "S" + std::to_string(seed_) + "P" + std::to_string(i);
        Patient &p = patients_[current_];
        p.tag = current_;
        p.name = "N" + std::to_string(i);
        p.vorname = "V" + std::to_string(i);
        p.dep = x.a;
        type(p);
        break;
    }
    case Action::Edit: {
        if (current_.empty())
            break;
        Patient &p = patients_[current_];
        if (x.a && !p.correcting)
            p.dep = (p.dep + 1) % 4;
        else
            p.name += "e"; // a correction stays in its row's deployment
        type(p);
        break;
    }
    case Action::Save: {
        if (current_.empty())
            break;
        const std::string tag = current_;
        const bool correcting = patients_[tag].correcting;
        // A correction's commit may land without its answer: its row may then hold this name.
        if (correcting)
            patients_[tag].mayHold.insert(patients_[tag].name);
        const QStringList said = send(x.a ? "save yes" : "save no");
        for (const QString &l : said) {
            const bool saved = l.startsWith(QLatin1String("saved "));
            const bool kept = l.startsWith(QLatin1String("kept "));
            if (l.startsWith(QLatin1String("aside "))) {
                current_.clear();
                patients_[tag].correcting = patients_[tag].correctionOpen = false;
            }
            if (!saved && !kept)
                continue;
            Patient &p = patients_[tag];
            if (correcting) {
                // The row's other values stay as they were stored.
                if (kept) {
                    p.keptCorrectionOver = p.cName;
                    if (p.changedSinceOpened)
                        p.mayHold.insert(p.cName);
                }
                p.cName = p.name;
                p.correcting = false;
                // Ended for certain once the journal holds it so; a "stored" the
                // disk refused goes with the process, and the start brings the
                // correction back with its draft.
                const auto [stage, station] = journalOf(l.section(QLatin1Char(' '), 1).toLongLong());
                p.correctionOpen = !(stage == "done" || stage == "notice owed" ||
                                     (kept && (stage == "to store" || stage == "row noted") && station.empty()));
                current_.clear();
                continue;
            }
            p.mustStore = true;
            p.number = l.section(QLatin1Char(' '), 1).toLongLong();
            p.cName = p.name;
            p.cVorname = p.vorname;
            p.cDep = p.dep;
            p.cMask = mask_;
            p.kept = kept;
            current_.clear();
            // Shown as stored or kept: the journal must hold it.
            const auto [stage, station] = journalOf(l.section(QLatin1Char(' '), 1).toLongLong());
            const bool held = saved ? (stage == "row noted" || stage == "notice owed" || stage == "done")
                                    : ((stage == "to store" || stage == "row noted") && station.empty());
            if (!held)
                violations_ << QStringLiteral("%1 was shown as %2, but the journal holds it as \"%3\"")
                                   .arg(QString::fromStdString(tag), saved ? QStringLiteral("stored") : QStringLiteral("kept"),
                                        QString::fromStdString(stage));
        }
        break;
    }
    case Action::Fresh:
        send("fresh");
        if (!current_.empty())
            patients_[current_].correcting = false;
        current_.clear();
        break;
    case Action::Correct: {
        // A stored patient of this mask that the journal has stored; the
        // clerk empties the mask first ("Neu").
        if (dbDown_ || dbSilent_)
            break;
        const std::string tag = storedOne(x.a, true);
        if (tag.empty())
            break;
        if (!current_.empty())
            step(Action{Action::Fresh, 0, 0, {}}, i);
        Patient &p = patients_[tag];
        const std::string id = rowIdOf(tag);
        if (id.empty())
            break;
        const std::string name = "C" + std::to_string(i);
        const QStringList said = send("correct " + id + " " + name);
        if (said.filter(QStringLiteral("correcting ")).isEmpty())
            break;
        current_ = tag;
        p.correcting = p.correctionOpen = true;
        p.changedSinceOpened = false;
        p.name = name;
        p.vorname = p.cVorname;
        p.dep = p.cDep;
        if (x.b)
            step(Action{Action::Save, x.b == 1, 0, {}}, i);
        break;
    }
    case Action::Meddle:
    case Action::Remove: {
        const std::string tag = storedOne(x.a, false);
        if (tag.empty())
            break;
        Patient &p = patients_[tag];
        const std::string sql = x.kind == Action::Meddle
                                    ? "UPDATE PATIENTEN SET NAME = NAME || 'm' WHERE BEMERKUNG = ?"
                                    : "DELETE FROM PATIENTEN WHERE BEMERKUNG = ?";
        // As another station: a row a save holds just now is changed once that save is through.
        bool done = false;
        for (int attempt = 0; attempt < 50 && !done; ++attempt) {
            try {
                const auto c = db_->connect();
                c->execute(sql, {tag});
                done = true;
            } catch (const std::exception &) {
                QTest::qWait(100);
            }
        }
        if (!done) {
            log.push_back("    (the row stayed locked)");
            break;
        }
        if (x.kind == Action::Remove) {
            p.removed = true;
            ++allowance_; // its notice stays counted, its row is gone
        } else {
            const db::ResultSet rs = db_->connect()->query("SELECT NAME FROM PATIENTEN WHERE BEMERKUNG = ?", {tag});
            if (!rs.rows.empty())
                p.cName = rs.rows[0][0].value_or("");
            p.mayHold.clear(); // nothing of a correction lands over another station's change
            p.changedSinceOpened = p.correctionOpen;
        }
        break;
    }
    case Action::Drain:
        send("drain");
        break;
    case Action::DbDown:
        dbDown_ = true;
        send("db down");
        break;
    case Action::DbUp:
        dbDown_ = dbSilent_ = false;
        send("db up");
        break;
    case Action::DbSilent:
        dbSilent_ = true;
        send("db silent");
        break;
    case Action::LoseAnswer:
        send("db lose");
        break;
    case Action::DiskFault:
        diskFault_ = true;
        send("fault " + x.word + " " + std::to_string(x.a) + " " + std::to_string(x.b));
        break;
    case Action::DiskHeal:
        diskFault_ = false;
        send("fault off");
        break;
    case Action::Kill:
        send("arm " + x.word + " " + std::to_string(x.a));
        break;
    case Action::PowerCut:
        send("cut " + x.word + " " + std::to_string(x.a));
        break;
    case Action::ClockStep:
        send("clock " + std::to_string(std::int64_t(x.a) * 60000));
        break;
    case Action::Damage:
        // Closed first, so that nothing writes while the file is broken;
        // the index is what breaks, so every patient still reads.
        closeAndStart(false, [this] { damageIndex(); });
        break;
    case Action::Vanish:
        // Not while the disk refuses every write: then nothing can hold
        // what only the removed file held once the station ends.
        if (diskFault_) {
            log.push_back("    (not while the journal's disk refuses writes)");
            break;
        }
        QDir(dataDir_).removeRecursively();
        send("state"); // the station uses its journal, which notices
        break;
    case Action::Close:
    case Action::SamePid:
        closeAndStart(x.kind == Action::SamePid);
        break;
    case Action::MaskChange:
        mask_ = mask_ == 'A' ? 'B' : 'A';
        // Kept ones, and the mask's own (its draft belongs to the other mask),
        // may now name a column the mask does not: set aside, not stored.
        for (auto &[tag, p] : patients_) {
            if (p.kept || tag == current_)
                p.maybeAside = true;
            if (p.keptCorrectionOver)
                p.mayHold.insert(*p.keptCorrectionOver);
        }
        closeAndStart(false);
        break;
    case Action::LinkDrop:
        sim_->command("abort");
        QTest::qWait(100);
        send("link");
        break;
    case Action::Blackhole:
        if (x.a) {
            blackhole(true);
        } else if (blackhole_) {
            sim_->command("abort"); // its reset reaches the client; nothing sent meanwhile arrived
            QTest::qWait(200);
            blackhole(false);
            send("link");
        }
        break;
    case Action::Second: {
        if (dbDown_ || dbSilent_)
            break;
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(SIMSTATION_PATH), args(true));
        second.waitForFinished(60000);
        const QStringList said = QString::fromUtf8(second.readAllStandardOutput()).split(QLatin1Char('\n'));
        int sent = 0, arrived = 0;
        for (const QString &l : said) {
            if (l == QLatin1String("notice sent"))
                ++sent;
            else if (l.startsWith(QLatin1String("notice arrived ")))
                arrived += l.section(QLatin1Char(' '), 2, 2).toInt();
        }
        allowance_ += std::max(0, sent - arrived);
        break;
    }
    }
}

std::string Run::storedOne(int k, bool ofThisMask)
{
    std::vector<std::string> tags;
    for (const auto &[tag, p] : patients_) {
        if (!p.mustStore || p.removed || p.number <= 0 || tag == current_ || (ofThisMask && p.cMask != mask_))
            continue;
        // Another station's change only once this one is done with it; this
        // station's correction once it is stored (its opening syncs that).
        const std::string stage = journalOf(p.number).first;
        if (stage == "done" || (ofThisMask && stage == "notice owed"))
            tags.push_back(tag);
    }
    return tags.empty() ? std::string() : tags[std::size_t(k) % tags.size()];
}

std::string Run::rowIdOf(const std::string &tag)
{
    const db::ResultSet rs = db_->connect()->query("SELECT ID FROM PATIENTEN WHERE BEMERKUNG = ?", {tag});
    return rs.rows.size() == 1 ? rs.rows[0][0].value_or("") : std::string();
}

void Run::type(const Patient &p)
{
    send("type " + p.tag + " " + p.name + " " + p.vorname + " " + std::to_string(p.dep));
}

} // namespace sim
