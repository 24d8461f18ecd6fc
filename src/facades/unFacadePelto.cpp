#include "facades/unFacadePelto.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "facades/unOperacoesComuns.h"
#include "orders/carrinho/Promocoes.h"
#include "orders/carrinho/Relatorios.h"
#include "orders/carrinho/Vendas.h"
#include "orders/unFuncComandasPromocao.h"

namespace vorn {

namespace {

// The client code of the query parameter `cod_cli`: 0 when absent or not an integer.
std::int64_t CodigoCliente(const std::string& texto) {
    std::int32_t valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return erro == std::errc() && fim == texto.data() + texto.size() ? valor : 0;
}

}  // namespace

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
        // 30
        LeituraCarrinho("func_CarrinhoPromocao", {{"banco", kTexto}, {"id_pedido", kTexto}, {"jaReq", kJSON}},
                        [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                            return CarrinhoPromocao(m, a.Texto(0), a.Texto(1),
                                                    CodigoCliente(a.Consulta("cod_cli")), a.Consulta("cpf"),
                                                    a.JSON(2));
                        }),
        // 42
        LeituraPool("func_GetPromocaoComanda",
                    {{"banco", kTexto}, {"documento", kTexto}, {"flg_prom", kTexto}},
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        return GetPromocaoComanda(c, a.Texto(1), a.Texto(2));
                    }),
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
