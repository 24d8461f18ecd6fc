// Cancelling and settling tabs: CancelarComanda, BaixarComanda.
#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/ComandosJSON.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "platform/db/Conexao.h"
#include "platform/sys/Encoding.h"
#include "sql/Comandas.h"
#include "tabs/unFuncComandas.h"

namespace vorn {

namespace cmd = sql::comandas;

namespace {

// One request of the array. autonum, documento and num_comanda are row keys, read as whole numbers;
// cod_fun_canc and cod_vnd_nota as integers (not a number: 0).
struct TPedidoComanda {
    int Autonum = 0;
    int Documento = 0;
    int NumComanda = 0;
    int CodFunCanc = 0;
    int CodVndNota = 0;
};

[[noreturn]] void RecusarPedidos(const std::string& Motivo) {
    throw std::invalid_argument("Requisição inválida: " + Motivo);
}

// A row key of request `Posicao` (key names in any case, each at most once): missing, null or an
// empty text is 0; anything else must be a whole number.
int ChavePedido(const TJSONValor& Objeto, const char* Nome, std::size_t Posicao) {
    const TJSONValor* achado = nullptr;
    for (const auto& [nome, valor] : Objeto.items()) {
        if (!sys::EqualsIgnoreCaseAscii(nome, Nome)) continue;
        if (achado != nullptr)
            RecusarPedidos(fmt::format("{} informado mais de uma vez no pedido {}.", Nome, Posicao));
        achado = &valor;
    }
    if (ChaveVazia(achado)) return 0;
    const std::optional<int> numero = ChaveComandaInteira(*achado);
    if (!numero) RecusarPedidos(MensagemChaveInvalida(Nome, fmt::format("no pedido {}", Posicao), *achado));
    return *numero;
}

std::vector<TPedidoComanda> LerPedidos(const TJSONValor& jaReq) {
    if (!jaReq.is_array()) RecusarPedidos("esperada uma lista de objetos.");
    std::vector<TPedidoComanda> pedidos;
    for (const auto& objeto : jaReq) {
        if (!objeto.is_object()) RecusarPedidos("a lista tem um elemento que não é um objeto.");
        const std::size_t posicao = pedidos.size() + 1;
        for (const auto& par : objeto.items()) {
            if (!IdentificadorValido(par.key())) {
                RecusarPedidos(fmt::format("nome de chave inválido no pedido {}: {}", posicao,
                                           TrechoCliente(par.key())));
            }
        }
        const auto inteiro = [&](const char* nome) { return JSONValorInteiro(JSONGetValorCI(objeto, nome)); };
        pedidos.push_back({ChavePedido(objeto, "autonum", posicao), ChavePedido(objeto, "documento", posicao),
                           ChavePedido(objeto, "num_comanda", posicao), inteiro("cod_fun_canc"),
                           inteiro("cod_vnd_nota")});
    }
    return pedidos;
}

// A positive code, or null (the statement then keeps the column as it is).
db::Value SePositivo(int Valor) {
    return Valor > 0 ? db::Value(Valor) : db::Value();
}

// The requests of one call, carried out in one transaction: the first failure answers its error
// text (which names the request's item or document, so it is the worker's own reply and not a row
// prefix) and undoes the requests before it; a blocked tab raises EComandaBloqueada and undoes them.
// The log lines of the requests are written once the call is committed.
class TLotePedidos {
  public:
    explicit TLotePedidos(TConexaoBanco& Conexao)
        : conexao_(Conexao), banco_(Conexao.Banco()), transacao_(*banco_) {}

    // Raises EComandaBloqueada when the tab the request names, or the tab of the item or document it
    // changes, is blocked.
    void RecusarBloqueada(const TPedidoComanda& Pedido) {
        TComandasTocadas tocadas(conexao_);
        tocadas.Numero(Pedido.NumComanda);
        if (Pedido.Autonum > 0) {
            tocadas.Item(Pedido.Autonum);
        } else if (Pedido.Documento > 0) {
            tocadas.Documento(Pedido.Documento);
        }
        tocadas.RecusarBloqueadas();
    }

