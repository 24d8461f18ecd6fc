// The promotion engine without a database: every kind's rule on hand-computed examples, the
// number of applications, the visiting order, the evaluation of the kinds in order over a
// repository (a later kind overwrites an earlier one's discount) and the weekday of the agenda.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/unFMatematica.h"
#include "promotions/unPromocao.h"

namespace vorn::testes {
namespace {

using T = TTipoPromocao;

TLinhaPromocao Linha(std::int64_t item, double pu, double qs, double percPresente = 0) {
    TLinhaPromocao l;
    l.Item = item;
    l.PrecoUnit = pu;
    l.Qtde = qs;
    l.PercPresente = percPresente;
    return l;
}

TPromocao Promocao(T tipo, double Q, double X, double V, double limite = 0) {
    TPromocao p;
    p.Tipo = tipo;
    p.Q = Q;
    p.X = X;
    p.V = V;
    p.QtdeLimite = limite;
    return p;
}

struct CasoPromocao {
    const char* nome;
    TPromocao promocao;                  // C is the sum of the lines' quantities unless given (gift lines: R)
    std::vector<TLinhaPromocao> linhas;  // as the statement returns them
    std::vector<std::pair<std::int64_t, double>> esperado;  // item and rounded discount, in visiting order
    double C = -1;
};

// Worked examples with their amounts computed by hand (in the comments).
std::vector<CasoPromocao> Casos() {
    return {
        // S, Q 3, X 100: A = 1. Cheapest first: 6.00 gets rnd(6.00) x 1 = 6.00, which reaches the
        // line's total, so 5.99; A is used up and the 10.00 line is not visited (0).
        {"S: a unidade mais barata, nunca o total da linha",
         Promocao(T::S, 3, 100, 0),
         {Linha(1, 10.00, 3), Linha(2, 6.00, 1)},
         {{2, 5.99}, {1, 0}}},
        // S, Q 2, X 50, C 5: A = 2. 2.50 x 1 at 5.00 -> 2.50; then 1 unit of the 7.00 line -> 3.50.
        {"S: A unidades, da mais barata para a mais cara",
         Promocao(T::S, 2, 50, 0),
         {Linha(1, 7.00, 4), Linha(2, 5.00, 1)},
         {{2, 2.50}, {1, 3.50}}},
        // J, Q 2, V 7.00, one line of 3 units at 10.00: A = 1, two units at 7.00 -> (10 - 7) x 2.
        {"J: dois de três ao preço V", Promocao(T::J, 2, 0, 7.00), {Linha(1, 10.00, 3)}, {{1, 6.00}}},
        // J with qtde_limite 1: 4 units fill it twice (A = 2) but it counts once -> 6.00, not 12.00.
        {"J: qtde_limite 1 conta uma vez", Promocao(T::J, 2, 0, 7.00, 1), {Linha(1, 10.00, 4)}, {{1, 6.00}}},
        // D, Q 2, X 10.00, lines of 3 and 1 units: A = 2, M = 20. First: rnd(10 / 2 x 3) = 15, M = 5;
        // the last line takes what is left, 5.00.
        {"D: valor por conjunto repartido",
         Promocao(T::D, 2, 10.00, 0),
         {Linha(1, 5.00, 1), Linha(2, 8.00, 3)},
         {{2, 15.00}, {1, 5.00}}},
        // F, Q 2, V 4.50, C 3: A = 1.5, Q x A = 3 units. 2 x (6 - 4.5) = 3.00, then 1 x 1.50.
        {"F: preço fixo por unidade",
         Promocao(T::F, 2, 0, 4.50),
         {Linha(1, 6.00, 2), Linha(2, 6.00, 1)},
         {{1, 3.00}, {2, 1.50}}},
        // F with qtde_limite 1: A = 1, two units; the second line counts 0 units.
        {"F: qtde_limite limita as unidades",
         Promocao(T::F, 2, 0, 4.50, 1),
         {Linha(1, 6.00, 2), Linha(2, 6.00, 1)},
         {{1, 3.00}, {2, 0}}},
        // T, Q 3, V 20.00: the set price once 3 units are counted: rnd(8 x 3) - 20 = 4.00 on the
        // line that completes it; the next line (K > 0, qtde_limite / 1000 = 0 < U) gets nothing.
        {"T: preço do conjunto ao completar Q",
         Promocao(T::T, 3, 0, 20.00),
         {Linha(1, 8.00, 2), Linha(2, 8.00, 1), Linha(3, 8.00, 0.5)},
         {{1, 0}, {2, 4.00}, {3, 0}}},
        // P, Q 2, X 15, C 4: A = 2. rnd(rnd(12.35 x 0.15) x 3) = rnd(1.85 x 3) = 5.55; then
        // rnd(rnd(0.60) x 1) = 0.60.
        {"P: percentual sobre as unidades",
         Promocao(T::P, 2, 15, 0),
         {Linha(1, 4.00, 1), Linha(2, 12.35, 3)},
         {{2, 5.55}, {1, 0.60}}},
        // P, Q 3, one unit (a tab has no minimum): A = 1/3, Q x A = 1 unit: rnd(rnd(0.999)) = 1.00.
        {"P: abaixo da quantidade, a unidade tem o percentual",
         Promocao(T::P, 3, 10, 0),
         {Linha(1, 9.99, 1)},
         {{1, 1.00}}},
        // L, X 10, 3 units at 3.33: d1 = rnd(0.999) = 1.00; rnd(9.99) - rnd((3.33 - 1/3) x 3) = 1.00.
        {"L: percentual em todas as linhas das listas",
         Promocao(T::L, 1, 10, 0),
         {Linha(1, 3.33, 3)},
         {{1, 1.00}}},
        // R, Q 2, C 4 (the trigger products): A = 2 gift units at 50 % of 5.00 -> 2.50 x 2 = 5.00.
        {"R: presentes com o percentual de cada um",
         Promocao(T::R, 2, 0, 0),
         {Linha(1, 5.00, 3, 50)},
         {{1, 5.00}},
         4},
        // R, Q 1, C 3: A = 3 but the units left (Q x A - U) fall behind; the third gift is counted
        // with 0 units instead of -1 (which would have been a surcharge).
        {"R: nunca um acréscimo",
         Promocao(T::R, 1, 0, 0),
         {Linha(1, 4.00, 1, 100), Linha(2, 4.00, 1, 100), Linha(3, 4.00, 1, 100)},
         {{1, 3.99}, {2, 3.99}, {3, 0}},
         3},
    };
}

TEST(PromocaoMotor, ExemplosDeCadaTipo) {
    for (const CasoPromocao& c : Casos()) {
        SCOPED_TRACE(c.nome);
        TPromocao p = c.promocao;
        p.C = c.C;
        if (p.C < 0) {
            p.C = 0;
            for (const auto& l : c.linhas) p.C += l.Qtde;
        }
        const auto linhas = OrdenarLinhas(p.Tipo, c.linhas);
        const auto descontos = AplicarPromocao(p, linhas);
        ASSERT_EQ(descontos.size(), linhas.size());
        ASSERT_EQ(c.esperado.size(), linhas.size());
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            EXPECT_EQ(linhas[i].Item, c.esperado[i].first) << "linha " << i;
            EXPECT_DOUBLE_EQ(ArredondarABNT(descontos[i].Desconto), c.esperado[i].second) << "linha " << i;
        }
    }
}

TEST(PromocaoMotor, NumeroDeAplicacoes) {
    struct CasoA {
        T tipo;
        double Q, C, limite;
        std::optional<double> A;
    };
    const CasoA casos[] = {
        {T::P, 3, 4, 0, 4.0 / 3},
        {T::F, 2, 3, 0, 1.5},
        {T::J, 3, 4, 0, 1},
        {T::D, 2, 5, 0, 2},
        {T::R, 2, 3.9, 0, 1},
        {T::S, 3, 2, 0, 0},
        {T::L, 5, 1, 0, 1},
        {T::T, 3, 1, 0, 3},
        {T::J, 2, 6, 2, 2},
        {T::J, 2, 6, 5, 3},
        {T::T, 3, 1, 2, 2},
        {T::S, 0.1, 0.3, 0, 3},
        {T::P, 0, 4, 0, std::nullopt},
        {T::J, -1, 4, 0, std::nullopt},
    };
    for (const CasoA& c : casos) {
        SCOPED_TRACE(std::string(1, LetraPromocao(c.tipo)) + " Q=" + std::to_string(c.Q) +
                     " C=" + std::to_string(c.C));
        TPromocao p = Promocao(c.tipo, c.Q, 0, 0, c.limite);
        p.C = c.C;
        const auto a = NumeroAplicacoes(p);
        ASSERT_EQ(a.has_value(), c.A.has_value());
        if (a) {
            EXPECT_DOUBLE_EQ(*a, *c.A);
        }
    }
}

TEST(PromocaoMotor, QuantidadeExigidaZeroOuSemAplicacoesNaoVisitaLinhas) {
    TPromocao semQ = Promocao(T::P, 0, 50, 0);
    semQ.C = 4;
    EXPECT_TRUE(AplicarPromocao(semQ, std::vector{Linha(1, 10, 4)}).empty());
    TPromocao incompleta = Promocao(T::J, 3, 0, 1);
    incompleta.C = 2;  // A = 0
    EXPECT_TRUE(AplicarPromocao(incompleta, std::vector{Linha(1, 10, 2)}).empty());
}

TEST(PromocaoMotor, OrdemDasLinhasPorTipo) {
    const std::vector<TLinhaPromocao> linhas{Linha(1, 5, 1), Linha(2, 9, 3), Linha(3, 2, 3), Linha(4, 9, 2)};
    const auto itens = [](const std::vector<TLinhaPromocao>& v) {
        std::vector<std::int64_t> r;
        for (const auto& l : v) r.push_back(l.Item);
        return r;
    };
    EXPECT_EQ(itens(OrdenarLinhas(T::L, linhas)), (std::vector<std::int64_t>{2, 4, 1, 3}));
    EXPECT_EQ(itens(OrdenarLinhas(T::S, linhas)), (std::vector<std::int64_t>{3, 1, 2, 4}));
    for (const T tipo : {T::P, T::F, T::J, T::D, T::R, T::T}) {
        EXPECT_EQ(itens(OrdenarLinhas(tipo, linhas)), (std::vector<std::int64_t>{2, 3, 4, 1}));
    }
}

TEST(PromocaoMotor, LetrasDosTipos) {
    EXPECT_EQ(TipoPromocao("S"), T::S);
    EXPECT_EQ(TipoPromocao("t"), T::T);
    EXPECT_FALSE(TipoPromocao("X"));
    EXPECT_FALSE(TipoPromocao(""));
    EXPECT_FALSE(TipoPromocao("PF"));
    std::string ordem;
    for (const T tipo : kTiposPromocao) ordem += LetraPromocao(tipo);
    EXPECT_EQ(ordem, "PFJSLDRT");
}

// A repository of promotions held in memory, one kind at a time.
class RepositorioMemoria : public IRepositorioPromocao {
  public:
    struct Entrada {
        TPromocao promocao;
        std::vector<TLinhaPromocao> linhas;
        bool encerrarTipo = false;
    };
    std::vector<Entrada> entradas;
    std::vector<std::int64_t> linhasLidas;  // the promotions whose lines were read

