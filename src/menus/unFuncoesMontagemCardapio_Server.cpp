/*
 * Serves and records menu-assembly data on the terminal database. The reads build JSON from
 * queries: a free table query checked before its text is assembled, the menu products of a weekday
 * and time window, and the nested menu tree. The tree is built by LerNivel, which returns a
 * level's rows together with their ids, so each id drives the query of the level below it. The
 * writes generate SQL commands with GerarSQLInsert or GerarSQLUpsert and run each request's
 * commands together through ExecutarEmTransacao.
 */
#include "menus/unFuncoesMontagemCardapio_Server.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "connections/ComandosGerados.h"
#include "core/ComandosJSON.h"
#include "core/LeituraValores.h"
#include "core/LinhasJSON.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "fiscal/unChaveAcesso.h"
#include "platform/db/Dialect.h"
#include "platform/db/SqlFragmento.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "sql/MontagemCardapio.h"

namespace vorn {

namespace mc = sql::montagem;

namespace {

// The weekday position of a day name or digit: the first name found, in this order, wins.
std::string PosicaoDia(const std::string& diaSemana) {
    // The match is by substring on the upper-cased text, so "segunda" gives "2"; with several
    // names present, the first in this list wins, so text holding both DOM and SEG gives "1".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kDias = {{
        {"DOM", "1"},
        {"SEG", "2"},
        {"TER", "3"},
        {"QUA", "4"},
        {"QUI", "5"},
        {"SEX", "6"},
        {"SAB", "7"},
    }};
    const std::string dia = sys::ToUpperAscii(diaSemana);
    for (const auto& [nome, posicao] : kDias) {
        if (dia.find(nome) != std::string::npos) return std::string(posicao);
    }
    // Text with no day name is returned trimmed, so a digit such as " 3 " passes through as "3".
    return std::string(Aparado(dia));
}

int InteiroDaCelula(const db::Value& valor) {
    const auto inteiro = valor.toInt64();
    // An empty or non-numeric cell throws with the cell's text, so a broken id stops the whole
    // tree.
    if (!inteiro) throw std::runtime_error("identificador inválido: " + valor.toText());
    return static_cast<int>(*inteiro);
}

// The rows of a level of the tree as JSON and the ids of the next level, in row order.
struct TNivel {
    TJSONValor Linhas;
    std::vector<int> Ids;
};

TNivel LerNivel(TConexaoBanco& Conexao, std::string_view Texto, const db::Params& Parametros, bool nulos,
                std::string_view colunaId) {
    const db::Result linhas = Conexao.Consultar(Texto, Parametros);
    TNivel nivel{DataSetParaJSON(linhas, nulos), {}};
    for (std::size_t i = 0; i < linhas.rowCount(); ++i)
        nivel.Ids.push_back(InteiroDaCelula(linhas.at(i, colunaId)));
    return nivel;
}

}  // namespace

TJSONValor trabalho::BuscarTabelaJSON(TConexaoBanco& Conexao, const std::string& tabela,
                                      const std::string& campos, const std::string& filtro) {
    // Table, columns and filter are all checked before they are concatenated into SQL text.
    if (!db::isPlainIdentifier(tabela)) throw std::invalid_argument("nome de tabela inválido");
    if (!db::ListaColunasSegura(campos)) throw std::invalid_argument("lista de colunas recusada");
    if (!db::FiltroSeguro(filtro)) throw std::invalid_argument("filtro recusado");
    std::string texto = "SELECT " + campos + " FROM " + tabela;
    // A blank filter adds no WHERE clause, so the whole table is returned.
    if (!Aparado(filtro).empty()) texto += " WHERE " + filtro;
    return GerarJSONTable(Conexao, texto);
}

std::string ErroBuscarTabela(const std::string& tabela) {
    // The table appears in the message only when it is a plain identifier; otherwise the generic
    // word "tabela" is used.
    return "Erro ao buscar " + (db::isPlainIdentifier(tabela) ? tabela : std::string("tabela")) + ": ";
}

