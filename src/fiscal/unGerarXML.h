// The document builders of order reception: an order read into its Carrinho becomes the XML of
// one NFC-e (model 65) or one CF-e SAT data-entry form (model 59), filled from the order, the
// product catalogue, the issuer and the device's fiscal configuration.
//
// The builders change nothing in the database. Every failure after the set-up is raised as
// std::runtime_error with the label of the step in which it occurred, ":" and the message, e.g.
// "Item 2:Produto 77 não encontrado no cadastro." or "Pagamento:Forma de pagamento desconhecida.".
// Before the item steps the step "Rateio" computes every item's amounts in whole cents
// (ValoresItensDocumento); the order is expected to have passed ValidarPedido.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fiscal/PedidoCarrinho.h"
#include "fiscal/unCFeXML.h"
#include "fiscal/unModeloNFe.h"
#include "fiscal/unNFeXML.h"

namespace vorn {

class TConexaoBanco;

// The product row the builders read for each item (the statement sql::carrinho::Produto: the product with
// the store's PIS and COFINS rates). Null cells read as 0 or empty.
struct ProdutoDocumento {
    int COD_PROD = 0;
    std::string DESCRICAO;
    std::string COD_NCM;
    std::string FLG_UNIDADE_VENDA;
    std::string CODIGO_BARRAS;
    int COD_DEPART = 0;
    std::string FLG_SITUACAO_TRIB;
    int COD_ICMS = 0;
    double PERC_ICMS_BRUTO = 0.0;
    int COD_PIS = 0;
    int COD_COFINS = 0;
    double PERC_PIS = 0.0;
    double PERC_COFINS = 0.0;

    bool operator==(const ProdutoDocumento&) const = default;
};

// What the builders look up while they build a document.
class IConsultasDocumento {
  public:
    virtual ~IConsultasDocumento() = default;

    // Told the items of the document before they are built, so that a catalogue on a database can
    // be read for all of them at once. The answers below stay those of the single look-ups.
    virtual void PrepararItens(const std::vector<ItemPedido>& Itens) { static_cast<void>(Itens); }

