/*
 * Installs, once per process, an SQLite VFS made the default that forwards every call to the
 * previous default VFS but can fail reads, writes or truncates that would grow a file, and syncs,
 * only for files under one watched folder. Tests flip each fault kind through FalhasDisco, whose
 * methods write atomics in one global Estado that the VFS methods read on every call, and read
 * back how many faults were injected. Each open file is an Arquivo header with the real VFS's file
 * right behind it in the same block, so every method reaches the real file by pointer arithmetic.
 * Vigiar chooses the folder; Zerar puts every switch, counter and the folder back.
 */
#include "support/FalhasDisco.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "platform/db/Session.h"

namespace vorn::testes {

namespace {

// Must equal the number of FalhaDisco values, since Indice casts one straight to an index into the
// arrays below.
constexpr std::size_t kTiposFalha = 3;

std::size_t Indice(FalhaDisco falha) {
    return static_cast<std::size_t>(falha);
}

// The switches, the counters and the watched folder; the real VFS, set once before this one is
// registered and never changed afterwards.
struct Estado {
    // Atomics because SQLite calls the methods on whatever thread a connection runs while a test
    // flips switches on another.
    std::array<std::atomic<bool>, kTiposFalha> ligada{};
    std::array<std::atomic<std::int64_t>, kTiposFalha> injetadas{};
    std::atomic<AlvoSync> alvoSync{AlvoSync::Todos};
    std::atomic<bool> leituraComoEio{false};
    std::mutex mutex;
    std::string trecho;  // the watched folder, resolved and ending in "/"; guarded by mutex
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs nosso{};
};

Estado& Global() {
    // A function-local static, built on first use with thread-safe initialisation.
    static Estado estado;
    return estado;
}

// An open file of this VFS: its name and, right behind it, the real VFS's file.
struct Arquivo {
    // Must stay the first member: SQLite holds the pointer as a sqlite3_file and checks
    // base.pMethods to decide whether to call xClose.
    sqlite3_file base;
    const char* nome;  // valid until xClose (SQLite keeps it); nullptr for a temporary file

