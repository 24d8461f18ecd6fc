/*
 * Builds the XML of a cart's NFC-e or CF-e SAT. GerarXMLNFCe and GerarXMLSAT fill an nfe::NFe or
 * cfe::CFe stage by stage, wrapping each stage in Etapa so that a failure names its stage, and
 * then render the document. For each item they look the product up through IConsultasDocumento,
 * derive its GTIN, CEST, CFOP and taxes, and take its amounts from ValoresItensDocumento.
 * TConsultasDocumentoBanco answers those look-ups on one database connection through the free
 * functions here; it adds a municipality search that compares normalised names. Stage order
 * matters: the emitter is filled before freight, the items before totals, and totals before
 * payment.
 */
#include "orders/fiscal/unGerarXML.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "core/Texto.h"
#include "orders/LeituraCelulas.h"
#include "orders/fiscal/RegrasLeiaute.h"
#include "orders/fiscal/ValidacaoPedido.h"
#include "orders/fiscal/unChaveAcesso.h"
#include "orders/fiscal/unClassTribNfe.h"
#include "orders/unFMatematica.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"
#include "platform/sys/DataHora.h"
#include "sql/Carrinho.h"
#include "sql/DocumentoFiscal.h"

namespace vorn {

namespace {

// ---------------------------------------------------------------------------------------------
// Cells

// The cell of the first row, or null when the query gave none.
const db::Value& Celula(const db::Result& linhas, std::string_view coluna) {
    // A static null value lets the function return a reference that outlives the call when the
    // result has no rows.
    static const db::Value nulo;
    // Only row 0 is read; any further rows the query returns are ignored.
    return linhas.empty() ? nulo : linhas.at(0, coluna);
}

// ---------------------------------------------------------------------------------------------
// Steps

// Runs one step of a builder; a failure comes out as "<label>:<message>".
template <typename F>
decltype(auto) Etapa(const std::string& Rotulo, F&& Passo) {
    // decltype(auto) passes through the step's own return type: steps that return nothing stay
    // void, and value steps such as "Rateio" hand back their vector.
    try {
        return std::forward<F>(Passo)();
    } catch (const std::exception& e) {
        // Only std::exception is relabelled, and nested steps stack their labels. For example, a
        // failed split becomes "Rateio:<message>", and a render failure inside GerarXMLNFCe
        // becomes "Geração XML:<message>".
        throw std::runtime_error(Rotulo + ":" + e.what());
    }
}

// A product missing from the catalogue stops the whole document, and the message carries the
// item's code.
ProdutoDocumento ProdutoDoItem(IConsultasDocumento& Consultas, const ItemPedido& Item) {
    const std::string& codigo = Item.codigo;
    std::optional<ProdutoDocumento> produto = Consultas.Produto(codigo);
    if (!produto) throw std::runtime_error("Produto " + codigo + " não encontrado no cadastro.");
    return std::move(*produto);
}

// --- NFC-e

void ItemNFCe(nfe::NFe& Nota, std::size_t Indice, const ItemPedido& Item, const ValoresItem& Valores,
              const ContextoDocumento& Contexto, IConsultasDocumento& Consultas) {
    // The product row is read before anything else, so an unknown code fails before any part of
    // the item is built.
    const ProdutoDocumento produto = ProdutoDoItem(Consultas, Item);
    // The NFC-e puts "SEM GTIN" in place of a short or missing barcode, while the SAT item below
    // leaves the field empty.
    const std::string gtin = GTINItem(Item.codigo_barras, produto.CODIGO_BARRAS, "SEM GTIN");
    const bool producao = Consultas.ProdutoProducao(produto.COD_PROD, produto.COD_DEPART);

    nfe::Det det;
    det.nItem = static_cast<int>(Indice + 1);
    nfe::Prod& p = det.prod;
    p.cProd = std::to_string(produto.COD_PROD);
    p.cEAN = gtin;
    p.xProd = produto.DESCRICAO;
    p.NCM = SomenteNumeros(produto.COD_NCM);
    p.EXTIPI.clear();
    p.uCom = produto.FLG_UNIDADE_VENDA;
    // Unlike the SAT item, the NFC-e quantity goes through Moeda, so it is held at the four
    // decimals that Moeda keeps.
    p.qCom = Moeda::DeDouble(Item.quantidade.Real);
    p.vUnCom = Item.valor_unitario.Real;
    p.vProd = Valores.vProd;
    p.cEANTrib = gtin;
    p.uTrib = p.uCom;
    p.qTrib = p.qCom;
    p.vUnTrib = p.vUnCom;
    p.CEST = Consultas.RetornarCEST(p.NCM, 0);
    p.CFOP = RetornarCFOP(producao, produto.FLG_SITUACAO_TRIB);

    // Own discount and surcharge and the shares of the order's amounts, all in whole cents.
    p.vDesc = Valores.vDesc();
    p.vOutro = Valores.vOutro();
    p.vSeg = Moeda{};
    p.vFrete = Valores.vFrete();
    // vSeg is always zero here, so the base is the product value minus the discount plus the
    // surcharge and freight. For example, 10.00 - 1.00 + 0.50 + 2.00 gives 11.50, which feeds both
    // ICMS and PIS/COFINS.
    const Moeda base = p.vProd - p.vDesc + p.vOutro + p.vFrete + p.vSeg;

    TTributo tributo;
    tributo.regime_tributario = Contexto.Cfg.vRegimeTrib;
    tributo.sit_trib = produto.FLG_SITUACAO_TRIB;
    tributo.perc_icms = Consultas.PercentualICMS(produto.COD_ICMS);
    tributo.perc_icms_bruto = produto.PERC_ICMS_BRUTO;
    tributo.vlr_base_icms = base.ParaDouble();
    tributo.Tributacao(det.imposto);

    PreencherPISCOFINSNFCe(det.imposto, Contexto.Cfg.vRegimeTrib, produto.COD_PIS, produto.COD_COFINS,
                           produto.PERC_PIS, produto.PERC_COFINS, base);
    Nota.det.push_back(std::move(det));
}

// --- CF-e SAT

void ICMSItemCFe(cfe::ICMS& Icms, const ContextoDocumento& Contexto, const ProdutoDocumento& Produto,
                 IConsultasDocumento& Consultas) {
    // Only a taxed item of the normal regime carries a rate.
    const bool comAliquota = Contexto.Cfg.vRegimeTrib != 1 && !Produto.FLG_SITUACAO_TRIB.empty() &&
                             Produto.FLG_SITUACAO_TRIB.front() == 'T';
    // The ICMS rate is only looked up when the item will use it. Simples items (regime 1) and
    // items whose situation does not start with 'T' get 0.
    const double percentual = comAliquota ? Consultas.PercentualICMS(Produto.COD_ICMS) : 0.0;
    PreencherICMSCFe(Icms, Contexto.Cfg.vRegimeTrib, Produto.FLG_SITUACAO_TRIB, percentual);
}

void ItemCFe(cfe::CFe& Cupom, std::size_t Indice, const ItemPedido& Item, const ValoresItem& Valores,
             const ContextoDocumento& Contexto, IConsultasDocumento& Consultas) {
    const ProdutoDocumento produto = ProdutoDoItem(Consultas, Item);
    const std::string gtin = GTINItem(Item.codigo_barras, produto.CODIGO_BARRAS, "");
    const bool producao = Consultas.ProdutoProducao(produto.COD_PROD, produto.COD_DEPART);

    cfe::Det det;
    det.nItem = static_cast<int>(Indice + 1);
    cfe::Prod& p = det.prod;
    p.cProd = std::to_string(produto.COD_PROD);
    p.cEAN = gtin;
    p.xProd = produto.DESCRICAO;
    p.NCM = SomenteNumeros(produto.COD_NCM);
    p.uCom = produto.FLG_UNIDADE_VENDA;
    // The SAT quantity is kept as the raw double, with no conversion to Moeda.
    p.qCom = Item.quantidade.Real;
    p.vUnCom = Item.valor_unitario.Real;
    p.indRegra = "A";
    p.CEST = Consultas.RetornarCEST(p.NCM, 0);
    p.CFOP = RetornarCFOP(producao, produto.FLG_SITUACAO_TRIB);

    p.vDesc = Valores.vDesc();
    p.vOutro = Valores.vOutro();

    ICMSItemCFe(det.imposto.icms, Contexto, produto, Consultas);
    // PIS and COFINS of CST 01 are charged on the item's net value.
    const Moeda liquido = Valores.Liquido();
    PreencherPISCOFINSCFe(det.imposto, Contexto.Cfg.vRegimeTrib, produto.COD_PIS, produto.COD_COFINS,
                          produto.PERC_PIS, produto.PERC_COFINS, liquido);
    Cupom.det.push_back(std::move(det));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Catalogue look-ups

std::optional<ProdutoDocumento> ConsultarProdutoDocumento(TConexaoBanco& Conexao, const std::string& Codigo) {
    // The product code is bound as parameter p1. No row means std::nullopt, and ProdutoDoItem
    // turns that into an error.
    const db::Result linhas =
        Conexao.Consultar(sql::carrinho::Produto, db::Params{{"p1", db::Value(Codigo)}});
    if (linhas.empty()) return std::nullopt;
    const auto celula = [&](std::string_view coluna) -> const db::Value& { return linhas.at(0, coluna); };
    ProdutoDocumento p;
    // InteiroDe and RealDe treat null cells as 0, but they throw on text that is not a number, so
    // one malformed column fails the look-up.
    p.COD_PROD = InteiroDe(celula("COD_PROD"));
    p.DESCRICAO = celula("DESCRICAO").toText();
    p.COD_NCM = celula("COD_NCM").toText();
    p.FLG_UNIDADE_VENDA = celula("FLG_UNIDADE_VENDA").toText();
    p.CODIGO_BARRAS = celula("CODIGO_BARRAS").toText();
    p.COD_DEPART = InteiroDe(celula("COD_DEPART"));
    p.FLG_SITUACAO_TRIB = celula("FLG_SITUACAO_TRIB").toText();
    p.COD_ICMS = InteiroDe(celula("COD_ICMS"));
    p.PERC_ICMS_BRUTO = RealDe(celula("PERC_ICMS_BRUTO"));
    p.COD_PIS = InteiroDe(celula("COD_PIS"));
    p.COD_COFINS = InteiroDe(celula("COD_COFINS"));
    p.PERC_PIS = RealDe(celula("PERC_PIS"));
    p.PERC_COFINS = RealDe(celula("PERC_COFINS"));
    return p;
}

std::string NomeMunicipioComparavel(std::string_view Nome) {
    // The name is first passed through AjustarTextoLeiaute. Then every run of characters other
    // than letters and digits becomes one space, leading and trailing runs are dropped, and
    // letters are upper-cased. For example, "sao  paulo-" becomes "SAO PAULO".
    const std::string plano = AjustarTextoLeiaute(Nome, 0, true);
    std::string nome;
    bool separar = false;
    for (const char c : plano) {
        const bool letraOuDigito = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letraOuDigito) {
            // A separator only takes effect once something has been written. No space is ever
            // emitted at the start, and trailing separators add nothing because the space is only
            // written before the next letter or digit.
            separar = !nome.empty();
            continue;
        }
        if (separar) nome += ' ';
        separar = false;
        nome += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return nome;
}

int MunicipioIBGESemAcentos(TConexaoBanco& Conexao, const std::string& UF, const std::string& Cidade) {
    const std::string procurado = NomeMunicipioComparavel(Cidade);
    // A name with no letters or digits matches nothing and yields 0 without querying.
    if (procurado.empty()) return 0;
    try {
        const db::Result linhas =
            Conexao.Consultar(sql::documento::MunicipiosDaUF, db::Params{{"uf", db::Value(SiglaUF(UF))}});
        for (std::size_t i = 0; i < linhas.rowCount(); ++i) {
            if (NomeMunicipioComparavel(linhas.at(i, "nome_cidade").toText()) != procurado) continue;
            // The code is the UF code text followed by the city code zero-padded to five digits.
            // For example, cod_uf "35" and cod_cidade 123 give "3500123", which becomes 3500123.
            // The first row whose normalised name matches wins.
            return TextoParaInteiro(linhas.at(i, "cod_uf").toText() +
                                    fmt::format("{:05}", InteiroDe(linhas.at(i, "cod_cidade"))));
        }
        // 0 means no municipality matched. Query failures are rethrown with a prefix instead.
        return 0;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao retornar código de município: ") + e.what());
    }
}

bool ProdutoProducao(TConexaoBanco& Conexao, int CodProd, int CodDepart) {
    try {
        const db::Result tipo =
            Conexao.Consultar(sql::documento::TipoProduto, db::Params{{"cod_prod", db::Value(CodProd)}});
        const int codigo = InteiroDe(Celula(tipo, "cod_tipo_prod"));
        // Product type codes 3 through 6 count as production; any other code, including a missing
        // row (read as 0), does not.
        return codigo >= 3 && codigo <= 6;
    } catch (const std::exception&) {
        // Catalogues without the product type keep the flag on the department.
    }
    // This department check runs only when the product-type query throws, not when it answers a
    // type outside 3..6.
    try {
        const db::Result departamento = Conexao.Consultar(sql::documento::ProducaoDepartamento,
                                                          db::Params{{"cod_depart", db::Value(CodDepart)}});
        // Only the exact text "T" marks a producing department; a missing row or any other value
        // answers false.
        return Celula(departamento, "chk_producao").toText() == "T";
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("Erro ao verificar tipo do produto {}: {}", CodProd, e.what()));
    }
}

double PercentualICMS(TConexaoBanco& Conexao, int CodICMS) {
    try {
        const db::Result linhas =
            Conexao.Consultar(sql::documento::ICMS, db::Params{{"cod_icms", db::Value(CodICMS)}});
        // With no row, the null cell reads as 0.0.
        return RealDe(Celula(linhas, "PERCENTUAL"));
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao obter ICMS: ") + e.what());
    }
}

std::string RetornarCEST(TConexaoBanco& Conexao, const std::string& NCM, int Id) {
    try {
        const db::Result linhas =
            Id > 0 ? Conexao.Consultar(sql::documento::CESTPorId, db::Params{{"id", db::Value(Id)}})
                   : Conexao.Consultar(sql::documento::CESTPorNCM, db::Params{{"ncm", db::Value(NCM)}});
        return Celula(linhas, "CEST").toText();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao obter CEST: ") + e.what());
    }
}

TConsultasDocumentoBanco::TConsultasDocumentoBanco(TConexaoBanco& Conexao,
                                                   std::function<int(int, int)> ProximoNumero,
                                                   ConsultaMunicipioIBGE Municipio)
    : conexao_(Conexao), proximoNumero_(std::move(ProximoNumero)), municipio_(std::move(Municipio)) {}

int TConsultasDocumentoBanco::ProximoNumeroNota(int Serie, int Modelo) {
    return proximoNumero_(Serie, Modelo);
}

int TConsultasDocumentoBanco::CodigoMunicipioIBGE(const std::string& UF, const std::string& Cidade) {
    // The configured exact search goes first. When it is absent or answers 0 or less, the
    // accent-insensitive scan of the UF's municipalities is tried.
    const int exato = municipio_ ? municipio_(UF, Cidade) : 0;
    return exato > 0 ? exato : MunicipioIBGESemAcentos(conexao_, UF, Cidade);
}

std::optional<ProdutoDocumento> TConsultasDocumentoBanco::Produto(const std::string& Codigo) {
    return ConsultarProdutoDocumento(conexao_, Codigo);
}

bool TConsultasDocumentoBanco::ProdutoProducao(int CodProd, int CodDepart) {
    return vorn::ProdutoProducao(conexao_, CodProd, CodDepart);
}

double TConsultasDocumentoBanco::PercentualICMS(int CodICMS) {
    return vorn::PercentualICMS(conexao_, CodICMS);
}

std::string TConsultasDocumentoBanco::RetornarCEST(const std::string& NCM, int Id) {
    return vorn::RetornarCEST(conexao_, NCM, Id);
}

// ---------------------------------------------------------------------------------------------
// Builders

std::string GerarXMLNFCe(Carrinho& carrinho, const ContextoDocumento& Contexto,
                         IConsultasDocumento& Consultas) {
    const ConfigFiscal& cfg = Contexto.Cfg;
    const Emitente& emit = Contexto.Emit;
    nfe::NFe nota;

    // The note number is taken from ProximoNumeroNota inside the first stage, before any item is
    // checked.
    Etapa("Cabeçalho", [&] {
        const int numero = Consultas.ProximoNumeroNota(cfg.vSerieNF, cfg.vModeloNF);
        PreencherIdeNFCe(nota, cfg, emit, numero, Contexto.Agora);
    });
    Etapa("Emitente", [&] { PreencherEmitenteNFCe(nota, cfg, emit); });
    // Freight copies the emitter's CNPJ, name, IE and address into the transporter group, so it
    // must run after "Emitente".
    Etapa("Frete", [&] { PreencherFreteNFCe(nota, carrinho.SemEndereco); });
    Etapa("Destinatário", [&] {
        PreencherDestinatarioNFCe(nota, carrinho, [&](const std::string& uf, const std::string& cidade) {
            return Consultas.CodigoMunicipioIBGE(uf, cidade);
        });
    });

    const std::vector<ItemPedido>& itens = carrinho.itens;
    const std::vector<ValoresItem> valores =
        Etapa("Rateio", [&] { return ValoresItensDocumento(carrinho, 65); });
    for (std::size_t i = 0; i < itens.size(); ++i) {
        Etapa(RotuloItem(i), [&] { ItemNFCe(nota, i, itens[i], valores[i], Contexto, Consultas); });
    }

    // Totals are computed before payment because PreencherPagamentoNFCe reads vNF to work out the
    // change.
    Etapa("Totalização", [&] { CalcularTotais(nota); });
    Etapa("Pagamento", [&] { PreencherPagamentoNFCe(nota, carrinho); });
    Etapa("Observação", [&] {
        nota.infAdic.infCpl = TextoObservacao(carrinho);
        // infAdFisco is cleared so that only the observation text can make EscreverInfAdic write
        // the group.
        nota.infAdic.infAdFisco.clear();
    });
    return Etapa("Geração XML", [&] { return GerarXMLNFe(nota); });
}

std::string GerarXMLSAT(Carrinho& carrinho, const ContextoDocumento& Contexto,
                        IConsultasDocumento& Consultas) {
    const ConfigFiscal& cfg = Contexto.Cfg;
    const Emitente& emit = Contexto.Emit;
    cfe::CFe cupom;

    Etapa("Cabeçalho", [&] { PreencherCabecalhoCFe(cupom, cfg, emit, Contexto.CNPJSoftwareHouse); });
    Etapa("Emitente", [&] { PreencherEmitenteCFe(cupom, cfg, emit); });
    Etapa("Destinatário", [&] { PreencherDestinatarioCFe(cupom, carrinho); });

    const std::vector<ItemPedido>& itens = carrinho.itens;
    const std::vector<ValoresItem> valores =
        Etapa("Rateio", [&] { return ValoresItensDocumento(carrinho, 59); });
    for (std::size_t i = 0; i < itens.size(); ++i) {
        Etapa(RotuloItem(i), [&] { ItemCFe(cupom, i, itens[i], valores[i], Contexto, Consultas); });
    }

    Etapa("Pagamento", [&] { PreencherPagamentoCFe(cupom, carrinho, emit.EmitUF); });
    Etapa("Observação", [&] { cupom.infAdic.infCpl = TextoObservacao(carrinho); });
    return Etapa("Geração XML", [&] { return GerarXMLCFe(cupom); });
}

}  // namespace vorn
