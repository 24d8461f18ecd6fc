#include "app/ServicoLoja.h"

#include "core/unServerComandas.h"
#include "facades/unFacadeGestorPedidosDelivery.h"
#include "facades/unFacadePelto.h"
#include "facades/unFacadePeltoCardapio.h"
#include "facades/unFacadePeltoFood.h"
#include "facades/unFacadePeltoKDS.h"
#include "facades/unFacadePeltoPreTouch.h"
#include "facades/unFacadePreAtend.h"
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
    Servidor.DefinirClasse(DefinicaoPreAtend());
    RegistrarPelto(Servidor);
    Servidor.DefinirClasse(DefinicaoPeltoFood());
    Servidor.DefinirClasse(DefinicaoPeltoCardapio());
    Servidor.DefinirClasse(DefinicaoPeltoPreTouch());
    Servidor.DefinirClasse(DefinicaoGestorPedidosDelivery());
    Servidor.DefinirClasse(DefinicaoPeltoKDS());
}

}  // namespace vorn
