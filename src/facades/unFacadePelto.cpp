#include "facades/unFacadePelto.h"

#include <utility>

namespace vorn {

namespace {

constexpr auto Texto = http::ParamType::Text;
constexpr auto Json = http::ParamType::Json;

// An empty device token is sent on as "-1".
const TReescrita kMacVazio{"mac", "", "-1"};

}  // namespace

TPelto::TPelto(TServerPadrao& Servidor, TFabricaModulo FabricaModulo)
    : TFacadeCliente(Servidor, NomeClassePelto, std::move(FabricaModulo)) {}

std::vector<TOperacao> OperacoesPelto() {
    std::vector<TOperacao> operacoes;
    // The app sends a sale to be stored as a pending fiscal document.
    operacoes.push_back(TOperacao{
        .Nome = "func_ReceberPedido",
        .Parametros = {{"banco", Texto}, {"mac", Texto}, {"JsonPed", Json}},
        .Forma = TFormaOperacao::EscritaCarrinhoCredenciais,
        .Trabalho = TEscritaCarrinho([](TModuloCarrinho& m, const TArgumentos& a, TFacadeCliente&) {
            return m.ReceberPedido(a.Texto(0), a.Texto(1), a.JSON(2));
        }),
        .Reescritas = {kMacVazio},
        .Permissao = "CHK_CAIXA",
        .Tabela = {},
    });
    return operacoes;
}

TDefinicaoClasseServidor DefinicaoPelto(TFacadeCliente::TFabricaModulo FabricaModulo) {
    return DefinirClasseCliente(
        NomeClassePelto, "pelto", OperacoesPelto(),
        [FabricaModulo](TServerPadrao& s) { return std::make_unique<TPelto>(s, FabricaModulo); });
}

void RegistrarPelto(TServerComandas& Servidor) {
    Servidor.DefinirClasse(DefinicaoPelto());
}

}  // namespace vorn
