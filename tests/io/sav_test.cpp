// SAV files: the byte layout of a small file, the refusals of foreign, incompatible and short
// files, the other byte order, the sections of MIP, quadratic and cut data, basis install, and
// round trips of the public models.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../env/data_dir.h"
#include "env/name_table.h"
#include "env/random.h"
#include "io/sav_file.h"
#include "io_env.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"
#include "sav_model.h"
#include "tiny_lp.h"

namespace {

// The problem behind a handle, for the comparison of data.
const Problem *data_of(QVRLPptr lp) { return reinterpret_cast<const Problem *>(lp); }

// Builds a problem with one column, one row and one entry: cost 2, 1.5x <= 3, 0 <= x <= 4,
// objective sense -1. It has no ranges, names, types, sets or basis, so its file shows the bare
// layout, and the array readers must report those parts as absent.
QVRLPptr one_by_one(QVRENVptr env) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "one");
    double obj[1] = {2}, rhs[1] = {3}, lb[1] = {0}, ub[1] = {4}, val[1] = {1.5};
    char sense[1] = {'L'};
    int beg[1] = {0}, cnt[1] = {1}, ind[1] = {0};
    EXPECT_EQ(QVRcopylp(env, lp, 1, 1, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    return lp;
}

// A fresh problem read from path.
QVRLPptr read_back(CapturedEnv &c, const std::string &path, int *status, const char *type = nullptr) {
    // The status of the creation stays in st; *status gets that of the read. The handle is
    // returned even when the read is refused, so the caller frees it in both cases.
    int st = 0;
    QVRLPptr lp = QVRcreateprob(c.env, &st, "back");
    *status = QVRreadcopyprob(c.env, lp, path.c_str(), type);
    return lp;
}

struct SavFile : FileTest {
    // Runs in the test folder, so that messages name files as the caller gave them.
    std::filesystem::path home = std::filesystem::current_path();
    // The base class has already set up dir, and home is initialized before this body runs, so
    // home holds the folder that was current before the change.
    SavFile() { std::filesystem::current_path(dir); }
    // The current directory belongs to the whole process, so it is put back for the next test.
    // This runs before the destructor of FileTest, while the test folder is not yet the base
    // class's to clean up.
    ~SavFile() override { std::filesystem::current_path(home); }
};

// Pins the bytes of the smallest file. The offsets found here are the ones the later tests use to
// patch single words, so a change of layout shows up here first.
TEST_F(SavFile, SmallFileLayout) {
    QVRLPptr lp = one_by_one(c.env);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "f.sav"), 0) << c.error;
    std::string b = file_bytes("f.sav");
    // The size adds up as 22 bytes before the header words, 68 of header, 8 * (3 + 1) of column
    // and row doubles, 8 for the matrix value, 1 for the row, 8 for the column, 4 for the row
    // index and 52 of trailing sections.
    ASSERT_EQ(b.size(), 195u);
    EXPECT_EQ(b[0], 16);
    // The first byte is the tag's length, 16, which counts the closing zero byte. The length is
    // also passed to std::string, since a string built from the bare literal would end before that
    // zero.
    EXPECT_EQ(b.substr(1, 16), std::string("QOVRAMIPQCQ 900\0", 16));
    EXPECT_EQ(sav_header_offset(b), 22u);
    // basis, ranges, names flags; counts; sense; G, H, NZ.
    const int32_t head[12] = {0, 0, 0, 0, 0, 1, 1, 0, -1, 1, 1, 1};
    // The later tests find their words by these places: word 2 at h + 8 tells of column names,
    // words 5 and 6 at h + 20 and h + 24 are the column and row counts, and G, H and NZ are words
    // 9 to 11 from h + 36.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(word_at(b, 22 + 4 * k), head[k]) << k;
    // The four trailing sections of a plain LP are all zero flags and counts.
    EXPECT_EQ(b.substr(195 - 52), std::string(52, '\0'));
    QVRfreeprob(c.env, &lp);
}

TEST_F(SavFile, ForeignIncompatibleAndShortFiles) {
    QVRLPptr lp = one_by_one(c.env);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "f.sav"), 0);
    const std::string good = file_bytes("f.sav");
    const size_t h = sav_header_offset(good);
    struct Case {
        const char *name;
        std::string bytes;
        int status;
        const char *error;
    };
    // The cut file keeps the 68 header bytes, the four doubles (3 * 1 + 1) and 4 more bytes, so it
    // ends in the middle of the single 8-byte matrix value.
    std::string tag = good, sum = good, neg = good, cut = good.substr(0, h + 68 + 8 * 4 + 4);
    // Byte 0 is the length of the tag, so byte 1 is its first letter.
    tag[1] = 'X';
    // The two counts add up to 262500000. This is refused as a format error, 1563, and not as a
    // file that is too short, 1561, though the file holds data for one column and one row.
    set_word(sum, h + 20, 262400000), set_word(sum, h + 24, 100000);   // ncols + nrows
    set_word(neg, h + 20, -1);
    // An empty file counts as a foreign file, 1560, since there is no tag to recognize; 1561 is
    // kept for files whose header was accepted but whose data end early.
    const Case cases[] = {
        {"wrong tag", tag, 1560, "QOVRA Error  1560: File 'f.sav' is not a SAV file.\n"},
        {"count sum", sum, 1563, "QOVRA Error  1563: File 'f.sav' has an incompatible format.\n"},
        {"negative count", neg, 1563, "QOVRA Error  1563: File 'f.sav' has an incompatible format.\n"},
        {"cut in the matrix values", cut, 1561, "QOVRA Error  1561: Not enough data in SAV file.\n"},
        {"empty file", "", 1560, "QOVRA Error  1560: File 'f.sav' is not a SAV file.\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        put_bytes("f.sav", k.bytes);
        // The messages are compared as whole texts, so what the previous case left must go first.
        c.clear();
        int status = 0;
        QVRLPptr back = read_back(c, "f.sav", &status);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(c.error, k.error);
        QVRfreeprob(c.env, &back);
    }
    QVRfreeprob(c.env, &lp);
}