    std::vector<TPromocao> Promocoes(TTipoPromocao Tipo) override {
        std::vector<TPromocao> r;
        for (const auto& e : entradas) {
            if (e.promocao.Tipo == Tipo) r.push_back(e.promocao);
        }
        return r;
    }
    TPreparoPromocao Preparar(TPromocao& p) override {
        return Entrada_(p.IdPromo).encerrarTipo ? TPreparoPromocao::EncerrarTipo : TPreparoPromocao::Aplicar;
    }
    std::vector<TLinhaPromocao> Linhas(const TPromocao& p) override {
        linhasLidas.push_back(p.IdPromo);
        return Entrada_(p.IdPromo).linhas;
    }

  private:
    const Entrada& Entrada_(std::int64_t id) const {
        for (const auto& e : entradas) {
            if (e.promocao.IdPromo == id) return e;
        }
        throw std::logic_error("promoção desconhecida");
    }
};

RepositorioMemoria::Entrada Entrada(std::int64_t id, T tipo, double Q, double X, double V,
                                    std::vector<TLinhaPromocao> linhas, bool encerrar = false) {
    TPromocao p = Promocao(tipo, Q, X, V);
    p.IdPromo = id;
    for (const auto& l : linhas) p.C += l.Qtde;
    return {p, std::move(linhas), encerrar};
}

TEST(PromocaoMotor, TiposEmOrdemUmTipoPosteriorSobrescreve) {
    RepositorioMemoria repositorio;
    // Item 1 (3 x 10.00) is in a P promotion (10 % -> 3.00) and in an S promotion (50 % of one
    // unit -> 5.00); item 2 (2 x 4.00) only in the P one (0.40 x 2 = 0.80). A P promotion with
    // Q = 0 on item 3 gives nothing (no values of the promotion before it are carried over).
    repositorio.entradas = {
        Entrada(10, T::P, 3, 10, 0, {Linha(1, 10.00, 3), Linha(2, 4.00, 2)}),
        Entrada(11, T::P, 0, 90, 0, {Linha(3, 7.00, 1)}),
        Entrada(20, T::S, 3, 50, 0, {Linha(1, 10.00, 3)}),
    };
    std::map<std::int64_t, std::pair<double, char>> linhas;  // item -> written discount and letter
    std::vector<double> somas;
    for (const T tipo : kTiposPromocao) {
        somas.push_back(
            DescontoPromocao(repositorio, tipo, [&](const TPromocao& p, const TLinhaPromocao& l, double d) {
                linhas[l.Item] = {ArredondarABNT(d), LetraPromocao(p.Tipo)};
            }));
    }
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[1], std::make_pair(5.00, 'S'));
    EXPECT_EQ(linhas[2], std::make_pair(0.80, 'P'));
    EXPECT_DOUBLE_EQ(somas[0], 3.80);                                         // P
    EXPECT_DOUBLE_EQ(somas[3], 5.00);                                         // S
    EXPECT_EQ(repositorio.linhasLidas, (std::vector<std::int64_t>{10, 20}));  // Q = 0: its lines are not read
}

