#include "facades/unFacadePelto.h"

#include <utility>

#include "facades/unOperacoesComuns.h"

namespace vorn {

TPelto::TPelto(TServerPadrao& Servidor, TFabricaModulo FabricaModulo)
    : TFacadeCliente(Servidor, NomeClassePelto, std::move(FabricaModulo)) {}

std::vector<TOperacao> OperacoesPelto() {
    return {
        operacoes::LoginFunc(),               // 3
        operacoes::GetProdutos(),             // 4
        operacoes::GetBarrasVinculadas(),     // 5
        operacoes::GetDepartamentos(),        // 6
        operacoes::GetSubDepartamentos(),     // 7
        operacoes::GetCategorias(),           // 8
        operacoes::MostrarComandasAbertas(),  // 9
        operacoes::MostrarComandasItens(),    // 10
        operacoes::ConsultarComanda(),        // 11
        operacoes::InserirComanda(),          // 12
        operacoes::CancelarComanda(),         // 13
        operacoes::BaixarComanda(),           // 14
        operacoes::AtualizarComanda(),        // 15
        operacoes::ReceberPedido().ComCredenciais("CHK_CAIXA"),
    };
}

TDefinicaoClasseServidor DefinicaoPelto(TFacadeCliente::TFabricaModulo FabricaModulo) {
    return DefinirClasseCliente(NomeClassePelto, OperacoesPelto(), [FabricaModulo](TServerPadrao& s) {
        return std::make_unique<TPelto>(s, FabricaModulo);
    });
}

void RegistrarPelto(TServerComandas& Servidor) {
    Servidor.DefinirClasse(DefinicaoPelto());
}

}  // namespace vorn
