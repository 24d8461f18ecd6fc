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

// Every replaced worker throws this message; replies and the log are searched for it after each
// row's prefix.
constexpr const char* kFalhaDoTrabalho = "falha do trabalho de teste";

// How a row answers its worker's failure.
enum class TFalhaLinha {
    // Status 200 with {"result":[prefix + message]}.
    Texto,       // the text reply: prefix + message
    // The message is dropped from the reply but must still appear in the log.
    Vazio,       // the empty array
    ErroJSON,    // [{"Erro": prefix + message}]
    // Status 500 with {"error": message}, and no text of the row in the log.
    Transporte,  // no prefix: the transport's error reply
};

// One row of the boundary table: the class that publishes it, the row's name, the error prefix it
// must declare and the form its failure reply takes.
struct TLinhaFronteira {
    const char* Classe;
    const char* Linha;
    // Must equal the Erro field of the published row; it is empty for the rows that hand failures
    // to the transport.
    const char* Prefixo;
    TFalhaLinha Forma;
};

// A function-local static built once, so SetUp and the test walk the same rows in the same order.
const std::vector<TLinhaFronteira>& LinhasDaFronteira() {
    static const std::vector<TLinhaFronteira> linhas{
        // Tabs.
        {"TPreAtend", "func_LoginFunc", "Erro ao procurar credenciais no banco: ", TFalhaLinha::ErroJSON},
        {"TPreAtend", "func_MostrarComandasAbertas",
         "Erro ao retornar comandas abertas: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_MostrarComandasBloqueadas",
         "Erro ao retornar comandas bloqueadas: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_InserirComanda", "Erro ao gravar comandas: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_AtualizarComanda", "Erro ao atualizar comandas: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_AcrescimoComanda",
         "Erro ao adicionar acréscimo nas comandas: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_CancelarComanda", "", TFalhaLinha::Transporte},
        {"TPreAtend", "func_BaixarComanda", "", TFalhaLinha::Transporte},
        // The catalogue.
        {"TPreAtend", "func_GetProdutos", "Erro ao buscar produtos: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetBarrasVinculadas", "Erro ao buscar barras vinculadas: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetDepartamentos", "Erro ao buscar departamentos: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetSubDepartamentos", "Erro ao buscar subdepartamentos: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetCategorias", "Erro ao buscar categorias: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetObservacoes", "Erro ao buscar observações: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetListaImpressao", "Erro ao buscar lista de impressão: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetListaImpressaoItem",
         "Erro ao buscar itens da lista de impressão: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetListaImpressaoDepartamentos",
         "Erro ao buscar departamentos da lista de impressão: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetConfigMobile", "Erro ao buscar configurações mobile: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetFuncionarios", "Erro ao buscar funcionários: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetCmdRfid", "Erro ao buscar CMD_RFID: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_PostProdutos", "Erro ao atualizar produto: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostCategorias", "Erro ao atualizar categoria: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostObservacoes", "Erro ao atualizar observações: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostImpressoras", "Erro ao atualizar impressoras: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostListaImpressao",
         "Erro ao atualizar lista de impressão: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostListaImpressaoItem",
         "Erro ao atualizar itens da lista de impressão: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostConfigMobile",
         "Erro ao atualizar configurações mobile: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostCmdRfid", "Erro ao atualizar CMD_RFID: ", TFalhaLinha::Texto},
        // Printers and print requests.
        {"TPreAtend", "func_GetImpressoras", "Erro ao listar impressoras: ", TFalhaLinha::ErroJSON},
        {"TPreAtend", "func_GetImpressorasWindows", "Erro ao listar impressoras: ", TFalhaLinha::ErroJSON},
        {"TPreAtend", "func_ImprimirComanda", "Erro ao imprimir comanda: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_ImprimirCozinha", "Erro ao imprimir cozinha: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_ImprimirComandaS05", "Erro ao imprimir comanda: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_ImprimirCozinhaS05", "Erro ao imprimir cozinha: ", TFalhaLinha::Texto},
        {"TPeltoFood", "func_GetImpControle", "Erro ao imprimir cozinha: ", TFalhaLinha::ErroJSON},
        // Orders, sales and their reports.
        {"TPreAtend", "func_ReceberPedido", "Erro ao gravar carrinho/pedido: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_CancelarPedido", "Erro ao cancelar pedido: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_ConsultarPedido", "Erro ao consultar carrinho/pedido: ", TFalhaLinha::ErroJSON},
        {"TPreAtend", "func_ConsultarPedidoXML",
         "Erro ao consultar XML do carrinho/pedido: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_AtualizarPedido", "Erro ao atualizar pedido: ", TFalhaLinha::Texto},
        {"TPelto", "func_CancelarVenda", "Erro ao cancelar venda: ", TFalhaLinha::Texto},
        {"TPelto", "func_InserirSaidaCaixa", "Erro ao gravar Saída Caixa: ", TFalhaLinha::Texto},
        {"TPelto", "func_RetornaResumoDeVendas",
         "Erro ao retornar Resumo de Vendas: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_RetornaPreFechamentoSintetico",
         "Erro ao retornar Pré-Fechamento Sintético: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_RetornaPreFechamentoAnalitico",
         "Erro ao retornar Pré-Fechamento Analítico: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_ConsultarNotasNFeDocumento",
         "Erro ao consultar notas na NFeDocumento: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_ConsultarXMLNFeDocumento",
         "Erro ao consultar XMLs na NFeDocumento: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_PostNfeContingencia", "Erro ao gravar NFe Contingencia: ", TFalhaLinha::Texto},
        // Fiscal terminal, client credit, transactions, promotions.
        {"TPreAtend", "func_GerarNFeTerminal", "Erro ao gerar token NFE_TERMINAL: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostCmdTransacao", "Erro ao gravar CMD_TRANSACAO: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_PostTefTransacao", "Erro ao gravar TEF_TRANSACAO: ", TFalhaLinha::Texto},
        {"TPelto", "func_VerificaCliente", "Erro ao verificar cliente: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_GetTransacao", "Erro ao buscar transação: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_CarrinhoPromocao", "Erro ao buscar promoções do carrinho: ", TFalhaLinha::ErroJSON},
        {"TPelto", "func_PostVndItemCancel", "Erro ao gravar vnd_item_cancel_mobile: ", TFalhaLinha::Texto},
        // Marketplace tables and print requests.
        {"TPeltoFood", "func_GetMarketplacePedidos",
         "Erro ao consultar tabela MARKETPLACE_PEDIDOS: ", TFalhaLinha::ErroJSON},
        {"TPeltoFood", "func_GetMarketplacePedidosItens",
         "Erro ao consultar tabela MARKETPLACE_PEDIDOS_ITEM: ", TFalhaLinha::ErroJSON},
        {"TPeltoFood", "func_GetMarketplacePedidosPgto",
         "Erro ao consultar tabela MARKETPLACE_PEDIDOS_PGTO: ", TFalhaLinha::ErroJSON},
        {"TPeltoFood", "func_GetMarketplaceProdutos",
         "Erro ao consultar tabela MARKETPLACE_PRODUTOS: ", TFalhaLinha::ErroJSON},
        {"TPeltoFood", "func_GetMarketplaceConfig",
         "Erro ao consultar tabela MARKETPLACE_CONFIG: ", TFalhaLinha::ErroJSON},
        {"TPeltoFood", "func_PostMarketplacePedidos",
         "Erro ao gravar MARKETPLACE_PEDIDOS: ", TFalhaLinha::Texto},
        {"TPeltoFood", "func_PostMarketplacePedidosItens",
         "Erro ao gravar MARKETPLACE_PEDIDOS_ITEM: ", TFalhaLinha::Texto},
        {"TPeltoFood", "func_PostMarketplacePedidosPgto",
         "Erro ao gravar MARKETPLACE_PEDIDOS_PGTO: ", TFalhaLinha::Texto},
        {"TPeltoFood", "func_PostMarketplaceProdutos",
         "Erro ao gravar MARKETPLACE_PRODUTOS: ", TFalhaLinha::Texto},
        {"TPeltoFood", "func_PostMarketplaceConfig",
         "Erro ao gravar MARKETPLACE_CONFIG: ", TFalhaLinha::Texto},
        {"TPeltoFood", "func_ImprimePedidoMarketplace",
         "Erro ao imprimir pedido marketplace: ", TFalhaLinha::Texto},
        {"TPeltoFood", "func_ImprimeCozinhaMarketplace",
         "Erro ao imprimir cozinha marketplace: ", TFalhaLinha::Texto},
        {"TPeltoFood", "func_ImprimeDanfeNfeDocumento",
         "Erro ao imprimir cozinha marketplace: ", TFalhaLinha::Texto},
        // Generic table reads, the menu assembly and the tables.
        {"TPreAtend", "func_GetNFeTerminal", "Erro ao buscar nfe_terminal: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_GetLoja", "Erro ao buscar loja: ", TFalhaLinha::Vazio},
        {"TPreAtend", "func_RetornaCardapioProduto",
         "Erro ao buscar montagem de cardápio produto: ", TFalhaLinha::ErroJSON},
        {"TPreAtend", "func_RetornaCardapioCompleto",
         "Erro ao buscar montagem de cardápio completo: ", TFalhaLinha::ErroJSON},
        {"TPreAtend", "func_PostCardapioHistorico",
         "Erro ao gravar histórico da montagem de cardápio: ", TFalhaLinha::Texto},
        {"TPreAtend", "func_BaixarMontagemCardapioWeb",
         "Erro ao baixar montagem de cardápio da web: ", TFalhaLinha::Texto},
        {"TPeltoCardapio", "func_PostMesaStatus", "Erro ao gravar Mesa Status: ", TFalhaLinha::Texto},
        // The kitchen display.
        {"TPeltoKDS", "func_GetDevice", "Erro ao buscar Midia Device: ", TFalhaLinha::ErroJSON},
        {"TPeltoKDS", "func_GetDeviceDepart", "Erro ao buscar Midia Device Depart: ", TFalhaLinha::ErroJSON},
        {"TPeltoKDS", "func_GetUltimosPedidos", "Erro ao buscar últimos pedidos: ", TFalhaLinha::ErroJSON},
        {"TPeltoKDS", "func_GetPedidosTotais", "Erro ao buscar totais de pedidos: ", TFalhaLinha::ErroJSON},
        {"TPeltoKDS", "func_GetPedidosItens", "Erro ao buscar itens de pedidos: ", TFalhaLinha::ErroJSON},
        {"TPeltoKDS", "func_PostStatus", "Erro ao atualizar status de pedido: ", TFalhaLinha::Texto},
        {"TPeltoKDS", "func_PostDevice", "Erro ao atualizar midia device: ", TFalhaLinha::Texto},
        {"TPeltoKDS", "func_PostDeviceDepart", "Erro ao atualizar midia device depart: ", TFalhaLinha::Texto},
        {"TPeltoKDS", "func_DeleteDeviceDepart", "Erro ao deletar midia device depart: ", TFalhaLinha::Texto},
    };
    // The table is returned by reference; callers only read it.
    return linhas;
}

