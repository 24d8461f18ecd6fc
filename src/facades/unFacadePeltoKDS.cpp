#include "facades/unFacadePeltoKDS.h"

#include "facades/unOperacoesComuns.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoKDS() {
    return {
        operacoes::LoginFunc(),       // 2
        operacoes::PostMesaStatus(),  // 15
        operacoes::GetMesaStatus(),   // 16
    };
}

TDefinicaoClasseServidor DefinicaoPeltoKDS() {
    return DefinirClasseCliente(NomeClassePeltoKDS, OperacoesPeltoKDS());
}

}  // namespace vorn
