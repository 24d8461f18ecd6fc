// The boundary of the rows whose workers the other test programs call directly: each row of the
// class tables below, its worker made to fail, answers its error prefix + the failure's message in
// its reply form (a write the text, a read the empty array or the error array, a text read the error
// array as text) and logs that text once; the cancel and settle rows, which answer the texts of
// their requests themselves, have no prefix and hand a failure to the transport. So a test of a
// worker checks its value or its message, and this table the text its row makes of it. Each row
// runs as the class publishes it: its shape, parameters, rewrites and prefix; only its worker and
// the credential check (tested in PermissoesFimAFimTest) are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "facades/FacadeTestServidor.h"
#include "facades/unFacadeGestorPedidosDelivery.h"
#include "facades/unFacadePelto.h"
#include "facades/unFacadePeltoCardapio.h"
#include "facades/unFacadePeltoFood.h"
#include "facades/unFacadePeltoKDS.h"
#include "facades/unFacadePreAtend.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

constexpr const char* kFalhaDoTrabalho = "falha do trabalho de teste";

// How a row answers its worker's failure.
enum class TFormaFalha {
    Texto,       // the text reply: prefix + message
    Vazio,       // the empty array
    ErroJSON,    // [{"Erro": prefix + message}]
    Transporte,  // no prefix: the transport's error reply
};

struct TLinhaFronteira {
    const char* Classe;
    const char* Linha;
    const char* Prefixo;
    TFormaFalha Forma;
};

using F = TFormaFalha;