TEST(PromocaoMotor, EncerrarOTipoPulaAsPromocoesSeguintesDoTipo) {
    RepositorioMemoria repositorio;
    repositorio.entradas = {
        Entrada(1, T::L, 1, 10, 0, {Linha(1, 10.00, 1)}),
        Entrada(2, T::L, 1, 10, 0, {Linha(2, 10.00, 1)}, true),
        Entrada(3, T::L, 1, 10, 0, {Linha(3, 10.00, 1)}),
    };
    const auto aplicacoes = AvaliarTipoPromocao(repositorio, T::L);
    ASSERT_EQ(aplicacoes.size(), 1u);
    EXPECT_EQ(aplicacoes[0].Promocao.IdPromo, 1);
}

TEST(PromocaoMotor, DiaDaSemanaISO) {
    struct CasoDia {
        TDateTime data;
        int dia;
    };
    const CasoDia casos[] = {
        {CodificarData(2024, 5, 6) + CodificarHora(10, 0, 0), 1},     // Monday
        {CodificarData(2024, 5, 10) + CodificarHora(23, 59, 59), 5},  // Friday
        {CodificarData(2024, 5, 12), 7},                              // Sunday
        {CodificarData(2024, 2, 29) + CodificarHora(12, 0, 0), 4},    // Thursday
    };
    for (const auto& c : casos) {
        const TDiaPromocao dia = DiaPromocao(c.data);
        EXPECT_EQ(dia.DiaSemana, c.dia) << db::dateTimeText(c.data);
        EXPECT_EQ(db::dateTimeText(dia.Data), db::dateText(c.data) + " 00:00:00");
    }
    // an impossible date is refused where it is made: no day of the agenda can be asked for it
    EXPECT_THROW(DiaPromocao(CodificarData(2023, 2, 29)), std::invalid_argument);
}

}  // namespace
}  // namespace vorn::testes
