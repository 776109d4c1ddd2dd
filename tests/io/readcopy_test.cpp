#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "io/readcopy.h"
#include "io_env.h"

namespace {

TEST(ReadCopyType, TypeStringsAndSuffixes) {
    const struct {
        const char *text;
        char type;
    } strings[] = {{"LP", 'l'}, {"lpx", 'l'}, {"mps", 'm'}, {"Par", 'p'}, {"sav", 's'},
                   {"l", '?'},  {"qps", '?'}, {"", '?'}};
    for (const auto &c : strings) EXPECT_EQ(rd_type_from_string(c.text), c.type) << c.text;
    const struct {
        const char *name;
        char type;
    } names[] = {{"a.Mps", 'm'},     {"dir.lp/a.mps.Gz", 'm'}, {"a.qps", 'm'},
                 {"a.sav.Z", 's'},   {"a.LP", 'l'},           {"b.par.gz", 'p'},
                 {"a.sav.z", 's'},   {"model", 0},            {"lp", 0},
                 {"a.mpsx", 0}};
    for (const auto &c : names) EXPECT_EQ(rd_type_from_suffix(c.name), c.type) << c.name;
}

TEST(ReadCopyType, FirstBytes) {
    const struct {
        std::string bytes;
        char type;
        int status;
    } cases[] = {
        {"NAME x\n", 'm', 0},
        {"* comment\n", 'm', 0},
        {"\\ lp comment\n", 'l', 0},
        {"Minimize\n", 'l', 0},
        {std::string(1, '\x10') + "QOVRAMIPQCQ 900", 's', 0},
        {"\xc3\xa9", 's', 0},
        {"\nshort", 'l', 0},
        {"\nQOVRA 12345", 's', 0},
        {"\nnot a signature", 'l', 0},
        {"#x", '?', 0},
        {"", 0, 1424},
    };
    CapturedEnv ce;
    std::string path = testing::TempDir() + "qovra_first_bytes";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        std::ofstream(path, std::ios::binary) << c.bytes;
        char type = 0;
        EXPECT_EQ(rd_type_from_content(ce.env, path.c_str(), &type), c.status);
        EXPECT_EQ(type, c.type);
    }
    std::remove(path.c_str());
    char type = 0;
    EXPECT_EQ(rd_type_from_content(ce.env, path.c_str(), &type), -1423);
}

TEST(WriteDispatch, ExtensionsAndRefusals) {
    const struct {
        const char *name;
        const char *type;
        const char *ext;   // NULL: refused with 1424
    } cases[] = {
        {"m.lp.gz", nullptr, "lp"}, {"m.MPS", nullptr, "MPS"}, {"a.b.sav.Z", nullptr, "sav"},
        {"m.gz", nullptr, nullptr}, {"m.mpsx", nullptr, nullptr}, {"model", nullptr, nullptr},
        {"m.x.abcd.gz", nullptr, nullptr}, {"m.sol", "rew", "rew"}, {"m.sol", "mpsx", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char ext[4] = "";
        int status = rd_write_extension(c.name, c.type, ext);
        if (!c.ext) {
            EXPECT_EQ(status, 1424);
            continue;
        }
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(ext, c.ext);
    }
    CapturedEnv ce;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "p");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(QVRwriteprob(ce.env, lp, "out.mpsx", nullptr), 1424);
    EXPECT_EQ(ce.error, "QOVRA Error  1424: Invalid filetype.\n");
    EXPECT_EQ(QVRwriteprob(ce.env, lp, nullptr, nullptr), 1421);
    EXPECT_EQ(QVRwriteprob(ce.env, nullptr, "a.lp", nullptr), 1009);
    QVRfreeprob(ce.env, &lp);
}

}  // namespace
