/*
 * Computes tab promotions as JSON. The document text is split into numbers, and for each one a
 * TRepositorioComanda reads that document's promotions and item lines through the sql::promocoes
 * queries, bound to the evaluation day's weekday and date. AvaliarTipoPromocao evaluates them for
 * one type, and each line comes back with its discount, every number as ABNT-rounded text.
 * GetPromocaoComanda runs one type or all of them.
 */
#include "promotions/unFuncComandasPromocao.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unFMatematica.h"
#include "core/unFronteira.h"
#include "platform/db/Result.h"
#include "promotions/unPromocao.h"
#include "sql/InstrucoesPromocoes.h"

namespace vorn {

namespace {

namespace instrucoes = sql::promocoes;

// The document numbers of `documento`, ascending and without repeats. Each element must be a
// whole number.
std::vector<std::int64_t> Documentos(const std::string& documento) {
    // " 12, 5,12" gives {5, 12}. Parts are trimmed. An empty text, an empty part (as after a
    // trailing comma) or trailing characters, as in "5x", throw.
    std::vector<std::int64_t> numeros;
    std::string_view resto(documento);
    while (true) {
        const auto virgula = resto.find(',');
        const std::string_view parte = Aparado(resto.substr(0, virgula));
        std::int64_t numero = 0;
        const auto [fim, erro] = std::from_chars(parte.data(), parte.data() + parte.size(), numero);
        if (parte.empty() || erro != std::errc() || fim != parte.data() + parte.size()) {
            throw std::runtime_error(fmt::format("Documento inválido: '{}'", parte));
        }
        numeros.push_back(numero);
        if (virgula == std::string_view::npos) break;
        resto.remove_prefix(virgula + 1);
    }
    std::sort(numeros.begin(), numeros.end());
    numeros.erase(std::unique(numeros.begin(), numeros.end()), numeros.end());
    return numeros;
}

// A missing or non-numeric value reads as 0.0.
double Numero(const db::Result& r, std::size_t linha, std::string_view coluna) {
    return r.at(linha, coluna).toDouble().value_or(0.0);
}

// The promotions and item lines of one tab document.
class TRepositorioComanda final : public IRepositorioPromocao {
  public:
    TRepositorioComanda(TConexaoBanco& Conexao, std::int64_t Documento, const TDiaPromocao& Dia)
        : conexao_(Conexao), documento_(Documento), dia_(Dia) {}

    std::vector<TPromocao> Promocoes(TTipoPromocao Tipo) override {
        const db::Result r = conexao_.Consultar(instrucoes::PromocoesComanda, Parametros(Tipo));
        std::vector<TPromocao> promocoes;
        for (std::size_t i = 0; i < r.rowCount(); ++i) {
            TPromocao p;
            p.IdPromo = r.at(i, "id_promo").toInt64().value_or(0);
            p.Tipo = Tipo;
            p.Documento = r.at(i, "documento").toText();
            p.C = Numero(r, i, "qtd_sai");
            p.Q = Numero(r, i, "qtd_prom");
            p.X = Numero(r, i, "dsc");
            p.V = Numero(r, i, "pco");
            p.QtdeLimite = Numero(r, i, "qtde_limite");
            promocoes.push_back(std::move(p));
        }
        return promocoes;
    }

    std::vector<TLinhaPromocao> Linhas(const TPromocao& Promocao) override {
        // The lines query takes the promotions query's parameters plus id_promo.
        db::Params parametros = Parametros(Promocao.Tipo);
        parametros.set("id_promo", Promocao.IdPromo);
        const db::Result r = conexao_.Consultar(Instrucao(Promocao.Tipo), parametros);
        std::vector<TLinhaPromocao> linhas;
        for (std::size_t i = 0; i < r.rowCount(); ++i) {
            TLinhaPromocao l;
            l.Autonum = r.at(i, "autonum").toInt64().value_or(0);
            l.Documento = r.at(i, "documento").toText();
            l.Comanda = r.at(i, "comanda").toText();
            l.Item = r.at(i, "item").toInt64().value_or(0);
            l.Qtde = Numero(r, i, "qtde_saida");
            l.PrecoUnit = Numero(r, i, "vlr_preco_unit");
            l.Total = Numero(r, i, "vlr_preco_total");
            l.PercPresente = Numero(r, i, "perc_presente");
            linhas.push_back(std::move(l));
        }
        return linhas;
    }

