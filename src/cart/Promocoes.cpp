/*
 * Prices an order's cart. The app's lines replace the order's scratch rows, each promotion kind
 * writes its line discounts, and a client's price conditions add theirs, all in one transaction
 * under a per-order lock. The generic promotion engine does the arithmetic and reaches the rows
 * only through TRepositorioCarrinho, which reads promotions, scale prices and eligible lines and
 * writes each result through GravarDesconto. After the commit, if external promotions are enabled
 * and a CPF is given, the cart goes to the relay and its answered discounts are written in a
 * second transaction whose failure is only logged. The reply is the cart read back from the
 * scratch rows.
 */
#include "cart/Promocoes.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "cart/Recepcao.h"
#include "cart/ValoresCarrinho.h"
#include "cloud/unDMRest.h"
#include "core/LeituraValores.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unFMatematica.h"
#include "core/unFronteira.h"
#include "platform/db/Result.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "sql/Carrinho.h"
#include "sql/InstrucoesPromocoes.h"

namespace vorn {

namespace {

namespace instrucoes = sql::promocoes;

// Accepts only a whole, trimmed decimal integer: " 42 " gives 42, while "4.2", "42a", "" and
// out-of-range text give nothing, because from_chars must consume every character without error.
std::optional<std::int64_t> InteiroTexto(std::string_view texto) {
    texto = Aparado(texto);
    std::int64_t valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
    return valor;
}

// ---------------------------------------------------------------------------------------------
// One order at a time

// The locks of the orders being worked on, by `banco` and order id. An entry lives while a call
// holds or waits for it.
class TTravasPedidos {
  public:
    // Holds the shared mutex and its lock together. Because mutex_ is declared before lock_, the
    // mutex is kept alive before it is locked, and on destruction lock_ unlocks it before mutex_
    // lets it go.
    class TTrava {
      public:
        explicit TTrava(std::shared_ptr<std::mutex> m) : mutex_(std::move(m)), lock_(*mutex_) {}

      private:
        std::shared_ptr<std::mutex> mutex_;
        std::unique_lock<std::mutex> lock_;
    };

