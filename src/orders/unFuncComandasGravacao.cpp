// Writing tabs: InserirComanda, AtualizarComanda, AcrescimoComanda.
#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "core/unJSONDataset.h"
#include "orders/LeituraValores.h"
#include "orders/unFuncComandas.h"
#include "orders/unFuncComandasTravas.h"
#include "platform/db/Conexao.h"
#include "platform/sys/Encoding.h"
#include "sql/Comandas.h"

namespace vorn {

namespace cmd = sql::comandas;

namespace {

// The two arrays of a ComandaJSON, copied so that the service can add its columns.
struct TComandaLida {
    TJSONValor Documentos;
    TJSONValor Itens;
};

// Raises std::invalid_argument when jaReq is not [[objects], [objects]] (with at least one
// document when `ExigirDocumento`).
TComandaLida LerComandaJSON(const TJSONValor& jaReq, bool ExigirDocumento) {
    const auto recusar = [](const std::string& motivo) {
        throw std::invalid_argument("Comanda inválida: " + motivo);
    };
    if (!jaReq.is_array() || jaReq.size() != 2 || !jaReq[0].is_array() || !jaReq[1].is_array()) {
        recusar("esperada uma lista de duas listas (documentos e itens).");
    }
    for (const char* parte : {"documentos", "itens"}) {
        const TJSONValor& lista = jaReq[std::string_view(parte) == "documentos" ? 0 : 1];
        for (const auto& objeto : lista) {
            if (!objeto.is_object())
                recusar(fmt::format("a lista de {} tem um elemento que não é um objeto.", parte));
        }
    }
    if (ExigirDocumento && jaReq[0].empty()) recusar("a lista de documentos está vazia.");
    return {jaReq[0], jaReq[1]};
}

// Runs one statement; a database error becomes "Erro ao executar comando! " + message.
void Executar(TConexaoBanco& Conexao, std::string_view Texto, const db::Params& Parametros) {
    try {
        Conexao.Executar(Texto, Parametros);
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
}

// Runs generated statements, their dates typed first: a bad date stops them before the first runs.
void Executar(TConexaoBanco& Conexao, const std::vector<TComandoSQL>& Comandos) {
    for (const auto& comando : Conexao.TiparDatas(Comandos))
        Executar(Conexao, comando.Texto, comando.Parametros);
}

// A product code: a whole number, nothing else.
std::int64_t CodigoProduto(const TJSONValor* Valor, std::size_t Item) {
    const std::string texto = JSONValorTexto(Valor);
    std::int64_t codigo = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), codigo);
    if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size()) {
        throw std::runtime_error(fmt::format("COD_PROD inválido no item {}: '{}'.", Item, texto));
    }
    return codigo;
}

// The insert of one item, with the columns the service supplies when the item lacks them.
TComandoSQL InsertItem(const TJSONValor& Item, std::size_t Posicao, int NumComanda, bool CardapioWeb) {
    TCamposServidor campos;
    if (!TemPar(Item, "DOCUMENTO"))
        campos.push_back({"DOCUMENTO", TExpressaoSQL{std::string(cmd::kExprDocumentoAberto)}});
    if (!TemPar(Item, "NUM_ITEM"))
        campos.push_back({"NUM_ITEM", TExpressaoSQL{std::string(cmd::kExprProximoItem)}});
    if (!TemPar(Item, "NUM_COMANDA")) campos.push_back({"NUM_COMANDA", db::Value(NumComanda)});
    if (!TemPar(Item, "COD_LOJA")) campos.push_back({"COD_LOJA", db::Value("1")});
    db::Params extras{{"cmd_num_comanda", NumComanda}};
    // Department surcharge of an item that brings none: its total as a number, never as text.
    if (!TemPar(Item, "ACRESCIMO")) {
        const double total = JSONValorFloat(JSONGetValorCI(Item, "VLR_TOTAL"));
        if (total > 0) {
            campos.push_back({"ACRESCIMO", TExpressaoSQL{std::string(cmd::kExprAcrescimoDepartamento)}});
            extras.set("cmd_acr_total", total);
            extras.set("cmd_acr_prod", CodigoProduto(JSONGetValorCI(Item, "COD_PROD"), Posicao));
        }
    }
    const std::vector<std::string> chaves =
        CardapioWeb ? std::vector<std::string>{"DOCUMENTO", "NUM_COMANDA", "ID_ITEM_CARDAPIO"}
                    : std::vector<std::string>{"DOCUMENTO", "NUM_COMANDA", "NUM_ITEM"};
    std::vector<TComandoSQL> lista;
    GerarSQLInsert(TJSONValor::array({Item}), "CMD_ITEM", chaves, lista, campos);
    TComandoSQL comando = std::move(lista.front());
    for (const char* nome : {"cmd_num_comanda", "cmd_acr_total", "cmd_acr_prod"}) {
        if (const db::Value* valor = extras.find(nome)) comando.Parametros.set(nome, *valor);
    }
    return comando;
}

