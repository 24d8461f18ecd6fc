#include "facades/unOperacoesComuns.h"

#include "orders/carrinho/Pedidos.h"
#include "orders/carrinho/Recepcao.h"
#include "orders/carrinho/Vendas.h"

namespace vorn::operacoes {

TOperacao ReceberPedido() {
    return EscritaCarrinho("func_ReceberPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::ReceberPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio);
}

TOperacao CancelarPedido() {
    return EscritaCarrinho("func_CancelarPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::CancelarPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio);
}

TOperacao AtualizarPedido() {
    return EscritaCarrinho("func_AtualizarPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::AtualizarPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio);
}

TOperacao ConsultarPedido() {
    return LeituraCarrinho("func_ConsultarPedido", {{"banco", kTexto}, {"filtro", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::ConsultarPedido(m, a.Texto(0), a.Texto(1));
                           });
}

TOperacao ConsultarPedidoXML() {
    return LeituraCarrinhoTexto("func_ConsultarPedidoXML",
                                {{"banco", kTexto}, {"filtro", kTexto}, {"tipo", kTexto}},
                                [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                                    return vorn::ConsultarPedidoXML(m, a.Texto(0), a.Texto(1), a.Texto(2));
                                });
}

TOperacao CancelarVenda() {
    return EscritaCarrinho("func_CancelarVenda", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::CancelarVenda(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio);
}

}  // namespace vorn::operacoes
