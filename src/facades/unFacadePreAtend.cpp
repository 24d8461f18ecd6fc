#include "facades/unFacadePreAtend.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPreAtend() {
    return {};
}

TDefinicaoClasseServidor DefinicaoPreAtend() {
    return DefinirClasseCliente(NomeClassePreAtend, OperacoesPreAtend());
}

}  // namespace vorn