// What the first document says about the order.
struct TControleComanda {
    int NumComanda = 0;
    std::string OrderId;
    std::string Api;
    bool CardapioWeb = false;

    bool Marketplace() const { return !OrderId.empty() && !Api.empty(); }
};

// Every value of the object under `Nome` (any case; an object may carry a name twice).
std::vector<const TJSONValor*> ValoresCI(const TJSONValor& Objeto, std::string_view Nome) {
    std::vector<const TJSONValor*> valores;
    for (const auto& [chave, valor] : Objeto.items()) {
        if (sys::EqualsIgnoreCaseAscii(chave, Nome)) valores.push_back(&valor);
    }
    return valores;
}

// A row key or a column value as the statement generators bind it: its text, or null.
db::Value ValorVinculado(const TJSONValor* Valor) {
    return Valor == nullptr || Valor->is_null() ? db::Value() : db::Value(JSONValorTexto(Valor));
}

// The tab numbers and documents an object writes into its row.
void DestinosDoObjeto(TComandasTocadas& Tocadas, const TJSONValor& Objeto, bool ComDocumento) {
    for (const TJSONValor* numero : ValoresCI(Objeto, "NUM_COMANDA"))
        Tocadas.Numero(JSONValorInteiro(numero));
    if (!ComDocumento) return;
    for (const TJSONValor* documento : ValoresCI(Objeto, "DOCUMENTO"))
        Tocadas.Documento(ValorVinculado(documento));
}

TControleComanda LerControle(const TJSONValor& Documento) {
    TControleComanda controle;
    controle.NumComanda = JSONValorInteiro(JSONGetValorCI(Documento, "NUM_COMANDA"));
    controle.OrderId = JSONValorTexto(JSONGetValorCI(Documento, "ORDER_ID"));
    controle.Api = JSONValorTexto(JSONGetValorCI(Documento, "API"));
    controle.CardapioWeb =
        sys::EqualsIgnoreCaseAscii(JSONValorTexto(JSONGetValorCI(Documento, "CARDAPIO_WEB")), "SIM");
    return controle;
}

}  // namespace

void trabalho::InserirComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    auto [documentos, itens] = DoChamador([&] { return LerComandaJSON(jaReq, true); });
    const TControleComanda controle = LerControle(documentos.front());
    for (auto& documento : documentos) {
        RemoverPares(documento, "CARDAPIO_WEB");
        if (!TemPar(documento, "COD_LOJA")) documento["COD_LOJA"] = "1";
    }

    // Locks before the transaction: a writer never waits for another while it holds the database.
    std::optional<TTravaComanda> numeracao;
    if (controle.Marketplace()) numeracao.emplace(TravarNumeracaoMarketplace(Conexao));
    int numero = controle.NumComanda;
    if (controle.Marketplace() && numero == 0) numero = ProximaComandaMarketplace(Conexao);
    const TTravaComanda trava = TravarComanda(Conexao, numero);

    const auto banco = Conexao.Banco();
    db::Transaction transacao(*banco);
    if (controle.Marketplace()) {
        for (auto& documento : documentos) {
            RemoverPares(documento, "ORDER_ID");
            RemoverPares(documento, "API");
            RemoverPares(documento, "NUM_COMANDA");
            documento["NUM_COMANDA"] = numero;
        }
    }
    // The tab sent, the tab written, and whatever tab a document or an item names itself.
    TComandasTocadas tocadas(Conexao);
    tocadas.Numero(controle.NumComanda);
    tocadas.Numero(numero);
    for (const auto& documento : documentos) DestinosDoObjeto(tocadas, documento, false);
    for (const auto& item : itens) DestinosDoObjeto(tocadas, item, true);
    tocadas.RecusarBloqueadas();
    GravaLog(fmt::format("Inserindo comanda {}:\n{}", numero, TJSONValor::array({documentos, itens}).dump()),
             1);

    std::vector<TComandoSQL> notas;
    GerarSQLInsert(documentos, "CMD_NOTA", {"NUM_COMANDA", "CHK_BAIXA", "FLG_TIPO_DOC"}, notas);
    Executar(Conexao, notas);

    std::vector<TComandoSQL> linhas;
    for (std::size_t i = 0; i < itens.size(); ++i) {
        linhas.push_back(InsertItem(itens[i], i + 1, numero, controle.CardapioWeb));
    }
    Executar(Conexao, linhas);

    if (controle.Marketplace()) {
        VincularPedidoMarketplace(Conexao, controle.Api, controle.OrderId, numero);
    }
    Executar(Conexao, cmd::RepararPrecos, {{"num_comanda", numero}});
    transacao.commit();
}

