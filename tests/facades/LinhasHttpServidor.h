// The store and the canonical request of every row of the seven client-app classes over HTTP on
// loopback: the store database with known rows, the printing module with fake printers, a user for
// every app and the administrator, and the request of each operation with what only its worker
// answers. Shared by the row tests and the golden replies.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cloud/unCloudContrato.h"
#include "core/unModulos.h"
#include "facades/FacadeTestServidor.h"
#include "facades/LinhasClassesEsperadas.h"
#include "printing/ApoioImpressao.h"
#include "printing/unDMImpressao.h"
#include "support/CloudStubProcess.h"
#include "tabs/CatalogoAmbienteTest.h"

namespace vorn::testes {
namespace {

using namespace linhas;
using nlohmann::ordered_json;

// Employee 12 holds every permission; 13 every one but CHK_CAIXA; 14 only CHK_CAIXA.
const std::string kAna = "cod_fun=12&senha=MTIzNA%3D%3D";
// Employee 13 is the credential without the permission when a row's permission column is
// CHK_CAIXA. VerificarRecusasDeCredenciais then expects the permission refusal, because 13 holds
// every permission except that one.
const std::string kBruno = "cod_fun=13&senha=NDMyMQ%3D%3D";
// Employee 14 is the credential without the permission for every other permission column. It holds
// only CHK_CAIXA, so any other column refuses it.
const std::string kCaio = "cod_fun=14&senha=fn5%2BPg%3D%3D";

// Rows the store needs besides the tab, catalogue and sales rows of the other tests.
constexpr const char* kDadosLinhas = R"SQL(
INSERT INTO ENROLL (ID, DESCRICAO) VALUES (1, 'Matrícula da loja');
INSERT INTO gce_produto (cod_prod, id_imagem, tara_balanca, chave_ia) VALUES (101, 7, 0.25, 'IA-101');
INSERT INTO PRODUTO_TARA (cod_prod, vlr_tara) VALUES (202, 0.015);
INSERT INTO TEF_BANDEIRAS (COD_BANDEIRA, DESCRICAO, CHK_ATIVO) VALUES (3, 'Elo', 'T');
INSERT INTO device_token (id, tipo_device, chk_ativo) VALUES ('DEV1', 'P', 'T');
INSERT INTO MESA_STATUS (MESA, FLG_STATUS, DATA_ATUALIZACAO) VALUES (7, 'O', '2024-07-01 12:00:00');
INSERT INTO CLIENTE (COD_CLI, CNPJ_CPF, NOME, CHK_CADERNETA, LIMITE_PAGAMENTO_DIAS, VLR_LIMITE_COMPRAS)
  VALUES (10, '12345678901', 'Maria Souza', 'T', 30, 1500.5);
INSERT INTO MIDIA_DEVICE (COD_DEVICE, IMEI, DESCRICAO, TOKEN) VALUES (1, '350000000000001', 'Chapa', 'TOK-CHAPA');
INSERT INTO MIDIA_DEVICE_DEPART (COD_DEVICE, COD_DEPART, COD_SUBDEPART, COD_PROD) VALUES (1, 1, 0, 0);
INSERT INTO MARKETPLACE_PEDIDOS_ITEM (api, order_id, item_id, item_id_principal, descricao, quantidade)
  VALUES ('IFOOD', 'A1', '1', '0', 'Combo iFood', 1);
INSERT INTO MARKETPLACE_PEDIDOS_PGTO (api, order_id, pgto_id, metodo, valor_pago) VALUES ('IFOOD', 'A1', 'P1', 'CREDIT', 25);
INSERT INTO MARKETPLACE_PRODUTOS (api, id_produto, descricao, cod_prod) VALUES ('IFOOD', 'X1', 'Burguer iFood', 101);
INSERT INTO MARKETPLACE_CONFIG (api, cod_bandeira, flg_tipo_op) VALUES ('IFOOD', 3, 'Q');
INSERT INTO CMD_TRANSACAO (DOCUMENTO, NUM_COMANDA, NUM_SESSAO, CHK_OPER_CANCELADA, DADOS)
  VALUES (1, 12, 'SESSAO-12', 'F', '{}');
INSERT INTO IMP_CONTROLE (DATA, ID_TABELA, TIPO_IMPRESSAO, DOCUMENTO, FLG_IMPRESSAO, IMPRESSORA) VALUES
  ('2024-07-01 10:00:00', 3, 'COMANDA', '2', 'F', 'CAIXA-3'),
  ('2024-07-01 10:00:00', 23, 'PEDIDO_IFOOD', 'A2', 'F', 'CAIXA-23');
UPDATE CMD_IMPRESSAO SET COLUNAS = 48 WHERE PORTA_IMPRESSAO = 'BAR';
)SQL";

// The fiscal XML database of the half-year: sale 101 processed.
constexpr const char* kDadosXML = R"SQL(
INSERT INTO NFE_DOCUMENTO (COD_VND_NOTA, DATA_EMISSAO, FLG_ENVIADA, PROTOCOLO_CANC, DOCUMENTO_XML)
  VALUES (101, '2024-05-10 00:00:00', 'F', NULL, '<NFe><infNFe><ide><nNF>42</nNF></ide></infNFe></NFe>');
)SQL";

