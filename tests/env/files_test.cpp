/*
 * Exercises the fio_ routines on real files: name and text helpers first, then opening, reading,
 * writing and closing plain and gzip-compressed streams, and last temporary directories. The
 * fixture gives each of its tests an open environment, whose error text gathers in one string, and
 * a directory of its own under /tmp. Tests that expect messages compare that string and clear it
 * between steps. Compressed streams run through child processes, hence the checks on reaping, on
 * the status of a close and on shell characters in names.
 */
#include "env/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "qovra.h"

namespace {

// Messages are joined without a separator, so comparing the whole string also pins down their
// number and order.
void collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

// An environment whose error channel is collected into a string, and a private directory.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env = QVRopenQOVRA(&status);
        ASSERT_NE(env, nullptr);
        QVRaddfuncdest(env, env->chan_error, &errors, collect);
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/qovra_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The error channel holds the address of errors, so the environment is closed here, while
        // that member still exists.
        QVRcloseQOVRA(&env);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char *leaf) const { return dir + "/" + leaf; }
    // A failed ASSERT returns only from this helper; the calling test carries on and meets the
    // missing file later.
    void write_plain(const std::string &name, const char *text) const {
        FILE *f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    // Appends by byte count, so carriage returns and zero bytes survive. The loop ends when fread
    // returns 0, which covers a read error as well as the end of the data.
    static std::string read_all(FILE *f) {
        std::string s;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        return s;
    }
    // A relative name is looked up in the current directory, which FileNamesNeverRunCommands
    // relies on after its chdir.
    static bool exists(const std::string &name) {
        struct stat sb;
        return stat(name.c_str(), &sb) == 0;
    }
    Environment *env = nullptr;
    std::string errors;
    std::string dir;
};

