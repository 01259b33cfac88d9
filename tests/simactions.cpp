// What tst_simulation's steps are and how they are made: the weights a seed's
// random walk draws each kind of step with, the faults and kill points it
// picks from, the words of each step in a run's log, and the reader of a
// sequence written as text. No process, database or check here.
#include "simactions.h"

#include <QtGlobal>
#include <cstdlib>
#include <iterator>
#include <random>
#include <sstream>

namespace sim {

namespace {
// generate draws from this list with a literal pick(4), so a word added here is not drawn until
// that number grows too.
const char *const diskFaults[] = {"full", "ioerr", "torn", "sync"};
// Where a kill may come: every transition of the journal and every step of the row and the notice.
const char *const killSteps[] = {"journal.note", "journal.stored", "journal.keep", "journal.fresh",
                                 "journal.claim", "journal.release", "journal.checked",
                                 "journal.notices.left", "journal.draft", "row.insert", "row.reuse", "row.values",
                                 "row.commit", "row.committed", "notice.send", "notice.arrived"};
} // namespace

// What a and b mean depends on the kind, so the cases here must agree with what generate and
// parseSteps fill in. The text is for the log only: parseSteps does not read it back.
std::string describe(const Action &x)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can name a
    // kind that was added without its words.
    switch (x.kind) {
    case Action::Type: return "type a new patient (deployment " + std::to_string(x.a) + ")";
    case Action::Edit: return x.a ? "edit the deployment" : "edit the name";
    case Action::Save: return std::string("save, answer ") + (x.a ? "Ja" : "Nein");
    case Action::Fresh: return "Neu";
    case Action::Drain: return "store what waits";
    case Action::DbDown: return "database refuses";
    case Action::DbUp: return "database back";
    case Action::DbSilent: return "database silent";
    case Action::LoseAnswer: return "the next commit's answer lost";
    case Action::DiskFault:
        // A negative b means the fault stays: a = 2, b = -1 and the word "full" give "journal
        // disk: full after 2 writes, for good".
        return std::string("journal disk: ") + x.word + " after " + std::to_string(x.a) + " writes, " +
               (x.b < 0 ? std::string("for good") : std::to_string(x.b) + " times");
    case Action::DiskHeal: return "journal disk healed";
    case Action::Kill: return "kill at " + x.word + " (pass " + std::to_string(x.a) + ")";
    case Action::Close: return "close, start again";
    case Action::SamePid: return "close, start again with the same process number";
    case Action::MaskChange: return "close, start again with the other mask";
    case Action::LinkDrop: return "QAV link dropped";
    case Action::Blackhole: return x.a ? "QAV link: frames never reach the server's host, then it drops" : "QAV link heals";
    case Action::Second: return "a second process stores what waits";
    case Action::PowerCut: return "power cut at " + x.word + " (pass " + std::to_string(x.a) + ")";
    case Action::ClockStep:
        // The sign goes into the word, so the number is printed without it: -60 reads "the clock
        // stepped back 60 min".
        return std::string("the clock stepped ") + (x.a > 0 ? "forward " : "back ") + std::to_string(std::abs(x.a)) + " min";
    case Action::Damage: return "close, the journal damaged, start again";
    case Action::Vanish: return "the data folder removed";
    case Action::Correct:
        return "open stored patient " + std::to_string(x.a) + " as a correction, a new name typed" +
               (x.b == 1 ? ", save, answer Ja" : x.b == 2 ? ", save, answer Nein" : "");
    case Action::Meddle: return "another station renames stored patient " + std::to_string(x.a);
    case Action::Remove: return "another station deletes stored patient " + std::to_string(x.a);
    }
    return "?";
}

