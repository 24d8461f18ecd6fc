// Writing tabs: InserirComanda, AtualizarComanda, AcrescimoComanda.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ComandosJSON.h"
#include "core/LeituraValores.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "platform/db/Conexao.h"
#include "platform/sys/Encoding.h"
#include "sql/Comandas.h"
#include "tabs/unFuncComandas.h"
#include "tabs/unFuncComandasTravas.h"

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

// The row keys of one object of a ComandaJSON, each read once (ChaveComandaInteira): the numbers the
// blocked-tab test checks are the numbers the statements bind.
struct TChavesLinha {
    std::optional<int> NumComanda;
    std::optional<int> Documento;
    std::optional<int> Autonum;
};

// Reads the keys of `Objeto` (the entry `Entrada`, "no item 2"). Raises std::runtime_error for a
// name that is not a plain column name, a key given twice (in any case) and a key that is not a
// whole number.
TChavesLinha LerChavesLinha(const TJSONValor& Objeto, const std::string& Entrada) {
    TChavesLinha chaves;
    for (const auto& [nome, valor] : Objeto.items()) {
        if (!IdentificadorValido(nome)) {
            throw std::runtime_error(
                fmt::format("Nome de coluna inválido {}: {}", Entrada, TrechoCliente(nome)));
        }
        std::optional<int>* destino = nullptr;
        const char* chave = nullptr;
        for (auto [nomeChave, campo] :
             {std::pair{"NUM_COMANDA", &chaves.NumComanda}, std::pair{"DOCUMENTO", &chaves.Documento},
              std::pair{"AUTONUM", &chaves.Autonum}}) {
            if (sys::EqualsIgnoreCaseAscii(nome, nomeChave)) {
                chave = nomeChave;
                destino = campo;
            }
        }
        if (destino == nullptr) continue;
        if (destino->has_value()) {
            throw std::runtime_error(fmt::format("{} informado mais de uma vez {}.", chave, Entrada));
        }
        *destino = ChaveComandaInteira(valor);
        if (!*destino) throw std::runtime_error(MensagemChaveInvalida(chave, Entrada, valor));
    }
    return chaves;
}

std::vector<TChavesLinha> LerChavesLinhas(const TJSONValor& Objetos, const char* Entrada) {
    std::vector<TChavesLinha> chaves;
    for (std::size_t i = 0; i < Objetos.size(); ++i) {
        chaves.push_back(LerChavesLinha(Objetos[i], fmt::format("no {} {}", Entrada, i + 1)));
    }
    return chaves;
}

// The keys an object carries, bound as the numbers read.
TCamposServidor CamposDasChaves(const TChavesLinha& Chaves) {
    TCamposServidor campos;
    if (Chaves.NumComanda) campos.push_back({"NUM_COMANDA", db::Value(*Chaves.NumComanda)});
    if (Chaves.Documento) campos.push_back({"DOCUMENTO", db::Value(*Chaves.Documento)});
    if (Chaves.Autonum) campos.push_back({"AUTONUM", db::Value(*Chaves.Autonum)});
    return campos;
}

// The insert of one item, with the columns the service supplies when the item lacks them.
TComandoSQL InsertItem(const TJSONValor& Item, const TChavesLinha& Chaves, std::size_t Posicao,
                       int NumComanda, bool CardapioWeb) {
    TCamposServidor campos;
    if (Chaves.Documento) {
        campos.push_back({"DOCUMENTO", db::Value(*Chaves.Documento)});
    } else {
        campos.push_back({"DOCUMENTO", TExpressaoSQL{std::string(cmd::kExprDocumentoAberto)}});
    }
    if (!TemPar(Item, "NUM_ITEM"))
        campos.push_back({"NUM_ITEM", TExpressaoSQL{std::string(cmd::kExprProximoItem)}});
    campos.push_back({"NUM_COMANDA", db::Value(Chaves.NumComanda.value_or(NumComanda))});
    if (Chaves.Autonum) campos.push_back({"AUTONUM", db::Value(*Chaves.Autonum)});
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

// Refuses an item given a DOCUMENTO that does not exist (it would be stored without a document).
void RecusarDocumentosInexistentes(TConexaoBanco& Conexao, const std::vector<TChavesLinha>& Itens) {
    for (std::size_t i = 0; i < Itens.size(); ++i) {
        const std::optional<int>& documento = Itens[i].Documento;
        if (documento && Conexao.Consultar(cmd::DocumentoExiste, {{"documento", *documento}}).empty()) {
            throw std::runtime_error(fmt::format("O documento {} do item {} não existe.", *documento, i + 1));
        }
    }
}

// Refuses new items that would be stored without a document: a DOCUMENTO that does not exist, or
// items left to the tab's open document when the tab has none (its first document sent settled,
// or naming no tab).
void RecusarItensSemDocumento(TConexaoBanco& Conexao, const std::vector<TChavesLinha>& Itens,
                              int NumComanda) {
    RecusarDocumentosInexistentes(Conexao, Itens);
    const bool noDocumentoAberto =
        std::any_of(Itens.begin(), Itens.end(), [](const TChavesLinha& item) { return !item.Documento; });
    if (noDocumentoAberto &&
        Conexao.Consultar(cmd::ComandaComDocumentoAberto, {{"num_comanda", NumComanda}}).empty()) {
        throw std::runtime_error(
            fmt::format("A comanda {} não tem documento aberto para receber os itens.", NumComanda));
    }
}

// What the first document says about the order.
struct TControleComanda {
    int NumComanda = 0;
    std::string OrderId;
    std::string Api;
    bool CardapioWeb = false;

    bool Marketplace() const { return !OrderId.empty() && !Api.empty(); }
};

// The tab numbers and documents an object writes into its row.
void DestinosDoObjeto(TComandasTocadas& Tocadas, const TChavesLinha& Chaves, bool ComDocumento) {
    if (Chaves.NumComanda) Tocadas.Numero(*Chaves.NumComanda);
    if (ComDocumento && Chaves.Documento) Tocadas.Documento(*Chaves.Documento);
}

// A row key as the update binds it: the number, or null when the object has none.
db::Value ChaveLinha(const std::optional<int>& Chave) {
    return Chave ? db::Value(*Chave) : db::Value();
}

TControleComanda LerControle(const TJSONValor& Documento, const TChavesLinha& Chaves) {
    TControleComanda controle;
    controle.NumComanda = Chaves.NumComanda.value_or(0);
    controle.OrderId = JSONValorTexto(JSONGetValorCI(Documento, "ORDER_ID"));
    controle.Api = JSONValorTexto(JSONGetValorCI(Documento, "API"));
    controle.CardapioWeb =
        sys::EqualsIgnoreCaseAscii(JSONValorTexto(JSONGetValorCI(Documento, "CARDAPIO_WEB")), "SIM");
    return controle;
}

}  // namespace