    // Runs the request's statements, then `Conferir` (which raises when the change did not take).
    // A failure is logged and answered as `Erro` + message (a database error as
    // "Erro ao executar comando! " + message); nullopt when the request went through, and then
    // `Feito` is logged once the call is committed.
    std::optional<std::string> Executar(const std::string& Erro,
                                        std::initializer_list<std::string_view> Textos,
                                        const db::Params& Parametros, const std::function<void()>& Conferir,
                                        std::string Feito) {
        try {
            try {
                for (const auto texto : Textos) banco_->execute(texto, Parametros);
            } catch (const std::exception& e) {
                throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
            }
            if (Conferir) Conferir();
        } catch (const std::exception& e) {
            return RegistrarErro(Erro, e.what());
        }
        feitos_.push_back(std::move(Feito));
        return std::nullopt;
    }

    // Commits; none (the row answers kGravado) when a request was carried out, "" when every one
    // was skipped.
    TRespostaPropria Confirmar() {
        transacao_.commit();
        for (const auto& linha : feitos_) GravaLog(linha, 1);
        return feitos_.empty() ? TRespostaPropria(std::string()) : std::nullopt;
    }

  private:
    TConexaoBanco& conexao_;
    const std::shared_ptr<db::Conexao> banco_;
    db::Transaction transacao_;
    std::vector<std::string> feitos_;
};

}  // namespace

TRespostaPropria trabalho::CancelarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    const std::vector<TPedidoComanda> pedidos = LerPedidos(jaReq);
    TLotePedidos lote(Conexao);
    for (const TPedidoComanda& pedido : pedidos) {
        lote.RecusarBloqueada(pedido);
        const db::Value funcionario = SePositivo(pedido.CodFunCanc);
        std::optional<std::string> erro;
        if (pedido.Autonum > 0) {
            erro =
                lote.Executar(fmt::format("Erro ao cancelar item {}: ", pedido.Autonum), {cmd::CancelarItem},
                              {{"autonum", pedido.Autonum}, {"cod_fun_canc", funcionario}}, {},
                              fmt::format("Item cancelado (autonum): {}", pedido.Autonum));
        } else if (pedido.Documento > 0) {
            erro = lote.Executar(fmt::format("Erro ao cancelar documento {}: ", pedido.Documento),
                                 {cmd::CancelarDocumento, cmd::CancelarItensDocumento},
                                 {{"documento", pedido.Documento}, {"cod_fun_canc", funcionario}}, {},
                                 fmt::format("Comanda cancelada (doc): {}", pedido.Documento));
        }
        if (erro) return erro;
    }
    return lote.Confirmar();
}

TRespostaPropria trabalho::BaixarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    const std::vector<TPedidoComanda> pedidos = LerPedidos(jaReq);
    GravaLog("Baixando: " + jaReq.dump(), 1);
    TLotePedidos lote(Conexao);
    for (const TPedidoComanda& pedido : pedidos) {
        lote.RecusarBloqueada(pedido);
        std::optional<std::string> erro;
        if (pedido.Autonum > 0) {
            const auto conferir = [&] {
                if (!Conexao.Consultar(cmd::ItemAberto, {{"autonum", pedido.Autonum}}).empty()) {
                    throw std::runtime_error(fmt::format("O item {}não foi baixado.", pedido.Autonum));
                }
            };
            erro = lote.Executar(fmt::format("Erro ao baixar item {}: ", pedido.Autonum), {cmd::BaixarItem},
                                 {{"autonum", pedido.Autonum}}, conferir,
                                 fmt::format("Item baixado (autonum): {}", pedido.Autonum));
        } else if (pedido.Documento > 0) {
            const auto conferir = [&] {
                if (!Conexao.Consultar(cmd::DocumentoAberto, {{"documento", pedido.Documento}}).empty()) {
                    throw std::runtime_error(fmt::format("O documento {}não foi baixado.", pedido.Documento));
                }
            };
            erro = lote.Executar(fmt::format("Erro ao baixar documento {}: ", pedido.Documento),
                                 {cmd::BaixarDocumento, cmd::BaixarItensDocumento},
                                 {{"documento", pedido.Documento}, {"cupom", SePositivo(pedido.CodVndNota)}},
                                 conferir, fmt::format("Comanda baixada (doc): {}", pedido.Documento));
        }
        if (erro) return erro;
    }
    return lote.Confirmar();
}

}  // namespace vorn
