// What every client-app server class shares: the pool key of a call (ChaveConexao), the pool
// reset (ResetarConexoes), the employee credential check and the eight shapes an operation has,
// with their reply forms. A class is one declarative table of operations: name, typed
// parameters, shape, argument rewrites, permission column and worker.
//
// Reply forms: a text reply goes in the transport's envelope {"result":[text]}; an array reply is
// the array alone with status 200; a pooled, table or printing read whose worker gives no array
// answers the envelope with a null result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/unJSONUtils.h"
#include "core/unPadraoServerMethods.h"
#include "core/unServerComandas.h"
#include "orders/unReceberPedido.h"
#include "platform/http/ServerClass.h"

namespace vorn {

inline constexpr const char* MsgCredenciaisNaoInformadas =
    "Credenciais de funcionário não informadas em QueryParams.";
inline constexpr const char* MsgFuncionarioSemPermissao =
    "O funcionário informado não tem permissão para executar essa operação.";
inline constexpr const char* MsgConexoesResetadas = "Conexões resetadas.";
inline constexpr const char* MsgConexoesNaoResetadas = "Não foi possível resetar as conexões.";

// The cart module the cart shapes create for one call.
using TModuloCarrinho = TDMRecepcaoPedido;

enum class TFormaOperacao {
    LeituraPool,                 // key of `banco`; the worker's array
    EscritaPool,                 // key of `banco`; the worker's text
    LeituraTabela,               // a table of `banco` with `select` (empty: "*") and `filtro`, no key
    LeituraCarrinho,             // a cart module for the call; its array
    EscritaCarrinho,             // a cart module for the call; its text
    LeituraCarrinhoCredenciais,  // the credential check, then as LeituraCarrinho
    EscritaCarrinhoCredenciais,  // the credential check, then as EscritaCarrinho
    ModuloImpressao,             // the shared printing module; the worker shapes its reply
};

// A parameter whose value `De` is replaced by `Para` before the worker sees it ("mac" "" -> "-1",
// "impressora" "0" -> "").
struct TReescrita {
    std::string Parametro;
    std::string De;
    std::string Para;
};

// The arguments of one call, by the position of the operation's parameters, after the rewrites.
class TArgumentos {
  public:
    using TValor = std::variant<std::string, std::int64_t, TJSONValor>;

    TArgumentos(std::vector<http::ParamDef> Parametros, std::vector<TValor> Valores);

    const std::string& Texto(std::size_t Indice) const;
    std::int64_t Inteiro(std::size_t Indice) const;
    const TJSONValor& JSON(std::size_t Indice) const;
    // The text of the parameter of that name (ignoring case); empty when the operation has none.
    std::string TextoDe(const std::string& Nome) const;

  private:
    std::vector<http::ParamDef> parametros_;
    std::vector<TValor> valores_;
};

class TFacadeCliente;

// Workers by shape. A read worker that gives nullopt leaves the reply to the envelope (null).
using TLeituraPool = std::function<std::optional<TJSONValor>(const TArgumentos&, const std::string& Chave)>;
using TEscritaPool = std::function<std::string(const TArgumentos&, const std::string& Chave)>;
using TLeituraTabela = std::function<std::optional<TJSONValor>(
    const std::string& Banco, const std::string& Tabela, const std::string& Select, const std::string& Filtro,
    const std::string& Chave)>;
using TLeituraCarrinho = std::function<TJSONValor(TModuloCarrinho&, const TArgumentos&, TFacadeCliente&)>;
using TEscritaCarrinho = std::function<std::string(TModuloCarrinho&, const TArgumentos&, TFacadeCliente&)>;
using TImpressao = std::function<http::MethodResult(const TArgumentos&, TFacadeCliente&)>;
using TTrabalho =
    std::variant<TLeituraPool, TEscritaPool, TLeituraTabela, TLeituraCarrinho, TEscritaCarrinho, TImpressao>;

// One published operation of a client-app class.
struct TOperacao {
    std::string Nome;
    std::vector<http::ParamDef> Parametros;
    TFormaOperacao Forma = TFormaOperacao::EscritaCarrinho;
    TTrabalho Trabalho;
    std::vector<TReescrita> Reescritas;
    std::string Permissao;  // shapes with credentials: CHK_CAIXA, CHK_EXCLUIR_NOTA, ...
    std::string Tabela;     // table read
};

// The employee credentials of a call.
struct TCredenciais {
    std::string CodFun;
    std::string Senha;  // decoded
};

class TFacadeCliente : public TFacadePadrao {
  public:
    using TFabricaModulo = std::function<std::unique_ptr<TModuloCarrinho>()>;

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

    std::unique_ptr<TModuloCarrinho> NovoModuloCarrinho() const;

  private:
    TArgumentos Argumentos(const TOperacao& Operacao, http::Call& Chamada) const;
    http::MethodResult ExecutarCarrinho(const TOperacao& Operacao, const TArgumentos& Args);

    TFabricaModulo fabricaModulo_;
};

// The array reply: status 200 and the array alone.
http::MethodResult RespostaArray(const TJSONValor& Array);

// A client-app class from its table: roles "admin" and `App`, ResetarConexoes (administrators,
// no close mark) first, then the operations in table order, each ending with the close mark.
// `Fabrica` makes the session's instance (default: a TFacadeCliente of that name).
using TFabricaFacade = std::function<std::unique_ptr<TFacadeCliente>(TServerPadrao&)>;
TDefinicaoClasseServidor DefinirClasseCliente(std::string Nome, std::string App,
                                              std::vector<TOperacao> Operacoes, TFabricaFacade Fabrica = {});

}  // namespace vorn
