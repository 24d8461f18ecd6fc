#include "app/ServicoLoja.h"

#include "core/unDMConexao.h"
#include "core/unServerComandas.h"
#include "facades/unFacadePelto.h"
#include "orders/unDMCarrinhoPedidos_Server.h"
#include "turnstile/unDMCatraca.h"
#include "turnstile/unFacadeKelda.h"
#include "turnstile/unFacadeRavex.h"

namespace vorn {

TPassosServico PassosServicoLoja() {
    TPassosServico passos;
    passos.Modulos.push_back(ModuloPublicado<TDMCatraca>(OpcoesCatracaIni()));
    passos.Catraca = [] {
        const auto catraca = LerCatraca();
        const auto conexao = LerConexao();
        if (catraca && conexao) catraca->IniciarCatraca(conexao->FDConexaoTerminal);
    };
    passos.EsquemaCarrinho = [] {
        TDMCarrinhoPedidos carrinho;
        carrinho.VerificarEstruturaCarrinho();
    };
    return passos;
}

void RegistrarClassesLoja(TServerComandas& Servidor) {
    RegistrarKelda(Servidor);
    RegistrarPelto(Servidor);
    RegistrarRavex(Servidor);
}

}  // namespace vorn
