#pragma once
// The connection test for administrators (--diagnose, "Verbindungstest"): the
// path a workstation needs, step by step, one line per step with OK or FEHLER,
// the reason and the time taken. It stores nothing and sends the QAV server only
// what the client sends at connecting; the database password is never printed.
#include "app/locations.h"

#include <cstdio>

namespace app {

struct DiagnoseOptions {
    int connectWaitMs = 10000; // the QAV server's connect
    int configWaitMs = 10000;  // KONFIG|DBPATH and KONFIG|DBACCOUNT after it
    int attachSeconds = 10;    // the database's attach
    bool json = false;         // one JSON document (UTF-8) instead of lines
};

// Runs every step it can and prints it to `out`. 0 when every step is OK, 1
// when one failed.
int diagnosetool(const Locations &locations, std::FILE *out, const DiagnoseOptions &options = {});

} // namespace app
