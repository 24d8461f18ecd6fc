// Disk faults for the database tests, in the test process: a SQLite VFS registered as the process's
// default, wrapping the real default one ("unix"). It passes every call through, except the faults a
// test turns on, and those only for the files under the folder the test watches (its temporary
// folder):
//   - Cheio (a full file system): a write that would make a file longer than it is fails with
//     SQLITE_FULL and writes nothing; a write inside the file goes through. A truncate that would
//     grow the file fails the same way.
//   - Sync (a failing fsync): xSync fails with SQLITE_IOERR_FSYNC; SyncSo narrows it to the files
//     whose name ends in "-wal" (the write-ahead journal), or to the others (the database files,
//     which only a checkpoint syncs).
//   - Leitura (a failing read): xRead fails with SQLITE_IOERR_READ, and no page is mapped into
//     memory (xFetch maps nothing), so that every read meets the fault. With LeituraComoEio it
//     fails as SQLite's own unix VFS fails a read the disk refused with EIO: errno EIO and
//     SQLITE_IOERR_CORRUPTFS (which SQLite reports as a damaged file).
// Each fault it injects is counted (Injetadas), so that a test can show that its writes met it.
//
// Connections opened before Instalar() keep the VFS they were opened with; the database layer opens
// its files with the default VFS (sqlite3_open_v2 without a VFS name), so every Conexao opened after
// Instalar() goes through this one. The switches and counters may be changed and read from any
// thread while others write (atomics; the watched folder under a lock). Whatever a test turns on it
// turns off (FalhaLigada, or Zerar), since the VFS stays for the whole process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::testes {

enum class FalhaDisco { Cheio, Sync, Leitura };
enum class AlvoSync { Todos, Diario, Banco };

class FalhasDisco {
  public:
    // Registers the VFS as the process's default (once; SQLite's process settings of the database
    // layer are made first, as its first open would make them) and answers its controls.
    static FalhasDisco& Instalar();

    // Faults touch only the files under `pasta`; none when it is empty. The folder is taken by its
    // resolved path, the one SQLite names its files by (a temporary folder reached through a
    // symbolic link is watched all the same).
    void Vigiar(const std::filesystem::path& pasta);
    void Ligar(FalhaDisco falha, bool ligada = true);
    void Desligar(FalhaDisco falha) { Ligar(falha, false); }
    // The watched files whose sync fails: all, only the write-ahead journals ("-wal"), or only the
    // others.
    void SyncSo(AlvoSync alvo);
    // Reads fail as the unix VFS fails a read refused with EIO (see above).
    void LeituraComoEio(bool comoEio);
    // The faults of the kind injected since the last Zerar.
    std::int64_t Injetadas(FalhaDisco falha) const;
    // Every fault off, the counters at zero, no file watched, sync failing for every file, reads
    // failing with SQLITE_IOERR_READ.
    void Zerar();

  private:
    FalhasDisco() = default;
};

// A fault turned on for a scope (the VFS installed first).
class FalhaLigada {
  public:
    explicit FalhaLigada(FalhaDisco falha) : falha_(falha) { FalhasDisco::Instalar().Ligar(falha_); }
    ~FalhaLigada() { FalhasDisco::Instalar().Desligar(falha_); }
    FalhaLigada(const FalhaLigada&) = delete;
    FalhaLigada& operator=(const FalhaLigada&) = delete;

  private:
    const FalhaDisco falha_;
};

}  // namespace vorn::testes