// The problem takes the matrix arrays read from the file over: an entry stored as 0.0 is
// dropped by packing its column in place, the problem grows from the room the arrays bring, and
// a repeated row in a column is refused whatever DATACHECK says.
TEST_F(SavFile, MatrixEntriesArePackedGrownAndChecked) {
    QVRLPptr lp = make_tiny(c.env);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "tiny.sav"), 0) << c.error;
    QVRfreeprob(c.env, &lp);
    const std::string good = file_bytes("tiny.sav");
    const size_t h = sav_header_offset(good);
    // The sizes come from the header of the file itself, so the offsets below stay right if the
    // writer stores more room than the tiny problem needs.
    const int G = word_at(good, h + 36), H = word_at(good, h + 40), NZ = word_at(good, h + 44);
    ASSERT_EQ(NZ, 4);
    // The matrix values follow the header, three arrays of G doubles and one of H doubles. After
    // the NZ values come H single bytes and two words per column, then the row indices.
    const size_t val_at = h + 68 + 8 * (3 * static_cast<size_t>(G) + H);
    const size_t ind_at = val_at + 8 * static_cast<size_t>(NZ) + H + 8 * static_cast<size_t>(G);

    std::string zero = good;
    const double z = 0.0;
    std::memcpy(&zero[val_at], &z, 8);   // x's entry in c1
    put_bytes("zero.sav", zero);
    // Asks for no spare room, so that the problem has to grow from what the file's arrays offer.
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_NZGROWTH, 0), 0);
    int status = 0;
    QVRLPptr back = read_back(c, "zero.sav", &status);
    ASSERT_EQ(status, 0) << c.error;
    // A third row over both columns, beyond the room the file's arrays bring.
    double rhs[1] = {4}, val[2] = {1, 1};
    int beg[1] = {0}, ind[2] = {0, 1};
    char sense[1] = {'L'};
    // Dropping the stored zero leaves 3 entries in room for 4. The new row brings 2, so 5 are
    // needed and the arrays must be enlarged without losing the packed entries.
    ASSERT_EQ(QVRaddrows(c.env, back, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    int nz = 0, cbeg[2], cind[8], surplus = 0;
    double cval[8];
    ASSERT_EQ(QVRgetcols(c.env, back, &nz, cbeg, cind, cval, 8, &surplus, 0, 1), 0);
    ASSERT_EQ(nz, 5);
    // x has lost row 0 and gained row 2, so it gives rows 1 and 2 with values 3 and 1. y begins at
    // 2 and gives rows 0, 1 and 2 with values 2, 1 and 1.
    EXPECT_EQ(std::vector<int>(cbeg, cbeg + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(std::vector<int>(cind, cind + 5), (std::vector<int>{1, 2, 0, 1, 2}));
    EXPECT_EQ(std::vector<double>(cval, cval + 5), (std::vector<double>{3, 1, 2, 1, 1}));
    // min x + y with 2y >= 2, 3x + y >= 3, x + y <= 4: y = 1, x = 2/3.
    ASSERT_EQ(QVRdualopt(c.env, back), 0);
    double objval = 0;
    ASSERT_EQ(QVRgetobjval(c.env, back, &objval), 0);
    EXPECT_NEAR(objval, 5.0 / 3.0, 1e-9);
    QVRfreeprob(c.env, &back);

    std::string repeat = good;
    // ind_at is the first row index of x and ind_at + 4 its second, so writing 0 there makes the
    // column name row 0 twice while the counts still fit.
    set_word(repeat, ind_at + 4, 0);   // x: rows 0 and 0
    put_bytes("repeat.sav", repeat);
    for (int check : {0, 1}) {
        SCOPED_TRACE(check);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_DATACHECK, check), 0);
        c.clear();
        back = read_back(c, "repeat.sav", &status);
        EXPECT_EQ(status, 1222);
        // The refusal must come before anything is installed: the problem that was to receive the
        // model still has no columns.
        EXPECT_EQ(QVRgetnumcols(c.env, back), 0);
        QVRfreeprob(c.env, &back);
    }
}

// Rows added one at a time leave room behind the columns for later entries. The file must
// not carry whatever memory that room holds: two problems that differ only there, scaled or
// not, write the same bytes, and the room reads as zeros.
TEST_F(SavFile, RoomBehindColumnsIsWrittenAsZeros) {
    for (int scaled : {0, 1}) {
        SCOPED_TRACE(scaled);
        QVRLPptr lp = make_tiny(c.env);
        double rhs[1] = {4}, val[2] = {1, 1};
        int beg[1] = {0}, ind[2] = {0, 1};
        char sense[1] = {'L'};
        // Six rows are added with a query after each one, so that they go into the matrix one by
        // one. Row 2 + k is the one just added, because the tiny problem starts with rows 0 and 1.
        for (int k = 0; k < 6; ++k) {
            ASSERT_EQ(QVRaddrows(c.env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
            double got = 0;   // a query applies the pending row
            ASSERT_EQ(QVRgetrhs(c.env, lp, &got, 2 + k, 2 + k), 0);
        }
        // The second pass solves first, so the writer also meets the state that a solve with
        // SCAIND at 0 leaves behind.
        if (scaled) {
            ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_SCAIND, 0), 0);
            ASSERT_EQ(QVRdualopt(c.env, lp), 0);
        }
        // The unused slots cannot be seen through the public calls, so the test works on the
        // stored arrays directly.
        LpData *d = reinterpret_cast<Problem *>(lp)->data;
        std::vector<char> used(static_cast<size_t>(d->nz_capacity), 0);
        // Columns past cols, up to range_end, own entries as well. Stopping at cols would take
        // their slots for unused room, and the fills below would then overwrite real data.
        const int G = std::max(d->range_end, d->cols);
        int end = 0;
        for (int j = 0; j < G; ++j) {
            // Marks the slots a column owns and moves end past the last of them. A column with
            // matbeg 4 and matcnt 3 marks slots 4, 5 and 6 and puts end at 7 or beyond.
            for (int k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) used[k] = 1;
            end = std::max(end, d->matbeg[j] + d->matcnt[j]);
        }
        int gaps = 0;
        for (int k = 0; k < end; ++k) gaps += !used[k];
        // Without a gap the fills below would change nothing, and equal files would prove nothing.
        ASSERT_GT(gaps, 0) << "the additions left no room behind the columns";
        std::string bytes[2];
        for (int fill = 0; fill < 2; ++fill) {
            // Writes 7 and 2.5 into the gaps on the first pass and 8 and 3.5 on the second, and
            // leaves the owned slots alone. If the writer copied the gaps, the two files would
            // differ.
            for (int k = 0; k < end; ++k)
                if (!used[k]) d->matind[k] = 7 + fill, d->matval[k] = 2.5 + fill;
            ASSERT_EQ(QVRsavwrite(c.env, lp, "room.sav"), 0) << c.error;
            bytes[fill] = file_bytes("room.sav");
        }
        EXPECT_EQ(bytes[0], bytes[1]);
        int status = 0;
        QVRLPptr back = read_back(c, "room.sav", &status);
        ASSERT_EQ(status, 0) << c.error;
        // The zeros written for the gaps must not be counted as entries once the file is read.
        EXPECT_EQ(QVRgetnumnz(c.env, back), QVRgetnumnz(c.env, lp));
        QVRfreeprob(c.env, &back);
        QVRfreeprob(c.env, &lp);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_SCAIND, 0), 0);
    }
}

// All names of one kind, through the query a caller uses.
std::vector<std::string> names_of(QVRENVptr env, QVRLPptr lp, bool cols) {
    const int n = cols ? QVRgetnumcols(env, lp) : QVRgetnumrows(env, lp);
    std::vector<char *> name(static_cast<size_t>(n));
    // The longest list asked for here has 42 names of at most 14 bytes with the closing zero,
    // under 600 bytes, so 4096 is ample and the surplus needs no handling.
    std::vector<char> store(4096);
    int surplus = 0;
    const int status = cols ? QVRgetcolname(env, lp, name.data(), store.data(), 4096, &surplus,
                                            0, n - 1)
                            : QVRgetrowname(env, lp, name.data(), store.data(), 4096, &surplus,
                                            0, n - 1);
    EXPECT_EQ(status, 0);
    // The text lies in the local store, so the names are copied into strings before the buffer
    // goes out of scope.
    return std::vector<std::string>(name.begin(), name.end());
}

