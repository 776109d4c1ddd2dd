#include "env/files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"

extern char **environ;

// Every stream that is a pipe to gzip is listed here with its process, so that fio_close can
// reap the process whatever name it is given. Streams may be opened and closed on any thread.
struct GzipPipe {
    FILE *stream;     // the parent's end of the pipe
    pid_t pid;        // the gzip process
    int writing;      // 1: the stream feeds gzip; 0: it reads gzip's output
    GzipPipe *next;
};

static std::mutex g_pipe_lock;
static GzipPipe *g_pipes = nullptr;

static int pipe_register(FILE *stream, pid_t pid, int writing) {
    GzipPipe *p = alloc_zeroed<GzipPipe>(1);
    if (!p) return QVRERR_NO_MEMORY;
    p->stream = stream;
    p->pid = pid;
    p->writing = writing;
    std::lock_guard<std::mutex> hold(g_pipe_lock);
    p->next = g_pipes;
    g_pipes = p;
    return 0;
}

// Removes stream's entry and returns it, or NULL when stream is not a gzip pipe.
static GzipPipe *pipe_unregister(FILE *stream) {
    std::lock_guard<std::mutex> hold(g_pipe_lock);
    for (GzipPipe **link = &g_pipes; *link; link = &(*link)->next) {
        if ((*link)->stream == stream) {
            GzipPipe *p = *link;
            *link = p->next;
            return p;
        }
    }
    return nullptr;
}

// 0 when the process ended normally with exit status 0. A process that cannot be waited for
// (the host reaps its children itself) is taken as successful. A reader may close before the
// end of the data; gzip then dies of the broken pipe, which is no failure when reading.
static int wait_child(pid_t pid, int reading = 0) {
    int st = 0;
    for (;;) {
        pid_t r = waitpid(pid, &st, 0);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        return 0;
    }
    if (reading && WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE) return 0;
    return (WIFEXITED(st) && WEXITSTATUS(st) == 0) ? 0 : 1;
}

// Starts gzip with argv, its standard input from in_fd and its standard output to out_fd (-1:
// inherited). Returns 0 with *pid set, QVRERR_NO_MEMORY when out of memory, else 1 when it could
// not be started.
static int spawn_gzip(char *const argv[], int in_fd, int out_fd, pid_t *pid) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions)) return QVRERR_NO_MEMORY;
    int rc = 0;
    if (in_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    if (!rc && out_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (!rc) rc = posix_spawnp(pid, "gzip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == ENOMEM) return QVRERR_NO_MEMORY;
    return rc ? 1 : 0;
}

// A pipe to "gzip -cd -- name"; the parent reads its output. 0, QVRERR_NO_MEMORY, or 1 when the
// process could not be started.
static int open_decompress(const char *name, FILE **out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC)) return 1;
    char a0[] = "gzip", a1[] = "-cd", a2[] = "--";
    char *argv[] = {a0, a1, a2, const_cast<char *>(name), nullptr};
    pid_t pid = 0;
    int status = spawn_gzip(argv, -1, fds[1], &pid);
    close(fds[1]);
    if (status) {
        close(fds[0]);
        return status;
    }
    FILE *f = fdopen(fds[0], "rb");
    if (!f) close(fds[0]);
    status = f ? pipe_register(f, pid, 0) : QVRERR_NO_MEMORY;
    if (status) {
        if (f) std::fclose(f);
        wait_child(pid);
        return status;
    }
    *out = f;
    return 0;
}

int fio_is_compressed_name(const char *name) {
    if (!name) return 0;
    size_t n = std::strlen(name);
    if (n <= 2) return 0;
    if (fio_prefix_match_nocase(".GZ", name + n - 3)) return 1;
    return std::strcmp(name + n - 2, ".Z") == 0;
}

int fio_prefix_match_nocase(const char *pattern, const char *text) {
    for (; *pattern; ++pattern, ++text) {
        char p = *pattern;
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(p)));
        if (*text != p && *text != lower) return 0;
    }
    return 1;
}

static void print_cannot_read(Environment *env, const char *name) {
    err_print(env, QVRERR_FAIL_OPEN_READ, name);
}

FILE *fio_open_read(Environment *env, const char *name, const char *mode, const char *default_ext,
                    int exact_name, int allow_compressed, int *status) {
    if (!name || !*name) {
        if (status) *status = QVRERR_NO_FILENAME;
        return nullptr;
    }
    if (allow_compressed && fio_is_compressed_name(name)) {
        // The existence test makes a missing or unreadable file fail here, with the ordinary
        // message, instead of inside gzip.
        FILE *probe = std::fopen(name, mode);
        FILE *f = nullptr;
        int st = probe ? 0 : 1;
        if (probe) std::fclose(probe);
        if (!st) st = open_decompress(name, &f);
        if (!st) {
            if (status) *status = 0;
            return f;
        }
        if (st == QVRERR_NO_MEMORY) {
            if (status) *status = QVRERR_NO_MEMORY;
            return nullptr;
        }
        if (status) {
            print_cannot_read(env, name);
            *status = -QVRERR_FAIL_OPEN_READ;
        }
        return nullptr;
    }
    FILE *f = std::fopen(name, mode);
    if (f) {
        if (status) *status = 0;
        return f;
    }
    char extended[kFioNameMax];
    extended[0] = '\0';
    if (!exact_name && default_ext && *default_ext) {
        size_t elen = std::strlen(default_ext);
        if (elen <= 7) {
            char upper[8];
            for (size_t k = 0; k <= elen; ++k)
                upper[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(default_ext[k])));
            size_t nlen = std::strlen(name);
            bool has_ext = nlen >= elen && fio_prefix_match_nocase(upper, name + nlen - elen);
            if (!has_ext) {
                size_t keep = std::min(nlen, static_cast<size_t>(kFioNameMax - 1) - elen);
                std::memcpy(extended, name, keep);
                std::memcpy(extended + keep, default_ext, elen + 1);
                f = std::fopen(extended, mode);
                if (f) {
                    if (status) *status = 0;
                    return f;
                }
            }
        }
    }
    if (status) {
        print_cannot_read(env, name);
        if (extended[0]) print_cannot_read(env, extended);
        *status = -QVRERR_FAIL_OPEN_READ;
    }
    return nullptr;
}

