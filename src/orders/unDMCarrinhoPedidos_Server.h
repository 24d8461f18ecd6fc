// The cart and orders data module: one database connection of its own, the stored statements of the
// cart, the fiscal data of the sending device and of the issuer, the cart tables of the service and
// the employee permission check.
//
// A module belongs to one request: the server class creates it, calls ConectarBanco (directly or
// through the operation it calls) and destroys it at the end of the request, which closes its
// connection. Nothing survives the instance.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/unPadraoConexao.h"
#include "sql/SchemaRender.h"

namespace vorn {

class TDMCarrinhoPedidos {
  public:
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

    // Points the module's connection at the database of a `banco` code ("M"/"0" central, "T"
    // terminal, "C" cash register, "X" fiscal XML database of the half-year, a CNPJ the store's
    // database, anything else the database of that name) and opens it. False when it cannot be
    // opened (the connection module logs why).
    bool ConectarBanco(const std::string& banco);

    // Brings the central database, then the terminal database, up to the cart schema. The first
    // failure ends the sequence and is logged as "Erro ao verificar estrutura de pedidos do
    // servidor: " + message; nothing is raised.
    void VerificarEstruturaCarrinho();

    // True only when the employee `cod_func` with password `senha` exists in the database of
    // `banco` and the permission column `permissao` (one of kPermissoes, named in any case) of the
    // login row holds "T". Errors are logged as "Erro ao validar funcionário: " + message and give
    // false; a database that cannot be opened gives false without a log line here.
    bool ValidarLoginFunc(const std::string& banco, const std::string& cod_func, const std::string& senha,
                          const std::string& permissao);

  protected:
    // Fills the device's fiscal profile from the configuration of `token`. Raises
    // std::runtime_error "Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: " + reason.
    void CarregarConfigFiscal(const std::string& token);
    // Fills the Emit fields from the store table. Raises "Erro ao carregar tabela LOJA: " + reason.
    void CarregarEmitente();
    // The next document number of a series and model. Raises "Erro ao retornar próxima nota: " + reason.
    int ProximoNumeroNota(int Serie, int Modelo);
    // The seven-digit IBGE code of a municipality, 0 when the table lacks it. Raises
    // "Erro ao retornar código de município: " + reason.
    int CodigoMunicipioIBGE(const std::string& UF, const std::string& Cidade);

    // The module's own connection, opened by ConectarBanco.
    TConexaoBanco FDConexaoCarrinho{"FDConexaoCarrinho"};

    // Issuer (CarregarEmitente).
    std::string EmitCNPJ;  // letters and digits only
    std::string EmitIE;    // digits only
    std::string EmitRazao;
    std::string EmitFantasia;
    std::string EmitTelefone;  // digits only
    std::string EmitLogradouro;
    std::string EmitNumero;
    std::string EmitComplemento;
    std::string EmitBairro;
    std::string EmitMunicipio;
    std::string EmitUF;
    std::string EmitCEP;  // digits only
    std::string EmitCodUF;
    std::string EmitCodMunicipio;
    // Device (CarregarConfigFiscal).
    int vRegimeTrib = 0;    // 1 Simples Nacional, 2 Simples Nacional with excess revenue, 3 normal
    int vTipoAmbiente = 0;  // 2 homologation, anything else production
    int vSerieNF = 0;
    int vModeloNF = 0;  // 65 NFC-e, 59 CF-e SAT
    double vCFeLayout = 0.0;
    int vCFeNumCaixa = 0;
    std::string vCFeSign;
    // The executable's folder, ending with "/".
    std::string PATH_NFE;

  private:
    void DataModuleCreate();

    std::shared_ptr<TConexaoPadrao> conexao_;
};

}  // namespace vorn
