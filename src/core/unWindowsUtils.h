// Process, machine, registry and file facts.
//
// Paths use "/" as the separator. Where a caller gives a file name, a name that contains "/"
// (or "\", which is read as "/") is taken as a path; any other name is taken in the data root.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// ---------------------------------------------------------------------------------------------
// Process and machine

// Processor identification (x86: the CPUID signature and feature words as 16 hex digits).
std::string RetornaTokenDispositivo();

// The executable's version, its four numbers written one after another ("5.0.1.0" -> "5010").
std::string RetornaVersaoArquivo();

// The dotted version text ("5.0.1.0").
std::string RetornaVersaoTexto();

// The machine's host name; empty when it cannot be read.
std::string RetornaNomeComputador();

// Resident memory of this process. `Unidade` "KB" (any case): kilobytes; "MB": megabytes
// (fractions cut off); anything else: bytes. 0 when it cannot be read.
uint64_t RetornaMemoriaProcesso(const std::string& Unidade);

// Hands free heap memory back to the system. Never fails.
void LiberarMemoria();

// String value `Nome` of key `Chave` of the registry store (local-machine root); empty when the
// key or the value is missing. A store file that exists but cannot be read raises.
std::string LerRegistro(const std::string& Chave, const std::string& Nome);

// The registry store file; default: RetornaDiretorioAplicacao() + "registry.ini".
// An empty path goes back to the default. Thread-safe.
void DefinirArquivoRegistro(const std::string& caminho);
std::string RetornaArquivoRegistro();

// ---------------------------------------------------------------------------------------------
// Files and folders

// The data root (logs, ini file, registry store), ending with "/". Default: the executable's
// folder. Thread-safe.
std::string RetornaDiretorioAplicacao();

// Overrides the data root (tests, --data-dir). An empty text goes back to the default.
void DefinirDiretorioAplicacao(const std::string& pasta);

// The folder of the running executable, ending with "/".
std::string RetornaDiretorioExecutavel();

// The executable's file name without folder and without its last extension.
std::string RetornaNomeAplicacao();

// The same rule applied to a given path ("C:\x\VornServer05.exe" -> "VornServer05").
std::string NomeAplicacaoDe(std::string_view caminhoExecutavel);

// True when the folder exists or was created with its missing parents. On failure writes
// MensagemErroCriarDiretorio to standard error and gives false.
bool CriarDiretorio(const std::string& Pasta);
// The same without a word: 0 when the folder exists or was created, else the system's error number.
int CriarDiretorioErro(const std::string& Pasta);
// "Erro ao criar diretório: <folder>: <the system's reason> (<error number>)".
std::string MensagemErroCriarDiretorio(const std::string& Pasta, int Codigo);

// Appends `Texto` as one line to the file (created when missing). A name without a folder is
// taken in the data root. Raises std::runtime_error on I/O errors.
void GravarArquivoTexto(const std::string& NomeArquivo, const std::string& Texto);

// True when `nome` contains a "/" or a "\" (a path rather than a plain file name).
bool ContemSeparador(std::string_view nome);

// "\" -> "/".
std::string NormalizarSeparadores(std::string_view caminho);

}  // namespace vorn