FILE *fio_open_write(const char *name, const char *mode, int allow_compressed) {
    if (!name || !*name) return nullptr;
    if (!allow_compressed || !fio_is_compressed_name(name)) return std::fopen(name, mode);
    // The library creates the target itself, so an unwritable place fails here, and gzip
    // only ever sees a pipe and an open file, never the name.
    int file_fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file_fd < 0) return nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC)) {
        close(file_fd);
        return nullptr;
    }
    char a0[] = "gzip", a1[] = "-c";
    char *argv[] = {a0, a1, nullptr};
    pid_t pid = 0;
    int st = spawn_gzip(argv, fds[0], file_fd, &pid);
    close(fds[0]);
    close(file_fd);
    if (st) {
        close(fds[1]);
        return nullptr;
    }
    FILE *f = fdopen(fds[1], "wb");
    if (!f) close(fds[1]);
    if (!f || pipe_register(f, pid, 1)) {
        if (f) std::fclose(f);   // gzip sees the end of its input and exits
        wait_child(pid);
        return nullptr;
    }
    return f;
}

int fio_close(const char *name, FILE **stream) {
    (void)name;
    if (!stream || !*stream) return 0;
    FILE *f = *stream;
    *stream = nullptr;
    GzipPipe *p = pipe_unregister(f);
    if (!p) return std::fclose(f) ? QVRERR_FAIL_OPEN_WRITE : 0;
    int writing = p->writing;
    pid_t pid = p->pid;
    mem_free(&p);
    int bad = std::fclose(f) ? 1 : 0;
    if (wait_child(pid, !writing)) bad = 1;
    if (!bad) return 0;
    return writing ? QVRERR_FAIL_OPEN_WRITE : QVRERR_FAIL_OPEN_READ;
}

int fio_close_written(const char *name, FILE **stream) {
    if (!stream || !*stream) return 0;
    const bool failed = std::ferror(*stream) != 0;
    const int closed = fio_close(name, stream);
    return failed || closed ? QVRERR_FAIL_OPEN_WRITE : 0;
}

int fio_flush_close(FILE **stream) {
    if (!stream || !*stream) return 0;
    int bad = std::fflush(*stream) ? 1 : 0;
    if (std::fclose(*stream)) bad = 1;
    *stream = nullptr;
    return bad ? QVRERR_FAIL_OPEN_WRITE : 0;
}

void fio_blank_fill(char *buffer, int n) {
    int k = 0;
    for (; k < n; ++k) buffer[k] = ' ';
    buffer[k] = '\0';
}

int fio_count_leading_space(const char *text) {
    int n = 0;
    while (text[n] && std::isspace(static_cast<unsigned char>(text[n]))) ++n;
    return n;
}

int fio_token_length(const char *text) {
    int n = 0;
    while (text[n] && !std::isspace(static_cast<unsigned char>(text[n]))) ++n;
    return n;
}

char *fio_time_text(time_t t, char *buffer) {
    char text[64];
    if (ctime_r(&t, text) && std::strlen(text) < static_cast<size_t>(kFioTimeTextSize))
        std::strcpy(buffer, text);
    else
        buffer[0] = '\0';
    return buffer;
}

void fio_remove_dir(const char *name) {
    if (name) (void)rmdir(name);
}

int fio_make_temp_dir(Environment *env, const char *directory, const char *prefix, char *buffer,
                      int size) {
    if (!buffer || size < 1) return err_print(env, QVRERR_FAIL_OPEN_WRITE, "");
    int n = std::snprintf(buffer, static_cast<size_t>(size), "%s/%sXXXXXX",
                          directory ? directory : ".", prefix ? prefix : "");
    if (n < 0 || n >= size) return err_print(env, QVRERR_FAIL_OPEN_WRITE, buffer);
    // mkdtemp creates the directory with mode 0700; the file-creation mask stays as it is.
    if (!mkdtemp(buffer)) return err_print(env, QVRERR_FAIL_OPEN_WRITE, buffer);
    return 0;
}

int fio_create_private(const char *name) {
    return open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

int fio_write_private(const char *name, const void *bytes, size_t size) {
    const int fd = fio_create_private(name);
    if (fd < 0) return -1;
    const char *p = static_cast<const char *>(bytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool closed = close(fd) == 0;
    if (done == size && closed) return 0;
    unlink(name);
    return 1;
}

int fio_read_exact(const char *name, void *bytes, size_t size) {
    const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    char *p = static_cast<char *>(bytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == size ? 0 : 1;
}
