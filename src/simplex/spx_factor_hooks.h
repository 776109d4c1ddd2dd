// What the refactorisation drivers ask of the simplex states before each refactorisation.
#pragma once

struct Problem;

// Clears the temporary exclusion marks (33) of columns (simplex work column flags) and of
// rows (dual simplex state), so that a fresh factor starts with every line priced again.
void spx_clear_temp_excluded(Problem *lp);
