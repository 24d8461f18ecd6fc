/*
 * Turns a cart into the XML of an NFC-e (model 65) or of a CF-e SAT (model 59). Each builder runs
 * its steps through Etapa, so a failure carries the step's label, and it reads the catalogue only
 * through IConsultasDocumento. TConsultasDocumentoBanco answers those look-ups from the database
 * and remembers each answer. PrepararItens, called once before the item loop, fills those caches
 * with batched queries for larger orders. Any key a batch could not answer falls back to a single
 * query.
 */
#include "fiscal/unGerarXML.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <utility>

#include "connections/ConexaoBanco.h"
#include "core/LeituraCelulas.h"
#include "core/Texto.h"
#include "core/unFMatematica.h"
#include "fiscal/RegrasLeiaute.h"
#include "fiscal/ValidacaoPedido.h"
#include "fiscal/unChaveAcesso.h"
#include "fiscal/unClassTribNfe.h"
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
    // A function-local static keeps the returned reference valid after the call for every empty
    // result.
    static const db::Value nulo;
    return linhas.empty() ? nulo : linhas.at(0, coluna);
}

// ---------------------------------------------------------------------------------------------
// Steps

// Runs one step of a builder; a failure comes out as "<label>:<message>".
template <typename F>
decltype(auto) Etapa(const std::string& Rotulo, F&& Passo) {
    // Only std::exception is wrapped, and label and message join with no space ("Emitente" and
    // "falha" give "Emitente:falha"). The step's return value passes through, so "Rateio" hands
    // back its vector.
    try {
        return std::forward<F>(Passo)();
    } catch (const std::exception& e) {
        throw std::runtime_error(Rotulo + ":" + e.what());
    }
}

ProdutoDocumento ProdutoDoItem(IConsultasDocumento& Consultas, const ItemPedido& Item) {
    const std::string& codigo = Item.codigo;
    std::optional<ProdutoDocumento> produto = Consultas.Produto(codigo);
    // Any look-up that yields no product ends here, including an absent answer remembered from a
    // batch; the caller wraps the message in the item's label.
    if (!produto) throw std::runtime_error("Produto " + codigo + " não encontrado no cadastro.");
    return std::move(*produto);
}

// --- NFC-e

void ItemNFCe(nfe::NFe& Nota, std::size_t Indice, const ItemPedido& Item, const ValoresItem& Valores,
              const ContextoDocumento& Contexto, IConsultasDocumento& Consultas) {
    const ProdutoDocumento produto = ProdutoDoItem(Consultas, Item);
    const std::string gtin = GTINItem(Item.codigo_barras, produto.CODIGO_BARRAS, "SEM GTIN");
    const bool producao = Consultas.ProdutoProducao(produto.COD_PROD, produto.COD_DEPART);

    nfe::Det det;
    // Items are numbered from 1 in cart order.
    det.nItem = static_cast<int>(Indice + 1);
    nfe::Prod& p = det.prod;
    p.cProd = std::to_string(produto.COD_PROD);
    p.cEAN = gtin;
    p.xProd = produto.DESCRICAO;
    p.NCM = SomenteNumeros(produto.COD_NCM);
    p.EXTIPI.clear();
    p.uCom = produto.FLG_UNIDADE_VENDA;
    // The NFC-e passes the quantity through Moeda, while the CF-e item keeps the plain real.
    p.qCom = Moeda::DeDouble(Item.quantidade.Real);
    p.vUnCom = Item.valor_unitario.Real;
    p.vProd = Valores.vProd;
    p.cEANTrib = gtin;
    p.uTrib = p.uCom;
    p.qTrib = p.qCom;
    p.vUnTrib = p.vUnCom;
    // Id 0 selects the look-up by NCM, which is the one that gets remembered.
    p.CEST = Consultas.RetornarCEST(p.NCM, 0);
    p.CFOP = RetornarCFOP(producao, produto.FLG_SITUACAO_TRIB);

    // Own discount and surcharge and the shares of the order's amounts, all in whole cents.
    p.vDesc = Valores.vDesc();
    p.vOutro = Valores.vOutro();
    p.vSeg = Moeda{};
    p.vFrete = Valores.vFrete();
    // vSeg is zero, so the ICMS and PIS/COFINS base is product value minus discount plus surcharge
    // and freight: 100.00 − 5.00 + 0 + 2.00 gives 97.00.
    const Moeda base = p.vProd - p.vDesc + p.vOutro + p.vFrete + p.vSeg;

    // desonera and benef keep their defaults, so TributarNormal sets no desoneration motive for
    // these items.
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
    // Skips the rate query for items whose group does not use it: Simples items and letters other
    // than T.
    const double percentual = comAliquota ? Consultas.PercentualICMS(Produto.COD_ICMS) : 0.0;
    PreencherICMSCFe(Icms, Contexto.Cfg.vRegimeTrib, Produto.FLG_SITUACAO_TRIB, percentual);
}