    // The next document number of the device's series and model.
    virtual int ProximoNumeroNota(int Serie, int Modelo) = 0;
    // IBGE code of a municipality (0 when unknown), found ignoring case and accents.
    virtual int CodigoMunicipioIBGE(const std::string& UF, const std::string& Cidade) = 0;
    // The product of an item's "codigo"; nullopt when the catalogue lacks it.
    virtual std::optional<ProdutoDocumento> Produto(const std::string& Codigo) = 0;
    // True for a product of the store's own production.
    virtual bool ProdutoProducao(int CodProd, int CodDepart) = 0;
    // The ICMS rate (percent) of a rate code; 0 when the code has none.
    virtual double PercentualICMS(int CodICMS) = 0;
    // The CEST of an NCM (or of the CEST row `Id` when above 0); empty when none.
    virtual std::string RetornarCEST(const std::string& NCM, int Id) = 0;
};

// --- The catalogue look-ups on a database connection (values bound)

// The product of `Codigo`; raises with the database's message.
std::optional<ProdutoDocumento> ConsultarProdutoDocumento(TConexaoBanco& Conexao, const std::string& Codigo);
// The product's type (3 to 6 are produced in the store); where the type cannot be read, the
// department's production flag. Raises "Erro ao verificar tipo do produto <cod>: " + message.
bool ProdutoProducao(TConexaoBanco& Conexao, int CodProd, int CodDepart);
// Raises "Erro ao obter ICMS: " + message.
double PercentualICMS(TConexaoBanco& Conexao, int CodICMS);
// Raises "Erro ao obter CEST: " + message.
std::string RetornarCEST(TConexaoBanco& Conexao, const std::string& NCM, int Id);

// --- The same look-ups for many keys at once, sql::documento::kChavesPorConsulta keys a query. Each
// gives the answer of the single look-up above for every key it could read unambiguously: a key
// with no row gets the answer for no row; a key with more than one row, or whose row cannot be read
// (a cell of the wrong type), is left out for the single look-up to answer. Repeated keys are read
// once. Raises with the database's message (a catalogue without a column the statement names, a
// value SQL Server cannot compare), or when a row cannot be told apart by its key.

// The products of item codes.
std::map<std::string, std::optional<ProdutoDocumento>> ConsultarProdutosDocumento(
    TConexaoBanco& Conexao, const std::vector<std::string>& Codigos);
// Whether products are of the store's own production, by their product type; products whose type
// cannot be read (which ProdutoProducao takes from the department) are left out.
std::map<int, bool> ProdutosProducaoPorTipo(TConexaoBanco& Conexao, const std::vector<int>& CodProds);
// The ICMS rates of rate codes.
std::map<int, double> PercentuaisICMS(TConexaoBanco& Conexao, const std::vector<int>& CodICMS);
// The CEST of NCMs.
std::map<std::string, std::string> CESTsPorNCM(TConexaoBanco& Conexao, const std::vector<std::string>& NCMs);

// A municipality name for comparison: no accents, upper case, letters and digits separated by
// single blanks ("São  Paulo" and "sao-paulo" both give "SAO PAULO").
std::string NomeMunicipioComparavel(std::string_view Nome);
// IBGE code of the municipality of `UF` whose name matches `Cidade` ignoring case, accents and
// punctuation; 0 when none does. Raises "Erro ao retornar código de município: " + message.
int MunicipioIBGESemAcentos(TConexaoBanco& Conexao, const std::string& UF, const std::string& Cidade);

// The look-ups of the builders on a connection; the numbering and the exact municipality look-up
// come from the cart module that owns the connection, which MunicipioIBGESemAcentos completes.
// One object serves one document: every catalogue answer is read once and kept for the items that
// ask again. For an order of kMinimoItensLote or more distinct codes, PrepararItens reads the rows
// of all the items in one query per kind; what it could not read (or a failed query) is looked up
// item by item, with the same answers and errors.
class TConsultasDocumentoBanco : public IConsultasDocumento {
  public:
    TConsultasDocumentoBanco(TConexaoBanco& Conexao, std::function<int(int, int)> ProximoNumero,
                             ConsultaMunicipioIBGE Municipio);

    int ProximoNumeroNota(int Serie, int Modelo) override;
    int CodigoMunicipioIBGE(const std::string& UF, const std::string& Cidade) override;
    std::optional<ProdutoDocumento> Produto(const std::string& Codigo) override;
    bool ProdutoProducao(int CodProd, int CodDepart) override;
    double PercentualICMS(int CodICMS) override;
    std::string RetornarCEST(const std::string& NCM, int Id) override;
    void PrepararItens(const std::vector<ItemPedido>& Itens) override;

    static constexpr std::size_t kMinimoItensLote = 3;

  private:
    TConexaoBanco& conexao_;
    std::function<int(int, int)> proximoNumero_;
    ConsultaMunicipioIBGE municipio_;
    // The answers read so far (by PrepararItens or by the single look-ups).
    std::map<std::string, std::optional<ProdutoDocumento>> produtos_;
    std::map<int, bool> producao_;                              // by the product type
    std::map<std::pair<int, int>, bool> producaoDepartamento_;  // by product and department
    std::map<int, double> icms_;
    std::map<std::string, std::string> cest_;
};

// Everything a document is built from besides the order and the look-ups.
struct ContextoDocumento {
    ConfigFiscal Cfg;
    Emitente Emit;
    DataHoraLocal Agora;  // emission date and time
    // ide/CNPJ of a CF-e outside the test environment.
    std::string CNPJSoftwareHouse = CNPJSoftwareHousePadrao;
};

// The NFC-e (layout 4.00, unsigned) of an order.
std::string GerarXMLNFCe(Carrinho& carrinho, const ContextoDocumento& Contexto,
                         IConsultasDocumento& Consultas);

// The CF-e SAT data-entry XML of an order (only the application's elements).
std::string GerarXMLSAT(Carrinho& carrinho, const ContextoDocumento& Contexto,
                        IConsultasDocumento& Consultas);

}  // namespace vorn
