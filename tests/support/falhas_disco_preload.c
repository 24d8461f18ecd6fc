/* Disk faults for the server executable in the end-to-end tests: preloaded into its process
 * (LD_PRELOAD), this library stands in front of the C library's file calls and fails some of them
 * as a failing disk would, for the files under one folder only, while a control file exists:
 *
 *   VORN_FALHAS_PASTA     the folder: only files under it are touched (their path, as
 *                         /proc/self/fd/N names it, starts with it and a "/"); taken by its
 *                         resolved path (realpath), as /proc names the files, when it exists
 *   VORN_FALHAS_CONTROLE  a path prefix; while
 *     <prefix>.cheio   exists, write, pwrite, pwrite64, writev, pwritev, pwritev64, fallocate,
 *                      fallocate64, posix_fallocate and posix_fallocate64 that would make such a
 *                      file longer fail with ENOSPC, writing nothing (a full file system); writes
 *                      inside the file go through;
 *     <prefix>.fsync   exists, fsync and fdatasync of such files fail with EIO;
 *     <prefix>.leitura exists, read, pread and pread64 of such files fail with EIO.
 *
 * Without both variables every call goes straight to the real one (found with dlsym(RTLD_NEXT)).
 * The control files are looked at on each call, so a test turns a fault on and off while the
 * server runs by creating and removing them. Each fault injected appends one line naming the call
 * and the file to "<prefix>.injetadas", so that a test can show its writes met the fault.
 *
 * Under AddressSanitizer the runtime wants to come first in the library list: the test starts the
 * server with ASAN_OPTIONS=verify_asan_link_order=0. This library is built without sanitizers. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE /* the C library's calls are defined here, not wrapped inline */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum falha { CHEIO, FSYNC, LEITURA };

static const char* const kSufixos[] = {".cheio", ".fsync", ".leitura"};

/* The variables, read once (the first call that needs them); empty when unset. */
static char g_pasta[PATH_MAX];
static char g_controle[PATH_MAX];
static int g_lidas; /* 0: not yet; 1: read (atomic) */

static void ler_ambiente(void) {
    if (__atomic_load_n(&g_lidas, __ATOMIC_ACQUIRE)) return;
    const char* pasta = getenv("VORN_FALHAS_PASTA");
    const char* controle = getenv("VORN_FALHAS_CONTROLE");
    /* /proc/self/fd/N names a file by its resolved path: so is the folder taken. */
    char resolvida[PATH_MAX];
    if (pasta != NULL && realpath(pasta, resolvida) != NULL) pasta = resolvida;
    /* Two threads may both get here: they write the same values. */
    if (pasta != NULL && controle != NULL && strlen(pasta) + 2 < sizeof g_pasta &&
        strlen(controle) + 16 < sizeof g_controle) {
        size_t n = strlen(pasta);
        while (n > 1 && pasta[n - 1] == '/') --n;
        memcpy(g_pasta, pasta, n);
        g_pasta[n] = '/';
        g_pasta[n + 1] = '\0';
        strcpy(g_controle, controle);
    }
    __atomic_store_n(&g_lidas, 1, __ATOMIC_RELEASE);
}

/* The types of the calls stood in for. */
typedef ssize_t (*t_write)(int, const void*, size_t);
typedef ssize_t (*t_pwrite)(int, const void*, size_t, off_t);
typedef ssize_t (*t_pwrite64)(int, const void*, size_t, off64_t);
typedef ssize_t (*t_writev)(int, const struct iovec*, int);
typedef ssize_t (*t_pwritev)(int, const struct iovec*, int, off_t);
typedef ssize_t (*t_pwritev64)(int, const struct iovec*, int, off64_t);
typedef int (*t_fallocate)(int, int, off_t, off_t);
typedef int (*t_fallocate64)(int, int, off64_t, off64_t);
typedef int (*t_posix_fallocate)(int, off_t, off_t);
typedef int (*t_posix_fallocate64)(int, off64_t, off64_t);
typedef int (*t_fsync)(int);
typedef int (*t_fdatasync)(int);
typedef ssize_t (*t_read)(int, void*, size_t);
typedef ssize_t (*t_pread)(int, void*, size_t, off_t);
typedef ssize_t (*t_pread64)(int, void*, size_t, off64_t);