const std::vector<TLinhaFronteira>& Linhas() {
    static const std::vector<TLinhaFronteira> linhas{
        // Tabs.
        {"TPreAtend", "func_LoginFunc", "Erro ao procurar credenciais no banco: ", F::ErroJSON},
        {"TPreAtend", "func_MostrarComandasAbertas", "Erro ao retornar comandas abertas: ", F::Vazio},
        {"TPreAtend", "func_MostrarComandasBloqueadas", "Erro ao retornar comandas bloqueadas: ", F::Vazio},
        {"TPreAtend", "func_InserirComanda", "Erro ao gravar comandas: ", F::Texto},
        {"TPreAtend", "func_AtualizarComanda", "Erro ao atualizar comandas: ", F::Texto},
        {"TPreAtend", "func_AcrescimoComanda", "Erro ao adicionar acréscimo nas comandas: ", F::Texto},
        {"TPreAtend", "func_CancelarComanda", "", F::Transporte},
        {"TPreAtend", "func_BaixarComanda", "", F::Transporte},
        // The catalogue.
        {"TPreAtend", "func_GetProdutos", "Erro ao buscar produtos: ", F::Vazio},
        {"TPreAtend", "func_GetBarrasVinculadas", "Erro ao buscar barras vinculadas: ", F::Vazio},
        {"TPreAtend", "func_GetDepartamentos", "Erro ao buscar departamentos: ", F::Vazio},
        {"TPreAtend", "func_GetSubDepartamentos", "Erro ao buscar subdepartamentos: ", F::Vazio},
        {"TPreAtend", "func_GetCategorias", "Erro ao buscar categorias: ", F::Vazio},
        {"TPreAtend", "func_GetObservacoes", "Erro ao buscar observações: ", F::Vazio},
        {"TPreAtend", "func_GetListaImpressao", "Erro ao buscar lista de impressão: ", F::Vazio},
        {"TPreAtend", "func_GetListaImpressaoItem", "Erro ao buscar itens da lista de impressão: ", F::Vazio},
        {"TPreAtend", "func_GetListaImpressaoDepartamentos",
         "Erro ao buscar departamentos da lista de impressão: ", F::Vazio},
        {"TPreAtend", "func_GetConfigMobile", "Erro ao buscar configurações mobile: ", F::Vazio},
        {"TPreAtend", "func_GetFuncionarios", "Erro ao buscar funcionários: ", F::Vazio},
        {"TPreAtend", "func_GetCmdRfid", "Erro ao buscar CMD_RFID: ", F::Vazio},
        {"TPreAtend", "func_PostProdutos", "Erro ao atualizar produto: ", F::Texto},
        {"TPreAtend", "func_PostCategorias", "Erro ao atualizar categoria: ", F::Texto},
        {"TPreAtend", "func_PostObservacoes", "Erro ao atualizar observações: ", F::Texto},
        {"TPreAtend", "func_PostImpressoras", "Erro ao atualizar impressoras: ", F::Texto},
        {"TPreAtend", "func_PostListaImpressao", "Erro ao atualizar lista de impressão: ", F::Texto},
        {"TPreAtend", "func_PostListaImpressaoItem",
         "Erro ao atualizar itens da lista de impressão: ", F::Texto},
        {"TPreAtend", "func_PostConfigMobile", "Erro ao atualizar configurações mobile: ", F::Texto},
        {"TPreAtend", "func_PostCmdRfid", "Erro ao atualizar CMD_RFID: ", F::Texto},
        // Printers and print requests.
        {"TPreAtend", "func_GetImpressoras", "Erro ao listar impressoras: ", F::ErroJSON},
        {"TPreAtend", "func_GetImpressorasWindows", "Erro ao listar impressoras: ", F::ErroJSON},
        {"TPreAtend", "func_ImprimirComanda", "Erro ao imprimir comanda: ", F::Texto},
        {"TPreAtend", "func_ImprimirCozinha", "Erro ao imprimir cozinha: ", F::Texto},
        {"TPreAtend", "func_ImprimirComandaS05", "Erro ao imprimir comanda: ", F::Texto},
        {"TPreAtend", "func_ImprimirCozinhaS05", "Erro ao imprimir cozinha: ", F::Texto},
        {"TPeltoFood", "func_GetImpControle", "Erro ao imprimir cozinha: ", F::ErroJSON},
        // Orders, sales and their reports.
        {"TPreAtend", "func_ReceberPedido", "Erro ao gravar carrinho/pedido: ", F::Texto},
        {"TPreAtend", "func_CancelarPedido", "Erro ao cancelar pedido: ", F::Texto},
        {"TPreAtend", "func_ConsultarPedido", "Erro ao consultar carrinho/pedido: ", F::ErroJSON},
        {"TPreAtend", "func_ConsultarPedidoXML", "Erro ao consultar XML do carrinho/pedido: ", F::ErroJSON},
        {"TPelto", "func_AtualizarPedido", "Erro ao atualizar pedido: ", F::Texto},
        {"TPelto", "func_CancelarVenda", "Erro ao cancelar venda: ", F::Texto},
        {"TPelto", "func_InserirSaidaCaixa", "Erro ao gravar Saída Caixa: ", F::Texto},
        {"TPelto", "func_RetornaResumoDeVendas", "Erro ao retornar Resumo de Vendas: ", F::ErroJSON},
        {"TPelto", "func_RetornaPreFechamentoSintetico",
         "Erro ao retornar Pré-Fechamento Sintético: ", F::ErroJSON},
        {"TPelto", "func_RetornaPreFechamentoAnalitico",
         "Erro ao retornar Pré-Fechamento Analítico: ", F::ErroJSON},
        {"TPelto", "func_ConsultarNotasNFeDocumento",
         "Erro ao consultar notas na NFeDocumento: ", F::ErroJSON},
        {"TPelto", "func_ConsultarXMLNFeDocumento", "Erro ao consultar XMLs na NFeDocumento: ", F::ErroJSON},
        {"TPelto", "func_PostNfeContingencia", "Erro ao gravar NFe Contingencia: ", F::Texto},
        // Fiscal terminal, client credit, transactions, promotions.
        {"TPreAtend", "func_GerarNFeTerminal", "Erro ao gerar token NFE_TERMINAL: ", F::Texto},
        {"TPreAtend", "func_PostCmdTransacao", "Erro ao gravar CMD_TRANSACAO: ", F::Texto},
        {"TPreAtend", "func_PostTefTransacao", "Erro ao gravar TEF_TRANSACAO: ", F::Texto},
        {"TPelto", "func_VerificaCliente", "Erro ao verificar cliente: ", F::ErroJSON},
        {"TPelto", "func_GetTransacao", "Erro ao buscar transação: ", F::ErroJSON},
        {"TPelto", "func_CarrinhoPromocao", "Erro ao buscar promoções do carrinho: ", F::ErroJSON},
        {"TPelto", "func_PostVndItemCancel", "Erro ao gravar vnd_item_cancel_mobile: ", F::Texto},
        // Marketplace tables and print requests.
        {"TPeltoFood", "func_GetMarketplacePedidos",
         "Erro ao consultar tabela MARKETPLACE_PEDIDOS: ", F::ErroJSON},
        {"TPeltoFood", "func_GetMarketplacePedidosItens",
         "Erro ao consultar tabela MARKETPLACE_PEDIDOS_ITEM: ", F::ErroJSON},
        {"TPeltoFood", "func_GetMarketplacePedidosPgto",
         "Erro ao consultar tabela MARKETPLACE_PEDIDOS_PGTO: ", F::ErroJSON},
        {"TPeltoFood", "func_GetMarketplaceProdutos",
         "Erro ao consultar tabela MARKETPLACE_PRODUTOS: ", F::ErroJSON},
        {"TPeltoFood", "func_GetMarketplaceConfig",
         "Erro ao consultar tabela MARKETPLACE_CONFIG: ", F::ErroJSON},
        {"TPeltoFood", "func_PostMarketplacePedidos", "Erro ao gravar MARKETPLACE_PEDIDOS: ", F::Texto},
        {"TPeltoFood", "func_PostMarketplacePedidosItens",
         "Erro ao gravar MARKETPLACE_PEDIDOS_ITEM: ", F::Texto},
        {"TPeltoFood", "func_PostMarketplacePedidosPgto",
         "Erro ao gravar MARKETPLACE_PEDIDOS_PGTO: ", F::Texto},
        {"TPeltoFood", "func_PostMarketplaceProdutos", "Erro ao gravar MARKETPLACE_PRODUTOS: ", F::Texto},
        {"TPeltoFood", "func_PostMarketplaceConfig", "Erro ao gravar MARKETPLACE_CONFIG: ", F::Texto},
        {"TPeltoFood", "func_ImprimePedidoMarketplace", "Erro ao imprimir pedido marketplace: ", F::Texto},
        {"TPeltoFood", "func_ImprimeCozinhaMarketplace", "Erro ao imprimir cozinha marketplace: ", F::Texto},
        {"TPeltoFood", "func_ImprimeDanfeNfeDocumento", "Erro ao imprimir cozinha marketplace: ", F::Texto},
        // Generic table reads, the menu assembly and the tables.
        {"TPreAtend", "func_GetNFeTerminal", "Erro ao buscar nfe_terminal: ", F::Vazio},
        {"TPreAtend", "func_GetLoja", "Erro ao buscar loja: ", F::Vazio},
        {"TPreAtend", "func_RetornaCardapioProduto",
         "Erro ao buscar montagem de cardápio produto: ", F::ErroJSON},
        {"TPreAtend", "func_RetornaCardapioCompleto",
         "Erro ao buscar montagem de cardápio completo: ", F::ErroJSON},
        {"TPreAtend", "func_PostCardapioHistorico",
         "Erro ao gravar histórico da montagem de cardápio: ", F::Texto},
        {"TPreAtend", "func_BaixarMontagemCardapioWeb",
         "Erro ao baixar montagem de cardápio da web: ", F::Texto},
        {"TPeltoCardapio", "func_PostMesaStatus", "Erro ao gravar Mesa Status: ", F::Texto},
        // The kitchen display.
        {"TPeltoKDS", "func_GetDevice", "Erro ao buscar Midia Device: ", F::ErroJSON},
        {"TPeltoKDS", "func_GetDeviceDepart", "Erro ao buscar Midia Device Depart: ", F::ErroJSON},
        {"TPeltoKDS", "func_GetUltimosPedidos", "Erro ao buscar últimos pedidos: ", F::ErroJSON},
        {"TPeltoKDS", "func_GetPedidosTotais", "Erro ao buscar totais de pedidos: ", F::ErroJSON},
        {"TPeltoKDS", "func_GetPedidosItens", "Erro ao buscar itens de pedidos: ", F::ErroJSON},
        {"TPeltoKDS", "func_PostStatus", "Erro ao atualizar status de pedido: ", F::Texto},
        {"TPeltoKDS", "func_PostDevice", "Erro ao atualizar midia device: ", F::Texto},
        {"TPeltoKDS", "func_PostDeviceDepart", "Erro ao atualizar midia device depart: ", F::Texto},
        {"TPeltoKDS", "func_DeleteDeviceDepart", "Erro ao deletar midia device depart: ", F::Texto},
    };
    return linhas;
}

