#pragma once
// The steps of tst_simulation's station life: what a clerk does and what goes
// wrong, each one Action; a seed's sequence of them (generate), the words a
// run's log says for each (describe), and a sequence written as text, as the
// named sequences and ROZ_SIM_SEQUENCE give it (parseSteps). Pure code:
// nothing here runs a process or checks anything.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Action {
    enum Kind {
        Type, Edit, Save, Fresh, Drain, DbDown, DbUp, DbSilent, LoseAnswer, DiskFault, DiskHeal, Kill, Close,
        SamePid, MaskChange, LinkDrop, Blackhole, Second, PowerCut, ClockStep, Damage, Vanish,
        Correct, Meddle, Remove
    } kind;
    int a = 0, b = 0;
    std::string word;
};

std::string describe(const Action &x);

// `n` steps, the same for the same seed.
std::vector<Action> generate(std::uint64_t seed, int n);

// A sequence written as the shrinker prints it, one step per ";":
//   type DEP | edit name|dep | save yes|no | fresh | drain | db down|up|silent|lose |
//   disk full|ioerr|torn|sync AFTER TIMES | disk heal | kill STEP PASS | close | samepid |
//   mask | link drop | blackhole on|off | second | cut STEP PASS | clock MINUTES | damage | vanish |
//   correct K [yes|no] | meddle K | remove K
std::vector<Action> parseSteps(const std::string &text);

} // namespace sim
