// The blocked-tab guard against the spellings of a row key. Tab 113 is blocked and has rows of its own
// (document 9, item 9), opened before its card was blocked; tab 12 (document 1, items 1 to 4) is free.
// Every tab writer, given NUM_COMANDA 113, DOCUMENTO 9 or AUTONUM 9 in some spelling, either reads the
// same whole number (and the guard refuses it) or refuses the spelling; either way nothing changes
// and no item is left without its document. Payloads are read as the server reads request bodies.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TrabalhoApoio.h"
#include "tabs/ComandasAmbienteTest.h"

namespace vorn::testes::grafias {
namespace {

// The value of a key as sent, for the number it is meant to be.
struct Grafia {
    std::function<std::string(int)> json;
    bool inteiro;  // read as that same number
};

std::function<std::string(int)> Forma(const char* padrao) {
    return [padrao](int n) { return fmt::format(fmt::runtime(padrao), n); };
}

// Spellings every writer reads the same way.
const std::vector<Grafia>& Grafias() {
    static const std::vector<Grafia> grafias{
        {Forma("{}"), true},
        {Forma("\"{}\""), true},
        {Forma("\"0{}\""), true},
        {Forma("\"+{}\""), true},
        {Forma("{}.0"), true},       // a JSON number without a fraction
        {Forma("{}e0"), true},       // the same, with an exponent
        {Forma("{}00e-2"), true},    // 11300e-2 is 113.0
        {Forma("\"{}.0\""), false},  // a text is digits only
        {Forma("\"{}e0\""), false},
        {Forma("\"{}00e-2\""), false},
        {Forma("\" {}\""), false},
        {Forma("\"{} \""), false},
        {Forma("\"{}abc\""), false},
        {Forma("\"0x{}\""), false},
        {Forma("\"-+{}\""), false},
        {Forma("{}.5"), false},
        {Forma("\"{},0\""), false},
        {Forma("[{}]"), false},
        {Forma("{{\"n\":{}}}"), false},
        {Forma("true"), false},
        // 2^32 + n: a 32-bit wrap would make it n.
        {[](int n) { return std::to_string(4294967296LL + n); }, false},
        {[](int n) { return "\"" + std::to_string(4294967296LL + n) + "\""; }, false},
    };
    return grafias;
}

// What a writer's row answers when the worker finishes ("777"), or "raised: " + the message it
// raised. The rows of the tab writes answer what their worker raises after their error prefix; the
// cancel and settle rows hand it to the transport.
using Escrita = std::function<std::string(TConexaoBanco&, const TJSONValor&)>;

template <class TTrabalho>
Escrita Escritor(TTrabalho trabalho) {
    return [trabalho](TConexaoBanco& b, const TJSONValor& j) {
        return RespostaDoTrabalho([&] { return trabalho(b, j); });
    };
}
const Escrita kInserir = Escritor(trabalho::InserirComanda);
const Escrita kAtualizar = Escritor(trabalho::AtualizarComanda);
const Escrita kAcrescimo = Escritor(trabalho::AcrescimoComanda);
const Escrita kCancelar = Escritor(trabalho::CancelarComanda);
const Escrita kBaixar = Escritor(trabalho::BaixarComanda);

constexpr const char* kLevantado = "raised: ";
constexpr const char* kRecusada = "raised: Requisição inválida: ";
constexpr const char* kBloqueada = "A comanda 113 está bloqueada.";

struct Movimento {
    const char* nome;
    const char* corpo;    // "$" is the value
    int numero;           // what the value is meant to be: tab 113, document or item 9
    const char* chave;    // the key as the refusal names it
    const char* entrada;  // the entry the refusal names
    Escrita escrita;
    const char* prefixoRecusa;  // before the refusal of the spelling
};

const std::vector<Movimento>& Movimentos() {
    static const std::vector<Movimento> movimentos{
        {"inserir: item na comanda bloqueada",
         R"([[{"NUM_COMANDA":12,"CHK_BAIXA":"F"}],[{"NUM_COMANDA":$,"COD_PROD":202,"VLR_QTDE":1,"VLR_PRECO":6,"VLR_TOTAL":6}]])",
         113, "NUM_COMANDA", " no item 1", kInserir, kLevantado},
        {"inserir: segundo item na comanda bloqueada",
         R"([[{"NUM_COMANDA":12,"CHK_BAIXA":"F"}],[{"COD_PROD":202,"VLR_QTDE":1},{"NUM_COMANDA":$,"COD_PROD":202,"VLR_QTDE":1}]])",
         113, "NUM_COMANDA", " no item 2", kInserir, kLevantado},
        {"inserir: documento da comanda bloqueada, já aberta",
         R"([[{"NUM_COMANDA":$,"CHK_BAIXA":"F"}],[{"COD_PROD":202,"VLR_QTDE":1,"VLR_PRECO":6,"VLR_TOTAL":6}]])",
         113, "NUM_COMANDA", " no documento 1", kInserir, kLevantado},
        {"inserir: item no documento da comanda bloqueada",
         R"([[{"NUM_COMANDA":12,"CHK_BAIXA":"F"}],[{"DOCUMENTO":$,"COD_PROD":202,"VLR_QTDE":1}]])", 9,
         "DOCUMENTO", " no item 1", kInserir, kLevantado},
        {"atualizar: item levado à comanda bloqueada", R"([[],[{"AUTONUM":1,"NUM_COMANDA":$}]])", 113,
         "NUM_COMANDA", " no item 1", kAtualizar, kLevantado},
        {"atualizar: item levado ao documento bloqueado", R"([[],[{"AUTONUM":1,"DOCUMENTO":$}]])", 9,
         "DOCUMENTO", " no item 1", kAtualizar, kLevantado},
        {"atualizar: item da comanda bloqueada", R"([[],[{"AUTONUM":$,"VLR_QTDE":5}]])", 9, "AUTONUM",
         " no item 1", kAtualizar, kLevantado},
        {"atualizar: documento levado à comanda bloqueada", R"([[{"DOCUMENTO":1,"NUM_COMANDA":$}],[]])", 113,
         "NUM_COMANDA", " no documento 1", kAtualizar, kLevantado},
        {"atualizar: documento da comanda bloqueada", R"([[{"DOCUMENTO":$,"MESA":2}],[]])", 9, "DOCUMENTO",
         " no documento 1", kAtualizar, kLevantado},
        {"acréscimo no documento bloqueado", R"({"documento":$,"acrescimo":10})", 9, "documento", "",
         kAcrescimo, kLevantado},
        {"cancelar: item", R"([{"autonum":$}])", 9, "autonum", " no pedido 1", kCancelar, kRecusada},
        {"cancelar: documento", R"([{"documento":$}])", 9, "documento", " no pedido 1", kCancelar, kRecusada},
        {"cancelar: número da comanda no segundo pedido", R"([{"autonum":2},{"autonum":1,"num_comanda":$}])",
         113, "num_comanda", " no pedido 2", kCancelar, kRecusada},
        {"baixar: item", R"([{"autonum":$}])", 9, "autonum", " no pedido 1", kBaixar, kRecusada},
        {"baixar: documento", R"([{"documento":$,"cod_vnd_nota":5}])", 9, "documento", " no pedido 1",
         kBaixar, kRecusada},
        {"baixar: número da comanda no segundo pedido", R"([{"documento":2},{"autonum":1,"num_comanda":$}])",
         113, "num_comanda", " no pedido 2", kBaixar, kRecusada},
    };
    return movimentos;
}

std::string Substituir(std::string texto, const std::string& valor) {
    texto.replace(texto.find('$'), 1, valor);
    return texto;
}

class ComandasGrafias : public AmbienteComandas {
  protected:
    void SetUp() override {
        AmbienteComandas::SetUp();
        Sql("INSERT INTO CMD_NOTA (DOCUMENTO, NUM_COMANDA, CHK_BAIXA, MESA) VALUES (9, 113, 'F', 8);"
            "INSERT INTO CMD_ITEM (AUTONUM, DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, VLR_PRECO, "
            "VLR_TOTAL, CHK_BAIXA, CHK_CANCELADO) VALUES (9, 9, 1, 113, 202, 1, 6, 6, 'F', 'F');"
            "INSERT INTO COMANDA (NUM_COMANDA, BLOQUEADA) VALUES (113, 'T')");
    }

