/*
 * Lists the operations of the pre-order touch class and hands them, in table order, to its class
 * definition. Each row comes unchanged from the shared builders: tab reads and updates, catalogue
 * reads, employees, configuration and enrolment.
 */
#include "facades/unFacadePeltoPreTouch.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoPreTouch() {
    return {
        operacoes::LoginFunc(),               // 2
        operacoes::MostrarComandasAbertas(),  // 3
        operacoes::MostrarComandasItens(),    // 4
        operacoes::AtualizarComanda(),        // 5
        operacoes::AcrescimoComanda(),        // 6
        operacoes::CancelarComanda(),         // 7
        operacoes::GetProdutos(),             // 8
        operacoes::GetBarrasVinculadas(),     // 9
        operacoes::GetCategorias(),           // 10
        operacoes::GetObservacoes(),          // 11
        operacoes::GetFuncionarios(),         // 12
        operacoes::GetConfiguracao(),         // 13
        operacoes::GetEnroll(),               // 14
    };
}

// The rows are built fresh on each call, so each definition gets its own vector.
TDefinicaoClasseServidor DefinicaoPeltoPreTouch() {
    return DefinirClasseCliente(NomeClassePeltoPreTouch, OperacoesPeltoPreTouch());
}

}  // namespace vorn
