#include "facades/unFacadePelto.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "facades/unOperacoesComuns.h"
#include "orders/carrinho/Promocoes.h"
#include "orders/unFuncComandasPromocao.h"

namespace vorn {

namespace {

// The client code of the query parameter `cod_cli`: 0 when absent or not an integer.
std::int64_t CodigoCliente(const std::string& texto) {
    std::int32_t valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return erro == std::errc() && fim == texto.data() + texto.size() ? valor : 0;
}

}  // namespace

TPelto::TPelto(TServerPadrao& Servidor, TFabricaModulo FabricaModulo)
    : TFacadeCliente(Servidor, NomeClassePelto, std::move(FabricaModulo)) {}

std::vector<TOperacao> OperacoesPelto() {
    return {
        operacoes::ReceberPedido().ComCredenciais("CHK_CAIXA"),
        // 30
        LeituraCarrinho("func_CarrinhoPromocao", {{"banco", kTexto}, {"id_pedido", kTexto}, {"jaReq", kJSON}},
                        [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                            return CarrinhoPromocao(m, a.Texto(0), a.Texto(1),
                                                    CodigoCliente(a.Consulta("cod_cli")), a.Consulta("cpf"),
                                                    a.JSON(2));
                        }),
        // 42
        LeituraPool("func_GetPromocaoComanda",
                    {{"banco", kTexto}, {"documento", kTexto}, {"flg_prom", kTexto}},
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        return GetPromocaoComanda(c, a.Texto(1), a.Texto(2));
                    }),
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
