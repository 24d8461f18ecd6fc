/*
 * Implements the per-call cart context. It keeps one reused connection for the opened database
 * code, loads the device's fiscal profile and the issuer through that connection into its own
 * fields, and answers numbering and municipality lookups. ConectarBanco must succeed before
 * Conexao() and each loader; the loaders wrap any failure, including a closed connection, in their
 * own message prefix. The schema check and the login check log their errors instead of raising.
 */
#include "cart/unDMCarrinhoPedidos_Server.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

#include "connections/unDMConexao.h"
#include "core/LeituraValores.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unWindowsUtils.h"
#include "fiscal/unChaveAcesso.h"
#include "platform/db/Dialect.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"
#include "sql/Carrinho.h"
#include "sql/CartSchema.h"
#include "sql/SchemaModel.h"

namespace vorn {

namespace {

// Both readers take row 0; callers test for an empty result first.
int LerInteiro(const db::Result& linhas, std::string_view coluna) {
    return InteiroDe(linhas.at(0, coluna));
}

std::string LerTexto(const db::Result& linhas, std::string_view coluna) {
    return linhas.at(0, coluna).toText();
}

// The canonical name of a permission column, or nullptr for a name that is none of them.
const char* NomePermissao(std::string_view permissao) {
    // Matching ignores case but the stored spelling is returned, so only a name from kPermissoes
    // ever reaches the row lookup; for example "chk_caixa" gives "CHK_CAIXA".
    for (const char* nome : TDMCarrinhoPedidos::kPermissoes) {
        if (sql::EqualsNoCase(permissao, nome)) {
            return nome;
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and database selection

TDMCarrinhoPedidos::TDMCarrinhoPedidos() : TDMCarrinhoPedidos(LerConexao()) {}

// The clock starts as local time now and can be swapped later with DefinirRelogio.
TDMCarrinhoPedidos::TDMCarrinhoPedidos(std::shared_ptr<TConexaoPadrao> Conexao)
    : conexao_(std::move(Conexao)), relogio_(DataHoraLocalAgora) {}

TDMCarrinhoPedidos::~TDMCarrinhoPedidos() = default;

bool TDMCarrinhoPedidos::ConectarBanco(const std::string& banco) {
    // Reuse needs both the same code and a live connection; a connection that dropped is opened
    // again.
    if (bancoAberto_ == banco && Conectado()) return true;
    // Both are cleared before reopening, so a failed open leaves no connection and Conectado()
    // false, rather than the previous database.
    bancoAberto_.reset();
    conexaoCarrinho_.reset();
    if (!conexao_) {
        GravaLog("Erro ao conectar no banco " + banco + ": o módulo de conexão não foi criado.", 0);
        return false;
    }
    conexaoCarrinho_.emplace(*conexao_, banco);
    // The reused connection tests false when it could not be opened; the empty optional then marks
    // the failure.
    if (!*conexaoCarrinho_) {
        conexaoCarrinho_.reset();
        return false;
    }
    bancoAberto_ = banco;
    return true;
}

std::string TDMCarrinhoPedidos::PATH_NFE() const {
    return RetornaDiretorioExecutavel();
}

TConexaoBanco& TDMCarrinhoPedidos::Conexao() {
    if (!Conectado()) throw std::runtime_error("A conexão do carrinho não está aberta.");
    // Two dereferences: first the optional, then the reused connection it wraps.
    return **conexaoCarrinho_;
}

void TDMCarrinhoPedidos::DefinirRelogio(TRelogio Relogio) {
    // An empty function falls back to local time, so Agora() never calls an empty std::function.
    relogio_ = Relogio ? std::move(Relogio) : TRelogio(DataHoraLocalAgora);
}

// ---------------------------------------------------------------------------------------------
// Cart schema

const std::vector<sql::SchemaStep>& TDMCarrinhoPedidos::SQL_CreateTables() {
    // Built once from the cart schema on the first call and shared by every later call.
    static const std::vector<sql::SchemaStep> passos = sql::SQL_CreateTables(sql::CartSchema());
    return passos;
}

const std::vector<sql::SchemaStep>& TDMCarrinhoPedidos::SQL_CreateFields() {
    static const std::vector<sql::SchemaStep> passos = sql::SQL_CreateFields(sql::CartSchema());
    return passos;
}

void TDMCarrinhoPedidos::VerificarEstruturaCarrinho() {
    try {
        if (!conexao_) {
            throw std::runtime_error("o módulo de conexão não foi criado.");
        }
        TConexaoPadrao& conexao = *conexao_;
        // The central database goes first, tables before fields. The terminal database is reached
        // only after the central one is done, so a central failure leaves the terminal untouched.
        if (!conexao.ConectaBancoMatriz()) {
            throw std::runtime_error("não foi possível conectar no banco principal.");
        }
        ExecutarPassosEsquema(conexao.FDConexaoMatriz, SQL_CreateTables());
        ExecutarPassosEsquema(conexao.FDConexaoMatriz, SQL_CreateFields());
        if (!conexao.ConectaBancoTerminal()) {
            throw std::runtime_error("não foi possível conectar no banco terminal.");
        }
        ExecutarPassosEsquema(conexao.FDConexaoTerminal, SQL_CreateTables());
        ExecutarPassosEsquema(conexao.FDConexaoTerminal, SQL_CreateFields());
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao verificar estrutura de pedidos do servidor: ") + e.what(), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Permission check

bool TDMCarrinhoPedidos::ValidarLoginFunc(const std::string& banco, const std::string& cod_func,
                                          const std::string& senha, const std::string& permissao) {
    return VerificarLoginFunc(banco, cod_func, senha, permissao) == TResultadoLogin::Valido;
}

TDMCarrinhoPedidos::TResultadoLogin TDMCarrinhoPedidos::VerificarLoginFunc(const std::string& banco,
                                                                           const std::string& cod_func,
                                                                           const std::string& senha,
                                                                           const std::string& permissao) {
    try {
        // An unopened database gives Falha without a log line here; the connection module logs the
        // reason.
        if (!ConectarBanco(banco)) {
            return TResultadoLogin::Falha;
        }
        const char* coluna = NomePermissao(permissao);
        if (coluna == nullptr) {
            // The unknown name is echoed in the log only when it is a plain identifier; any other
            // text gives a fixed message.
            throw std::runtime_error(db::isPlainIdentifier(permissao)
                                         ? "Permissão desconhecida: " + permissao
                                         : std::string("Permissão desconhecida."));
        }
        // The flag may sit on either table of the login, so the whole row is read.
        const db::Result linhas =
            Conexao().Consultar(sql::carrinho::LoginFuncionario,
                                db::Params{{"cod_func", db::Value(cod_func)}, {"senha", db::Value(senha)}});
        // No row means the code and password did not match, which is kept apart from a missing
        // permission.
        if (linhas.empty()) {
            return TResultadoLogin::CredenciaisInvalidas;
        }
        // Only the exact text "T" grants the permission; any other text is SemPermissao.
        return linhas.at(0, coluna).toText() == "T" ? TResultadoLogin::Valido : TResultadoLogin::SemPermissao;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao validar funcionário: ") + e.what(), 0);
        return TResultadoLogin::Falha;
    }
}

// ---------------------------------------------------------------------------------------------
// Fiscal configuration of device and issuer

void TDMCarrinhoPedidos::CarregarConfigFiscal(const std::string& token) {
    try {
        // Conexao() raises when nothing is open, and that error is wrapped like the rest.
        const db::Result cfg = Conexao().Consultar(sql::carrinho::Cfg, db::Params{{"p1", db::Value(token)}});
        if (cfg.empty()) {
            throw std::runtime_error("Nenhuma configuração encontrada para este dispositivo: " + token);
        }
        cfg_.vRegimeTrib = LerInteiro(cfg, "regime_trib");
        cfg_.vTipoAmbiente = LerInteiro(cfg, "tipo_ambiente");
        cfg_.vSerieNF = LerInteiro(cfg, "serie_nf");
        cfg_.vModeloNF = LerInteiro(cfg, "tipo_nf");

        // Only model 59 loads the SAT settings; for other models the CFe fields keep their
        // previous values.
        if (cfg_.vModeloNF == 59) {
            const db::Result sat = Conexao().Consultar(sql::carrinho::SatCfg);
            if (sat.empty()) {
                // Without a SAT row the CFe fields are zeroed and the signature cleared, instead
                // of failing.
                cfg_.vCFeLayout = 0.0;
                cfg_.vCFeSign.clear();
                cfg_.vCFeNumCaixa = 0;
            } else {
                cfg_.vCFeLayout = RealDe(sat.at(0, "layout"));
                cfg_.vCFeSign = LerTexto(sat, "assinatura_ac");
                cfg_.vCFeNumCaixa = LerInteiro(sat, "numero_caixa");
            }
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: ") + e.what());
    }
}

void TDMCarrinhoPedidos::CarregarEmitente() {
    try {
        const db::Result loja = Conexao().Consultar(sql::carrinho::Emitente);
        const auto campo = [&](std::string_view coluna) {
            // An empty store table gives empty fields, not an error.
            return loja.empty() ? std::string() : LerTexto(loja, coluna);
        };
        // Example: a telephone "(11) 5555-0000" is stored as "1155550000"; the CNPJ keeps letters
        // as well as digits.
        emit_.EmitCNPJ = SomenteAlfanumericos(campo("CNPJ"));
        emit_.EmitIE = SomenteNumeros(campo("IE"));
        emit_.EmitRazao = campo("RAZAO_SOCIAL");
        emit_.EmitFantasia = campo("NOME_REDUZIDO");
        emit_.EmitTelefone = SomenteNumeros(campo("TELEFONE"));
        emit_.EmitLogradouro = campo("ENDERECO");
        emit_.EmitNumero = campo("NUMERO");
        emit_.EmitComplemento = campo("COMPLEMENTO");
        emit_.EmitBairro = campo("BAIRRO");
        emit_.EmitMunicipio = campo("CIDADE");
        emit_.EmitUF = campo("UF");
        emit_.EmitCEP = SomenteNumeros(campo("CEP"));
        emit_.EmitCodUF = campo("COD_UF");
        emit_.EmitCodMunicipio = campo("COD_CIDADE");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao carregar tabela LOJA: ") + e.what());
    }
}

int TDMCarrinhoPedidos::ProximoNumeroNota(int Serie, int Modelo) {
    try {
        const db::Result linhas =
            Conexao().Consultar(sql::carrinho::UltimoNumeroNota,
                                db::Params{{"modelo", db::Value(Modelo)}, {"serie", db::Value(Serie)}});
        if (linhas.empty()) {
            // A series and model with no documents yet start at 1.
            return 1;
        }
        const int ultimo = LerInteiro(linhas, "num");
        // Guards the increment, because adding one to the largest int would overflow, so the
        // series is reported as exhausted. Example: a last number of 41 gives 42.
        if (ultimo == std::numeric_limits<int>::max()) {
            throw std::runtime_error("a numeração da série chegou ao limite");
        }
        return ultimo + 1;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao retornar próxima nota: ") + e.what());
    }
}

int TDMCarrinhoPedidos::CodigoMunicipioIBGE(const std::string& UF, const std::string& Cidade) {
    try {
        const db::Result linhas = Conexao().Consultar(
            sql::carrinho::MunicipioIBGE, db::Params{{"uf", db::Value(UF)}, {"cidade", db::Value(Cidade)}});
        if (linhas.empty()) {
            // A municipality missing from the table gives 0 instead of raising.
            return 0;
        }
        // Example: cod_uf "35" and cod_cidade 50 make "3500050", read as 3500050; the padding
        // keeps the code at seven digits when cod_uf has two.
        const std::string codigo =
            LerTexto(linhas, "cod_uf") + fmt::format("{:05}", LerInteiro(linhas, "cod_cidade"));
        return TextoParaInteiro(codigo);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao retornar código de município: ") + e.what());
    }
}

}  // namespace vorn
