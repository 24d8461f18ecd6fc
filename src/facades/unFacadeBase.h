// What every client-app server class shares: the pool key of a call (ChaveConexao), the pool
// reset (ResetarConexoes), the employee credential check, and the shapes an operation has, with
// their reply forms. A class is one table of operations that reads like the class's table in the
// documentation: one constructor per shape (LeituraPool, EscritaPool, LeituraTabela,
// LeituraCarrinho, EscritaCarrinho, ModuloImpressao, ...), then the row's options (error prefix,
// credentials, argument rewrites). Operations several classes publish are declared once in
// unOperacoesComuns.h. A table is checked when its class is built, never at the first call.
//
// Reply forms: a text reply goes in the transport's envelope {"result":[text]}; an array reply is
// the array alone with status 200; a pooled, table or printing read whose worker gives no array
// answers the envelope with a null result.
//
// Errors: a row names its error prefix (`.ComErro(kErro...)`, `.ComErroJSON(...)`; a table read
// takes "Erro ao buscar <tabela>: " by default) and its shape applies the one boundary of
// core/unFronteira.h around the worker. A write's worker returns nothing (the row answers kGravado,
// "777"), a TRespostaPropria (its own text, "" when nothing ran..., or none: kGravado) or its text;
// a read's worker returns its rows (a text cart read the JSON text of its array). When the worker
// throws, the row logs the prefix + message once and answers it in its form: a write the text, a
// read the empty array or RespostaErroJSON(text) (a text cart read writes it as its text replies
// are written). The workers never write "777" or an error text. What a worker raises through
// DoChamador, an exception of a row without a prefix, and one of the printing module's rows (whose
// worker answers by itself) reach the transport's error reply unchanged. Pooled connections and cart
// contexts are given back also then.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/unFronteira.h"
#include "core/unJSONUtils.h"
#include "platform/http/ServerClass.h"
#include "server/unPadraoServerMethods.h"
#include "server/unServerComandas.h"

namespace vorn {

class TConexaoBanco;
class TDMCarrinhoPedidos;

inline constexpr const char* MsgCredenciaisNaoInformadas =
    "Credenciais de funcionário não informadas em QueryParams.";
inline constexpr const char* MsgFuncionarioSemPermissao =
    "O funcionário informado não tem permissão para executar essa operação.";
inline constexpr const char* MsgConexoesResetadas = "Conexões resetadas.";
// The employee check refused by the password throttle ({} seconds to wait): the address, or an
// employee code from it, failed too often...
inline constexpr const char* MsgMuitasTentativas =
    "Muitas tentativas de login com senha errada; tente novamente em {} s.";
// ...or the employee's password is being guessed from other addresses: this one was not compared,
// so the message never says it was wrong.
inline constexpr const char* MsgLoginEmEspera =
    "Login deste funcionário em espera por tentativas de outros endereços; a senha não foi conferida, "
    "tente novamente em {} s.";
inline constexpr const char* MsgConexoesNaoResetadas = "Não foi possível resetar as conexões.";

// Parameter types, for the tables.
inline constexpr auto kTexto = http::ParamType::Text;
inline constexpr auto kInteiro = http::ParamType::Integer;
inline constexpr auto kJSON = http::ParamType::Json;

// A parameter whose value `De` is replaced by `Para` before the worker sees it ("mac" "" -> "-1",
// "impressora" "0" -> "").
struct TReescrita {
    std::string Parametro;
    std::string De;
    std::string Para;
};
// The two rewrites the classes share.
inline const TReescrita kMacVazio{"mac", "", "-1"};
inline const TReescrita kImpressoraZero{"impressora", "0", ""};

// The arguments of one call, by the position of the operation's parameters, after the rewrites,
// and the call's query parameters.
class TArgumentos {
  public:
    using TValor = std::variant<std::string, std::int64_t, TJSONValor>;
    using TConsulta = std::function<std::string(const std::string& Nome)>;

    TArgumentos(std::vector<http::ParamDef> Parametros, std::vector<TValor> Valores, TConsulta Consulta = {});

