/*
 * Holds the builders for operation rows shared by several server classes, and helpers that turn
 * integer and text arguments into int. Each builder pairs a method name and parameter list with a
 * handler that picks arguments by position and calls one work function. The handler runs on either
 * a pool connection or the cart module, and error text and argument rewrites are chained on
 * afterwards. Pool handlers never read argument 0, banco, while cart handlers pass it on as their
 * first text. The login row also gets an attempt check built from ContaDoLogin and LoginCerto.
 */
#include "facades/unOperacoesComuns.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <stdexcept>

#include "cart/ClienteTransacoes.h"
#include "cart/DocumentosFiscais.h"
#include "cart/Marketplace.h"
#include "cart/Pedidos.h"
#include "cart/Recepcao.h"
#include "cart/TerminalFiscal.h"
#include "cart/Vendas.h"
#include "catalogue/Catalogo.h"
#include "cloud/unDMRest.h"
#include "menus/unFuncoesMontagemCardapio_Server.h"
#include "platform/sys/Encoding.h"
#include "tabs/unFuncComandas.h"
#include "tabs/unFuncImpressao.h"

namespace vorn::operacoes {

// Narrows a kInteiro argument, which Args.Inteiro returns as 64 bits, to int. For example,
// 3000000000 is above INT_MAX, so it leads to the invalid_argument raised through DoChamador
// instead of wrapping to a negative number.
int Inteiro32(const TArgumentos& Args, std::size_t Indice) {
    const std::int64_t valor = Args.Inteiro(Indice);
    if (valor < std::numeric_limits<int>::min() || valor > std::numeric_limits<int>::max()) {
        DoChamador(
            [&] { throw std::invalid_argument(fmt::format("{} não é um valor inteiro válido.", valor)); });
    }
    return static_cast<int>(valor);
}

// This is the shared shape of catalogue reads: banco and filtro, with only the filter text
// reaching the work function. No error text is attached, so each caller chains ComErro or
// ComErroJSON itself.
TOperacao LeituraFiltro(std::string Nome, TLeituraFiltro Trabalho) {
    return LeituraPool(
        std::move(Nome), {{"banco", kTexto}, {"filtro", kTexto}},
        [Trabalho](TConexaoBanco& c, const TArgumentos& a) { return Trabalho(c, a.Texto(1)); });
}

namespace {

// The integer of a text parameter, or `Padrao` when it is empty.
int InteiroOuPadrao(const std::string& Texto, int Padrao) {
    // Empty text picks the default: "" with Padrao kOrigemComanda yields that origin, while "12"
    // yields 12.
    if (Texto.empty()) return Padrao;
    int valor = 0;
    const auto [fim, erro] = std::from_chars(Texto.data(), Texto.data() + Texto.size(), valor);
    // The whole text must be consumed: "12a" stops at 'a', and " 12" fails at once because
    // from_chars skips no spaces. A value such as "99999999999" sets result_out_of_range, so it
    // fails here too.
    if (erro != std::errc() || fim != Texto.data() + Texto.size()) {
        DoChamador(
            [&] { throw std::invalid_argument(fmt::format("'{}' não é um valor inteiro válido.", Texto)); });
    }
    return valor;
}

}  // namespace

// This is a cart write with banco, mac and JsonPed, all passed to ReceberPedido in that order. The
// kMacVazio rewrite is chained before the error text.
TOperacao ReceberPedido() {
    return EscritaCarrinho("func_ReceberPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::ReceberPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio)
        .ComErro(kErroGravarPedido);
}

namespace {

// The account a login tries: a bar code alone logs an employee in, so every bar-code login
// counts against one account per database (guessed codes are paced together); otherwise the
// employee code. A call without code, password and bar code tries nothing.
std::string ContaDoLogin(const TArgumentos& Args) {
    // Reading the request can throw on a missing or malformed JSON argument; the catch turns that
    // into the empty account.
    try {
        const TJSONValor& req = Args.JSON(1);
        const auto texto = [&](const char* nome) { return JSONValorTexto(JSONGetValorCI(req, nome)); };
        const std::string banco = Args.Texto(0);
        // Any non-empty codigo_barras wins over cod_func, so a request carrying both is counted
        // against the shared bar-code account of that database.
        if (!texto("codigo_barras").empty()) return ContaFuncionario("(código de barras)", banco);
        const std::string codigo = texto("cod_func");
        // Example: cod_func "" with senha "x" is counted as employee "-1" of that database, so
        // password-only attempts also share one account. cod_func "" with senha "" gives the empty
        // string.
        if (codigo.empty() && texto("senha").empty()) return {};
        return ContaFuncionario(codigo.empty() ? "-1" : codigo, banco);
    } catch (const std::exception&) {
        return {};  // the worker answers for a request it cannot read
    }
}

// The login's rows: one or more, right; none, wrong; the error array or no answer, not checked.
std::optional<bool> LoginCerto(const std::optional<TJSONValor>& Linhas) {
    // Examples: [] gives false, [{"cod_func":1}] gives true, [{"Erro":"x"}] gives nullopt, and a
    // missing value or a non-array gives nullopt.
    if (!Linhas || !Linhas->is_array()) return std::nullopt;
    if (Linhas->empty()) return false;
    const TJSONValor& primeira = Linhas->front();
    // Only the first row is examined for the "Erro" key; later rows are not looked at.
    if (primeira.is_object() && primeira.contains("Erro")) return std::nullopt;
    return true;
}

}  // namespace

// The login reads banco and joReq and hands the JSON to LoginFunc. SemConexaoResponde takes
// std::nullopt, and ConferindoLogin takes the account and result functions above as a pair.
TOperacao LoginFunc() {
    return LeituraPool(
               "func_LoginFunc", {{"banco", kTexto}, {"joReq", kJSON}},
               [](TConexaoBanco& c, const TArgumentos& a) { return trabalho::LoginFunc(c, a.JSON(1)); })
        .SemConexaoResponde(std::nullopt)
        .ComErroJSON(kErroCredenciaisBanco)
        .ConferindoLogin({ContaDoLogin, LoginCerto});
}

// The open-tabs read passes the filter text and attaches kErroComandasAbertas.
TOperacao MostrarComandasAbertas() {
    return LeituraPool("func_MostrarComandasAbertas", {{"banco", kTexto}, {"filtro", kTexto}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return trabalho::MostrarComandasAbertas(c, a.Texto(1));
                       })
        .ComErro(kErroComandasAbertas);
}

// The call is qualified with vorn:: because an unqualified name inside vorn::operacoes would find
// this builder first. No error text is chained here, unlike the read before it.
TOperacao MostrarComandasItens() {
    return LeituraPool(
        "func_MostrarComandasItens", {{"banco", kTexto}, {"filtro", kTexto}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::MostrarComandasItens(c, a.Texto(1)); });
}

// This read declares only banco, and its handler ignores the arguments; MostrarComandasBloqueadas
// takes just the connection.
TOperacao MostrarComandasBloqueadas() {
    return LeituraPool(
               "func_MostrarComandasBloqueadas", {{"banco", kTexto}},
               [](TConexaoBanco& c, const TArgumentos&) { return trabalho::MostrarComandasBloqueadas(c); })
        .ComErro(kErroComandasBloqueadas);
}

// numero and campo are passed as text, in that order. The qualified call reaches the
// namespace-level function instead of this builder, and no error text is chained.
TOperacao ConsultarComanda() {
    return LeituraPool("func_ConsultarComanda", {{"banco", kTexto}, {"numero", kTexto}, {"campo", kTexto}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return vorn::ConsultarComanda(c, a.Texto(1), a.Texto(2));
                       });
}

// The tab writes take the JSON at index 1; InserirComanda attaches kErroGravarComandas.
TOperacao InserirComanda() {
    return EscritaPool(
               "func_InserirComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
               [](TConexaoBanco& c, const TArgumentos& a) { return trabalho::InserirComanda(c, a.JSON(1)); })
        .ComErro(kErroGravarComandas);
}

// Unlike InserirComanda and AtualizarComanda, this write and BaixarComanda chain no error text.
TOperacao CancelarComanda() {
    return EscritaPool(
        "func_CancelarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return trabalho::CancelarComanda(c, a.JSON(1)); });
}

TOperacao BaixarComanda() {
    return EscritaPool(
        "func_BaixarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return trabalho::BaixarComanda(c, a.JSON(1)); });
}

TOperacao AtualizarComanda() {
    return EscritaPool("func_AtualizarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return trabalho::AtualizarComanda(c, a.JSON(1));
                       })
        .ComErro(kErroAtualizarComandas);
}

// This write names its JSON parameter joReq where the other tab writes use jaReq; only the JSON at
// index 1 is handed on.
TOperacao AcrescimoComanda() {
    return EscritaPool("func_AcrescimoComanda", {{"banco", kTexto}, {"joReq", kJSON}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return trabalho::AcrescimoComanda(c, a.JSON(1));
                       })
        .ComErro(kErroAcrescimoComandas);
}

// The cart order writes share one shape: banco, mac and JsonPed, all passed on, with the kMacVazio
// rewrite; only the work function and error text differ.
TOperacao CancelarPedido() {
    return EscritaCarrinho("func_CancelarPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::CancelarPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio)
        .ComErro(kErroCancelarPedido);
}

TOperacao AtualizarPedido() {
    return EscritaCarrinho("func_AtualizarPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::AtualizarPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio)
        .ComErro(kErroAtualizarPedido);
}

// The order read passes banco and the filter text to the cart module.
TOperacao ConsultarPedido() {
    return LeituraCarrinho("func_ConsultarPedido", {{"banco", kTexto}, {"filtro", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::ConsultarPedido(m, a.Texto(0), a.Texto(1));
                           })
        .ComErroJSON(kErroConsultarPedido);
}

// This row is built with LeituraCarrinhoTexto instead of LeituraCarrinho, and tipo is passed as
// the third text after banco and the filter.
TOperacao ConsultarPedidoXML() {
    return LeituraCarrinhoTexto(
               "func_ConsultarPedidoXML", {{"banco", kTexto}, {"filtro", kTexto}, {"tipo", kTexto}},
               [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                   return trabalho::ConsultarPedidoXML(m, a.Texto(0), a.Texto(1), a.Texto(2));
               })
        .ComErroJSON(kErroConsultarPedidoXML);
}

TOperacao CancelarVenda() {
    return EscritaCarrinho("func_CancelarVenda", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::CancelarVenda(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio)
        .ComErro(kErroCancelarVenda);
}

// The plain table reads name only the method and the table; LeituraTabela supplies the rest.
TOperacao GetNFeTerminal() {
    return LeituraTabela("func_GetNFeTerminal", "nfe_terminal");
}

TOperacao GetConfiguracao() {
    return LeituraTabela("func_GetConfiguracao", "configuracao");
}

TOperacao GetClientes() {
    return LeituraTabela("func_GetClientes", "cliente");
}

TOperacao GetLoja() {
    return LeituraTabela("func_GetLoja", "loja");
}

TOperacao GetEnroll() {
    return LeituraTabela("func_GetEnroll", "enroll");
}

TOperacao GetProdutoTara() {
    return LeituraTabela("func_GetProdutoTara", "produto_tara");
}

TOperacao GetTefBandeiras() {
    return LeituraTabela("func_GetTefBandeiras", "tef_bandeiras");
}

TOperacao GetMesaStatus() {
    return LeituraTabela("func_GetMesaStatus", "mesa_status");
}

// Besides the cart module, the fiscal terminal work function receives the REST module dereferenced
// from ModuloREST(), followed by the four texts in declared order.
TOperacao GerarNFeTerminal() {
    return EscritaCarrinho(
               "func_GerarNFeTerminal",
               {{"banco", kTexto}, {"token", kTexto}, {"modelo_nf", kTexto}, {"tipo_token", kTexto}},
               [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                   return trabalho::GerarNFeTerminal(m, *ModuloREST(), a.Texto(0), a.Texto(1), a.Texto(2),
                                                     a.Texto(3));
               })
        .ComErro(kErroGerarNFeTerminal);
}

// func_PostCmdTransacao maps to GravarCmdTransacao, and func_PostTefTransacao below maps to
// GravarTefTransacao; both pass banco and the JSON.
TOperacao PostCmdTransacao() {
    return EscritaCarrinho("func_PostCmdTransacao", {{"banco", kTexto}, {"jaReq", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::GravarCmdTransacao(m, a.Texto(0), a.JSON(1));
                           })
        .ComErro(kErroGravarCmdTransacao);
}

TOperacao PostTefTransacao() {
    return EscritaCarrinho("func_PostTefTransacao", {{"banco", kTexto}, {"jaReq", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::GravarTefTransacao(m, a.Texto(0), a.JSON(1));
                           })
        .ComErro(kErroGravarTefTransacao);
}

// The menu is selected by weekday and an hour range, all three kept as text and passed in declared
// order.
TOperacao RetornaCardapioProduto() {
    return LeituraPool("func_RetornaCardapioProduto",
                       {{"banco", kTexto}, {"diaSemana", kTexto}, {"horaini", kTexto}, {"horafim", kTexto}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return trabalho::RetornaCardapioProduto(c, a.Texto(1), a.Texto(2), a.Texto(3));
                       })
        .ComErroJSON(kErroCardapioProduto);
}

// The complete menu is read for the id range from id_cardapio_ini to id_cardapio_fin, both passed
// as text.
TOperacao RetornaCardapioCompleto() {
    return LeituraPool("func_RetornaCardapioCompleto",
                       {{"banco", kTexto}, {"id_cardapio_ini", kTexto}, {"id_cardapio_fin", kTexto}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return trabalho::RetornaCardapioCompleto(c, a.Texto(1), a.Texto(2));
                       })
        .ComErroJSON(kErroCardapioCompleto);
}

TOperacao PostCardapioHistorico() {
    return EscritaPool(
               "func_PostCardapioHistorico", {{"banco", kTexto}, {"jaReq", kJSON}},
               [](TConexaoBanco& c, const TArgumentos& a) { trabalho::PostCardapioHistorico(c, a.JSON(1)); })
        .ComErro(kErroCardapioHistorico);
}

TOperacao PostMesaStatus() {
    return EscritaPool("func_PostMesaStatus", {{"banco", kTexto}, {"jaReq", kJSON}},
                       [](TConexaoBanco& c, const TArgumentos& a) { trabalho::PostMesaStatus(c, a.JSON(1)); })
        .ComErro(kErroMesaStatus);
}

// The rewrite names chk_limpar with the values "" and "T". The handler passes chk_limpar as text,
// with the REST module, to BaixarMontagemCardapioWeb.
TOperacao BaixarMontagemCardapioWeb() {
    return EscritaPool("func_BaixarMontagemCardapioWeb", {{"banco", kTexto}, {"chk_limpar", kTexto}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return trabalho::BaixarMontagemCardapioWeb(c, *ModuloREST(), a.Texto(1));
                       })
        .Reescrevendo(TReescrita{"chk_limpar", "", "T"})
        .ComErro(kErroBaixarMontagem);
}

// The order read adds a fourth text, join, after select and filtro; the items read below takes
// only select and filtro.
TOperacao GetMarketplacePedidos() {
    return LeituraCarrinho("func_GetMarketplacePedidos",
                           {{"banco", kTexto}, {"select", kTexto}, {"filtro", kTexto}, {"join", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::GetMarketplacePedidos(m, a.Texto(0), a.Texto(1), a.Texto(2),
                                                                      a.Texto(3));
                           })
        .ComErroJSON(kErroConsultarMarketplacePedidos);
}

TOperacao GetMarketplacePedidosItens() {
    return LeituraCarrinho(
               "func_GetMarketplacePedidosItens", {{"banco", kTexto}, {"select", kTexto}, {"filtro", kTexto}},
               [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                   return trabalho::GetMarketplacePedidosItens(m, a.Texto(0), a.Texto(1), a.Texto(2));
               })
        .ComErroJSON(kErroConsultarMarketplacePedidosItens);
}

TOperacao PostMarketplacePedidos() {
    return EscritaCarrinho("func_PostMarketplacePedidos", {{"banco", kTexto}, {"jaReq", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::PostMarketplacePedidos(m, a.Texto(0), a.JSON(1));
                           })
        .ComErro(kErroGravarMarketplacePedidos);
}

TOperacao PostMarketplacePedidosItens() {
    return EscritaCarrinho("func_PostMarketplacePedidosItens", {{"banco", kTexto}, {"jaReq", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::PostMarketplacePedidosItens(m, a.Texto(0), a.JSON(1));
                           })
        .ComErro(kErroGravarMarketplacePedidosItens);
}

// Marketplace printing takes banco, printer, api and order_id as text, carries the kImpressoraZero
// rewrite and passes all four on.
TOperacao ImprimePedidoMarketplace() {
    return EscritaCarrinho("func_ImprimePedidoMarketplace",
                           {{"banco", kTexto}, {"impressora", kTexto}, {"api", kTexto}, {"order_id", kTexto}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::ImprimePedidoMarketplace(m, a.Texto(0), a.Texto(1),
                                                                         a.Texto(2), a.Texto(3));
                           })
        .Reescrevendo(kImpressoraZero)
        .ComErro(kErroImprimirPedidoMarketplace);
}

// The kitchen variant adds cod_lista, narrowed through Inteiro32, as the last argument.
TOperacao ImprimeCozinhaMarketplace() {
    return EscritaCarrinho("func_ImprimeCozinhaMarketplace",
                           {{"banco", kTexto},
                            {"impressora", kTexto},
                            {"api", kTexto},
                            {"order_id", kTexto},
                            {"cod_lista", kInteiro}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return trabalho::ImprimeCozinhaMarketplace(
                                   m, a.Texto(0), a.Texto(1), a.Texto(2), a.Texto(3), Inteiro32(a, 4));
                           })
        .Reescrevendo(kImpressoraZero)
        .ComErro(kErroImprimirCozinhaMarketplace);
}

// Catalogue reads differ only in work function and error text. Of the filter reads, only
// GetImpressoras below attaches its error through ComErroJSON.
TOperacao GetProdutos() {
    return LeituraFiltro("func_GetProdutos", trabalho::GetProdutos).ComErro(kErroBuscarProdutos);
}

TOperacao GetBarrasVinculadas() {
    return LeituraFiltro("func_GetBarrasVinculadas", trabalho::GetBarrasVinculadas)
        .ComErro(kErroBuscarBarrasVinculadas);
}

TOperacao GetDepartamentos() {
    return LeituraFiltro("func_GetDepartamentos", trabalho::GetDepartamentos)
        .ComErro(kErroBuscarDepartamentos);
}

TOperacao GetSubDepartamentos() {
    return LeituraFiltro("func_GetSubDepartamentos", trabalho::GetSubDepartamentos)
        .ComErro(kErroBuscarSubDepartamentos);
}

TOperacao GetCategorias() {
    return LeituraFiltro("func_GetCategorias", trabalho::GetCategorias).ComErro(kErroBuscarCategorias);
}

TOperacao GetObservacoes() {
    return LeituraFiltro("func_GetObservacoes", trabalho::GetObservacoes).ComErro(kErroBuscarObservacoes);
}

TOperacao GetListaImpressao() {
    return LeituraFiltro("func_GetListaImpressao", trabalho::GetListaImpressao)
        .ComErro(kErroBuscarListaImpressao);
}

TOperacao GetFuncionarios() {
    return LeituraFiltro("func_GetFuncionarios", trabalho::GetFuncionarios).ComErro(kErroBuscarFuncionarios);
}

TOperacao GetImpressoras() {
    return LeituraFiltro("func_GetImpressoras", trabalho::GetImpressoras).ComErroJSON(kErroListarImpressoras);
}

// Built with LeituraSemBanco, this row declares no parameters and lists the printers from
// GetImpressorasServidor. It shares kErroListarImpressoras with GetImpressoras.
TOperacao GetImpressorasWindows() {
    return LeituraSemBanco("func_GetImpressorasWindows", {},
                           [](const TArgumentos&) { return trabalho::GetImpressorasServidor(); })
        .ComErroJSON(kErroListarImpressoras);
}

// The trailing false marks a tab print; the food class passes true for its document-number rows to
// the same request function.
TOperacao ImprimirComanda() {
    return EscritaPool("func_ImprimirComanda",
                       {{"banco", kTexto}, {"impressora", kTexto}, {"num_comanda", kInteiro}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           trabalho::SolicitarImpressaoComanda(c, a.Texto(1), Inteiro32(a, 2), false);
                       })
        .Reescrevendo(kImpressoraZero)
        .ComErro(kErroImprimirComanda);
}

TOperacao ImprimirCozinha() {
    return EscritaPool("func_ImprimirCozinha",
                       {{"banco", kTexto},
                        {"impressora", kTexto},
                        {"num_comanda", kInteiro},
                        {"cod_lista", kInteiro}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           trabalho::SolicitarImpressaoCozinha(c, a.Texto(1), Inteiro32(a, 2),
                                                               Inteiro32(a, 3), false);
                       })
        .Reescrevendo(kImpressoraZero)
        .ComErro(kErroImprimirCozinha);
}

// id_tabela goes through InteiroOuPadrao, so an empty value falls back to OrigemPadrao, while "3"
// gives 3 and "x" is refused. tipo_impressao is upper-cased with ToUpperUtf8, so "cozinha" and
// "COZINHA" read alike. Note that the origin is passed before documento. Errors attach
// kErroImprimirCozinha through ComErroJSON.
TOperacao GetImpControle(int OrigemPadrao) {
    return LeituraPool(
               "func_GetImpControle",
               {{"banco", kTexto}, {"tipo_impressao", kTexto}, {"documento", kTexto}, {"id_tabela", kTexto}},
               [OrigemPadrao](TConexaoBanco& c, const TArgumentos& a) {
                   const int origem = InteiroOuPadrao(a.Texto(3), OrigemPadrao);
                   return trabalho::GetImpControle(c, sys::ToUpperUtf8(a.Texto(1)), origem, a.Texto(2));
               })
        .ComErroJSON(kErroImprimirCozinha);
}

}  // namespace vorn::operacoes
