#include "facades/unFacadePelto.h"

#include <utility>

#include "facades/unOperacoesComuns.h"
#include "orders/carrinho/ClienteTransacoes.h"
#include "orders/carrinho/Marketplace.h"

namespace vorn {

TPelto::TPelto(TServerPadrao& Servidor, TFabricaModulo FabricaModulo)
    : TFacadeCliente(Servidor, NomeClassePelto, std::move(FabricaModulo)) {}

namespace {

// The rows of this class alone.
namespace linha {

TOperacao VerificaCliente() {
    return LeituraCarrinho("func_VerificaCliente",
                           {{"banco", kTexto}, {"cliente", kTexto}, {"chk_saldo", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::VerificaCliente(m, a.Texto(0), a.Texto(1), a.Texto(2));
                           });
}

TOperacao GetTransacao() {
    return LeituraCarrinho("func_GetTransacao", {{"banco", kTexto}, {"tipo", kTexto}, {"numero", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return BuscarTransacao(m, a.Texto(0), a.Texto(1), a.Texto(2));
                           });
}

TOperacao GetDeviceToken() {
    return LeituraTabela("func_GetDeviceToken", "device_token");
}

TOperacao PostVndItemCancel() {
    return EscritaCarrinho("func_PostVndItemCancel", {{"banco", kTexto}, {"jaReq", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::PostVndItemCancel(m, a.Texto(0), a.JSON(1));
                           });
}

}  // namespace linha

}  // namespace

std::vector<TOperacao> OperacoesPelto() {
    return {
        operacoes::GetNFeTerminal(),          // 2
        operacoes::LoginFunc(),               // 3
        operacoes::MostrarComandasAbertas(),  // 9
        operacoes::MostrarComandasItens(),    // 10
        operacoes::ConsultarComanda(),        // 11
        operacoes::InserirComanda(),          // 12
        operacoes::CancelarComanda(),         // 13
        operacoes::BaixarComanda(),           // 14
        operacoes::AtualizarComanda(),        // 15
        operacoes::ReceberPedido().ComCredenciais("CHK_CAIXA"),
        linha::VerificaCliente(),       // 26
        operacoes::PostCmdTransacao(),  // 27
        operacoes::PostTefTransacao(),  // 28
        linha::GetTransacao(),          // 29
        operacoes::GetConfiguracao(),   // 31
        operacoes::GetClientes(),       // 32
        operacoes::GetLoja(),           // 33
        operacoes::GetEnroll(),         // 34
        operacoes::GetTefBandeiras(),   // 35
        linha::GetDeviceToken(),        // 36
        operacoes::GetProdutoTara(),    // 37
        operacoes::GerarNFeTerminal(),  // 40
        linha::PostVndItemCancel(),     // 41
    };
}

TDefinicaoClasseServidor DefinicaoPelto(TFacadeCliente::TFabricaModulo FabricaModulo) {
    return DefinirClasseCliente(NomeClassePelto, OperacoesPelto(), [FabricaModulo](TServerPadrao& s) {
        return std::make_unique<TPelto>(s, FabricaModulo);
    });
}

void RegistrarPelto(TServerComandas& Servidor) {
    Servidor.DefinirClasse(DefinicaoPelto());
}

}  // namespace vorn
