#include "facades/unFacadePeltoFood.h"

#include "facades/unOperacoesComuns.h"
#include "orders/unFuncImpressao.h"
#include "orders/unSolicitacaoImpressao.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoFood() {
    return {
        operacoes::LoginFunc(),         // 2
        operacoes::ConsultarComanda(),  // 4
        operacoes::InserirComanda(),    // 5
        operacoes::CancelarComanda(),   // 6
        operacoes::BaixarComanda(),     // 7

        operacoes::GetImpressoras(),         // 16
        operacoes::GetImpressorasWindows(),  // 17
        EscritaPool("func_ImprimirComandaDoc",
                    {{"banco", kTexto}, {"impressora", kTexto}, {"documento", kInteiro}},
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        return SolicitarImpressaoComanda(c, a.Texto(1), operacoes::Inteiro32(a, 2), true);
                    })
            .Reescrevendo(kImpressoraZero),  // 18
        EscritaPool(
            "func_ImprimirCozinhaDoc",
            {{"banco", kTexto}, {"impressora", kTexto}, {"documento", kInteiro}, {"cod_lista", kInteiro}},
            [](TConexaoBanco& c, const TArgumentos& a) {
                return SolicitarImpressaoCozinha(c, a.Texto(1), operacoes::Inteiro32(a, 2),
                                                 operacoes::Inteiro32(a, 3), true);
            })
            .Reescrevendo(kImpressoraZero),         // 19
        operacoes::GetImpControle(kOrigemComanda),  // 23
    };
}

TDefinicaoClasseServidor DefinicaoPeltoFood() {
    return DefinirClasseCliente(NomeClassePeltoFood, OperacoesPeltoFood());
}

}  // namespace vorn