// Texto is a reply of one string inside the "result" envelope. Array is a bare JSON array with
// status 200. Nulo is exactly {"result":[null]}, and VerificarResposta checks no status for it.
enum class TResposta { Texto, Array, Nulo };

// Writes whose effect is outside the database: a ticket handed to the printer, the printing module's
// printer settings.
const std::set<std::string> kEfeitoForaDoBanco = {"func_ImprimirComandaS05", "func_ConfigurarImpressoras"};

// What a call changed: a value read before and after it.
using TEfeito = std::function<std::string()>;

// The canonical call of an operation and what only its worker answers.
struct TPedido {
    std::string Caminho;     // after "<class>/<operation>/": path parameters and query
    // The fields are filled positionally by the brace lists in Pedidos. Reordering or inserting
    // members shifts every entry there, and only func_BaixarMontagemCardapioWeb uses designated
    // initialisers.
    std::string Corpo = {};  // POST body (empty: GET)
    // Resposta has no default, so every entry states it.
    TResposta Resposta;
    // A text reply is compared in full, or as a prefix when Inicio is set. An array reply is
    // searched in the raw body, so pieces must be written as they appear in the dump, quotes
    // included. VerificarGravacaoRecusada treats "777" as the text of a completed write.
    std::string Esperado;      // the whole text of a text reply; a piece of an array reply
    std::string Ausente = {};  // a piece the array reply must not hold
    // The test reads the value before the call and asserts it differs from Depois. An effect
    // already present in the seeded database fails instead of passing silently.
    TEfeito Efeito = {};       // read before and after the call...
    std::string Depois = {};   // ...and its value afterwards (different from the one before)
    // This is set where the full text ends in a detail the test does not fix, for example the
    // failed cardápio login message.
    bool Inicio = false;       // Esperado is the start of the text
};

// Filter expressions such as "COD_PROD = 505" are percent-encoded, so the space and '=' travel
// inside one path segment.
std::string Codificar(const std::string& texto) {
    return net::PercentEncode(texto);
}