    const std::string& Texto(std::size_t Indice) const;
    std::int64_t Inteiro(std::size_t Indice) const;
    const TJSONValor& JSON(std::size_t Indice) const;
    // The text of the parameter of that name (ignoring case); empty when the operation has none.
    std::string TextoDe(const std::string& Nome) const;
    // A query parameter of the call (TFacadePadrao::GetQueryParam): empty when absent.
    std::string Consulta(const std::string& Nome) const;

  private:
    std::vector<http::ParamDef> parametros_;
    std::vector<TValor> valores_;
    TConsulta consulta_;
};

// The workers, by shape.
using TTrabalhoLeituraPool = std::function<std::optional<TJSONValor>(TConexaoBanco&, const TArgumentos&)>;
using TTrabalhoEscritaPool = std::function<std::string(TConexaoBanco&, const TArgumentos&)>;
using TTrabalhoLeituraSemBanco = std::function<std::optional<TJSONValor>(const TArgumentos&)>;
using TTrabalhoTabela = std::function<TJSONValor(TConexaoBanco&, const std::string& Tabela,
                                                 const std::string& Campos, const std::string& Filtro)>;
using TTrabalhoLeituraCarrinho = std::function<TJSONValor(TDMCarrinhoPedidos&, const TArgumentos&)>;
// A cart read whose worker writes the JSON text of its array itself (replies that repeat a name).
using TTrabalhoLeituraCarrinhoTexto = std::function<std::string(TDMCarrinhoPedidos&, const TArgumentos&)>;
using TTrabalhoEscritaCarrinho = std::function<std::string(TDMCarrinhoPedidos&, const TArgumentos&)>;
// (A write row also takes a worker that returns nothing or a TRespostaPropria: see EscritaPool.)
using TTrabalhoImpressao = std::function<http::MethodResult(const TArgumentos&)>;

// The shapes. The pooled shapes take a slot of the temporary pool under the caller's key
// (ChaveConexao of `banco`), connect it to `banco` and give it back after the worker; when that
// fails, the worker does not run and the row's reply for a missing connection is sent.
struct TLeituraPool {
    TTrabalhoLeituraPool Trabalho;
    std::optional<TJSONValor> SemConexao = TJSONValor::array();  // nullopt: the null envelope
};
struct TEscritaPool {
    TTrabalhoEscritaPool Trabalho;
    std::string SemConexao;
};
// A pooled read that needs no database (the server's own printer list): no slot, no key.
struct TLeituraSemBanco {
    TTrabalhoLeituraSemBanco Trabalho;
};
// `Campos` is `select` or "*"; `select` and `filtro` pass the fragment checker first. No key.
struct TLeituraTabela {
    std::string Tabela;
    TTrabalhoTabela Trabalho;
};
// The cart shapes create a context for the call; with a permission column, the employee
// credential check runs first.
struct TLeituraCarrinho {
    TTrabalhoLeituraCarrinho Trabalho;
    TTrabalhoLeituraCarrinhoTexto TrabalhoTexto;  // instead of Trabalho: the array reply as written
};
struct TEscritaCarrinho {
    TTrabalhoEscritaCarrinho Trabalho;
};
// The shared printing module; the worker shapes its reply.
struct TImpressao {
    TTrabalhoImpressao Trabalho;
};
using TForma = std::variant<TLeituraPool, TEscritaPool, TLeituraSemBanco, TLeituraTabela, TLeituraCarrinho,
                            TEscritaCarrinho, TImpressao>;

// A row whose worker checks an employee credential itself (the employee login): the throttle of
// employee passwords runs around it, as around the credential check of the cart shapes.
struct TConferenciaLogin {
    // The account the call tries (ContaFuncionario); empty when it offers no credential.
    std::function<std::string(const TArgumentos&)> Conta;
    // From the worker's rows: whether the credential was right; nullopt when it could not be checked.
    std::function<std::optional<bool>(const std::optional<TJSONValor>& Linhas)> Certa;
};

// The account an employee check counts against in the password throttle: "funcionário " + code +
// " (banco " + banco + ")", "0" written as "M" (both name the central database); each text cut
// to a sane length.
std::string ContaFuncionario(std::string_view CodFun, std::string_view Banco);

// One published operation of a client-app class.
struct TOperacao {
    std::string Nome;
    std::vector<http::ParamDef> Parametros;
    TForma Forma;
    std::vector<TReescrita> Reescritas;
    std::string Permissao;    // cart shapes: the credential check with this column; empty: none
    TConferenciaLogin Login;  // pooled read: the worker checks a credential (empty: none)
    // The row's boundary: the error prefix of a failed worker (empty: its exception goes on to the
    // transport) and, for a read, the form of that reply.
    std::string Erro;
    TFalhaLeitura FalhaLeitura = TFalhaLeitura::Vazio;

