// How much room a problem's LU factor is given. The problem keeps this record across
// factorisations, so that a factor built again (after a change, in a later run, for the
// dependent-row search of presolve or a basis condition estimate) starts with the room the
// last one needed: the factorisation grows the file multipliers when its files run short and
// cuts both to 1.1 once when memory runs out; the updates grow the spare U room and the row
// multiplier; the eta room follows the eta file.
#pragma once

struct FactorSizing {
    double rfile_mult;    // working row-file multiplier (in and out of a factorisation)
    double cfile_mult;    // working column-file multiplier (in and out)
    int eta_entry_room;   // entries reserved for the update etas
    int u_spare_room;     // spare entries of the U column file for updates
};
