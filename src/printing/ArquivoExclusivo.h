// Files that appear whole and never replace another: the bytes go into a working name created
// exclusively (O_EXCL), are flushed to disk, and the file then takes its final name without
// replacing a file of that name (renameat2 with RENAME_NOREPLACE; link + unlink where the file
// system has no such rename). A reader that watches the final names never sees a half-written file.
//
// Thread-safety: no shared state; the file system arbitrates between writers.
// Errors: the expected outcomes are results; other I/O failures raise std::system_error.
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

TGravacaoExclusiva GravarArquivoExclusivo(const std::string& Trabalho, const std::string& Final,
                                          std::string_view Bytes);

}  // namespace vorn