std::vector<TOperacao> OperacoesDaClasse(const std::string& Classe) {
    if (Classe == "TPreAtend") return OperacoesPreAtend();
    if (Classe == "TPelto") return OperacoesPelto();
    if (Classe == "TPeltoFood") return OperacoesPeltoFood();
    if (Classe == "TPeltoCardapio") return OperacoesPeltoCardapio();
    if (Classe == "TPeltoKDS") return OperacoesPeltoKDS();
    if (Classe == "TGestorPedidosDelivery") return OperacoesGestorPedidosDelivery();
    return {};
}

template <class... V>
struct CadaForma : V... {
    using V::operator()...;
};
template <class... V>
CadaForma(V...) -> CadaForma<V...>;

[[noreturn]] void Falhar() {
    throw std::runtime_error(kFalhaDoTrabalho);
}

// The row as its class publishes it, its worker replaced by one that fails, without credentials.
TOperacao ComTrabalhoQueFalha(TOperacao Linha) {
    std::visit(
        CadaForma{
            [](TLeituraPool& f) {
                f.Trabalho = [](TConexaoBanco&, const TArgumentos&) -> std::optional<TJSONValor> {
                    Falhar();
                };
            },
            [](TEscritaPool& f) {
                f.Trabalho = [](TConexaoBanco&, const TArgumentos&) -> std::string { Falhar(); };
            },
            [](TLeituraSemBanco& f) {
                f.Trabalho = [](const TArgumentos&) -> std::optional<TJSONValor> { Falhar(); };
            },
            [](TLeituraTabela& f) {
                f.Trabalho = [](TConexaoBanco&, const std::string&, const std::string&,
                                const std::string&) -> TJSONValor { Falhar(); };
            },
            [](TLeituraCarrinho& f) {
                if (f.TrabalhoTexto) {
                    f.TrabalhoTexto = [](TDMCarrinhoPedidos&, const TArgumentos&) -> std::string {
                        Falhar();
                    };
                } else {
                    f.Trabalho = [](TDMCarrinhoPedidos&, const TArgumentos&) -> TJSONValor { Falhar(); };
                }
            },
            [](TEscritaCarrinho& f) {
                f.Trabalho = [](TDMCarrinhoPedidos&, const TArgumentos&) -> std::string { Falhar(); };
            },
            [](TImpressao& f) { f.Trabalho = [](const TArgumentos&) -> http::MethodResult { Falhar(); }; },
        },
        Linha.Forma);
    Linha.Permissao.clear();
    Linha.Login = {};
    return Linha;
}