TEST(FileNames, CompressedNamesAndPrefixMatch) {
    struct Case { const char *name; int compressed; };
    // The gz ending counts in any case, but .Z only as a capital. A bare ".Z" with nothing before
    // it, an empty name and null count as uncompressed.
    const Case cases[] = {
        {"a.GZ", 1}, {"a.gz", 1}, {"a.Gz", 1}, {"m.mps.gZ", 1}, {"a.Z", 1}, {"a.z", 0},
        {".Z", 0},   {"gz", 0},   {"a.gzip", 0}, {"a.mps", 0}, {"", 0},     {nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(fio_is_compressed_name(c.name), c.compressed);
    }
    // The first argument is the prefix: ".GZx" may run past it and still match, while ".G" is too
    // short.
    EXPECT_EQ(fio_prefix_match_nocase(".GZ", ".gz"), 1);
    EXPECT_EQ(fio_prefix_match_nocase(".GZ", ".GZx"), 1);
    EXPECT_EQ(fio_prefix_match_nocase(".GZ", ".G"), 0);
    EXPECT_EQ(fio_prefix_match_nocase(".GZ", ".gZ"), 1);
}

TEST(FileText, SmallRoutines) {
    char buf[8];
    fio_blank_fill(buf, 3);
    EXPECT_STREQ(buf, "   ");
    // A negative count is treated like zero: only the terminator is written.
    fio_blank_fill(buf, -2);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(fio_count_leading_space(" \t\r\n x"), 5);
    EXPECT_EQ(fio_count_leading_space(""), 0);
    // Lines from files with CRLF ends: the carriage return ends a token.
    EXPECT_EQ(fio_token_length("ROWS\r\n"), 4);
    EXPECT_EQ(fio_token_length("name"), 4);
    EXPECT_EQ(fio_token_length(" x"), 0);
    char tbuf[kFioTimeTextSize];
    fio_time_text(0, tbuf);
    // Twenty-four characters of text plus the newline make 25, which puts the newline at index 24.
    ASSERT_EQ(std::strlen(tbuf), 25u);
    EXPECT_EQ(tbuf[24], '\n');
    EXPECT_NE(std::strstr(tbuf, "1970"), nullptr);
}

TEST_F(FilesTest, DefaultExtensionRetryAndMessages) {
    write_plain(path("model.mps"), "NAME\n");
    int status = 99;
    std::string base = path("model");
    // "model" does not exist but "model.mps" does. The failed first try must leave no message once
    // the second succeeds, and status starts at 99 so that the 0 proves it was written.
    FILE *f = fio_open_read(env, base.c_str(), "r", ".mps", 0, 1, &status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_all(f), "NAME\n");
    EXPECT_EQ(fio_close(base.c_str(), &f), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errors, "");

    // A name that already carries the extension, in any case, is tried once.
    std::string upper = path("other.MPS");
    EXPECT_EQ(fio_open_read(env, upper.c_str(), "r", ".mps", 0, 1, &status), nullptr);
    // The negative status goes with a message already sent to the error channel; the positive 1421
    // further down comes without one.
    EXPECT_EQ(status, -1423);
    EXPECT_EQ(errors, "QOVRA Error  1423: Could not open file '" + upper + "' for reading.\n");

    // Neither the name nor the extended name exists: both are reported, in that order.
    errors.clear();
    std::string missing = path("other");
    EXPECT_EQ(fio_open_read(env, missing.c_str(), "r", ".mps", 0, 1, &status), nullptr);
    EXPECT_EQ(status, -1423);
    EXPECT_EQ(errors, "QOVRA Error  1423: Could not open file '" + missing + "' for reading.\n"
                      "QOVRA Error  1423: Could not open file '" + missing + ".mps' for reading.\n");

    // Exact name: no retry even though model.mps exists.
    errors.clear();
    EXPECT_EQ(fio_open_read(env, base.c_str(), "r", ".mps", 1, 1, &status), nullptr);
    EXPECT_EQ(status, -1423);
    EXPECT_EQ(errors, "QOVRA Error  1423: Could not open file '" + base + "' for reading.\n");

    // No name: 1421 without a message; no status pointer: nothing printed at all.
    errors.clear();
    EXPECT_EQ(fio_open_read(env, "", "r", ".mps", 0, 1, &status), nullptr);
    EXPECT_EQ(status, 1421);
    EXPECT_EQ(fio_open_read(env, nullptr, "r", ".mps", 0, 1, &status), nullptr);
    EXPECT_EQ(status, 1421);
    EXPECT_EQ(fio_open_read(env, missing.c_str(), "r", ".mps", 0, 1, nullptr), nullptr);
    EXPECT_EQ(errors, "");
}

TEST_F(FilesTest, LongNameIsCutBeforeTheExtension) {
    // The leaf alone has 600 characters, so the name must be cut: of the 512 bytes of kFioNameMax,
    // one goes to the terminator and four to ".mps", leaving 507 for directory and leaf together.
    std::string longname = path(std::string(600, 'n').c_str());
    int status = 0;
    EXPECT_EQ(fio_open_read(env, longname.c_str(), "r", ".mps", 0, 1, &status), nullptr);
    EXPECT_EQ(status, -1423);
    // The second message names the extended name: 507 characters of the name, then ".mps".
    std::string tried = longname.substr(0, kFioNameMax - 1 - 4) + ".mps";
    EXPECT_NE(errors.find("'" + tried + "'"), std::string::npos);
}

TEST_F(FilesTest, CompressedWriteReadRoundTripReapsTheChild) {
    std::string name = path("model.mps.gz");
    FILE *w = fio_open_write(name.c_str(), "w", 1);
    ASSERT_NE(w, nullptr);
    std::string text;
    // This comes to 53,890 bytes, many times the buffer of read_all, and the CRLF ends would
    // expose any newline translation.
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), w), text.size());
    EXPECT_EQ(fio_close(name.c_str(), &w), 0);
    EXPECT_EQ(w, nullptr);

    // Opening the file without fio shows the stored bytes. The gzip signature 1f 8b rules out text
    // that was written and read back uncompressed, which the round trip alone would not notice.
    FILE *raw = std::fopen(name.c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    unsigned char magic[2] = {0, 0};
    ASSERT_EQ(std::fread(magic, 1, 2, raw), 2u);
    std::fclose(raw);
    EXPECT_EQ(magic[0], 0x1f);
    EXPECT_EQ(magic[1], 0x8b);

    int status = 99;
    FILE *r = fio_open_read(env, name.c_str(), "r", ".mps", 0, 1, &status);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_all(r), text);
    EXPECT_EQ(fio_close(name.c_str(), &r), 0);
    // Both gzip processes were waited for: no child is left to reap.
    errno = 0;
    // waitpid would give 0 for a child still running and a process id for one that ended unreaped;
    // only -1 with ECHILD means there is none.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(FilesTest, ReaderMayStopBeforeTheEndOfCompressedData) {
    std::string name = path("big.gz");
    FILE *w = fio_open_write(name.c_str(), "w", 1);
    ASSERT_NE(w, nullptr);
    // About 4.7 MB of text, far more than a pipe holds by default, so the decompressing child
    // still has output to write when the reader closes after one line.
    for (int i = 0; i < 200000; ++i) std::fprintf(w, "%d some filler text\n", i);
    ASSERT_EQ(fio_close(name.c_str(), &w), 0);
    int status = 0;
    FILE *r = fio_open_read(env, name.c_str(), "r", nullptr, 0, 1, &status);
    ASSERT_NE(r, nullptr);
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof line, r), nullptr);
    EXPECT_STREQ(line, "0 some filler text\n");
    // The close cuts the child off in the middle of its output, and that must still count as
    // success.
    EXPECT_EQ(fio_close(name.c_str(), &r), 0);
}

