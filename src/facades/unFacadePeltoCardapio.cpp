/*
 * Lists the operations of the menu and self-order server class and wraps them into its class
 * definition. Every row comes unchanged from a shared builder in the common operations, so this
 * class defines no handler of its own; to change a row's behaviour, change it in the shared
 * builder, which affects every class that lists it.
 */
#include "facades/unFacadePeltoCardapio.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoCardapio() {
    return {
        operacoes::LoginFunc(),                  // 2
        operacoes::InserirComanda(),             // 3
        operacoes::AtualizarComanda(),           // 4
        operacoes::MostrarComandasAbertas(),     // 5
        operacoes::MostrarComandasItens(),       // 6
        operacoes::GetImpressoras(),             // 7
        operacoes::ImprimirComanda(),            // 8
        operacoes::ImprimirCozinha(),            // 9
        operacoes::GetProdutos(),                // 10
        operacoes::GetObservacoes(),             // 11
        operacoes::GetListaImpressao(),          // 12
        operacoes::GetNFeTerminal(),             // 13
        operacoes::GerarNFeTerminal(),           // 14
        operacoes::RetornaCardapioProduto(),     // 15
        operacoes::RetornaCardapioCompleto(),    // 16
        operacoes::PostCardapioHistorico(),      // 17
        operacoes::BaixarMontagemCardapioWeb(),  // 18
        operacoes::PostMesaStatus(),             // 19
        operacoes::GetMesaStatus(),              // 20
    };
}

// DefinirClasseCliente takes the vector in the order built above, so moving or inserting a row
// shifts every later row's place in the method table.
TDefinicaoClasseServidor DefinicaoPeltoCardapio() {
    return DefinirClasseCliente(NomeClassePeltoCardapio, OperacoesPeltoCardapio());
}

}  // namespace vorn