// Each call builds the class's operation list anew; an unknown class name gives an empty list,
// which makes the lookup in SetUp fail its assertion.
std::vector<TOperacao> OperacoesDaClasse(const std::string& Classe) {
    if (Classe == "TPreAtend") return OperacoesPreAtend();
    if (Classe == "TPelto") return OperacoesPelto();
    if (Classe == "TPeltoFood") return OperacoesPeltoFood();
    if (Classe == "TPeltoCardapio") return OperacoesPeltoCardapio();
    if (Classe == "TPeltoKDS") return OperacoesPeltoKDS();
    if (Classe == "TGestorPedidosDelivery") return OperacoesGestorPedidosDelivery();
    return {};
}

// Inheriting the call operator of each lambda gives one object with an overload per shape, so
// std::visit picks the lambda whose parameter matches the active alternative.
template <class... V>
struct CadaForma : V... {
    using V::operator()...;
};
// The deduction guide lets CadaForma{...} take its base types from the lambdas written inside the
// braces.
template <class... V>
CadaForma(V...) -> CadaForma<V...>;

// Marked noreturn so the replacement lambdas, which declare non-void return types, can end without
// a return statement.
[[noreturn]] void Falhar() {
    throw std::runtime_error(kFalhaDoTrabalho);
}

// The row as its class publishes it, its worker replaced by one that fails, without credentials.
TOperacao ComTrabalhoQueFalha(TOperacao Linha) {
    // std::visit needs a callable for every alternative of Forma, so a shape with no lambda here
    // stops the build instead of going through untouched.
    std::visit(
        CadaForma{
            [](TLeituraPool& f) {
                // The explicit return type keeps each lambda assignable to the slot's function
                // type even though its body never returns.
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
                // A cart read has two worker slots; only the one the row has set is replaced, so
                // the row keeps its reply form, text or JSON.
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
    // With no permission and no login, requests without query credentials reach the failing worker
    // instead of being refused first.
    Linha.Permissao.clear();
    Linha.Login = {};
    // The row is taken by value and returned as a modified copy, so the lists the classes publish
    // stay as they were.
    return Linha;
}

// Publishes every table row, worker replaced, under one class TFronteira, and calls each one over
// HTTP.
class FronteiraLinhas : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        std::vector<TOperacao> operacoes;
        // For each table row, the published operation with the same name is looked up in its own
        // class.
        for (const TLinhaFronteira& l : LinhasDaFronteira()) {
            const std::vector<TOperacao> classe = OperacoesDaClasse(l.Classe);
            const auto it = std::find_if(classe.begin(), classe.end(),
                                         [&](const TOperacao& op) { return op.Nome == l.Linha; });
            // A fatal failure in SetUp skips the test body, so a row missing from its class stops
            // the run before any call.
            ASSERT_NE(it, classe.end()) << l.Classe << "." << l.Linha << " is not a row of the class";
            // A non-fatal check: a wrong prefix is reported, but the row is still published and
            // called.
            EXPECT_EQ(it->Erro, l.Prefixo) << l.Classe << "." << l.Linha;
            operacoes.push_back(ComTrabalhoQueFalha(*it));
        }
        // Roles admin and pelto let Chamar's default user, caixa in the pelto role, reach every
        // row.
        servidor->DefinirClasse(DefinirClasseCliente("TFronteira", {"admin", "pelto"}, std::move(operacoes)));
        Iniciar();
    }

    // A call of the row: "M" for banco, empty texts, 1 for integers; a JSON parameter is the body.
    net::HttpResponse ChamarLinha(const TLinhaFronteira& Linha) {
        // The row is looked up again to read its parameter list; SetUp has already asserted that
        // it exists.
        const std::vector<TOperacao> classe = OperacoesDaClasse(Linha.Classe);
        const auto it = std::find_if(classe.begin(), classe.end(),
                                     [&](const TOperacao& op) { return op.Nome == Linha.Linha; });
        std::string caminho = std::string("TFronteira/") + Linha.Linha;
        std::string corpo;
        // Parameters become path segments in their declared order, except a JSON parameter, which
        // becomes the body.
        for (const http::ParamDef& p : it->Parametros) {
            if (p.type == http::ParamType::Json) {
                // An empty JSON array is enough to reach the worker, which fails before reading
                // it.
                corpo = "[]";
            } else if (p.type == http::ParamType::Integer) {
                caminho += "/1";
            } else {
                // The banco parameter gets "M", any other text an empty segment; a row with banco
                // and one text parameter gives TFronteira/func_X/M/.
                caminho += p.name == "banco" ? "/M" : "/";
            }
        }
        // Before a body the address ends with a "/" after an empty last segment.
        if (!corpo.empty() && caminho.back() == '/') caminho += '/';
        // A row with a body is sent as POST, any other as GET.
        return Chamar(corpo.empty() ? "GET" : "POST", caminho, corpo);
    }
};

// Each search resumes one character after the last hit, so overlapping matches count: "aa" in
// "aaa" gives 2.
std::size_t VezesNoLog(const std::string& Texto, const std::string& Trecho) {
    std::size_t n = 0;
    for (auto i = Texto.find(Trecho); i != std::string::npos; i = Texto.find(Trecho, i + 1)) ++n;
    return n;
}

// Each row is called once, its reply compared with its form, and the log text it added searched
// for its message.
TEST_F(FronteiraLinhas, CadaLinhaRespondeSeuPrefixoEAMensagemNaSuaForma) {
    for (const TLinhaFronteira& l : LinhasDaFronteira()) {
        SCOPED_TRACE(std::string(l.Classe) + "." + l.Linha);
        // The log before the call; the text past its old length is what this call added.
        const std::string antes = Log();
        const net::HttpResponse r = ChamarLinha(l);
        const std::string novo = Log().substr(antes.size());
        // Example: a row with the prefix "Erro ao buscar produtos: " must produce "Erro ao buscar
        // produtos: falha do trabalho de teste".
        const std::string texto = std::string(l.Prefixo) + kFalhaDoTrabalho;
        switch (l.Forma) {
            case TFalhaLinha::Texto:
                EXPECT_EQ(r.status, 200);
                // Comparing parsed JSON ignores spacing and key layout in the body.
                EXPECT_EQ(ordered_json::parse(r.body), ordered_json({{"result", {texto}}}));
                break;
            case TFalhaLinha::Vazio:
                EXPECT_EQ(r.status, 200);
                // The reply is exactly the empty array; the message is checked only in the log
                // below.
                EXPECT_EQ(r.body, "[]");
                break;
            case TFalhaLinha::ErroJSON:
                EXPECT_EQ(r.status, 200);
                // The error object is the only element of the array, with the prefixed text under
                // "Erro".
                EXPECT_EQ(ordered_json::parse(r.body), ordered_json::array({{{"Erro", texto}}}));
                break;
            case TFalhaLinha::Transporte:
                // The row does not catch the failure; the transport answers 500 with the bare
                // message.
                EXPECT_EQ(r.status, 500);
                EXPECT_EQ(ordered_json::parse(r.body), ordered_json({{"error", kFalhaDoTrabalho}}));
                // No "Erro ao" in the new log text shows the row logged none of its own error text
                // for the failure.
                EXPECT_EQ(novo.find("Erro ao"), std::string::npos) << novo;
                // Skips the count below, since a transport row has no prefixed text to find.
                continue;
        }
        // Exactly once: the failure must be logged, and not a second time by another layer.
        EXPECT_EQ(VezesNoLog(novo, texto), 1u) << novo;
    }
}

}  // namespace
}  // namespace vorn::testes
