#include "facades/unFacadePeltoCardapio.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoCardapio() {
    return {};
}

TDefinicaoClasseServidor DefinicaoPeltoCardapio() {
    return DefinirClasseCliente(NomeClassePeltoCardapio, OperacoesPeltoCardapio());
}

}  // namespace vorn
