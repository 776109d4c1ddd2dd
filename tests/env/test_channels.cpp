/*
 * Exercises the library's message channels: attaching and detaching stream and function
 * destinations, formatting, flushing, log files and channel deletion. Messages go in through
 * QVRmsg or QVRmsgstr and arrive in temporary files, strings or Capture objects, which are then
 * compared with the expected text. Numeric results such as 1002 or 1051 are the library's return
 * codes, with 0 for success. The last two larger tests change a channel from inside one of its own
 * destinations, and the final one runs random operations against a model kept in step with the
 * library.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "xorshift_rng.h"

#include "capture.h"
#include "env/channels.h"
#include "env/env.h"

namespace {
// Returns the whole content of a stream, not just the part after its current position. The stream
// stays open and ends up at its end; closing it is left to the caller.
std::string read_all(FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // The chunk size puts no limit on the result: the loop appends exactly the bytes read until
    // fread returns 0.
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}
}  // namespace

// Both functions share one handle, so the order of letters in the string is the order of delivery.
TEST(Channels, NewestDestinationFirst) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    std::string order;
    auto a = [](void *h, const char *) { *static_cast<std::string *>(h) += "A"; };
    auto b = [](void *h, const char *) { *static_cast<std::string *>(h) += "B"; };
    ASSERT_EQ(QVRaddfuncdest(t.env, ch, &order, a), 0);
    ASSERT_EQ(QVRaddfuncdest(t.env, ch, &order, b), 0);
    // The return value is the length of the formatted text: "x 12" has 4 characters.
    EXPECT_EQ(QVRmsg(ch, "%s %d", "x", 12), 4);
    EXPECT_EQ(order, "BA");
    EXPECT_EQ(QVRdelfuncdest(t.env, ch, &order, b), 0);
    // The first removal took the one matching entry, so the same function and handle are now
    // reported as unknown with 1053.
    EXPECT_EQ(QVRdelfuncdest(t.env, ch, &order, b), 1053);
    QVRmsgstr(ch, "%d");
    // Only the function that is left adds a letter to the earlier "BA".
    EXPECT_EQ(order, "BAA");
}

// Attaching a stream twice makes two independent entries, and each removal takes away one of them.
// The text shows the count at each stage: "hi" twice, "once" once, "never" not at all.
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

// A message waits in each file's own buffer until the channel is flushed: the flush reaches
// every file destination of the channel, and nothing without an environment or a channel.
TEST(Channels, FlushWritesEveryFileDestination) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    FILE *files[2] = {std::tmpfile(), std::tmpfile()};
    // Asks the system for the file's size, which leaves out text still in the stream's buffer. A
    // failed fstat gives -1, which matches neither of the sizes expected below, so it cannot pass
    // for an empty file.
    auto on_disk = [](FILE *f) {
        struct stat st {};
        return fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    };
    for (FILE *f : files) {
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(QVRaddfpdest(t.env, ch, f), 0);
    }
    QVRmsg(ch, "held\n");
    for (FILE *f : files) EXPECT_EQ(on_disk(f), 0);
    QVRflushchannel(nullptr, ch);
    QVRflushchannel(t.env, nullptr);
    for (FILE *f : files) EXPECT_EQ(on_disk(f), 0);
    QVRflushchannel(t.env, ch);
    for (FILE *f : files) {
        // The five bytes are "held" and its newline.
        EXPECT_EQ(on_disk(f), 5);
        // Detached before it is closed, so that the channel does not keep a closed stream.
        EXPECT_EQ(QVRdelfpdest(t.env, ch, f), 0);
        std::fclose(f);
    }
}

// Each bad argument has its own code: 1002 for the environment, 1051 for the channel, 1052 for the
// stream and 1053 for the function.
TEST(Channels, ArgumentErrors) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    auto fn = [](void *, const char *) {};
    EXPECT_EQ(QVRaddfpdest(nullptr, ch, stdout), 1002);
    EXPECT_EQ(QVRaddfpdest(t.env, nullptr, stdout), 1051);
    EXPECT_EQ(QVRaddfpdest(t.env, ch, nullptr), 1052);
    EXPECT_EQ(QVRaddfuncdest(t.env, ch, nullptr, nullptr), 1053);
    // The refused calls must not leave a half-made entry behind.
    EXPECT_EQ(ch->head, nullptr);
    EXPECT_EQ(QVRaddfuncdest(t.env, nullptr, nullptr, fn), 1051);
    EXPECT_EQ(QVRdelfpdest(t.env, nullptr, stdout), 1051);
    EXPECT_EQ(QVRaddchannel(nullptr), nullptr);
    // None of these prints.
    EXPECT_TRUE(t.errors.lines.empty());
}

// Without a channel the text is still formatted and measured, so "42" gives 2 although nothing
// receives it.
TEST(Channels, MessageFormattingAndLimit) {
    EXPECT_EQ(QVRmsg(nullptr, "%d", 42), 2);
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    Capture c;
    QVRaddfuncdest(t.env, ch, &c, Capture::sink);
    std::string big(5000, 'y');
    // The result counts the characters left after the cut, not the 5000 asked for.
    EXPECT_EQ(QVRmsg(ch, "%s", big.c_str()), 1023);
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], std::string(1023, 'y'));
    // Caller text passed through QVRmsgstr is never a format.
    c.lines.clear();
    // Read as a format, this text would make %s and %n use pointer arguments that were not passed.
    QVRmsgstr(ch, "%s%n%d");
    EXPECT_EQ(c.all(), "%s%n%d");
}

// Disconnecting empties the channel but leaves it alive, so its head can still be read. Deleting
// then clears the caller's pointer and takes the channel off the environment's owned list.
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
    QVRCHANNELptr their_error = nullptr;
    QVRgetchannels(other.env, nullptr, nullptr, &their_error, nullptr);
    struct Case {
        const char *name;
        QVRCHANNELptr channel;
    };
    for (const Case &c : {Case{"another environment's standard channel", their_error},
                          Case{"another environment's own channel", theirs}}) {
        SCOPED_TRACE(c.name);
        QVRCHANNELptr ch = c.channel;
        QVRdelchannel(t.env, &ch);
        // A successful delete sets the handle to null, so an unchanged handle shows that the call
        // was refused.
        EXPECT_EQ(ch, c.channel);
    }
    // The channel is still first on its owner's list, so that environment can still release it at
    // close.
    EXPECT_EQ(other.env->owned->object, theirs);
    QVRmsg(their_error, "still delivered\n");
    EXPECT_EQ(other.errors.all(), "still delivered\n");
}

// A log file is one stream attached to all four standard channels. Setting it again must replace
// the entry and not add another, or each message would appear twice in the file.
TEST(Channels, LogFile) {
    TestEnv t;
    FILE *f = std::tmpfile();
    ASSERT_EQ(QVRsetlogfile(t.env, f), 0);
    ASSERT_EQ(QVRsetlogfile(t.env, f), 0);
    QVRCHANNELptr r, w, e, l;
    QVRgetchannels(t.env, &r, &w, &e, &l);
    for (QVRCHANNELptr ch : {r, w, e, l}) {
        int count = 0;
        // The comparison adds 1 for each destination that writes to f.
        for (MsgDest *d = ch->head; d; d = d->next) count += d->stream == f;
        EXPECT_EQ(count, 1);
    }
    QVRmsg(r, "result\n");
    QVRmsg(l, "log\n");
    FILE *got = nullptr;
    EXPECT_EQ(QVRgetlogfile(t.env, &got), 0);
    EXPECT_EQ(got, f);
    // A null stream detaches the log file without closing it: f is still read and closed by the
    // test below.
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

// Both a null channel and one without destinations count as having no stdout.
TEST(Channels, StdoutDetection) {
    TestEnv t;
    QVRCHANNELptr ch = QVRaddchannel(t.env);
    EXPECT_EQ(msg_channel_has_stdout(nullptr), 0);
    EXPECT_EQ(msg_channel_has_stdout(ch), 0);
    QVRaddfpdest(t.env, ch, stdout);
    EXPECT_EQ(msg_channel_has_stdout(ch), 1);
}

// A function destination that changes its own channel while a message goes round: what it
// removes gets nothing more, what it adds waits for the next message, and nothing freed is
// touched (the sanitizer build catches the slip).
TEST(Channels, DestinationChangesItsChannelDuringDelivery) {
    enum Action { RemoveSelf, RemoveFile, Disconnect, SwitchLogFile, DeleteChannel };
    // Handle of the destination that makes the change. It acts on the first message it gets, told
    // by seen still being empty, and merely records later ones.
    struct Mutator {
        Action action;
        QVRENVptr env;
        QVRCHANNELptr channel;
        FILE *file, *other;
        std::string seen;
        static void fn(void *h, const char *text) {
            Mutator *m = static_cast<Mutator *>(h);
            bool first = m->seen.empty();
            m->seen += text;
            if (!first) return;
            switch (m->action) {
            case RemoveSelf: QVRdelfuncdest(m->env, m->channel, m, fn); break;
            case RemoveFile: QVRdelfpdest(m->env, m->channel, m->file); break;
            case Disconnect: QVRdisconnectchannel(m->env, m->channel); break;
            case SwitchLogFile: QVRsetlogfile(m->env, m->other); break;
            case DeleteChannel: QVRdelchannel(m->env, &m->channel); break;
            }
        }
    };
    // The four texts are what the mutator, the first file, the second file and the oldest
    // destination should hold after messages "1" and "2". When the log file moves, the first file
    // misses "1" because it is removed before its turn, and the second gets only "2" because it
    // joined during "1".
    const struct { const char *what; Action action; const char *mutator, *file, *other, *later; } cases[] = {
        {"removes itself", RemoveSelf, "1\n", "1\n2\n", "", "1\n2\n"},
        {"removes the next destination", RemoveFile, "1\n2\n", "", "", "1\n2\n"},
        {"disconnects the channel", Disconnect, "1\n", "", "", ""},
        {"moves the log file", SwitchLogFile, "1\n2\n", "", "2\n", "1\n2\n"},
        {"deletes the channel", DeleteChannel, "1\n", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv t;
        QVRCHANNELptr results = nullptr;
        QVRgetchannels(t.env, &results, nullptr, nullptr, nullptr);
        FILE *file = std::tmpfile(), *other = std::tmpfile();
        Mutator m{c.action, t.env, results, file, other, ""};
        Capture later;
        // The order of these three additions matters. Delivery runs newest first, so the mutator
        // acts before the log file and the capture have had their turn.
        ASSERT_EQ(QVRaddfuncdest(t.env, results, &later, Capture::sink), 0);
        ASSERT_EQ(QVRsetlogfile(t.env, file), 0);
        ASSERT_EQ(QVRaddfuncdest(t.env, results, &m, Mutator::fn), 0);
        QVRmsg(results, "1\n");
        // The channel may have been deleted during the first message, so the old pointer must not
        // be used again. The lookup then gives null, and the second message goes nowhere.
        QVRgetchannels(t.env, &results, nullptr, nullptr, nullptr);
        QVRmsg(results, "2\n");
        EXPECT_EQ(m.seen, c.mutator);
        EXPECT_EQ(read_all(file), c.file);
        EXPECT_EQ(read_all(other), c.other);
        EXPECT_EQ(later.all(), c.later);
        QVRsetlogfile(t.env, nullptr);
        std::fclose(file);
        std::fclose(other);
    }
}

// A standard channel deleted through its handle leaves the environment without it: the
// library's messages for it are dropped, and closing does not free it a second time.
TEST(Channels, DeletingAStandardChannel) {
    TestEnv t;
    QVRCHANNELptr error = nullptr, results = nullptr;
    QVRgetchannels(t.env, &results, nullptr, &error, nullptr);
    QVRdelchannel(t.env, &error);
    EXPECT_EQ(error, nullptr);
    // Asking again shows that the environment itself has dropped the channel, not just that the
    // local handle was cleared.
    QVRgetchannels(t.env, nullptr, nullptr, &error, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(QVRsetintparam(t.env, 999, 1), 1013);   // its report has nowhere to go
    EXPECT_EQ(QVRaddfpdest(t.env, error, stdout), 1051);
    FILE *f = std::tmpfile();
    ASSERT_EQ(QVRsetlogfile(t.env, f), 0);             // the other three still take the log
    QVRmsg(results, "kept\n");
    EXPECT_EQ(read_all(f), "kept\n");
    ASSERT_EQ(QVRsetlogfile(t.env, nullptr), 0);
    std::fclose(f);
}

// Random sequences of additions, removals, log-file switches, disconnections and messages
// on two channels, checked against a list model: each message reaches every destination
// attached when it starts and not removed before its turn, newest first, cut at 1023
// characters. One function destination removes the oldest destination of its channel at
// each message it receives.
TEST(Channels, RandomSequencesMatchAListModel) {
    // The id tells apart entries with the same kind and sink, which the library itself cannot
    // distinguish. The sink is an index into the files or the captures, and is 0 for the remover.
    struct Dest { int id, kind, sink; };   // kind 0 file, 1 capture, 2 remover
    struct Remover {
        QVRENVptr env;
        QVRCHANNELptr channel;
        FILE **files;
        std::vector<std::string> *captures;
        std::vector<Dest> *model;
        std::vector<int> removed;   // id removed at each call, for the model's replay
        std::string seen;
        static void capture(void *h, const char *text) {
            static_cast<std::string *>(h)->append(text).append("|");
        }
        static void fn(void *h, const char *text) {
            Remover *r = static_cast<Remover *>(h);
            r->seen += text;
            // The library removes the newest destination that matches, and so does the model.
            const Dest oldest = r->model->back();   // the remover itself is attached
            // Searching from the front finds the newest match, which need not be the oldest entry
            // itself. With file 0 as id 5, capture 1 as id 3 and file 0 as id 1, the oldest is id
            // 1, but id 5 is removed.
            for (size_t k = 0; k < r->model->size(); ++k)
                if ((*r->model)[k].kind == oldest.kind && (*r->model)[k].sink == oldest.sink) {
                    r->removed.push_back((*r->model)[k].id);
                    r->model->erase(r->model->begin() + static_cast<long>(k));
                    break;
                }
            if (oldest.kind == 0) QVRdelfpdest(r->env, r->channel, r->files[oldest.sink]);
            else if (oldest.kind == 1) QVRdelfuncdest(r->env, r->channel, &(*r->captures)[oldest.sink], capture);
            else QVRdelfuncdest(r->env, r->channel, r, fn);
        }
    };
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        XorShiftRng rng(seed, 103);
        TestEnv t;
        QVRCHANNELptr ch[2];
        QVRgetchannels(t.env, &ch[0], nullptr, nullptr, nullptr);
        ch[1] = QVRaddchannel(t.env);
        FILE *files[3];
        std::string want_file[3];
        for (FILE *&f : files) f = std::tmpfile();
        // The addresses of these strings serve as handles, so the vector must not be resized while
        // they are attached.
        std::vector<std::string> captures(3), want_capture(3);
        // Each list is kept newest first, like the channel: additions go to the front and the
        // oldest entry is at the back.
        std::vector<Dest> model[2];
        std::string want_seen;
        Remover remover{t.env, ch[1], files, &captures, &model[1], {}, ""};
        int next_id = 0, log = -1;
        // Removes the newest match from the model and returns the code the library should give for
        // the same request, 1052 or 1053 when there is none.
        auto remove_first = [](std::vector<Dest> &m, int kind, int sink) {
            for (size_t k = 0; k < m.size(); ++k)
                if (m[k].kind == kind && m[k].sink == sink) {
                    m.erase(m.begin() + static_cast<long>(k));
                    return 0;
                }
            return kind == 0 ? 1052 : 1053;
        };
        for (int step = 0; step < 150; ++step) {
            const int c = rng.pick(0, 1), sink = rng.pick(0, 2);
            switch (rng.pick(0, 7)) {
            case 0:
                ASSERT_EQ(QVRaddfpdest(t.env, ch[c], files[sink]), 0);
                model[c].insert(model[c].begin(), {next_id++, 0, sink});
                break;
            case 1:
                ASSERT_EQ(QVRdelfpdest(t.env, ch[c], files[sink]), remove_first(model[c], 0, sink));
                break;
            case 2:
                ASSERT_EQ(QVRaddfuncdest(t.env, ch[c], &captures[sink], Remover::capture), 0);
                model[c].insert(model[c].begin(), {next_id++, 1, sink});
                break;
            case 3:
                ASSERT_EQ(QVRdelfuncdest(t.env, ch[c], &captures[sink], Remover::capture),
                          remove_first(model[c], 1, sink));
                break;
            case 4: {   // the log file joins the results channel only
                const int f = rng.pick(-1, 2);
                ASSERT_EQ(QVRsetlogfile(t.env, f < 0 ? nullptr : files[f]), 0);
                // The result is ignored because an earlier removal or disconnection may already
                // have taken the entry away.
                if (log >= 0) remove_first(model[0], 0, log);
                if (f >= 0) model[0].insert(model[0].begin(), {next_id++, 0, f});
                log = f;
                break;
            }
            case 5:
                if (rng.chance(20)) {
                    QVRdisconnectchannel(t.env, ch[c]);
                    model[c].clear();
                } else if (c == 1) {
                    // The remover is tied to the second channel and its model, so it is attached
                    // only there.
                    ASSERT_EQ(QVRaddfuncdest(t.env, ch[1], &remover, Remover::fn), 0);
                    model[1].insert(model[1].begin(), {next_id++, 2, 0});
                }
                break;
            default: {
                // The step number makes each message of a run distinct, so a lost or repeated
                // delivery shows up in the comparison. Long texts cross the limit: 1020 letters at
                // step 120 become 1024 characters with the number and newline, and the cut drops
                // the newline.
                std::string text(static_cast<size_t>(rng.chance(10) ? rng.pick(1000, 1100) : rng.pick(0, 20)), 'a' + static_cast<char>(step % 26));
                text += std::to_string(step) + "\n";
                if (text.size() > 1023) text.resize(1023);
                // Copied before sending, because the remover changes the model while QVRmsg is
                // running.
                const std::vector<Dest> start = model[c];
                const size_t calls = remover.removed.size();
                ASSERT_EQ(QVRmsg(ch[c], "%s", text.c_str()), static_cast<int>(text.size()));
                // Replay: the remover already updated the model; what it removed before a
                // destination's turn gets nothing.
                std::vector<int> gone;
                size_t call = calls;
                // Take file 0 as id 5, the remover as id 4 and file 0 as id 1. File 0 gets the
                // text for id 5, then the remover takes id 5 away, too late to matter, and id 1
                // gets the text as well. Comparing by id keeps id 1 from being skipped along with
                // its twin.
                for (const Dest &d : start) {
                    if (std::find(gone.begin(), gone.end(), d.id) != gone.end()) continue;
                    if (d.kind == 0) want_file[d.sink] += text;
                    else if (d.kind == 1) want_capture[d.sink] += text + "|";
                    else {
                        want_seen += text;
                        // Stops the test if the library called the remover fewer times than the
                        // replay expects, before the list is read past its end.
                        ASSERT_LT(call, remover.removed.size());
                        gone.push_back(remover.removed[call++]);
                    }
                }
                // Calls left over here would mean that the remover ran more often than the replay
                // allows.
                EXPECT_EQ(call, remover.removed.size());
            }
            }
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(read_all(files[i]), want_file[i]) << "file " << i;
            EXPECT_EQ(captures[i], want_capture[i]) << "capture " << i;
        }
        EXPECT_EQ(remover.seen, want_seen);
        QVRsetlogfile(t.env, nullptr);
        for (FILE *f : files) std::fclose(f);
    }
}
