#include "connections/unPadraoConexao.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/DataHora.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unDataHoraCliente.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/Encoding.h"
#include "sql/Lojas.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// Connection texts

std::string MontarTextoConexao(const std::string& server, const std::string& database,
                               const std::string& username, const std::string& password,
                               const std::string& driver) {
    for (const std::string* valor : {&server, &database, &username, &password, &driver}) {
        if (valor->find(';') != std::string::npos) {
            throw std::invalid_argument("Valor inválido no texto de conexão (\";\" não é permitido).");
        }
    }
    return "Database=" + database + ";User_Name=" + username + ";Password=" + password + ";Server=" + server +
           ";DriverID=" + driver + ";MARS=Yes";
}

namespace {

std::string ParametroDoTexto(const std::string& texto, std::string_view chave) {
    std::size_t inicio = 0;
    while (inicio <= texto.size()) {
        const std::size_t fim = std::min(texto.find(';', inicio), texto.size());
        const std::string_view par(texto.data() + inicio, fim - inicio);
        const std::size_t igual = par.find('=');
        if (igual != std::string_view::npos && sys::EqualsIgnoreCaseAscii(par.substr(0, igual), chave)) {
            return std::string(par.substr(igual + 1));
        }
        inicio = fim + 1;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Platform settings

namespace {

std::mutex& MutexOpcoesBanco() {
    static std::mutex mutex;
    return mutex;
}

db::ConnectionOptions& OpcoesBancoAtuais() {
    static db::ConnectionOptions opcoes;
    return opcoes;
}

}  // namespace

void DefinirOpcoesBanco(const db::ConnectionOptions& Opcoes) {
    const std::lock_guard<std::mutex> trava(MutexOpcoesBanco());
    OpcoesBancoAtuais() = Opcoes;
}

db::ConnectionOptions OpcoesBanco() {
    const std::lock_guard<std::mutex> trava(MutexOpcoesBanco());
    return OpcoesBancoAtuais();
}

// ---------------------------------------------------------------------------------------------
// TConexaoBanco

TConexaoBanco::TConexaoBanco(std::string Nome) : nome_(std::move(Nome)) {}

TConexaoBanco::~TConexaoBanco() = default;

void TConexaoBanco::DefinirTextoConexao(std::string Texto) {
    const std::lock_guard<std::mutex> trava(mutex_);
    texto_ = std::move(Texto);
}

std::string TConexaoBanco::TextoConexao() const {
    const std::lock_guard<std::mutex> trava(mutex_);
    return texto_;
}

std::string TConexaoBanco::Parametro(std::string_view Chave) const {
    return ParametroDoTexto(TextoConexao(), Chave);
}

void TConexaoBanco::Conectar() {
    const std::string texto = TextoConexao();
    auto aberta = Abrir(texto);
    const std::lock_guard<std::mutex> trava(mutex_);
    banco_ = std::move(aberta);
}

void TConexaoBanco::Fechar() noexcept {
    std::shared_ptr<db::Conexao> fechando;
    {
        const std::lock_guard<std::mutex> trava(mutex_);
        fechando.swap(banco_);
    }
    // The platform connection closes when its last user lets it go, outside the lock.
}

bool TConexaoBanco::Conectado() const noexcept {
    const std::lock_guard<std::mutex> trava(mutex_);
    return banco_ != nullptr;
}

db::Engine TConexaoBanco::Motor() const {
    return Banco()->engine();
}

std::shared_ptr<db::Conexao> TConexaoBanco::Abrir(const std::string& texto) {
    auto conexao = std::make_shared<db::Conexao>();
    conexao->open(texto, OpcoesBanco());
    return conexao;
}

bool TConexaoBanco::Ativa() noexcept {
    try {
        const auto conexao = Banco();
        conexao->scalar("select 1");
        return true;
    } catch (...) {
        return false;
    }
}

void TConexaoBanco::ExecutarLote(const std::string& Texto) {
    Banco()->executeBatch(Texto);
}

std::int64_t TConexaoBanco::Executar(std::string_view Texto, const db::Params& Parametros) {
    return Banco()->execute(Texto, Parametros);
}

void TConexaoBanco::ExecutarTransacao(const std::vector<TComandoSQL>& Comandos) {
    const std::vector<TComandoSQL> tipados = TiparDatas(Comandos);
    const auto conexao = Banco();
    db::Transaction transacao(*conexao);
    for (const auto& comando : tipados) {
        conexao->execute(comando.Texto, comando.Parametros);
    }
    transacao.commit();
}

namespace {

// The date kind of a column of `colunas` (ignoring case); nullopt for any other column.
std::optional<TColunaData> TipoData(const std::vector<db::Column>& colunas, std::string_view nome) {
    for (const db::Column& coluna : colunas) {
        if (!sys::EqualsIgnoreCaseAscii(coluna.name, nome)) continue;
        if (coluna.kind == db::ColumnKind::Date) return TColunaData::Data;
        if (coluna.kind == db::ColumnKind::DateTime) return TColunaData::DataHora;
        return std::nullopt;
    }
    return std::nullopt;
}

void TiparDatasDoComando(TComandoSQL& comando, const std::vector<db::Column>& colunas) {
    for (const TParametroColuna& destino : comando.Colunas) {
        const std::optional<TColunaData> tipo = TipoData(colunas, destino.Coluna);
        const db::Value* valor = comando.Parametros.find(destino.Parametro);
        if (!tipo || valor == nullptr || !valor->is<std::string>()) continue;
        const std::string& texto = valor->get<std::string>();
        if (sys::TrimSpacesTabs(texto).empty()) {
            comando.Parametros.set(destino.Parametro, db::Value());
            continue;
        }
        const std::optional<db::DateTime> data = LerDataHoraCliente(texto, *tipo);
        if (!data) {
            throw std::runtime_error(fmt::format(
                "Data inválida na coluna {}: '{}' (use dd/mm/aaaa ou aaaa-mm-dd, com ou sem hh:mm:ss).",
                destino.Coluna, texto));
        }
        comando.Parametros.set(destino.Parametro, db::Value(*data));
    }
}

}  // namespace

std::vector<TComandoSQL> TConexaoBanco::TiparDatas(std::vector<TComandoSQL> Comandos) {
    std::vector<std::pair<std::string, std::vector<db::Column>>> tabelas;  // read once per call
    for (TComandoSQL& comando : Comandos) {
        if (comando.Tabela.empty() || comando.Colunas.empty()) continue;
        auto tabela = std::find_if(tabelas.begin(), tabelas.end(),
                                   [&](const auto& lida) { return lida.first == comando.Tabela; });
        if (tabela == tabelas.end()) {
            // The table is a checked identifier of the generators; no row is read, only the types.
            tabelas.emplace_back(comando.Tabela,
                                 Consultar("select * from " + comando.Tabela + " where 1 = 0").columns());
            tabela = std::prev(tabelas.end());
        }
        TiparDatasDoComando(comando, tabela->second);
    }
    return Comandos;
}

db::Result TConexaoBanco::Consultar(std::string_view Texto, const db::Params& Parametros) {
    return Banco()->query(Texto, Parametros);
}

std::shared_ptr<db::Conexao> TConexaoBanco::Banco() const {
    const std::lock_guard<std::mutex> trava(mutex_);
    if (!banco_) {
        throw std::runtime_error("A conexão " + nome_ + " não está aberta.");
    }
    return banco_;
}

// ---------------------------------------------------------------------------------------------
// `banco` codes

bool CNPJValido(std::string_view Texto) {
    const std::string codigo = sys::ToUpperAscii(SomenteAlfanumericos(Texto));
    if (codigo.size() != 14 || !std::isdigit(static_cast<unsigned char>(codigo[12])) ||
        !std::isdigit(static_cast<unsigned char>(codigo[13]))) {
        return false;
    }
    const auto digito = [&](int quantos) {
        int soma = 0;
        int peso = quantos - 7;  // 5 for the first digit, 6 for the second
        for (int i = 0; i < quantos; ++i) {
            soma += (codigo[static_cast<std::size_t>(i)] - '0') * peso;
            peso = peso == 2 ? 9 : peso - 1;
        }
        const int resto = soma % 11;
        return resto < 2 ? 0 : 11 - resto;
    };
    return digito(12) == codigo[12] - '0' && digito(13) == codigo[13] - '0';
}

std::string NomeBancoXML(std::chrono::system_clock::time_point Agora) {
    const std::time_t instante = std::chrono::system_clock::to_time_t(Agora);
    std::tm local{};
    localtime_r(&instante, &local);
    const int mesInicial = local.tm_mon < 6 ? 1 : 7;
    return fmt::format("BancoXML_{}_{:02}", local.tm_year + 1900, mesInicial);
}

namespace {

// A code the pool routes to the stores list: 14 letters and digits, its own 12th and 13th
// characters digits, and valid check digits (so that "BancoXML_2023_01" stays a database name).
bool CodigoEhCNPJ(const std::string& banco) {
    if (SomenteAlfanumericos(banco).size() != 14 || banco.size() < 13) {
        return false;
    }
    const auto digito = [](char c) { return c >= '0' && c <= '9'; };
    return digito(banco[11]) && digito(banco[12]) && CNPJValido(banco);
}

}  // namespace

TDestinoBanco ResolverCodigoBanco(const std::string& Banco, std::chrono::system_clock::time_point Agora) {
    if (Banco == "M" || Banco == "0") {
        return {TTipoBanco::Matriz, {}};
    }
    if (Banco == "T") {
        return {TTipoBanco::Terminal, {}};
    }
    if (Banco == "C") {
        return {TTipoBanco::Caixa, {}};
    }
    if (Banco == "X") {
        return {TTipoBanco::XML, NomeBancoXML(Agora)};
    }
    if (CodigoEhCNPJ(Banco)) {
        return {TTipoBanco::CNPJ, Banco};
    }
    return {TTipoBanco::Nome, Banco};
}

// ---------------------------------------------------------------------------------------------
// TConexaoPadrao: creation

TConexaoPadrao::TConexaoPadrao() : TConexaoPadrao(TOpcoes{}) {}

TConexaoPadrao::TConexaoPadrao(TOpcoes Opcoes) : opcoes_(std::move(Opcoes)) {
    if (!opcoes_.Biblioteca) {
        opcoes_.Biblioteca = std::make_shared<TBibliotecaConexaoAusente>();
    }
    if (!opcoes_.Relogio) {
        opcoes_.Relogio = [] { return std::chrono::system_clock::now(); };
    }
    // Without a sleeper of the caller's, a keyed wait wakes as soon as a slot is given back
    // (EsperarLiberacao); the creation lock still waits in whole steps.
    esperaPorLiberacao_ = !opcoes_.Esperar;
    if (!opcoes_.Esperar) {
        opcoes_.Esperar = [](std::chrono::milliseconds tempo) { std::this_thread::sleep_for(tempo); };
    }
    if (!opcoes_.FabricaConexao) {
        opcoes_.FabricaConexao = [] { return std::make_shared<TConexaoBanco>("ConexTemp"); };
    }
    WaitConexTemp = false;
}

TConexaoPadrao::~TConexaoPadrao() = default;

// ---------------------------------------------------------------------------------------------
// Sources: library and registry

bool TConexaoPadrao::ExisteBibliotecaConexao() const {
    try {
        if (!opcoes_.Biblioteca->PodeCarregar()) {
            return false;
        }
        const std::string pasta =
            opcoes_.PastaBiblioteca.empty() ? RetornaDiretorioExecutavel() : opcoes_.PastaBiblioteca;
        return ArquivosBibliotecaPresentes(pasta);
    } catch (...) {
        return false;
    }
}

namespace {

// Reads values from the server's key; when any of them is empty, reads them all again from the
// back office's key.
std::vector<std::string> LerRegistroComRecuo(const std::vector<std::string>& nomes) {
    std::vector<std::string> valores;
    for (const auto& nome : nomes) {
        valores.push_back(LerRegistro(kChaveRegistroServidor, nome));
    }
    if (std::any_of(valores.begin(), valores.end(), [](const std::string& v) { return v.empty(); })) {
        for (std::size_t i = 0; i < nomes.size(); ++i) {
            valores[i] = LerRegistro(kChaveRegistroRetaguarda, nomes[i]);
        }
    }
    return valores;
}

std::string UsuarioBanco() {
    return LerConfig()->UsuarioBanco;
}
std::string SenhaBanco() {
    return LerConfig()->SenhaBanco;
}

}  // namespace

std::string TConexaoPadrao::DriverBanco() const {
    try {
        const std::string driver = LerRegistroComRecuo({"driver"}).front();
        return driver.empty() ? std::string(kDriverPadrao) : driver;
    } catch (...) {
        return kDriverPadrao;
    }
}

void TConexaoPadrao::ConectarTexto(TConexaoBanco& Conexao, const std::string& texto) {
    Conexao.Fechar();
    Conexao.DefinirTextoConexao(texto);
    Conexao.Conectar();
}

bool TConexaoPadrao::ConectarPelaBiblioteca(TConexaoBanco& Conexao,
                                            const std::function<std::string()>& exportacao,
                                            const std::string& mensagemSucesso) {
    if (!ExisteBibliotecaConexao()) {
        return false;
    }
    try {
        Conexao.Fechar();
        const std::string texto = ConverterTextoConexao(ChamarBiblioteca(exportacao));
        ConectarTexto(Conexao, texto);
        GravaLog(mensagemSucesso, 1);
        return true;
    } catch (...) {
        // The library source falls back to the registry without a log line.
        return false;
    }
}

// How a named database is found: its library export, its registry values and its messages.
struct TConexaoPadrao::TConexaoRegistro {
    std::function<std::string()> Exportacao;  // empty: registry only
    std::string ValorInstancia;
    std::string ValorBanco;  // empty: the stores list, whose database name is fixed
    std::string MensagemSucesso;
    std::string PrefixoErro;
};

bool TConexaoPadrao::ConectarNomeado(TConexaoBanco& Conexao, const TConexaoRegistro& como) {
    if (como.Exportacao && ConectarPelaBiblioteca(Conexao, como.Exportacao, como.MensagemSucesso)) {
        return true;
    }
    try {
        std::string instancia;
        std::string banco;
        if (como.ValorBanco.empty()) {
            instancia = LerRegistroComRecuo({como.ValorInstancia}).front();
            if (instancia.empty()) {
                throw std::runtime_error("Instância não encontrada.");
            }
            banco = kBancoLojas;
        } else {
            const auto valores = LerRegistroComRecuo({como.ValorInstancia, como.ValorBanco});
            instancia = valores[0];
            banco = valores[1];
            if (instancia.empty() || banco.empty()) {
                throw std::runtime_error("Instância e banco não encontrados.");
            }
        }
        return ConectaBanco(instancia, banco, UsuarioBanco(), SenhaBanco(), DriverBanco(), Conexao);
    } catch (const std::exception& e) {
        GravaLog(como.PrefixoErro + e.what(), 0);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Named databases

bool TConexaoPadrao::ConectaTarkoLojas() {
    return ConectaTarkoLojas(FDConexaoLojas);
}

bool TConexaoPadrao::ConectaTarkoLojas(TConexaoBanco& Conexao) {
    return ConectarNomeado(Conexao, {[this] { return Biblioteca().StrConexaoLoja(); }, "instancia", "",
                                     "Conectado ao tarko_lojas.", "Erro ao conectar no Tarko Lojas: "});
}

bool TConexaoPadrao::ConectaBancoMatriz() {
    return ConectaBancoMatriz(FDConexaoMatriz);
}

bool TConexaoPadrao::ConectaBancoMatriz(TConexaoBanco& Conexao) {
    return ConectarNomeado(Conexao,
                           {[this] { return Biblioteca().StringConexaoAdm(); }, "instancia", "banco",
                            "Conectado ao banco principal.", "Erro ao conectar no banco principal: "});
}

bool TConexaoPadrao::ConectaBancoTerminal() {
    return ConectaBancoTerminal(FDConexaoTerminal);
}

bool TConexaoPadrao::ConectaBancoTerminal(TConexaoBanco& Conexao) {
    return ConectarNomeado(
        Conexao, {[this] { return Biblioteca().StringConexaoPreatendimento(); }, "instancia_terminal",
                  "banco_terminal", "Conectado ao banco terminal.", "Erro ao conectar no banco terminal: "});
}

bool TConexaoPadrao::ConectaBancoAuxiliar() {
    return ConectaBancoAuxiliar(FDConexaoAux);
}

bool TConexaoPadrao::ConectaBancoAuxiliar(TConexaoBanco& Conexao) {
    return ConectarNomeado(Conexao,
                           {[this] { return Biblioteca().ConexaoTarko(true); }, "instancia", "banco_aux",
                            "Conectado ao banco auxiliar.", "Erro ao conectar no banco auxiliar: "});
}

bool TConexaoPadrao::ConectaBancoCaixa(TConexaoBanco& Conexao) {
    return ConectarNomeado(
        Conexao, {nullptr, "instancia_caixa", "banco_caixa", "", "Erro ao conectar no banco caixa: "});
}

// ---------------------------------------------------------------------------------------------
// Stores list

TConexaoPadrao::TConsultaLoja TConexaoPadrao::ConsultarLoja(std::string_view instrucao,
                                                            const db::Value& valor) {
    const std::lock_guard<std::mutex> trava(mutexLojas_);
    TConsultaLoja consulta;
    if (!FDConexaoLojas.Conectado() && !ConectaTarkoLojas()) {
        return consulta;
    }
    consulta.Conectado = true;
    const db::Result linhas = FDConexaoLojas.Consultar(instrucao, db::Params{{"valor", valor}});
    if (!linhas.empty()) {
        consulta.Loja =
            TInstanciaBanco{linhas.at(0, "instancia").toText(), linhas.at(0, "nome_banco").toText()};
    }
    return consulta;
}

bool TConexaoPadrao::ConectaBancoLoja(int Loja_ID) {
    return ConectaBancoLoja(Loja_ID, FDConexaoMultiLojas);
}

bool TConexaoPadrao::ConectaBancoLoja(int Loja_ID, TConexaoBanco& Conexao) {
    const std::string id = std::to_string(Loja_ID);
    if (ExisteBibliotecaConexao()) {
        try {
            Conexao.Fechar();
            ConectarTexto(Conexao, ConverterTextoConexao(ChamarBiblioteca(
                                       [&] { return Biblioteca().StringConexaoMultiLoja(Loja_ID); })));
            GravaLog("Conectado ao banco ID " + id + ".", 1);
            return true;
        } catch (...) {
            // falls back to the stores list
        }
    }
    try {
        const TConsultaLoja consulta = ConsultarLoja(sql::lojas::LojaPorId, db::Value(Loja_ID));
        if (!consulta.Conectado) {
            throw std::runtime_error("Não foi possível conectar no banco TARKO_LOJAS.");
        }
        const auto& loja = consulta.Loja;
        if (!loja) {
            throw std::runtime_error("Instância e banco não encontrados.");
        }
        return ConectaBanco(loja->Instancia, loja->Banco, UsuarioBanco(), SenhaBanco(), DriverBanco(),
                            Conexao);
    } catch (const std::exception& e) {
        GravaLog("Erro ao conectar no banco ID " + id + ": " + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::ConectaBancoCNPJ(const std::string& CNPJ) {
    return ConectaBancoCNPJ(CNPJ, FDConexaoMultiLojas);
}

bool TConexaoPadrao::ConectaBancoCNPJ(const std::string& CNPJ, TConexaoBanco& Conexao) {
    const std::string cnpj = SomenteAlfanumericos(CNPJ);
    try {
        const TConsultaLoja consulta = ConsultarLoja(sql::lojas::LojaPorCNPJ, db::Value(cnpj));
        const bool semLojas = !consulta.Conectado;
        const auto& loja = consulta.Loja;
        if (!loja) {
            if (RetornaMultiloja()) {
                throw std::runtime_error(
                    semLojas
                        ? "Multilojas está ativado, mas não foi possível conectar ao TARKO_LOJAS."
                        : "Multilojas está ativado, mas não foi possível encontrar um banco com este CNPJ.");
            }
            GravaLog("Multilojas desativado. Conectando ao banco principal.", 0);
            return ConectaBancoMatriz(Conexao);
        }
        return ConectaBanco(loja->Instancia, loja->Banco, UsuarioBanco(), SenhaBanco(), DriverBanco(),
                            Conexao);
    } catch (const std::exception& e) {
        GravaLog("Erro ao conectar no banco " + cnpj + ": " + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::RetornaMultiloja() {
    if (ExisteBibliotecaConexao()) {
        try {
            return ChamarBiblioteca([this] { return Biblioteca().GetMultiLoja(); });
        } catch (...) {
            // falls back to the registry
        }
    }
    try {
        return sys::ToUpperAscii(LerRegistroComRecuo({"multiloja"}).front()) == "SIM";
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao obter configuração Multiloja: ") + e.what(), 0);
        return false;
    }
}

int TConexaoPadrao::RetornaMultiloja_ID(const std::string& bancoCNPJ, bool forcarEmpresaReal) {
    try {
        db::Result linhas;
        {
            const std::lock_guard<std::mutex> trava(mutexLojas_);
            if (!FDConexaoLojas.Conectado() && !ConectaTarkoLojas()) {
                throw std::runtime_error("Não foi possível se conectar no banco TARKO_LOJAS.");
            }
            linhas = FDConexaoLojas.Consultar(
                forcarEmpresaReal ? sql::lojas::IdLojaEmpresaReal : sql::lojas::IdLoja,
                db::Params{{"banco", db::Value(bancoCNPJ)}});
        }
        if (linhas.empty()) {
            return RetornaMultiloja() ? 0 : 1;
        }
        const auto id = linhas.at(0, "ID").toInt64();
        if (!id) {
            throw std::runtime_error("ID de loja inválido.");
        }
        return static_cast<int>(*id);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao retornar ID Multiloja: ") + e.what(), 0);
        return 0;
    }
}

std::string TConexaoPadrao::RetornaBancoXML() const {
    return NomeBancoXML(opcoes_.Relogio());
}

// ---------------------------------------------------------------------------------------------
// Connecting with a text or with parameters

bool TConexaoPadrao::ConectaBanco(const std::string& strconex) {
    return ConectaBanco(strconex, FDConexaoMatriz);
}

bool TConexaoPadrao::ConectaBanco(const std::string& strconex, TConexaoBanco& Conexao) {
    if (strconex.empty()) {
        return false;
    }
    try {
        ConectarTexto(Conexao, strconex);
        GravaLog("Conectado ao banco de dados.", 1);
        return true;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao conectar no banco de dados: ") + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::ConectaBanco(const std::string& server, const std::string& database,
                                  const std::string& username, const std::string& password,
                                  const std::string& driver) {
    return ConectaBanco(server, database, username, password, driver, FDConexaoMatriz);
}

bool TConexaoPadrao::ConectaBanco(const std::string& server, const std::string& database,
                                  const std::string& username, const std::string& password,
                                  const std::string& driver, TConexaoBanco& Conexao) {
    if (server.empty() || database.empty()) {
        return false;
    }
    try {
        const std::string texto = MontarTextoConexao(server, database, username, password, driver);
        ConectarTexto(Conexao, texto);
        GravaLog("Conectado ao banco: " + database, 1);
        return true;
    } catch (const std::exception& e) {
        GravaLog("Erro ao conectar no banco " + database + ": " + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::ConectaCodigoBanco(const std::string& Banco, TConexaoBanco& Conexao) {
    const TDestinoBanco destino = ResolverCodigoBanco(Banco, opcoes_.Relogio());
    switch (destino.Tipo) {
        case TTipoBanco::Matriz:
            return ConectaBancoMatriz(Conexao);
        case TTipoBanco::Terminal:
            return ConectaBancoTerminal(Conexao);
        case TTipoBanco::Caixa:
            return ConectaBancoCaixa(Conexao);
        case TTipoBanco::CNPJ:
            return ConectaBancoCNPJ(destino.Banco, Conexao);
        case TTipoBanco::XML:
        case TTipoBanco::Nome:
            return ConectaBanco(LerConfig()->Config.Instancia, destino.Banco, UsuarioBanco(), SenhaBanco(),
                                DriverBanco(), Conexao);
    }
    return false;
}

void TConexaoPadrao::FechaConexoes() {
    DescartarOciosas();
    for (TConexaoBanco* conexao :
         {&FDConexaoMatriz, &FDConexaoMultiLojas, &FDConexaoLojas, &FDConexaoTerminal, &FDConexaoAux}) {
        conexao->Fechar();
    }
}

// ---------------------------------------------------------------------------------------------
// Temporary connection pool

TConexaoPadrao::ConexTemp* TConexaoPadrao::Slot(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= ConexTempArray.size()) {
        return nullptr;
    }
    return ConexTempArray[static_cast<std::size_t>(id)].get();
}

std::size_t TConexaoPadrao::TamanhoPool() const {
    const std::lock_guard<std::mutex> trava(mutexPool_);
    return ConexTempArray.size();
}

TEstadoConexTemp TConexaoPadrao::EstadoConexTemp(int id) const {
    const std::lock_guard<std::mutex> trava(mutexPool_);
    const ConexTemp* slot = Slot(id);
    if (slot == nullptr) {
        return {};
    }
    return {slot->Conexao != nullptr, slot->Chave, slot->EmUso.load(), slot->FecharAoLiberar};
}

std::shared_ptr<TConexaoBanco> TConexaoPadrao::ConexaoTemp(int id) const {
    const std::lock_guard<std::mutex> trava(mutexPool_);
    const ConexTemp* slot = Slot(id);
    if (slot == nullptr || !slot->Conexao) {
        throw std::out_of_range(fmt::format("Conexão temporária [{}] inexistente.", id));
    }
    return slot->Conexao;
}

// Keyed reuse: the index of the slot of `key`, once it is free; -1 when no slot has the key;
// -2 when the wait for it ran out.
int TConexaoPadrao::ReusarChave(const std::string& key) {
    const auto inicio = std::chrono::steady_clock::now();
    bool avisado = false;
    for (int passo = 0;; ++passo) {
        int indice = -1;
        {
            const std::lock_guard<std::mutex> trava(mutexPool_);
            for (std::size_t i = 0; i < ConexTempArray.size(); ++i) {
                const ConexTemp& slot = *ConexTempArray[i];
                if (slot.Conexao && !slot.FecharAoLiberar && slot.Chave == key) {
                    indice = static_cast<int>(i);
                    break;
                }
            }
            if (indice < 0) {
                return -1;
            }
            if (!ConexTempArray[static_cast<std::size_t>(indice)]->EmUso.exchange(true)) {
                return indice;
            }
        }
        // Steps: whole seconds waited (real clock), or calls of the caller's sleeper.
        const int passos = esperaPorLiberacao_
                               ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                      std::chrono::steady_clock::now() - inicio)
                                                      .count())
                               : passo;
        if (passos >= kPassosEsperaChave) {
            GravaLog(
                fmt::format("Erro ao criar conexão temporária: Timeout ao aguardar a conexão [{}] em uso.",
                            indice),
                0);
            return -2;
        }
        if (passo == 0) {
            GravaLog(fmt::format("A conexão temporária requisitada [{}] está em uso. Aguardando...", indice),
                     1);
        } else if (passos >= kPassosAvisoChave && !avisado) {
            avisado = true;
            GravaLog(fmt::format("A conexão temporária requisitada [{}] ainda está em uso após {} s.", indice,
                                 passos),
                     0);
        }
        EsperarLiberacao(indice);
    }
}

void TConexaoPadrao::EsperarLiberacao(int indice) {
    if (!esperaPorLiberacao_) {
        opcoes_.Esperar(kPasso);
        return;
    }
    std::unique_lock<std::mutex> trava(mutexPool_);
    liberado_.wait_for(trava, kPasso, [&] {
        const ConexTemp* slot = Slot(indice);
        return slot == nullptr || !slot->EmUso || !slot->Conexao;
    });
}

bool TConexaoPadrao::ExisteChave(const std::string& key) const {
    const std::lock_guard<std::mutex> trava(mutexPool_);
    return std::any_of(ConexTempArray.begin(), ConexTempArray.end(),
                       [&](const std::unique_ptr<ConexTemp>& slot) {
                           return slot->Conexao && !slot->FecharAoLiberar && slot->Chave == key;
                       });
}

bool TConexaoPadrao::TomarTravaCriacao() {
    if (!WaitConexTemp.exchange(true)) {
        return true;
    }
    GravaLog("Múltiplas requisições de conexão. Formando fila...", 1);
    for (int passo = 1; passo <= kPassosEsperaCriacao; ++passo) {
        opcoes_.Esperar(kPasso);
        if (passo < kPassosEsperaCriacao && !WaitConexTemp.exchange(true)) {
            return true;
        }
    }
    GravaLog("Erro ao criar conexão temporária: Timeout ao criar conexão.", 0);
    return false;
}

void TConexaoPadrao::LiberarConexoes(std::vector<std::pair<int, std::shared_ptr<TConexaoBanco>>> conexoes) {
    for (auto& [indice, conexao] : conexoes) {
        conexao->Fechar();
        conexao.reset();
        GravaLog(fmt::format("Conexão temporária liberada [{}].", indice), 1);
    }
}

// Closes the slots that no request holds; gives how many were closed.
int TConexaoPadrao::ReiniciarLivres() {
    std::vector<std::pair<int, std::shared_ptr<TConexaoBanco>>> fechar;
    {
        const std::lock_guard<std::mutex> trava(mutexPool_);
        for (std::size_t i = 0; i < ConexTempArray.size(); ++i) {
            ConexTemp& slot = *ConexTempArray[i];
            if (slot.Conexao && !slot.EmUso.load()) {
                fechar.emplace_back(static_cast<int>(i), std::move(slot.Conexao));
                slot.Conexao.reset();
                slot.Chave.clear();
                slot.FecharAoLiberar = false;
            }
        }
    }
    const int quantos = static_cast<int>(fechar.size());
    LiberarConexoes(std::move(fechar));
    return quantos;
}

// Creates the connection of the first free slot; -1 when every slot holds one.
int TConexaoPadrao::CriarSlot(const std::string& key) {
    // The new connection is made before the pool's lock is taken: only the creation lock covers it.
    std::shared_ptr<TConexaoBanco> nova = opcoes_.FabricaConexao();
    int criado = -1;
    {
        const std::lock_guard<std::mutex> trava(mutexPool_);
        for (std::size_t i = 0; i < ConexTempArray.size() && criado < 0; ++i) {
            ConexTemp& slot = *ConexTempArray[i];
            if (slot.Conexao) {
                continue;
            }
            slot.Conexao = std::move(nova);
            slot.Chave = key;
            slot.FecharAoLiberar = false;
            slot.EmUso = true;
            criado = static_cast<int>(i);
        }
    }
    if (criado >= 0) {
        GravaLog(key.empty() ? fmt::format("Conexão temporária criada [{}].", criado)
                             : fmt::format("Conexão temporária criada [{}] para \"{}\".", criado, key),
                 1);
    }
    return criado;
}

int TConexaoPadrao::CreateConexao(const std::string& key) {
    // A restart frees at least one slot, and a key's slot may appear while this request queues;
    // another request may be quicker each time, so a few rounds.
    constexpr int kRodadas = 4;
    for (int rodada = 0; rodada < kRodadas; ++rodada) {
        {
            const std::lock_guard<std::mutex> trava(mutexPool_);
            if (ConexTempArray.empty()) {
                for (int i = 0; i < kTamanhoPool; ++i) {
                    ConexTempArray.push_back(std::make_unique<ConexTemp>());
                }
            }
        }
        if (!key.empty()) {
            try {
                const int reusado = ReusarChave(key);
                if (reusado >= 0) {
                    return reusado;
                }
                if (reusado == -2) {
                    return -1;
                }
            } catch (...) {
                // a failure of the keyed scan leads to creation
            }
        }
        if (!TomarTravaCriacao()) {
            return -1;
        }
        if (!key.empty() && ExisteChave(key)) {
            // Another request created the key's slot while this one queued: use that one.
            WaitConexTemp = false;
            continue;
        }
        try {
            const int criado = CriarSlot(key);
            if (criado >= 0) {
                WaitConexTemp = false;
                return criado;
            }
            GravaLog("Limite de conexões temporárias atingido. Forçando reinício das conexões.", 0);
            const int reiniciados = ReiniciarLivres();
            WaitConexTemp = false;
            if (reiniciados == 0) {
                GravaLog("Erro ao criar conexão temporária: Todas as conexões temporárias estão em uso.", 0);
                return -1;
            }
        } catch (const std::exception& e) {
            GravaLog(std::string("Erro ao criar conexão temporária: ") + e.what(), 0);
            WaitConexTemp = false;
            return -1;
        }
    }
    GravaLog("Erro ao criar conexão temporária: Todas as conexões temporárias estão em uso.", 0);
    return -1;
}

bool TConexaoPadrao::ConectaBanco_ConexTemp(const std::string& pBanco, int id_conex) {
    std::shared_ptr<TConexaoBanco> conexao;
    {
        const std::lock_guard<std::mutex> trava(mutexPool_);
        const ConexTemp* slot = Slot(id_conex);
        if (slot != nullptr) {
            conexao = slot->Conexao;
        }
    }
    if (!conexao) {
        GravaLog(fmt::format("Erro ao conectar conexão temporária: a conexão [{}] não existe.", id_conex), 0);
        return false;
    }
    if (conexao->Conectado()) {
        if (conexao->Ativa()) {
            return true;
        }
        GravaLog(fmt::format("Conexão temporária [{}] sem resposta. Reconectando.", id_conex), 0);
    }
    return ConectaCodigoBanco(pBanco, *conexao);
}

bool TConexaoPadrao::FreeConexao(int id, const std::string& key) {
    try {
        std::shared_ptr<TConexaoBanco> fechar;
        {
            const std::lock_guard<std::mutex> trava(mutexPool_);
            ConexTemp* slot = Slot(id);
            if (slot == nullptr) {
                throw std::out_of_range(fmt::format("índice {} fora do limite.", id));
            }
            if (!slot->Conexao) {
                return true;
            }
            // A keyed slot stays open for the next request with its key, unless a reset or
            // restart marked it, or the slot has no key of its own.
            if (!key.empty() && !slot->Chave.empty() && !slot->FecharAoLiberar) {
                slot->EmUso = false;
                liberado_.notify_all();
                return true;
            }
            fechar = std::move(slot->Conexao);
            slot->Conexao.reset();
            slot->Chave.clear();
            slot->FecharAoLiberar = false;
            slot->EmUso = false;
            liberado_.notify_all();
        }
        LiberarConexoes({{id, std::move(fechar)}});
        return true;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao liberar conexão temporária: ") + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::Resetar_ConexTemp() {
    DescartarOciosas();
    try {
        std::vector<std::pair<int, std::shared_ptr<TConexaoBanco>>> fechar;
        {
            const std::lock_guard<std::mutex> trava(mutexPool_);
            for (std::size_t i = 0; i < ConexTempArray.size(); ++i) {
                ConexTemp& slot = *ConexTempArray[i];
                if (!slot.Conexao) {
                    continue;
                }
                slot.Chave.clear();
                if (slot.EmUso.load()) {
                    slot.FecharAoLiberar = true;  // closed when its request releases it
                } else {
                    fechar.emplace_back(static_cast<int>(i), std::move(slot.Conexao));
                    slot.Conexao.reset();
                }
            }
        }
        LiberarConexoes(std::move(fechar));
        return true;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao resetar conexões temporárias: ") + e.what(), 0);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Statements

namespace {

constexpr const char* kPrefixoErroComando = "Erro ao executar comando! ";

template <class Executar>
bool ExecutarComTratamento(bool raiseException, Executar&& executar) {
    try {
        executar();
        return true;
    } catch (const std::exception& e) {
        const std::string mensagem = std::string(kPrefixoErroComando) + e.what();
        if (raiseException) {
            throw std::runtime_error(mensagem);
        }
        GravaLog(mensagem, 0);
        return false;
    }
}

}  // namespace

bool TConexaoPadrao::ExecutaComandoSQL(const std::string& sSql) {
    return ExecutaComandoSQL(sSql, false, FDConexaoMatriz);
}

bool TConexaoPadrao::ExecutaComandoSQL(const std::string& sSql, TConexaoBanco& Conexao) {
    return ExecutaComandoSQL(sSql, false, Conexao);
}

bool TConexaoPadrao::ExecutaComandoSQL(const std::string& sSql, bool raiseException) {
    return ExecutaComandoSQL(sSql, raiseException, FDConexaoMatriz);
}

bool TConexaoPadrao::ExecutaComandoSQL(const std::string& sSql, bool raiseException, TConexaoBanco& Conexao) {
    return ExecutarComTratamento(raiseException, [&] { Conexao.ExecutarLote(sSql); });
}

bool TConexaoPadrao::ExecutaComandoSQL(const TComandoSQL& Comando, bool raiseException,
                                       TConexaoBanco& Conexao) {
    return ExecutarComTratamento(raiseException, [&] { Conexao.ExecutarTransacao({Comando}); });
}

bool TConexaoPadrao::ExecutaComandoSQL(const std::vector<TComandoSQL>& Comandos, bool raiseException,
                                       TConexaoBanco& Conexao) {
    return ExecutarComTratamento(raiseException, [&] { Conexao.ExecutarTransacao(Comandos); });
}

namespace {

constexpr const char* kPrefixoErroJSON = "Erro ao montar JSONArray: ";

TJSONValor LinhasComoJSON(const std::function<db::Result()>& consultar, bool nulo) {
    db::Result linhas;
    try {
        linhas = consultar();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(kPrefixoErroJSON) + e.what());
    }
    return DataSetParaJSON(linhas, nulo);  // raises with the same prefix
}

}  // namespace

TJSONValor GerarJSONTable(TConexaoBanco& Conexao, std::string_view Texto, const db::Params& Parametros,
                          bool nulo) {
    return LinhasComoJSON([&] { return Conexao.Consultar(Texto, Parametros); }, nulo);
}

TJSONValor TConexaoPadrao::GerarJSONTable(const std::string& sSql, bool nulo) {
    return GerarJSONTable(sSql, nulo, FDConexaoMatriz);
}

TJSONValor TConexaoPadrao::GerarJSONTable(const std::string& sSql, bool nulo, TConexaoBanco& Conexao) {
    return LinhasComoJSON([&] { return Conexao.Consultar(sSql); }, nulo);
}

TJSONValor TConexaoPadrao::GerarJSONTable(const TComandoSQL& Comando, bool nulo, TConexaoBanco& Conexao) {
    return LinhasComoJSON([&] { return Conexao.Consultar(Comando.Texto, Comando.Parametros); }, nulo);
}

// ---------------------------------------------------------------------------------------------
// Connections kept for the cart contexts

TConexaoPadrao::TConexaoTomada TConexaoPadrao::TomarConexao(const std::string& Banco) {
    const TDestinoBanco destino = ResolverCodigoBanco(Banco, opcoes_.Relogio());
    TConexaoTomada tomada;
    tomada.Chave = std::to_string(static_cast<int>(destino.Tipo)) + "/" + destino.Banco;
    for (;;) {
        {
            const std::lock_guard<std::mutex> trava(mutexOciosas_);
            tomada.Geracao = geracaoOciosas_;
            auto it = ociosas_.find(tomada.Chave);
            if (it == ociosas_.end() || it->second.empty()) break;
            tomada.Conexao = std::move(it->second.back());
            it->second.pop_back();
        }
        if (tomada.Conexao->Conectado() && tomada.Conexao->Ativa()) return tomada;
        tomada.Conexao->Fechar();  // gone stale while kept: try the next one
        tomada.Conexao.reset();
    }
    auto nova = opcoes_.FabricaConexao();
    if (!ConectaCodigoBanco(Banco, *nova)) return tomada;
    tomada.Conexao = std::move(nova);
    return tomada;
}

void TConexaoPadrao::DevolverConexao(TConexaoTomada Tomada) noexcept {
    if (!Tomada.Conexao) return;
    try {
        bool manter = Tomada.Conexao->Conectado() && !Tomada.Conexao->Banco()->inTransaction();
        if (manter) {
            const std::lock_guard<std::mutex> trava(mutexOciosas_);
            auto& lista = ociosas_[Tomada.Chave];
            manter = Tomada.Geracao == geracaoOciosas_ && lista.size() < kConexoesOciosasPorBanco;
            if (manter) {
                lista.push_back(std::move(Tomada.Conexao));
                return;
            }
        }
    } catch (...) {
        // closed below
    }
    Tomada.Conexao->Fechar();
}

std::size_t TConexaoPadrao::ConexoesOciosas() const {
    const std::lock_guard<std::mutex> trava(mutexOciosas_);
    std::size_t total = 0;
    for (const auto& [chave, lista] : ociosas_) total += lista.size();
    return total;
}

void TConexaoPadrao::DescartarOciosas() {
    std::map<std::string, std::vector<std::shared_ptr<TConexaoBanco>>> fechar;
    {
        const std::lock_guard<std::mutex> trava(mutexOciosas_);
        fechar.swap(ociosas_);
        ++geracaoOciosas_;
    }
    for (auto& [chave, lista] : fechar) {
        for (auto& conexao : lista) conexao->Fechar();
    }
}

// ---------------------------------------------------------------------------------------------
// Pool lease

TConexaoPool::TConexaoPool(TConexaoPadrao& Modulo, std::string Chave, const std::string& Banco)
    : modulo_(Modulo), chave_(std::move(Chave)) {
    slot_ = modulo_.CreateConexao(chave_);
    if (slot_ < 0) return;
    try {
        if (modulo_.ConectaBanco_ConexTemp(Banco, slot_)) conexao_ = modulo_.ConexaoTemp(slot_);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao conectar conexão temporária: ") + e.what(), 0);
        conexao_.reset();
    }
}

TConexaoPool::~TConexaoPool() {
    conexao_.reset();
    if (slot_ >= 0) modulo_.FreeConexao(slot_, chave_);
}

TConexaoBanco& TConexaoPool::operator*() const {
    if (!conexao_) throw std::logic_error("Conexão temporária não conectada.");
    return *conexao_;
}

}  // namespace vorn
