// What a text model reader (MPS or LP) is asked for: the room to leave behind the arrays of the
// model it reads, and which parts of the file go into the model.
#pragma once

// How an MPS read treats special ordered sets.
enum class SosSection {
    Unread,   // no sets: an SOS section is not read, its first line is left as the next
              // section, and sets of COLUMNS markers are dropped
    Read,     // the SOS section and the marker sets go into the model
    Skipped,  // an SOS section is passed over (the read tells that it met one); the marker
              // sets go into the model
};

struct ReadRequest {
    int spare_cols;            // entries of room behind the column arrays (obj, lb, ub, ...)
    int spare_rows;            // behind the row arrays
    int spare_nz;              // behind the matrix arrays
    int spare_colname_bytes;   // bytes of room behind the column-name store
    int spare_rowname_bytes;   // behind the row-name store
    int spare_qnz;             // entries of room behind the quadratic objective's arrays
    bool types;                // column types go into the model
    SosSection sets;           // MPS: the SOS section; LP: the sets are kept unless Unread
    bool quadratic;            // the quadratic objective is read into the model
    bool qconstraints;         // quadratic constraints go into the model
    bool pools;                // LP: user cuts and lazy constraints go into the model
    bool rim;                  // MPS: rim mode, the free rows and set vectors kept apart
    int spare_rim;             // MPS rim mode: vectors of room behind the rim arrays
    int spare_rimnz;           // entries of room behind the rim entry arrays
    int spare_rimname_bytes;   // bytes of room behind the rim-name store
};