TRespostaPropria trabalho::AtualizarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    const auto [documentos, itens] = DoChamador([&] { return LerComandaJSON(jaReq, false); });
    if (documentos.empty() && itens.empty()) return std::string();
    const auto banco = Conexao.Banco();
    db::Transaction transacao(*banco);
    const auto atualizar = [&](const TJSONValor& objetos, const char* tabela, const char* chave) {
        // The tab each row belongs to now and the tab or document it is given.
        const bool itens = std::string_view(chave) == "AUTONUM";
        TComandasTocadas tocadas(Conexao);
        for (const auto& objeto : objetos) {
            const db::Value linha = ValorVinculado(JSONGetValorCI(objeto, chave));
            if (itens) {
                tocadas.Item(linha);
            } else {
                tocadas.Documento(linha);
            }
            DestinosDoObjeto(tocadas, objeto, itens);
        }
        tocadas.RecusarBloqueadas();
        std::vector<TComandoSQL> lista;
        GerarSQLUpdate(objetos, tabela, {chave}, {}, lista);
        Executar(Conexao, lista);
    };
    if (!documentos.empty()) atualizar(documentos, "CMD_NOTA", "DOCUMENTO");
    if (!itens.empty()) atualizar(itens, "CMD_ITEM", "AUTONUM");
    transacao.commit();
    return std::nullopt;
}

void trabalho::AcrescimoComanda(TConexaoBanco& Conexao, const TJSONValor& joReq) {
    const auto exato = [&](const char* nome) -> const TJSONValor* {
        if (!joReq.is_object()) return nullptr;
        const auto par = joReq.find(nome);
        return par == joReq.end() ? nullptr : &*par;
    };
    const int documento = DoChamador([&] { return JSONValorInteiro(exato("documento")); });
    const double acrescimo = DoChamador([&] { return JSONValorFloat(exato("acrescimo")); });
    const auto banco = Conexao.Banco();
    db::Transaction transacao(*banco);
    TComandasTocadas tocadas(Conexao);
    tocadas.Documento(documento);
    tocadas.RecusarBloqueadas();
    if (acrescimo <= 0) {
        Executar(Conexao, cmd::ZerarAcrescimo, {{"documento", documento}});
    } else {
        // 1 or less is a fraction (0.1 = 10 %), above 1 a percentage; 15 significant digits.
        const double taxa = std::strtod(
            fmt::format("{:.15g}", acrescimo <= 1 ? acrescimo : acrescimo / 100).c_str(), nullptr);
        Executar(Conexao, cmd::AplicarAcrescimo, {{"taxa", taxa}, {"documento", documento}});
    }
    transacao.commit();
}

std::string InserirComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    return ResponderGravacao(kErroGravarComandas, [&] { trabalho::InserirComanda(Conexao, jaReq); });
}

std::string AtualizarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    return ResponderOuErro(kErroAtualizarComandas,
                           [&] { return trabalho::AtualizarComanda(Conexao, jaReq); });
}

std::string AcrescimoComanda(TConexaoBanco& Conexao, const TJSONValor& joReq) {
    return ResponderGravacao(kErroAcrescimoComandas, [&] { trabalho::AcrescimoComanda(Conexao, joReq); });
}

}  // namespace vorn