// A read problem keeps the file's arrays and names where they have the room it needs, and
// must grow past that room like any other; names whose offsets are out of order are copied
// as they read.
TEST_F(SavFile, ReadArraysAndNamesGrowLikeCopiedOnes) {
    QVRLPptr lp = make_tiny(c.env);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "tiny.sav"), 0) << c.error;
    QVRfreeprob(c.env, &lp);
    std::string swapped = file_bytes("tiny.sav");
    const size_t h = sav_header_offset(swapped);
    const int G = word_at(swapped, h + 36), H = word_at(swapped, h + 40);
    const int NZ = word_at(swapped, h + 44), RA = word_at(swapped, h + 48);
    const int RB = word_at(swapped, h + 52), ranges = word_at(swapped, h + 4);
    // The offset computed next points at the column names just when the file has them, so this
    // flag is checked before any word there is exchanged.
    ASSERT_EQ(word_at(swapped, h + 8), 1);   // column names
    // Adds up what stands before the names: header and doubles, 12 bytes per matrix entry for
    // value and index, H bytes, two words per column, and the parts for RA and RB. ranges is a 0
    // or 1 flag, so its term vanishes in a file without ranges.
    const size_t names_at = h + 68 + 8 * (3 * size_t(G) + H) + 12 * size_t(NZ) + H + 8 * size_t(G) +
                            8 * size_t(H) * ranges + 16 * size_t(RA) + 12 * size_t(RB);
    const int32_t first = word_at(swapped, names_at), second = word_at(swapped, names_at + 4);
    // Exchanges the offsets of the first two names and leaves the text as it is. The columns trade
    // names, x for y, and the offsets no longer rise.
    set_word(swapped, names_at, second);
    set_word(swapped, names_at + 4, first);
    put_bytes("swapped.sav", swapped);

    const struct {
        const char *file;
        std::vector<std::string> colnames;
    } files[] = {{"tiny.sav", {"x", "y"}}, {"swapped.sav", {"y", "x"}}};
    for (const auto &f : files) {
        // Neither 0 nor 5 spare places can take the 40 columns and 30 rows added below, so both
        // settings force the arrays and name tables to grow.
        for (int growth : {0, 5}) {
            SCOPED_TRACE(std::string(f.file) + " growth " + std::to_string(growth));
            ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_COLGROWTH, growth), 0);
            ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ROWGROWTH, growth), 0);
            int status = 0;
            QVRLPptr back = read_back(c, f.file, &status);
            ASSERT_EQ(status, 0) << c.error;
            EXPECT_EQ(names_of(c.env, back, true), f.colnames);
            // Named free columns of no cost and named empty rows, far past any spare room.
            std::vector<std::string> cn, rn;
            for (int k = 0; k < 40; ++k) cn.push_back("new_column_" + std::to_string(k));
            for (int k = 0; k < 30; ++k) rn.push_back("new_row_" + std::to_string(k));
            std::vector<char *> cp, rp;
            // The calls take arrays of plain char pointers. These point into the strings of cn and
            // rn, which must stay unchanged until the calls are done.
            for (auto &s : cn) cp.push_back(s.data());
            for (auto &s : rn) rp.push_back(s.data());
            std::vector<double> zero(40, 0.0), one(40, 1.0);
            ASSERT_EQ(QVRnewcols(c.env, back, 40, zero.data(), zero.data(), one.data(), nullptr,
                                 cp.data()),
                      0);
            std::vector<char> sense(30, 'L');
            ASSERT_EQ(QVRnewrows(c.env, back, 30, one.data(), sense.data(), nullptr, rp.data()), 0);
            std::vector<std::string> want_cols = f.colnames, want_rows = {"c1", "c2"};
            want_cols.insert(want_cols.end(), cn.begin(), cn.end());
            want_rows.insert(want_rows.end(), rn.begin(), rn.end());
            EXPECT_EQ(names_of(c.env, back, true), want_cols);
            EXPECT_EQ(names_of(c.env, back, false), want_rows);
            int index = -1;
            ASSERT_EQ(QVRgetcolindex(c.env, back, "new_column_39", &index), 0);
            // Two columns came from the file, so the last new one, number 39, has index 41.
            // Looking up c2 as well shows that names read from the file are still found after the
            // growth.
            EXPECT_EQ(index, 41);
            ASSERT_EQ(QVRgetrowindex(c.env, back, "c2", &index), 0);
            EXPECT_EQ(index, 1);
            ASSERT_EQ(QVRdualopt(c.env, back), 0);
            double objval = 0;
            ASSERT_EQ(QVRgetobjval(c.env, back, &objval), 0);
            // The added columns cost nothing and have no entries, and the added rows are empty
            // with right-hand side 1, so 0 <= 1 holds and the optimum of the tiny problem stays
            // 1.4.
            EXPECT_NEAR(objval, 1.4, 1e-9);
            QVRfreeprob(c.env, &back);
        }
    }
}

// min/max data with names, a ranged row, column types, sets, Q, pools and a basis.
QVRLPptr rich_problem(QVRENVptr env, bool separable) {
    QVRLPptr lp = make_tiny(env);
    double rng[1] = {4};
    int row[1] = {1};
    char ranged[1] = {'R'};
    EXPECT_EQ(QVRchgsense(env, lp, 1, row, ranged), 0);
    EXPECT_EQ(QVRchgrngval(env, lp, 1, row, rng), 0);
    EXPECT_EQ(QVRcopyobjname(env, lp, "cost"), 0);
    char ctype[2] = {'I', 'C'};
    EXPECT_EQ(QVRcopyctype(env, lp, ctype), 0);
    char stype[1] = {'1'};
    int sbeg[1] = {0}, sind[2] = {0, 1}, spri[1] = {7};
    double swt[2] = {1, 2};
    EXPECT_EQ(QVRcopysos(env, lp, 1, 2, stype, spri, sbeg, sind, swt), 0);
    if (separable) {
        double diag[2] = {2, 0.5};
        EXPECT_EQ(QVRcopyqpsep(env, lp, diag), 0);
    } else {
        // The general form has 2 at (0, 0) and 0.25 at both (1, 0) and (0, 1). Both halves of the
        // off-diagonal pair are given, which makes three stored entries for column counts of 2 and
        // 1.
        int qbeg[2] = {0, 2}, qcnt[2] = {2, 1}, qind[3] = {0, 1, 0};
        double qval[3] = {2, 0.25, 0.25};
        EXPECT_EQ(QVRcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
    }
    double crhs[1] = {5};
    char csense[1] = {'L'};
    int cbeg[1] = {0}, cind[2] = {0, 1};
    double cval[2] = {1, 1};
    // The same row, x + y <= 5, goes into the user cuts and into the lazy constraints, so a reader
    // that fills just one of the two pools is caught.
    EXPECT_EQ(QVRaddusercuts(env, lp, 1, 2, crhs, csense, cbeg, cind, cval), 0);
    EXPECT_EQ(QVRaddlazyconstraints(env, lp, 1, 2, crhs, csense, cbeg, cind, cval), 0);
    int cstat[2] = {1, 0}, rstat[2] = {1, 0};
    EXPECT_EQ(QVRcopybase(env, lp, cstat, rstat), 0);
    return lp;
}

TEST_F(SavFile, BothByteOrdersReadTheSameProblem) {
    QVRLPptr lp = rich_problem(c.env, false);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "host.sav"), 0) << c.error;
    // The file in the other byte order is made from the host's file, so both describe the same
    // problem and any difference after reading comes from the reader.
    put_bytes("other.sav", SavReverser(file_bytes("host.sav")).run());
    for (int reverse : {0, 1}) {
        SCOPED_TRACE(reverse);
        ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_REVERSEIND, reverse), 0);
        int status = 0;
        // With REVERSEIND at 0 the host file is compared with the reversed one. With 1 the
        // reversed file is read twice. In both settings the reversed file must also match the
        // problem that was written.
        QVRLPptr a = read_back(c, reverse ? "other.sav" : "host.sav", &status);
        ASSERT_EQ(status, 0) << c.error;
        QVRLPptr b = read_back(c, "other.sav", &status);
        ASSERT_EQ(status, 0) << c.error;
        expect_same_model(data_of(a), data_of(b));
        expect_same_model(data_of(lp), data_of(b));
        QVRfreeprob(c.env, &a), QVRfreeprob(c.env, &b);
    }
    QVRfreeprob(c.env, &lp);
}

