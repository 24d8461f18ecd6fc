#include "facades/unFacadeGestorPedidosDelivery.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesGestorPedidosDelivery() {
    return {
        operacoes::LoginFunc(),                    // 2
        operacoes::GetMarketplacePedidos(),        // 3
        operacoes::GetMarketplacePedidosItens(),   // 4
        operacoes::PostMarketplacePedidos(),       // 5
        operacoes::PostMarketplacePedidosItens(),  // 6
    };
}

TDefinicaoClasseServidor DefinicaoGestorPedidosDelivery() {
    return DefinirClasseCliente(NomeClasseGestorPedidosDelivery, OperacoesGestorPedidosDelivery());
}

}  // namespace vorn
