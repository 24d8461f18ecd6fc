/*
 * Builds the pre-service server class, the longest list here: tabs, catalogue reads and writes,
 * print lists, the server's print queue and printers, orders, the fiscal terminal, transactions
 * and menus. Besides the shared rows, it defines catalogue writes through one helper and array
 * reads from the printing module that answer an empty array when that module is absent. It also
 * defines a printer setup that loads settings from the central database. The printing rows reach
 * module state through LerImpressao and LerConexao, not through a handler-supplied pool
 * connection, and those lookups run on every request.
 */
#include "facades/unFacadePreAtend.h"

#include <string>
#include <utility>

#include "catalogue/Catalogo.h"
#include "connections/unDMConexao.h"
#include "core/unArquivos.h"
#include "facades/unOperacoesComuns.h"
#include "printing/unDMImpressao.h"
#include "tabs/LeituraImpressao.h"
#include "tabs/unFuncImpressao.h"

namespace vorn {

namespace {

using TEscritaCatalogo = void (*)(TConexaoBanco&, const TJSONValor&);

// Every catalogue write has the same shape: banco plus a JSON jaReq, with only the JSON handed to
// the work function. Taking a plain function pointer keeps this helper a single non-template
// function.
TOperacao EscritaCatalogo(std::string Nome, TEscritaCatalogo Trabalho, const char* Erro) {
    return EscritaPool(std::move(Nome), {{"banco", kTexto}, {"jaReq", kJSON}},
                       [Trabalho](TConexaoBanco& c, const TArgumentos& a) { Trabalho(c, a.JSON(1)); })
        .ComErro(Erro);
}

// The shared printing module's arrays; the empty array when the service has none.
TOperacao ArrayImpressao(std::string Nome, TJSONValor (*Ler)(const TDMImpressao&)) {
    // No parameters are declared. LerImpressao runs when a request arrives, not when the row is
    // built, so each answer reflects the printing module as it is at that moment.
    return ModuloImpressao(std::move(Nome), {}, [Ler](const TArgumentos&) {
        const auto impressao = LerImpressao();
        // When LerImpressao yields nothing, the answer is an empty JSON array instead of an error,
        // so an absent printing service and an empty queue look the same to the client.
        return RespostaArray(impressao ? Ler(*impressao) : TJSONValor::array());
    });
}

// The printer settings of the central database over the printer list. "777", or the failure
// (which the printing module logged).
std::string ConfigurarImpressoras() {
    const auto impressao = LerImpressao();
    const auto conexao = LerConexao();
    // Both modules are required: the printing module applies the settings, and the connection
    // module supplies FDConexaoMatriz, from which they are read.
    if (!impressao || !conexao) {
        // RegistrarErro's text becomes the answer, so the caller sees the failure message instead
        // of kGravado.
        return RegistrarErro(kErroConfigurarImpressorasBD, "o serviço não iniciou a impressão.");
    }
    // The settings are passed as a callable, not as loaded data, so ConfigurarImpressorasBD
    // decides when the central database is read. The lambda captures conexao by reference, and the
    // call completes before this function returns.
    const std::string erro = impressao->ConfigurarImpressorasBD(
        [&] { return LerConfiguracoesImpressoras(conexao->FDConexaoMatriz); });
    // An empty string from the module means success and is answered as kGravado; any other text is
    // the failure and is passed through unchanged.
    return erro.empty() ? std::string(kGravado) : erro;
}

}  // namespace

namespace {

// This is a plain table read of gce_produto, kept local because only this class lists it.
TOperacao GetGceProduto() {
    return LeituraTabela("func_GetGceProduto", "gce_produto");
}

}  // namespace

// Rows 2 to 58 in table order. Shared rows keep their shared names and error texts; rows built
// inline here set their own.
std::vector<TOperacao> OperacoesPreAtend() {
    return {
        operacoes::LoginFunc(),                  // 2
        operacoes::MostrarComandasAbertas(),     // 3
        operacoes::MostrarComandasItens(),       // 4
        operacoes::MostrarComandasBloqueadas(),  // 5
        operacoes::ConsultarComanda(),           // 6
        operacoes::InserirComanda(),             // 7
        operacoes::CancelarComanda(),            // 8
        operacoes::BaixarComanda(),              // 9
        operacoes::AtualizarComanda(),           // 10
        operacoes::AcrescimoComanda(),           // 11
        operacoes::GetProdutos(),                // 12
        operacoes::GetBarrasVinculadas(),        // 13
        operacoes::GetDepartamentos(),           // 14
        operacoes::GetSubDepartamentos(),        // 15
        operacoes::GetCategorias(),              // 16
        operacoes::GetObservacoes(),             // 17
        operacoes::GetImpressoras(),             // 18
        operacoes::GetImpressorasWindows(),      // 19
        operacoes::GetListaImpressao(),          // 20
        operacoes::LeituraFiltro("func_GetListaImpressaoItem", trabalho::GetListaImpressaoItem)
            .ComErro(kErroBuscarListaImpressaoItem),  // 21
        LeituraPool("func_GetListaImpressaoDepartamentos",
                    {{"banco", kTexto}, {"cod_lista", kTexto}, {"cod_imp", kTexto}},
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        return trabalho::GetListaImpressaoDepartamentos(c, a.Texto(1), a.Texto(2));
                    })
            .ComErro(kErroBuscarListaImpressaoDepartamentos),  // 22
        operacoes::LeituraFiltro("func_GetConfigMobile", trabalho::GetConfigMobile)
            .ComErro(kErroBuscarConfigMobile),                                                          // 23
        operacoes::GetFuncionarios(),                                                                   // 24
        operacoes::LeituraFiltro("func_GetCmdRfid", trabalho::GetCmdRfid).ComErro(kErroBuscarCmdRfid),  // 25
        EscritaCatalogo("func_PostProdutos", trabalho::PostProdutos, kErroAtualizarProduto),            // 26
        EscritaCatalogo("func_PostCategorias", trabalho::PostCategorias, kErroAtualizarCategoria),      // 27
        EscritaCatalogo("func_PostObservacoes", trabalho::PostObservacoes, kErroAtualizarObservacoes),  // 28
        EscritaCatalogo("func_PostImpressoras", trabalho::PostImpressoras, kErroAtualizarImpressoras),  // 29
        EscritaCatalogo("func_PostListaImpressao", trabalho::PostListaImpressao,
                        kErroAtualizarListaImpressao),  // 30
        EscritaCatalogo("func_PostListaImpressaoItem", trabalho::PostListaImpressaoItem,
                        kErroAtualizarListaImpressaoItem),  // 31
        EscritaCatalogo("func_PostConfigMobile", trabalho::PostConfigMobile,
                        kErroAtualizarConfigMobile),                                        // 32
        EscritaCatalogo("func_PostCmdRfid", trabalho::PostCmdRfid, kErroAtualizarCmdRfid),  // 33
        operacoes::ImprimirComanda(),                                                       // 34
        operacoes::ImprimirCozinha(),                                                       // 35
        operacoes::ReceberPedido(),                                                         // 36
        operacoes::CancelarPedido(),                                                        // 37
        operacoes::ConsultarPedido(),                                                       // 38
        operacoes::ConsultarPedidoXML(),                                                    // 39
        ArrayImpressao("func_GetFilaImpressao",
                       [](const TDMImpressao& m) { return m.RetornarFilaImpressaoJSON(); }),  // 40
        ArrayImpressao("func_GetImpressorasServidor",
                       [](const TDMImpressao& m) { return m.ListarImpressorasJSON(); }),  // 41
        ModuloImpressao(
            "func_ConfigurarImpressoras", {{"banco", kTexto}},
            [](const TArgumentos&) { return http::MethodResult::Text(ConfigurarImpressoras()); }),  // 42
        EscritaPool("func_ImprimirComandaS05",
                    {{"banco", kTexto}, {"impressora", kTexto}, {"num_comanda", kInteiro}},
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        // This variant takes a tab number and calls ImprimirComandaS05, where row
                        // 34 calls the print-request helper. Both carry the kImpressoraZero
                        // rewrite and share kErroImprimirComanda.
                        return trabalho::ImprimirComandaS05(c, a.Texto(1), operacoes::Inteiro32(a, 2));
                    })
            .Reescrevendo(kImpressoraZero)
            .ComErro(kErroImprimirComanda),  // 43
        EscritaPool(
            "func_ImprimirCozinhaS05",
            {{"banco", kTexto}, {"impressora", kTexto}, {"num_comanda", kInteiro}, {"cod_lista", kInteiro}},
            [](TConexaoBanco& c, const TArgumentos& a) {
                // num_comanda and cod_lista both pass through Inteiro32, so either one outside the
                // int range is refused before ImprimirCozinhaS05 runs.
                return trabalho::ImprimirCozinhaS05(c, a.Texto(1), operacoes::Inteiro32(a, 2),
                                                    operacoes::Inteiro32(a, 3));
            })
            .Reescrevendo(kImpressoraZero)
            .ComErro(kErroImprimirCozinha),      // 44
        operacoes::GetNFeTerminal(),             // 45
        operacoes::GerarNFeTerminal(),           // 46
        operacoes::PostCmdTransacao(),           // 47
        operacoes::PostTefTransacao(),           // 48
        operacoes::GetConfiguracao(),            // 49
        operacoes::GetClientes(),                // 50
        operacoes::GetLoja(),                    // 51
        operacoes::GetEnroll(),                  // 52
        GetGceProduto(),                         // 53
        operacoes::GetProdutoTara(),             // 54
        operacoes::RetornaCardapioProduto(),     // 55
        operacoes::RetornaCardapioCompleto(),    // 56
        operacoes::PostCardapioHistorico(),      // 57
        operacoes::BaixarMontagemCardapioWeb(),  // 58
    };
}

// The definition binds NomeClassePreAtend to the list above, in that order.
TDefinicaoClasseServidor DefinicaoPreAtend() {
    return DefinirClasseCliente(NomeClassePreAtend, OperacoesPreAtend());
}

}  // namespace vorn
