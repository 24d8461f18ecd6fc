/*
 * Builds the delivery order manager's class entirely from rows shared through unOperacoesComuns.h,
 * in method-table order, with the printing-control read bound to the marketplace origin.
 */
#include "facades/unFacadeGestorPedidosDelivery.h"

#include "facades/unOperacoesComuns.h"
#include "printrequests/unSolicitacaoImpressao.h"

namespace vorn {

std::vector<TOperacao> OperacoesGestorPedidosDelivery() {
    // Numbering starts at 2 because DefinirClasseCliente places ResetarConexoes first.
    return {
        operacoes::LoginFunc(),                         // 2
        operacoes::GetMarketplacePedidos(),             // 3
        operacoes::GetMarketplacePedidosItens(),        // 4
        operacoes::PostMarketplacePedidos(),            // 5
        operacoes::PostMarketplacePedidosItens(),       // 6
        operacoes::ImprimePedidoMarketplace(),          // 7
        operacoes::ImprimeCozinhaMarketplace(),         // 8
        operacoes::GetImpressoras(),                    // 9
        operacoes::GetImpressorasWindows(),             // 10
        operacoes::GetImpControle(kOrigemMarketplace),  // 11
    };
}

TDefinicaoClasseServidor DefinicaoGestorPedidosDelivery() {
    // No factory is passed, so each session gets a plain TFacadeCliente of this name.
    return DefinirClasseCliente(NomeClasseGestorPedidosDelivery, OperacoesGestorPedidosDelivery());
}

}  // namespace vorn
