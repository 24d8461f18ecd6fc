#include "facades/unFacadePeltoKDS.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoKDS() {
    return {
        operacoes::LoginFunc(),  // 2

        operacoes::GetProdutos(),          // 12
        operacoes::GetDepartamentos(),     // 13
        operacoes::GetSubDepartamentos(),  // 14
    };
}

TDefinicaoClasseServidor DefinicaoPeltoKDS() {
    return DefinirClasseCliente(NomeClassePeltoKDS, OperacoesPeltoKDS());
}

}  // namespace vorn