TEST_F(SavFile, SectionsComeBack) {
    for (bool separable : {false, true}) {
        SCOPED_TRACE(separable);
        QVRLPptr lp = rich_problem(c.env, separable);
        ASSERT_EQ(QVRsavwrite(c.env, lp, "rich.sav"), 0) << c.error;
        // Drops earlier messages, so that the warning compared below is the text of this read
        // alone.
        c.clear();
        int status = 0;
        QVRLPptr back = read_back(c, "rich.sav", &status);
        ASSERT_EQ(status, 0) << c.error;
        expect_same_model(data_of(lp), data_of(back));
        EXPECT_EQ(c.warning, "Warning:  File contains basis.  Basis is loaded.\n");
        int pri[1] = {0}, beg[1], ind[2], surplus;
        char type[1];
        double wt[2];
        int nz = 0;
        ASSERT_EQ(QVRgetsos(c.env, back, &nz, type, pri, beg, ind, wt, 2, &surplus, 0, 0), 0);
        EXPECT_EQ(pri[0], 7);
        // Q in user units, in either form.
        const QMatrix *q = data_of(back)->qp->qmatrix, *p = data_of(lp)->qp->qmatrix;
        // Equal values are not enough: a separable Q must come back as separable, and a general
        // one as general, or later calls would treat the problem differently from the one written.
        EXPECT_EQ(q->separable, p->separable);
        EXPECT_EQ(q->qdiag[0], p->qdiag[0]);
        EXPECT_EQ(q->qdiag[1], p->qdiag[1]);
        EXPECT_EQ(q->qnnz, p->qnnz);
        // Both pools must hold the one row with two entries that rich_problem added, not merely
        // exist.
        for (const UserRowPool *pool : {data_of(back)->data->user_cuts, data_of(back)->data->lazy_constraints}) {
            ASSERT_NE(pool, nullptr);
            EXPECT_EQ(pool->rcnt, 1);
            EXPECT_EQ(pool->nzcnt, 2);
            EXPECT_EQ(pool->rhs[0], 5.0);
        }
        int cstat[2], rstat[2];
        ASSERT_EQ(QVRgetbase(c.env, back, cstat, rstat), 0);
        EXPECT_EQ(std::vector<int>(cstat, cstat + 2), (std::vector<int>{1, 0}));
        QVRfreeprob(c.env, &lp), QVRfreeprob(c.env, &back);
    }
}

TEST_F(SavFile, BasisInstallAndAdvancedIndicator) {
    QVRLPptr lp = make_tiny(c.env);
    ASSERT_EQ(QVRdualopt(c.env, lp), 0);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "solved.sav"), 0);
    // The indicator is turned off before reading, which must still load the basis but adds the
    // second warning.
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 0), 0);
    c.clear();
    int status = 0;
    QVRLPptr back = read_back(c, "solved.sav", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(c.warning, "Warning:  File contains basis.  Basis is loaded.\n"
                         "Warning:  Advanced indicator is not set.\n");
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 1), 0);
    ASSERT_EQ(QVRdualopt(c.env, back), 0);
    // The file was written after a solve, so the basis it carries is already optimal and the new
    // solve has no iterations to make. A basis that was lost or damaged would show up as a count
    // above 0.
    EXPECT_EQ(QVRgetitcnt(c.env, back), 0);
    // Without the advanced indicator the writer stores no basis.
    ASSERT_EQ(QVRsetintparam(c.env, QVR_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "nobasis.sav"), 0);
    // In this file the header starts at byte 22, as in SmallFileLayout, and its first word is the
    // basis flag.
    EXPECT_EQ(word_at(file_bytes("nobasis.sav"), 22), 0);
    QVRfreeprob(c.env, &lp), QVRfreeprob(c.env, &back);
}

TEST_F(SavFile, ContinuousMipStaysMip) {
    QVRLPptr lp = make_tiny(c.env);
    // No column is integer here, so the file must carry the fact that types were given. A reader
    // that looked for integer columns would turn the problem into a plain LP.
    char ctype[2] = {'C', 'C'};
    ASSERT_EQ(QVRcopyctype(c.env, lp, ctype), 0);
    ASSERT_EQ(QVRgetprobtype(c.env, lp), PROB_MILP);
    ASSERT_EQ(QVRwriteprob(c.env, lp, "mip.sav.gz", nullptr), 0) << c.error;
    int status = 0;
    QVRLPptr back = read_back(c, "mip.sav.gz", &status);
    ASSERT_EQ(status, 0) << c.error;
    EXPECT_EQ(QVRgetprobtype(c.env, back), PROB_MILP);
    QVRfreeprob(c.env, &lp), QVRfreeprob(c.env, &back);
}

// A quadratic objective whose entries have all been set to zero is still the objective of a
// QP or MIQP, and comes back so, with no column taking part.
TEST_F(SavFile, QuadraticObjectiveWithoutEntriesStaysQuadratic) {
    for (const bool mip : {false, true}) {
        SCOPED_TRACE(mip);
        QVRLPptr lp = make_tiny(c.env);
        if (mip) {
            ASSERT_EQ(QVRcopyctype(c.env, lp, "IC"), 0);
        }
        // Q starts with the value 2 at (1, 0) and (0, 1). Setting the coefficient (0, 1) to zero
        // clears both halves, as the count of 0 shows, while the problem type is expected to stay
        // quadratic.
        const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {1, 0};
        const double val[2] = {2, 2};
        ASSERT_EQ(QVRcopyquad(c.env, lp, beg, cnt, ind, val), 0);
        ASSERT_EQ(QVRchgqpcoef(c.env, lp, 0, 1, 0.0), 0);
        ASSERT_EQ(QVRgetnumquad(c.env, lp), 0);
        const int type = mip ? PROB_MIQP : PROB_QP;
        ASSERT_EQ(QVRgetprobtype(c.env, lp), type);
        ASSERT_EQ(QVRwriteprob(c.env, lp, "q.sav", nullptr), 0) << c.error;
        int status = 0;
        QVRLPptr back = read_back(c, "q.sav", &status);
        ASSERT_EQ(status, 0) << c.error;
        // With no entries left to show it, the quadratic type has to come from the file's own
        // section.
        EXPECT_EQ(QVRgetprobtype(c.env, back), type);
        EXPECT_EQ(QVRgetnumquad(c.env, back), 0);
        QVRfreeprob(c.env, &lp), QVRfreeprob(c.env, &back);
    }
}

TEST_F(SavFile, OldSetLayoutIsDroppedWithWarnings) {
    QVRLPptr lp = make_tiny(c.env);
    char ctype[2] = {'I', 'B'};
    ASSERT_EQ(QVRcopyctype(c.env, lp, ctype), 0);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "new.sav"), 0);
    std::string b = file_bytes("new.sav");
    // The new MIP section is 16 bytes and two types, then 36 bytes of empty sections.
    const size_t mip = b.size() - 36 - 18;
    std::string old = b.substr(0, mip);
    // The version digits 900 start at byte 13: one length byte, then the 12 characters of the tag
    // up to and with its space. Replacing them by 2.0 keeps the length of the tag unchanged.
    old.replace(13, 3, "2.0");
    std::string section(12, '\0');
    // The old section is put together by hand: three words 1, 1 and 2, the two column types, one
    // byte '1' and 8 zero bytes. The unchanged last 36 bytes follow it.
    set_word(section, 0, 1), set_word(section, 4, 1), set_word(section, 8, 2);
    section += "IB1" + std::string(8, '\0');
    old += section + b.substr(b.size() - 36);
    put_bytes("old.sav", old);
    c.clear();
    int status = 0;
    QVRLPptr back = read_back(c, "old.sav", &status);
    ASSERT_EQ(status, 0) << c.error;
    EXPECT_EQ(c.warning, "File 'old.sav' has old format SOS definitions.\nThey will be ignored.\n");
    // The column types stand in the same section as the dropped sets, so this checks that the
    // reader kept them and went on at the right byte.
    EXPECT_EQ(data_of(back)->data->ctype[1], 'B');
    // Either no set data at all or a set count of 0 is accepted as dropped.
    EXPECT_EQ(data_of(back)->data->sos ? data_of(back)->data->sos->count : 0, 0);
    QVRfreeprob(c.env, &lp), QVRfreeprob(c.env, &back);
}

