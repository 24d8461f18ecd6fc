/*
 * Computes how many times a quantity promotion applies and walks its lines in a fixed order,
 * giving each line a counted quantity and a discount. AvaliarTipoPromocao drives the flow. It asks
 * the repository for a kind's promotions and lets Preparar adjust each one or end the kind. It
 * skips any promotion without a positive number of applications, orders the lines with
 * OrdenarLinhas, and runs AplicarPromocao, which keeps one TEstado per promotion across the whole
 * visit. DescontoPromocao hands only the positive discounts to the caller's writer and sums them,
 * and DiaPromocao gives the agenda's date and weekday.
 */
#include "promotions/unPromocao.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/unFMatematica.h"

namespace vorn {

namespace {

// Quantities are floating point: a remainder this small is nothing left.
constexpr double kEpsilon = 1e-9;

// The state of one promotion while its lines are visited.
struct TEstado {
    // One TEstado lives for the visit of one promotion: A starts as NumeroAplicacoes, M as X × A,
    // and U and K at zero.
    double A = 0;  // applications left (S and R count them down)
    double U = 0;  // quantity already counted
    double M = 0;  // remaining amount (D)
    double K = 0;  // running amount (T)
};

// Takes a line: qi is the line's quantity, lowered to what the applications still allow; never
// negative.
double Tomar(TEstado& e, double Q, double qs) {
    // Q × A − U is the quantity the applications still cover. With Q=2, A=3, U=4 and qs=5, qi is
    // min(5, 2) = 2 and U becomes 6. The max gives 0 once U has already reached Q × A.
    const double qi = std::max(0.0, std::min(qs, Q * e.A - e.U));
    e.U += qi;
    return qi;
}

bool AindaCabe(const TEstado& e, double Q) {
    // The epsilon keeps a floating remainder, such as U at 5.9999999999 against Q × A = 6, from
    // counting as room left.
    return Q * e.A > e.U + kEpsilon;
}

// A discount that would reach the line's total leaves one cent to pay, and never turns into a
// surcharge.
double LimitarAoTotal(double d, double pu, double qs) {
    const double total = pu * qs;
    // With pu=1.00, qs=3 and d=3.20 the discount becomes 2.99. The max keeps a line total below
    // one cent from giving a negative discount. The check uses the whole line quantity qs, not qi.
    if (d >= total) d = std::max(0.0, total - 0.01);
    return d;
}

// Applies the kind's rule to one line and updates the promotion's shared state. `restantes` is the
// number of lines after this one, which kind D uses to hand the last line what is left.
TDescontoLinha AplicarLinha(const TPromocao& p, TEstado& e, const TLinhaPromocao& linha,
                            std::size_t restantes) {
    const double pu = linha.PrecoUnit;
    const double qs = linha.Qtde;
    const double Q = p.Q;
    TDescontoLinha r;
    r.Visitada = true;
    double& qi = r.QtdeContada;
    double& d = r.Desconto;
    switch (p.Tipo) {
        case TTipoPromocao::P:
            if (AindaCabe(e, Q)) {
                qi = Tomar(e, Q, qs);
                // The unit discount is rounded before it is multiplied: pu=10, X=15, qi=2 gives
                // 1.50 × 2 = 3.00.
                d = ArredondarABNT(ArredondarABNT(pu * p.X / 100) * qi);
            }
            break;
        case TTipoPromocao::F:
            // F takes the line without AindaCabe, and Tomar's max keeps qi at 0 once the
            // applications are used. When V is above pu, d is negative.
            qi = Tomar(e, Q, qs);
            d = ArredondarABNT((pu - p.V) * qi);
            break;
        case TTipoPromocao::J:
            if (AindaCabe(e, Q)) {
                qi = Tomar(e, Q, qs);
                // J takes the line's surcharge off the price before comparing it with V.
                d = ArredondarABNT((pu - linha.Acrescimo - p.V) * qi);
            }
            break;
        case TTipoPromocao::S:
            // S counts A in units, not sets. Each line takes at most A units and A drops by what
            // it took. With A=3 and lines of 2 and 2 units (cheapest first), the first line gets 2
            // and the second gets 1.
            qi = std::max(0.0, std::min(qs, e.A));
            e.U += qi;
            d = LimitarAoTotal(ArredondarABNT(pu * p.X / 100) * qi, pu, qs);
            e.A -= qi;
            break;
        case TTipoPromocao::L:
            // L counts every line whole and never lowers A, so AplicarPromocao visits every line.
            qi = qs;
            // Guards the division by qi. The discount is the rounded full total minus the rounded
            // total at the lowered price. For pu=3.33, X=10, qi=3: d1=1.00, the totals are 9.99
            // and 8.99, so d=1.00.
            if (qi != 0) {
                const double d1 = ArredondarABNT(pu * p.X / 100 * qi);
                d = ArredondarABNT(pu * qi) - ArredondarABNT((pu - d1 / qi) * qi);
            }
            break;
        case TTipoPromocao::D:
            if (AindaCabe(e, Q)) {
                qi = Tomar(e, Q, qs);
                // D gives each line its rounded share of X per unit and subtracts it from M. The
                // line that completes the last application, or the last line, takes all of M
                // instead. With X=10, Q=3, A=1 and lines of 2 and 1, the shares are 6.67 and then
                // the remaining 3.33.
                double v = ArredondarABNT(p.X / Q * qi);
                if (restantes == 0 || std::fabs(e.U - Q * e.A) <= kEpsilon) {
                    v = e.M;
                } else {
                    e.M -= v;
                }
                d = v;
            }
            break;
        case TTipoPromocao::R:
            // R bounds qi both by A, as units counted down as in S, and by the quantity the
            // applications still cover. Each line uses its own PercPresente.
            qi = std::max(0.0, std::min({qs, e.A, Q * e.A - e.U}));
            e.U += qi;
            d = LimitarAoTotal(ArredondarABNT(pu * linha.PercPresente / 100) * qi, pu, qs);
            e.A -= qi;
            break;
        case TTipoPromocao::T:
            // T counts every line whole into U. While K is not positive and U reaches Q, d is all
            // U units at this line's price minus V: with Q=3, V=20, pu=8 and lines of 2 then 1,
            // the second line gets 24 − 20 = 4. After that, each line's whole total is discounted
            // while QtdeLimite divided by 1000 is at least U.
            qi = qs;
            e.U += qi;
            if (e.K <= 0) {
                if (e.U >= Q) {
                    d = ArredondarABNT(pu * e.U) - p.V;
                    e.K = d;
                }
            } else if (p.QtdeLimite / 1000 >= e.U) {
                d = ArredondarABNT(pu * qs);
                e.K += d;
            }
            break;
    }
    return r;
}

}  // namespace

std::optional<TTipoPromocao> TipoPromocao(std::string_view Letra) {
    if (Letra.size() != 1) return std::nullopt;
    // The character goes through unsigned char so that toupper gets a valid value; it is then
    // matched against the letters of kTiposPromocao.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(Letra.front())));
    for (const TTipoPromocao tipo : kTiposPromocao) {
        if (LetraPromocao(tipo) == c) return tipo;
    }
    return std::nullopt;
}

std::optional<double> NumeroAplicacoes(const TPromocao& p) {
    // Rejecting a non-positive Q here keeps the divisions below from dividing by zero.
    if (!std::isfinite(p.Q) || !std::isfinite(p.C) || !(p.Q > 0)) return std::nullopt;
    double a = 0;
    switch (p.Tipo) {
        case TTipoPromocao::P:
        case TTipoPromocao::F:
            // P and F keep the fraction: C=5 and Q=2 give 2.5 applications.
            a = p.C / p.Q;
            break;
        case TTipoPromocao::D:
        case TTipoPromocao::J:
        case TTipoPromocao::R:
        case TTipoPromocao::S:
            // The whole part; a quotient a hair below a whole number (3 × 0.1 / 0.3) is that number.
            a = std::trunc(p.C / p.Q + kEpsilon);
            break;
        case TTipoPromocao::L:
            a = 1;
            break;
        case TTipoPromocao::T:
            a = p.Q;
            break;
    }
    // A limit of 2 lowers 3.5 applications to 2. A limit of 0 or below leaves A unchanged.
    if (p.QtdeLimite > 0 && p.QtdeLimite < a) a = p.QtdeLimite;
    return a;
}

std::vector<TLinhaPromocao> OrdenarLinhas(TTipoPromocao Tipo, std::vector<TLinhaPromocao> Linhas) {
    const auto ordem = [Tipo](const TLinhaPromocao& a, const TLinhaPromocao& b) {
        switch (Tipo) {
            case TTipoPromocao::L:
                return a.PrecoUnit > b.PrecoUnit;
            case TTipoPromocao::S:
                return a.PrecoUnit < b.PrecoUnit;
            default:
                return a.Qtde > b.Qtde;
        }
    };
    // A stable sort keeps lines with equal keys in the order the repository gave them.
    std::stable_sort(Linhas.begin(), Linhas.end(), ordem);
    return Linhas;
}

std::vector<TDescontoLinha> AplicarPromocao(const TPromocao& Promocao,
                                            std::span<const TLinhaPromocao> Linhas) {
    const std::optional<double> aplicacoes = NumeroAplicacoes(Promocao);
    // With no positive A the result is empty, not one entry per line.
    if (!aplicacoes || !(*aplicacoes > 0)) return {};
    TEstado e;
    e.A = *aplicacoes;
    e.M = Promocao.X * e.A;
    // Lines that are never reached keep the default entry: not visited, with zero quantity and
    // zero discount.
    std::vector<TDescontoLinha> resultado(Linhas.size());
    for (std::size_t i = 0; i < Linhas.size(); ++i) {
        // Only S and R lower A, so only those kinds can stop before the last line.
        if (std::fabs(e.A) <= kEpsilon) break;
        resultado[i] = AplicarLinha(Promocao, e, Linhas[i], Linhas.size() - i - 1);
    }
    return resultado;
}

// The default preparation evaluates every promotion unchanged.
TPreparoPromocao IRepositorioPromocao::Preparar(TPromocao&) {
    return TPreparoPromocao::Aplicar;
}

std::vector<TAplicacaoPromocao> AvaliarTipoPromocao(IRepositorioPromocao& Repositorio, TTipoPromocao Tipo) {
    std::vector<TAplicacaoPromocao> aplicacoes;
    for (TPromocao& promocao : Repositorio.Promocoes(Tipo)) {
        // The kind is set before Preparar and NumeroAplicacoes, because both depend on it.
        promocao.Tipo = Tipo;
        // EncerrarTipo ends the loop, so the kind's later promotions are never prepared or read.
        if (Repositorio.Preparar(promocao) == TPreparoPromocao::EncerrarTipo) break;
        const std::optional<double> a = NumeroAplicacoes(promocao);
        if (!a || !(*a > 0)) continue;  // nothing to apply: its lines are not even read
        TAplicacaoPromocao aplicacao;
        // The ordered lines are kept, so Descontos[i] always belongs to Linhas[i].
        aplicacao.Linhas = OrdenarLinhas(Tipo, Repositorio.Linhas(promocao));
        aplicacao.Descontos = AplicarPromocao(promocao, aplicacao.Linhas);
        // The promotion is moved only after AplicarPromocao and Linhas have read it.
        aplicacao.Promocao = std::move(promocao);
        aplicacoes.push_back(std::move(aplicacao));
    }
    return aplicacoes;
}

double DescontoPromocao(IRepositorioPromocao& Repositorio, TTipoPromocao Tipo,
                        const TGravarDesconto& Gravar) {
    double soma = 0;
    for (const TAplicacaoPromocao& aplicacao : AvaliarTipoPromocao(Repositorio, Tipo)) {
        for (std::size_t i = 0; i < aplicacao.Descontos.size(); ++i) {
            const double d = aplicacao.Descontos[i].Desconto;
            // `!(d > 0)` drops zero and negative discounts, and NaN too.
            if (!(d > 0)) continue;
            Gravar(aplicacao.Promocao, aplicacao.Linhas[i], d);
            soma += d;
        }
    }
    return soma;
}

TDiaPromocao DiaPromocao(TDateTime Hoje) {
    TDiaPromocao r;
    r.Data = SomenteDia(Hoje);
    r.DiaSemana =
        static_cast<int>(std::chrono::weekday{std::chrono::floor<std::chrono::days>(Hoje)}.iso_encoding());
    return r;
}

}  // namespace vorn
