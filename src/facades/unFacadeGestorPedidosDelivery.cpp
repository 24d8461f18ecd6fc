#include "facades/unFacadeGestorPedidosDelivery.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesGestorPedidosDelivery() {
    return {
        operacoes::LoginFunc(),  // 2
    };
}

TDefinicaoClasseServidor DefinicaoGestorPedidosDelivery() {
    return DefinirClasseCliente(NomeClasseGestorPedidosDelivery, OperacoesGestorPedidosDelivery());
}

}  // namespace vorn
