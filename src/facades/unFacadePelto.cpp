#include "facades/unFacadePelto.h"

#include <utility>

#include "facades/unOperacoesComuns.h"
#include "orders/carrinho/Relatorios.h"
#include "orders/carrinho/Vendas.h"

namespace vorn {

TPelto::TPelto(TServerPadrao& Servidor, TFabricaModulo FabricaModulo)
    : TFacadeCliente(Servidor, NomeClassePelto, std::move(FabricaModulo)) {}

std::vector<TOperacao> OperacoesPelto() {
    return {
        operacoes::LoginFunc(),               // 3
        operacoes::MostrarComandasAbertas(),  // 9
        operacoes::MostrarComandasItens(),    // 10
        operacoes::ConsultarComanda(),        // 11
        operacoes::InserirComanda(),          // 12
        operacoes::CancelarComanda(),         // 13
        operacoes::BaixarComanda(),           // 14
        operacoes::AtualizarComanda(),        // 15
        operacoes::ReceberPedido().ComCredenciais("CHK_CAIXA"),
        operacoes::CancelarPedido().ComCredenciais("CHK_EXCLUIR_NOTA"),                   // 17
        operacoes::AtualizarPedido(),                                                     // 18
        operacoes::ConsultarPedido(),                                                     // 19
        operacoes::ConsultarPedidoXML(),                                                  // 20
        operacoes::CancelarVenda().ComCredenciais("CHK_EXCLUIR_NOTA"),                    // 21
        EscritaCarrinho("func_InserirSaidaCaixa", {{"banco", kTexto}, {"jaReq", kJSON}},  // 22
                        [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                            return InserirSaidaCaixa(m, a.Texto(0), a.JSON(1));
                        })
            .ComCredenciais("CHK_SANGRIAS"),
        // The reports take the employee who asks (the query's cod_fun) as their cod_func.
        LeituraCarrinhoTexto("func_RetornaResumoDeVendas", {{"banco", kTexto}, {"joReq", kJSON}},  // 23
                             [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                                 return RetornaResumoDeVendas(m, a.Texto(0), a.Consulta("cod_fun"),
                                                              a.JSON(1));
                             })
            .ComCredenciais("CHK_FISCAL"),
        LeituraCarrinhoTexto(
            "func_RetornaPreFechamentoSintetico", {{"banco", kTexto}, {"joReq", kJSON}},  // 24
            [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                return RetornaPreFechamentoSintetico(m, a.Texto(0), a.Consulta("cod_fun"), a.JSON(1));
            })
            .ComCredenciais("CHK_VENDAS"),
        LeituraCarrinhoTexto(
            "func_RetornaPreFechamentoAnalitico", {{"banco", kTexto}, {"joReq", kJSON}},  // 25
            [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                return RetornaPreFechamentoAnalitico(m, a.Texto(0), a.Consulta("cod_fun"), a.JSON(1));
            })
            .ComCredenciais("CHK_VENDAS"),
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