TEST_F(SavFile, LongObjectiveNameAndRangesUnderScaling) {
    QVRLPptr lp = make_tiny(c.env);
    ASSERT_EQ(QVRcopyobjname(c.env, lp, std::string(300, 'n').c_str()), 0);
    // One negative and one very small range, so that a lost sign or a rounded value shows in the
    // exact comparison at the end.
    double rng[2] = {-2.5, 1e-3};
    int rows[2] = {0, 1};
    char ranged[2] = {'R', 'R'};
    ASSERT_EQ(QVRchgsense(c.env, lp, 2, rows, ranged), 0);
    ASSERT_EQ(QVRchgrngval(c.env, lp, 2, rows, rng), 0);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "plain.sav"), 0);
    Problem *p = reinterpret_cast<Problem *>(lp);
    // Changes the stored matrix directly, after the plain file was written. The two files
    // therefore differ in this entry, but the ranges and the objective name must agree.
    p->data->matval[0] = 1e3;   // uneven enough that scaling computes factors
    lp_apply_scaling_param(reinterpret_cast<Environment *>(c.env), p, 1);
    // Without factors in place the second file would merely repeat the first case.
    ASSERT_TRUE(lp_is_scaled(p, nullptr));
    ASSERT_EQ(QVRsavwrite(c.env, lp, "scaled.sav"), 0);
    for (const char *name : {"plain.sav", "scaled.sav"}) {
        SCOPED_TRACE(name);
        int status = 0;
        QVRLPptr back = read_back(c, name, &status);
        ASSERT_EQ(status, 0) << c.error;
        char objname[512];
        int surplus = 0;
        ASSERT_EQ(QVRgetobjname(c.env, back, objname, sizeof objname, &surplus), 0);
        // Of the 300 characters given, the first 254 come back from both files.
        EXPECT_EQ(std::string(objname), std::string(254, 'n'));
        double got[2];
        ASSERT_EQ(QVRgetrngval(c.env, back, got, 0, 1), 0);
        // The comparison is exact: the writer has to undo the row factors without leaving a
        // rounding error in the range values.
        EXPECT_EQ(got[0], -2.5);
        EXPECT_EQ(got[1], 1e-3);
        QVRfreeprob(c.env, &back);
    }
    QVRfreeprob(c.env, &lp);
}

TEST_F(SavFile, ArrayReadersAndFailedWrites) {
    QVRLPptr lp = rich_problem(c.env, false);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "rich"), 0);   // read back through the default extension
    // The reader is later given the name rich, while the file is now called rich.sav, so it must
    // find the file by adding the extension.
    std::rename("rich", "rich.sav");
    int n = -1, m = -1, t = -1, sen = 0, colspace, rowspace, nzspace, ra, rb, lc, lr, lt;
    double *obj, *rhs, *matval, *lb, *ub, *rng, *rbv, *soswt, *qval;
    char *sense, *pn, *on, *rn, *gn, *bn, *cstore, *rstore, *tstore, *ctype, *sostype;
    char **cname, **rname, **tname;
    int *mb, *mc, *mi, *a1, *a2, *a3, *a4, *rbi, *sospri, *sosbeg, *sosind, *qb, *qc, *qi;
    int *cstat, *rstat, numsos, numsosnz, qnz;
// The leading arguments of the call, gathered in one place. They name local variables of this
// test, so the macro is removed again at its end.
#define SAV_ARGS                                                                                  \
    c.env, "rich", &n, &m, &t, &sen, &obj, &rhs, &sense, &mb, &mc, &mi, &matval, &lb, &ub, &rng,  \
        &a1, &a2, &a3, &a4, &rbi, &rbv, &pn, &on, &rn, &gn, &bn, &cname, &cstore, &rname,          \
        &rstore, &tname, &tstore, &colspace, &rowspace, &nzspace, &ra, &rb, &lc, &lr, &lt
    ASSERT_EQ(QVRsavqread(SAV_ARGS, &ctype, &numsos, &numsosnz, &sostype, &sospri, &sosbeg,
                          &sosind, &soswt, &qb, &qc, &qi, &qval, &qnz, &cstat, &rstat),
              0)
        << c.error;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(sen, 1);
    EXPECT_STREQ(on, "cost");
    EXPECT_EQ(pn, nullptr);
    EXPECT_STREQ(cname[1], "y");
    EXPECT_STREQ(rname[0], "c1");
    EXPECT_EQ(colspace, 3);   // the range column of the ranged row
    EXPECT_EQ(ctype[0], 'I');
    EXPECT_EQ(numsos, 1);
    EXPECT_EQ(numsosnz, 2);
    EXPECT_EQ(sospri[0], 7);
    // The general Q comes back with its three entries, both halves of the off-diagonal pair
    // included.
    EXPECT_EQ(qnz, 3);
    EXPECT_EQ(cstat[0], 1);
    // The caller owns these blocks. cname and rname hold pointers to names, and cstore and rstore
    // hold the text, so the tables and the texts are freed as whole blocks and not name by name.
    void *arrays[] = {obj, rhs, matval, lb, ub, rng, sense, cstore, rstore, ctype, sostype, cname,
                      rname, mb, mc, mi, sospri, sosbeg, sosind, soswt, qb, qc, qi, qval, cstat,
                      rstat, on};
    for (void *p : arrays) QVRfree(p);
    // A required cell missing.
    EXPECT_EQ(QVRsavread(c.env, "rich", nullptr, &m, &t, &sen, &obj, &rhs, &sense, &mb, &mc, &mi,
                         &matval, &lb, &ub, &rng, &a1, &a2, &a3, &a4, &rbi, &rbv, &pn, &on, &rn,
                         &gn, &bn, &cname, &cstore, &rname, &rstore, &tname, &tstore, &colspace,
                         &rowspace, &nzspace, &ra, &rb, &lc, &lr, &lt, &cstat, &rstat),
              1004);
#undef SAV_ARGS
    // A full device fails the write with 1562; an unwritable place with 1422.
    c.clear();
    // The device /dev/full can be opened but refuses the data, so the failure comes while writing.
    // The missing folder fails when the file is opened, 1422, and an empty name is refused with
    // its own code, 1421.
    EXPECT_EQ(QVRsavwrite(c.env, lp, "/dev/full"), 1562);
    EXPECT_EQ(c.error, "QOVRA Error  1562: Unable to write SAV file to disk.\n");
    EXPECT_EQ(QVRsavwrite(c.env, lp, "no/such/dir/x.sav"), 1422);
    EXPECT_EQ(QVRsavwrite(c.env, lp, ""), 1421);
    QVRfreeprob(c.env, &lp);
}

