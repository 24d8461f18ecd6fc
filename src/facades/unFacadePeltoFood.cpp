/*
 * Builds the food and delivery server class, whose operation list mixes shared rows with rows made
 * only here. Marketplace reads and writes go through two templates that fix their parameter lists
 * and attach the error text. The product read here keeps only active products instead of using the
 * shared filter read. The two document print rows and the DANFE row carry the kImpressoraZero
 * rewrite like the shared print rows. The finished vector, in table order, goes to
 * DefinirClasseCliente under NomeClassePeltoFood.
 */
#include "facades/unFacadePeltoFood.h"

#include <string>
#include <utility>

#include "cart/DocumentosFiscais.h"
#include "cart/Marketplace.h"
#include "facades/unOperacoesComuns.h"
#include "menus/unFuncoesMontagemCardapio_Server.h"
#include "printrequests/unSolicitacaoImpressao.h"
#include "tabs/unFuncImpressao.h"

namespace vorn {

namespace {

// The products of this app are the active ones only: the app's condition is kept inside
// parentheses, so an OR in it cannot bring inactive products back.
TJSONValor ProdutosAtivos(TConexaoBanco& Conexao, const std::string& Tabela, const std::string& Campos,
                          const std::string& Filtro) {
    // A filter made only of spaces, tabs, carriage returns or line feeds counts as none. For
    // example, "  " yields just the active condition instead of "chk_ativo = 'T' and (  )" with
    // empty parentheses.
    const bool semFiltro = Filtro.find_first_not_of(" \t\r\n") == std::string::npos;
    // Example: the filter "cod = 1 or cod = 2" becomes "chk_ativo = 'T' and (cod = 1 or cod = 2)",
    // so an inactive product with cod 2 stays out; without the parentheses the OR would let it
    // back in.
    return trabalho::BuscarTabelaJSON(
        Conexao, Tabela, Campos,
        semFiltro ? std::string("chk_ativo = 'T' ") : "chk_ativo = 'T' and (" + Filtro + ")");
}

// Builds a cart read with three text parameters, banco, select and filtro. Unlike pool handlers,
// it passes all three, banco included, to the work function in that order. It then attaches Erro
// through ComErroJSON.
template <class Leitura>
TOperacao LeituraMarketplace(std::string Nome, Leitura leitura, const char* Erro) {
    return LeituraCarrinho(std::move(Nome), {{"banco", kTexto}, {"select", kTexto}, {"filtro", kTexto}},
                           [leitura](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               // Any callable taking the cart module and three strings fits here,
                               // so each marketplace read only names its work function and error
                               // text.
                               return leitura(m, a.Texto(0), a.Texto(1), a.Texto(2));
                           })
        .ComErroJSON(Erro);
}

// The write counterpart takes the parameters banco, as text, and jaReq, as JSON, and passes both
// on after the module. Its error goes through ComErro, not ComErroJSON as in the reads.
template <class Gravacao>
TOperacao GravacaoMarketplace(std::string Nome, Gravacao gravacao, const char* Erro) {
    return EscritaCarrinho(std::move(Nome), {{"banco", kTexto}, {"jaReq", kJSON}},
                           [gravacao](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return gravacao(m, a.Texto(0), a.JSON(1));
                           })
        .ComErro(Erro);
}

// The rows of this class alone.
namespace linha {

// This replaces the shared GetProdutos for this class only: a table read of "produto" whose filter
// passes through ProdutosAtivos, while the other classes use the plain filter read.
TOperacao GetProdutos() {
    return LeituraTabela("func_GetProdutos", "produto", ProdutosAtivos);
}
TOperacao GetPedidosPgto() {
    return LeituraMarketplace("func_GetMarketplacePedidosPgto", trabalho::GetMarketplacePedidosPgto,
                              kErroConsultarMarketplacePedidosPgto);
}
TOperacao GetProdutosMarketplace() {
    return LeituraMarketplace("func_GetMarketplaceProdutos", trabalho::GetMarketplaceProdutos,
                              kErroConsultarMarketplaceProdutos);
}
TOperacao PostPedidosPgto() {
    return GravacaoMarketplace("func_PostMarketplacePedidosPgto", trabalho::PostMarketplacePedidosPgto,
                               kErroGravarMarketplacePedidosPgto);
}
TOperacao PostProdutosMarketplace() {
    return GravacaoMarketplace("func_PostMarketplaceProdutos", trabalho::PostMarketplaceProdutos,
                               kErroGravarMarketplaceProdutos);
}
TOperacao GetConfig() {
    return LeituraMarketplace("func_GetMarketplaceConfig", trabalho::GetMarketplaceConfig,
                              kErroConsultarMarketplaceConfig);
}
TOperacao PostConfig() {
    return GravacaoMarketplace("func_PostMarketplaceConfig", trabalho::PostMarketplaceConfig,
                               kErroGravarMarketplaceConfig);
}
// DANFE printing takes four texts, banco, printer, api and id, and passes all four to
// ImprimeDanfeNfeDocumento in that order, after the cart module.
TOperacao ImprimeDanfe() {
    return EscritaCarrinho("func_ImprimeDanfeNfeDocumento",
                           {{"banco", kTexto}, {"impressora", kTexto}, {"api", kTexto}, {"id", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::ImprimeDanfeNfeDocumento(m, a.Texto(0), a.Texto(1),
                                                                         a.Texto(2), a.Texto(3));
                           })
        .Reescrevendo(kImpressoraZero)
        .ComErro(kErroImprimirCozinhaMarketplace);  // the DANFE requests share the kitchen's text
}

}  // namespace linha

}  // namespace

std::vector<TOperacao> OperacoesPeltoFood() {
    return {
        operacoes::LoginFunc(),                    // 2
        linha::GetProdutos(),                      // 3
        operacoes::ConsultarComanda(),             // 4
        operacoes::InserirComanda(),               // 5
        operacoes::CancelarComanda(),              // 6
        operacoes::BaixarComanda(),                // 7
        operacoes::GetMarketplacePedidos(),        // 8
        operacoes::GetMarketplacePedidosItens(),   // 9
        linha::GetPedidosPgto(),                   // 10
        linha::GetProdutosMarketplace(),           // 11
        operacoes::PostMarketplacePedidos(),       // 12
        operacoes::PostMarketplacePedidosItens(),  // 13
        linha::PostPedidosPgto(),                  // 14
        linha::PostProdutosMarketplace(),          // 15
        operacoes::GetImpressoras(),               // 16
        operacoes::GetImpressorasWindows(),        // 17
        EscritaPool("func_ImprimirComandaDoc",
                    {{"banco", kTexto}, {"impressora", kTexto}, {"documento", kInteiro}},
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        // This row prints by document number instead of tab number. The trailing
                        // true is where it differs from the shared ImprimirComanda, which passes
                        // false to the same request function.
                        trabalho::SolicitarImpressaoComanda(c, a.Texto(1), operacoes::Inteiro32(a, 2), true);
                    })
            .Reescrevendo(kImpressoraZero)
            .ComErro(kErroImprimirComanda),  // 18
        EscritaPool(
            "func_ImprimirCozinhaDoc",
            {{"banco", kTexto}, {"impressora", kTexto}, {"documento", kInteiro}, {"cod_lista", kInteiro}},
            [](TConexaoBanco& c, const TArgumentos& a) {
                // Both integers go through Inteiro32, so a document or cod_lista above the int
                // range is refused instead of truncated. The trailing true again separates this
                // row from the shared ImprimirCozinha.
                trabalho::SolicitarImpressaoCozinha(c, a.Texto(1), operacoes::Inteiro32(a, 2),
                                                    operacoes::Inteiro32(a, 3), true);
            })
            .Reescrevendo(kImpressoraZero)
            .ComErro(kErroImprimirCozinha),                              // 19
        operacoes::ImprimePedidoMarketplace(),                           // 20
        operacoes::ImprimeCozinhaMarketplace(),                          // 21
        linha::ImprimeDanfe(),                                           // 22
        operacoes::GetImpControle(kOrigemComanda),                       // 23
        operacoes::GetNFeTerminal(),                                     // 24
        operacoes::GerarNFeTerminal(),                                   // 25
        operacoes::ReceberPedido().ComCredenciais("CHK_CAIXA"),          // 26
        operacoes::CancelarPedido().ComCredenciais("CHK_EXCLUIR_NOTA"),  // 27
        operacoes::AtualizarPedido(),                                    // 28
        operacoes::ConsultarPedido(),                                    // 29
        operacoes::ConsultarPedidoXML(),                                 // 30
        operacoes::CancelarVenda().ComCredenciais("CHK_EXCLUIR_NOTA"),   // 31
        operacoes::GetTefBandeiras(),                                    // 32
        linha::GetConfig(),                                              // 33
        linha::PostConfig(),                                             // 34
    };
}

// The class name comes from the header constant, so the row list and the registered name always
// travel together.
TDefinicaoClasseServidor DefinicaoPeltoFood() {
    return DefinirClasseCliente(NomeClassePeltoFood, OperacoesPeltoFood());
}

}  // namespace vorn