    // A body as the server reads it.
    static TJSONValor Corpo(const std::string& texto) {
        const std::optional<TJSONValor> valor = AnalisarJSON(texto);
        EXPECT_TRUE(valor.has_value()) << texto;
        return valor.value_or(TJSONValor());
    }

    std::string Escrever(const Escrita& escrita, const std::string& corpo) {
        try {
            return escrita(Banco(), Corpo(corpo));
        } catch (const std::exception& e) {
            return std::string(kLevantado) + e.what();
        }
    }

    // Every row of both tab tables.
    std::string Linhas() const {
        return Valor(
                   "select group_concat(x, ' | ') from (select DOCUMENTO || '/' || NUM_COMANDA || '/' || "
                   "CHK_BAIXA || '/' || coalesce(CHK_CANCELADO, '-') || '/' || coalesce(MESA, '-') || '/' || "
                   "coalesce(CUPOM, '-') as x from CMD_NOTA order by DOCUMENTO)") +
               " || " +
               Valor(
                   "select group_concat(x, ' | ') from (select AUTONUM || '/' || coalesce(DOCUMENTO, '-') || "
                   "'/' || coalesce(NUM_COMANDA, '-') || '/' || VLR_QTDE || '/' || coalesce(ACRESCIMO, '-') "
                   "|| "
                   "'/' || CHK_BAIXA || '/' || coalesce(CHK_CANCELADO, '-') as x from CMD_ITEM order by "
                   "AUTONUM)");
    }

