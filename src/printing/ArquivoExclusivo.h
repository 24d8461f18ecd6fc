// Files that appear whole and never replace another. The bytes go into an unnamed file of the
// final name's folder (O_TMPFILE), are flushed to disk, and the file is then linked under its final
// name, which fails when a file of that name exists: a reader that watches the final names never
// sees a half-written file, and a write cut short (a crash included) leaves nothing behind. Where
// the folder's file system has no unnamed files, or one cannot be linked (no /proc), the bytes go
// into the working name, created exclusively (O_EXCL), and the file then takes its final name
// without replacing one (renameat2 with RENAME_NOREPLACE; link + unlink where there is no such
// rename); there a file already under the working name refuses the write. The unnamed file has no
// working name to look at: final names are unique (they carry a GUID) and are never replaced.
//
// Durability: the file's bytes are on disk before its final name exists. The name itself is made
// durable by the file system's next commit (with a journal, the next fsync of any file on it, such
// as the database's commit that follows a ticket).
//
// Thread-safety: no shared state; the file system arbitrates between writers.
// Errors: the expected outcomes are results; other I/O failures raise std::system_error (ENOENT
// when the folder does not exist).
#pragma once

#include <string>
#include <string_view>

namespace vorn {

enum class TGravacaoExclusiva {
    Gravado,         // the final file is in place
    TrabalhoExiste,  // a file of the working name already exists: nothing was written
    FinalExiste,     // a file of the final name already exists: it is untouched, the work file removed
    RenomearFalhou,  // the change of name failed otherwise: the work file removed
};

// `Trabalho` and `Final` are in the same folder.
TGravacaoExclusiva GravarArquivoExclusivo(const std::string& Trabalho, const std::string& Final,
                                          std::string_view Bytes);

// The same through the working name alone (what GravarArquivoExclusivo falls back to): the two
// steps below, the working file removed when the second fails.
TGravacaoExclusiva GravarComNomeDeTrabalho(const std::string& Trabalho, const std::string& Final,
                                           std::string_view Bytes);

// The steps of the named form apart, for a file that takes its final name later (or never):
// The bytes written and flushed to disk under `Trabalho`, created only when no file of that name
// exists (false then, nothing written). Other failures raise and leave no working file.
bool GravarNomeDeTrabalho(const std::string& Trabalho, std::string_view Bytes);
// The working file takes its final name without replacing a file: Gravado, FinalExiste or
// RenomearFalhou. On a failure the working file stays as it was (the caller decides its fate).
TGravacaoExclusiva DarNomeFinal(const std::string& Trabalho, const std::string& Final);

}  // namespace vorn