  private:
    // R and L have their own line queries; every other type reads item lines.
    static std::string_view Instrucao(TTipoPromocao Tipo) {
        switch (Tipo) {
            case TTipoPromocao::R:
                return instrucoes::LinhasComandaPresente;
            case TTipoPromocao::L:
                return instrucoes::LinhasComandaLista;
            default:
                return instrucoes::LinhasComandaItem;
        }
    }

    // Binds the document, the type's letter, and the weekday and date of the evaluation day.
    db::Params Parametros(TTipoPromocao Tipo) const {
        db::Params p;
        p.set("documento", documento_);
        p.set("tipo", std::string(1, LetraPromocao(Tipo)));
        p.set("dia", dia_.DiaSemana);
        p.set("hoje", dia_.Data);
        return p;
    }

    // The connection is held by reference and must outlive the repository; the day is copied.
    TConexaoBanco& conexao_;
    const std::int64_t documento_;
    const TDiaPromocao dia_;
};

// Rounds by ABNT first, then formats the value as SQL number text.
std::string TextoArredondado(double valor) {
    return FloatParaTextoSQL(false, ArredondarABNT(valor));
}

TJSONValor LinhaResposta(const TPromocao& Promocao, const TLinhaPromocao& Linha,
                         const TDescontoLinha& Desconto) {
    TJSONValor linha = TJSONValor::object();
    linha["documento"] = Linha.Documento;
    linha["comanda"] = Linha.Comanda;
    linha["autonum"] = std::to_string(Linha.Autonum);
    linha["item"] = std::to_string(Linha.Item);
    linha["flg_tipo"] = std::string(1, LetraPromocao(Promocao.Tipo));
    linha["qtde_saida"] = TextoArredondado(Linha.Qtde);
    linha["vlr_preco_unit"] = TextoArredondado(Linha.PrecoUnit);
    linha["vlr_preco_total"] = TextoArredondado(Linha.Total);
    linha["vlr_desconto"] = TextoArredondado(Desconto.Desconto);
    return linha;
}

}  // namespace

TJSONValor BuscarPromocoesComanda(TConexaoBanco& Conexao, const std::string& documento,
                                  const std::string& flg_prom, TDateTime Hoje) {
    return LerOuErroJSON(kErroPromocoesComanda, [&]() -> TJSONValor {
        // Documents are parsed before the type is checked, so a bad document fails even with an
        // unknown type, which otherwise gives an empty array.
        const std::vector<std::int64_t> documentos = Documentos(documento);
        TJSONValor resposta = TJSONValor::array();
        const std::optional<TTipoPromocao> tipo = TipoPromocao(Aparado(flg_prom));
        if (!tipo) return resposta;
        const TDiaPromocao dia = DiaPromocao(Hoje);
        for (const std::int64_t numero : documentos) {
            TRepositorioComanda repositorio(Conexao, numero, dia);
            for (const TAplicacaoPromocao& aplicacao : AvaliarTipoPromocao(repositorio, *tipo)) {
                // Every line of the promotion, also those after its applications ran out (with 0).
                for (std::size_t i = 0; i < aplicacao.Linhas.size(); ++i) {
                    resposta.push_back(
                        LinhaResposta(aplicacao.Promocao, aplicacao.Linhas[i], aplicacao.Descontos[i]));
                }
            }
        }
        return resposta;
    });
}

TJSONValor GetPromocaoComanda(TConexaoBanco& Conexao, const std::string& documento,
                              const std::string& flg_prom, TDateTime Hoje) {
    // A given flag gives one flat array. An empty flag gives one array per type, in kTiposPromocao
    // order, and each of those calls parses the documents again.
    if (!flg_prom.empty()) return BuscarPromocoesComanda(Conexao, documento, flg_prom, Hoje);
    TJSONValor todas = TJSONValor::array();
    for (const TTipoPromocao tipo : kTiposPromocao) {
        todas.push_back(
            BuscarPromocoesComanda(Conexao, documento, std::string(1, LetraPromocao(tipo)), Hoje));
    }
    return todas;
}

}  // namespace vorn
