#pragma once
// The connection test's report and the steps it runs on this machine alone
// (settings, mask, journal); the steps over the network are in diagnose.cpp.
#include "app/console.h"
#include "app/locations.h"
#include "link/messages.h"
#include "mask/checker.h"
#include "ui/qtext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace app::diagnose {

// One line per step: status, step, what was found, the time it took; beneath
// it what the step lists, and for a failure what to check. As text the lines
// go out as the steps run (a slow step is seen waiting); as JSON all at the end.
class Report {
public:
    Report(std::FILE *out, bool json) : out_(out), json_(json) {}
    void start() { clock_.start(); }
    void ok(const QString &step, const QString &what) { line(true, step, what); }
    void fail(const QString &step, const QString &why, const QString &hint = {}) {
        line(false, step, why);
        if (!hint.isEmpty())
            this->hint(hint);
    }
    // A line beneath the last step.
    void detail(const QString &text, QJsonObject data = {}) {
        data.insert(QStringLiteral("text"), text);
        details_.append(data);
        if (!json_)
            print(QStringLiteral("       ") + text + QLatin1Char('\n'));
    }
    // What to check, beneath the last (failed) step.
    void hint(const QString &text) {
        if (!steps_.isEmpty()) {
            QJsonObject last = steps_.last().toObject();
            last.insert(QStringLiteral("hint"), text);
            steps_.replace(steps_.size() - 1, last);
        }
        if (!json_)
            print(QStringLiteral("       Hinweis: ") + text + QLatin1Char('\n'));
    }
    void notRun(const QString &step) { notRun_ << step; }
    void section(const char *name, const QJsonArray &items) { sections_.insert(QLatin1StringView(name), items); }
    void print(const QString &text) { printText(out_, text); }
    void header(const QString &text) {
        header_ = text;
        if (!json_)
            print(text + QLatin1Char('\n'));
    }
    int finish() {
        flushDetails();
        QString summary;
        if (failed_.isEmpty())
            summary = QStringLiteral("Ergebnis: alle %1 Schritte OK").arg(steps_.size());
        else
            summary =
                QStringLiteral("Ergebnis: FEHLER bei %1").arg(failed_.join(QStringLiteral(", ")));
        if (!notRun_.isEmpty())
            summary +=
                QStringLiteral("; nicht gepr\u00fcft: ") + notRun_.join(QStringLiteral(", "));
        if (json_) {
            QJsonObject o = sections_;
            o.insert(QStringLiteral("title"), header_);
            o.insert(QStringLiteral("steps"), steps_);
            o.insert(QStringLiteral("notChecked"), QJsonArray::fromStringList(notRun_));
            o.insert(QStringLiteral("ok"), failed_.isEmpty());
            o.insert(QStringLiteral("summary"), summary);
            print(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)));
        } else {
            print(summary + QLatin1Char('\n'));
        }
        return failed_.isEmpty() ? 0 : 1;
    }

private:
    void flushDetails() {
        if (steps_.isEmpty() || details_.isEmpty())
            return;
        QJsonObject last = steps_.last().toObject();
        last.insert(QStringLiteral("details"), details_);
        steps_.replace(steps_.size() - 1, last);
        details_ = {};
    }
    void line(bool good, const QString &step, const QString &what) {
        flushDetails();
        if (!good)
            failed_ << step;
        const qint64 ms = clock_.elapsed();
        steps_.append(QJsonObject{{QStringLiteral("step"), step},
                                  {QStringLiteral("ok"), good},
                                  {QStringLiteral("text"), what},
                                  {QStringLiteral("ms"), ms}});
        if (!json_)
            print(QStringLiteral("%1 %2: %3 (%4 ms)\n")
                      .arg(good ? QStringLiteral("OK    ") : QStringLiteral("FEHLER"), step, what)
                      .arg(ms));
    }
    std::FILE *out_;
    bool json_;
    QElapsedTimer clock_;
    QString header_;
    QJsonArray steps_, details_;
    QJsonObject sections_;
    QStringList failed_, notRun_;
};

inline QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

struct Server {
    QString host = QStringLiteral("localhost");
    int port = 2200;
    std::uint8_t key = srvlink::defaultPasswordKey;
    std::string wireCrypt = "Enabled"; // [Database] WireCrypt, as the client attaches
};

inline QString whereFrom(const QString &file, int line) {
    return file.isEmpty() ? QStringLiteral("Standard")
                          : QStringLiteral("%1, Zeile %2").arg(native(file)).arg(line);
}

// The settings as the client reads them; nothing when the server cannot be tried.
std::optional<Server> settingsStep(Report &r, const Locations &l);
// Each finding beneath its step, as --check-mask prints it (without the file's name).
void listFindings(Report &r, const QString &file, const mask::MaskSource &src, std::vector<mask::Finding> findings,
                  const char *section);
std::optional<mask::MaskSource> maskStep(Report &r, const Locations &l);
// The journal: what waits, what was set aside, a damaged file, the draft.
void localSteps(Report &r, const Locations &l);

} // namespace app::diagnose
