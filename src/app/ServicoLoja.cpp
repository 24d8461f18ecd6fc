#include "app/ServicoLoja.h"

#include "core/unServerComandas.h"
#include "facades/unFacadePelto.h"
#include "orders/unDMCarrinhoPedidos_Server.h"

namespace vorn {

TPassosServico PassosServicoLoja() {
    TPassosServico passos;
    passos.EsquemaCarrinho = [] {
        TDMCarrinhoPedidos carrinho;
        carrinho.VerificarEstruturaCarrinho();
    };
    return passos;
}

void RegistrarClassesLoja(TServerComandas& Servidor) {
    RegistrarPelto(Servidor);
}

}  // namespace vorn