class FronteiraLinhas : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        std::vector<TOperacao> operacoes;
        for (const TLinhaFronteira& l : Linhas()) {
            const std::vector<TOperacao> classe = OperacoesDaClasse(l.Classe);
            const auto it = std::find_if(classe.begin(), classe.end(),
                                         [&](const TOperacao& op) { return op.Nome == l.Linha; });
            ASSERT_NE(it, classe.end()) << l.Classe << "." << l.Linha << " is not a row of the class";
            EXPECT_EQ(it->Erro, l.Prefixo) << l.Classe << "." << l.Linha;
            operacoes.push_back(ComTrabalhoQueFalha(*it));
        }
        servidor->DefinirClasse(DefinirClasseCliente("TFronteira", {"admin", "pelto"}, std::move(operacoes)));
        Iniciar();
    }

    // A call of the row: "M" for banco, empty texts, 1 for integers; a JSON parameter is the body.
    net::HttpResponse ChamarLinha(const TLinhaFronteira& Linha) {
        const std::vector<TOperacao> classe = OperacoesDaClasse(Linha.Classe);
        const auto it = std::find_if(classe.begin(), classe.end(),
                                     [&](const TOperacao& op) { return op.Nome == Linha.Linha; });
        std::string caminho = std::string("TFronteira/") + Linha.Linha;
        std::string corpo;
        for (const http::ParamDef& p : it->Parametros) {
            if (p.type == http::ParamType::Json) {
                corpo = "[]";
            } else if (p.type == http::ParamType::Integer) {
                caminho += "/1";
            } else {
                caminho += p.name == "banco" ? "/M" : "/";
            }
        }
        // Before a body the address ends with a "/" after an empty last segment.
        if (!corpo.empty() && caminho.back() == '/') caminho += '/';
        return Chamar(corpo.empty() ? "GET" : "POST", caminho, corpo);
    }
};

std::size_t VezesNoLog(const std::string& Texto, const std::string& Trecho) {
    std::size_t n = 0;
    for (auto i = Texto.find(Trecho); i != std::string::npos; i = Texto.find(Trecho, i + 1)) ++n;
    return n;
}

TEST_F(FronteiraLinhas, CadaLinhaRespondeSeuPrefixoEAMensagemNaSuaForma) {
    for (const TLinhaFronteira& l : Linhas()) {
        SCOPED_TRACE(std::string(l.Classe) + "." + l.Linha);
        const std::string antes = Log();
        const net::HttpResponse r = ChamarLinha(l);
        const std::string novo = Log().substr(antes.size());
        const std::string texto = std::string(l.Prefixo) + kFalhaDoTrabalho;
        switch (l.Forma) {
            case F::Texto:
                EXPECT_EQ(r.status, 200);
                EXPECT_EQ(ordered_json::parse(r.body), ordered_json({{"result", {texto}}}));
                break;
            case F::Vazio:
                EXPECT_EQ(r.status, 200);
                EXPECT_EQ(r.body, "[]");
                break;
            case F::ErroJSON:
                EXPECT_EQ(r.status, 200);
                EXPECT_EQ(ordered_json::parse(r.body), ordered_json::array({{{"Erro", texto}}}));
                break;
            case F::Transporte:
                EXPECT_EQ(r.status, 500);
                EXPECT_EQ(ordered_json::parse(r.body), ordered_json({{"error", kFalhaDoTrabalho}}));
                EXPECT_EQ(novo.find("Erro ao"), std::string::npos) << novo;
                continue;
        }
        EXPECT_EQ(VezesNoLog(novo, texto), 1u) << novo;
    }
}

}  // namespace
}  // namespace vorn::testes
