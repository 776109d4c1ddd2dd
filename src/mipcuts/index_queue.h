// The work lists of the MIP cut code: the length of a growable int list.
#pragma once
#include "mipcuts/cut_store.h"

// Length of a growable int list such as a CutIndexList; 0 for NULL.
int ilist_count(const CutIndexList *list);