// The MIP array reader: the LP cells as the LP reader gives them, then the column types and the
// sets of the file, while the quadratic part the file also holds is read and dropped. A file
// without column types or sets gives none; a missing MIP cell is refused.
TEST_F(SavFile, MipArrayReaderGivesTypesAndSets) {
    QVRLPptr rich = rich_problem(c.env, false);
    ASSERT_EQ(QVRsavwrite(c.env, rich, "rich.sav"), 0) << c.error;
    QVRLPptr plain = one_by_one(c.env);
    ASSERT_EQ(QVRsavwrite(c.env, plain, "plain.sav"), 0) << c.error;
    // Both reads below fill these same variables, so the blocks of the first must be released
    // before the second overwrites the pointers.
    int n, m, t, sen, colspace, rowspace, nzspace, ra, rb, lc, lr, lt, numsos, numsosnz;
    double *obj, *rhs, *matval, *lb, *ub, *rng, *rbv, *soswt;
    char *sense, *pn, *on, *rn, *gn, *bn, *cstore, *rstore, *tstore, *ctype, *sostype;
    char **cname, **rname, **tname;
    int *mb, *mc, *mi, *a1, *a2, *a3, *a4, *rbi, *sospri, *sosbeg, *sosind, *cstat, *rstat;
    // The cell for the set weights is a parameter, so that the last call can leave it out by
    // passing null while the other cells stay in place.
    auto read = [&](const char *file, double **wt) {
        return QVRsavmread(c.env, file, &n, &m, &t, &sen, &obj, &rhs, &sense, &mb, &mc, &mi,
                           &matval, &lb, &ub, &rng, &a1, &a2, &a3, &a4, &rbi, &rbv, &pn, &on, &rn,
                           &gn, &bn, &cname, &cstore, &rname, &rstore, &tname, &tstore, &colspace,
                           &rowspace, &nzspace, &ra, &rb, &lc, &lr, &lt, &ctype, &numsos,
                           &numsosnz, &sostype, &sospri, &sosbeg, &sosind, wt, &cstat, &rstat);
    };
    auto release = [&] {
        // This list also takes the cells that a file may leave empty, so null pointers reach
        // QVRfree, for example the types and sets of the plain file.
        void *arrays[] = {obj, rhs, matval, lb, ub, rng, sense, cstore, rstore, ctype, sostype,
                          cname, rname, mb, mc, mi, sospri, sosbeg, sosind, soswt, cstat, rstat,
                          on, pn, rn, gn, bn, tname, tstore, a1, a2, a3, a4, rbi, rbv};
        for (void *p : arrays) QVRfree(p);
    };
    ASSERT_EQ(read("rich.sav", &soswt), 0) << c.error;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(m, 2);
    ASSERT_NE(ctype, nullptr);
    EXPECT_EQ(std::string(ctype, 2), "IC");
    ASSERT_EQ(numsos, 1);
    ASSERT_EQ(numsosnz, 2);
    EXPECT_EQ(sostype[0], '1');
    ASSERT_NE(sospri, nullptr);
    EXPECT_EQ(sospri[0], 7);
    EXPECT_EQ(sosbeg[0], 0);
    // The set is the one from rich_problem: type '1', priority 7, both columns in order, weights 1
    // and 2.
    EXPECT_EQ(std::vector<int>(sosind, sosind + 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::vector<double>(soswt, soswt + 2), (std::vector<double>{1, 2}));
    EXPECT_EQ(cstat[0], 1);
    release();

    ASSERT_EQ(read("plain.sav", &soswt), 0) << c.error;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(sen, -1);
    // A file without types gives a null pointer and not an array of 'C', which lets a caller tell
    // an LP from a MIP whose columns are all continuous.
    EXPECT_EQ(ctype, nullptr);
    EXPECT_EQ(numsos, 0);
    EXPECT_EQ(numsosnz, 0);
    release();

    // No release follows this refused call: the pointers may still hold the blocks freed just
    // before, and releasing them again would free them twice.
    EXPECT_EQ(read("rich.sav", nullptr), 1004);
    QVRfreeprob(c.env, &rich);
    QVRfreeprob(c.env, &plain);
}

// The tiny LP with one named quadratic constraint, held as a reader would install it.
QVRLPptr qc_problem(QVRENVptr env) {
    QVRLPptr lp = make_tiny(env);
    Problem *p = reinterpret_cast<Problem *>(lp);
    EXPECT_EQ(qc_set_create(&p->qconstrs), 0);
    // The constraint reads y + x * x <= 4: one linear entry on column 1 and one quadratic entry at
    // (0, 0), both with coefficient 1. It is put straight into the problem's set, so that the set
    // has to exist first.
    int lin[1] = {1}, qr[1] = {0}, qcol[1] = {0};
    double lv[1] = {1}, qv[1] = {1};
    EXPECT_EQ(qc_append(p->qconstrs, 1, 1, 4, 'L', lin, lv, qr, qcol, qv, "disk"), 0);
    return lp;
}

TEST_F(SavFile, QuadraticConstraintsAreReadAndInstalled) {
    QVRLPptr lp = qc_problem(c.env);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "qc.sav"), 0) << c.error;
    ModelData *d = nullptr;
    SavExtras x = {};
    // This first read stops at the model data, before any problem takes them over. It separates
    // what the reader finds in the file from what the public call installs, which the second half
    // checks.
    ASSERT_EQ(sav_read_model(reinterpret_cast<Environment *>(c.env), "qc.sav", {}, &d, &x), 0)
        << c.error;
    ASSERT_NE(d->qcset, nullptr);
    ASSERT_EQ(d->qcset->count, 1);
    EXPECT_EQ(d->qcset->constraints[0]->rhs, 4.0);
    EXPECT_EQ(d->qcset->constraints[0]->sense, 'L');
    EXPECT_STREQ(names_get(d->qcset->names, 0), "disk");
    // Nothing has taken over the results of the direct read, so the test frees both the model data
    // and the extras.
    model_data_free(&d);
    sav_extras_free(&x);
    int status = 0;
    QVRLPptr back = read_back(c, "qc.sav", &status);
    ASSERT_EQ(status, 0) << c.error;
    const Problem *bp = reinterpret_cast<const Problem *>(back);
    ASSERT_NE(bp->qconstrs, nullptr);
    ASSERT_EQ(bp->qconstrs->count, 1);
    EXPECT_EQ(bp->qconstrs->constraints[0]->rhs, 4.0);
    EXPECT_STREQ(names_get(bp->qconstrs->names, 0), "disk");
    QVRfreeprob(c.env, &lp), QVRfreeprob(c.env, &back);
}

// Every public netlib and miplib3 model written as .sav and .sav.gz reads back bit for bit; a
// netlib model written after a solve carries its optimal basis.
TEST_F(SavFile, PublicModelsRoundTrip) {
    std::vector<std::string> files;
    for (const char *set : {"netlib", "miplib3"}) {
        std::filesystem::path folder = std::filesystem::path(test_data_dir()) / set;
        // A folder that is not there is passed over, and the test is skipped when neither gives a
        // model.
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            if (e.path().string().ends_with(".mps.gz")) files.push_back(e.path().string());
    }
    if (files.empty()) GTEST_SKIP() << "no public models in " << test_data_dir();
    // A directory is listed in no fixed order, so the names are sorted to make runs comparable.
    std::sort(files.begin(), files.end());
    int solved = 0;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        int status = 0;
        QVRLPptr lp = read_back(c, file, &status);
        ASSERT_EQ(status, 0) << c.error;
        for (const char *name : {"model.sav", "model.sav.gz"}) {
            ASSERT_EQ(QVRsavwrite(c.env, lp, name), 0) << c.error;
            QVRLPptr back = read_back(c, name, &status);
            ASSERT_EQ(status, 0) << c.error;
            expect_same_model(data_of(lp), data_of(back));
            QVRfreeprob(c.env, &back);
        }
        // The conditions are tested from left to right, so a model outside netlib is not solved at
        // all, and a basis is checked just for solves that end with status 1.
        if (file.find("netlib") != std::string::npos && QVRdualopt(c.env, lp) == 0 &&
            QVRgetstat(c.env, lp) == 1) {
            ASSERT_EQ(QVRsavwrite(c.env, lp, "solved.sav"), 0) << c.error;
            c.clear();
            QVRLPptr back = read_back(c, "solved.sav", &status);
            ASSERT_EQ(status, 0) << c.error;
            EXPECT_EQ(c.warning, "Warning:  File contains basis.  Basis is loaded.\n");
            ASSERT_EQ(QVRdualopt(c.env, back), 0);
            // The stored basis is optimal, so a solve that starts from it must end without an
            // iteration.
            EXPECT_EQ(QVRgetitcnt(c.env, back), 0);
            QVRfreeprob(c.env, &back);
            ++solved;
        }
        QVRfreeprob(c.env, &lp);
    }
    // Guards against a run in which the basis part was skipped for all models and the test passed
    // without it.
    EXPECT_GT(solved, 0);
}

