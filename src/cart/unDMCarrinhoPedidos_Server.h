// The cart context of one call (TDMCarrinhoPedidos): its database connection, the fiscal profile
// of the sending device and of the issuer, the clock of the documents, and the employee
// permission check. The cart operations are functions over this context, one file per group
// in cart/ (reception, order queries and cancellation, sales, promotions, client
// credit and transactions, ...).
//
// A context belongs to one call: the server class creates it, an operation connects it with
// ConectarBanco (a second ConectarBanco on the same `banco` keeps the open connection, so the
// permission check and the operation share one) and the server class destroys it at the end of
// the call. The connection comes from the connection module's kept connections of that database
// and goes back there (TConexaoReutilizada), so no call opens a database it used before. Not
// thread-safe; nothing else survives the instance.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "fiscal/unModeloNFe.h"
#include "fiscal/unNFeXML.h"
#include "sql/SchemaRender.h"

namespace vorn {

class TDMCarrinhoPedidos final {
  public:
    using TRelogio = std::function<DataHoraLocal()>;

    // The cart tables: create the missing ones, then add what older installations lack. Each step
    // carries its own existence test.
    static const std::vector<sql::SchemaStep>& SQL_CreateTables();
    static const std::vector<sql::SchemaStep>& SQL_CreateFields();

    // The permission columns of the employee's login row that the client-app operations check.
    static constexpr const char* kPermissoes[] = {"CHK_CAIXA", "CHK_EXCLUIR_NOTA", "CHK_SANGRIAS",
                                                  "CHK_FISCAL", "CHK_VENDAS"};

    // Uses the process's connection module (LerConexao()).
    TDMCarrinhoPedidos();
    // Uses the given connection module (nullptr: no database can be reached).
    explicit TDMCarrinhoPedidos(std::shared_ptr<TConexaoPadrao> Conexao);
    ~TDMCarrinhoPedidos();
    TDMCarrinhoPedidos(const TDMCarrinhoPedidos&) = delete;
    TDMCarrinhoPedidos& operator=(const TDMCarrinhoPedidos&) = delete;

    // Points the context's connection at the database of a `banco` code ("M"/"0" central, "T"
    // terminal, "C" cash register, "X" fiscal XML database of the half-year, a CNPJ the store's
    // database, anything else the database of that name) and opens it; an open connection on the
    // same code is kept. False when it cannot be opened (the connection module logs why).
    bool ConectarBanco(const std::string& banco);
    // The connection opened by ConectarBanco; raises std::runtime_error when none is open.
    TConexaoBanco& Conexao();
    bool Conectado() const {
        return conexaoCarrinho_ && *conexaoCarrinho_ && (*conexaoCarrinho_)->Conectado();
    }

    // Brings the central database, then the terminal database, up to the cart schema. The first
    // failure ends the sequence and is logged as "Erro ao verificar estrutura de pedidos do
    // servidor: " + message; nothing is raised.
    void VerificarEstruturaCarrinho();

    // True only when the employee `cod_func` with password `senha` exists in the database of
    // `banco` and the permission column `permissao` (one of kPermissoes, named in any case) of the
    // login row holds "T". Errors are logged as "Erro ao validar funcionário: " + message and give
    // false; a database that cannot be opened gives false without a log line here. The database
    // stays open for the operation that follows in the same call.
    bool ValidarLoginFunc(const std::string& banco, const std::string& cod_func, const std::string& senha,
                          const std::string& permissao);
    // The same check, telling a wrong code or password from a missing permission (for the
    // throttling of guessed passwords) and from a failure (no database, an error: logged).
    enum class TResultadoLogin { Valido, SemPermissao, CredenciaisInvalidas, Falha };
    TResultadoLogin VerificarLoginFunc(const std::string& banco, const std::string& cod_func,
                                       const std::string& senha, const std::string& permissao);

    // Loads the device's fiscal profile from the configuration of `token`. Raises
    // std::runtime_error "Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: " + reason.
    void CarregarConfigFiscal(const std::string& token);
    // Loads the issuer from the store table. Raises "Erro ao carregar tabela LOJA: " + reason.
    void CarregarEmitente();
    const ConfigFiscal& Cfg() const { return cfg_; }
    const Emitente& Emit() const { return emit_; }

    // The next document number of a series and model. Raises "Erro ao retornar próxima nota: " + reason.
    int ProximoNumeroNota(int Serie, int Modelo);
    // The seven-digit IBGE code of a municipality, 0 when the table lacks it. Raises
    // "Erro ao retornar código de município: " + reason.
    int CodigoMunicipioIBGE(const std::string& UF, const std::string& Cidade);

    // The clock of the documents' emission date and time (default: local time now).
    void DefinirRelogio(TRelogio Relogio);
    DataHoraLocal Agora() const { return relogio_(); }

    // The executable's folder, ending with "/" (looked up when asked: most calls never need it).
    std::string PATH_NFE() const;

  private:
    std::shared_ptr<TConexaoPadrao> conexao_;
    std::optional<TConexaoReutilizada> conexaoCarrinho_;
    std::optional<std::string> bancoAberto_;  // the `banco` the connection is open on
    ConfigFiscal cfg_;
    Emitente emit_;
    TRelogio relogio_;
};

}  // namespace vorn