    // Row options.
    // A write answers `Prefixo` + message when its worker throws; a read the empty array.
    TOperacao ComErro(std::string Prefixo) const;
    // A read that answers RespostaErroJSON(`Prefixo` + message) when its worker throws.
    TOperacao ComErroJSON(std::string Prefixo) const;
    TOperacao ComCredenciais(std::string ColunaPermissao) const;
    TOperacao Reescrevendo(TReescrita Reescrita) const;
    // Pooled read: the reply when no connection can be had (default the empty array).
    TOperacao SemConexaoResponde(std::optional<TJSONValor> Resposta) const;
    // Pooled read whose worker checks an employee credential: a check the password throttle refuses
    // answers RespostaErroJSON(MsgMuitasTentativas) when refused by the address's own failures, or
    // RespostaErroJSON(MsgLoginEmEspera) when by the pace across addresses, without the worker.
    TOperacao ConferindoLogin(TConferenciaLogin Conferencia) const;
};

using TParametros = std::vector<http::ParamDef>;

TOperacao LeituraPool(std::string Nome, TParametros Parametros, TTrabalhoLeituraPool Trabalho);
TOperacao EscritaPool(std::string Nome, TParametros Parametros, TTrabalhoEscritaPool Trabalho);
TOperacao LeituraSemBanco(std::string Nome, TParametros Parametros, TTrabalhoLeituraSemBanco Trabalho);
// Parameters (banco, select, filtro); the worker defaults to trabalho::BuscarTabelaJSON, and the
// row's error prefix to ErroBuscarTabela(Tabela) (the empty array).
TOperacao LeituraTabela(std::string Nome, std::string Tabela, TTrabalhoTabela Trabalho = {});
TOperacao LeituraCarrinho(std::string Nome, TParametros Parametros, TTrabalhoLeituraCarrinho Trabalho);
// A cart read whose worker answers the JSON text of its array (sent as it is, status 200).
TOperacao LeituraCarrinhoTexto(std::string Nome, TParametros Parametros,
                               TTrabalhoLeituraCarrinhoTexto Trabalho);
TOperacao EscritaCarrinho(std::string Nome, TParametros Parametros, TTrabalhoEscritaCarrinho Trabalho);
TOperacao ModuloImpressao(std::string Nome, TParametros Parametros, TTrabalhoImpressao Trabalho);

// The write rows of a worker that returns nothing or a TRespostaPropria: the row answers kGravado
// when it finished without a reply of its own.
template <typename TTrabalho>
requires std::is_void_v<std::invoke_result_t<TTrabalho&, TConexaoBanco&, const TArgumentos&>> ||
    std::is_same_v<std::invoke_result_t<TTrabalho&, TConexaoBanco&, const TArgumentos&>, TRespostaPropria>
        TOperacao EscritaPool(std::string Nome, TParametros Parametros, TTrabalho Trabalho) {
    return EscritaPool(
        std::move(Nome), std::move(Parametros),
        TTrabalhoEscritaPool([Trabalho = std::move(Trabalho)](TConexaoBanco& c, const TArgumentos& a) {
            return RespostaDe([&] { return Trabalho(c, a); });
        }));
}
template <typename TTrabalho>
requires std::is_void_v<std::invoke_result_t<TTrabalho&, TDMCarrinhoPedidos&, const TArgumentos&>> ||
    std::is_same_v<std::invoke_result_t<TTrabalho&, TDMCarrinhoPedidos&, const TArgumentos&>,
                   TRespostaPropria>
        TOperacao EscritaCarrinho(std::string Nome, TParametros Parametros, TTrabalho Trabalho) {
    return EscritaCarrinho(std::move(Nome), std::move(Parametros),
                           TTrabalhoEscritaCarrinho(
                               [Trabalho = std::move(Trabalho)](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                                   return RespostaDe([&] { return Trabalho(m, a); });
                               }));
}

// The employee credentials of a call.
struct TCredenciais {
    std::string CodFun;
    std::string Senha;  // decoded
};

class TFacadeCliente : public TFacadePadrao {
  public:
    using TFabricaModulo = std::function<std::unique_ptr<TDMCarrinhoPedidos>()>;

