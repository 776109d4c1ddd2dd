#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture.h"
#include "env/channels.h"
#include "env/env.h"

namespace {
std::string read_all(FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}
}  // namespace

TEST(Channels, NewestDestinationFirst) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    std::string order;
    auto a = [](void *h, const char *) { *static_cast<std::string *>(h) += "A"; };
    auto b = [](void *h, const char *) { *static_cast<std::string *>(h) += "B"; };
    ASSERT_EQ(QVRaddfuncdest(t.env, ch, &order, a), 0);
    ASSERT_EQ(QVRaddfuncdest(t.env, ch, &order, b), 0);
    EXPECT_EQ(QVRmsg(ch, "%s %d", "x", 12), 4);
    EXPECT_EQ(order, "BA");
    EXPECT_EQ(QVRdelfuncdest(t.env, ch, &order, b), 0);
    EXPECT_EQ(QVRdelfuncdest(t.env, ch, &order, b), 1053);
    QVRmsgstr(ch, "%d");
    EXPECT_EQ(order, "BAA");
}

TEST(Channels, SameStreamTwice) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(QVRaddfpdest(t.env, ch, f), 0);
    ASSERT_EQ(QVRaddfpdest(t.env, ch, f), 0);
    QVRmsg(ch, "hi\n");
    EXPECT_EQ(QVRdelfpdest(t.env, ch, f), 0);
    QVRmsg(ch, "once\n");
    EXPECT_EQ(QVRdelfpdest(t.env, ch, f), 0);
    EXPECT_EQ(QVRdelfpdest(t.env, ch, f), 1052);
    QVRmsg(ch, "never\n");
    EXPECT_EQ(read_all(f), "hi\nhi\nonce\n");
    std::fclose(f);
}

TEST(Channels, ArgumentErrors) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    auto fn = [](void *, const char *) {};
    EXPECT_EQ(QVRaddfpdest(nullptr, ch, stdout), 1002);
    EXPECT_EQ(QVRaddfpdest(t.env, nullptr, stdout), 1051);
    EXPECT_EQ(QVRaddfpdest(t.env, ch, nullptr), 1052);
    EXPECT_EQ(QVRaddfuncdest(t.env, ch, nullptr, nullptr), 1053);
    EXPECT_EQ(ch->head, nullptr);
    EXPECT_EQ(QVRaddfuncdest(t.env, nullptr, nullptr, fn), 1051);
    EXPECT_EQ(QVRdelfpdest(t.env, nullptr, stdout), 1051);
    EXPECT_EQ(QVRaddchannel(nullptr), nullptr);
    // None of these prints.
    EXPECT_TRUE(t.errors.lines.empty());
}

TEST(Channels, MessageFormattingAndLimit) {
    EXPECT_EQ(QVRmsg(nullptr, "%d", 42), 2);
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    Capture c;
    QVRaddfuncdest(t.env, ch, &c, Capture::sink);
    std::string big(5000, 'y');
    EXPECT_EQ(QVRmsg(ch, "%s", big.c_str()), 1023);
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], std::string(1023, 'y'));
    // Caller text passed through QVRmsgstr is never a format.
    c.lines.clear();
    QVRmsgstr(ch, "%s%n%d");
    EXPECT_EQ(c.all(), "%s%n%d");
}

TEST(Channels, DeleteAndDisconnect) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    auto fn = [](void *, const char *) {};
    QVRaddfuncdest(t.env, ch, nullptr, fn);
    QVRaddfpdest(t.env, ch, stderr);
    QVRdisconnectchannel(t.env, ch);
    EXPECT_EQ(ch->head, nullptr);
    QVRdelchannel(t.env, &ch);
    EXPECT_EQ(ch, nullptr);
    EXPECT_EQ(t.env->owned, nullptr);   // close must not free it again
}

// A standard channel is deleted at close and a channel of another environment by its owner:
// deleting either here would free it twice.
TEST(Channels, DeleteLeavesChannelsItDoesNotOwn) {
    TestEnv t, other;
    QVRCHANNELptr theirs = QVRaddchannel(other.env);
    QVRCHANNELptr err = nullptr;
    QVRgetchannels(t.env, nullptr, nullptr, &err, nullptr);
    struct Case {
        const char *name;
        QVRCHANNELptr channel;
    };
    for (const Case &c : {Case{"standard channel", err}, Case{"another environment's", theirs}}) {
        SCOPED_TRACE(c.name);
        QVRCHANNELptr ch = c.channel;
        QVRdelchannel(t.env, &ch);
        EXPECT_EQ(ch, c.channel);
    }
    EXPECT_EQ(other.env->owned->object, theirs);
    QVRmsg(err, "still delivered\n");
    EXPECT_EQ(t.errors.all(), "still delivered\n");
}

TEST(Channels, LogFile) {
    TestEnv t;
    FILE *f = std::tmpfile();
    ASSERT_EQ(QVRsetlogfile(t.env, f), 0);
    ASSERT_EQ(QVRsetlogfile(t.env, f), 0);
    QVRCHANNELptr r, w, e, l;
    QVRgetchannels(t.env, &r, &w, &e, &l);
    for (QVRCHANNELptr ch : {r, w, e, l}) {
        int count = 0;
        for (MsgDest *d = ch->head; d; d = d->next) count += d->stream == f;
        EXPECT_EQ(count, 1);
    }
    QVRmsg(r, "result\n");
    QVRmsg(l, "log\n");
    FILE *got = nullptr;
    EXPECT_EQ(QVRgetlogfile(t.env, &got), 0);
    EXPECT_EQ(got, f);
    EXPECT_EQ(QVRsetlogfile(t.env, nullptr), 0);
    EXPECT_EQ(QVRgetlogfile(t.env, &got), 0);
    EXPECT_EQ(got, nullptr);
    for (QVRCHANNELptr ch : {r, w, e, l}) {
        for (MsgDest *d = ch->head; d; d = d->next) EXPECT_NE(d->stream, f);
    }
    QVRmsg(r, "dropped\n");
    EXPECT_EQ(read_all(f), "result\nlog\n");
    std::fclose(f);
    EXPECT_EQ(QVRsetlogfile(nullptr, nullptr), 1002);
}

TEST(Channels, StdoutDetection) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    EXPECT_EQ(msg_channel_has_stdout(nullptr), 0);
    EXPECT_EQ(msg_channel_has_stdout(ch), 0);
    QVRaddfpdest(t.env, ch, stdout);
    EXPECT_EQ(msg_channel_has_stdout(ch), 1);
}