    // Expired entries are swept only when the map holds more than 256, so short bursts pay for no
    // sweep. A live entry is reused, so calls on the same key share one mutex; a fresh one is made
    // once every holder of the old one is gone.
    TTrava Travar(const std::string& chave) {
        std::shared_ptr<std::mutex> m;
        {
            const std::lock_guard<std::mutex> guarda(mutex_);
            if (travas_.size() > 256) {
                for (auto it = travas_.begin(); it != travas_.end();) {
                    it = it->second.expired() ? travas_.erase(it) : std::next(it);
                }
            }
            m = travas_[chave].lock();
            if (!m) {
                m = std::make_shared<std::mutex>();
                travas_[chave] = m;
            }
        }
        return TTrava(std::move(m));  // waits outside the map's lock
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<std::mutex>> travas_;  // guarded by mutex_
};

// Returns one process-wide table, created on first use; its initialisation runs once even when
// first calls arrive concurrently.
TTravasPedidos& TravasPedidos() {
    static TTravasPedidos travas;
    return travas;
}

// ---------------------------------------------------------------------------------------------
// The cart lines

const TJSONValor* ParDe(const TJSONValor& objeto, std::string_view coluna) {
    return JSONGetValorCI(objeto, coluna);
}

// A whole-number column: a JSON integer, a whole JSON number or the text of a whole number;
// missing, null and empty text are NULL.
db::Value ValorInteiro(const TJSONValor* valor, std::string_view coluna) {
    if (valor == nullptr || valor->is_null()) return db::Null{};
    if (valor->is_number_integer()) return valor->get<std::int64_t>();
    // A float converts only when it is finite, whole and smaller than 9e15 in size, a range where
    // a double holds every integer exactly: 3.0 gives 3, while 3.5 and 1e16 raise, naming the
    // column.
    if (valor->is_number_float()) {
        const double d = valor->get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return static_cast<std::int64_t>(d);
    } else if (valor->is_string()) {
        const std::string& texto = valor->get_ref<const std::string&>();
        if (Aparado(texto).empty()) return db::Null{};
        if (const auto inteiro = InteiroTexto(texto)) return *inteiro;
    }
    throw std::runtime_error(fmt::format("Valor inválido para {}: {}", coluna, JSONTextoEscrito(*valor)));
}

// A real-number column: a JSON number or the text of a number with a point; missing, null and
// empty text are NULL.
db::Value ValorReal(const TJSONValor* valor, std::string_view coluna) {
    if (valor == nullptr || valor->is_null()) return db::Null{};
    if (valor->is_number()) return valor->get<double>();
    if (valor->is_string()) {
        const std::string_view texto = Aparado(valor->get_ref<const std::string&>());
        if (texto.empty()) return db::Null{};
        double d = 0;
        // Only a point is read as the decimal separator: "1.5" gives 1.5 and "1,5" raises, as does
        // text that parses to infinity or NaN.
        const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), d);
        if (erro == std::errc() && fim == texto.data() + texto.size() && std::isfinite(d)) return d;
    }
    throw std::runtime_error(fmt::format("Valor inválido para {}: {}", coluna, JSONTextoEscrito(*valor)));
}

// The cart with the order id on every line object (the call's id replaces one a line brought).
TJSONValor CarrinhoDoPedido(const TJSONValor& jaReq, const std::string& id_pedido) {
    // A null cart becomes an empty one, which still clears the order's scratch rows once
    // GravarLinhasCarrinho deletes them.
    if (jaReq.is_null()) return TJSONValor::array();
    if (!jaReq.is_array()) throw std::runtime_error("O carrinho não é um array JSON.");
    TJSONValor carrinho = TJSONValor::array();
    for (const TJSONValor& linha : jaReq) {
        if (!linha.is_object()) throw std::runtime_error("Linha do carrinho não é um objeto JSON.");
        TJSONValor copia = linha;
        // The key is matched without case, so a line's "ID_PEDIDO" is overwritten in place rather
        // than joined by a second key.
        if (TJSONValor* id = JSONGetValorCI(copia, "id_pedido")) {
            *id = id_pedido;
        } else {
            copia["id_pedido"] = id_pedido;
        }
        carrinho.push_back(std::move(copia));
    }
    return carrinho;
}

// The insert parameters of every line, read before anything is written.
std::vector<db::Params> InsercoesCarrinho(const TJSONValor& carrinho, const std::string& id_pedido) {
    // A bad value raises here, before GravarLinhasCarrinho deletes anything, so the order's
    // earlier rows stay as they were; for example, a qtde of "1,5" stops the whole cart.
    std::vector<db::Params> insercoes;
    for (const TJSONValor& linha : carrinho) {
        db::Params p;
        p.set("id_pedido", id_pedido);
        p.set("item", ValorInteiro(ParDe(linha, "item"), "item"));
        p.set("cod_prod", ValorInteiro(ParDe(linha, "cod_prod"), "cod_prod"));
        p.set("qtde", ValorReal(ParDe(linha, "qtde"), "qtde"));
        p.set("vlr_preco_unit", ValorReal(ParDe(linha, "vlr_preco_unit"), "vlr_preco_unit"));
        insercoes.push_back(std::move(p));
    }
    return insercoes;
}

// Deletes the order's rows and then inserts every line, so the scratch rows mirror the latest
// cart. Failures are re-raised with kErroExecutarComando in front.
void GravarLinhasCarrinho(db::Conexao& banco, const std::string& id_pedido,
                          const std::vector<db::Params>& insercoes) {
    try {
        banco.execute(instrucoes::ApagarCarrinho, db::Params{{"id_pedido", id_pedido}});
        for (const db::Params& p : insercoes) banco.execute(instrucoes::InserirLinhaCarrinho, p);
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// The promotions of the scratch rows

class TRepositorioCarrinho final : public IRepositorioPromocao {
  public:
    TRepositorioCarrinho(db::Conexao& Banco, std::string IdPedido, const TDiaPromocao& Dia)
        : banco_(Banco), idPedido_(std::move(IdPedido)), dia_(Dia) {}

    // Kind L reads list promotions and every other kind reads item promotions. The columns
    // qtd_sai, qtd_prom, dsc and pco fill C, Q, X and V through RealDe, and a null id_promo
    // becomes 0.
    std::vector<TPromocao> Promocoes(TTipoPromocao Tipo) override {
        const std::string_view texto =
            Tipo == TTipoPromocao::L ? instrucoes::PromocoesCarrinhoLista : instrucoes::PromocoesCarrinhoItem;
        const db::Result r = banco_.query(texto, Parametros(Tipo));
        std::vector<TPromocao> promocoes;
        for (std::size_t i = 0; i < r.rowCount(); ++i) {
            TPromocao p;
            p.IdPromo = r.at(i, "id_promo").toInt64().value_or(0);
            p.Tipo = Tipo;
            p.C = RealDe(r.at(i, "qtd_sai"));
            p.Q = RealDe(r.at(i, "qtd_prom"));
            p.X = RealDe(r.at(i, "dsc"));
            p.V = RealDe(r.at(i, "pco"));
            p.QtdeLimite = RealDe(r.at(i, "qtde_limite"));
            promocoes.push_back(std::move(p));
        }
        return promocoes;
    }

    // A kind-L promotion whose lists are not met ends the kind with EncerrarTipo. Otherwise a
    // scale row found for quantity C replaces V, X and Q. Any failure in these lookups is logged
    // at level 1, and the promotion is still applied with the values it holds.
    TPreparoPromocao Preparar(TPromocao& Promocao) override {
        try {
            if (Promocao.Tipo == TTipoPromocao::L && !ListasAtendidas(Promocao)) {
                return TPreparoPromocao::EncerrarTipo;
            }
            const db::Result escala = banco_.query(
                instrucoes::EscalaPromocao, db::Params{{"id_promo", Promocao.IdPromo}, {"qtde", Promocao.C}});
            if (!escala.empty()) {
                Promocao.V = RealDe(escala.at(0, "vlr_preco"));
                Promocao.X = RealDe(escala.at(0, "vlr_desconto"));
                Promocao.Q = RealDe(escala.at(0, "qtde_prod"));
            }
        } catch (const std::exception& e) {
            GravaLog(fmt::format("Promoção {} do pedido {}: {}", Promocao.IdPromo, idPedido_, e.what()), 1);
        }
        return TPreparoPromocao::Aplicar;
    }

    // Adds the promotion id to the order's parameters and picks the statement by kind. Each row
    // gives one line's item (null reads as 0), quantity, unit price and perc_presente.
    std::vector<TLinhaPromocao> Linhas(const TPromocao& Promocao) override {
        db::Params parametros = Parametros(Promocao.Tipo);
        parametros.set("id_promo", Promocao.IdPromo);
        const db::Result r = banco_.query(Instrucao(Promocao.Tipo), parametros);
        std::vector<TLinhaPromocao> linhas;
        for (std::size_t i = 0; i < r.rowCount(); ++i) {
            TLinhaPromocao l;
            l.Item = r.at(i, "item").toInt64().value_or(0);
            l.Qtde = RealDe(r.at(i, "qtde_saida"));
            l.PrecoUnit = RealDe(r.at(i, "vlr_preco_unit"));
            l.PercPresente = RealDe(r.at(i, "perc_presente"));
            linhas.push_back(std::move(l));
        }
        return linhas;
    }

  private:
    // Kind L: every mandatory list has a product in the order, and the order reaches the
    // promotion's number of lists (which becomes its quantity).
    bool ListasAtendidas(TPromocao& Promocao) {
        const db::Params p{{"id_pedido", idPedido_}, {"id_promo", Promocao.IdPromo}};
        const db::Result faltando = banco_.query(instrucoes::RequisitoListaCarrinho, p);
        // The requirement query must give a row whose qtde is below 1; no row, or a value of 1 or
        // more, fails the check.
        if (faltando.empty() || !(RealDe(faltando.at(0, "qtde")) < 1)) return false;
        const db::Result listas = banco_.query(instrucoes::ListasCarrinho, p);
        // The order needs at least Q list rows. For example, Q = 2 with 3 rows passes and sets C
        // to 3, while 1 row fails.
        if (listas.empty() || static_cast<double>(listas.rowCount()) < Promocao.Q) return false;
        Promocao.C = static_cast<double>(listas.rowCount());
        return true;
    }

    // R reads LinhasCarrinhoPresente, L reads LinhasCarrinhoLista, and every other kind reads
    // LinhasCarrinhoItem.
    static std::string_view Instrucao(TTipoPromocao Tipo) {
        switch (Tipo) {
            case TTipoPromocao::R:
                return instrucoes::LinhasCarrinhoPresente;
            case TTipoPromocao::L:
                return instrucoes::LinhasCarrinhoLista;
            default:
                return instrucoes::LinhasCarrinhoItem;
        }
    }

    // Every statement of the repository binds the order id, the kind's one-letter code, and the
    // weekday and date fixed when the call began.
    db::Params Parametros(TTipoPromocao Tipo) const {
        db::Params p;
        p.set("id_pedido", idPedido_);
        p.set("tipo", std::string(1, LetraPromocao(Tipo)));
        p.set("dia", dia_.DiaSemana);
        p.set("hoje", dia_.Data);
        return p;
    }

    db::Conexao& banco_;
    const std::string idPedido_;
    const TDiaPromocao dia_;
};

// Sets one line's discount and type letter, finding the line by order id and item.
void GravarDesconto(db::Conexao& banco, const std::string& id_pedido, const db::Value& item, double desconto,
                    std::string letra) {
    banco.execute(instrucoes::GravarDescontoLinha, db::Params{{"vlr_desconto", desconto},
                                                              {"flg_tipo", std::move(letra)},
                                                              {"id_pedido", id_pedido},
                                                              {"item", item}});
}

// ---------------------------------------------------------------------------------------------
// The client's conditions of one line

TCondicoesCliente CondicoesCliente(db::Conexao& banco, std::int64_t cod_cli, const db::Value& cod_prod,
                                   double pu) {
    // Each of the four conditions is read by its own query and is optional: a query with no rows
    // leaves its member empty. Only the department price query also binds the line's unit price,
    // as preco_venda.
    const db::Params p{{"cod_cli", cod_cli}, {"cod_prod", cod_prod}};
    TCondicoesCliente c;
    if (const db::Result r = banco.query(instrucoes::DescontoClasseCliente, p); !r.empty()) {
        c.Classe = TClasseCliente{RealDe(r.at(0, "perc_desconto")), RealDe(r.at(0, "perc_desconto_prod"))};
    }
    if (const db::Result r = banco.query(instrucoes::AcrescimoCustoCliente, p); !r.empty()) {
        c.Acrescimo =
            TAcrescimoCliente{RealDe(r.at(0, "perc_acrescimo")), RealDe(r.at(0, "vlr_ultimo_custo"))};
    }
    db::Params comPreco = p;
    comPreco.set("preco_venda", pu);
    if (const db::Result r = banco.query(instrucoes::CondicaoPrecoDepartamento, comPreco); !r.empty()) {
        c.PrecoDepartamento = RealDe(r.at(0, "preco_real"));
    }
    if (const db::Result r = banco.query(instrucoes::PrecoDiferenciado, p); !r.empty()) {
        c.PrecoDiferenciado = RealDe(r.at(0, "vlr_preco"));
    }
    return c;
}

// ---------------------------------------------------------------------------------------------
// The relay

std::string TextoNumero(const TJSONValor* valor) {
    return FloatParaTextoSQL(false, JSONValorFloat(valor));
}

// A number of the relay's answer: a JSON number or the text of one.
double NumeroResposta(const TJSONValor& produto, const char* chave) {
    // Accepts a JSON number or trimmed numeric text such as " 2.5 "; a missing, empty or
    // non-numeric value raises, naming the key.
    const TJSONValor* valor = JSONGetValorCI(produto, chave);
    if (valor != nullptr && valor->is_number()) return valor->get<double>();
    if (valor != nullptr && valor->is_string()) {
        const std::string_view texto = Aparado(valor->get_ref<const std::string&>());
        double d = 0;
        const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), d);
        if (!texto.empty() && erro == std::errc() && fim == texto.data() + texto.size()) return d;
    }
    throw std::runtime_error(fmt::format("produto sem o número \"{}\"", chave));
}

// Looks up the member without case and requires an array or an object, as `array` says, raising
// with the key otherwise.
const TJSONValor& Membro(const TJSONValor& objeto, const char* chave, bool array) {
    const TJSONValor* valor = JSONGetValorCI(objeto, chave);
    if (valor == nullptr || (array ? !valor->is_array() : !valor->is_object())) {
        throw std::runtime_error(fmt::format("resposta sem \"{}\"", chave));
    }
    return *valor;
}

// The code a cart line is sent under.
std::string CodigoLinha(const TJSONValor& linha) {
    // The barcode wins only when UsarCodigoBarras accepts it for this product; a product code that
    // is not an integer is compared as 0.
    const std::string cod_prod = JSONValorTexto(JSONGetValorCI(linha, "cod_prod"));
    const std::string barras = JSONValorTexto(JSONGetValorCI(linha, "codigo_barras"));
    if (barras.empty()) return cod_prod;
    return UsarCodigoBarras(barras, InteiroTexto(cod_prod).value_or(0)) ? barras : cod_prod;
}

// The product code of an answered code: a code the cart was sent under maps back to the line's
// product; otherwise the code itself when it is a product code.
std::optional<std::int64_t> ProdutoDoCodigo(const std::map<std::string, std::string>& enviados,
                                            const std::string& codigo) {
    // With {"7891": "15"}, the answered code "7891" gives 15, "20" gives 20, and "ABC" gives
    // nothing.
    const auto it = enviados.find(codigo);
    return InteiroTexto(it != enviados.end() ? it->second : codigo);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cart promotions

double DescontoPromocao(db::Conexao& Banco, const std::string& id_pedido, TTipoPromocao Tipo,
                        const TDiaPromocao& Dia) {
    // Errors from the repository or the engine are re-raised with kErroDescontoPromocao in front.
    try {
        TRepositorioCarrinho repositorio(Banco, id_pedido, Dia);
        const std::string letra(1, LetraPromocao(Tipo));
        // The qualified call reaches the engine overload that takes the repository. Each line
        // discount it reports is rounded with ArredondarABNT and written under this kind's letter.
        return vorn::DescontoPromocao(
            repositorio, Tipo, [&](const TPromocao&, const TLinhaPromocao& linha, double desconto) {
                GravarDesconto(Banco, id_pedido, linha.Item, ArredondarABNT(desconto), letra);
            });
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroDescontoPromocao + std::string(e.what()));
    }
}

TJSONValor trabalho::CarrinhoPromocao(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                      const std::string& id_pedido, std::int64_t codcli,
                                      const std::string& cpf, const TJSONValor& jaReq) {
    // An empty id or an unopened database gives the empty array, before any length check.
    if (id_pedido.empty() || !Modulo.ConectarBanco(banco)) return TJSONValor::array();
    if (sys::CountUtf8Characters(id_pedido) > kTamanhoMaximoIdPedido) {
        throw std::runtime_error(
            fmt::format("O id do pedido tem mais de {} caracteres: {}", kTamanhoMaximoIdPedido, id_pedido));
    }
    // The cart, its insert parameters and the promotion day are all prepared before the lock, so
    // invalid input raises without waiting and without touching the database.
    const TJSONValor carrinho = CarrinhoDoPedido(jaReq, id_pedido);
    const std::vector<db::Params> insercoes = InsercoesCarrinho(carrinho, id_pedido);
    const TDiaPromocao dia = DiaPromocao(DiaDe(Modulo.Agora()));

    // The key joins database and order id with a newline, so the same order id in two databases
    // does not share a lock. The lock is held until the function returns, through the relay and
    // the final read.
    const auto trava = TravasPedidos().Travar(banco + '\n' + id_pedido);
    const std::shared_ptr<db::Conexao> conexao = Modulo.Conexao().Banco();
    {
        // The lines, each kind's promotion discounts (in kTiposPromocao order) and the client
        // discount commit together; a raise in any step leaves the commit unreached.
        db::Transaction transacao(*conexao);
        GravarLinhasCarrinho(*conexao, id_pedido, insercoes);
        for (const TTipoPromocao tipo : kTiposPromocao) DescontoPromocao(*conexao, id_pedido, tipo, dia);
        if (codcli > 0) DescontoCliente(*conexao, id_pedido, codcli);
        transacao.commit();
    }
    // Runs after the commit, outside the transaction. Its result is not used, because
    // ConsultarPromocoesExternas logs its own failures and reports them as false.
    if (LerConfig()->ConfigPromocoes.Ativo && !cpf.empty()) ConsultarPromocoesExternas(Modulo, cpf, carrinho);
    return GerarJSONTable(Modulo.Conexao(), instrucoes::RespostaCarrinho,
                          db::Params{{"id_pedido", id_pedido}}, false);
}

// ---------------------------------------------------------------------------------------------
// Client price conditions

std::optional<TPrecoCliente> PrecoCliente(double pu, double q, const TCondicoesCliente& c) {
    // Conditions apply in order (class, surcharge, department, differentiated), each later one
    // replacing the price and letter. For example, pu 10 with class 10 and product 50 gives (100 -
    // 10*50/100)/100*10 = 9.5, with letter '1'.
    double np = pu;
    char letra = 0;
    if (c.Classe) {
        np = ArredondarABNT((100 - c.Classe->PercDesconto * c.Classe->PercDescontoProduto / 100) / 100 * pu);
        letra = '1';
    }
    // The surcharge applies only when both its percent and the last cost are positive: a cost of 8
    // at 25% gives 8*25/100 + 8 = 10.
    if (c.Acrescimo && c.Acrescimo->PercAcrescimo > 0 && c.Acrescimo->UltimoCusto > 0) {
        np = ArredondarABNT(c.Acrescimo->UltimoCusto * c.Acrescimo->PercAcrescimo / 100 +
                            c.Acrescimo->UltimoCusto);
        letra = '2';
    }
    if (c.PrecoDepartamento) {
        np = ArredondarABNT(*c.PrecoDepartamento);
        letra = '3';
    }
    if (c.PrecoDiferenciado) {
        np = ArredondarABNT(*c.PrecoDiferenciado);
        letra = '4';
    }
    if (pu * 0.01 > np) return std::nullopt;  // a price below a hundredth of the line's is refused
    // When no condition is found, letra stays 0 and nothing is returned. Otherwise the difference
    // is the unit difference times the quantity, e.g. (10 - 9.5) * 2 = 1.0.
    if (letra == 0) return std::nullopt;
    return TPrecoCliente{np, letra, ArredondarABNT((pu - np) * q)};
}

double DescontoCliente(db::Conexao& Banco, const std::string& id_pedido, std::int64_t cod_cli) {
    // A client code of 0 or less writes nothing and sums 0.
    if (cod_cli <= 0) return 0;
    try {
        double soma = 0;
        const db::Result linhas = Banco.query(sql::carrinho::AuxCarrinhoItens, db::Params{{"p1", id_pedido}});
        for (std::size_t i = 0; i < linhas.rowCount(); ++i) {
            const double pu = RealDe(linhas.at(i, "vlr_preco_unit"));
            const double q = RealDe(linhas.at(i, "qtde"));
            const TCondicoesCliente condicoes =
                CondicoesCliente(Banco, cod_cli, linhas.at(i, "cod_prod"), pu);
            const std::optional<TPrecoCliente> preco = PrecoCliente(pu, q, condicoes);
            // Lines without a client price keep the discount they already had.
            if (!preco) continue;
            GravarDesconto(Banco, id_pedido, linhas.at(i, "item"), preco->Diferenca,
                           std::string(1, preco->Letra));
            soma += preco->Diferenca;
        }
        return soma;
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroDescontoCliente + std::string(e.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// External promotions relay

bool UsarCodigoBarras(const std::string& CodigoBarras, std::int64_t cod_prod) {
    // Only lengths 8, 12, 13 and 14 qualify. An 8-digit code starting with 0 is used at once, and
    // a code starting with 789 never is. A 13-digit code with 000 at positions 3 to 5 is rejected
    // when positions 6 to 11 read as the product code, e.g. "2000000012345" with product 1234.
    // Every other code is used.
    const std::size_t n = CodigoBarras.size();
    if (n != 8 && n != 12 && n != 13 && n != 14) return false;
    if (n == 8 && CodigoBarras.front() == '0') return true;
    if (CodigoBarras.compare(0, 3, "789") == 0) return false;
    if (n == 13 && CodigoBarras.compare(3, 3, "000") == 0) {
        const std::string_view produto = std::string_view(CodigoBarras).substr(6, 6);
        std::int64_t valor = 0;
        const auto [fim, erro] = std::from_chars(produto.data(), produto.data() + produto.size(), valor);
        if (erro == std::errc() && fim == produto.data() + produto.size() && valor == cod_prod) return false;
    }
    return true;
}

// Category, subcategory and product name are fixed texts; price and quantity are sent as text
// through TextoNumero. A non-array cart sends an empty item list.
TJSONValor CorpoPromocoesExternas(const std::string& cpf, const TJSONValor& jaReq) {
    TJSONValor itens = TJSONValor::array();
    if (jaReq.is_array()) {
        for (const TJSONValor& linha : jaReq) {
            TJSONValor item = TJSONValor::object();
            item["category"] = "departamento";
            item["subcategory"] = "subdepartamento";
            item["product_name"] = "produto";
            item["unit_value"] = TextoNumero(JSONGetValorCI(linha, "vlr_preco_unit"));
            item["quantity"] = TextoNumero(JSONGetValorCI(linha, "qtde"));
            item["code"] = CodigoLinha(linha);
            itens.push_back(std::move(item));
        }
    }
    TJSONValor corpo = TJSONValor::object();
    // Only the letters and digits of the CPF are sent: "123.456.789-09" becomes "12345678909".
    corpo["registration"] = SomenteAlfanumericos(cpf);
    corpo["items"] = std::move(itens);
    return corpo;
}

std::vector<TDescontoExterno> DescontosExternos(const TJSONValor& Resposta) {
    // The first element must be an object holding "response"; both failures quote the relay's
    // reason from TRestPadrao::MotivoResposta.
    if (!Resposta.is_array() || Resposta.empty() || !Resposta.front().is_object()) {
        throw std::runtime_error("resposta sem objeto: " + TRestPadrao::MotivoResposta(Resposta));
    }
    if (JSONGetValorCI(Resposta.front(), "response") == nullptr) {
        throw std::runtime_error("resposta sem \"response\": " + TRestPadrao::MotivoResposta(Resposta));
    }
    // The path response, discounts, products must hold two objects and then an array, each looked
    // up without case.
    const TJSONValor& produtos =
        Membro(Membro(Membro(Resposta.front(), "response", false), "discounts", false), "products", true);
    std::vector<TDescontoExterno> descontos;
    for (const TJSONValor& produto : produtos) {
        if (!produto.is_object()) throw std::runtime_error("produto que não é um objeto JSON");
        TDescontoExterno d;
        d.Codigo = JSONValorTexto(JSONGetValorCI(produto, "code"));
        const double valor = NumeroResposta(produto, "discount_value");
        const double item = NumeroResposta(produto, "discount_item");
        const double quantidade = NumeroResposta(produto, "quantity");
        d.DescontoUnitario = ArredondarABNT(item);
        // Units of the promotion: the quantity over the units the discount covers; none when
        // either discount is 0.
        if (item != 0 && valor != 0) {
            // For example, discount_value 6, discount_item 2 and quantity 6 give 6 / (6 / 2) = 2
            // units; a non-finite result leaves QtdePromo unset.
            const double qtde = quantidade / (valor / item);
            if (std::isfinite(qtde)) d.QtdePromo = qtde;
        }
        descontos.push_back(std::move(d));
    }
    return descontos;
}

bool ConsultarPromocoesExternas(TDMCarrinhoPedidos& Modulo, const std::string& cpf, const TJSONValor& jaReq) {
    // Uses the process's REST module; the overload below accepts any TRestPadrao.
    return ConsultarPromocoesExternas(Modulo, cpf, jaReq, *ModuloREST());
}

bool ConsultarPromocoesExternas(TDMCarrinhoPedidos& Modulo, const std::string& cpf, const TJSONValor& jaReq,
                                TRestPadrao& Rest) {
    try {
        std::string id_pedido;
        std::map<std::string, std::string> enviados;  // code sent -> the line's product code
        if (jaReq.is_array()) {
            for (const TJSONValor& linha : jaReq) {
                // Each line overwrites the order id in turn, so the last line's id_pedido is the
                // one written; emplace keeps the first product for a code sent twice.
                id_pedido = JSONValorTexto(JSONGetValorCI(linha, "id_pedido"));
                enviados.emplace(CodigoLinha(linha), JSONValorTexto(JSONGetValorCI(linha, "cod_prod")));
            }
        }
        const TJSONValor corpo = CorpoPromocoesExternas(cpf, jaReq);
        const auto config = LerConfig();
        const TConfigPromocoes& promocoes = config->ConfigPromocoes;
        // A blank ServerURL falls back to kEnderecoPromocoesExternasPadrao; user, password and
        // wait time come from the same configuration.
        const std::string endereco =
            promocoes.ServerURL.empty() ? std::string(kEnderecoPromocoesExternasPadrao) : promocoes.ServerURL;
        const TJSONValor resposta =
            Rest.ExecutaComandoRest(endereco, kMetodoPromocoesExternas, corpo, promocoes.Usuario,
                                    promocoes.Senha, kEsperaPromocoesExternas);
        // The answer is logged at level 1 before it is parsed, so a malformed answer is still on
        // record.
        GravaLog("Consulta Dunmaris (S02): " + TRestPadrao::CitarResposta(resposta), 1);
        const std::vector<TDescontoExterno> descontos = DescontosExternos(resposta);

        const std::shared_ptr<db::Conexao> banco = Modulo.Conexao().Banco();
        // All external discounts commit together; a raise in any write skips the commit and lands
        // in the handler below.
        db::Transaction transacao(*banco);
        for (const TDescontoExterno& d : descontos) {
            const std::optional<std::int64_t> produto = ProdutoDoCodigo(enviados, d.Codigo);
            if (!produto) continue;  // a code that names no product matches no line
            banco->execute(instrucoes::GravarDescontoExterno,
                           db::Params{{"desconto_unit", d.DescontoUnitario},
                                      {"flg_tipo", "C"},
                                      {"qtde_promo", d.QtdePromo},
                                      {"id_pedido", id_pedido},
                                      {"cod_prod", *produto}});
        }
        transacao.commit();
        return true;
    } catch (const std::exception& e) {
        // Every failure, from building the body to the last write, is logged at level 0 and
        // reported as false rather than raised.
        GravaLog(kErroPromocoesExternas + std::string(e.what()), 0);
        return false;
    }
}

}  // namespace vorn