/* r_<nome>: the real function named `nome`, looked up once. */
#define REAL(nome)                                                       \
    static t_##nome real_##nome = NULL;                                  \
    t_##nome r_##nome = __atomic_load_n(&real_##nome, __ATOMIC_ACQUIRE); \
    if (r_##nome == NULL) {                                              \
        r_##nome = (t_##nome)dlsym(RTLD_NEXT, #nome);                    \
        __atomic_store_n(&real_##nome, r_##nome, __ATOMIC_RELEASE);      \
    }

static int controle_existe(enum falha f) {
    char caminho[PATH_MAX + 16];
    snprintf(caminho, sizeof caminho, "%s%s", g_controle, kSufixos[f]);
    return access(caminho, F_OK) == 0;
}

/* The file of `fd` when it is under the folder, in `caminho`; 0 otherwise. */
static int sob_a_pasta(int fd, char* caminho, size_t tamanho) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, caminho, tamanho - 1);
    if (n <= 0) return 0;
    caminho[n] = '\0';
    return strncmp(caminho, g_pasta, strlen(g_pasta)) == 0;
}

static void anotar(const char* chamada, const char* caminho) {
    char registro[PATH_MAX + 16];
    snprintf(registro, sizeof registro, "%s.injetadas", g_controle);
    /* open/write of the C library: not the ones of this file, so nothing here is failed. */
    const int fd = open(registro, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char linha[PATH_MAX + 64];
    const int n = snprintf(linha, sizeof linha, "%s %s\n", chamada, caminho);
    if (n > 0) {
        REAL(write)
        (void)r_write(fd, linha, (size_t)n < sizeof linha ? (size_t)n : sizeof linha - 1);
    }
    close(fd);
}

/* Fault `f` is on: the variables are set and its control file exists. errno is kept. */
static int ligada(enum falha f) {
    ler_ambiente();
    if (g_pasta[0] == '\0') return 0;
    const int salvo = errno;
    const int existe = controle_existe(f);
    errno = salvo;
    return existe;
}

/* True when the file of `fd` is under the folder (the injection is then noted). errno is kept. */
static int atinge(int fd, const char* chamada) {
    const int salvo = errno;
    char caminho[PATH_MAX];
    const int sob = fd >= 0 && sob_a_pasta(fd, caminho, sizeof caminho);
    if (sob) anotar(chamada, caminho);
    errno = salvo;
    return sob;
}

/* True (errno EIO) when fault `f` fails this call on `fd`. */
static int falhar(enum falha f, int fd, const char* chamada) {
    if (!ligada(f) || !atinge(fd, chamada)) return 0;
    errno = EIO;
    return 1;
}

/* True (errno ENOSPC) when a full disk refuses to make `fd` reach `fim` bytes. Called only while
 * the fault is on; errno is kept otherwise. */
static int cheio(int fd, off_t fim, const char* chamada) {
    const int salvo = errno;
    struct stat st;
    const int cresce = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fim > st.st_size;
    errno = salvo;
    if (!cresce || !atinge(fd, chamada)) return 0;
    errno = ENOSPC;
    return 1;
}

/* Where a write at the descriptor's offset begins (the end for O_APPEND); -1 when unknown. */
static off_t posicao_atual(int fd) {
    const int salvo = errno;
    const int flags = fcntl(fd, F_GETFL);
    struct stat st;
    off_t posicao = -1;
    if (flags >= 0 && (flags & O_APPEND)) {
        if (fstat(fd, &st) == 0) posicao = st.st_size;
    } else {
        posicao = lseek(fd, 0, SEEK_CUR);
    }
    errno = salvo;
    return posicao;
}

static size_t total(const struct iovec* iov, int n) {
    size_t soma = 0;
    for (int i = 0; i < n; ++i) soma += iov[i].iov_len;
    return soma;
}

ssize_t write(int fd, const void* dados, size_t n) {
    REAL(write)
    if (n > 0 && ligada(CHEIO)) {
        const off_t inicio = posicao_atual(fd);
        if (inicio >= 0 && cheio(fd, inicio + (off_t)n, "write")) return -1;
    }
    return r_write(fd, dados, n);
}

ssize_t pwrite(int fd, const void* dados, size_t n, off_t pos) {
    REAL(pwrite)
    if (n > 0 && ligada(CHEIO) && cheio(fd, pos + (off_t)n, "pwrite")) return -1;
    return r_pwrite(fd, dados, n, pos);
}

ssize_t pwrite64(int fd, const void* dados, size_t n, off64_t pos) {
    REAL(pwrite64)
    if (n > 0 && ligada(CHEIO) && cheio(fd, (off_t)(pos + (off64_t)n), "pwrite64")) return -1;
    return r_pwrite64(fd, dados, n, pos);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
    REAL(writev)
    const size_t soma = total(iov, n);
    if (soma > 0 && ligada(CHEIO)) {
        const off_t inicio = posicao_atual(fd);
        if (inicio >= 0 && cheio(fd, inicio + (off_t)soma, "writev")) return -1;
    }
    return r_writev(fd, iov, n);
}

ssize_t pwritev(int fd, const struct iovec* iov, int n, off_t pos) {
    REAL(pwritev)
    const size_t soma = total(iov, n);
    if (soma > 0 && ligada(CHEIO) && cheio(fd, pos + (off_t)soma, "pwritev")) return -1;
    return r_pwritev(fd, iov, n, pos);
}

ssize_t pwritev64(int fd, const struct iovec* iov, int n, off64_t pos) {
    REAL(pwritev64)
    const size_t soma = total(iov, n);
    if (soma > 0 && ligada(CHEIO) && cheio(fd, (off_t)(pos + (off64_t)soma), "pwritev64")) return -1;
    return r_pwritev64(fd, iov, n, pos);
}

int fallocate(int fd, int modo, off_t pos, off_t n) {
    REAL(fallocate)
    if (ligada(CHEIO) && cheio(fd, pos + n, "fallocate")) return -1;
    return r_fallocate(fd, modo, pos, n);
}

int fallocate64(int fd, int modo, off64_t pos, off64_t n) {
    REAL(fallocate64)
    if (ligada(CHEIO) && cheio(fd, (off_t)(pos + n), "fallocate64")) return -1;
    return r_fallocate64(fd, modo, pos, n);
}

/* posix_fallocate answers the error instead of setting errno. */
int posix_fallocate(int fd, off_t pos, off_t n) {
    REAL(posix_fallocate)
    if (ligada(CHEIO) && cheio(fd, pos + n, "posix_fallocate")) return ENOSPC;
    return r_posix_fallocate(fd, pos, n);
}

int posix_fallocate64(int fd, off64_t pos, off64_t n) {
    REAL(posix_fallocate64)
    if (ligada(CHEIO) && cheio(fd, (off_t)(pos + n), "posix_fallocate64")) return ENOSPC;
    return r_posix_fallocate64(fd, pos, n);
}

int fsync(int fd) {
    REAL(fsync)
    if (falhar(FSYNC, fd, "fsync")) return -1;
    return r_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync)
    if (falhar(FSYNC, fd, "fdatasync")) return -1;
    return r_fdatasync(fd);
}

ssize_t read(int fd, void* destino, size_t n) {
    REAL(read)
    if (n > 0 && falhar(LEITURA, fd, "read")) return -1;
    return r_read(fd, destino, n);
}

ssize_t pread(int fd, void* destino, size_t n, off_t pos) {
    REAL(pread)
    if (n > 0 && falhar(LEITURA, fd, "pread")) return -1;
    return r_pread(fd, destino, n, pos);
}

ssize_t pread64(int fd, void* destino, size_t n, off64_t pos) {
    REAL(pread64)
    if (n > 0 && falhar(LEITURA, fd, "pread64")) return -1;
    return r_pread64(fd, destino, n, pos);
}
