#include "facades/unFacadePeltoFood.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoFood() {
    return {
        operacoes::LoginFunc(),         // 2
        operacoes::ConsultarComanda(),  // 4
        operacoes::InserirComanda(),    // 5
        operacoes::CancelarComanda(),   // 6
        operacoes::BaixarComanda(),     // 7
    };
}

TDefinicaoClasseServidor DefinicaoPeltoFood() {
    return DefinirClasseCliente(NomeClassePeltoFood, OperacoesPeltoFood());
}

}  // namespace vorn
