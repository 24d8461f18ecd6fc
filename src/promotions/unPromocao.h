// The promotion engine: the store's eight kinds of quantity promotions evaluated over the lines
// of a tab document or of a cart. Rows in, discounts out: the promotions and their lines come from
// a repository (the database for the service, a table for the tests) and the engine computes, per
// line, the quantity it counted and its discount. The tab report lists every line; the cart writes
// the positive discounts.
//
// Values are floating point as the back office stores them; discounts are rounded to cents by
// ArredondarABNT where the rules round. A promotion whose required quantity is not positive has no
// number of applications and is skipped.
//
// Pure functions, no state: safe from any thread. A repository is used by one call at a time;
// its failures travel as exceptions through the evaluation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"

namespace vorn {

// The kinds, by their letter in promocao_qtde.flg_tipo.
enum class TTipoPromocao : char {
    P = 'P',  // percentage X off the unit price
    F = 'F',  // fixed unit price V
    J = 'J',  // fixed unit price V for complete sets
    S = 'S',  // percentage X off A units, cheapest first
    L = 'L',  // percentage X off every line of the lists
    D = 'D',  // amount X per set, spread over the lines
    R = 'R',  // gift lines, each with its own percentage
    T = 'T',  // set price V once the quantity Q is reached
};

// The kinds in the order they are evaluated (a later kind overwrites an earlier one's discount).
inline constexpr TTipoPromocao kTiposPromocao[] = {TTipoPromocao::P, TTipoPromocao::F, TTipoPromocao::J,
                                                   TTipoPromocao::S, TTipoPromocao::L, TTipoPromocao::D,
                                                   TTipoPromocao::R, TTipoPromocao::T};

// The kind of a letter (one character, any case); nullopt for anything else.
std::optional<TTipoPromocao> TipoPromocao(std::string_view Letra);
inline char LetraPromocao(TTipoPromocao Tipo) {
    return static_cast<char>(Tipo);
}

// One promotion as the evaluation sees it.
struct TPromocao {
    std::int64_t IdPromo = 0;
    TTipoPromocao Tipo = TTipoPromocao::P;
    std::string Documento;  // the tab document it was found on (tabs only)
    double Q = 0;           // required quantity (qtde_prod)
    double C = 0;           // quantity of the promotion's products in the document or cart
    double V = 0;           // promotional price (vlr_preco)
    double X = 0;           // discount figure: a percentage or an amount, by kind (perc_desconto)
    double QtdeLimite = 0;  // most applications (qtde_limite; 0: no limit); kind T also reads it
};

// One line of a promotion: a cart line or a tab item.
struct TLinhaPromocao {
    std::int64_t Item = 0;    // line number (cart item, tab num_item)
    double PrecoUnit = 0;     // pu
    double Qtde = 0;          // qs
    double Acrescimo = 0;     // the line's surcharge, taken off the price by kind J
    double PercPresente = 0;  // kind R: the gift product's own percentage
    // Where a tab line is (tabs only).
    std::int64_t Autonum = 0;
    std::string Documento;
    std::string Comanda;
    double Total = 0;
};

// What the evaluation found for one line.
struct TDescontoLinha {
    bool Visitada = false;   // the line was reached before the applications ran out
    double QtdeContada = 0;  // qi
    double Desconto = 0;     // d, not rounded (each rule rounds where it rounds); negative: a surcharge
};

// A: the number of applications of a promotion (C / Q for P and F, its whole part for D, J, R and
// S, 1 for L, Q for T), lowered to `qtde_limite` when that is above 0 and below it. nullopt when Q
// is not positive or a value is not finite: the promotion is skipped.
std::optional<double> NumeroAplicacoes(const TPromocao& Promocao);

// The order in which a kind visits its lines: unit price descending (L), ascending (S), quantity
// descending (the others); equal lines keep their order.
std::vector<TLinhaPromocao> OrdenarLinhas(TTipoPromocao Tipo, std::vector<TLinhaPromocao> Linhas);

// The kind's rule over the lines as given (in visiting order). One result per line, or none at all
// when the promotion is skipped or A is 0 or less. Lines after the applications ran out are not
// visited (d = 0).
std::vector<TDescontoLinha> AplicarPromocao(const TPromocao& Promocao,
                                            std::span<const TLinhaPromocao> Linhas);

// ---------------------------------------------------------------------------------------------
// Evaluation over a repository

// What a promotion does after its preparation.
enum class TPreparoPromocao {
    Aplicar,       // evaluate it
    EncerrarTipo,  // skip it and every later promotion of the kind in this call
};

// Where promotions and their lines come from.
class IRepositorioPromocao {
  public:
    virtual ~IRepositorioPromocao() = default;
    // The promotions of a kind, in evaluation order.
    virtual std::vector<TPromocao> Promocoes(TTipoPromocao Tipo) = 0;
    // Adjusts a promotion before its number of applications is computed (the cart's mandatory
    // lists, list count and quantity steps). Default: nothing.
    virtual TPreparoPromocao Preparar(TPromocao& Promocao);
    // The lines of a promotion (any order: the engine orders them).
    virtual std::vector<TLinhaPromocao> Linhas(const TPromocao& Promocao) = 0;
};

// One evaluated promotion: its lines in visiting order and what each got.
struct TAplicacaoPromocao {
    TPromocao Promocao;
    std::vector<TLinhaPromocao> Linhas;
    std::vector<TDescontoLinha> Descontos;  // one per line
};

// Every promotion of a kind that applies (A above 0), in order.
std::vector<TAplicacaoPromocao> AvaliarTipoPromocao(IRepositorioPromocao& Repositorio, TTipoPromocao Tipo);

// The cart evaluation of a kind: `Gravar` is called for every line whose discount is positive,
// with the unrounded discount; the result is the sum of those discounts.
using TGravarDesconto = std::function<void(const TPromocao&, const TLinhaPromocao&, double Desconto)>;
double DescontoPromocao(IRepositorioPromocao& Repositorio, TTipoPromocao Tipo, const TGravarDesconto& Gravar);

// ---------------------------------------------------------------------------------------------
// The day of the agenda

// The date of `Hoje` at midnight and its ISO weekday (Monday 1 to Sunday 7), which picks the
// agenda's column "seg", "ter", "qua", "qui", "sex", "sab" or "dom".
struct TDiaPromocao {
    TDateTime Data = SemDataHora;
    int DiaSemana = 1;
};
TDiaPromocao DiaPromocao(TDateTime Hoje);

}  // namespace vorn
