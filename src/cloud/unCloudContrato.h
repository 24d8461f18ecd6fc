// What the service relies on from the maker's cloud: every cloud function with its call form and
// arguments, and the calls of the other web services (cloud menu API, terminal API). Their
// addresses and service accounts are settings (core/unConfigServicosWeb.h; the defaults point at
// the local cloud stand-in).
//
// JSON-body functions go to the REST module's Vorn_URL_JSON with the body {"par1": ..., "par2":
// ...} (all texts); path functions go to Vorn_URL with their arguments as path segments. Every
// answer is a JSON array of objects.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/unConfigServicosWeb.h"
#include "core/unJSONUtils.h"

namespace vorn {

enum class TFormaChamadaNuvem { ParametrosCaminho, CorpoJSON };

struct TFuncaoNuvem {
    std::string_view Nome;
    TFormaChamadaNuvem Forma;
    std::span<const std::string_view> Parametros;  // meaning of par1, par2 ... (or of each path segment)
    std::string_view Resposta;                     // what the callers rely on in the answer
};

// Function names.
namespace nuvem {
inline constexpr std::string_view ServerConfig = "serverconfig";
inline constexpr std::string_view ServerRoles = "serverroles";
inline constexpr std::string_view WebLogConfig = "weblogconfig";
inline constexpr std::string_view WebLog = "weblog";
inline constexpr std::string_view WebLogErro = "weblogerro";
inline constexpr std::string_view WebLogDia = "weblogdia";
inline constexpr std::string_view GetWebMethods = "getwebmethods";
inline constexpr std::string_view PostWebMethods = "postwebmethods";
inline constexpr std::string_view UpdWebMethods = "updwebmethods";
inline constexpr std::string_view PostVersaoAppCliente = "postVersaoAppCliente";
inline constexpr std::string_view UpdStsCatraca = "updstscatraca";
inline constexpr std::string_view CtrImportaCfg = "ctrimportacfg";
inline constexpr std::string_view TarkoVersaoApp = "tarkoversaoapp";
}  // namespace nuvem

// The whole table, in a fixed order.
std::span<const TFuncaoNuvem> FuncoesNuvem();

// The entry of a function (exact name); nullptr when the cloud has no such function.
const TFuncaoNuvem* LocalizarFuncaoNuvem(std::string_view Nome);

// The body {"par1": valores[0], "par2": valores[1], ...} of a JSON-body function. Raises
// std::invalid_argument when the function is unknown, takes path parameters, or expects another
// number of arguments.
TJSONValor ParametrosNuvem(std::string_view Funcao, const std::vector<std::string>& Valores);

// Calls of the other web services; each logs in first and sends "Authorization: Bearer <token>".
enum class TServicoWeb { CardapioAPI, TerminalAPI };

struct TChamadaServicoWeb {
    TServicoWeb Servico;
    std::string_view Metodo;   // HTTP method
    std::string_view Caminho;  // after the service's base address
    std::string_view Resposta;
};

std::span<const TChamadaServicoWeb> ChamadasServicosWeb();

}  // namespace vorn
