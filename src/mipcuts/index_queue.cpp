// The work lists of the MIP cut code.
#include "mipcuts/index_queue.h"

int ilist_count(const CutIndexList *list) { return list ? list->length : 0; }
