#include "facades/unFacadePreAtend.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

namespace {

TOperacao GetGceProduto() {
    return LeituraTabela("func_GetGceProduto", "gce_produto");
}

}  // namespace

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
        operacoes::CancelarPedido(),             // 37
        operacoes::ConsultarPedido(),            // 38
        operacoes::ConsultarPedidoXML(),         // 39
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

TDefinicaoClasseServidor DefinicaoPreAtend() {
    return DefinirClasseCliente(NomeClassePreAtend, OperacoesPreAtend());
}

}  // namespace vorn