    // this + 1 is the first byte after the header; szOsFile reserves sizeof(Arquivo) plus the real
    // VFS's size, so the real file fits there.
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

Arquivo* De(sqlite3_file* arquivo) {
    return reinterpret_cast<Arquivo*>(arquivo);
}

sqlite3_file* Real(sqlite3_file* arquivo) {
    return De(arquivo)->Real();
}

// Temporary files (no name) are never watched, and an empty folder watches nothing. Example:
// "/t/bancos/" matches "/t/bancos/matriz.db" and its "-wal" file, but the trailing "/" keeps
// "/t/bancos2/a.db" out.
bool Vigiado(const Arquivo& arquivo) {
    if (arquivo.nome == nullptr) return false;
    Estado& e = Global();
    const std::lock_guard lock(e.mutex);
    return !e.trecho.empty() && std::string_view(arquivo.nome).starts_with(e.trecho);
}

// True (and counted) when `falha` is on and touches the file.
bool Injetar(FalhaDisco falha, sqlite3_file* arquivo) {
    Estado& e = Global();
    // The switch is read before Vigiado takes the mutex, so with the fault off a call costs one
    // atomic load.
    if (!e.ligada[Indice(falha)].load() || !Vigiado(*De(arquivo))) return false;
    if (falha == FalhaDisco::Sync) {
        // Only the "-wal" suffix counts as journal; every other watched file counts as database,
        // so AlvoSync::Diario fails syncs of "matriz.db-wal" only and AlvoSync::Banco every other
        // one.
        const bool diario = std::string_view(De(arquivo)->nome).ends_with("-wal");
        const AlvoSync alvo = e.alvoSync.load();
        if ((alvo == AlvoSync::Diario && !diario) || (alvo == AlvoSync::Banco && diario)) return false;
    }
    // Counted only when the fault is actually returned.
    ++e.injetadas[Indice(falha)];
    return true;
}

// A full file system: the file may not grow past `fim`.
bool Cresceria(sqlite3_file* arquivo, sqlite3_int64 fim) {
    // Example: a 4096-byte file written with 1024 bytes at 4096 ends at 5120 and gets SQLITE_FULL,
    // while rewriting a page inside the file or truncating to a smaller size goes through. If the
    // size cannot be read, no fault is injected.
    if (!Global().ligada[Indice(FalhaDisco::Cheio)].load()) return false;
    sqlite3_int64 tamanho = 0;
    sqlite3_file* real = Real(arquivo);
    if (real->pMethods->xFileSize(real, &tamanho) != SQLITE_OK) return false;
    return fim > tamanho && Injetar(FalhaDisco::Cheio, arquivo);
}

// --- the file's methods

int Fechar(sqlite3_file* a) {
    sqlite3_file* real = Real(a);
    return real->pMethods->xClose(real);
}
int Ler(sqlite3_file* a, void* destino, int quantos, sqlite3_int64 posicao) {
    if (Injetar(FalhaDisco::Leitura, a)) {
        // By default the plain read error; LeituraComoEio switches to the other form.
        if (!Global().leituraComoEio.load()) return SQLITE_IOERR_READ;
        errno = EIO;  // what SQLite's own unix VFS answers for a read the disk failed
        return SQLITE_IOERR_CORRUPTFS;
    }
    return Real(a)->pMethods->xRead(Real(a), destino, quantos, posicao);
}
int Escrever(sqlite3_file* a, const void* origem, int quantos, sqlite3_int64 posicao) {
    // posicao + quantos is where the file would end after this write.
    if (Cresceria(a, posicao + quantos)) return SQLITE_FULL;
    return Real(a)->pMethods->xWrite(Real(a), origem, quantos, posicao);
}
int Truncar(sqlite3_file* a, sqlite3_int64 tamanho) {
    if (Cresceria(a, tamanho)) return SQLITE_FULL;
    return Real(a)->pMethods->xTruncate(Real(a), tamanho);
}
int Sincronizar(sqlite3_file* a, int flags) {
    if (Injetar(FalhaDisco::Sync, a)) return SQLITE_IOERR_FSYNC;
    return Real(a)->pMethods->xSync(Real(a), flags);
}
int Tamanho(sqlite3_file* a, sqlite3_int64* tamanho) {
    return Real(a)->pMethods->xFileSize(Real(a), tamanho);
}
int Travar(sqlite3_file* a, int nivel) {
    return Real(a)->pMethods->xLock(Real(a), nivel);
}
int Destravar(sqlite3_file* a, int nivel) {
    return Real(a)->pMethods->xUnlock(Real(a), nivel);
}
int TravaReservada(sqlite3_file* a, int* saida) {
    return Real(a)->pMethods->xCheckReservedLock(Real(a), saida);
}
int Controle(sqlite3_file* a, int operacao, void* argumento) {
    return Real(a)->pMethods->xFileControl(Real(a), operacao, argumento);
}
int Setor(sqlite3_file* a) {
    return Real(a)->pMethods->xSectorSize(Real(a));
}
int Caracteristicas(sqlite3_file* a) {
    return Real(a)->pMethods->xDeviceCharacteristics(Real(a));
}
int MapearShm(sqlite3_file* a, int regiao, int tamanho, int estender, void volatile** pp) {
    return Real(a)->pMethods->xShmMap(Real(a), regiao, tamanho, estender, pp);
}
int TravarShm(sqlite3_file* a, int inicio, int n, int flags) {
    return Real(a)->pMethods->xShmLock(Real(a), inicio, n, flags);
}
void BarreiraShm(sqlite3_file* a) {
    Real(a)->pMethods->xShmBarrier(Real(a));
}
int DesmapearShm(sqlite3_file* a, int apagar) {
    return Real(a)->pMethods->xShmUnmap(Real(a), apagar);
}
int Buscar(sqlite3_file* a, sqlite3_int64 posicao, int quantos, void** pp) {
    // No page mapped while reads fail: SQLite reads it with xRead instead, which meets the fault.
    if (Global().ligada[Indice(FalhaDisco::Leitura)].load() && Vigiado(*De(a))) {
        *pp = nullptr;
        return SQLITE_OK;
    }
    return Real(a)->pMethods->xFetch(Real(a), posicao, quantos, pp);
}
int Devolver(sqlite3_file* a, sqlite3_int64 posicao, void* p) {
    return Real(a)->pMethods->xUnfetch(Real(a), posicao, p);
}

// Version 3 of the table, which includes the shared-memory and fetch methods; the entries must
// follow the field order of sqlite3_io_methods.
const sqlite3_io_methods kMetodos = {
    3,
    Fechar,
    Ler,
    Escrever,
    Truncar,
    Sincronizar,
    Tamanho,
    Travar,
    Destravar,
    TravaReservada,
    Controle,
    Setor,
    Caracteristicas,
    MapearShm,
    TravarShm,
    BarreiraShm,
    DesmapearShm,
    Buscar,
    Devolver,
};

// --- the VFS's methods: the real VFS's, with the real VFS as their first argument

sqlite3_vfs* RealVfs() {
    return Global().real;
}

int Abrir(sqlite3_vfs*, sqlite3_filename nome, sqlite3_file* arquivo, int flags, int* saida) {
    Arquivo* a = De(arquivo);
    // The name is kept without a copy, valid until xClose as noted on Arquivo.
    a->nome = nome;
    sqlite3_file* real = a->Real();
    // Cleared first so a real open that fails without setting it can be told apart below.
    real->pMethods = nullptr;
    const int rc = RealVfs()->xOpen(RealVfs(), nome, real, flags, saida);
    // SQLite closes a file whose pMethods is set, also after a failed open.
    a->base.pMethods = real->pMethods != nullptr ? &kMetodos : nullptr;
    return rc;
}
int Apagar(sqlite3_vfs*, const char* nome, int sincronizar) {
    return RealVfs()->xDelete(RealVfs(), nome, sincronizar);
}
int Acessar(sqlite3_vfs*, const char* nome, int flags, int* saida) {
    return RealVfs()->xAccess(RealVfs(), nome, flags, saida);
}
int CaminhoCompleto(sqlite3_vfs*, const char* nome, int n, char* saida) {
    return RealVfs()->xFullPathname(RealVfs(), nome, n, saida);
}
void* AbrirBiblioteca(sqlite3_vfs*, const char* nome) {
    return RealVfs()->xDlOpen(RealVfs(), nome);
}
void ErroBiblioteca(sqlite3_vfs*, int n, char* saida) {
    RealVfs()->xDlError(RealVfs(), n, saida);
}
void (*SimboloBiblioteca(sqlite3_vfs*, void* biblioteca, const char* nome))(void) {
    return RealVfs()->xDlSym(RealVfs(), biblioteca, nome);
}
void FecharBiblioteca(sqlite3_vfs*, void* biblioteca) {
    RealVfs()->xDlClose(RealVfs(), biblioteca);
}
int Aleatorio(sqlite3_vfs*, int n, char* saida) {
    return RealVfs()->xRandomness(RealVfs(), n, saida);
}
int Dormir(sqlite3_vfs*, int microssegundos) {
    return RealVfs()->xSleep(RealVfs(), microssegundos);
}
int Agora(sqlite3_vfs*, double* saida) {
    return RealVfs()->xCurrentTime(RealVfs(), saida);
}
int UltimoErro(sqlite3_vfs*, int n, char* saida) {
    return RealVfs()->xGetLastError(RealVfs(), n, saida);
}
int Agora64(sqlite3_vfs*, sqlite3_int64* saida) {
    return RealVfs()->xCurrentTimeInt64(RealVfs(), saida);
}
int TrocarChamada(sqlite3_vfs*, const char* nome, sqlite3_syscall_ptr chamada) {
    return RealVfs()->xSetSystemCall(RealVfs(), nome, chamada);
}
sqlite3_syscall_ptr LerChamada(sqlite3_vfs*, const char* nome) {
    return RealVfs()->xGetSystemCall(RealVfs(), nome);
}
const char* ProximaChamada(sqlite3_vfs*, const char* nome) {
    return RealVfs()->xNextSystemCall(RealVfs(), nome);
}

void Registrar(Estado& e) {
    db::detail::prepareSqliteProcess();
    // Read before this VFS is registered as default, and once only through call_once, so it is
    // always the previous default and never this one.
    e.real = sqlite3_vfs_find(nullptr);
    // Version 3 is required because every version-3 method of the real VFS is forwarded without a
    // check.
    if (e.real == nullptr || e.real->iVersion < 3)
        throw std::runtime_error("FalhasDisco: SQLite has no default VFS of version 3");
    sqlite3_vfs& v = e.nosso;
    v.iVersion = 3;
    // SQLite allocates szOsFile bytes per open file, so this size holds the header and the real
    // file behind it.
    v.szOsFile = static_cast<int>(sizeof(Arquivo)) + e.real->szOsFile;
    v.mxPathname = e.real->mxPathname;
    v.zName = "vorn-falhas-disco";
    v.xOpen = Abrir;
    v.xDelete = Apagar;
    v.xAccess = Acessar;
    v.xFullPathname = CaminhoCompleto;
    v.xDlOpen = AbrirBiblioteca;
    v.xDlError = ErroBiblioteca;
    v.xDlSym = SimboloBiblioteca;
    v.xDlClose = FecharBiblioteca;
    v.xRandomness = Aleatorio;
    v.xSleep = Dormir;
    v.xCurrentTime = Agora;
    v.xGetLastError = UltimoErro;
    v.xCurrentTimeInt64 = Agora64;
    v.xSetSystemCall = TrocarChamada;
    v.xGetSystemCall = LerChamada;
    v.xNextSystemCall = ProximaChamada;
    // makeDflt = 1 makes every connection opened afterwards without naming a VFS go through this
    // one; connections opened earlier keep the VFS they opened with.
    if (sqlite3_vfs_register(&v, 1) != SQLITE_OK)
        throw std::runtime_error("FalhasDisco: sqlite3_vfs_register");
}

}  // namespace

FalhasDisco& FalhasDisco::Instalar() {
    // call_once registers the VFS exactly once even when first calls race; every call returns the
    // same controls object, whose shown methods all act on the global state.
    static std::once_flag uma;
    std::call_once(uma, [] { Registrar(Global()); });
    static FalhasDisco controles;
    return controles;
}

void FalhasDisco::Vigiar(const std::filesystem::path& pasta) {
    std::string trecho;
    // Resolved so the prefix compares with the full path names SQLite opens files under; appending
    // "" adds the separator, as "/t/bancos" becomes "/t/bancos/". An empty path leaves the prefix
    // empty and stops all injection.
    if (!pasta.empty()) trecho = (std::filesystem::weakly_canonical(pasta) / "").string();
    Estado& e = Global();
    const std::lock_guard lock(e.mutex);
    e.trecho = std::move(trecho);
}

void FalhasDisco::Ligar(FalhaDisco falha, bool ligada) {
    // Takes effect on the next call of any connection; the counter is not reset.
    Global().ligada[Indice(falha)].store(ligada);
}

void FalhasDisco::SyncSo(AlvoSync alvo) {
    Global().alvoSync.store(alvo);
}

void FalhasDisco::LeituraComoEio(bool comoEio) {
    Global().leituraComoEio.store(comoEio);
}

// Faults of this kind injected since the last Zerar.
std::int64_t FalhasDisco::Injetadas(FalhaDisco falha) const {
    return Global().injetadas[Indice(falha)].load();
}

// Also clears the watched folder, so no fault fires after this until Vigiar is called again, even
// if a switch is turned back on.
void FalhasDisco::Zerar() {
    Estado& e = Global();
    for (std::size_t i = 0; i < kTiposFalha; ++i) {
        e.ligada[i].store(false);
        e.injetadas[i].store(0);
    }
    e.alvoSync.store(AlvoSync::Todos);
    e.leituraComoEio.store(false);
    Vigiar({});
}

}  // namespace vorn::testes
