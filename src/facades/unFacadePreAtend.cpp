#include "facades/unFacadePreAtend.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPreAtend() {
    return {
        operacoes::CancelarPedido(),      // 37
        operacoes::ConsultarPedido(),     // 38
        operacoes::ConsultarPedidoXML(),  // 39
    };
}

TDefinicaoClasseServidor DefinicaoPreAtend() {
    return DefinirClasseCliente(NomeClassePreAtend, OperacoesPreAtend());
}

}  // namespace vorn