TEST_F(FilesTest, CompressedReadOfMissingOrCorruptFile) {
    int status = 0;
    std::string missing = path("none.mps.gz");
    EXPECT_EQ(fio_open_read(env, missing.c_str(), "r", ".mps", 0, 1, &status), nullptr);
    EXPECT_EQ(status, -1423);
    // One message only: the default extension is never tried for compressed names.
    EXPECT_EQ(errors, "QOVRA Error  1423: Could not open file '" + missing + "' for reading.\n");

    // Not gzip data: gzip fails, and closing reports it.
    std::string bad = path("bad.Z");
    write_plain(bad, "plain text, not compressed\n");
    FILE *r = fio_open_read(env, bad.c_str(), "r", nullptr, 0, 1, &status);
    ASSERT_NE(r, nullptr);
    // Reading to the end lets gzip meet the bad data and exit by itself. The open cannot report
    // this failure, because gzip has only been started by then.
    read_all(r);
    EXPECT_EQ(fio_close(bad.c_str(), &r), 1423);
}

TEST_F(FilesTest, CompressedNameWithoutCompressionIsAPlainFile) {
    std::string name = path("plain.gz");
    FILE *w = fio_open_write(name.c_str(), "w", 0);
    ASSERT_NE(w, nullptr);
    std::fputs("as is\n", w);
    EXPECT_EQ(fio_close(name.c_str(), &w), 0);
    int status = 0;
    // The sixth argument is 0 here, where the compressed tests pass 1. With gzip in between, this
    // plain text would fail on close as bad.Z does.
    FILE *r = fio_open_read(env, name.c_str(), "r", nullptr, 0, 0, &status);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_all(r), "as is\n");
    EXPECT_EQ(fio_close(name.c_str(), &r), 0);
}