// Everything is drawn from one engine in a fixed order, so a seed gives its sequence again.
// Adding, removing or reordering a draw, or changing a weight or the length of a list, gives old
// seeds other sequences.
std::vector<Action> generate(std::uint64_t seed, int n)
{
    // The multiplier is odd, so the product may wrap at 64 bits without two seeds falling
    // together; seed 0 starts the engine at 1.
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 1);
    // Gives 0 to k - 1; k must be above 0. The plain modulo, unlike std::uniform_int_distribution,
    // gives the same numbers with every standard library.
    auto pick = [&](int k) { return int(rng() % std::uint64_t(k)); };
    struct Weight {
        Action::Kind kind;
        int weight;
    };
    // The weights are relative and add up to 124, so a step is a Save in 32 of 124 draws. A kind
    // left out of this table would not be drawn at all.
    const Weight weights[] = {{Action::Type, 14},     {Action::Edit, 5},      {Action::Save, 32},   {Action::Fresh, 3},
                              {Action::Drain, 6},     {Action::DbDown, 3},    {Action::DbUp, 6},    {Action::DbSilent, 1},
                              {Action::LoseAnswer, 5}, {Action::DiskFault, 4}, {Action::DiskHeal, 4}, {Action::Kill, 7},
                              {Action::Close, 3},     {Action::SamePid, 1},   {Action::MaskChange, 2}, {Action::LinkDrop, 2},
                              {Action::Blackhole, 2}, {Action::Second, 2},  {Action::PowerCut, 5},
                              {Action::ClockStep, 2}, {Action::Damage, 1}, {Action::Vanish, 1},
                              {Action::Correct, 10},  {Action::Meddle, 2}, {Action::Remove, 1}};
    int total = 0;
    for (const Weight &w : weights)
        total += w.weight;
    std::vector<Action> out;
    for (int i = 0; i < n; ++i) {
        int r = pick(total);
        Action::Kind kind = Action::Type;
        // Each weight is a stretch of 0 to total - 1, and r is reduced until it falls inside one:
        // 20 passes Type (20 - 14 = 6) and Edit (6 - 5 = 1) and lands in Save, as 1 < 32. As r is
        // below the total, some stretch is always hit.
        for (const Weight &w : weights) {
            if (r < w.weight) {
                kind = w.kind;
                break;
            }
            r -= w.weight;
        }
        // Kinds without a case below keep a and b at 0 and an empty word.
        Action x{kind, 0, 0, {}};
        switch (kind) {
        case Action::Type: x.a = pick(4); break;
        case Action::Edit: x.a = pick(2); break;
        case Action::Save: x.a = pick(10) < 7; break;
        case Action::DiskFault:
            x.word = diskFaults[pick(4)];
            x.a = pick(4);
            // One fault in five stays for good; the others last one to three times.
            x.b = pick(5) == 0 ? -1 : 1 + pick(3);
            break;
        case Action::Kill:
        case Action::PowerCut:
            // The bound follows the array, so a new kill point is drawn without a change here.
            x.word = killSteps[pick(int(std::size(killSteps)))];
            x.a = 1 + pick(2);
            break;
        case Action::ClockStep: {
            // An hour back or a day forward, or minutes either way.
            const int steps[] = {-60, -5, 5, 24 * 60};
            x.a = steps[pick(4)];
            break;
        }
        case Action::Blackhole: x.a = pick(2); break;
        case Action::Correct: // and then saved ("Ja" or "Nein") or left in the mask
            // The number of stored patients is not known here, so a wide number is drawn and
            // fitted to them when the step is made.
            x.a = pick(1000);
            x.b = pick(3);
            break;
        case Action::Meddle:
        case Action::Remove: x.a = pick(1000); break; // which of the stored ones, modulo their number
        default: break;
        }
        out.push_back(x);
    }
    return out;
}

// Each piece between semicolons gets a stream of its own, so a missing number stays 0 and cannot
// take its value from the next step. Numbers are not checked for range, and words beyond those a
// verb reads are ignored: "type 2; save yes" gives Type with a = 2, then Save with a = 1.
std::vector<Action> parseSteps(const std::string &text)
{
    std::vector<Action> out;
    std::istringstream all(text);
    std::string one;
    while (std::getline(all, one, ';')) {
        std::istringstream in(one);
        std::string verb, arg;
        in >> verb;
        // Two semicolons in a row, or blanks after the last one, make a piece without a verb.
        if (verb.empty())
            continue;
        Action x{Action::Type, 0, 0, {}};
        if (verb == "type") {
            in >> x.a;
        } else if (verb == "edit") {
            in >> arg;
            x = {Action::Edit, arg == "dep", 0, {}};
        } else if (verb == "save") {
            in >> arg;
            x = {Action::Save, arg == "yes", 0, {}};
        } else if (verb == "fresh") {
            x.kind = Action::Fresh;
        } else if (verb == "drain") {
            x.kind = Action::Drain;
        } else if (verb == "db") {
            in >> arg;
            x.kind = arg == "down" ? Action::DbDown : arg == "up" ? Action::DbUp : arg == "silent" ? Action::DbSilent
                                                                                                  : Action::LoseAnswer;
        } else if (verb == "disk") {
            in >> x.word;
            // "heal" stands where a fault's name would, so the word is read first and the whole
            // Action replaced, which also empties the word again.
            if (x.word == "heal")
                x = {Action::DiskHeal, 0, 0, {}};
            else {
                x.kind = Action::DiskFault;
                in >> x.a >> x.b;
            }
        } else if (verb == "kill") {
            x.kind = Action::Kill;
            in >> x.word >> x.a;
        } else if (verb == "close") {
            x.kind = Action::Close;
        } else if (verb == "samepid") {
            x.kind = Action::SamePid;
        } else if (verb == "mask") {
            x.kind = Action::MaskChange;
        } else if (verb == "link") {
            x.kind = Action::LinkDrop;
        } else if (verb == "blackhole") {
            in >> arg;
            x = {Action::Blackhole, arg == "on", 0, {}};
        } else if (verb == "second") {
            x.kind = Action::Second;
        } else if (verb == "cut") {
            x.kind = Action::PowerCut;
            in >> x.word >> x.a;
        } else if (verb == "clock") {
            x.kind = Action::ClockStep;
            in >> x.a;
        } else if (verb == "damage") {
            x.kind = Action::Damage;
        } else if (verb == "vanish") {
            x.kind = Action::Vanish;
        } else if (verb == "correct" || verb == "meddle" || verb == "remove") {
            x.kind = verb == "correct" ? Action::Correct : verb == "meddle" ? Action::Meddle : Action::Remove;
            in >> x.a >> arg;
            // Only "correct" has a use for the third word; without one b is 0, and the patient
            // stays open in the mask.
            x.b = arg == "yes" ? 1 : arg == "no" ? 2 : 0;
        } else {
            // qFatal ends the process, so a mistyped step cannot quietly turn into a different
            // sequence.
            qFatal("unknown step \"%s\"", one.c_str());
        }
        out.push_back(x);
    }
    return out;
}

} // namespace sim
