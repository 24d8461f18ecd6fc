#include "facades/unOperacoesComuns.h"

#include "orders/carrinho/Pedidos.h"
#include "orders/carrinho/Recepcao.h"
#include "orders/carrinho/Vendas.h"
#include "orders/unFuncComandas.h"

namespace vorn::operacoes {

TOperacao ReceberPedido() {
    return EscritaCarrinho("func_ReceberPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::ReceberPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio);
}

TOperacao LoginFunc() {
    return LeituraPool("func_LoginFunc", {{"banco", kTexto}, {"joReq", kJSON}},
                       [](TConexaoBanco& c, const TArgumentos& a) { return vorn::LoginFunc(c, a.JSON(1)); })
        .SemConexaoResponde(std::nullopt);
}

TOperacao MostrarComandasAbertas() {
    return LeituraPool(
        "func_MostrarComandasAbertas", {{"banco", kTexto}, {"filtro", kTexto}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::MostrarComandasAbertas(c, a.Texto(1)); });
}

TOperacao MostrarComandasItens() {
    return LeituraPool(
        "func_MostrarComandasItens", {{"banco", kTexto}, {"filtro", kTexto}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::MostrarComandasItens(c, a.Texto(1)); });
}

TOperacao MostrarComandasBloqueadas() {
    return LeituraPool(
        "func_MostrarComandasBloqueadas", {{"banco", kTexto}},
        [](TConexaoBanco& c, const TArgumentos&) { return vorn::MostrarComandasBloqueadas(c); });
}

TOperacao ConsultarComanda() {
    return LeituraPool("func_ConsultarComanda", {{"banco", kTexto}, {"numero", kTexto}, {"campo", kTexto}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return vorn::ConsultarComanda(c, a.Texto(1), a.Texto(2));
                       });
}

TOperacao InserirComanda() {
    return EscritaPool(
        "func_InserirComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::InserirComanda(c, a.JSON(1)); });
}

TOperacao CancelarComanda() {
    return EscritaPool(
        "func_CancelarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::CancelarComanda(c, a.JSON(1)); });
}

TOperacao BaixarComanda() {
    return EscritaPool(
        "func_BaixarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::BaixarComanda(c, a.JSON(1)); });
}

TOperacao AtualizarComanda() {
    return EscritaPool(
        "func_AtualizarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::AtualizarComanda(c, a.JSON(1)); });
}

TOperacao AcrescimoComanda() {
    return EscritaPool(
        "func_AcrescimoComanda", {{"banco", kTexto}, {"joReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::AcrescimoComanda(c, a.JSON(1)); });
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
