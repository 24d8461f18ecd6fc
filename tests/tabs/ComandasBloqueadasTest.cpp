// Every writer of tab rows on a blocked tab, reached through the rows it changes rather than the tab
// number it sends: a row key (DOCUMENTO, AUTONUM) of the blocked tab, a row moved to it, or a
// number it writes. Each is refused with the blocked-tab text and leaves both tab tables as they
// were; once the card is free again the same writes go through.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TrabalhoApoio.h"
#include "tabs/ComandasAmbienteTest.h"
#include "tabs/unFuncComandasTravas.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// What a writer's row answers when the worker finishes ("777"), or "raised: " + the message it
// raised. A blocked tab is raised by every writer: the rows of the tab writes answer it after their
// error prefix, and the cancel and settle rows hand it to the transport (tests/facades,
// ComandasFimAFimTest.cpp).
using Escrita = std::function<std::string(TConexaoBanco&)>;

std::string Resposta(TConexaoBanco& banco, const Escrita& escrita) {
    try {
        return escrita(banco);
    } catch (const std::exception& e) {
        return std::string("raised: ") + e.what();
    }
}

template <class TTrabalho>
Escrita EscritaDe(TTrabalho trabalho, const char* texto) {
    return [trabalho, texto](TConexaoBanco& b) {
        return RespostaDoTrabalho([&] { return trabalho(b, ordered_json::parse(texto)); });
    };
}
Escrita Inserir(const char* jaReq) {
    return EscritaDe(trabalho::InserirComanda, jaReq);
}
Escrita Atualizar(const char* jaReq) {
    return EscritaDe(trabalho::AtualizarComanda, jaReq);
}
Escrita Acrescimo(const char* joReq) {
    return EscritaDe(trabalho::AcrescimoComanda, joReq);
}
Escrita Cancelar(const char* jaReq) {
    return EscritaDe(trabalho::CancelarComanda, jaReq);
}
Escrita Baixar(const char* jaReq) {
    return EscritaDe(trabalho::BaixarComanda, jaReq);
}

struct Caso {
    const char* nome;
    Escrita escrita;
};

// Tab 13 (document 2, item 5) is the blocked one; tab 12 (document 1, items 1 to 4) is free.
const std::vector<Caso>& Casos() {
    static const std::vector<Caso> casos{
        {"inserir: item no documento da comanda bloqueada",
         Inserir(R"([[{"NUM_COMANDA": 12, "CHK_BAIXA": "F"}],
                     [{"DOCUMENTO": 2, "COD_PROD": 202, "VLR_QTDE": 1, "VLR_PRECO": 6, "VLR_TOTAL": 6}]])")},
        {"inserir: item com o número da comanda bloqueada",
         Inserir(R"([[{"NUM_COMANDA": 12, "CHK_BAIXA": "F"}],
                     [{"num_comanda": "13", "COD_PROD": 202, "VLR_QTDE": 1, "VLR_PRECO": 6, "VLR_TOTAL": 6}]])")},
        {"inserir: segundo documento na comanda bloqueada",
         Inserir(
             R"([[{"NUM_COMANDA": 12, "CHK_BAIXA": "F"}, {"NUM_COMANDA": 13, "CHK_BAIXA": "F", "MESA": 2}],
                     []])")},
        {"atualizar: documento sem NUM_COMANDA", Atualizar(R"([[{"DOCUMENTO": 2, "MESA": 9}], []])")},
        {"atualizar: item sem NUM_COMANDA", Atualizar(R"([[], [{"AUTONUM": "5", "VLR_QTDE": 9}]])")},
        {"atualizar: item bloqueado depois de um livre",
         Atualizar(
             R"([[], [{"AUTONUM": 1, "NUM_COMANDA": 12, "VLR_QTDE": 9}, {"AUTONUM": 5, "VLR_QTDE": 9}]])")},
        {"atualizar: documento livre, item bloqueado",
         Atualizar(R"([[{"DOCUMENTO": 1, "MESA": 9}], [{"AUTONUM": 5, "NUM_COMANDA": 12, "VLR_QTDE": 9}]])")},
        {"atualizar: item levado ao documento bloqueado",
         Atualizar(R"([[], [{"AUTONUM": 1, "DOCUMENTO": 2}]])")},
        {"atualizar: documento levado à comanda bloqueada",
         Atualizar(R"([[{"DOCUMENTO": 1, "NUM_COMANDA": 13}], []])")},
        {"acréscimo no documento bloqueado", Acrescimo(R"({"documento": 2, "acrescimo": 10})")},
        {"zerar acréscimo do documento bloqueado", Acrescimo(R"({"documento": 2, "acrescimo": 0})")},
        {"cancelar item pelo autonum", Cancelar(R"([{"autonum": 5}])")},
        {"cancelar item de outra comanda que a informada",
         Cancelar(R"([{"autonum": 5, "num_comanda": 12}])")},
        {"cancelar documento", Cancelar(R"([{"documento": 2}])")},
        {"baixar item pelo autonum", Baixar(R"([{"autonum": 5}])")},
        {"baixar documento", Baixar(R"([{"documento": 2, "cod_vnd_nota": 9}])")},
    };
    return casos;
}