    // Items without a document of their own (no DOCUMENTO, or one that does not exist) or without a tab.
    std::string Orfaos() const {
        return Valor(
            "select count(*) from CMD_ITEM where DOCUMENTO is null or coalesce(NUM_COMANDA, 0) = 0 or "
            "DOCUMENTO not in (select DOCUMENTO from CMD_NOTA)");
    }
};

TEST_F(ComandasGrafias, CadaGrafiaDeCadaEscritorRecusadaOuBloqueada) {
    const std::string antes = Linhas();
    for (const Movimento& m : Movimentos()) {
        for (const Grafia& g : Grafias()) {
            const std::string valor = g.json(m.numero);
            const std::string esperado = g.inteiro
                                             ? std::string(kLevantado) + kBloqueada
                                             : fmt::format("{}{} inválido{}: {} (use um número inteiro).",
                                                           m.prefixoRecusa, m.chave, m.entrada, valor);
            EXPECT_EQ(Escrever(m.escrita, Substituir(m.corpo, valor)), esperado)
                << m.nome << " com " << valor;
            EXPECT_EQ(Linhas(), antes) << m.nome << " com " << valor;
        }
    }
    EXPECT_EQ(Orfaos(), "0");
}

// In a tab payload a key that is null or an empty text is no number either.
TEST_F(ComandasGrafias, ChaveNulaOuVaziaNaComandaRecusada) {
    const std::string antes = Linhas();
    for (const Movimento& m : Movimentos()) {
        // The tab payloads (inserir, atualizar): the surcharge reads a null document as none.
        const std::string_view nome(m.nome);
        if (!nome.starts_with("inserir") && !nome.starts_with("atualizar")) continue;
        for (const char* valor : {"null", "\"\""}) {
            EXPECT_EQ(Escrever(m.escrita, Substituir(m.corpo, valor)),
                      fmt::format("{}{} inválido{}: {} (use um número inteiro).", m.prefixoRecusa, m.chave,
                                  m.entrada, valor))
                << m.nome << " com " << valor;
        }
    }
    EXPECT_EQ(Linhas(), antes);
    EXPECT_EQ(Orfaos(), "0");
}

TEST_F(ComandasGrafias, NomesDeChave) {
    struct Caso {
        const char* nome;
        Escrita escrita;
        const char* corpo;
        std::string resposta;
    };
    const std::vector<Caso> casos{
        {"nome com aspas no item", kInserir,
         R"([[{"NUM_COMANDA":12,"CHK_BAIXA":"F"}],[{"NUM_\"COMANDA":113,"COD_PROD":202,"VLR_QTDE":1}]])",
         std::string(kLevantado) + "Nome de coluna inválido no item 1: NUM_\"COMANDA"},
        {"nome com aspas no documento", kInserir,
         R"([[{"NUM_\"COMANDA":113,"CHK_BAIXA":"F"}],[{"COD_PROD":202,"VLR_QTDE":1}]])",
         std::string(kLevantado) + "Nome de coluna inválido no documento 1: NUM_\"COMANDA"},
        {"nome com aspas na atualização", kAtualizar, R"([[],[{"AUTONUM":1,"NUM_\"COMANDA":113}]])",
         std::string(kLevantado) + "Nome de coluna inválido no item 1: NUM_\"COMANDA"},
        {"chave com aspas na atualização", kAtualizar, R"([[],[{"AUTO\"NUM":9,"VLR_QTDE":5}]])",
         std::string(kLevantado) + "Nome de coluna inválido no item 1: AUTO\"NUM"},
        {"nome com espaço", kAtualizar, R"([[{"DOCUMENTO ":9,"MESA":2}],[]])",
         std::string(kLevantado) + "Nome de coluna inválido no documento 1: DOCUMENTO "},
        {"em outra caixa", kAtualizar, R"([[],[{"AUTONUM":1,"num_comanda":113}]])",
         std::string(kLevantado) + kBloqueada},
        {"em caixa mista, como texto", kAtualizar, R"([[{"DOCUMENTO":1,"Num_Comanda":"113"}],[]])",
         std::string(kLevantado) + kBloqueada},
        {"duas vezes em caixas diferentes", kAtualizar,
         R"([[],[{"AUTONUM":1,"NUM_COMANDA":12,"num_comanda":113}]])",
         std::string(kLevantado) + "NUM_COMANDA informado mais de uma vez no item 1."},
        {"duas vezes no segundo documento", kInserir,
         R"([[{"NUM_COMANDA":12,"CHK_BAIXA":"F"},{"NUM_COMANDA":14,"Num_comanda":113}],[]])",
         std::string(kLevantado) + "NUM_COMANDA informado mais de uma vez no documento 2."},
        {"documento duas vezes no item", kInserir,
         R"([[{"NUM_COMANDA":12,"CHK_BAIXA":"F"}],[{"DOCUMENTO":1,"documento":9,"COD_PROD":202}]])",
         std::string(kLevantado) + "DOCUMENTO informado mais de uma vez no item 1."},
        {"cancelar: chave com aspas", kCancelar, R"([{"auto\"num":9}])",
         std::string(kRecusada) + "nome de chave inválido no pedido 1: auto\"num"},
        {"cancelar: duas vezes", kCancelar, R"([{"autonum":1,"AUTONUM":9}])",
         std::string(kRecusada) + "autonum informado mais de uma vez no pedido 1."},
        {"baixar: duas vezes no segundo pedido", kBaixar, R"([{"autonum":1},{"documento":1,"Documento":9}])",
         std::string(kRecusada) + "documento informado mais de uma vez no pedido 2."},
        {"baixar: em outra caixa", kBaixar, R"([{"AutoNum":"9"}])", std::string(kLevantado) + kBloqueada},
    };
    const std::string antes = Linhas();
    for (const Caso& c : casos) {
        EXPECT_EQ(Escrever(c.escrita, c.corpo), c.resposta) << c.nome;
        EXPECT_EQ(Linhas(), antes) << c.nome;
    }
    // The same name twice, in the same case or through an escape: the body is refused as it is read,
    // before any writer sees it.
    for (const char* corpo : {R"([[],[{"AUTONUM":1,"NUM_COMANDA":12,"NUM_COMANDA":113}]])",
                              R"([[],[{"AUTONUM":1,"NUM_COMANDA":113,"NUM_COMAND\u0041":12}]])"}) {
        EXPECT_FALSE(AnalisarJSON(corpo).has_value()) << corpo;
    }
    EXPECT_EQ(Orfaos(), "0");
}

