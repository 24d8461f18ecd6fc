#include "facades/unFacadeBase.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "core/unDMConexao.h"
#include "core/unJSONDataset.h"
#include "platform/db/SqlFragmento.h"
#include "platform/http/RestUrl.h"

namespace vorn {

namespace {

bool ComCredenciais(TFormaOperacao Forma) {
    return Forma == TFormaOperacao::LeituraCarrinhoCredenciais ||
           Forma == TFormaOperacao::EscritaCarrinhoCredenciais;
}

bool LeituraDeCarrinho(TFormaOperacao Forma) {
    return Forma == TFormaOperacao::LeituraCarrinho || Forma == TFormaOperacao::LeituraCarrinhoCredenciais;
}

// The worker kind a shape needs (index in TTrabalho).
std::size_t TrabalhoDaForma(TFormaOperacao Forma) {
    switch (Forma) {
        case TFormaOperacao::LeituraPool:
            return 0;
        case TFormaOperacao::EscritaPool:
            return 1;
        case TFormaOperacao::LeituraTabela:
            return 2;
        case TFormaOperacao::LeituraCarrinho:
        case TFormaOperacao::LeituraCarrinhoCredenciais:
            return 3;
        case TFormaOperacao::EscritaCarrinho:
        case TFormaOperacao::EscritaCarrinhoCredenciais:
            return 4;
        case TFormaOperacao::ModuloImpressao:
            return 5;
    }
    return 0;
}

// An operation whose table entry cannot run is refused when the class is built, not at a call.
void VerificarOperacao(const std::string& Classe, const TOperacao& op) {
    const auto falha = [&](const std::string& motivo) {
        throw std::invalid_argument(fmt::format("{}.{}: {}", Classe, op.Nome, motivo));
    };
    if (op.Trabalho.index() != TrabalhoDaForma(op.Forma))
        falha("o trabalho não corresponde à forma da operação");
    const bool vazio = std::visit([](const auto& f) { return !static_cast<bool>(f); }, op.Trabalho);
    if (vazio) falha("operação sem trabalho");
    if (ComCredenciais(op.Forma) &&
        std::none_of(std::begin(TDMCarrinhoPedidos::kPermissoes), std::end(TDMCarrinhoPedidos::kPermissoes),
                     [&](const char* p) { return op.Permissao == p; })) {
        falha("permissão desconhecida: " + op.Permissao);
    }
    if (op.Forma == TFormaOperacao::LeituraTabela && !db::isPlainIdentifier(op.Tabela))
        falha("tabela inválida");
}

http::MethodResult Envelope(const TJSONValor& valor) {
    return http::MethodResult::Value(valor);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arguments

TArgumentos::TArgumentos(std::vector<http::ParamDef> Parametros, std::vector<TValor> Valores)
    : parametros_(std::move(Parametros)), valores_(std::move(Valores)) {}

const std::string& TArgumentos::Texto(std::size_t Indice) const {
    return std::get<std::string>(valores_.at(Indice));
}

std::int64_t TArgumentos::Inteiro(std::size_t Indice) const {
    return std::get<std::int64_t>(valores_.at(Indice));
}

const TJSONValor& TArgumentos::JSON(std::size_t Indice) const {
    return std::get<TJSONValor>(valores_.at(Indice));
}

std::string TArgumentos::TextoDe(const std::string& Nome) const {
    for (std::size_t i = 0; i < parametros_.size() && i < valores_.size(); ++i) {
        if (http::EqualsIgnoreCase(parametros_[i].name, Nome)) {
            const auto* texto = std::get_if<std::string>(&valores_[i]);
            return texto ? *texto : std::string();
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The class

TFacadeCliente::TFacadeCliente(TServerPadrao& Servidor, std::string NomeClasse, TFabricaModulo FabricaModulo)
    : TFacadePadrao(Servidor, std::move(NomeClasse)), fabricaModulo_(std::move(FabricaModulo)) {}

std::string TFacadeCliente::ChaveConexao(const std::string& banco) {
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
    std::replace(senha.begin(), senha.end(), ' ', '+');
    try {
        credenciais.Senha = DecodificarBase64(senha, false);
    } catch (const std::exception&) {
        credenciais.Senha.clear();
    }
    if (credenciais.CodFun.empty() || credenciais.Senha.empty()) return std::nullopt;
    return credenciais;
}

std::unique_ptr<TModuloCarrinho> TFacadeCliente::NovoModuloCarrinho() const {
    return fabricaModulo_ ? fabricaModulo_() : std::make_unique<TModuloCarrinho>();
}

TArgumentos TFacadeCliente::Argumentos(const TOperacao& Operacao, http::Call& Chamada) const {
    std::vector<TArgumentos::TValor> valores;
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
                valores.emplace_back(fmt::format("{}", Chamada.Double(i)));
                break;
            case http::ParamType::Boolean:
                valores.emplace_back(std::string(Chamada.Boolean(i) ? "true" : "false"));
                break;
            case http::ParamType::Text: {
                std::string texto = Chamada.Text(i);
                for (const TReescrita& r : Operacao.Reescritas) {
                    if (http::EqualsIgnoreCase(r.Parametro, parametro.name) && texto == r.De) texto = r.Para;
                }
                valores.emplace_back(std::move(texto));
                break;
            }
        }
    }
    return TArgumentos(Operacao.Parametros, std::move(valores));
}

http::MethodResult TFacadeCliente::Executar(const TOperacao& Operacao, http::Call& Chamada) {
    const TArgumentos args = Argumentos(Operacao, Chamada);
    switch (Operacao.Forma) {
        case TFormaOperacao::LeituraPool: {
            const auto array =
                std::get<TLeituraPool>(Operacao.Trabalho)(args, ChaveConexao(args.TextoDe("banco")));
            return array ? RespostaArray(*array) : http::MethodResult::None();
        }
        case TFormaOperacao::EscritaPool:
            return http::MethodResult::Text(
                std::get<TEscritaPool>(Operacao.Trabalho)(args, ChaveConexao(args.TextoDe("banco"))));
        case TFormaOperacao::LeituraTabela: {
            const std::string campos = args.TextoDe("select");
            const std::string select = campos.empty() ? std::string(1, '*') : campos;
            const std::string filtro = args.TextoDe("filtro");
            if (!db::ListaColunasSegura(select) || !db::FiltroSeguro(filtro)) {
                // Refused like any failed table read: logged, and the empty array.
                GravaLog(
                    fmt::format("Erro ao buscar {}: lista de colunas ou filtro recusado", Operacao.Tabela),
                    0);
                return RespostaArray(TJSONValor::array());
            }
            const auto array = std::get<TLeituraTabela>(Operacao.Trabalho)(
                args.TextoDe("banco"), Operacao.Tabela, select, filtro, "");
            return array ? RespostaArray(*array) : http::MethodResult::None();
        }
        case TFormaOperacao::ModuloImpressao:
            return std::get<TImpressao>(Operacao.Trabalho)(args, *this);
        default:
            return ExecutarCarrinho(Operacao, args);
    }
}

http::MethodResult TFacadeCliente::ExecutarCarrinho(const TOperacao& Operacao, const TArgumentos& Args) {
    const bool leitura = LeituraDeCarrinho(Operacao.Forma);
    std::optional<TCredenciais> credenciais;
    if (ComCredenciais(Operacao.Forma)) {
        credenciais = LerCredenciais();
        if (!credenciais) {
            // A read answers the error array inside the envelope; no module, no database.
            return leitura ? Envelope(RespostaErroJSON(MsgCredenciaisNaoInformadas))
                           : http::MethodResult::Text(MsgCredenciaisNaoInformadas);
        }
    }
    const std::unique_ptr<TModuloCarrinho> modulo = NovoModuloCarrinho();
    if (credenciais && !modulo->ValidarLoginFunc(Args.TextoDe("banco"), credenciais->CodFun,
                                                 credenciais->Senha, Operacao.Permissao)) {
        return leitura ? RespostaArray(RespostaErroJSON(MsgFuncionarioSemPermissao))
                       : http::MethodResult::Text(MsgFuncionarioSemPermissao);
    }
    if (leitura) return RespostaArray(std::get<TLeituraCarrinho>(Operacao.Trabalho)(*modulo, Args, *this));
    return http::MethodResult::Text(std::get<TEscritaCarrinho>(Operacao.Trabalho)(*modulo, Args, *this));
}

http::MethodResult RespostaArray(const TJSONValor& Array) {
    return http::MethodResult::Raw(200, http::DumpJson(Array));
}

TDefinicaoClasseServidor DefinirClasseCliente(std::string Nome, std::string App,
                                              std::vector<TOperacao> Operacoes, TFabricaFacade Fabrica) {
    for (const TOperacao& op : Operacoes) VerificarOperacao(Nome, op);

    TDefinicaoClasseServidor definicao;
    definicao.Nome = Nome;
    definicao.Papeis = {"admin", std::move(App)};
    if (Fabrica) {
        definicao.Fabrica = [Fabrica](TServerPadrao& s) -> std::unique_ptr<TFacadePadrao> {
            return Fabrica(s);
        };
    } else {
        definicao.Fabrica = [Nome](TServerPadrao& s) -> std::unique_ptr<TFacadePadrao> {
            return std::make_unique<TFacadeCliente>(s, Nome);
        };
    }

    definicao.Metodos.push_back(TFacadePadrao::Publicar(
        "ResetarConexoes", {},
        [](TFacadePadrao& f, http::Call&) {
            return http::MethodResult::Text(dynamic_cast<TFacadeCliente&>(f).ResetarConexoes());
        },
        false, PapeisAdministrador()));

    for (TOperacao& op : Operacoes) {
        auto operacao = std::make_shared<const TOperacao>(std::move(op));
        definicao.Metodos.push_back(TFacadePadrao::Publicar(
            operacao->Nome, operacao->Parametros, [operacao](TFacadePadrao& f, http::Call& c) {
                return dynamic_cast<TFacadeCliente&>(f).Executar(*operacao, c);
            }));
    }
    return definicao;
}

}  // namespace vorn