class ComandasBloqueadas : public AmbienteComandas {
  protected:
    // Every row of both tab tables.
    std::string Tabelas() const {
        return Valor(
                   "select group_concat(x, ' | ') from (select DOCUMENTO || '/' || NUM_COMANDA || '/' || "
                   "CHK_BAIXA || '/' || coalesce(CHK_CANCELADO, '-') || '/' || coalesce(MESA, '-') || '/' || "
                   "coalesce(CUPOM, '-') as x from CMD_NOTA order by DOCUMENTO)") +
               " || " +
               Valor(
                   "select group_concat(x, ' | ') from (select AUTONUM || '/' || DOCUMENTO || '/' || "
                   "NUM_COMANDA || '/' || VLR_QTDE || '/' || coalesce(ACRESCIMO, '-') || '/' || CHK_BAIXA || "
                   "'/' || coalesce(CHK_CANCELADO, '-') as x from CMD_ITEM order by AUTONUM)");
    }
};

TEST_F(ComandasBloqueadas, CadaEscritorRecusaPelasLinhasQueAltera) {
    const std::string antes = Tabelas();
    // Blocked as a card of COMANDA, then as a blocked card of CART_BLOQUEIO.
    for (const char* bloqueio : {"INSERT INTO COMANDA (NUM_COMANDA, BLOQUEADA) VALUES (13, 'T')",
                                 "DELETE FROM COMANDA WHERE NUM_COMANDA = 13; "
                                 "INSERT INTO CART_BLOQUEIO (COD_CARTELA) VALUES (13)"}) {
        Sql(bloqueio);
        for (const Caso& c : Casos()) {
            EXPECT_EQ(Resposta(Banco(), c.escrita), "raised: A comanda 13 está bloqueada.")
                << bloqueio << ": " << c.nome;
            EXPECT_EQ(Tabelas(), antes) << bloqueio << ": " << c.nome;
        }
    }
    EXPECT_EQ(TravasComandaAtivas(), 0U);

    // Free again: the same writes change the tab.
    Sql("DELETE FROM CART_BLOQUEIO WHERE COD_CARTELA = 13");
    for (const Caso& c : Casos()) EXPECT_EQ(Resposta(Banco(), c.escrita), "777") << c.nome;
    EXPECT_NE(Tabelas(), antes);
}

// The call stops at the blocked row and undoes the requests before it.
TEST_F(ComandasBloqueadas, CancelarParaNaLinhaBloqueadaSemMudarNada) {
    Sql("INSERT INTO CART_BLOQUEIO (COD_CARTELA) VALUES (13)");
    for (const auto& operacao : {trabalho::CancelarComanda, trabalho::BaixarComanda}) {
        EXPECT_EQ(Resposta(Banco(),
                           [&](TConexaoBanco& b) {
                               return RespostaDoTrabalho([&] {
                                   return operacao(
                                       b, ordered_json::parse(
                                              R"([{"autonum": 2}, {"documento": 2}, {"autonum": 1}])"));
                               });
                           }),
                  "raised: A comanda 13 está bloqueada.");
    }
    EXPECT_EQ(Valor("select CHK_BAIXA from CMD_ITEM where AUTONUM = 2"), "F");
    EXPECT_EQ(Valor("select CHK_BAIXA || coalesce(CHK_CANCELADO, '-') from CMD_NOTA where DOCUMENTO = 2"),
              "F-");
    EXPECT_EQ(Valor("select CHK_BAIXA from CMD_ITEM where AUTONUM = 5"), "F");
    EXPECT_EQ(Valor("select CHK_BAIXA from CMD_ITEM where AUTONUM = 1"), "F");
}

}  // namespace
}  // namespace vorn::testes