// With the card free again, a spelling read as 113 writes 113: the number the guard checked is the
// number stored.
TEST_F(ComandasGrafias, ONumeroLidoEOGravado) {
    Sql("DELETE FROM COMANDA WHERE NUM_COMANDA = 113");
    EXPECT_EQ(Escrever(kAtualizar, R"([[],[{"AUTONUM":1,"NUM_COMANDA":"0113","DOCUMENTO":"+9"}]])"), "777");
    EXPECT_EQ(Valor("select NUM_COMANDA || typeof(NUM_COMANDA) || '/' || DOCUMENTO || typeof(DOCUMENTO) from "
                    "CMD_ITEM where AUTONUM = 1"),
              "113integer/9integer");
    EXPECT_EQ(Escrever(kAtualizar, R"([[{"DOCUMENTO":1.0,"NUM_COMANDA":11300e-2}],[]])"), "777");
    EXPECT_EQ(Valor("select NUM_COMANDA || typeof(NUM_COMANDA) from CMD_NOTA where DOCUMENTO = 1"),
              "113integer");

    // A new tab sent as "+0115" is tab 115: its document, and its items in that document.
    EXPECT_EQ(Escrever(kInserir, R"([[{"NUM_COMANDA":"+0115","CHK_BAIXA":"F"}],[{"COD_PROD":202,"VLR_QTDE":1},
                                     {"COD_PROD":303,"VLR_QTDE":1,"NUM_COMANDA":115.0}]])"),
              "777");
    EXPECT_EQ(
        Valor("select count(*) || '/' || max(NUM_COMANDA) || typeof(max(NUM_COMANDA)) from CMD_NOTA where "
              "NUM_COMANDA = 115"),
        "1/115integer");
    EXPECT_EQ(
        Valor("select group_concat(NUM_ITEM || ':' || NUM_COMANDA, ' ') from CMD_ITEM where DOCUMENTO = "
              "(select DOCUMENTO from CMD_NOTA where NUM_COMANDA = 115)"),
        "1:115 2:115");
    EXPECT_EQ(Orfaos(), "0");
}

}  // namespace
}  // namespace vorn::testes::grafias
