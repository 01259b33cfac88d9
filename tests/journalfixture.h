#pragma once
// What a window's journal holds, as the tests look at it.
#include "app/mainwindow.h"
#include "state/journal.h"

#include <vector>

// The patients waiting to be stored, oldest first, with their values and noted rows.
inline std::vector<state::Patient> keptPatients(Tmain &w)
{
    std::vector<state::Patient> out;
    for (state::Patient &p : w.client().journal.patients())
        if (p.waiting())
            out.push_back(std::move(p));
    return out;
}

inline int setAsidePatients(Tmain &w) { return w.client().journal.setAsideCount(); }