// A new fixture object is built for each test of each class, so the server, database snapshot and
// request table are rebuilt per test and parameter.
class LinhasHttp : public ServidorFacades, public ::testing::WithParamInterface<TClasse> {
  protected:
    // The order matters here. The database is seeded first, then snapshotted to modelo. The server
    // starts only after that, so Restaurar always returns to the fully seeded state.
    void SetUp() override {
        ServidorFacades::SetUp();
        // The service tables come first, because the fixture files and kDadosLinhas insert into
        // and update them.
        CriarTabelasServicoComDados();
        Sql(LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "cart/vendas_dia.sql"));
        Sql(LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "montagem/cardapio.sql"));
        // This must run after the fixture files. Its UPDATE on the BAR printer row needs that row
        // to exist, and the fixture rows are assumed present by many expected pieces.
        Sql(kDadosLinhas);
        // The fiscal XML database is a separate file named from the current clock. It is not part
        // of the snapshot, so Restaurar never resets it.
        const auto xml = PastaBancos() / (NomeBancoXML(std::chrono::system_clock::now()) + ".db");
        // The schema fixture and sale 101 are written in one pass.
        ExecutarSqlite(xml, LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "xmldb.sql") + kDadosXML);
        // The snapshot lives in the test's temporary folder.
        modelo = pasta.Caminho() / "modelo-linhas.db";
        // VACUUM INTO writes a consistent copy of the live central database. Restaurar copies it
        // back before every row.
        Sql("VACUUM INTO '" + modelo.string() + "'");

        // The fake printers are shared with the printing module.
        impressoras = std::make_shared<teste::TImpressorasFalsas>();
        // The names and their order are exactly what func_GetImpressorasWindows expects, and
        // func_ConfigurarImpressoras lists them in that order.
        impressoras->nomes = {"COZINHA", "BAR"};
        TOpcoesImpressao opcoes;
        opcoes.Impressoras = impressoras;
        // A fixed clock keeps the printing module's output independent of the time the test runs.
        opcoes.Relogio = [] { return teste::MomentoTeste(); };
        impressao = std::make_shared<TDMImpressao>(std::move(opcoes));
        // publicada keeps this printing module substituted for the process one while the fixture
        // lives. TearDown drops it only after the base teardown has stopped the server.
        publicada = std::make_unique<TModuloProcesso<TDMImpressao>::TSubstituicao>(impressao);

        // A user for every app, and the administrator.
        TOpcoesServidor opcoesServidor;
        // The server listens on loopback only. Port 0 lets the system pick a free port.
        opcoesServidor.Transporte.bindAddress = "127.0.0.1";
        opcoesServidor.Transporte.port = 0;
        // The administrator's password must match the one ChamarComo chooses for "admin".
        opcoesServidor.UsuariosIniciais = {{"admin", "admin", "qoxel"}};
        // There is one user per class, named after its role, with password "s-" plus the role.
        // ChamarComo derives the same password, so any user it is given can log in.
        for (const TClasse& c : Classes())
            opcoesServidor.UsuariosIniciais.push_back({c.Papel, c.Papel, "s-" + c.Papel});
        // TimerProprio is switched off here.
        opcoesServidor.TimerProprio = false;
        servidor = std::make_unique<TServerComandas>(std::move(opcoesServidor));
        // Each class publishes its own definition. The 404 test relies on a class not answering
        // operations it does not publish.
        for (const TClasse& c : Classes()) servidor->DefinirClasse(c.Definicao());
        AlterarConfig([](TConfiguracao& c) { c.Config.ConexaoIP = true; });
        // The web services answer nowhere: their workers report the failed login.
        servicosWeb = LerConfigServicosWeb();
        // The previous settings were saved in servicosWeb just above, so TearDown can put them
        // back.
        AlterarConfigServicosWeb([](TConfigServicosWeb& s) {
            // ClosedPort gives a port nothing listens on. Workers that log into the cardápio API
            // fail there, which func_BaixarMontagemCardapioWeb's expected prefix reports.
            s.CardapioURL = "http://127.0.0.1:" + std::to_string(vorn::testing::ClosedPort()) + "/";
            // The terminal service points at the same dead address.
            s.TerminalURL = s.CardapioURL + "terminal/";
        });
        // Iniciar starts the server; the assertion that follows checks the central database
        // connection.
        Iniciar();
        // Every row call needs the central database connected; without it the rest of SetUp is
        // pointless.
        ASSERT_TRUE(LerConexao()->ConectaBancoMatriz());
    }

    // The web-service settings are restored first, then the base teardown runs. The printing
    // module substitution is released last.
    void TearDown() override {
        AlterarConfigServicosWeb([this](TConfigServicosWeb& s) { s = servicosWeb; });
        ServidorFacades::TearDown();
        publicada.reset();
    }

    // The central database as the test made it, with no connection left on the old file.
    void Restaurar() {
        // The pooled temporary connections and the central connection are closed before the file
        // is replaced. Otherwise a connection could keep using the old file.
        const auto conexao = LerConexao();
        conexao->Resetar_ConexTemp();
        conexao->FDConexaoMatriz.Fechar();
        // The WAL and SHM side files go too. A leftover WAL could otherwise be applied to the
        // fresh copy.
        for (const char* sufixo : {"", "-wal", "-shm"}) std::filesystem::remove(Matriz().string() + sufixo);
        // copy_file throws by default when the target exists, which is another reason the removal
        // comes first.
        std::filesystem::copy_file(modelo, Matriz());
        // A failed reconnect aborts the current test, because every later check would read a
        // closed database.
        ASSERT_TRUE(conexao->ConectaBancoMatriz());
    }

    // Every table of the central database refuses inserts, updates and deletes.
    void RecusarGravacoes() const {
        // The names of every user table are joined by spaces. SQLite's own tables are left out.
        const std::string tabelas = Valor(
            "select group_concat(name, ' ') from sqlite_master where type = 'table' and name not like "
            "'sqlite%'");
        // The triggers are collected into one script and run at once.
        std::string gatilhos;
        std::size_t inicio = 0;
        // Each pass takes the text up to the next space. For "A BC", the first pass yields "A"
        // with fim 1. The next find returns npos, which min clamps to 4, yielding "BC"; inicio
        // becomes 5 and the loop ends. With no tables the loop never runs.
        while (inicio < tabelas.size()) {
            const std::size_t fim = std::min(tabelas.find(' ', inicio), tabelas.size());
            const std::string tabela = tabelas.substr(inicio, fim - inicio);
            for (const char* evento : {"INSERT", "UPDATE", "DELETE"}) {
                // A BEFORE trigger per table and event aborts the statement. Its message "gravação
                // recusada" is the text VerificarGravacaoRecusada looks for in the reply. The
                // brackets quote the table name.
                gatilhos += "CREATE TRIGGER [recusa_" + std::string(evento) + "_" + tabela + "] BEFORE " +
                            evento + " ON [" + tabela +
                            "] BEGIN SELECT RAISE(ABORT, 'gravação recusada'); END;";
            }
            // Skipping the space starts the next name.
            inicio = fim + 1;
        }
        // The triggers vanish at the next Restaurar, since the file is replaced by the snapshot.
        Sql(gatilhos);
    }

    net::HttpResponse ChamarComo(const std::string& usuario, const TClasse& c, const TLinha& l,
                                 const std::string& caminho, const std::string& corpo) const {
        // This mirrors the passwords given in SetUp: "qoxel" for the administrator, "s-" plus the
        // user for each app.
        const std::string senha = usuario == "admin" ? "qoxel" : "s-" + usuario;
        return Chamar(corpo.empty() ? "GET" : "POST", c.Nome + "/" + l.Nome + "/" + caminho, corpo, usuario,
                      senha);
    }

    // The keys of the pool slots that hold one.
    static std::set<std::string> Chaves() {
        // The keys form a set, so two slots under the same key count once.
        std::set<std::string> chaves;
        const auto pool = LerConexao();
        // Every slot of the pool is inspected, not only the open ones.
        for (std::size_t i = 0; i < pool->TamanhoPool(); ++i) {
            const TEstadoConexTemp estado = pool->EstadoConexTemp(static_cast<int>(i));
            // Slots without a key are skipped. A slot that kept its key but lost its connection is
            // marked " (closed)", so it does not equal the plain key the test expects.
            if (!estado.Chave.empty()) chaves.insert(estado.Chave + (estado.TemConexao ? "" : " (closed)"));
        }
        return chaves;
    }

    // The query is captured by value and run each time the effect is read, once before the call
    // and once after.
    TEfeito Sql1(std::string consulta) const {
        // The fixture is captured by pointer; this is fine because the stored effect is used only
        // while the fixture exists.
        return [this, consulta] { return Valor(consulta); };
    }

    // The table is built on first use and cached in pedidos.
    const std::map<std::string, TPedido>& Pedidos();
    // The class-qualified entry is looked up before the plain operation name.
    const TPedido& PedidoDe(const TClasse& c, const TLinha& l);
    // The refusals are checked without and with a bad credential, and the database must be left
    // unchanged.
    void VerificarRecusasDeCredenciais(const TClasse& c, const TLinha& l, const TPedido& p,
                                       const std::string& antes);
    // These are calls to a database that does not exist, for shapes that answer without their
    // worker.
    void VerificarSemBanco(const TClasse& c, const TLinha& l, const TPedido& p);
    // The write is repeated against a database whose tables abort every write.
    void VerificarGravacaoRecusada(const TClasse& c, const TLinha& l, const TPedido& p,
                                   const std::string& caminho, const std::string& antes);

    // This is the snapshot file Restaurar copies over the central database.
    std::filesystem::path modelo;
    // The fake printers, kept so their names can be set.
    std::shared_ptr<teste::TImpressorasFalsas> impressoras;
    // The printing module shared with the spool and printer-settings effects.
    std::shared_ptr<TDMImpressao> impressao;
    // The substitution that publishes impressao to the process.
    std::unique_ptr<TModuloProcesso<TDMImpressao>::TSubstituicao> publicada;
    // The request table, empty until Pedidos first runs.
    std::map<std::string, TPedido> pedidos;
    // The web-service settings in force before SetUp changed them.
    TConfigServicosWeb servicosWeb;
};

