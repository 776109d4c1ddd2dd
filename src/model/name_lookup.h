// NameLookup: a hash index from the row or column names of an LpData to their positions,
// built on the first lookup by name and dropped by every change of the problem except a
// rename, which re-files the renamed positions, so that a caller who looks many names up pays
// for one pass over the names instead of one per name.
//
// The index holds positions only and compares through the problem's current name pointers,
// so it survives the name store moving. Each chain lists its positions in ascending order:
// the first equal name in index order answers, as a scan from the start would.
#pragma once

struct NameLookup {
    char *const *names;   // the name array the index was built over (not owned)
    int count;            // names indexed; a different array or count makes the index stale
    unsigned buckets;     // entries of head, a power of two
    int *head;            // per bucket: its lowest position, -1 when empty; owned
    int *next;            // per position: the next higher position of its bucket, or -1; owned
};

void name_lookup_free(NameLookup **lookup);

// The first position k < count with names[k] equal to name, or -1. Builds or rebuilds
// *lookup when it is absent or was built over another array or count; when the index cannot
// be allocated the names are scanned instead, with the same answer.
int name_lookup_find(NameLookup **lookup, char *const *names, int count, const char *name);

// Around a rename of positions[0..n) of the array the index was built over: unlink takes
// them out of their chains while they still carry their old names, link files them under
// their new ones. Positions outside the index are ignored.
void name_lookup_unlink(NameLookup *lookup, int n, const int *positions);
void name_lookup_link(NameLookup *lookup, char *const *names, int n, const int *positions);