void ItemCFe(cfe::CFe& Cupom, std::size_t Indice, const ItemPedido& Item, const ValoresItem& Valores,
             const ContextoDocumento& Contexto, IConsultasDocumento& Consultas) {
    const ProdutoDocumento produto = ProdutoDoItem(Consultas, Item);
    // An empty third argument is passed here where the NFC-e passes "SEM GTIN".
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

// ---------------------------------------------------------------------------------------------
// Catalogue rows

ProdutoDocumento ProdutoDaLinha(const db::Result& linhas, std::size_t linha) {
    const auto celula = [&](std::string_view coluna) -> const db::Value& { return linhas.at(linha, coluna); };
    ProdutoDocumento p;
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

// Product types 3 to 6 are made in the store.
bool TipoProducao(int CodTipoProd) {
    return CodTipoProd >= 3 && CodTipoProd <= 6;
}

// Runs `Instrucao` for `Chaves` (distinct), sql::documento::kChavesPorConsulta at a time in the
// parameters c1, c2, ... (the slots left over null), and hands every row to `Linha`.
template <typename Chave, typename F>
void ConsultarPorLotes(TConexaoBanco& Conexao, std::string_view Instrucao, const std::vector<Chave>& Chaves,
                       F&& Linha) {
    constexpr auto kPorConsulta = static_cast<std::size_t>(sql::documento::kChavesPorConsulta);
    // Each pass binds one batch of keys, so n keys give ceil(n / kChavesPorConsulta) queries and
    // an empty list gives none.
    for (std::size_t inicio = 0; inicio < Chaves.size(); inicio += kPorConsulta) {
        db::Params parametros;
        for (std::size_t i = 0; i < kPorConsulta; ++i) {
            const std::size_t k = inicio + i;
            // Every slot is bound in every query, so the statement always sees the same parameter
            // set; the last batch fills its tail with null.
            parametros.set(fmt::format("c{}", i + 1), k < Chaves.size() ? db::Value(Chaves[k]) : db::Value());
        }
        const db::Result linhas = Conexao.Consultar(Instrucao, parametros);
        for (std::size_t linha = 0; linha < linhas.rowCount(); ++linha) Linha(linhas, linha);
    }
}

// The answer of each of `Chaves` from the rows of `Instrucao`, whose column `ColunaChave` names the
// key a row answers (read with `LerChave`): `SemLinha` for a key without rows, `LerLinha` of its only
// row. A key with more rows, or whose row LerLinha cannot read, is left out. A row of a key that was
// not asked for means the rows cannot be told apart: that raises.
template <typename Chave, typename Valor, typename LerChave, typename LerLinha>
std::map<Chave, Valor> RespostasPorChave(TConexaoBanco& Conexao, std::string_view Instrucao,
                                         const std::vector<Chave>& Chaves, std::string_view ColunaChave,
                                         LerChave&& ChaveDaLinha, const Valor& SemLinha, LerLinha&& Ler) {
    // Keeps distinct keys in first-seen order; the same set is used again to reject rows for keys
    // never asked.
    std::vector<Chave> distintas;
    std::set<Chave> pedidas;
    for (const Chave& chave : Chaves) {
        if (pedidas.insert(chave).second) distintas.push_back(chave);
    }
    std::map<Chave, std::optional<Valor>> lidas;  // nullopt: more rows, or a row that cannot be read
    ConsultarPorLotes(Conexao, Instrucao, distintas, [&](const db::Result& linhas, std::size_t linha) {
        const Chave chave = ChaveDaLinha(linhas.at(linha, ColunaChave));
        if (!pedidas.contains(chave)) throw std::runtime_error("linha de uma chave que não foi pedida");
        // try_emplace inserts nullopt for a key's first row. A second row finds the entry already
        // there and resets it, and so does every later row.
        const auto [lida, primeira] = lidas.try_emplace(chave);
        if (!primeira) {
            lida->second.reset();
            return;
        }
        try {
            // When Ler throws, the entry stays nullopt, so the key is left out just like a
            // duplicate.
            lida->second.emplace(Ler(linhas, linha));
        } catch (const std::exception&) {
            // left for the single look-up, which raises as it always did
        }
    });
    std::map<Chave, Valor> respostas;
    for (const Chave& chave : distintas) {
        const auto lida = lidas.find(chave);
        // A key with no row at all gets SemLinha: nullopt for a product, false for production, 0.0
        // for a rate, an empty CEST.
        if (lida == lidas.end()) {
            respostas.emplace(chave, SemLinha);
        } else if (lida->second) {
            respostas.emplace(chave, std::move(*lida->second));
        }
    }
    return respostas;
}

// The answer kept for `Procurada`, or the one `Ler` gives, then kept (a failure is not).
template <typename Chave, typename Valor, typename F>
Valor Lembrada(std::map<Chave, Valor>& Lidas, const Chave& Procurada, F&& Ler) {
    // A hit returns a copy of the remembered value.
    if (const auto lida = Lidas.find(Procurada); lida != Lidas.end()) return lida->second;
    // Ler runs before emplace, so a throw leaves the map unchanged and the next call queries
    // again.
    return Lidas.emplace(Procurada, Ler()).first->second;
}

// What `Consulta` reads, or nothing when it fails: the single look-ups then answer.
template <typename F>
auto SeLido(F&& Consulta) -> decltype(Consulta()) {
    try {
        return Consulta();
    } catch (const std::exception&) {
        // Gives the value-initialized result, which is an empty map for every caller in this file.
        return {};
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Catalogue look-ups

std::optional<ProdutoDocumento> ConsultarProdutoDocumento(TConexaoBanco& Conexao, const std::string& Codigo) {
    const db::Result linhas =
        Conexao.Consultar(sql::carrinho::Produto, db::Params{{"p1", db::Value(Codigo)}});
    // Only the first row is used when several match.
    if (linhas.empty()) return std::nullopt;
    return ProdutoDaLinha(linhas, 0);
}

std::map<std::string, std::optional<ProdutoDocumento>> ConsultarProdutosDocumento(
    TConexaoBanco& Conexao, const std::vector<std::string>& Codigos) {
    return RespostasPorChave<std::string, std::optional<ProdutoDocumento>>(
        Conexao, sql::documento::ProdutosItens, Codigos, "codigo_item",
        [](const db::Value& chave) { return chave.toText(); }, std::nullopt,
        [](const db::Result& linhas, std::size_t linha) { return ProdutoDaLinha(linhas, linha); });
}

std::map<int, bool> ProdutosProducaoPorTipo(TConexaoBanco& Conexao, const std::vector<int>& CodProds) {
    return RespostasPorChave<int, bool>(Conexao, sql::documento::TiposProdutos, CodProds, "cod_prod",
                                        InteiroDe, false, [](const db::Result& linhas, std::size_t linha) {
                                            return TipoProducao(InteiroDe(linhas.at(linha, "cod_tipo_prod")));
                                        });
}

std::map<int, double> PercentuaisICMS(TConexaoBanco& Conexao, const std::vector<int>& CodICMS) {
    return RespostasPorChave<int, double>(
        Conexao, sql::documento::ICMSCodigos, CodICMS, "cod_icms", InteiroDe, 0.0,
        [](const db::Result& linhas, std::size_t linha) { return RealDe(linhas.at(linha, "PERCENTUAL")); });
}

std::map<std::string, std::string> CESTsPorNCM(TConexaoBanco& Conexao, const std::vector<std::string>& NCMs) {
    return RespostasPorChave<std::string, std::string>(
        Conexao, sql::documento::CESTPorNCMs, NCMs, "ncm",
        [](const db::Value& chave) { return chave.toText(); }, std::string(),
        [](const db::Result& linhas, std::size_t linha) { return linhas.at(linha, "CEST").toText(); });
}

std::string NomeMunicipioComparavel(std::string_view Nome) {
    const std::string plano = AjustarTextoLeiaute(Nome, 0, true);
    std::string nome;
    bool separar = false;
    // Each run of characters other than ASCII letters and digits becomes one space between words,
    // with none at either end, and letters go upper case. For example, adjusted text "Sao
    // Joao-del Rei " gives "SAO JOAO DEL REI".
    for (const char c : plano) {
        const bool letraOuDigito = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letraOuDigito) {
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
    // A name with no letters or digits is answered 0 without a query.
    if (procurado.empty()) return 0;
    try {
        const db::Result linhas =
            Conexao.Consultar(sql::documento::MunicipiosDaUF, db::Params{{"uf", db::Value(SiglaUF(UF))}});
        for (std::size_t i = 0; i < linhas.rowCount(); ++i) {
            if (NomeMunicipioComparavel(linhas.at(i, "nome_cidade").toText()) != procurado) continue;
            // The first matching row wins. Its code is the state code text followed by the city
            // code in five digits: "31" and 6205 give 3106205.
            return TextoParaInteiro(linhas.at(i, "cod_uf").toText() +
                                    fmt::format("{:05}", InteiroDe(linhas.at(i, "cod_cidade"))));
        }
        // A name that matches no row gives 0, the same as an empty name.
        return 0;
    } catch (const std::exception& e) {
        // Failures of the query, of reading a cell and of the conversion all come out with this
        // prefix.
        throw std::runtime_error(std::string("Erro ao retornar código de município: ") + e.what());
    }
}

bool ProdutoProducao(TConexaoBanco& Conexao, int CodProd, int CodDepart) {
    try {
        const db::Result tipo =
            Conexao.Consultar(sql::documento::TipoProduto, db::Params{{"cod_prod", db::Value(CodProd)}});
        // Any failure of the type look-up, such as a catalogue without that column, falls through
        // to the department flag.
        return TipoProducao(InteiroDe(Celula(tipo, "cod_tipo_prod")));
    } catch (const std::exception&) {
        // Catalogues without the product type keep the flag on the department.
    }
    try {
        const db::Result departamento = Conexao.Consultar(sql::documento::ProducaoDepartamento,
                                                          db::Params{{"cod_depart", db::Value(CodDepart)}});
        // Only the text "T" marks a production department.
        return Celula(departamento, "chk_producao").toText() == "T";
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("Erro ao verificar tipo do produto {}: {}", CodProd, e.what()));
    }
}

double PercentualICMS(TConexaoBanco& Conexao, int CodICMS) {
    try {
        const db::Result linhas =
            Conexao.Consultar(sql::documento::ICMS, db::Params{{"cod_icms", db::Value(CodICMS)}});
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
    // The injected look-up is optional. Without it, or when it answers 0 or less, the code falls
    // back to name matching in MunicipioIBGESemAcentos.
    const int exato = municipio_ ? municipio_(UF, Cidade) : 0;
    return exato > 0 ? exato : MunicipioIBGESemAcentos(conexao_, UF, Cidade);
}

std::optional<ProdutoDocumento> TConsultasDocumentoBanco::Produto(const std::string& Codigo) {
    // A product remembered as absent, from a batch or an earlier call, returns nullopt without a
    // query.
    return Lembrada(produtos_, Codigo, [&] { return ConsultarProdutoDocumento(conexao_, Codigo); });
}

bool TConsultasDocumentoBanco::ProdutoProducao(int CodProd, int CodDepart) {
    // The batch answer, keyed by product alone, takes precedence. Otherwise the answer is
    // remembered per product and department pair.
    if (const auto lido = producao_.find(CodProd); lido != producao_.end()) return lido->second;
    return Lembrada(producaoDepartamento_, std::pair(CodProd, CodDepart),
                    [&] { return vorn::ProdutoProducao(conexao_, CodProd, CodDepart); });
}

double TConsultasDocumentoBanco::PercentualICMS(int CodICMS) {
    return Lembrada(icms_, CodICMS, [&] { return vorn::PercentualICMS(conexao_, CodICMS); });
}

std::string TConsultasDocumentoBanco::RetornarCEST(const std::string& NCM, int Id) {
    // Look-ups by id are not remembered.
    if (Id > 0) return vorn::RetornarCEST(conexao_, NCM, Id);
    return Lembrada(cest_, NCM, [&] { return vorn::RetornarCEST(conexao_, NCM, 0); });
}

void TConsultasDocumentoBanco::PrepararItens(const std::vector<ItemPedido>& Itens) {
    std::vector<std::string> codigos;
    codigos.reserve(Itens.size());
    for (const ItemPedido& item : Itens) codigos.push_back(item.codigo);
    // Sorting and removing duplicates counts distinct codes, so repeated items of one product
    // count once against the threshold.
    std::sort(codigos.begin(), codigos.end());
    codigos.erase(std::unique(codigos.begin(), codigos.end()), codigos.end());
    // A query of many keys costs a few single ones: a short order is read item by item.
    if (codigos.size() < kMinimoItensLote) return;
    // Each assignment replaces its cache wholesale, so answers remembered before this call are
    // dropped. A failed batch leaves an empty cache, and every item is then read singly.
    produtos_ = SeLido([&] { return ConsultarProdutosDocumento(conexao_, codigos); });

    std::vector<int> produtos;
    std::vector<int> aliquotas;
    std::vector<std::string> ncms;
    // Absent products contribute no keys. The rate and NCM lists may repeat values, which
    // RespostasPorChave removes.
    for (const auto& [codigo, produto] : produtos_) {
        if (!produto) continue;
        produtos.push_back(produto->COD_PROD);
        aliquotas.push_back(produto->COD_ICMS);
        ncms.push_back(SomenteNumeros(produto->COD_NCM));  // as the builders ask for it
    }
    producao_ = SeLido([&] { return ProdutosProducaoPorTipo(conexao_, produtos); });
    icms_ = SeLido([&] { return PercentuaisICMS(conexao_, aliquotas); });
    cest_ = SeLido([&] { return CESTsPorNCM(conexao_, ncms); });
}

// ---------------------------------------------------------------------------------------------
// Builders

std::string GerarXMLNFCe(Carrinho& carrinho, const ContextoDocumento& Contexto,
                         IConsultasDocumento& Consultas) {
    const ConfigFiscal& cfg = Contexto.Cfg;
    const Emitente& emit = Contexto.Emit;
    nfe::NFe nota;

    Etapa("Cabeçalho", [&] {
        // The number is taken inside the header step, so a failure to get it reads
        // "Cabeçalho:...".
        const int numero = Consultas.ProximoNumeroNota(cfg.vSerieNF, cfg.vModeloNF);
        PreencherIdeNFCe(nota, cfg, emit, numero, Contexto.Agora);
    });
    Etapa("Emitente", [&] { PreencherEmitenteNFCe(nota, cfg, emit); });
    Etapa("Frete", [&] { PreencherFreteNFCe(nota, carrinho.SemEndereco); });
    Etapa("Destinatário", [&] {
        PreencherDestinatarioNFCe(nota, carrinho, [&](const std::string& uf, const std::string& cidade) {
            return Consultas.CodigoMunicipioIBGE(uf, cidade);
        });
    });

    const std::vector<ItemPedido>& itens = carrinho.itens;
    const std::vector<ValoresItem> valores =
        Etapa("Rateio", [&] { return ValoresItensDocumento(carrinho, 65); });
    // Called outside any step and before the loop, so the cached answers are in place for the
    // first item.
    Consultas.PrepararItens(itens);
    for (std::size_t i = 0; i < itens.size(); ++i) {
        Etapa(RotuloItem(i), [&] { ItemNFCe(nota, i, itens[i], valores[i], Contexto, Consultas); });
    }

    // Totals are computed after every item is added and before the payment step.
    Etapa("Totalização", [&] { CalcularTotais(nota); });
    Etapa("Pagamento", [&] { PreencherPagamentoNFCe(nota, carrinho); });
    Etapa("Observação", [&] {
        nota.infAdic.infCpl = TextoObservacao(carrinho);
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
    Consultas.PrepararItens(itens);
    for (std::size_t i = 0; i < itens.size(); ++i) {
        Etapa(RotuloItem(i), [&] { ItemCFe(cupom, i, itens[i], valores[i], Contexto, Consultas); });
    }

    // The issuer's state is passed along with the cart for the card-administrator rule of the
    // payment step.
    Etapa("Pagamento", [&] { PreencherPagamentoCFe(cupom, carrinho, emit.EmitUF); });
    Etapa("Observação", [&] { cupom.infAdic.infCpl = TextoObservacao(carrinho); });
    // Unlike the NFC-e builder, this one takes no note number and has no freight or totals step.
    return Etapa("Geração XML", [&] { return GerarXMLCFe(cupom); });
}

}  // namespace vorn