// Mutated files give an error code or a problem, never a crash (run it under the sanitizers).
TEST_F(SavFile, MutatedFilesAreRefusedCleanly) {
    std::vector<std::string> seeds;
    // The seeds cover both forms of Q, the sets, pools and basis, and a quadratic constraint, so
    // that mutations can fall into those sections.
    for (QVRLPptr lp : {rich_problem(c.env, false), rich_problem(c.env, true), qc_problem(c.env)}) {
        ASSERT_EQ(QVRsavwrite(c.env, lp, "seed.sav"), 0);
        seeds.push_back(file_bytes("seed.sav"));
        QVRfreeprob(c.env, &lp);
    }
    // These models are optional: one that is not there, or that cannot be read or written, is left
    // out, and the three built problems remain as seeds.
    for (const char *model : {"netlib/afiro.mps.gz", "netlib/sc50b.mps.gz", "miplib3/p0033.mps.gz",
                              "miplib3/flugpl.mps.gz"}) {
        std::string path = test_data_dir() + "/" + model;
        if (!std::filesystem::exists(path)) continue;
        int status = 0;
        QVRLPptr m = read_back(c, path, &status);
        if (!status && QVRsavwrite(c.env, m, "seed.sav") == 0) seeds.push_back(file_bytes("seed.sav"));
        QVRfreeprob(c.env, &m);
    }
    // The fixed start value makes a run with the same seeds build the same mutants, so a failure
    // can be repeated.
    uint32_t state = 12345;
    auto next = [&](uint32_t n) { return static_cast<uint32_t>(rng_next_int_state(&state)) * 32768u % n; };
    const int kMutants = 250;
    int read_ok = 0;
    for (const std::string &seed : seeds) {
        for (int k = 0; k < kMutants; ++k) {
            std::string b = seed;
            switch (k % 4) {
            case 0:   // a few random bytes
                for (int t = 0; t < 4; ++t) b[next(b.size())] = static_cast<char>(next(256));
                break;
            case 1:   // a header or body word set to an extreme
                // The bound of size - 4 keeps the four bytes inside the string, and the mask
                // rounds the position down to a multiple of 4.
                set_word(b, (next(b.size() - 4)) & ~size_t{3},
                         (int32_t[]){-1, 0x7fffffff, 262499999, 1 << 30}[next(4)]);
                break;
            case 2:   // cut short
                b.resize(next(b.size()));
                break;
            default:  // a word anywhere set to a small count or index
                set_word(b, next(b.size() - 4), static_cast<int32_t>(next(64)) - 8);
                break;
            }
            put_bytes("mutant.sav", b);
            int status = 0;
            // The status itself is left open, since a mutant may still be a readable file. What
            // counts is that the call comes back and that the problem can be freed afterwards,
            // whether it was filled or not.
            QVRLPptr back = read_back(c, "mutant.sav", &status);
            if (status == 0) ++read_ok;
            QVRfreeprob(c.env, &back);
        }
    }
    EXPECT_GT(read_ok, 0);   // mutations of unused bytes still read
}

// The quadratic-objective section: the count of a separable Q is the column count, with
// flag 0 and one value per column; a general Q gives its entries column by column.
TEST_F(SavFile, QuadraticObjectiveSectionLayout) {
    const struct {
        const char *name;
        bool separable;
        std::vector<int32_t> words;   // count, flag, then begins, counts, indices
        std::vector<double> values;
    } cases[] = {
        {"separable", true, {2, 0}, {2, 0.5}},
        {"general", false, {3, 1, 0, 2, 2, 1, 0, 1, 0}, {2, 0.25, 0.25}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        QVRLPptr lp = make_tiny(c.env);
        if (k.separable) {
            double diag[2] = {2, 0.5};
            ASSERT_EQ(QVRcopyqpsep(c.env, lp, diag), 0);
        } else {
            int qbeg[2] = {0, 2}, qcnt[2] = {2, 1}, qind[3] = {0, 1, 0};
            double qval[3] = {2, 0.25, 0.25};
            ASSERT_EQ(QVRcopyquad(c.env, lp, qbeg, qcnt, qind, qval), 0);
        }
        ASSERT_EQ(QVRsavwrite(c.env, lp, "q.sav"), 0) << c.error;
        const std::string b = file_bytes("q.sav");
        // The section ends where the two empty pools (24 bytes) and the word 0 of no quadratic
        // constraints begin.
        const size_t end = b.size() - 28;
        // Counts back from the end of the section. The separable case takes 2 words and 2 doubles,
        // 24 bytes; the general case takes 9 words and 3 doubles, 60 bytes.
        const size_t at = end - 4 * k.words.size() - 8 * k.values.size();
        for (size_t w = 0; w < k.words.size(); ++w) {
            EXPECT_EQ(word_at(b, at + 4 * w), k.words[w]) << w;
        }
        for (size_t v = 0; v < k.values.size(); ++v) {
            double value;
            // The value is copied out byte by byte, because it may stand at an offset that is not
            // a multiple of 8 and must not be read through a double pointer.
            std::memcpy(&value, b.data() + at + 4 * k.words.size() + 8 * v, 8);
            EXPECT_EQ(value, k.values[v]) << v;
        }
        EXPECT_EQ(b.substr(end), std::string(28, '\0'));
        QVRfreeprob(c.env, &lp);
    }
}

// Three named columns; with constraints, two quadratic constraints, named or not.
QVRLPptr three_columns(QVRENVptr env, int constraints, bool named) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "qc");
    double obj[3] = {1, 2, 3}, rhs[1] = {10}, val[3] = {1, 1, 1}, lb[3] = {0, 0, 0},
           ub[3] = {1e20, 1e20, 1e20};
    char sense[1] = {'L'};
    int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 0, 0};
    const char *cn[3] = {"a", "b", "c"}, *rn[1] = {"r"};
    EXPECT_EQ(QVRcopylpwnames(env, lp, 3, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                              nullptr, const_cast<char **>(cn), const_cast<char **>(rn)),
              0);
    // The first constraint is a - 2.5c + 2ba + c * c <= 4, with the product given as the pair (1,
    // 0), so that a reader or writer that reorders the pair is noticed. The second is a * a + b *
    // b >= 1.
    const int li[2] = {0, 2}, qr1[2] = {1, 2}, qc1[2] = {0, 2}, qr2[2] = {0, 1}, qc2[2] = {0, 1};
    const double lv[2] = {1, -2.5}, qv1[2] = {2.0, 1.0}, qv2[2] = {1, 1};
    if (constraints >= 1) {
        EXPECT_EQ(QVRaddqconstr(env, lp, 2, 2, 4, 'L', li, lv, qr1, qc1, qv1,
                                named ? "disk" : nullptr),
                  0);
    }
    if (constraints >= 2) {
        // This constraint has no linear part: the count is 0 and both linear arrays are null. It
        // makes the file hold a record with an empty linear list.
        EXPECT_EQ(QVRaddqconstr(env, lp, 0, 2, 1, 'G', nullptr, nullptr, qr2, qc2, qv2,
                                named ? "ring" : nullptr),
                  0);
    }
    return lp;
}

// A constraint as the exports give it back, with its name or the status of the name query.
struct QcView {
    int lin = 0, quad = 0;
    double rhs = 0;
    char sense = 0;
    std::vector<int> lin_ind, quad_row, quad_col;
    std::vector<double> lin_val, quad_val;
    std::string name;
    // The comparison goes through all members, so coefficients must agree exactly and entries must
    // keep their order.
    bool operator==(const QcView &) const = default;
};

std::vector<QcView> qconstraints_of(QVRENVptr env, QVRLPptr lp) {
    std::vector<QcView> out;
    for (int k = 0; k < QVRgetnumqconstrs(env, lp); ++k) {
        QcView v;
        // The constraints built here have at most 2 entries of a kind, so 8 places suffice.
        v.lin_ind.resize(8), v.lin_val.resize(8), v.quad_row.resize(8), v.quad_col.resize(8);
        v.quad_val.resize(8);
        int ls = 0, qs = 0;
        EXPECT_EQ(QVRgetqconstr(env, lp, &v.lin, &v.quad, &v.rhs, &v.sense, v.lin_ind.data(),
                                v.lin_val.data(), 8, &ls, v.quad_row.data(), v.quad_col.data(),
                                v.quad_val.data(), 8, &qs, k),
                  0);
        // Cuts the buffers down to the counts reported, so that comparing two views looks at real
        // entries and not at spare places.
        v.lin_ind.resize(v.lin), v.lin_val.resize(v.lin);
        v.quad_row.resize(v.quad), v.quad_col.resize(v.quad), v.quad_val.resize(v.quad);
        char name[64];
        int surplus = 0;
        // Unnamed constraints have no names to give (1219).
        const int status = QVRgetqconstrname(env, lp, name, sizeof name, &surplus, k);
        // A failed query turns into a text such as status 1219, so unnamed constraints compare
        // equal to each other and different from named ones.
        v.name = status ? "status " + std::to_string(status) : name;
        out.push_back(v);
    }
    return out;
}

