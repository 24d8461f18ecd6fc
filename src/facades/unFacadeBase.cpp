/*
 * Builds the server's client classes from tables of operation rows. Each TOperacao names its
 * parameters and carries a shape (TForma), and the shape picks how the call runs: pooled reads and
 * writes, reads without a database, table reads, cart reads and writes, and printing.
 * DefinirClasseCliente checks every row, refusing a row that cannot run, and publishes each one as
 * a method. At call time that method goes to TFacadeCliente::Executar, which turns the call's
 * values into TArgumentos and visits the shape to reach one overload. Each overload gets its
 * connection or cart module and applies the login throttle and the credential check where the row
 * asks for them. It then runs the worker inside a boundary that turns failures into the row's
 * error reply.
 */
#include "facades/unFacadeBase.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "cart/EscritorJSON.h"
#include "cart/unDMCarrinhoPedidos_Server.h"
#include "connections/unDMConexao.h"
#include "core/LinhasJSON.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "menus/unFuncoesMontagemCardapio_Server.h"
#include "platform/db/Dialect.h"
#include "platform/db/SqlFragmento.h"
#include "platform/http/RestUrl.h"
#include "server/unLimiteSenhaFuncionario.h"
#include "server/unPadraoServerContainer.h"

namespace vorn {

namespace {

// Gathers several lambdas into one overload set for std::visit; the deduction guide below lets a
// brace list build it.
template <class... F>
struct Sobrecarga : F... {
    using F::operator()...;
};
template <class... F>
Sobrecarga(F...) -> Sobrecarga<F...>;

// These are the shapes whose worker receives a TDMCarrinhoPedidos, and the only ones where
// ComCredenciais is allowed.
bool FormaDeCarrinho(const TForma& Forma) {
    return std::holds_alternative<TLeituraCarrinho>(Forma) || std::holds_alternative<TEscritaCarrinho>(Forma);
}

// A read whose worker gives rows or their JSON text (the shapes that can answer RespostaErroJSON).
bool FormaDeLeitura(const TForma& Forma) {
    return std::holds_alternative<TLeituraPool>(Forma) || std::holds_alternative<TLeituraSemBanco>(Forma) ||
           std::holds_alternative<TLeituraTabela>(Forma) || std::holds_alternative<TLeituraCarrinho>(Forma);
}

// The shape whose worker writes its whole reply, failures included.
bool RespondeSozinha(const TForma& Forma) {
    return std::holds_alternative<TImpressao>(Forma);
}

bool TemTrabalho(const TForma& Forma) {
    // A cart read has two worker slots, one giving rows and one giving JSON text, and either one
    // counts. Each of the other shapes has a single Trabalho.
    return std::visit(Sobrecarga{[](const TLeituraTabela& f) { return static_cast<bool>(f.Trabalho); },
                                 [](const TLeituraCarrinho& f) {
                                     return static_cast<bool>(f.Trabalho) ||
                                            static_cast<bool>(f.TrabalhoTexto);
                                 },
                                 [](const auto& f) { return static_cast<bool>(f.Trabalho); }},
                      Forma);
}

bool TemParametro(const TOperacao& op, const std::string& nome) {
    // Names match without regard to case, the same way TextoDe and the rewrites in Argumentos
    // match them.
    return std::any_of(op.Parametros.begin(), op.Parametros.end(),
                       [&](const http::ParamDef& p) { return http::EqualsIgnoreCase(p.name, nome); });
}

// An operation whose table row cannot run is refused when the class is built, not at a call.
void VerificarOperacao(const std::string& Classe, const TOperacao& op) {
    const auto falha = [&](const std::string& motivo) {
        // Every refusal names the class and the row, as in "X.Y: operação sem trabalho".
        throw std::invalid_argument(fmt::format("{}.{}: {}", Classe, op.Nome, motivo));
    };
    if (op.Nome.empty()) falha("operação sem nome");
    if (!TemTrabalho(op.Forma)) falha("operação sem trabalho");
    std::set<std::string> nomes;
    for (const http::ParamDef& p : op.Parametros) {
        // Names are compared in lower case, so "Banco" and "banco" count as the same name.
        if (!nomes.insert(http::ToLower(p.name)).second) falha("parâmetro repetido: " + p.name);
    }
    for (const TReescrita& r : op.Reescritas) {
        if (!TemParametro(op, r.Parametro)) falha("reescrita de parâmetro inexistente: " + r.Parametro);
    }
    // A print worker writes its own reply, so an error prefix there would never be used.
    if (!op.Erro.empty() && RespondeSozinha(op.Forma))
        falha("prefixo de erro numa forma que responde sozinha");
    if (op.FalhaLeitura == TFalhaLeitura::ErroJSON && !FormaDeLeitura(op.Forma))
        falha("resposta de erro JSON numa forma que não é de leitura de linhas");
    if (!op.Permissao.empty()) {
        if (!FormaDeCarrinho(op.Forma)) falha("credenciais numa forma que não é de carrinho");
        if (std::none_of(std::begin(TDMCarrinhoPedidos::kPermissoes),
                         std::end(TDMCarrinhoPedidos::kPermissoes),
                         [&](const char* p) { return op.Permissao == p; })) {
            falha("permissão desconhecida: " + op.Permissao);
        }
    }
    // Conta and Certa must be set together. Certa is only called after Conta has given an account
    // to throttle.
    if (static_cast<bool>(op.Login.Conta) != static_cast<bool>(op.Login.Certa))
        falha("conferência de login incompleta");
    const bool pooled =
        std::holds_alternative<TLeituraPool>(op.Forma) || std::holds_alternative<TEscritaPool>(op.Forma);
    // These shapes choose their database from the "banco" argument, and the cart credential check
    // also reads it.
    if ((pooled || FormaDeCarrinho(op.Forma)) && !TemParametro(op, "banco"))
        falha("operação sem o parâmetro banco");
    if (const auto* tabela = std::get_if<TLeituraTabela>(&op.Forma);
        tabela && !db::isPlainIdentifier(tabela->Tabela)) {
        falha("tabela inválida");
    }
}

// Hands the JSON value itself to MethodResult::Value. RespostaArray instead sends the dumped text
// as a raw 200 reply.
http::MethodResult Envelope(const TJSONValor& valor) {
    return http::MethodResult::Value(valor);
}

http::MethodResult RespostaLeitura(const std::optional<TJSONValor>& array) {
    // A nullopt, such as a pooled read with no SemConexao reply, becomes an empty
    // MethodResult::None.
    return array ? RespostaArray(*array) : http::MethodResult::None();
}

// The row's boundary around a write's worker: its reply, or the row's logged error text.
template <class F>
std::string EscritaNaFronteira(const TOperacao& Operacao, F&& Trabalho) {
    // With no prefix, the worker runs through SemEmbrulho; with a prefix, ResponderOuErro wraps it
    // using that prefix.
    if (Operacao.Erro.empty()) return SemEmbrulho(std::forward<F>(Trabalho));
    return ResponderOuErro(Operacao.Erro, std::forward<F>(Trabalho));
}

// The row's boundary around a read's worker: its rows, or the row's failure reply.
template <class F>
std::invoke_result_t<F&&> LeituraNaFronteira(const TOperacao& Operacao, F&& Trabalho) {
    if (Operacao.Erro.empty()) return SemEmbrulho(std::forward<F>(Trabalho));
    // FalhaLeitura chooses what a failed read answers: an empty result, or the JSON error array.
    return LerOu(Operacao.FalhaLeitura, Operacao.Erro, std::forward<F>(Trabalho));
}

// The row's boundary around a text read's worker: the JSON text of its array, or the row's failure
// reply written as the text replies are written (TJSONOrdenado).
template <class F>
std::string LeituraTextoNaFronteira(const TOperacao& Operacao, F&& Trabalho) {
    if (Operacao.Erro.empty()) return SemEmbrulho(std::forward<F>(Trabalho));
    return LerOuFalha(Operacao.Erro, std::forward<F>(Trabalho), [&Operacao](const std::string& Texto) {
        // The failure is written as JSON error text, or as an empty ordered array when the row
        // does not ask for the error array.
        return Operacao.FalhaLeitura == TFalhaLeitura::ErroJSON ? RespostaErroJSONTexto(Texto)
                                                                : TJSONOrdenado::Array().Texto();
    });
}

TOperacao Nova(std::string Nome, TParametros Parametros, TForma Forma) {
    // All other fields keep their defaults: no error prefix, no permission, no rewrites and no
    // login check.
    TOperacao op;
    op.Nome = std::move(Nome);
    op.Parametros = std::move(Parametros);
    op.Forma = std::move(Forma);
    return op;
}

// The reply to an employee check the password throttle refused.
std::string RecusaDeLogin(const TLimiteSenhaFuncionario::TVez& Vez) {
    // PeloRitmo selects the "wait" message over the "too many attempts" one; both show the wait in
    // whole seconds.
    const auto segundos = Vez.Espera().count();
    return Vez.PeloRitmo() ? fmt::format(MsgLoginEmEspera, segundos)
                           : fmt::format(MsgMuitasTentativas, segundos);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Table rows

TOperacao TOperacao::ComErro(std::string Prefixo) const {
    TOperacao copia = *this;
    copia.Erro = std::move(Prefixo);
    // This resets FalhaLeitura, so ComErro applied after ComErroJSON drops the JSON error reply.
    // ComErroJSON relies on it by setting the mode only after calling ComErro.
    copia.FalhaLeitura = TFalhaLeitura::Vazio;
    return copia;
}

TOperacao TOperacao::ComErroJSON(std::string Prefixo) const {
    TOperacao copia = ComErro(std::move(Prefixo));
    copia.FalhaLeitura = TFalhaLeitura::ErroJSON;
    return copia;
}

TOperacao TOperacao::ComCredenciais(std::string ColunaPermissao) const {
    TOperacao copia = *this;
    // The column name must be one of TDMCarrinhoPedidos::kPermissoes; VerificarOperacao refuses
    // any other name.
    copia.Permissao = std::move(ColunaPermissao);
    return copia;
}

TOperacao TOperacao::Reescrevendo(TReescrita Reescrita) const {
    TOperacao copia = *this;
    // Rewrites add up and are applied in order to the same text. With "a"->"b" followed by
    // "b"->"c", a sent "a" arrives as "c".
    copia.Reescritas.push_back(std::move(Reescrita));
    return copia;
}

TOperacao TOperacao::SemConexaoResponde(std::optional<TJSONValor> Resposta) const {
    TOperacao copia = *this;
    auto* leitura = std::get_if<TLeituraPool>(&copia.Forma);
    // Only a pooled read has a SemConexao slot. A nullopt answer there means the reply is
    // MethodResult::None.
    if (leitura == nullptr)
        throw std::invalid_argument(Nome + ": resposta sem conexão só numa leitura do pool");
    leitura->SemConexao = std::move(Resposta);
    return copia;
}

TOperacao TOperacao::ConferindoLogin(TConferenciaLogin Conferencia) const {
    // The shape is checked on this row before any copy is made, so a wrong row throws and leaves
    // nothing behind.
    if (!std::holds_alternative<TLeituraPool>(Forma))
        throw std::invalid_argument(Nome + ": conferência de login só numa leitura do pool");
    TOperacao copia = *this;
    copia.Login = std::move(Conferencia);
    return copia;
}

std::string ContaFuncionario(std::string_view CodFun, std::string_view Banco) {
    // Whatever a caller sends becomes a key and a log text: long texts are cut (no code or
    // database name is this long), on a character boundary.
    constexpr std::size_t kMaximo = 40;
    const auto cortado = [](std::string_view texto) {
        if (texto.size() <= kMaximo) return std::string(texto);
        std::size_t fim = kMaximo;
        while (fim > 0 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) --fim;
        return std::string(texto.substr(0, fim)) + "...";
    };
    // Banco "0" is shown as "M". For example, ("12", "0") gives "funcionário 12 (banco M)", and
    // this text is the throttle's account key.
    return "funcionário " + cortado(CodFun) + " (banco " +
           (Banco == "0" ? std::string("M") : cortado(Banco)) + ")";
}

TOperacao LeituraPool(std::string Nome, TParametros Parametros, TTrabalhoLeituraPool Trabalho) {
    return Nova(std::move(Nome), std::move(Parametros), TLeituraPool{std::move(Trabalho)});
}

TOperacao EscritaPool(std::string Nome, TParametros Parametros, TTrabalhoEscritaPool Trabalho) {
    // An empty SemConexao text means a write with no connection answers an empty text.
    return Nova(std::move(Nome), std::move(Parametros), TEscritaPool{std::move(Trabalho), {}});
}

TOperacao LeituraSemBanco(std::string Nome, TParametros Parametros, TTrabalhoLeituraSemBanco Trabalho) {
    return Nova(std::move(Nome), std::move(Parametros), TLeituraSemBanco{std::move(Trabalho)});
}

TOperacao LeituraTabela(std::string Nome, std::string Tabela, TTrabalhoTabela Trabalho) {
    // With no worker given, BuscarTabelaJSON is used.
    if (!Trabalho) Trabalho = trabalho::BuscarTabelaJSON;
    // The prefix is worked out from Tabela before Tabela is moved into the shape just below.
    std::string erro = ErroBuscarTabela(Tabela);
    // These three fixed parameters are the ones read by the table overload of Executar.
    return Nova(std::move(Nome), {{"banco", kTexto}, {"select", kTexto}, {"filtro", kTexto}},
                TLeituraTabela{std::move(Tabela), std::move(Trabalho)})
        .ComErro(std::move(erro));
}

TOperacao LeituraCarrinho(std::string Nome, TParametros Parametros, TTrabalhoLeituraCarrinho Trabalho) {
    // The text worker slot stays empty, so Executar takes the row path; LeituraCarrinhoTexto below
    // is the reverse.
    return Nova(std::move(Nome), std::move(Parametros), TLeituraCarrinho{std::move(Trabalho), {}});
}

TOperacao LeituraCarrinhoTexto(std::string Nome, TParametros Parametros,
                               TTrabalhoLeituraCarrinhoTexto Trabalho) {
    return Nova(std::move(Nome), std::move(Parametros), TLeituraCarrinho{{}, std::move(Trabalho)});
}

TOperacao EscritaCarrinho(std::string Nome, TParametros Parametros, TTrabalhoEscritaCarrinho Trabalho) {
    return Nova(std::move(Nome), std::move(Parametros), TEscritaCarrinho{std::move(Trabalho)});
}

TOperacao ModuloImpressao(std::string Nome, TParametros Parametros, TTrabalhoImpressao Trabalho) {
    return Nova(std::move(Nome), std::move(Parametros), TImpressao{std::move(Trabalho)});
}

// ---------------------------------------------------------------------------------------------
// Arguments

TArgumentos::TArgumentos(std::vector<http::ParamDef> Parametros, std::vector<TValor> Valores,
                         TConsulta Consulta)
    : parametros_(std::move(Parametros)), valores_(std::move(Valores)), consulta_(std::move(Consulta)) {}

const std::string& TArgumentos::Texto(std::size_t Indice) const {
    // at() throws out_of_range for a bad index, and get throws bad_variant_access when the
    // parameter has a different type.
    return std::get<std::string>(valores_.at(Indice));
}

std::int64_t TArgumentos::Inteiro(std::size_t Indice) const {
    return std::get<std::int64_t>(valores_.at(Indice));
}

const TJSONValor& TArgumentos::JSON(std::size_t Indice) const {
    return std::get<TJSONValor>(valores_.at(Indice));
}

std::string TArgumentos::TextoDe(const std::string& Nome) const {
    // The first name that matches in any case wins. A value that is not text, or a name that is
    // absent, gives an empty text.
    for (std::size_t i = 0; i < parametros_.size() && i < valores_.size(); ++i) {
        if (http::EqualsIgnoreCase(parametros_[i].name, Nome)) {
            const auto* texto = std::get_if<std::string>(&valores_[i]);
            return texto ? *texto : std::string();
        }
    }
    return {};
}

std::string TArgumentos::Consulta(const std::string& Nome) const {
    // This reads a query parameter of the current call through the lookup set up in Argumentos;
    // with no lookup it gives empty.
    return consulta_ ? consulta_(Nome) : std::string();
}

// ---------------------------------------------------------------------------------------------
// The class

TFacadeCliente::TFacadeCliente(TServerPadrao& Servidor, std::string NomeClasse, TFabricaModulo FabricaModulo)
    : TFacadePadrao(Servidor, std::move(NomeClasse)), fabricaModulo_(std::move(FabricaModulo)) {}

std::string TFacadeCliente::ChaveConexao(const std::string& banco) {
    // There is a key only when ConexaoIP is on, of the form "<remote ip>/<banco>". Otherwise the
    // key is empty.
    if (!LerConfig()->Config.ConexaoIP) return {};
    return GetSessionInfo("RemoteIP") + "/" + banco;
}

std::string TFacadeCliente::ResetarConexoes() {
    const std::shared_ptr<TDMConexao> conexao = LerConexao();
    return conexao && conexao->Resetar_ConexTemp() ? MsgConexoesResetadas : MsgConexoesNaoResetadas;
}

std::optional<TCredenciais> TFacadeCliente::LerCredenciais() {
    TCredenciais credenciais;
    credenciais.CodFun = GetQueryParam("cod_fun");
    // A "+" of the Base64 text that reached us as a blank (form decoding) is put back.
    std::string senha = GetQueryParam("senha");
    // Form decoding turns "+" into a blank, so every blank is put back as "+" before the Base64 is
    // decoded.
    std::replace(senha.begin(), senha.end(), ' ', '+');
    try {
        credenciais.Senha = DecodificarBase64(senha, false);
    } catch (const std::exception&) {
        credenciais.Senha.clear();
    }
    // A password that fails to decode ends up empty, so it is refused the same way as a missing
    // one.
    if (credenciais.CodFun.empty() || credenciais.Senha.empty()) return std::nullopt;
    return credenciais;
}

std::unique_ptr<TDMCarrinhoPedidos> TFacadeCliente::NovoModuloCarrinho() const {
    // A factory given to the facade supplies the module; without one, a default TDMCarrinhoPedidos
    // is built.
    return fabricaModulo_ ? fabricaModulo_() : std::make_unique<TDMCarrinhoPedidos>();
}

TArgumentos TFacadeCliente::Argumentos(const TOperacao& Operacao, http::Call& Chamada) {
    std::vector<TArgumentos::TValor> valores;
    // Builds one value per declared parameter, in the same order, so index i of TArgumentos
    // matches Parametros[i].
    for (std::size_t i = 0; i < Operacao.Parametros.size(); ++i) {
        const http::ParamDef& parametro = Operacao.Parametros[i];
        switch (parametro.type) {
            case http::ParamType::Json:
                valores.emplace_back(ParametroJSON(Chamada, i));
                break;
            case http::ParamType::Integer:
                valores.emplace_back(Chamada.Integer(i));
                break;
            case http::ParamType::Double:
                // Doubles and booleans are stored as text ("true"/"false"), so Texto() reads them
                // and Inteiro() does not.
                valores.emplace_back(fmt::format("{}", Chamada.Double(i)));
                break;
            case http::ParamType::Boolean:
                valores.emplace_back(std::string(Chamada.Boolean(i) ? "true" : "false"));
                break;
            case http::ParamType::Text: {
                std::string texto = Chamada.Text(i);
                for (const TReescrita& r : Operacao.Reescritas) {
                    // Rewrites apply only to text parameters and only on an exact match of the
                    // whole text.
                    if (http::EqualsIgnoreCase(r.Parametro, parametro.name) && texto == r.De) texto = r.Para;
                }
                valores.emplace_back(std::move(texto));
                break;
            }
        }
    }
    // The lookup captures this, so the arguments must not outlive the facade and its call.
    return TArgumentos(Operacao.Parametros, std::move(valores),
                       [this](const std::string& nome) { return GetQueryParam(nome); });
}

http::MethodResult TFacadeCliente::Executar(const TOperacao& Operacao, http::Call& Chamada) {
    const TArgumentos args = Argumentos(Operacao, Chamada);
    return std::visit([&](const auto& forma) { return Executar(Operacao, forma, args); }, Operacao.Forma);
}

http::MethodResult TFacadeCliente::Executar(const TOperacao& Operacao, const TLeituraPool& Forma,
                                            const TArgumentos& Args) {
    // A worker that checks a credential waits its turn first, without touching the database.
    std::optional<TLimiteSenhaFuncionario::TVez> vez;
    // When Conta gives an empty account, or there is no Conta, the read is not throttled.
    if (const std::string conta = Operacao.Login.Conta ? Operacao.Login.Conta(Args) : std::string();
        !conta.empty()) {
        vez.emplace(Servidor().LimiteSenhasFuncionario().Pedir(GetSessionInfo("RemoteIP"), conta));
        // A refusal answers the error array before any connection is taken.
        if (!*vez) return RespostaArray(RespostaErroJSON(RecusaDeLogin(*vez)));
    }
    const std::string banco = Args.TextoDe("banco");
    const std::shared_ptr<TDMConexao> modulo = LerConexao();
    // With no connection module, or no pooled connection, the reply is the row's SemConexao value
    // (None when unset).
    if (!modulo) return RespostaLeitura(Forma.SemConexao);
    TConexaoPool conexao(*modulo, ChaveConexao(banco), banco);
    if (!conexao) return RespostaLeitura(Forma.SemConexao);
    const std::optional<TJSONValor> linhas =
        LeituraNaFronteira(Operacao, [&] { return Forma.Trabalho(*conexao, Args); });
    if (vez) {
        // When Certa gives nullopt, nothing is recorded. True counts as a right password and false
        // as a wrong one.
        if (const std::optional<bool> certa = Operacao.Login.Certa(linhas); certa && *certa) {
            vez->Acertou();
        } else if (certa) {
            vez->Falhou();
        }
    }
    return RespostaLeitura(linhas);
}

http::MethodResult TFacadeCliente::Executar(const TOperacao& Operacao, const TEscritaPool& Forma,
                                            const TArgumentos& Args) {
    const std::string banco = Args.TextoDe("banco");
    const std::shared_ptr<TDMConexao> modulo = LerConexao();
    if (!modulo) return http::MethodResult::Text(Forma.SemConexao);
    TConexaoPool conexao(*modulo, ChaveConexao(banco), banco);
    if (!conexao) return http::MethodResult::Text(Forma.SemConexao);
    return http::MethodResult::Text(
        EscritaNaFronteira(Operacao, [&] { return Forma.Trabalho(*conexao, Args); }));
}

http::MethodResult TFacadeCliente::Executar(const TOperacao& Operacao, const TLeituraSemBanco& Forma,
                                            const TArgumentos& Args) {
    return RespostaLeitura(LeituraNaFronteira(Operacao, [&] { return Forma.Trabalho(Args); }));
}

http::MethodResult TFacadeCliente::Executar(const TOperacao& Operacao, const TLeituraTabela& Forma,
                                            const TArgumentos& Args) {
    const std::string campos = Args.TextoDe("select");
    // An empty "select" reads all columns.
    const std::string select = campos.empty() ? std::string(1, '*') : campos;
    const std::string filtro = Args.TextoDe("filtro");
    // The column list and filter are checked before any connection is taken. A refusal is logged
    // with the row's prefix and answered the way FalhaLeitura says.
    if (!db::ListaColunasSegura(select) || !db::FiltroSeguro(filtro)) {
        // Refused like any failed table read of the row.
        const std::string texto = RegistrarErro(Operacao.Erro, "lista de colunas ou filtro recusado");
        return RespostaArray(RespostaFalha(Operacao.FalhaLeitura, texto));
    }
    const std::string banco = Args.TextoDe("banco");
    const std::shared_ptr<TDMConexao> modulo = LerConexao();
    // Unlike the other pooled shapes, a table read with no module or connection answers an empty
    // array. It also passes an empty connection key.
    if (!modulo) return RespostaArray(TJSONValor::array());
    TConexaoPool conexao(*modulo, "", banco);
    if (!conexao) return RespostaArray(TJSONValor::array());
    return RespostaArray(
        LeituraNaFronteira(Operacao, [&] { return Forma.Trabalho(*conexao, Forma.Tabela, select, filtro); }));
}

std::optional<http::MethodResult> TFacadeCliente::VerificarCredenciais(const TOperacao& Operacao,
                                                                       const TArgumentos& Args,
                                                                       TDMCarrinhoPedidos* Modulo,
                                                                       bool Leitura) {
    // Gives nullopt to mean "go on", and a reply to mean "refused". A row with no permission skips
    // every check.
    if (Operacao.Permissao.empty()) return std::nullopt;
    const std::optional<TCredenciais> credenciais = LerCredenciais();
    if (!credenciais) {
        // A read answers the error array inside the envelope; no context, no database.
        return Leitura ? Envelope(RespostaErroJSON(MsgCredenciaisNaoInformadas))
                       : http::MethodResult::Text(MsgCredenciaisNaoInformadas);
    }
    // The first call passes no module, so missing credentials are refused before a cart module is
    // built; the check itself runs on the second call.
    if (Modulo == nullptr) return std::nullopt;
    const auto recusar = [Leitura](const std::string& texto) {
        return Leitura ? RespostaArray(RespostaErroJSON(texto)) : http::MethodResult::Text(texto);
    };
    // Guessed passwords: an address, an employee from it, or an employee being guessed from many
    // addresses waits its turn first.
    TLimiteSenhaFuncionario::TVez vez = Servidor().LimiteSenhasFuncionario().Pedir(
        GetSessionInfo("RemoteIP"), ContaFuncionario(credenciais->CodFun, Args.TextoDe("banco")));
    // The throttle is asked before the password is checked, so a refused turn never reaches the
    // database.
    if (!vez) return recusar(RecusaDeLogin(vez));
    const auto resultado = Modulo->VerificarLoginFunc(Args.TextoDe("banco"), credenciais->CodFun,
                                                      credenciais->Senha, Operacao.Permissao);
    using R = TDMCarrinhoPedidos::TResultadoLogin;
    // Only wrong credentials count as a failed attempt. SemPermissao still proves the password, so
    // it counts as a right one.
    if (resultado == R::CredenciaisInvalidas) vez.Falhou();
    if (resultado == R::Valido || resultado == R::SemPermissao) vez.Acertou();
    // Every result other than Valido, whether wrong password or missing permission, gets the same
    // refusal text.
    if (resultado != R::Valido) return recusar(MsgFuncionarioSemPermissao);
    return std::nullopt;
}

http::MethodResult TFacadeCliente::Executar(const TOperacao& Operacao, const TLeituraCarrinho& Forma,
                                            const TArgumentos& Args) {
    if (auto recusa = VerificarCredenciais(Operacao, Args, nullptr, true)) return *recusa;
    const std::unique_ptr<TDMCarrinhoPedidos> modulo = NovoModuloCarrinho();
    if (auto recusa = VerificarCredenciais(Operacao, Args, modulo.get(), true)) return *recusa;
    // When a text worker is set it is used, and its JSON text goes out as a raw 200 reply.
    if (Forma.TrabalhoTexto) {
        return http::MethodResult::Raw(
            200, LeituraTextoNaFronteira(Operacao, [&] { return Forma.TrabalhoTexto(*modulo, Args); }));
    }
    return RespostaArray(LeituraNaFronteira(Operacao, [&] { return Forma.Trabalho(*modulo, Args); }));
}

http::MethodResult TFacadeCliente::Executar(const TOperacao& Operacao, const TEscritaCarrinho& Forma,
                                            const TArgumentos& Args) {
    if (auto recusa = VerificarCredenciais(Operacao, Args, nullptr, false)) return *recusa;
    const std::unique_ptr<TDMCarrinhoPedidos> modulo = NovoModuloCarrinho();
    if (auto recusa = VerificarCredenciais(Operacao, Args, modulo.get(), false)) return *recusa;
    return http::MethodResult::Text(
        EscritaNaFronteira(Operacao, [&] { return Forma.Trabalho(*modulo, Args); }));
}

http::MethodResult TFacadeCliente::Executar(const TOperacao&, const TImpressao& Forma,
                                            const TArgumentos& Args) {
    // The print worker gives the whole result itself; there is no boundary and no credential
    // check.
    return Forma.Trabalho(Args);
}

http::MethodResult RespostaArray(const TJSONValor& Array) {
    return http::MethodResult::Raw(200, http::DumpJson(Array));
}

TDefinicaoClasseServidor DefinirClasseCliente(std::string Nome, std::vector<TOperacao> Operacoes,
                                              TFabricaFacade Fabrica) {
    std::vector<std::string> papeis = PapeisClasseCliente(Nome);
    // A class must have roles. This overload takes them from PapeisClasseCliente and refuses the
    // class when there are none.
    if (papeis.empty()) throw std::invalid_argument(Nome + ": classe sem papéis declarados");
    return DefinirClasseCliente(std::move(Nome), std::move(papeis), std::move(Operacoes), std::move(Fabrica));
}

TDefinicaoClasseServidor DefinirClasseCliente(std::string Nome, std::vector<std::string> Papeis,
                                              std::vector<TOperacao> Operacoes, TFabricaFacade Fabrica) {
    // Every row is checked, and row names are checked for case-insensitive repeats, before
    // anything is built. A bad table throws std::invalid_argument.
    std::set<std::string> nomes;
    for (const TOperacao& op : Operacoes) {
        VerificarOperacao(Nome, op);
        if (!nomes.insert(http::ToLower(op.Nome)).second) {
            throw std::invalid_argument(fmt::format("{}.{}: operação repetida", Nome, op.Nome));
        }
    }

    TDefinicaoClasseServidor definicao;
    definicao.Nome = Nome;
    definicao.Papeis = std::move(Papeis);
    if (Fabrica) {
        definicao.Fabrica = [Fabrica](TServerPadrao& s) -> std::unique_ptr<TFacadePadrao> {
            return Fabrica(s);
        };
    } else {
        // With no factory, the class gets a plain TFacadeCliente with no module factory.
        definicao.Fabrica = [Nome](TServerPadrao& s) -> std::unique_ptr<TFacadePadrao> {
            return std::make_unique<TFacadeCliente>(s, Nome);
        };
    }

    // Every client class also gets ResetarConexoes, published for the administrator roles.
    definicao.Metodos.push_back(TFacadePadrao::Publicar(
        "ResetarConexoes", {},
        [](TFacadePadrao& f, http::Call&) {
            return http::MethodResult::Text(dynamic_cast<TFacadeCliente&>(f).ResetarConexoes());
        },
        false, PapeisAdministrador()));

    for (TOperacao& op : Operacoes) {
        // The row is moved into a shared constant that the method's closure keeps, so each call
        // reads the same row.
        auto operacao = std::make_shared<const TOperacao>(std::move(op));
        definicao.Metodos.push_back(TFacadePadrao::Publicar(
            operacao->Nome, operacao->Parametros, [operacao](TFacadePadrao& f, http::Call& c) {
                // dynamic_cast throws std::bad_cast if the factory built a facade that is not a
                // TFacadeCliente.
                return dynamic_cast<TFacadeCliente&>(f).Executar(*operacao, c);
            }));
    }
    return definicao;
}

}  // namespace vorn
