/*
 * Checks the parameter interface against a full table of expected numbers, names, types, defaults
 * and bounds. The first test walks that table through the info, get and name calls, then probes
 * the numbers it leaves out. The later tests cover the order of argument checks, bounds, the
 * string length, the side effects of the screen and echo switches, child environments and the name
 * hash. Each test that needs an environment opens its own through Env, which collects results and
 * errors as text. Within a test the state carries over from step to step, so the order of the
 * calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "qovra.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/params.h"
#include "env/settings.h"
#include "env/threads.h"

namespace {

// The upper bound of the thread parameters depends on the machine, so the table can't hold a
// literal. These constants must stay above kParams: objects in one source file are initialized in
// the order of their definition, and a table placed before them would pick up zero.
const int kCpu = thr_processor_count(2100000000);
const double kCpuMax = kCpu;  // the maximum of the thread parameters

// Every defined parameter: number, name ("" when hidden), type, default, minimum, maximum,
// string default.
struct ParamRow {
    int number;
    // Must not be null, even for a hidden parameter: the test reads the first character to tell
    // named rows from hidden ones.
    const char *name;
    char type;
    // Integer rows share these double fields and are cast back to int in the test. That loses
    // nothing, as a double holds whole numbers up to 2100000000 exactly.
    double def, min, max;
    // Null in the numeric rows, where it is not read.
    const char *str_default;
};
// The rows need no order by number, since lookups scan the whole table; 1042 stands among the
// 2000s because it belongs to the MIP settings. A double row with 0 for both bounds, such as
// OBJULIM with its default of 1e75, describes a parameter without bounds and not one fixed at
// zero. A new parameter needs a row here and a change to the counts in the first test.
const ParamRow kParams[] = {
    {1001, "QVR_PARAM_ADVIND", 'I', 1, 0, 2, nullptr},
    {1019, "QVR_PARAM_SIMDISPLAY", 'I', 1, 0, 2, nullptr},
    {1035, "QVR_PARAM_SCRIND", 'I', 0, 0, 1, nullptr},
    {1027, "QVR_PARAM_PERIND", 'I', 0, 0, 1, nullptr},
    {1028, "QVR_PARAM_PERLIM", 'I', 0, 0, 2100000000, nullptr},
    {1029, "QVR_PARAM_PPRIIND", 'I', 0, -1, 4, nullptr},
    {1009, "QVR_PARAM_DPRIIND", 'I', 0, 0, 5, nullptr},
    {1054, "", 'I', 2, 0, 3, nullptr},
    {1068, "", 'I', 0, 0, 1, nullptr},
    {1007, "QVR_PARAM_CRAIND", 'I', 1, -1, 1, nullptr},
    {1018, "QVR_PARAM_IISIND", 'I', 0, 0, 1, nullptr},
    {1034, "QVR_PARAM_SCAIND", 'I', 0, -1, 1, nullptr},
    {1066, "QVR_PARAM_PRECOMPRESS", 'I', 0, -1, 1, nullptr},
    {1030, "QVR_PARAM_PREIND", 'I', 1, 0, 1, nullptr},
    {1052, "QVR_PARAM_PREPASS", 'I', -1, -1, 2100000000, nullptr},
    {1057, "QVR_PARAM_REDUCE", 'I', 3, 0, 3, nullptr},
    {1058, "QVR_PARAM_PRELINEAR", 'I', 1, 0, 1, nullptr},
    {1059, "", 'I', 0, 0, 1, nullptr},
    {1069, "", 'I', 0, 0, 1, nullptr},
    {1060, "", 'I', 0, 0, 1, nullptr},
    {1071, "", 'I', 1, 0, 1, nullptr},
    {1070, "", 'I', 1, 0, 1, nullptr},
    {1086, "", 'I', 1, 0, 1, nullptr},
    {1072, "", 'I', 1, 0, 1, nullptr},
    {1082, "", 'I', 1, 0, 1, nullptr},
    {1079, "", 'I', 0, 0, 1, nullptr},
    {1061, "", 'I', 1, 0, 1, nullptr},
    {1083, "", 'I', 0, 0, 2, nullptr},
    {1055, "", 'D', 0.05, 1e-10, 0.99, nullptr},
    {1081, "", 'D', 1e9, 10.0, 1e75, nullptr},
    {1003, "QVR_PARAM_AGGIND", 'I', -1, -1, 2100000000, nullptr},
    {1008, "QVR_PARAM_DEPIND", 'I', -1, -1, 3, nullptr},
    {1044, "QVR_PARAM_PREDUAL", 'I', 0, -1, 1, nullptr},
    {1043, "QVR_PARAM_PREDISP", 'I', 1, 0, 1, nullptr},
    {1045, "", 'D', 0.1, 0.001, 1.0, nullptr},
    {1041, "QVR_PARAM_XXXIND", 'I', 0, 0, 1, nullptr},
    {1051, "", 'I', -1, -1, 2, nullptr},
    {1080, "QVR_PARAM_FINALFACTOR", 'I', 1, 0, 1, nullptr},
    {1017, "", 'I', 0, 0, 2, nullptr},
    {1022, "QVR_PARAM_NETFIND", 'I', 2, 1, 3, nullptr},
    {1002, "QVR_PARAM_AGGFILL", 'I', 10, 0, 2100000000, nullptr},
    {1031, "QVR_PARAM_REINV", 'I', 0, 0, 10000, nullptr},
    {1020, "QVR_PARAM_ITLIM", 'I', 2100000000, 0, 2100000000, nullptr},
    {1004, "QVR_PARAM_BASINTERVAL", 'I', 2100000000, 1, 2100000000, nullptr},
    {1037, "QVR_PARAM_SINGLIM", 'I', 10, 0, 2100000000, nullptr},
    {1038, "QVR_PARAM_SINGTOL", 'D', 1e-13, 1e-10, 0.9, nullptr},
    {1010, "QVR_PARAM_PRICELIM", 'I', 0, 0, 2100000000, nullptr},
    {1014, "QVR_PARAM_EPOPT", 'D', 1e-6, 1e-9, 0.1, nullptr},
    {1016, "QVR_PARAM_EPRHS", 'D', 1e-6, 1e-9, 0.1, nullptr},
    {1049, "", 'D', 1e-6, 1e-10, 0.1, nullptr},
    {1050, "", 'D', 1e-6, 1e-10, 0.1, nullptr},
    {1013, "QVR_PARAM_EPMRK", 'D', 0.01, 0.0001, 0.99999, nullptr},
    {1015, "QVR_PARAM_EPPER", 'D', 1e-6, 1e-8, 1e75, nullptr},
    {1039, "QVR_PARAM_TILIM", 'D', 1e75, 0.0, 1e75, nullptr},
    {1026, "QVR_PARAM_OBJULIM", 'D', 1e75, 0.0, 0.0, nullptr},
    {1025, "QVR_PARAM_OBJLLIM", 'D', -1e75, 0.0, 0.0, nullptr},
    {1076, "QVR_PARAM_SIFTDISPLAY", 'I', 1, 0, 2, nullptr},
    {1078, "QVR_PARAM_SIFTITLIM", 'I', 2100000000, 0, 2100000000, nullptr},
    {1077, "QVR_PARAM_SIFTALG", 'I', 0, 0, 4, nullptr},
    {1021, "QVR_PARAM_ROWREADLIM", 'I', 4000, 0, 268435450, nullptr},
    {1023, "QVR_PARAM_COLREADLIM", 'I', 12000, 0, 268435450, nullptr},
    {1024, "QVR_PARAM_NZREADLIM", 'I', 60000, 0, 268435450, nullptr},
    {1046, "QVR_PARAM_ROWGROWTH", 'I', 100, 0, 268435450, nullptr},
    {1047, "QVR_PARAM_COLGROWTH", 'I', 100, 0, 268435450, nullptr},
    {1048, "QVR_PARAM_NZGROWTH", 'I', 500, 0, 268435450, nullptr},
    {1056, "QVR_PARAM_DATACHECK", 'I', 0, 0, 1, nullptr},
    {1033, "QVR_PARAM_RFILEMUL", 'D', 3.0, 1.1, 1e75, nullptr},
    {1005, "QVR_PARAM_CFILEMUL", 'D', 3.0, 1.1, 1e75, nullptr},
    {1006, "QVR_PARAM_CLOCKTYPE", 'I', 1, 1, 2, nullptr},
    {1062, "QVR_PARAM_LPMETHOD", 'I', 0, 0, 6, nullptr},
    {1063, "QVR_PARAM_QPMETHOD", 'I', 0, 0, 6, nullptr},
    {1032, "QVR_PARAM_REVERSEIND", 'I', 0, 0, 1, nullptr},
    {1067, "QVR_PARAM_THREADS", 'I', 1, 1, kCpuMax, nullptr},
    {1075, "", 'I', 0, 0, 1, nullptr},
    {1064, "QVR_PARAM_WORKDIR", 'S', 0, 0, 0, "."},
    {1065, "QVR_PARAM_WORKMEM", 'D', 128.0, 0.0, 1e75, nullptr},
    {1053, "", 'I', 0, 0, 1, nullptr},
    {1084, "", 'I', 0, 0, 1, nullptr},
    {1085, "", 'I', 0, 0, 1, nullptr},
    {1087, "", 'I', 0, 0, 1, nullptr},
    {1073, "", 'I', 0, -2100000000, 2100000000, nullptr},
    {1074, "", 'D', 0.0, -1e75, 1e75, nullptr},
    {2054, "QVR_PARAM_AGGCUTLIM", 'I', 3, 0, 2100000000, nullptr},
    {2057, "", 'I', 0, 0, 1, nullptr},
    {2039, "QVR_PARAM_BBINTERVAL", 'I', 7, 0, 2100000000, nullptr},
    {2001, "QVR_PARAM_BRDIR", 'I', 0, -1, 1, nullptr},
    {2038, "", 'I', 1, -1, 1, nullptr},
    {2005, "QVR_PARAM_COVERS", 'I', 0, -1, 2, nullptr},
    {2003, "QVR_PARAM_CLIQUES", 'I', 0, -1, 2, nullptr},
    {2071, "", 'D', 1.0, 0.0, 1e75, nullptr},
    {2056, "QVR_PARAM_CUTPASS", 'I', 0, -1, 2100000000, nullptr},
    {2053, "QVR_PARAM_DISJCUTS", 'I', 0, -1, 3, nullptr},
    {2060, "QVR_PARAM_DIVETYPE", 'I', 0, 0, 3, nullptr},
    {2040, "QVR_PARAM_FLOWCOVERS", 'I', 0, -1, 2, nullptr},
    {2051, "QVR_PARAM_FLOWPATHS", 'I', 0, -1, 2, nullptr},
    {2048, "QVR_PARAM_FRACCAND", 'I', 200, 1, 2100000000, nullptr},
    {2049, "QVR_PARAM_FRACCUTS", 'I', 0, -1, 2, nullptr},
    {2050, "QVR_PARAM_FRACPASS", 'I', 0, 0, 2100000000, nullptr},
    {2044, "QVR_PARAM_GUBCOVERS", 'I', 0, -1, 2, nullptr},
    {2041, "QVR_PARAM_IMPLBD", 'I', 0, -1, 2, nullptr},
    {2031, "QVR_PARAM_HEURFREQ", 'I', 0, -1, 2100000000, nullptr},
    {2070, "", 'I', 0, 0, 1, nullptr},
    {2068, "", 'I', 0, -1, 2100000000, nullptr},
    {2065, "", 'I', 0, 0, 1, nullptr},
    {2069, "", 'I', 10, 1, 2100000000, nullptr},
    {2063, "QVR_PARAM_LOCALCOVERS", 'I', -1, -1, 2, nullptr},
    {2067, "", 'I', 0, 0, 1, nullptr},
    {2012, "QVR_PARAM_MIPDISPLAY", 'I', 2, 0, 5, nullptr},
    {2013, "QVR_PARAM_MIPINTERVAL", 'I', 100, 1, 2100000000, nullptr},
    {2055, "QVR_PARAM_MIPCBREDLP", 'I', 1, 0, 1, nullptr},
    {2058, "QVR_PARAM_MIPEMPHASIS", 'I', 0, 0, 4, nullptr},
    {2035, "QVR_PARAM_MIPSTART", 'I', 0, 0, 1, nullptr},
    {2052, "QVR_PARAM_MIRCUTS", 'I', 0, -1, 2, nullptr},
    {2025, "QVR_PARAM_STARTALG", 'I', 0, 0, 6, nullptr},
    {2016, "QVR_PARAM_NODEFILEIND", 'I', 1, 0, 3, nullptr},
    {2017, "QVR_PARAM_NODELIM", 'I', 2100000000, 0, 2100000000, nullptr},
    {2037, "QVR_PARAM_PRESLVND", 'I', 0, -1, 1, nullptr},
    {2018, "QVR_PARAM_NODESEL", 'I', 1, 0, 3, nullptr},
    {2020, "QVR_PARAM_MIPORDIND", 'I', 1, 0, 1, nullptr},
    {2032, "QVR_PARAM_MIPORDTYPE", 'I', 0, 0, 3, nullptr},
    {2042, "QVR_PARAM_PROBE", 'I', 0, -1, 3, nullptr},
    {2064, "", 'I', -1, -1, 2100000000, nullptr},
    {2061, "QVR_PARAM_RINSHEUR", 'I', 0, -1, 2100000000, nullptr},
    {2015, "QVR_PARAM_INTSOLLIM", 'I', 2100000000, 1, 2100000000, nullptr},
    {2045, "QVR_PARAM_STRONGCANDLIM", 'I', 10, 1, 2100000000, nullptr},
    {2046, "QVR_PARAM_STRONGITLIM", 'I', 0, 0, 2100000000, nullptr},
    {2047, "QVR_PARAM_STRONGTHREADLIM", 'I', 1, 1, kCpuMax, nullptr},
    {2026, "QVR_PARAM_SUBALG", 'I', 0, 0, 5, nullptr},
    {2062, "QVR_PARAM_SUBMIPNODELIM", 'I', 500, 1, 2100000000, nullptr},
    {2014, "QVR_PARAM_MIPTHREADS", 'I', 0, 0, kCpuMax, nullptr},
    {2028, "QVR_PARAM_VARSEL", 'I', 0, -1, 4, nullptr},
    {2066, "", 'I', 0, 0, 1, nullptr},
    {2004, "QVR_PARAM_COEREDIND", 'I', 2, 0, 2, nullptr},
    {1042, "QVR_PARAM_EFFSLACKIND", 'I', 0, 0, 2, nullptr},
    {2029, "QVR_PARAM_BNDSTRENIND", 'I', -1, -1, 1, nullptr},
    {2059, "QVR_PARAM_SYMMETRY", 'I', 0, 0, 1, nullptr},
    {2034, "QVR_PARAM_RELAXPREIND", 'I', 0, 0, 1, nullptr},
    {2072, "", 'I', 0, 0, 1, nullptr},
    {2027, "QVR_PARAM_TRELIM", 'D', 1e75, 0.0, 1e75, nullptr},
    {2006, "QVR_PARAM_CUTLO", 'D', -1e75, 0.0, 0.0, nullptr},
    {2007, "QVR_PARAM_CUTUP", 'D', 1e75, 0.0, 0.0, nullptr},
    {2008, "QVR_PARAM_EPAGAP", 'D', 1e-6, 0.0, 1e20, nullptr},
    {2009, "QVR_PARAM_EPGAP", 'D', 0.0001, 0.0, 1.0, nullptr},
    {2010, "QVR_PARAM_EPINT", 'D', 1e-5, 0.0, 1.0, nullptr},
    {2019, "QVR_PARAM_OBJDIF", 'D', 0.0, 0.0, 0.0, nullptr},
    {2022, "QVR_PARAM_RELOBJDIF", 'D', 0.0, 0.0, 1.0, nullptr},
    {2002, "QVR_PARAM_BTTOL", 'D', 0.9999, 0.0, 1.0, nullptr},
    {2033, "QVR_PARAM_CUTSFACTOR", 'D', 4.0, 0.0, 1e75, nullptr},
    {3014, "QVR_PARAM_BARORDER", 'I', 0, 0, 3, nullptr},
    {3002, "QVR_PARAM_BAREPCOMP", 'D', 1e-8, 1e-12, 1e75, nullptr},
    {3020, "QVR_PARAM_BARQCPEPCOMP", 'D', 1e-6, 1e-12, 1e75, nullptr},
    {3005, "", 'D', 0.0, 0.0, 1e18, nullptr},
    {3001, "", 'D', 0.0, 0.0, 1e18, nullptr},
    {3012, "QVR_PARAM_BARITLIM", 'I', 2100000000, 0, 2100000000, nullptr},
    {3009, "QVR_PARAM_BARCOLNZ", 'I', 0, 0, 2100000000, nullptr},
    {3015, "", 'I', 100, 1, 2100000000, nullptr},
    {3004, "QVR_PARAM_BAROBJRNG", 'D', 1e20, 0.0, 1e75, nullptr},
    {3003, "QVR_PARAM_BARGROWTH", 'D', 1e12, 1.0, 1e75, nullptr},
    {3010, "QVR_PARAM_BARDISPLAY", 'I', 1, 0, 2, nullptr},
    {3007, "QVR_PARAM_BARALG", 'I', 0, 0, 3, nullptr},
    {3013, "QVR_PARAM_BARMAXCOR", 'I', -1, -1, 2100000000, nullptr},
    {3016, "QVR_PARAM_BARTHREADS", 'I', 0, 0, kCpuMax, nullptr},
    {3018, "QVR_PARAM_BARCROSSALG", 'I', 0, -1, 2, nullptr},
    {3017, "QVR_PARAM_BARSTARTALG", 'I', 1, 1, 4, nullptr},
    {3026, "", 'I', 0, -1, 2, nullptr},
    {3023, "", 'I', 50, 1, 2100000000, nullptr},
    {3024, "", 'I', 0, 0, 1, nullptr},
    {3022, "", 'I', 0, 0, kCpuMax, nullptr},
    {3021, "", 'D', 1e75, 0.0, 1e75, nullptr},
    {3025, "", 'D', 0.0, 0.0, 1.0, nullptr},
    {3019, "QVR_PARAM_BAROOC", 'I', 0, 0, 1, nullptr},
    {4001, "QVR_PARAM_QPNZREADLIM", 'I', 500, 0, 268435450, nullptr},
    {4002, "QVR_PARAM_QPNZGROWTH", 'I', 200, 0, 268435450, nullptr},
    {4010, "QVR_PARAM_QPMAKEPSDIND", 'I', 1, 0, 1, nullptr},
    {5001, "QVR_PARAM_NETITLIM", 'I', 2100000000, 0, 2100000000, nullptr},
    {5004, "QVR_PARAM_NETPPRIIND", 'I', 0, 0, 3, nullptr},
    {5005, "QVR_PARAM_NETDISPLAY", 'I', 2, 0, 2, nullptr},
    {5002, "QVR_PARAM_NETEPOPT", 'D', 1e-6, 1e-11, 0.1, nullptr},
    {5003, "QVR_PARAM_NETEPRHS", 'D', 1e-6, 1e-11, 0.1, nullptr},
};

// Holds one environment per test and gathers what it sends to the results and error channels. The
// channels keep the addresses of these strings, so an Env must not be copied or moved. The
// destructor closes the environment while both strings still exist.
struct Env {
    QVRENVptr env = nullptr;
    std::string results, errors;
    Env() {
        int status = -1;
        env = QVRopenQOVRA(&status);
        EXPECT_EQ(status, 0);
        QVRaddfuncdest(env, env->chan_results, &results, append);
        QVRaddfuncdest(env, env->chan_error, &errors, append);
    }
    ~Env() { QVRcloseQOVRA(&env); }
    static void append(void *handle, const char *text) {
        *static_cast<std::string *>(handle) += text;
    }
    // Hands over the errors gathered so far and empties the buffer, so that the next check sees
    // just the messages that came after this call.
    std::string take_errors() {
        std::string e = errors;
        errors.clear();
        return e;
    }
};

// Counts how often standard output is attached to a channel by walking its list of destinations
// and adding each true comparison as 1. The kind is tested first, so the stream is looked at for
// file destinations alone, and the callbacks that Env adds are not counted.
int stdout_dests(const Channel *c) {
    int n = 0;
    for (const MsgDest *d = c->head; d; d = d->next) n += d->kind == DEST_FILE && d->stream == stdout;
    return n;
}

// True when the table has no row for the number. Both hidden and named parameters count as taken.
bool vacant_in_range(int number) {
    for (const ParamRow &p : kParams)
        if (p.number == number) return false;
    return true;
}

}  // namespace

TEST(Params, EveryParameterHasItsDescriptionDefaultAndName) {
    Env e;
    int named = 0, hidden = 0;
    for (const ParamRow &p : kParams) {
        SCOPED_TRACE(p.number);
        if (p.type == 'I') {
            // -7 occurs nowhere in the table as a default or a bound, so an output that the call
            // fails to fill in can't match by chance.
            int def = -7, min = -7, max = -7, value = -7;
            ASSERT_EQ(QVRinfointparam(e.env, p.number, &def, &min, &max), 0);
            EXPECT_EQ(def, static_cast<int>(p.def));
            EXPECT_EQ(min, static_cast<int>(p.min));
            EXPECT_EQ(max, static_cast<int>(p.max));
            ASSERT_EQ(QVRgetintparam(e.env, p.number, &value), 0);
            EXPECT_EQ(value, def);
            // This parameter has the wrong type for the call and the pointer is null, and the
            // answer is 1004: the null check comes before the type check. With a valid pointer the
            // same call gives 1013.
            EXPECT_EQ(QVRgetdblparam(e.env, p.number, nullptr), 1004);
            double d;
            EXPECT_EQ(QVRgetdblparam(e.env, p.number, &d), 1013);
        } else if (p.type == 'D') {
            double def = -7, min = -7, max = -7, value = -7;
            ASSERT_EQ(QVRinfodblparam(e.env, p.number, &def, &min, &max), 0);
            EXPECT_EQ(def, p.def);
            EXPECT_EQ(min, p.min);
            EXPECT_EQ(max, p.max);
            ASSERT_EQ(QVRgetdblparam(e.env, p.number, &value), 0);
            EXPECT_EQ(value, def);
            int i;
            EXPECT_EQ(QVRgetintparam(e.env, p.number, &i), 1013);
        } else {
            char def[512] = "x", value[512] = "x";
            ASSERT_EQ(QVRinfostrparam(e.env, p.number, def), 0);
            EXPECT_STREQ(def, p.str_default);
            ASSERT_EQ(QVRgetstrparam(e.env, p.number, value), 0);
            EXPECT_STREQ(value, p.str_default);
        }
        // The old content proves that a hidden parameter gets an empty string written to the
        // buffer, not merely a zero status with the buffer left alone.
        char name[64] = "garbage";
        ASSERT_EQ(QVRgetparamname(e.env, p.number, name), 0);
        EXPECT_STREQ(name, p.name);
        if (*p.name) {
            ++named;
            int number = 0;
            // The way back from name to number is tried for named rows alone. The empty string of
            // the hidden rows is no key, and looking it up fails with 1028.
            EXPECT_EQ(QVRgetparamnum(e.env, p.name, &number), 0);
            EXPECT_EQ(number, p.number);
        } else {
            ++hidden;
        }
    }
    EXPECT_EQ(named, 132);
    EXPECT_EQ(hidden, 47);
    e.take_errors();

    // Every other number of the five ranges is vacant: no type, no name, 1013 everywhere.
    const int ranges[][2] = {{1001, 1087}, {2000, 2072}, {3001, 3026}, {4001, 4010}, {5001, 5005}};
    int vacant = 0;
    for (const auto &r : ranges)
        for (int n = r[0]; n <= r[1]; ++n) {
            if (!vacant_in_range(n)) continue;
            SCOPED_TRACE(n);
            ++vacant;
            int i;
            double d;
            char s[512];
            EXPECT_EQ(QVRsetintparam(e.env, n, 0), 1013);
            EXPECT_EQ(QVRgetdblparam(e.env, n, &d), 1013);
            EXPECT_EQ(QVRgetstrparam(e.env, n, s), 1013);
            EXPECT_EQ(QVRinfointparam(e.env, n, &i, nullptr, nullptr), 1013);
            std::strcpy(s, "garbage");
            // Asking for the name of a vacant number within the ranges succeeds with an empty
            // string, just as for a hidden parameter. A caller therefore can't use this call to
            // find out whether a number exists.
            EXPECT_EQ(QVRgetparamname(e.env, n, s), 0);
            EXPECT_STREQ(s, "");
        }
    EXPECT_EQ(vacant, 22);
}

TEST(Params, NumberNameAndNullChecks) {
    Env e;
    int i = 5;
    double d = 5;
    char s[512];
    // Mixes numbers outside the ranges (999, 1000, 6000, 7000) with vacant ones inside them (2000,
    // 1011). The typed calls answer 1013 for both kinds.
    for (int n : {1000, 6000, 999, 7000, 2000, 1011}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(QVRsetintparam(e.env, n, 0), 1013);
        EXPECT_EQ(QVRsetdblparam(e.env, n, 0), 1013);
        EXPECT_EQ(QVRsetstrparam(e.env, n, "x"), 1013);
        EXPECT_EQ(QVRgetintparam(e.env, n, &i), 1013);
        EXPECT_EQ(QVRinfodblparam(e.env, n, &d, &d, &d), 1013);
        EXPECT_EQ(QVRinfostrparam(e.env, n, s), 1013);
    }
    // Unlike a vacant number within a range, a number this far out makes the name lookup itself
    // fail.
    EXPECT_EQ(QVRgetparamname(e.env, 999, s), 1013);
    EXPECT_EQ(QVRgetparamname(e.env, 7000, s), 1013);
    // Many identical messages have piled up by now, so the check is that the text begins with this
    // one, not that it equals it.
    EXPECT_EQ(e.take_errors().find("QOVRA Error  1013: Bad parameter number to QOVRA parameter routine.\n"), 0u);

    EXPECT_EQ(QVRgetparamnum(e.env, "qvr_param_itlim", &i), 1028);
    // A failed lookup overwrites the output with -1, so the 5 from above does not survive. Names
    // are matched with regard to case, which is why the lower-case form fails.
    EXPECT_EQ(i, -1);
    EXPECT_EQ(QVRgetparamnum(e.env, "", &i), 1028);
    EXPECT_EQ(e.take_errors(), "QOVRA Error  1028: Bad parameter name to QOVRA parameter routine.\n"
                               "QOVRA Error  1028: Bad parameter name to QOVRA parameter routine.\n");

    EXPECT_EQ(QVRgetintparam(e.env, 1000, nullptr), 1004);  // the null check comes first
    EXPECT_EQ(QVRgetstrparam(e.env, QVR_PARAM_WORKDIR, nullptr), 1004);
    EXPECT_EQ(QVRgetparamnum(e.env, "QVR_PARAM_ITLIM", nullptr), 1004);
    EXPECT_EQ(QVRgetparamnum(e.env, nullptr, &i), 1004);
    EXPECT_EQ(QVRsetstrparam(e.env, QVR_PARAM_WORKDIR, nullptr), 1004);
    // The info calls and the name lookup treat their outputs as optional and accept null, while
    // the get calls above need somewhere to put the value and return 1004.
    EXPECT_EQ(QVRinfostrparam(e.env, QVR_PARAM_WORKDIR, nullptr), 0);
    EXPECT_EQ(QVRinfointparam(e.env, QVR_PARAM_ITLIM, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QVRgetparamname(e.env, QVR_PARAM_ITLIM, nullptr), 0);
    EXPECT_EQ(e.take_errors().find("QOVRA Error  1004: Null pointer for required data.\n"), 0u);

    EXPECT_EQ(QVRsetintparam(nullptr, QVR_PARAM_ITLIM, 1), 1002);
    EXPECT_EQ(QVRsetdefaults(nullptr), 1002);
    EXPECT_EQ(QVRgetparamnum(nullptr, "QVR_PARAM_ITLIM", &i), 1002);
}

TEST(Params, SettersCheckBoundsAndKeepOldValueOnFailure) {
    Env e;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The bounds are inclusive: SINGTOL accepts 1e-10 and 0.9 but not 0.91. NaN is refused as too
    // small where there are bounds, as for EPOPT, yet parameters without bounds take NaN and
    // either infinity. The cases share one environment, so a refused value is measured against
    // what earlier cases stored: after 0.91 fails, SINGTOL must still be 0.9.
    const struct { int number; double value; int status; } dbl_cases[] = {
        {QVR_PARAM_SINGTOL, 1e-13, 1014}, {QVR_PARAM_SINGTOL, 1e-10, 0},
        {QVR_PARAM_SINGTOL, 0.9, 0},      {QVR_PARAM_SINGTOL, 0.91, 1015},
        {QVR_PARAM_EPOPT, nan, 1014},     {QVR_PARAM_EPGAP, 1.5, 1015},
        {QVR_PARAM_EPGAP, -0.1, 1014},    {QVR_PARAM_BAREPCOMP, 1e-13, 1014},
        {QVR_PARAM_BAREPCOMP, 1e75, 0},   {3025, 0.5, 0},
        {3025, 1.5, 1015},                {QVR_PARAM_OBJLLIM, -1e300, 0},
        {QVR_PARAM_OBJULIM, nan, 0},      {QVR_PARAM_CUTUP, -inf, 0},
        {QVR_PARAM_CUTLO, inf, 0},        {QVR_PARAM_OBJDIF, nan, 0},
        {QVR_PARAM_TILIM, -1, 1014},      {QVR_PARAM_EPOPT, inf, 1015},
    };
    for (const auto &c : dbl_cases) {
        SCOPED_TRACE(testing::Message() << c.number << " " << c.value);
        double before, after;
        QVRgetdblparam(e.env, c.number, &before);
        EXPECT_EQ(QVRsetdblparam(e.env, c.number, c.value), c.status);
        QVRgetdblparam(e.env, c.number, &after);
        double want = c.status ? before : c.value;
        // NaN is unequal to itself, so EXPECT_EQ would fail even when the right value had been
        // stored.
        if (std::isnan(want)) EXPECT_TRUE(std::isnan(after));
        else EXPECT_EQ(after, want);
    }
    // The thread parameters share a maximum but not a minimum: 0 is too small for THREADS and
    // valid for BARTHREADS. The last case uses the integer setter on a double parameter, which is
    // refused by type with 1013 before the value matters.
    const struct { int number, value, status; } int_cases[] = {
        {QVR_PARAM_THREADS, kCpu, 0},           {QVR_PARAM_THREADS, kCpu + 1, 1015},
        {QVR_PARAM_THREADS, 0, 1014},           {QVR_PARAM_MIPTHREADS, kCpu, 0},
        {QVR_PARAM_MIPTHREADS, kCpu + 1, 1015}, {QVR_PARAM_STRONGTHREADLIM, kCpu + 1, 1015},
        {QVR_PARAM_BARTHREADS, 0, 0},           {3022, kCpu + 1, 1015},
        {QVR_PARAM_ROWREADLIM, 268435450, 0},   {QVR_PARAM_ROWREADLIM, 268435451, 1015},
        {QVR_PARAM_NETDISPLAY, 2, 0},           {QVR_PARAM_NETDISPLAY, 3, 1015},
        {1073, -2100000000, 0},                 {1073, 2100000000, 0},
        {QVR_PARAM_PPRIIND, -2, 1014},          {QVR_PARAM_EPOPT, 0, 1013},
    };
    for (const auto &c : int_cases) {
        SCOPED_TRACE(testing::Message() << c.number << " " << c.value);
        int before = 0, after = 0;
        QVRgetintparam(e.env, c.number, &before);
        EXPECT_EQ(QVRsetintparam(e.env, c.number, c.value), c.status);
        QVRgetintparam(e.env, c.number, &after);
        // With 1013 the integer getter refuses the number as well, so before and after hold no
        // stored value. The double read behind the loop covers that case instead.
        if (c.status != 1013) {
            EXPECT_EQ(after, c.status ? before : c.value);
        }
    }
    double eps;
    QVRgetdblparam(e.env, QVR_PARAM_EPOPT, &eps);
    EXPECT_EQ(eps, 1e-6);  // untouched by the refused integer set
    e.take_errors();
    QVRsetintparam(e.env, QVR_PARAM_NETDISPLAY, 3);
    QVRsetdblparam(e.env, QVR_PARAM_EPGAP, -1);
    EXPECT_EQ(e.take_errors(), "QOVRA Error  1015: Parameter value too big.\n"
                               "QOVRA Error  1014: Parameter value too small.\n");

    // 1042 is numbered with the LP parameters but lives in the MIP block.
    LpSettings lp_before;
    // Keeps the whole LP block for a byte comparison, so that a write landing in a wrong field of
    // it would be noticed and not only a missing write to the MIP block.
    std::memcpy(&lp_before, e.env->lp_settings, sizeof lp_before);
    EXPECT_EQ(QVRsetintparam(e.env, QVR_PARAM_EFFSLACKIND, 2), 0);
    EXPECT_EQ(e.env->mip_settings->effslackind, 2);
    EXPECT_EQ(std::memcmp(&lp_before, e.env->lp_settings, sizeof lp_before), 0);

    // The default of SINGTOL lies below its minimum; the reset stores it anyway.
    ASSERT_EQ(QVRsetdefaults(e.env), 0);
    QVRgetdblparam(e.env, QVR_PARAM_SINGTOL, &eps);
    EXPECT_EQ(eps, 1e-13);
    EXPECT_EQ(e.env->mip_settings->effslackind, 0);
}

TEST(Params, StringParameterBound) {
    Env e;
    char value[512];
    // The limit is 511 characters, which together with the terminator fill the 512 bytes of the
    // buffer above. One character more is refused as a whole with 1026 and not cut short, so the
    // earlier value stays.
    std::string longest(511, 'd'), too_long(512, 'd');
    EXPECT_EQ(QVRsetstrparam(e.env, QVR_PARAM_WORKDIR, longest.c_str()), 0);
    QVRgetstrparam(e.env, QVR_PARAM_WORKDIR, value);
    EXPECT_EQ(value, longest);
    EXPECT_EQ(QVRsetstrparam(e.env, QVR_PARAM_WORKDIR, too_long.c_str()), 1026);
    QVRgetstrparam(e.env, QVR_PARAM_WORKDIR, value);
    EXPECT_EQ(value, longest);
    EXPECT_EQ(e.take_errors(), "QOVRA Error  1026: String parameter is too long.\n");
    EXPECT_EQ(QVRsetdefaults(e.env), 0);
    EXPECT_STREQ(e.env->lp_settings->workdir, ".");
}

TEST(Params, ScreenIndicatorAttachesStandardOutputOnce) {
    Env e;
    Channel *chans[] = {e.env->chan_results, e.env->chan_warning, e.env->chan_error};
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_SCRIND, 1), 0);
    // The repeated call must not attach a second destination, or each message would appear twice
    // on the screen. The counts below stay at 1.
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_SCRIND, 1), 0);
    for (Channel *c : chans) EXPECT_EQ(stdout_dests(c), 1);
    EXPECT_EQ(stdout_dests(e.env->chan_log), 0);
    // The reset stores the value only.
    ASSERT_EQ(QVRsetdefaults(e.env), 0);
    EXPECT_EQ(e.env->lp_settings->scrind, 0);
    // The stored value and the channels now disagree: the indicator is 0 while standard output is
    // still attached. The setter therefore can't skip its work when the new value equals the
    // stored one, because the next call with 0 has to detach the three destinations.
    for (Channel *c : chans) EXPECT_EQ(stdout_dests(c), 1);
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_SCRIND, 0), 0);  // nothing left to remove
    for (Channel *c : chans) EXPECT_EQ(stdout_dests(c), 0);
    EXPECT_EQ(e.take_errors(), "");
}

// The switch is looked at after a new value has been stored. Turning it on is thus echoed itself,
// as "Parameter 1075 set to 1.", while turning it off leaves no line. Changes made before or after
// that span are silent, and so is a refused one. Doubles appear in short form, 2.5e-07, and
// strings in quotes.
TEST(Params, EchoFollowsHiddenSwitch) {
    Env e;
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 9), 0);
    EXPECT_EQ(e.results, "");
    ASSERT_EQ(QVRsetintparam(e.env, kHiddenParamEcho, 1), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_EPOPT, 2.5e-7), 0);
    ASSERT_EQ(QVRsetstrparam(e.env, QVR_PARAM_WORKDIR, "/tmp/w"), 0);
    EXPECT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, -1), 1014);  // refused: no echo
    ASSERT_EQ(QVRsetintparam(e.env, kHiddenParamEcho, 0), 0);
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 3), 0);
    EXPECT_EQ(e.results, "Parameter 1075 set to 1.\n"
                         "Parameter 1014 set to 2.5e-07.\n"
                         "Parameter 1064 set to \"/tmp/w\".\n");
}

TEST(Params, ChildCopiesValuesAtCreationOnly) {
    Env e;
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 77), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_EPGAP, 0.25), 0);
    ASSERT_EQ(QVRsetstrparam(e.env, QVR_PARAM_WORKDIR, "/scratch"), 0);
    int status = -1;
    // The child is made while the parent holds 77. The parent then moves to 78, and the child
    // still has to answer 77, which shows that it took copies and does not look values up in its
    // parent.
    QVRENVptr child = QVRparenv(e.env, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 78), 0);
    int it = 0;
    double gap = 0;
    char dir[512];
    EXPECT_EQ(QVRgetintparam(child, QVR_PARAM_ITLIM, &it), 0);
    EXPECT_EQ(it, 77);
    EXPECT_EQ(QVRgetdblparam(child, QVR_PARAM_EPGAP, &gap), 0);
    EXPECT_EQ(gap, 0.25);
    EXPECT_EQ(QVRgetstrparam(child, QVR_PARAM_WORKDIR, dir), 0);
    EXPECT_STREQ(dir, "/scratch");
    // The child's registry points into the child's own blocks.
    ASSERT_EQ(QVRsetintparam(child, QVR_PARAM_ITLIM, 5), 0);
    QVRgetintparam(e.env, QVR_PARAM_ITLIM, &it);
    EXPECT_EQ(it, 78);
    EXPECT_EQ(child->lp_settings->itlim, 5);
    // The child is released through its parent, and this has to happen before the end of the test,
    // where the destructor of Env closes the parent.
    EXPECT_EQ(QVRfreeparenv(e.env, &child), 0);
}

// The hash combines the characters by XOR, shifted by 0, 8, 16 and 24 bits in turn, and takes the
// remainder by the table size. "AB" gives 65 ^ 16896 = 16961, and 16961 % 1021 = 625. The fifth
// character starts again at shift 0, so the E of "ABCDE" meets the A.
TEST(Params, NameHashReadsSignedBytes) {
    EXPECT_EQ(prm_name_hash("AB", 1021), (65u ^ (66u << 8)) % 1021);
    EXPECT_EQ(prm_name_hash("ABCDE", 8191), (65u ^ (66u << 8) ^ (67u << 16) ^ (68u << 24) ^ 69u) % 8191);
    // A byte from 0x80 up is negative as a signed char and fills the upper bits when widened: 0xff
    // becomes 0xFFFFFFFF, not 255. At the second place 0xfe gives 0xFFFFFE00 after the shift,
    // where an unsigned reading would give 0xFE00. Changing the character type would move such
    // names to other hash values.
    EXPECT_EQ(prm_name_hash("\xff", 1021), 0xFFFFFFFFu % 1021);
    EXPECT_EQ(prm_name_hash("a\xfe", 1021), (97u ^ 0xFFFFFE00u) % 1021);
}