// Later calls reuse the cached table. Its effects capture this fixture, so the table is not shared
// between fixtures.
const std::map<std::string, TPedido>& LinhasHttp::Pedidos() {
    // An empty map means the table has not been built yet.
    if (!pedidos.empty()) return pedidos;
    using R = TResposta;
    // The counter order for func_ReceberPedido is kept in a fixture file rather than inline.
    const std::string pedidoBalcao =
        LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "road" / "pedido_balcao.json");
    // The print requests of one kind: "table/kind/document/state/printer/list", in request order.
    const auto imp = [this](const std::string& tipo) {
        // One print request is rendered as "table/kind/document/flag/printer/list", with a null
        // list shown as '-'. The seeded comanda row reads "3/COMANDA/2/F/CAIXA-3/-".
        const std::string linha =
            "ID_TABELA || '/' || TIPO_IMPRESSAO || '/' || DOCUMENTO || '/' || FLG_IMPRESSAO || '/' || "
            "IMPRESSORA || '/' || coalesce(COD_LISTA, '-')";
        // Ordering by ID puts the seeded rows before the ones the call adds.
        // func_ImprimirComanda's expected value is therefore the seeded row, a space, then
        // "3/COMANDA/1/P//-".
        return Sql1("select group_concat(" + linha + ", ' ') from (select * from IMP_CONTROLE where " +
                    "TIPO_IMPRESSAO = '" + tipo + "' order by ID)");
    };
    // The three order workers stop on this message. Their "M//" path leaves the device empty, and
    // the rewrite turns that into "-1".
    const std::string semDispositivo =
        "NFE_CFG e NFE_TERMINAL: Nenhuma configuração encontrada para este dispositivo: -1";
    // func_ImprimirComandaS05 leaves its trace as a file in the printing module's spool, not as a
    // row. It is listed in kEfeitoForaDoBanco, so the refused-write check skips it.
    const auto spool = [this] { return std::to_string(teste::Arquivos(impressao->PathImp()).size()); };
    // Entries are keyed by operation name, or "<class>.<operation>" where one name needs a
    // different request per class. Text rows of writes expect "777" and name the effect and its
    // value afterwards.
    pedidos = {
        // The tabs.
        {"func_LoginFunc",
         {"M", R"({"cod_func":"12","senha":"1234"})", R::Array, R"([{"cod_func":"12","nome":"Ana",)"}},
        {"func_MostrarComandasAbertas",
         {"M/", "", R::Array, R"("NUM_COMANDA":"12","DATA":"01/07/2024","MESA":"5")"}},
        {"func_MostrarComandasItens", {"M/", "", R::Array, "sem cebola"}},
        {"func_MostrarComandasBloqueadas", {"M", "", R::Array, R"("num_comanda":"40","bloqueada":"T")"}},
        {"func_ConsultarComanda", {"M/Bia/CMD_NOTA.CONTATO", "", R::Array, R"("AUTONUM":"5")"}},
        {"func_InserirComanda",
         {"M",
          R"([[{"NUM_COMANDA":"20","CHK_BAIXA":"F","MESA":"7","DATA":"2024-07-03 00:00:00"}],)"
          R"([{"COD_PROD":"101","VLR_QTDE":"1","VLR_PRECO":"15.5","VLR_TOTAL":"15.5","CHK_BAIXA":"F"}]])",
          R::Texto, "777", "", Sql1("select count(*) from CMD_ITEM where NUM_COMANDA = 20"), "1"}},
        {"func_CancelarComanda",
         {"M", R"([{"autonum": 1, "cod_fun_canc": 12}])", R::Texto, "777", "",
          Sql1("select CHK_CANCELADO from CMD_ITEM where AUTONUM = 1"), "T"}},
        {"func_BaixarComanda",
         {"M", R"([{"autonum": 2}])", R::Texto, "777", "",
          Sql1("select CHK_BAIXA from CMD_ITEM where AUTONUM = 2"), "T"}},
        {"func_AtualizarComanda",
         {"M", R"([[{"DOCUMENTO":1,"NUM_COMANDA":12,"MESA":"9"}],[]])", R::Texto, "777", "",
          Sql1("select MESA from CMD_NOTA where DOCUMENTO = 1"), "9"}},
        {"func_AcrescimoComanda",
         {"M", R"({"documento":2,"acrescimo":10})", R::Texto, "777", "",
          Sql1("select round(ACRESCIMO, 2) from CMD_ITEM where AUTONUM = 5"), "1.8"}},

        // The catalogue.
        {"func_GetProdutos", {"M/" + Codificar("COD_PROD = 505"), "", R::Array, "Torta"}},
        {"func_GetBarrasVinculadas", {"M/", "", R::Array, "7890000000303"}},
        {"func_GetDepartamentos", {"M/", "", R::Array, "Bebidas"}},
        {"func_GetSubDepartamentos", {"M/", "", R::Array, "Quentes"}},
        {"func_GetCategorias", {"M/", "", R::Array, "/9j/AA=="}},
        {"func_GetObservacoes", {"M/", "", R::Array, "Bem passado"}},
        {"func_GetListaImpressao", {"M/", "", R::Array, "Padrão"}},
        {"func_GetListaImpressaoItem",
         {"M/", "", R::Array, R"("COD_SUBDEPART":"2","COD_IMP":"1","CHK_ATIVO":null)"}},
        {"func_GetListaImpressaoDepartamentos",
         {"M/1/1", "", R::Array, R"("COUNT_SUBDEPART_IMPRESSAO":"1")"}},
        {"func_GetConfigMobile", {"M/", "", R::Array, R"("QTDE_MESA":"20")"}},
        {"func_GetFuncionarios", {"M/", "", R::Array, "Davi"}},
        {"func_GetCmdRfid", {"M/", "", R::Array, "04A1B2C3"}},
        {"func_PostProdutos",
         {"M", R"([{"COD_PROD":"101","DESCRICAO":"X-Salada"}])", R::Texto, "777", "",
          Sql1("select DESCRICAO from PRODUTO where COD_PROD = 101"), "X-Salada"}},
        {"func_PostCategorias",
         {"M", R"([{"DESCRICAO":"Sobremesas","ORDEM":"0"}])", R::Texto, "777", "",
          Sql1("select count(*) from PRODUTO_CATEGORIA where DESCRICAO = 'Sobremesas'"), "1"}},
        {"func_PostObservacoes",
         {"M", R"([{"OBSERVACAO":"Sem gelo"}])", R::Texto, "777", "",
          Sql1("select count(*) from CMD_OBS where OBSERVACAO = 'Sem gelo'"), "1"}},
        {"func_PostImpressoras",
         {"M", R"([{"DESCRICAO":"Caixa","PORTA_IMPRESSAO":"CAIXA","COLUNAS":"48"}])", R::Texto, "777", "",
          Sql1("select count(*) from CMD_IMPRESSAO where PORTA_IMPRESSAO = 'CAIXA'"), "1"}},
        {"func_PostListaImpressao",
         {"M", R"([{"DESCRICAO":"Bar"}])", R::Texto, "777", "",
          Sql1("select count(*) from CMD_LISTA_IMPRESSAO where DESCRICAO = 'Bar'"), "1"}},
        {"func_PostListaImpressaoItem",
         {"M", R"([{"COD_LISTA":"1","COD_DEPART":"2","COD_SUBDEPART":"1","COD_IMP":"1"}])", R::Texto, "777",
          "",
          Sql1("select count(*) from CMD_LISTA_IMPRESSAO_ITEM where COD_DEPART = 2 and COD_SUBDEPART = 1"),
          "1"}},
        {"func_PostConfigMobile",
         {"M", R"([{"ID":"1","QTDE_MESA":"30"}])", R::Texto, "777", "",
          Sql1("select QTDE_MESA from CMD_CONFIG_MOBILE where ID = 1"), "30"}},
        {"func_PostCmdRfid",
         {"M", R"([{"serial":"FFEE0011","num_comanda":"13"}])", R::Texto, "777", "",
          Sql1("select count(*) from CMD_RFID where serial = 'FFEE0011'"), "1"}},

        // Printers and print requests ("0" is no printer).
        {"func_GetImpressoras", {"M/", "", R::Array, R"("PORTA_IMPRESSAO":"BAR","COLUNAS":"48")"}},
        {"func_GetImpressorasWindows", {"", "", R::Array, R"([{"nome":"COZINHA"},{"nome":"BAR"}])"}},
        {"func_ImprimirComanda",
         {"M/0/12", "", R::Texto, "777", "", imp("COMANDA"), "3/COMANDA/2/F/CAIXA-3/- 3/COMANDA/1/P//-"}},
        {"func_ImprimirCozinha", {"M/0/12/1", "", R::Texto, "777", "", imp("COZINHA"), "3/COZINHA/1/P//1"}},
        {"func_ImprimirComandaDoc", {"M/0/2", "", R::Texto, "777", "", imp("COMANDA"), "3/COMANDA/2/P//-"}},
        {"func_ImprimirCozinhaDoc", {"M/0/2/3", "", R::Texto, "777", "", imp("COZINHA"), "3/COZINHA/2/P//3"}},
        {"func_ImprimirComandaS05", {"M/0/12", "", R::Texto, "777", "", spool, "1"}},
        {"func_ImprimirCozinhaS05",
         {"M/0/12/1", "", R::Texto, "777", "",
          Sql1("select group_concat(coalesce(STS_IMP_ITENS, '-'), '') from CMD_ITEM where DOCUMENTO = 1"),
          "TTTT"}},
        {"func_ImprimePedidoMarketplace",
         {"M/0/IFOOD/A1", "", R::Texto, "777", "", imp("PEDIDO_IFOOD"),
          "23/PEDIDO_IFOOD/A2/F/CAIXA-23/- 23/PEDIDO_IFOOD/A1/P//-"}},
        {"func_ImprimeCozinhaMarketplace",
         {"M/0/IFOOD/A1/2", "", R::Texto, "777", "", imp("COZINHA_IFOOD"), "23/COZINHA_IFOOD/A1/P//2"}},
        {"func_ImprimeDanfeNfeDocumento",
         {"M/0/NFCE/PED-A", "", R::Texto, "777", "", imp("DANFE_NFCE"), "25/DANFE_NFCE/PED-A/P//-"}},
        // An empty id_tabela: the tab tickets in the food app, the marketplace tickets in the manager.
        {"TPeltoFood.func_GetImpControle", {"M/comanda/2/", "", R::Array, "CAIXA-3"}},
        {"TGestorPedidosDelivery.func_GetImpControle", {"M/pedido_ifood/A2/", "", R::Array, "CAIXA-23"}},
        {"func_GetFilaImpressao", {"", "", R::Array, "[]"}},
        {"func_GetImpressorasServidor", {"", "", R::Array, R"("prefixo":"RAW","nome":"BAR")"}},
        {"func_ConfigurarImpressoras",
         {"X", "", R::Texto, "777", "",
          [this] {
              // The printers are rendered as "nome=colunas " pairs in the order the module lists
              // them.
              std::string texto;
              // get<std::string> expects both fields to be JSON strings; any other type throws
              // instead of comparing.
              for (const auto& i : impressao->ListarImpressorasJSON())
                  texto += i["nome"].get<std::string>() + "=" + i["colunas"].get<std::string>() + " ";
              // The value before the call must differ from "COZINHA=40 BAR=48 ", as the test
              // asserts.
              return texto;
          },
          "COZINHA=40 BAR=48 "}},

        // Orders and sales (an empty device token reaches the worker as "-1").
        {"func_ReceberPedido",
         {"M//", pedidoBalcao, R::Texto,
          "Erro ao gravar carrinho/pedido: Erro ao carregar tabelas " + semDispositivo}},
        {"func_CancelarPedido",
         {"M//", R"({"id":"CANC-1","cod_fun":"12","cod_vnd_nota":"102"})", R::Texto,
          "Erro ao cancelar pedido: Erro ao carregar tabelas " + semDispositivo}},
        {"func_AtualizarPedido",
         {"M//", R"({"id":"PED-B","status_envio":"T"})", R::Texto, "777", "",
          Sql1("select status_envio from NFE_DOCUMENTO_ELETRONICO where id = 'PED-B'"), "T"}},
        {"func_CancelarVenda",
         {"M//", R"({"cod_fun":"12","cod_vnd_nota":"101"})", R::Texto,
          "Erro ao cancelar venda: Erro ao carregar tabelas " + semDispositivo}},
        {"func_ConsultarPedido", {"M/" + Codificar("id = 'PED-A'"), "", R::Array, R"("nf_numero":"42")"}},
        {"func_ConsultarPedidoXML",
         {"M/" + Codificar("id = 'PED-A'") + "/JSON", "", R::Array,
          R"("detPag":{"tPag":"01","vPag":"30.00"})"}},
        {"func_InserirSaidaCaixa",
         {"M", R"([{"cod_func":"12","movimento":"2024-05-10","status":"S","valor":"3"}])", R::Texto, "777",
          "", Sql1("select count(*) from SAIDA_CAIXA where valor = 3"), "1"}},
        {"func_RetornaResumoDeVendas",
         {"M", R"({"data_ini":"10/05/2024","data_fin":"10/05/2024","serie":"3"})", R::Array,
          R"([{"cnpj":"11.222.333/0001-81")"}},
        {"func_RetornaPreFechamentoSintetico",
         {"M", R"({"data":"10/05/2024","serie":"3"})", R::Array, R"("operador":"12","nome_operador":"Ana")"}},
        {"func_RetornaPreFechamentoAnalitico",
         {"M", R"({"data":"10/05/2024","serie":"3"})", R::Array,
          R"("nome_operador":"Ana"},[{"nf_numero":"42")"}},
        {"func_ConsultarNotasNFeDocumento", {"M/", "", R::Array, R"("cod_vnd_nota":"101")"}},
        {"func_ConsultarXMLNFeDocumento", {"M//B64", "", R::Array, R"("cod_vnd_nota":"101")"}},
        {"func_PostNfeContingencia",
         {"M", R"([{"UF":"SP","MOTIVO":"Sefaz fora do ar"}])", R::Texto, "777", "",
          Sql1("select MOTIVO from NFE_CONTINGENCIA_AGENDADA where UF = 'SP'"), "Sefaz fora do ar"}},

        // Fiscal terminal, client credit, transactions, promotions.
        {"func_GerarNFeTerminal",
         {"M/TOKEN-NFCE/65/APP", "", R::Texto, "Erro ao gerar token NFE_TERMINAL: Token já existe."}},
        {"func_VerificaCliente", {"M/10/F", "", R::Array, R"("nome":"Maria Souza")"}},
        {"func_PostCmdTransacao",
         {"M", R"([{"DOCUMENTO":"600","NUM_COMANDA":"101","NUM_SESSAO":"S9","DADOS":"primeira"}])", R::Texto,
          "777", "", Sql1("select count(*) from CMD_TRANSACAO where DOCUMENTO = 600"), "1"}},
        {"func_PostTefTransacao",
         {"M", R"([{"NUM_SESSAO":"T1","TIPO_TRANSACAO":"VENDA","DADOS":"a"}])", R::Texto, "777", "",
          Sql1("select count(*) from TEF_TRANSACAO where NUM_SESSAO = 'T1'"), "1"}},
        {"func_GetTransacao",
         {"M/COMANDA/12", "", R::Array, R"([[{"num_comanda":"12","documento":"1","chk_baixa":"F"}],[]])"}},
        {"func_CarrinhoPromocao",
         {"M/PED-1?cod_cli=10&cpf=12345678901",
          R"([{"item":1,"cod_prod":101,"qtde":1,"vlr_preco_unit":15.5,"codigo_barras":""}])", R::Array,
          R"("id_pedido":"PED-1","item":"1","cod_prod":"101")"}},
        {"func_GetPromocaoComanda",
         {"M/1%3B1/S", "", R::Array,
          R"([{"Erro":"Erro ao buscar promoções de comandas: Documento inválido: '1;1'"}])"}},
        {"func_PostVndItemCancel",
         {"M", R"([{"id":"V1","cod_func":"12","cod_prod":"101","qtde_saida":"1"}])", R::Texto, "777", "",
          Sql1("select count(*) from vnd_item_cancel_mobile where id = 'V1'"), "1"}},

        // Marketplace tables.
        {"func_GetMarketplacePedidos", {"M///", "", R::Array, R"("order_id":"A2")"}},
        {"func_GetMarketplacePedidosItens", {"M//", "", R::Array, "Combo iFood"}},
        {"func_GetMarketplacePedidosPgto", {"M//", "", R::Array, "CREDIT"}},
        {"func_GetMarketplaceProdutos", {"M//", "", R::Array, "Burguer iFood"}},
        {"func_GetMarketplaceConfig", {"M//", "", R::Array, R"("flg_tipo_op":"Q")"}},
        {"func_PostMarketplacePedidos",
         {"M", R"([{"api":"IFOOD","order_id":"A3","flg_status":"P"}])", R::Texto, "777", "",
          Sql1("select count(*) from MARKETPLACE_PEDIDOS where order_id = 'A3'"), "1"}},
        {"func_PostMarketplacePedidosItens",
         {"M",
          R"([{"api":"IFOOD","order_id":"A1","item_id":"9","item_id_principal":"0","descricao":"Batata"}])",
          R::Texto, "777", "",
          Sql1("select count(*) from MARKETPLACE_PEDIDOS_ITEM where descricao = 'Batata'"), "1"}},
        {"func_PostMarketplacePedidosPgto",
         {"M", R"([{"api":"IFOOD","order_id":"A1","pgto_id":"P2","valor_pago":"5"}])", R::Texto, "777", "",
          Sql1("select count(*) from MARKETPLACE_PEDIDOS_PGTO where pgto_id = 'P2'"), "1"}},
        {"func_PostMarketplaceProdutos",
         {"M", R"([{"api":"IFOOD","id_produto":"X2","descricao":"Suco iFood"}])", R::Texto, "777", "",
          Sql1("select count(*) from MARKETPLACE_PRODUTOS where id_produto = 'X2'"), "1"}},
        {"func_PostMarketplaceConfig",
         {"M", R"([{"api":"RAPPI","flg_tipo_op":"B"}])", R::Texto, "777", "",
          Sql1("select flg_tipo_op from MARKETPLACE_CONFIG where api = 'RAPPI'"), "B"}},

        // Generic table reads (empty select: every column).
        {"func_GetNFeTerminal", {"M//", "", R::Array, "TOKEN-SAT"}},
        {"func_GetConfiguracao", {"M//", "", R::Array, "7.6"}},
        {"func_GetClientes", {"M//", "", R::Array, "Maria Souza"}},
        {"func_GetLoja", {"M//", "", R::Array, "Cantina São João Ltda"}},
        {"func_GetEnroll", {"M//", "", R::Array, "Matrícula da loja"}},
        {"func_GetGceProduto", {"M//", "", R::Array, "IA-101"}},
        {"func_GetProdutoTara", {"M//", "", R::Array, "0.015"}},
        {"func_GetTefBandeiras", {"M//", "", R::Array, "Elo"}},
        {"func_GetDeviceToken", {"M//", "", R::Array, "DEV1"}},
        {"func_GetMesaStatus", {"M//", "", R::Array, R"("MESA":"7","FLG_STATUS":"O")"}},
        // The food app reads the active products only.
        {"TPeltoFood.func_GetProdutos",
         {"M//" + Codificar("COD_DEPART = 2"), "", R::Array, "Refrigerante", R"("COD_PROD":"303")"}},

        // The menu assembly and the tables.
        {"func_RetornaCardapioProduto",
         {"M/SEG//", "", R::Array, R"("id_cardapio":"4","nome_cardapio":"Madrugada")"}},
        {"func_RetornaCardapioCompleto", {"M/1/1", "", R::Array, "Almoço executivo"}},
        {"func_PostCardapioHistorico",
         {"M",
          R"([{"num_pedido":"P-1","id_cardapio":"1","id_etapa":"10","id_etapa_item":"101","id_etapa_item_obs":"1001"}])",
          R::Texto, "777", "",
          Sql1("select count(*) from MONTAGEM_CARDAPIO_HISTORICO where num_pedido = 'P-1'"), "1"}},
        {"func_BaixarMontagemCardapioWeb",
         {.Caminho = "M/",
          .Resposta = R::Texto,
          .Esperado =
              "Erro ao baixar montagem de cardápio da web: o login na API de cardápio não trouxe o token: ",
          .Inicio = true}},
        {"func_PostMesaStatus",
         {"M", R"([{"mesa":"8","flg_status":"L"}])", R::Texto, "777", "",
          Sql1("select FLG_STATUS from MESA_STATUS where MESA = 8"), "L"}},

        // The kitchen display (day and marketplace from the query string).
        {"func_GetDevice", {"M/TOK-CHAPA", "", R::Array, R"("DESCRICAO":"Chapa")"}},
        {"func_GetDeviceDepart",
         {"M/" + Codificar("COD_DEVICE = 1"), "", R::Array, R"("COD_DEVICE":"1","COD_DEPART":"1")"}},
        {"func_GetUltimosPedidos",
         {"M/1%3B1", "", R::Array, R"([{"Erro":"Erro ao buscar últimos pedidos: )"}},
        {"func_GetPedidosTotais", {"M/1?api=IFOOD", "", R::Array, R"("api":"IFOOD")"}},
        {"func_GetPedidosItens",
         {"M/1/A?data=ontem", "", R::Array,
          R"J([{"Erro":"Erro ao buscar itens de pedidos: data inválida: 'ontem' (use aaaa-mm-dd)"}])J"}},
        {"func_PostStatus",
         {"M", R"({"documento":"1","num_item":"1","flg_status_preparo":"C"})", R::Texto, "777", "",
          Sql1("select FLG_STATUS_PREPARO from CMD_ITEM where DOCUMENTO = 1 and NUM_ITEM = 1"), "C"}},
        {"func_PostDevice",
         {"M", R"([{"DESCRICAO":"Forno","TOKEN":"TOK-FORNO"}])", R::Texto, "777", "",
          Sql1("select count(*) from MIDIA_DEVICE where TOKEN = 'TOK-FORNO'"), "1"}},
        {"func_PostDeviceDepart",
         {"M", R"([{"COD_DEVICE":"1","COD_DEPART":"2","COD_SUBDEPART":"0"}])", R::Texto, "777", "",
          Sql1("select count(*) from MIDIA_DEVICE_DEPART where COD_DEVICE = 1"), "2"}},
        {"func_DeleteDeviceDepart",
         {"M/1///", "", R::Texto, "777", "", Sql1("select count(*) from MIDIA_DEVICE_DEPART"), "0"}},
    };
    // The same map is returned on every later call for this fixture.
    return pedidos;
}

// PedidoDe resolves the request of a row, preferring the class-qualified entry.
const TPedido& LinhasHttp::PedidoDe(const TClasse& c, const TLinha& l) {
    // The first call here builds the table.
    const auto& todos = Pedidos();
    // A class-qualified entry, such as "TPeltoFood.func_GetProdutos", overrides the shared request
    // of that operation.
    if (const auto it = todos.find(c.Nome + "." + l.Nome); it != todos.end()) return it->second;
    // at throws std::out_of_range for a row without a request. The test then stops on that row
    // instead of sending nothing.
    return todos.at(l.Nome);
}

}  // namespace
}  // namespace vorn::testes
