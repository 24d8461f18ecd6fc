#include "facades/unFacadePeltoPreTouch.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoPreTouch() {
    return {};
}

TDefinicaoClasseServidor DefinicaoPeltoPreTouch() {
    return DefinirClasseCliente(NomeClassePeltoPreTouch, OperacoesPeltoPreTouch());
}

}  // namespace vorn
