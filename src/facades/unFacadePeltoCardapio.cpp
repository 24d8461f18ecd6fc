#include "facades/unFacadePeltoCardapio.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoCardapio() {
    return {
        operacoes::LoginFunc(),               // 2
        operacoes::InserirComanda(),          // 3
        operacoes::AtualizarComanda(),        // 4
        operacoes::MostrarComandasAbertas(),  // 5
        operacoes::MostrarComandasItens(),    // 6
        operacoes::GetImpressoras(),          // 7
        operacoes::ImprimirComanda(),         // 8
        operacoes::ImprimirCozinha(),         // 9
        operacoes::GetProdutos(),             // 10
        operacoes::GetObservacoes(),          // 11
        operacoes::GetListaImpressao(),       // 12
    };
}

TDefinicaoClasseServidor DefinicaoPeltoCardapio() {
    return DefinirClasseCliente(NomeClassePeltoCardapio, OperacoesPeltoCardapio());
}

}  // namespace vorn
