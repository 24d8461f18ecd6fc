#include "facades/unOperacoesComuns.h"

#include "orders/carrinho/Recepcao.h"

namespace vorn::operacoes {

TOperacao ReceberPedido() {
    return EscritaCarrinho("func_ReceberPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::ReceberPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio);
}

}  // namespace vorn::operacoes