TJSONValor trabalho::RetornaCardapioProduto(TConexaoBanco& Conexao, const std::string& diaSemana,
                                            const std::string& horaini, const std::string& horafim) {
    const std::string dia = PosicaoDia(diaSemana);
    // Empty bounds widen the window to the whole day, from 00:00:00 to 23:59:59.
    const std::string inicio = horaini.empty() ? std::string("00:00:00") : horaini;
    const std::string fim = horafim.empty() ? std::string("23:59:59") : horafim;
    return GerarJSONTable(Conexao, mc::CardapioProduto,
                          {{"dia", TextoParaInteiro(dia)}, {"horaini", inicio}, {"horafim", fim}});
}

TJSONValor trabalho::RetornaCardapioCompleto(TConexaoBanco& Conexao, const std::string& id_cardapio_ini,
                                             const std::string& id_cardapio_fin) {
    // Both ends of the menu id range are trimmed before they are parsed.
    const db::Params faixa{{"ini", TextoParaInteiro(Aparado(id_cardapio_ini))},
                           {"fin", TextoParaInteiro(Aparado(id_cardapio_fin))}};
    // The tree runs menus, then stages, then items, then observations, with one query for each
    // node of every level.
    TNivel cardapios = LerNivel(Conexao, mc::Cardapios, faixa, true, "id_cardapio");
    for (std::size_t c = 0; c < cardapios.Ids.size(); ++c) {
        TNivel etapas =
            LerNivel(Conexao, mc::EtapasDoCardapio, {{"id_cardapio", cardapios.Ids[c]}}, true, "id_etapa");
        for (std::size_t e = 0; e < etapas.Ids.size(); ++e) {
            TNivel itens =
                LerNivel(Conexao, mc::ItensDaEtapa, {{"id_etapa", etapas.Ids[e]}}, false, "id_etapa_item");
            for (std::size_t i = 0; i < itens.Ids.size(); ++i) {
                TJSONValor obs =
                    GerarJSONTable(Conexao, mc::ObservacoesDoItem, {{"id_etapa_item", itens.Ids[i]}}, true);
                // "obs" is attached only when the item has observations, while "itens" and
                // "etapas" are always set, even as empty arrays.
                if (!obs.empty()) itens.Linhas[i]["obs"] = std::move(obs);
            }
            // Moved only after the inner loop, which still indexes itens.Linhas.
            etapas.Linhas[e]["itens"] = std::move(itens.Linhas);
        }
        cardapios.Linhas[c]["etapas"] = std::move(etapas.Linhas);
    }
    return cardapios.Linhas;
}

void trabalho::PostCardapioHistorico(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    std::vector<TComandoSQL> comandos;
    // The rows are inserted with these five columns as keys.
    GerarSQLInsert(jaReq, "MONTAGEM_CARDAPIO_HISTORICO",
                   {"num_pedido", "id_cardapio", "id_etapa", "id_etapa_item", "id_etapa_item_obs"}, comandos);
    ExecutarEmTransacao(Conexao, comandos);
}

void trabalho::PostMesaStatus(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    // Uses the current local time as the update time.
    trabalho::PostMesaStatus(Conexao, jaReq, db::nowLocal());
}

void trabalho::PostMesaStatus(TConexaoBanco& Conexao, const TJSONValor& jaReq, TDateTime Agora) {
    if (!jaReq.is_array()) throw std::runtime_error("os dados não são uma lista");
    // The time of the update goes in typed; a row that brings its own keeps it.
    const TCamposServidor agora{{"data_atualizacao", db::Value(Agora)}};
    std::vector<TComandoSQL> comandos;
    for (const TJSONValor& objeto : jaReq) {
        const bool proprio = TemPar(objeto, "data_atualizacao");
        // Each object is generated on its own so it can keep its own data_atualizacao; all the
        // commands still run in one transaction.
        GerarSQLUpsert(TJSONValor::array({objeto}), "MESA_STATUS", {"mesa"}, {}, comandos,
                       proprio ? TCamposServidor{} : agora);
    }
    ExecutarEmTransacao(Conexao, comandos);
}

}  // namespace vorn
