// The service's log: the day log, the device logs and the client-app logs, and the error
// counting that reports repeated errors to the cloud.
//
// Files live under the data root (RetornaDiretorioAplicacao()):
//   day log      {dir}{exe}/Logs/YYYYMM/ddmmyy.log
//   device log   {dir}{exe}/Logs/YYYYMM/ddmmyy_{digits of the client address}.log
//   other logs   {dir}{Pasta}YYYYMM/{name}        (Pasta defaults to "LOG/")
// Each line is "dd/mm/yy hh:mm:ss - message", one line per message: control characters in a
// message (most messages carry text from clients, the cloud or the database) are written escaped
// (EscaparTextoLog), so no text can start a line of its own. All writers share one lock, so lines
// written by different threads never interleave.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"

namespace vorn {

// The cloud side of the log (implemented by the REST module).
struct ILogNuvem {
    virtual ~ILogNuvem() = default;
    virtual void GravaLogWeb(const std::string& msg) = 0;
    virtual void GravaLogWebErro(const std::string& msg, int num_ocorrencias) = 0;
};

// Sets the cloud sink (nullptr: none, the default).
void DefinirLogNuvem(std::shared_ptr<ILogNuvem> nuvem);

// Entry point of every message of the program. Nivel 0: always written to the day log; 1: only
// with Config.LogExtenso; higher: no day log. Limite: report every Limite-th occurrence of an
// error message ("ERRO" in it) of the day to the cloud; 0 takes Config.LogThreshold, below 0
// switches the count off. Secrets in the message are masked (MascararSegredos). Never raises.
void GravaLog(const std::string& Mensagem, int Nivel = 0, int Limite = 0);
// A finding of the start that the operator must see where the start is followed (the journal of
// the service manager): GravaLog(Mensagem, 0), and the same line on standard error, once (also
// when the day log cannot be written).
void GravaLogJornal(const std::string& Mensagem);
// False when GravaLog(m, Nivel) would drop any message m that names no error ("ERRO" in any case,
// see ContemErro), on this thread and with the settings of now. A caller may then skip building
// a detail line whose parts name no error and are joined by characters other than letters.
bool GravaLogTemDestino(int Nivel);
// True when the text holds "ERRO" in any case (the messages the error count takes).
bool ContemErro(std::string_view texto);

// Appends one line to {dir}{Pasta}YYYYMM/{NomeArquivo}; Pasta is relative to the data root and
// ends with "/" (empty: "LOG/"). A NomeArquivo that contains a separator is used as the path
// (the folders are still created). A line that cannot be written is dropped; why is said once on
// standard error, naming the folder or file and the system's reason ("Erro ao criar diretório:
// <folder>: Permission denied (13)"), and once again when lines are written there again.
// Names and folders that come from outside must be checked with NomeArquivoSeguro first.
void GravarLogArquivo(const std::string& NomeArquivo, const std::string& Mensagem, const std::string& Pasta);

// GravarLogArquivo(NomeArquivo or "ddmmyy.log" of today, Mensagem, {exe}/Logs/); false when the
// line could not be written. GravaLog then writes the message to standard error.
bool GravarLogDiario(const std::string& Mensagem, const std::string& NomeArquivo = "");

// The whole file, each line followed by CR LF. The file is {dir}{Pasta or "LOG/"}{NomeArquivo},
// or NomeArquivo itself when it contains a separator. Raises std::runtime_error
// "Arquivo .log não encontrado." when the file does not exist.
std::string LerArquivoLog(const std::string& NomeArquivo, const std::string& Pasta);

// The day log of the given day ({exe}/Logs/YYYYMM/ddmmyy.log). Raises as LerArquivoLog.
std::string LerLogDia(TDateTime Data);
std::string LerLogData(TDateTime Data);

// A message as it is written into a log line: line breaks at its end dropped; CR, LF and the
// other control characters (C0, DEL, C1, and the Unicode line and paragraph separators) written as
// "\r", "\n", "\xNN" or "\uNNNN"; tabs and everything else unchanged.
std::string EscaparTextoLog(std::string_view texto);

// True for a plain file or folder name: not empty, no "/", "\", "..", NUL or control characters.
bool NomeArquivoSeguro(const std::string& nome);

// Masks secrets in a text: the values of senha/password/pwd/token/authorization keys (also as
// the end of a longer name, e.g. access_token) in query strings, "key=value;" texts, JSON pairs
// and "Key: value" headers, and card numbers (runs of 13 to 19 digits that pass the Luhn check
// keep only their last 4 digits). "Key: value" is a header when the key is an authorization, starts
// its line, or the value starts with an authentication scheme ("Bearer ..."); a message such as
// "Erro ao buscar device_token: <reason>" keeps its reason.
std::string MascararSegredos(std::string_view texto);

// The client address of the request being served on this thread, for the device log.
// Set by the HTTP pipeline for the duration of a request; nestable.
class EscopoClienteLog {
  public:
    explicit EscopoClienteLog(std::string enderecoCliente);
    ~EscopoClienteLog();
    EscopoClienteLog(const EscopoClienteLog&) = delete;
    EscopoClienteLog& operator=(const EscopoClienteLog&) = delete;

  private:
    std::string anterior_;
};

// The address set by the innermost EscopoClienteLog of this thread; empty when none.
std::string EnderecoClienteAtual();

// The clock of the log (time of lines, names of day files and month folders). nullptr: the
// system clock.
using RelogioLog = std::function<std::chrono::system_clock::time_point()>;
void DefinirRelogioLog(RelogioLog relogio);

// Now, by the log's clock.
std::chrono::system_clock::time_point AgoraLog();

}  // namespace vorn