bool has_qc_names(QVRLPptr lp) {
    const Problem *p = data_of(lp);
    // False both for a problem without a set of constraints and for a set that has no name table.
    return p->qconstrs && p->qconstrs->names;
}

// Constraints with and without names come back from plain, compressed and byte-reversed SAV
// files with the same data, names and type.
TEST_F(SavFile, QuadraticConstraintsRoundTrip) {
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        QVRLPptr lp = three_columns(c.env, 2, named);
        // The view taken before writing is the reference for all three files, and it comes through
        // the same calls as the views compared with it.
        const std::vector<QcView> written = qconstraints_of(c.env, lp);
        ASSERT_EQ(written.size(), 2u);
        // The triples (1, 0, 2.0) and (2, 2, 1.0) stay in their order.
        EXPECT_EQ(written[0].quad_row, (std::vector<int>{1, 2}));
        EXPECT_EQ(written[0].quad_col, (std::vector<int>{0, 2}));
        EXPECT_EQ(written[0].quad_val, (std::vector<double>{2.0, 1.0}));
        ASSERT_EQ(QVRsavwrite(c.env, lp, "qc.sav"), 0) << c.error;
        ASSERT_EQ(QVRsavwrite(c.env, lp, "qc.sav.gz"), 0) << c.error;
        const std::string bytes = file_bytes("qc.sav");
        // Without names the set ends with the name table's presence word 0.
        EXPECT_EQ(word_at(bytes, bytes.size() - 4) == 0, !named);
        // This covers the constraint section in the other byte order, which the problem of
        // BothByteOrdersReadTheSameProblem does not have.
        put_bytes("other.sav", SavReverser(bytes).run());
        for (const char *file : {"qc.sav", "qc.sav.gz", "other.sav"}) {
            SCOPED_TRACE(file);
            int status = 0;
            QVRLPptr back = read_back(c, file, &status);
            ASSERT_EQ(status, 0) << c.error;
            EXPECT_EQ(QVRgetprobtype(c.env, back), 10);
            EXPECT_EQ(qconstraints_of(c.env, back), written);
            EXPECT_EQ(has_qc_names(back), named);
            QVRfreeprob(c.env, &back);
        }
        QVRfreeprob(c.env, &lp);
    }
}

// Damage inside a constraint record is refused with 1561 before anything is stored.
TEST_F(SavFile, DamagedConstraintRecordsAreRefused) {
    QVRLPptr lp = three_columns(c.env, 1, false);
    ASSERT_EQ(QVRsavwrite(c.env, lp, "qc.sav"), 0) << c.error;
    QVRfreeprob(c.env, &lp);
    const std::string good = file_bytes("qc.sav");
    // The section: presence, set flag and count, one record of 20 + 12 * 2 + 16 * 2 bytes,
    // the name table's presence word.
    const size_t section = good.size() - 4 - 76 - 12, record = section + 12;
    // The offsets follow from the record: linear count at 0, quadratic count at 4, sense at 16,
    // then at 20 two linear entries of 12 bytes each, indices before values. The quadratic rows
    // start at 44, and the second column index lies 12 bytes further on.
    const struct {
        const char *name;
        size_t at;
        int32_t word;
    } words[] = {
        {"constraint count beyond the file", section + 8, 1 << 24},
        {"negative linear count", record, -1},
        {"quadratic count beyond the file", record + 4, 1 << 26},
        {"equality sense", record + 16, 'E'},
        {"linear index beyond the columns", record + 20, 3},
        {"negative quadratic row", record + 20 + 24, -1},
        {"quadratic column beyond the columns", record + 20 + 24 + 12, 7},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &w : words) {
        std::string b = good;
        set_word(b, w.at, w.word);
        files.emplace_back(w.name, b);
    }
    // 30 bytes into the record lies among the linear entries, which take bytes 20 to 43. The other
    // cut leaves half of the last word, so that the constraint itself is complete.
    files.emplace_back("cut inside the record", good.substr(0, record + 30));
    files.emplace_back("cut before the names", good.substr(0, good.size() - 2));
    for (const auto &[name, b] : files) {
        SCOPED_TRACE(name);
        put_bytes("bad.sav", b);
        c.clear();
        int status = 0;
        QVRLPptr back = read_back(c, "bad.sav", &status);
        // A wrong sense or index gets the same code and message as a file that ends early,
        // although no byte is missing.
        EXPECT_EQ(status, 1561);
        EXPECT_EQ(c.error, "QOVRA Error  1561: Not enough data in SAV file.\n");
        QVRfreeprob(c.env, &back);
    }
}

// Mutations inside the quadratic-constraint section read or give 1561, never a crash (run it
// under the sanitizers).
TEST_F(SavFile, MutatedConstraintSectionsAreReadOrRefused) {
    QVRLPptr plain = three_columns(c.env, 0, true);
    ASSERT_EQ(QVRsavwrite(c.env, plain, "plain.sav"), 0);
    QVRfreeprob(c.env, &plain);
    // Without constraints the section is a single closing word. The problems written below differ
    // from this one just in their constraints, so the section starts at the same byte in their
    // files.
    const size_t section = file_bytes("plain.sav").size() - 4;
    uint32_t state = 2024;
    auto next = [&](uint32_t n) { return static_cast<uint32_t>(rng_next_int_state(&state)) * 32768u % n; };
    int read_ok = 0;
    for (bool named : {true, false}) {
        QVRLPptr lp = three_columns(c.env, 2, named);
        ASSERT_EQ(QVRsavwrite(c.env, lp, "seed.sav"), 0);
        QVRfreeprob(c.env, &lp);
        const std::string seed = file_bytes("seed.sav");
        const uint32_t length = static_cast<uint32_t>(seed.size() - section);
        for (int k = 0; k < 300; ++k) {
            std::string b = seed;
            // length - 3 is the bound so that a word written here ends at the last byte of the
            // file at the latest.
            const size_t at = section + next(length - 3);
            switch (k % 4) {
            case 0:
                for (int t = 0; t < 3; ++t) b[section + next(length)] = static_cast<char>(next(256));
                break;
            case 1:
                // The values mix sizes far beyond the file with ones that have a meaning in a
                // record: the senses 'L' and 'G', and 3, the first index past the columns.
                set_word(b, at, (int32_t[]){-1, 0x7fffffff, 1 << 20, 'L', 'G', 3}[next(6)]);
                break;
            case 2:
                // The cut falls inside the section, down to leaving out all of it, while the part
                // of the file before it stays whole.
                b.resize(section + next(length));
                break;
            default:
                set_word(b, at, static_cast<int32_t>(next(16)) - 4);
                break;
            }
            put_bytes("mutant.sav", b);
            int status = 0;
            QVRLPptr back = read_back(c, "mutant.sav", &status);
            // The bytes before the section are untouched, so 1561 is the one refusal allowed here,
            // in contrast to MutatedFilesAreRefusedCleanly, which takes any status.
            EXPECT_TRUE(status == 0 || status == 1561) << status << " " << c.error;
            if (status == 0) ++read_ok;
            QVRfreeprob(c.env, &back);
        }
    }
    // Some mutants must still read, or the test would have covered refusals alone.
    EXPECT_GT(read_ok, 0);
}

}  // namespace
