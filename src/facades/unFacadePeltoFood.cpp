#include "facades/unFacadePeltoFood.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoFood() {
    return {};
}

TDefinicaoClasseServidor DefinicaoPeltoFood() {
    return DefinirClasseCliente(NomeClassePeltoFood, OperacoesPeltoFood());
}

}  // namespace vorn
