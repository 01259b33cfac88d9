#pragma once
// The durable steps of a patient's way from "Speichern" to the server's notice:
// every write, rename and removal of its record, every statement and commit of
// its row and every frame of its notice is preceded by a step point. In normal
// operation a step point does nothing. A crash test arms one through the
// environment and ends the process there, or holds the step until a request's
// deadline has given it up, to prove that a restart from what is on disk
// stores the patient once and sends its notice once:
//
//   ROZ_STEP_END=NAME        the process ends (as if killed) when NAME is reached
//   ROZ_STEP_HOLD=NAME       NAME waits ROZ_STEP_HOLD_MS (default 6000) the first time
//   ROZ_STEP_TRACE=1         every step reached is written to standard error
//
// Names are literal strings at the call: the test reads the list of steps from
// the sources, so that a new step cannot be left out of it.
#include <string>

namespace util {

void step(const char *name);

// Ends the process (as if killed) the `occurrence`-th time `name` is reached
// from now on, as ROZ_STEP_END does for the first time. For a process that is
// told where to end while it runs (the simulated station).
void endAt(const std::string &name, int occurrence);
// Runs right before the process ends at a step (a test that ends it as a power
// cut would, not as a kill: what was not synced is put back first). Null: none.
void atEnd(void (*beforeEnd)());

} // namespace util