    TFacadeCliente(TServerPadrao& Servidor, std::string NomeClasse, TFabricaModulo FabricaModulo = {});

    // The pool key of the caller: client address + "/" + banco when Config.ConexaoIP is on, else
    // empty.
    std::string ChaveConexao(const std::string& banco);

    // Resets the whole temporary pool of the process's connection module.
    std::string ResetarConexoes();

    // `cod_fun` and the Base64 `senha` of the query; nullopt when either is empty (a password that
    // is not Base64 counts as none).
    std::optional<TCredenciais> LerCredenciais();

    // Runs one operation of the class's table in the current call.
    http::MethodResult Executar(const TOperacao& Operacao, http::Call& Chamada);

    std::unique_ptr<TDMCarrinhoPedidos> NovoModuloCarrinho() const;

  private:
    TArgumentos Argumentos(const TOperacao& Operacao, http::Call& Chamada);
    http::MethodResult Executar(const TOperacao& Operacao, const TLeituraPool& Forma,
                                const TArgumentos& Args);
    http::MethodResult Executar(const TOperacao& Operacao, const TEscritaPool& Forma,
                                const TArgumentos& Args);
    http::MethodResult Executar(const TOperacao& Operacao, const TLeituraSemBanco& Forma,
                                const TArgumentos& Args);
    http::MethodResult Executar(const TOperacao& Operacao, const TLeituraTabela& Forma,
                                const TArgumentos& Args);
    http::MethodResult Executar(const TOperacao& Operacao, const TLeituraCarrinho& Forma,
                                const TArgumentos& Args);
    http::MethodResult Executar(const TOperacao& Operacao, const TEscritaCarrinho& Forma,
                                const TArgumentos& Args);
    http::MethodResult Executar(const TOperacao& Operacao, const TImpressao& Forma, const TArgumentos& Args);

    // The credential check of a cart shape: nullopt to go on with the context, or the refusal.
    std::optional<http::MethodResult> VerificarCredenciais(const TOperacao& Operacao, const TArgumentos& Args,
                                                           TDMCarrinhoPedidos* Modulo, bool Leitura);

    TFabricaModulo fabricaModulo_;
};

// The array reply: status 200 and the array alone.
http::MethodResult RespostaArray(const TJSONValor& Array);

// A client-app class from its table: the roles of the class (ClassesClientesPadrao, the one list of
// every class's roles; or `Papeis` for a class of its own), ResetarConexoes (administrators, no
// close mark) first, then the operations in table order, each ending with the close mark.
// Raises std::invalid_argument naming the class and the operation when a row cannot run.
// `Fabrica` makes the session's instance (default: a TFacadeCliente of that name).
using TFabricaFacade = std::function<std::unique_ptr<TFacadeCliente>(TServerPadrao&)>;
TDefinicaoClasseServidor DefinirClasseCliente(std::string Nome, std::vector<TOperacao> Operacoes,
                                              TFabricaFacade Fabrica = {});
TDefinicaoClasseServidor DefinirClasseCliente(std::string Nome, std::vector<std::string> Papeis,
                                              std::vector<TOperacao> Operacoes, TFabricaFacade Fabrica = {});

}  // namespace vorn
