/*
 * Builds the store service's table of steps and registers its server classes. PassosServicoLoja
 * adds the published printing and turnstile modules to `Modulos` and fills the step slots with
 * lambdas. Each lambda looks up its modules through LerImpressao, LerConexao, LerCatraca or
 * ModuloREST every time it runs, and returns quietly when one of them is missing. Because nothing
 * is captured from the call that builds the table, a step can run before or after the others.
 * RegistrarClassesLoja only hands definitions to the container; the steps themselves do not touch
 * it.
 */
#include "app/ServicoLoja.h"

#include "cart/Recepcao.h"
#include "cart/unDMCarrinhoPedidos_Server.h"
#include "cloud/unDMRest.h"
#include "connections/unDMConexao.h"
#include "core/unConfig.h"
#include "facades/unFacadeGestorPedidosDelivery.h"
#include "facades/unFacadePelto.h"
#include "facades/unFacadePeltoCardapio.h"
#include "facades/unFacadePeltoFood.h"
#include "facades/unFacadePeltoKDS.h"
#include "facades/unFacadePeltoPreTouch.h"
#include "facades/unFacadePreAtend.h"
#include "menus/unCardapioWeb.h"
#include "menus/unFuncoesMontagemCardapio_Server.h"
#include "printing/unDMImpressao.h"
#include "server/unServerComandas.h"
#include "tabs/LeituraImpressao.h"
#include "turnstile/unDMCatraca.h"
#include "turnstile/unFacadeKelda.h"
#include "turnstile/unFacadeRavex.h"

namespace vorn {

TPassosServico PassosServicoLoja(const std::string& ArquivoIni) {
    TPassosServico passos;
    passos.Modulos.push_back(ModuloPublicado<TDMImpressao>());
    // The printer-list reader captures the local `conexao` by reference, so it may only be called
    // while this step is running. It reads from the matrix connection.
    passos.Impressao = [] {
        const auto impressao = LerImpressao();
        const auto conexao = LerConexao();
        // With no printing module or no connection, printing is left unstarted for this run of the
        // step.
        if (!impressao || !conexao) return;
        impressao->IniciarImpressao(LerConfig()->Imp,
                                    [&] { return LerConfiguracoesImpressoras(conexao->FDConexaoMatriz); });
    };
    // Copies four printing values into `externos`. When the printing module is absent, the fields
    // keep whatever the caller already had in them.
    passos.ValoresImpressao = [](TValoresExternosConfig& externos) {
        const auto impressao = LerImpressao();
        if (!impressao) return;
        externos.PathPDF = impressao->PathPDF();
        externos.PathImp = impressao->PathImp();
        externos.ImpressoraPadrao = impressao->ImpressoraPadrao();
        externos.FilaCount = impressao->EstadoFila().FilaCount;
    };
    // The turnstile module takes its options from the service's ini file.
    passos.Modulos.push_back(ModuloPublicado<TDMCatraca>(OpcoesCatracaIni(ArquivoIni)));
    passos.Catraca = [] {
        const auto catraca = LerCatraca();
        const auto conexao = LerConexao();
        if (catraca && conexao) catraca->IniciarCatraca(conexao->FDConexaoTerminal);
    };
    // The cart schema, then the software house of production CF-e on the databases it reached.
    passos.EsquemaCarrinho = [] {
        // A local cart module exists only for the schema check. The CF-e notice then gets the
        // addresses of both connections, the matrix and the terminal.
        TDMCarrinhoPedidos carrinho;
        carrinho.VerificarEstruturaCarrinho();
        if (const auto conexao = LerConexao()) {
            AvisarSoftwareHouseCFe({&conexao->FDConexaoMatriz, &conexao->FDConexaoTerminal});
        }
    };
    // The cloud menu orders cycle: a pooled connection of the terminal database, given back at the end.
    passos.BuscarPedidosCardapioWeb = [] {
        // When the web menu is turned off, the cycle returns before any pooled connection is
        // taken.
        if (!LerConfig()->Cardapio.Ativo) return;
        const auto conexao = LerConexao();
        const auto rest = ModuloREST();
        if (!conexao || !rest) return;
        // The lease uses an empty key and database "T". When the pool gives nothing, this round is
        // skipped.
        TConexaoPool lease(*conexao, "", "T");
        if (lease) BuscarPedidosCardapioWeb(*lease, *rest);
    };
    // The menu-assembly cycle: a pooled connection under the cycle's key, given back at the end.
    passos.BaixarMontagemCardapioWeb = [](const std::string& Banco, const std::string& Completo,
                                          const std::string& Chave) {
        const auto conexao = LerConexao();
        const auto rest = ModuloREST();
        if (!conexao || !rest) return;
        // Unlike the orders cycle, the key and the database come from the caller of the cycle.
        TConexaoPool lease(*conexao, Chave, Banco);
        if (lease) BaixarMontagemCardapioWeb(*lease, *rest, Completo);
    };
    return passos;
}

// Pelto, Kelda and Ravex register themselves through the server. The other classes are passed in
// as ready definitions.
void RegistrarClassesLoja(TServerComandas& Servidor) {
    Servidor.DefinirClasse(DefinicaoPreAtend());
    RegistrarPelto(Servidor);
    Servidor.DefinirClasse(DefinicaoPeltoFood());
    Servidor.DefinirClasse(DefinicaoPeltoCardapio());
    Servidor.DefinirClasse(DefinicaoPeltoPreTouch());
    Servidor.DefinirClasse(DefinicaoGestorPedidosDelivery());
    Servidor.DefinirClasse(DefinicaoPeltoKDS());
    RegistrarKelda(Servidor);
    RegistrarRavex(Servidor);
}

}  // namespace vorn