TEST_F(FilesTest, FileNamesNeverRunCommands) {
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    // The names must be relative: "-x.gz" starts with a dash only when no path precedes it, and a
    // stray x would land in this directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Pasted unquoted into a shell command, the first three would create x. The fourth could pass
    // for a gzip option, and the last holds both kinds of quote, so simple quoting would break on
    // it.
    const char *names[] = {"a;touch x;b.gz", "a$(touch x)b.gz", "a`touch x`b.Z", "-x.gz",
                           "a' b\".gz"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        FILE *w = fio_open_write(name, "w", 1);
        ASSERT_NE(w, nullptr);
        std::fputs("payload\n", w);
        EXPECT_EQ(fio_close(name, &w), 0);
        int status = 0;
        FILE *r = fio_open_read(env, name, "r", nullptr, 0, 1, &status);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(read_all(r), "payload\n");
        EXPECT_EQ(fio_close(name, &r), 0);
    }
    // Looked up before changing back, since "x" is relative to the test directory.
    bool made_x = exists("x");
    ASSERT_EQ(chdir(old_cwd), 0);
    EXPECT_FALSE(made_x);
}

TEST_F(FilesTest, CompressedWriteToUnwritablePlaceFails) {
    // The parent directory is absent, so the compressed open has to fail at once instead of
    // leaving the error to the close.
    std::string name = path("no/such/dir/m.gz");
    EXPECT_EQ(fio_open_write(name.c_str(), "w", 1), nullptr);
    EXPECT_EQ(fio_open_write(name.c_str(), "w", 0), nullptr);
    EXPECT_EQ(fio_open_write("", "w", 1), nullptr);
}

TEST_F(FilesTest, FlushCloseAndNullStreams) {
    std::string name = path("f.txt");
    FILE *f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    EXPECT_EQ(fio_flush_close(&f), 0);
    EXPECT_EQ(f, nullptr);
    // f is null by now, and closing it again returns 0, as does fio_close under a compressed name,
    // so cleanup code need not test the pointer.
    EXPECT_EQ(fio_flush_close(&f), 0);
    EXPECT_EQ(fio_close("f.gz", &f), 0);
}

TEST_F(FilesTest, TempDirsArePrivateAndBounded) {
    // A known mask makes the mode check below meaningful: under 022 a directory created with 0777
    // would come out as 0755, not 0700.
    mode_t mask = umask(022);
    char buf[kFioNameMax];
    ASSERT_EQ(fio_make_temp_dir(env, dir.c_str(), "nodes.", buf, sizeof buf), 0);
    std::string made = buf;
    EXPECT_EQ(made.substr(0, dir.size() + 7), dir + "/nodes.");
    // "/nodes." adds 7 characters and the generated ending 6, hence 13.
    EXPECT_EQ(made.size(), dir.size() + 13);
    struct stat sb;
    ASSERT_EQ(stat(buf, &sb), 0);
    EXPECT_TRUE(S_ISDIR(sb.st_mode));
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
    // umask returns the mask it replaces, so this one call both checks the current mask and
    // restores the old one.
    EXPECT_EQ(umask(mask), 022u);   // the mask was left as it was

    char second[kFioNameMax];
    ASSERT_EQ(fio_make_temp_dir(env, dir.c_str(), "nodes.", second, sizeof second), 0);
    EXPECT_STRNE(buf, second);
    fio_remove_dir(buf);
    fio_remove_dir(nullptr);
    EXPECT_FALSE(exists(made));
    EXPECT_EQ(errors, "");

    // A working directory too long for the buffer, and one that does not exist.
    char small[16];
    EXPECT_EQ(fio_make_temp_dir(env, dir.c_str(), "nodes.", small, sizeof small), -1422);
    EXPECT_NE(errors.find("QOVRA Error  1422: Could not open file '"), std::string::npos);
    errors.clear();
    std::string nowhere = path("missing");
    EXPECT_EQ(fio_make_temp_dir(env, nowhere.c_str(), "ooc", buf, sizeof buf), -1422);
    EXPECT_NE(errors.find(nowhere + "/ooc"), std::string::npos);
}

}  // namespace