void trabalho::InserirComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    auto [documentos, itens] = DoChamador([&] { return LerComandaJSON(jaReq, true); });
    std::vector<TChavesLinha> chavesDocumentos = LerChavesLinhas(documentos, "documento");
    const std::vector<TChavesLinha> chavesItens = LerChavesLinhas(itens, "item");
    const TControleComanda controle = LerControle(documentos.front(), chavesDocumentos.front());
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
        for (std::size_t i = 0; i < documentos.size(); ++i) {
            RemoverPares(documentos[i], "ORDER_ID");
            RemoverPares(documentos[i], "API");
            RemoverPares(documentos[i], "NUM_COMANDA");
            documentos[i]["NUM_COMANDA"] = numero;
            chavesDocumentos[i].NumComanda = numero;
        }
    }
    // The tab sent, the tab written, and whatever tab a document or an item names itself.
    TComandasTocadas tocadas(Conexao);
    tocadas.Numero(controle.NumComanda);
    tocadas.Numero(numero);
    for (const auto& chaves : chavesDocumentos) DestinosDoObjeto(tocadas, chaves, false);
    for (const auto& chaves : chavesItens) DestinosDoObjeto(tocadas, chaves, true);
    tocadas.RecusarBloqueadas();
    GravaLog(fmt::format("Inserindo comanda {}:\n{}", numero, TJSONValor::array({documentos, itens}).dump()),
             1);

    std::vector<TComandoSQL> notas;
    for (std::size_t i = 0; i < documentos.size(); ++i) {
        GerarSQLInsert(TJSONValor::array({documentos[i]}), "CMD_NOTA",
                       {"NUM_COMANDA", "CHK_BAIXA", "FLG_TIPO_DOC"}, notas,
                       CamposDasChaves(chavesDocumentos[i]));
    }
    Executar(Conexao, notas);

    if (!itens.empty()) RecusarItensSemDocumento(Conexao, chavesItens, numero);
    std::vector<TComandoSQL> linhas;
    for (std::size_t i = 0; i < itens.size(); ++i) {
        linhas.push_back(InsertItem(itens[i], chavesItens[i], i + 1, numero, controle.CardapioWeb));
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
    const std::vector<TChavesLinha> chavesDocumentos = LerChavesLinhas(documentos, "documento");
    const std::vector<TChavesLinha> chavesItens = LerChavesLinhas(itens, "item");
    const auto banco = Conexao.Banco();
    db::Transaction transacao(*banco);
    const auto atualizar = [&](const TJSONValor& objetos, const std::vector<TChavesLinha>& chaves,
                               const char* tabela, const char* chave) {
        // The tab each row belongs to now and the tab or document it is given.
        const bool ehItem = std::string_view(chave) == "AUTONUM";
        TComandasTocadas tocadas(Conexao);
        for (const TChavesLinha& linha : chaves) {
            if (ehItem) {
                tocadas.Item(ChaveLinha(linha.Autonum));
            } else {
                tocadas.Documento(ChaveLinha(linha.Documento));
            }
            DestinosDoObjeto(tocadas, linha, ehItem);
        }
        tocadas.RecusarBloqueadas();
        if (ehItem) RecusarDocumentosInexistentes(Conexao, chaves);
        std::vector<TComandoSQL> lista;
        for (std::size_t i = 0; i < objetos.size(); ++i) {
            GerarSQLUpdate(TJSONValor::array({objetos[i]}), tabela, {chave}, {}, lista,
                           CamposDasChaves(chaves[i]));
        }
        Executar(Conexao, lista);
    };
    if (!documentos.empty()) atualizar(documentos, chavesDocumentos, "CMD_NOTA", "DOCUMENTO");
    if (!itens.empty()) atualizar(itens, chavesItens, "CMD_ITEM", "AUTONUM");
    transacao.commit();
    return std::nullopt;
}

void trabalho::AcrescimoComanda(TConexaoBanco& Conexao, const TJSONValor& joReq) {
    const auto exato = [&](const char* nome) -> const TJSONValor* {
        if (!joReq.is_object()) return nullptr;
        const auto par = joReq.find(nome);
        return par == joReq.end() ? nullptr : &*par;
    };
    // The document as a whole number; missing, null or an empty text is no document (0).
    int documento = 0;
    if (const TJSONValor* valor = exato("documento"); !ChaveVazia(valor)) {
        const std::optional<int> lido = ChaveComandaInteira(*valor);
        if (!lido) throw std::runtime_error(MensagemChaveInvalida("documento", "", *valor));
        documento = *lido;
    }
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

}  // namespace vorn
