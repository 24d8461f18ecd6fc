/*
 * Describes, as fixed tables, the cloud functions and the web-service calls the program makes,
 * each with its call form, the meaning of each positional parameter and what is taken from the
 * reply. FuncoesNuvem and ChamadasServicosWeb expose the tables as read-only spans.
 * LocalizarFuncaoNuvem finds one cloud function by name. ParametrosNuvem uses that entry to check
 * a caller's values before turning them into a JSON request body. The tables are constants, so
 * nothing here changes after start-up.
 */
#include "cloud/unCloudContrato.h"

#include <array>
#include <stdexcept>

namespace vorn {

namespace {

using F = TFormaChamadaNuvem;

// Each list gives one description per value, in the order the values must be passed. That position
// becomes the value's parN key, so reordering a list changes which value means what. Some lists
// are shared, for example kCnpjApp by WebLogConfig and GetWebMethods.
constexpr std::array<std::string_view, 2> kAppCnpj = {"código do app", "CNPJ do servidor"};
constexpr std::array<std::string_view, 2> kCnpjApp = {"CNPJ", "código do app"};
constexpr std::array<std::string_view, 4> kWebLog = {
    "CNPJ", "código do app", "data e hora (yyyy-mm-dd hh:mm:ss)", "linha do log, escapada"};
constexpr std::array<std::string_view, 6> kWebLogErro = {
    "data (yyyy-mm-dd)",          "data e hora",       "CNPJ", "código do app",
    "mensagem de erro, escapada", "ocorrências no dia"};
constexpr std::array<std::string_view, 4> kWebLogDia = {"CNPJ", "código do app", "data do log",
                                                        "log do dia, escapado"};
constexpr std::array<std::string_view, 3> kPostWebMethods = {"CNPJ", "resposta", "id do comando"};
constexpr std::array<std::string_view, 3> kUpdWebMethods = {"resposta anterior", "nova resposta",
                                                            "id do comando"};
constexpr std::array<std::string_view, 6> kVersao = {"CNPJ",   "código do app", "token do dispositivo",
                                                     "versão", "id_reg (0)",    "nome do computador"};
constexpr std::array<std::string_view, 3> kStatusCatraca = {"CNPJ", "status do banco", "status da catraca"};
constexpr std::array<std::string_view, 1> kCnpj = {"CNPJ"};
constexpr std::array<std::string_view, 1> kApp = {"código do app"};

// Each entry holds the function name, how its values travel (JSON body or path), its parameter
// list and a description of what the reply must carry. The declared size must match the entries
// listed.
const std::array<TFuncaoNuvem, 13> kFuncoes = {{
    {nuvem::ServerConfig, F::CorpoJSON, kAppCnpj,
     "resposta válida cujo primeiro objeto traz a configuração do servidor e os textos de opções "
     "\"SOptions\" e \"COptions\""},
    {nuvem::ServerRoles, F::CorpoJSON, kAppCnpj,
     "objetos com \"rolename\", \"username\", \"password\", \"flg_cripto\""},
    {nuvem::WebLogConfig, F::CorpoJSON, kCnpjApp, "\"chk_ativo\" e \"chk_log_ext\" do primeiro objeto"},
    {nuvem::WebLog, F::CorpoJSON, kWebLog, "nada"},
    {nuvem::WebLogErro, F::CorpoJSON, kWebLogErro, "nada"},
    {nuvem::WebLogDia, F::CorpoJSON, kWebLogDia, "nada"},
    {nuvem::GetWebMethods, F::CorpoJSON, kCnpjApp, "resposta válida: os comandos pendentes"},
    {nuvem::PostWebMethods, F::CorpoJSON, kPostWebMethods, "nada (\"[]\" conta como sucesso do LIVE)"},
    {nuvem::UpdWebMethods, F::CorpoJSON, kUpdWebMethods, "nada (\"[]\" conta como sucesso do LIVE)"},
    {nuvem::PostVersaoAppCliente, F::CorpoJSON, kVersao, "nada"},
    {nuvem::UpdStsCatraca, F::CorpoJSON, kStatusCatraca, "nada"},
    {nuvem::CtrImportaCfg, F::ParametrosCaminho, kCnpj, "as linhas da configuração da catraca"},
    {nuvem::TarkoVersaoApp, F::ParametrosCaminho, kApp, "resposta válida: o primeiro objeto"},
}};

// Each entry holds the service, HTTP method, relative path and what the caller takes from the
// reply.
const std::array<TChamadaServicoWeb, 7> kChamadas = {{
    {TServicoWeb::CardapioAPI, "POST", "v1/users/login/servico", "\"token\" do primeiro objeto"},
    {TServicoWeb::CardapioAPI, "GET", "v1/pedido/in", "array de pedidos"},
    {TServicoWeb::CardapioAPI, "POST", "v1/pedido/comanda", "apenas registrada no log"},
    {TServicoWeb::CardapioAPI, "GET", "v1/montagem/dados/",
     "linhas do recurso (colunas da tabela de destino)"},
    {TServicoWeb::CardapioAPI, "POST", "v1/montagem/dados/cardapios/atualizados", "apenas registrada no log"},
    {TServicoWeb::TerminalAPI, "POST", "users/login", "\"token\" do primeiro objeto"},
    {TServicoWeb::TerminalAPI, "GET", "sistema/getTerminal", "objeto \"terminal\" do primeiro objeto"},
}};

}  // namespace

std::span<const TFuncaoNuvem> FuncoesNuvem() {
    return kFuncoes;
}

// A linear scan comparing each entry's name to Nome for equality. The pointer refers into the
// static table and stays valid for the program's life. It is nullptr for an unknown name.
const TFuncaoNuvem* LocalizarFuncaoNuvem(std::string_view Nome) {
    for (const auto& f : kFuncoes) {
        if (f.Nome == Nome) return &f;
    }
    return nullptr;
}

// It throws invalid_argument for an unknown function, a path-parameter function or a wrong number
// of values. For example, WebLogConfig with {"123", "7"} gives {"par1":"123","par2":"7"}.
TJSONValor ParametrosNuvem(std::string_view Funcao, const std::vector<std::string>& Valores) {
    const TFuncaoNuvem* f = LocalizarFuncaoNuvem(Funcao);
    if (f == nullptr) throw std::invalid_argument("Função da nuvem desconhecida: " + std::string(Funcao));
    if (f->Forma != TFormaChamadaNuvem::CorpoJSON) {
        throw std::invalid_argument("A função " + std::string(Funcao) + " recebe parâmetros no caminho.");
    }
    if (Valores.size() != f->Parametros.size()) {
        throw std::invalid_argument("A função " + std::string(Funcao) + " recebe " +
                                    std::to_string(f->Parametros.size()) + " parâmetros, não " +
                                    std::to_string(Valores.size()) + ".");
    }
    TJSONValor corpo = TJSONValor::object();
    // Keys are 1-based and values are stored as JSON strings, with no escaping beyond what the
    // JSON type applies.
    for (std::size_t i = 0; i < Valores.size(); ++i) corpo["par" + std::to_string(i + 1)] = Valores[i];
    return corpo;
}

std::span<const TChamadaServicoWeb> ChamadasServicosWeb() {
    return kChamadas;
}

}  // namespace vorn
