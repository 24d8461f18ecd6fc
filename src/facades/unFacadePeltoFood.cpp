#include "facades/unFacadePeltoFood.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoFood() {
    return {
        operacoes::LoginFunc(),                                          // 2
        operacoes::ConsultarComanda(),                                   // 4
        operacoes::InserirComanda(),                                     // 5
        operacoes::CancelarComanda(),                                    // 6
        operacoes::BaixarComanda(),                                      // 7
        operacoes::CancelarPedido().ComCredenciais("CHK_EXCLUIR_NOTA"),  // 27
        operacoes::AtualizarPedido(),                                    // 28
        operacoes::ConsultarPedido(),                                    // 29
        operacoes::ConsultarPedidoXML(),                                 // 30
        operacoes::CancelarVenda().ComCredenciais("CHK_EXCLUIR_NOTA"),   // 31
    };
}

TDefinicaoClasseServidor DefinicaoPeltoFood() {
    return DefinirClasseCliente(NomeClassePeltoFood, OperacoesPeltoFood());
}

}  // namespace vorn
