// The server's configuration as the cloud gives it: its own entry ("serverconfig": port, contexts,
// host name, session time-out, type and the two options texts), its users and roles
// ("serverroles"), and the options sections read from the options texts.
//
//   call      function of the REST module at its JSON address, body {"par1": app, "par2": CNPJ},
//             no user or password, 10 s of waiting; an answer IsValidResponse refuses is a failure
//   options   sections "[NAME]" followed by one JSON object; the server's text is read first and
//             the client's second, so a key of the client's text wins; keys are matched exactly;
//             a switch is on when its value, upper-cased, is "SIM"
//   roles     "flg_cripto" "C": the password comes scrambled and is unscrambled with the role as
//             key; "D": it is scrambled, so clients must send the scrambled form; an entry
//             without a user name is skipped (logged)
//
// Errors: the readers raise std::runtime_error with the texts the container reports
// ("Falha ao buscar configurações da nuvem", "Configurações não encontradas!", "Autenticações não
// encontradas!"); a failed call is named on the same line: the address called, why it failed
// (connection refused, no answer within the time limit and how many attempts, the HTTP status, the
// answer refused) and the ini key that sets the address, or that it is the built-in one, the demo
// stand-in's. The sections never raise (a section that cannot be read changes nothing).
// Threads: no state of its own; the settings it writes are swapped whole (AlterarConfig,
// AlterarConfigRest).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unJSONUtils.h"
#include "server/UsuariosServidor.h"

namespace vorn {

class TRestPadrao;

// The server's entry of the cloud configuration.
struct TConfiguracaoNuvem {
    int Porta = 0;  // 1 to 65535
    std::string Contexto;
    std::string ContextoRest;
    std::string Hostname;  // never empty
    std::chrono::milliseconds TempoSessao{0};
    std::string Tipo;  // "flg_type"
    int ChannelQueueSize = 0;
    int ChannelTimeout = 0;
    // The options texts, when the entry has them (otherwise the current ones stay).
    std::optional<std::string> OpcoesServidor;
    std::optional<std::string> OpcoesCliente;
    // "http://" + host name + ":" + port + "/" + context + REST context.
    std::string URL;
};

// Reads the server's entry ("serverconfig"). Raises when the answer is refused, empty, or has no
// host name or no port in the TCP range.
TConfiguracaoNuvem LerConfiguracaoNuvem(TRestPadrao& Rest, const std::string& App, const std::string& CNPJ);

// Reads the users and roles ("serverroles"). A refused answer is logged and counts as an empty
// list; raises when no user is left.
TListaUsuarios LerUsuariosNuvem(TRestPadrao& Rest, const std::string& App, const std::string& CNPJ);

// Applies the sections of the core: "[CONFIGWEB]" (Tempo, LiveInterval, UsarWebMethods),
// "[CONFIG]" (LogExtenso, Weblog, LogThreshold) and "[REST]" (Timeout, Retry, HostOverride of the
// REST module).
void AplicarOpcoesNucleo(TRestPadrao& Rest, const std::string& OpcoesServidor,
                         const std::string& OpcoesCliente);

// The commands of the "[DROPCLASS]" sections: "DROPCLASS_" + each value, in order (keys unused).
// What follows a section that cannot be read is skipped.
std::vector<std::string> ComandosDropClass(const std::string& OpcoesServidor,
                                           const std::string& OpcoesCliente);

// Reads one options section ("[NAME]" and one JSON object) from the server's options text, then
// from the client's, and hands each object read to `Aplicar` (so the client's keys are applied
// last). A missing or unreadable section is skipped; an exception ends the section.
void AplicarSecaoOpcoes(const std::string& OpcoesServidor, const std::string& OpcoesCliente,
                        std::string_view Secao, const std::function<void(const TJSONValor&)>& Aplicar);
// The value of a key of an options object (exact name); nullptr when absent.
const TJSONValor* ValorOpcao(const TJSONValor& Objeto, const char* Chave);

}  // namespace vorn
