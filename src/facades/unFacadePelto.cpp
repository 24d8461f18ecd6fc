/*
 * Builds the TPelto server class, a TFacadeCliente whose table mixes operations shared through
 * unOperacoesComuns.h with rows of its own, several of them cart rows gated by an employee
 * permission column. OperacoesPelto lists the rows in method-table order. DefinicaoPelto hands
 * them to DefinirClasseCliente with a factory that makes one TPelto per session carrying the cart
 * module factory, and RegistrarPelto installs that definition. Some workers read query parameters
 * (cod_fun, cod_cli, cpf) that are not among their declared parameters.
 */
#include "facades/unFacadePelto.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "cart/ClienteTransacoes.h"
#include "cart/DocumentosFiscais.h"
#include "cart/Marketplace.h"
#include "cart/Promocoes.h"
#include "cart/Relatorios.h"
#include "cart/Vendas.h"
#include "facades/unOperacoesComuns.h"
#include "promotions/unFuncComandasPromocao.h"

namespace vorn {

// Only the class name is fixed here; the cart module factory passes to the base as given, and
// DefinicaoPelto supplies it for every session.
TPelto::TPelto(TServerPadrao& Servidor, TFabricaModulo FabricaModulo)
    : TFacadeCliente(Servidor, NomeClassePelto, std::move(FabricaModulo)) {}

namespace {

// The client code of the query parameter `cod_cli`: 0 when absent or not an integer.
std::int64_t CodigoCliente(const std::string& texto) {
    // Parsed as a 32-bit value although the result is 64-bit: a code beyond the int32 range, such
    // as 3000000000, makes from_chars report result_out_of_range and yields 0.
    std::int32_t valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    // Requiring fim at the end rejects partial numbers: "42x" parses 42 but stops short, giving 0;
    // an empty text or a leading '+' or space fails outright, while "-7" gives -7.
    return erro == std::errc() && fim == texto.data() + texto.size() ? valor : 0;
}

// The rows of this class alone.
namespace linha {

TOperacao VerificaCliente() {
    return LeituraCarrinho("func_VerificaCliente",
                           {{"banco", kTexto}, {"cliente", kTexto}, {"chk_saldo", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               // Arguments go by position in the parameter list above, so
                               // reordering it changes what the worker receives; with no
                               // permission column no employee check runs, and a throw answers
                               // RespostaErroJSON(kErroVerificarCliente + message).
                               return trabalho::VerificaCliente(m, a.Texto(0), a.Texto(1), a.Texto(2));
                           })
        .ComErroJSON(kErroVerificarCliente);
}

TOperacao GetTransacao() {
    return LeituraCarrinho("func_GetTransacao", {{"banco", kTexto}, {"tipo", kTexto}, {"numero", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::BuscarTransacao(m, a.Texto(0), a.Texto(1), a.Texto(2));
                           })
        .ComErroJSON(kErroBuscarTransacao);
}

TOperacao GetDeviceToken() {
    // With no worker given, the row uses trabalho::BuscarTabelaJSON on device_token with
    // parameters banco, select and filtro, and a failure answers the empty array under
    // ErroBuscarTabela's prefix.
    return LeituraTabela("func_GetDeviceToken", "device_token");
}

TOperacao NotasNFeDocumento() {
    return LeituraCarrinho("func_ConsultarNotasNFeDocumento", {{"banco", kTexto}, {"filtro", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::ConsultarNotasNFeDocumento(m, a.Texto(0), a.Texto(1));
                           })
        .ComErroJSON(kErroConsultarNotasNFeDocumento);
}

TOperacao XMLNFeDocumento() {
    return LeituraCarrinhoTexto(
               "func_ConsultarXMLNFeDocumento", {{"banco", kTexto}, {"filtro", kTexto}, {"tipo", kTexto}},
               [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                   // The worker returns the JSON text of its array, sent unchanged with status
                   // 200; on a throw the RespostaErroJSON text is written the same way.
                   return trabalho::ConsultarXMLNFeDocumento(m, a.Texto(0), a.Texto(1), a.Texto(2));
               })
        .ComErroJSON(kErroConsultarXMLNFeDocumento);
}

TOperacao PostNfeContingencia() {
    return EscritaCarrinho("func_PostNfeContingencia", {{"banco", kTexto}, {"jaReq", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               // jaReq is read as JSON at position 1; a throw answers
                               // kErroGravarNfeContingencia + message as the row's text reply.
                               return trabalho::PostNfeContingencia(m, a.Texto(0), a.JSON(1));
                           })
        .ComErro(kErroGravarNfeContingencia);
}

TOperacao PostVndItemCancel() {
    return EscritaCarrinho("func_PostVndItemCancel", {{"banco", kTexto}, {"jaReq", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::PostVndItemCancel(m, a.Texto(0), a.JSON(1));
                           })
        .ComErro(kErroGravarVndItemCancel);
}

}  // namespace linha

}  // namespace

std::vector<TOperacao> OperacoesPelto() {
    // The trailing numbers follow the class's method table; shared rows get their permission
    // column here, so a shared operation's required column is chosen by the class that lists it.
    return {
        operacoes::GetNFeTerminal(),                                                      // 2
        operacoes::LoginFunc(),                                                           // 3
        operacoes::GetProdutos(),                                                         // 4
        operacoes::GetBarrasVinculadas(),                                                 // 5
        operacoes::GetDepartamentos(),                                                    // 6
        operacoes::GetSubDepartamentos(),                                                 // 7
        operacoes::GetCategorias(),                                                       // 8
        operacoes::MostrarComandasAbertas(),                                              // 9
        operacoes::MostrarComandasItens(),                                                // 10
        operacoes::ConsultarComanda(),                                                    // 11
        operacoes::InserirComanda(),                                                      // 12
        operacoes::CancelarComanda(),                                                     // 13
        operacoes::BaixarComanda(),                                                       // 14
        operacoes::AtualizarComanda(),                                                    // 15
        operacoes::ReceberPedido().ComCredenciais("CHK_CAIXA"),                           // 16
        operacoes::CancelarPedido().ComCredenciais("CHK_EXCLUIR_NOTA"),                   // 17
        operacoes::AtualizarPedido(),                                                     // 18
        operacoes::ConsultarPedido(),                                                     // 19
        operacoes::ConsultarPedidoXML(),                                                  // 20
        operacoes::CancelarVenda().ComCredenciais("CHK_EXCLUIR_NOTA"),                    // 21
        EscritaCarrinho("func_InserirSaidaCaixa", {{"banco", kTexto}, {"jaReq", kJSON}},  // 22
                        [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                            // With CHK_SANGRIAS set, the credential check runs before this worker
                            // and a refusal is answered without calling it.
                            return trabalho::InserirSaidaCaixa(m, a.Texto(0), a.JSON(1));
                        })
            .ComErro(kErroGravarSaidaCaixa)
            .ComCredenciais("CHK_SANGRIAS"),
        // The reports take the employee who asks (the query's cod_fun) as their cod_func.
        LeituraCarrinhoTexto("func_RetornaResumoDeVendas", {{"banco", kTexto}, {"joReq", kJSON}},  // 23
                             [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                                 // cod_fun comes from the query, empty when absent; since the row
                                 // carries CHK_FISCAL, the credential check has read that same
                                 // cod_fun before the worker runs.
                                 return trabalho::RetornaResumoDeVendas(m, a.Texto(0), a.Consulta("cod_fun"),
                                                                        a.JSON(1));
                             })
            .ComErroJSON(kErroResumoVendas)
            .ComCredenciais("CHK_FISCAL"),
        LeituraCarrinhoTexto("func_RetornaPreFechamentoSintetico",
                             {{"banco", kTexto}, {"joReq", kJSON}},  // 24
                             [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                                 // Same pattern as the sales summary, gated by CHK_VENDAS; the
                                 // text the worker writes goes out as it is.
                                 return trabalho::RetornaPreFechamentoSintetico(
                                     m, a.Texto(0), a.Consulta("cod_fun"), a.JSON(1));
                             })
            .ComErroJSON(kErroPreFechamentoSintetico)
            .ComCredenciais("CHK_VENDAS"),
        LeituraCarrinhoTexto("func_RetornaPreFechamentoAnalitico",
                             {{"banco", kTexto}, {"joReq", kJSON}},  // 25
                             [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                                 return trabalho::RetornaPreFechamentoAnalitico(
                                     m, a.Texto(0), a.Consulta("cod_fun"), a.JSON(1));
                             })
            .ComErroJSON(kErroPreFechamentoAnalitico)
            .ComCredenciais("CHK_VENDAS"),
        linha::VerificaCliente(),       // 26
        operacoes::PostCmdTransacao(),  // 27
        operacoes::PostTefTransacao(),  // 28
        linha::GetTransacao(),          // 29
        // 30
        LeituraCarrinho("func_CarrinhoPromocao", {{"banco", kTexto}, {"id_pedido", kTexto}, {"jaReq", kJSON}},
                        [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                            // cod_cli becomes 0 when absent or not an integer, and cpf is empty
                            // when absent; neither is declared, and no credential check runs for
                            // this row.
                            return trabalho::CarrinhoPromocao(m, a.Texto(0), a.Texto(1),
                                                              CodigoCliente(a.Consulta("cod_cli")),
                                                              a.Consulta("cpf"), a.JSON(2));
                        })
            .ComErroJSON(kErroPromocoesCarrinho),
        operacoes::GetConfiguracao(),   // 31
        operacoes::GetClientes(),       // 32
        operacoes::GetLoja(),           // 33
        operacoes::GetEnroll(),         // 34
        operacoes::GetTefBandeiras(),   // 35
        linha::GetDeviceToken(),        // 36
        operacoes::GetProdutoTara(),    // 37
        linha::NotasNFeDocumento(),     // 38
        linha::XMLNFeDocumento(),       // 39
        operacoes::GerarNFeTerminal(),  // 40
        linha::PostVndItemCancel(),     // 41
        // 42
        LeituraPool("func_GetPromocaoComanda",
                    {{"banco", kTexto}, {"documento", kTexto}, {"flg_prom", kTexto}},
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        // banco at position 0 is not passed: the pooled shape uses it for the
                        // slot's key and connection. With no error prefix a throw reaches the
                        // transport's error reply, and a failed connection answers the empty
                        // array.
                        return GetPromocaoComanda(c, a.Texto(1), a.Texto(2));
                    }),
        linha::PostNfeContingencia(),  // 43
    };
}

TDefinicaoClasseServidor DefinicaoPelto(TFacadeCliente::TFabricaModulo FabricaModulo) {
    // The lambda holds its own copy of FabricaModulo, which outlives this call and is passed to
    // every TPelto it makes.
    return DefinirClasseCliente(NomeClassePelto, OperacoesPelto(), [FabricaModulo](TServerPadrao& s) {
        return std::make_unique<TPelto>(s, FabricaModulo);
    });
}

void RegistrarPelto(TServerComandas& Servidor) {
    // The table is rebuilt and checked by DefinirClasseCliente on each call, so a row that cannot
    // run raises std::invalid_argument here rather than at the first request.
    Servidor.DefinirClasse(DefinicaoPelto());
}

}  // namespace vorn
