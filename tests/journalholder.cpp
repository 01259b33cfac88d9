// Another process on a journal, for the tests of claims: it takes a claim and
// holds it until it is killed (or its standard input closes).
//   journalholder FILE patient             claims the next waiting patient: "claimed N"
//   journalholder FILE notice DEP ROW      stores a patient of its own (row ROW of deployment
//                                          DEP) and claims its notice: "claimed N"
// "none" when there was nothing to claim; "failed TEXT" when the journal refused.
#include "state/journal.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    state::JournalOptions o;
    o.station = "holder";
    state::Journal j(QString::fromLocal8Bit(argv[1]), o);
    const std::string what = argv[2];
    try {
        std::int64_t claimed = 0;
        if (what == "patient") {
            if (const std::optional<state::Patient> p = j.claimNext())
                claimed = p->number;
        } else if (what == "notice" && argc == 5) {
            state::Patient p = j.press(argv[3], {{"NAME", "gehalten"}}, {});
            j.noteRow(p, {argv[4], {}, {{argv[3], {{"NAME", "gehalten"}}}}});
            j.stored(p, argv[4]);
            for (const state::Notice &n : j.claimNotices())
                if (n.patient == p.number)
                    claimed = n.patient;
        } else {
            return 2;
        }
        std::printf(claimed ? "claimed %lld\n" : "none\n", static_cast<long long>(claimed));
    } catch (const std::exception &e) {
        std::printf("failed %s\n", e.what());
    }
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    // Ending normally gives the claims back; only a kill leaves them behind.
    return 0;
}
