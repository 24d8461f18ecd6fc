#include "facades/unFacadePreAtend.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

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
    };
}

TDefinicaoClasseServidor DefinicaoPreAtend() {
    return DefinirClasseCliente(NomeClassePreAtend, OperacoesPreAtend());
}

}  // namespace vorn
