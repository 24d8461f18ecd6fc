// Order reception on a real store database: the pending rows of both models, the duplicate test,
// the replies and the log lines, bound values, and concurrent receptions of one order.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cart/ReceberPedidoAmbienteTest.h"
#include "cart/Recepcao.h"
#include "support/TrabalhoApoio.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// A small order of the São Paulo store with the given id.
class ReceberPedido : public AmbienteRecepcao {
  protected:
    // Counts the rows of `tabela` whose id is `id`, returned as text such as "1" or "0". The id is
    // pasted between quotes in the SQL, so an id holding a single quote is queried through Valor
    // with the quote doubled instead (see AspasSimplesSaoGuardadasComoVieram).
    std::string Linhas(const char* tabela, const std::string& id) const {
        return Valor(std::string("select count(*) from ") + tabela + " where id = '" + id + "'");
    }
    // Reads one column of the row with this id, as text. `coluna` is pasted in as written, so it
    // may be an expression such as substr(documento_xml, 1, 60). By the expectations below, a NULL
    // reads as "<null>".
    std::string Coluna(const char* tabela, const std::string& coluna, const std::string& id) const {
        return Valor("select " + coluna + " from " + std::string(tabela) + " where id = '" + id + "'");
    }
};

// The main path runs natively and through the SQLite ODBC driver.
class ReceberPedidoMotor : public ReceberPedido, public ::testing::WithParamInterface<std::string> {
  protected:
    // Each TEST_P of this fixture runs once per driver name given at the INSTANTIATE line:
    // "SQLite" and "SQLiteODBC".
    std::string DriverBanco() const override { return GetParam(); }
};

// The duplicate test is by order id: the first send answers "777" and stores, and the second send
// of the same id answers the no-row message and leaves a single row.
TEST_P(ReceberPedidoMotor, PrimeiroEnvioGravaOSegundoNao) {
    const ordered_json pedido = LerPedidoFixture("pedido_entrega.json");
    // The id comes from the fixture, so changing the fixture's id does not break the row lookups
    // below.
    const std::string id = pedido["pedido"]["id"];
    EXPECT_EQ(Receber(pedido), "777");
    EXPECT_EQ(Receber(pedido), "Nenhum registro foi adicionado ou atualizado.");
    EXPECT_EQ(Linhas("NFE_DOCUMENTO_ELETRONICO", id), "1");

    const char* t = "NFE_DOCUMENTO_ELETRONICO";
    // data_emissao is midnight of the fixed day, not the clock's 14:30. cod_vnd_nota stays NULL
    // because only the SAT model numbers it (see SATNumeraDeMenosUmParaBaixo).
    const std::vector<std::pair<std::string, std::string>> esperado{
        {"data_emissao", "2024-05-10 00:00:00"},
        {"nf_modelo", "65"},
        {"cod_fun", "12"},
        {"cod_cli", "345"},
        {"seq_cxa", "3"},
        {"flg_tipo_documento", "V"},
        {"status_envio", "F"},
        {"flg_gerar_venda", "T"},
        {"chk_assinar", "T"},
        {"chk_finalizado", "F"},
        {"tipo_cartao", "1"},
        {"bandeira", "VISA"},
        {"cod_rede", "05"},
        {"nsu", "123456"},
        {"cnpj_adquirente", "11222333000181"},
        {"num_cartao", "4111111111111111"},
        {"json_config", R"({"impressora":"COZINHA","observacao":"Entregar na portaria d'Ajuda"})"},
        {"cod_vnd_nota", "<null>"},
    };
    // The column name is streamed into each failure, so a mismatch names its column.
    for (const auto& [coluna, valor] : esperado) EXPECT_EQ(Coluna(t, coluna, id), valor) << coluna;

    // The stored document is the NFC-e of the order.
    const std::string xml = Coluna(t, "documento_xml_envio", id);
    // Only the opening of the Id attribute is compared, so the rest of the access key does not
    // have to match.
    EXPECT_NE(xml.find("<infNFe versao=\"4.00\" Id=\"NFe3524051122233300018165003000000042"),
              std::string::npos)
        << xml;
    // The supplementary info joins the delivery note and the observation from the fixture with
    // ';'.
    EXPECT_NE(xml.find("<infCpl>Delivery: 123;Sem cebola</infCpl>"), std::string::npos);
}

// With NFE_SAT_DOCUMENTO empty, the first CF-e gets cod_vnd_nota -1 and the next gets -2. The
// refused duplicate of S2 takes no number.
TEST_P(ReceberPedidoMotor, SATNumeraDeMenosUmParaBaixo) {
    EXPECT_EQ(Receber(PedidoDeUmItem("S1"), "TOKEN-SAT"), "777");
    EXPECT_EQ(Receber(PedidoDeUmItem("S2"), "TOKEN-SAT"), "777");
    EXPECT_EQ(Receber(PedidoDeUmItem("S2"), "TOKEN-SAT"), "Nenhum registro foi adicionado ou atualizado.");
    EXPECT_EQ(Coluna("NFE_SAT_DOCUMENTO", "cod_vnd_nota", "S1"), "-1");
    EXPECT_EQ(Coluna("NFE_SAT_DOCUMENTO", "cod_vnd_nota", "S2"), "-2");
    EXPECT_EQ(Coluna("NFE_SAT_DOCUMENTO", "flg_tipo", "S2"), "V");
    EXPECT_EQ(Coluna("NFE_SAT_DOCUMENTO", "flg_enviada", "S2"), "F");
    EXPECT_EQ(Coluna("NFE_SAT_DOCUMENTO", "seq_cxa", "S2"), "2");
    EXPECT_EQ(Coluna("NFE_SAT_DOCUMENTO", "data_emissao", "S2"), "2024-05-10 00:00:00");
    // The 60-character prefix must hold "<CFe>" at offset 38. That is the length of the
    // declaration <?xml version="1.0" encoding="UTF-8"?>, so on SQLite the stored document keeps
    // its declaration.
    EXPECT_EQ(Coluna("NFE_SAT_DOCUMENTO", "substr(documento_xml, 1, 60)", "S1").find("<CFe>"), 38u);
    // SAT orders never write to the NF-e table.
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO"), "0");
}

INSTANTIATE_TEST_SUITE_P(Motores, ReceberPedidoMotor, ::testing::Values("SQLite", "SQLiteODBC"));

// Numbering continues one below the lowest existing code even when that code is positive: the
// existing codes 5 and 9 give a minimum of 5, so the new row gets 5 - 1 = 4.
TEST_F(ReceberPedido, SATContinuaAbaixoDoMenorCodigo) {
    Sql("INSERT INTO NFE_SAT_DOCUMENTO (COD_VND_NOTA, ID, FLG_TIPO) VALUES (5, 'VENDA-5', 'V'), (9, "
        "'VENDA-9', 'V')");
    EXPECT_EQ(Receber(PedidoDeUmItem("S3"), "TOKEN-SAT"), "777");
    EXPECT_EQ(Coluna("NFE_SAT_DOCUMENTO", "cod_vnd_nota", "S3"), "4");
}

// Absent or empty optional fields store NULL rather than empty text or zero. An info_cartao that
// carries only the flag stores the other card fields, nsu for example, as empty text rather than
// NULL.
TEST_F(ReceberPedido, ClienteECartaoAusentesDeixamNulos) {
    struct Caso {
        std::string id;
        std::function<void(ordered_json&)> ajuste;
        std::string codCli, bandeira, nsu, jsonConfig, codFun;
    };
    const std::vector<Caso> casos{
        {"C1", [](ordered_json&) {}, "<null>", "<null>", "<null>", "<null>", "12"},
        {"C2",
         [](ordered_json& p) {
             // An empty client code is treated as no client: cod_cli stays NULL even though a name
             // is given.
             p["cliente"] = {{"codigo", ""}, {"nome", "Ana"}};
         },
         "<null>", "<null>", "<null>", "<null>", "12"},
        {"C3",
         [](ordered_json& p) {
             // A numeric client code is accepted and stored as 77.
             p["cliente"] = {{"codigo", 77}};
         },
         "77", "<null>", "<null>", "<null>", "12"},
        {"C4",
         [](ordered_json& p) {
             p["info_cartao"] = {{"bandeira", "ELO"}};
         },
         "<null>", "ELO", "", "<null>", "12"},
        {"C5", [](ordered_json& p) { p["pedido"]["cod_fun"] = ""; }, "<null>", "<null>", "<null>", "<null>",
         "<null>"},
        {"C6", [](ordered_json& p) { p["json_config"] = ordered_json::object(); }, "<null>", "<null>",
         "<null>", "{}", "12"},
    };
    // Each case uses its own id, so the duplicate test never turns a later case away. ASSERT ends
    // the test on the first order that is not stored, since its column checks would then read
    // nothing.
    for (const Caso& c : casos) {
        ordered_json pedido = PedidoDeUmItem(c.id);
        c.ajuste(pedido);
        ASSERT_EQ(Receber(pedido), "777") << c.id;
        const char* t = "NFE_DOCUMENTO_ELETRONICO";
        EXPECT_EQ(Coluna(t, "cod_cli", c.id), c.codCli) << c.id;
        EXPECT_EQ(Coluna(t, "bandeira", c.id), c.bandeira) << c.id;
        EXPECT_EQ(Coluna(t, "nsu", c.id), c.nsu) << c.id;
        EXPECT_EQ(Coluna(t, "json_config", c.id), c.jsonConfig) << c.id;
        EXPECT_EQ(Coluna(t, "cod_fun", c.id), c.codFun) << c.id;
    }
}

// The id, the card fields and json_config all carry single quotes, and the autorizacao value holds
// SQL text.
TEST_F(ReceberPedido, AspasSimplesSaoGuardadasComoVieram) {
    ordered_json pedido = PedidoDeUmItem("O'Brien-1");
    pedido["info_cartao"] = {{"bandeira", "D'Or"}, {"autorizacao", "x'); drop table loja; --"}};
    pedido["json_config"] = {{"obs", "it's"}};
    EXPECT_EQ(Receber(pedido), "777");
    // The lookup doubles the quote by hand because Coluna does not escape it.
    EXPECT_EQ(Valor("select bandeira from NFE_DOCUMENTO_ELETRONICO where id = 'O''Brien-1'"), "D'Or");
    EXPECT_EQ(Valor("select autorizacao from NFE_DOCUMENTO_ELETRONICO where id = 'O''Brien-1'"),
              "x'); drop table loja; --");
    EXPECT_EQ(Valor("select json_config from NFE_DOCUMENTO_ELETRONICO where id = 'O''Brien-1'"),
              R"({"obs":"it's"})");
    // The loja table still has its one row, so the quoted text was not run as SQL.
    EXPECT_EQ(Valor("select count(*) from loja"), "1");
    // The duplicate test also finds the id that holds a quote.
    EXPECT_EQ(Receber(pedido), "Nenhum registro foi adicionado ou atualizado.");
}

// Each case breaks one part of an otherwise valid order. Every reply starts with the reception's
// error prefix.
TEST_F(ReceberPedido, RespostasDeErro) {
    struct Caso {
        const char* nome;
        std::string mac;
        std::function<void(ordered_json&)> ajuste;
        std::string resposta;  // exact, or its start when it ends in "*"
    };
    const std::string erro = "Erro ao gravar carrinho/pedido: ";
    const std::vector<Caso> casos{
        {"dispositivo sem configuração", "-1", [](ordered_json&) {},
         erro + "Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: Nenhuma configuração encontrada para este "
                "dispositivo: -1"},
        {"sem pedido", "TOKEN-NFCE", [](ordered_json& p) { p.erase("pedido"); },
         erro + "pedido não encontrado no JSON"},
        {"sem itens", "TOKEN-NFCE", [](ordered_json& p) { p.erase("itens"); },
         erro + "itens não encontrados no JSON"},
        {"json_config como texto", "TOKEN-NFCE", [](ordered_json& p) { p["json_config"] = "{}"; },
         erro + "Erro ao montar carrinho: *"},
        {"pedido como texto", "TOKEN-NFCE", [](ordered_json& p) { p["pedido"] = "x"; },
         erro + "Erro ao montar carrinho: *"},
        {"produto fora do cadastro", "TOKEN-NFCE", [](ordered_json& p) { p["itens"][0]["codigo"] = "999"; },
         erro + "Item 1:Produto 999 não encontrado no cadastro."},
        {"sem id", "TOKEN-NFCE", [](ordered_json& p) { p["pedido"].erase("id"); },
         erro + "O pedido não tem id"},
        {"id vazio", "TOKEN-NFCE", [](ordered_json& p) { p["pedido"]["id"] = ""; },
         erro + "O pedido não tem id"},
        {"id em branco no SAT", "TOKEN-SAT", [](ordered_json& p) { p["pedido"]["id"] = "  "; },
         erro + "O pedido não tem id"},
        {"id de 33 caracteres", "TOKEN-NFCE",
         [](ordered_json& p) { p["pedido"]["id"] = std::string(33, 'A'); },
         erro + "O id do pedido tem mais de 32 caracteres: *"},
        {"funcionário que não é número", "TOKEN-NFCE",
         [](ordered_json& p) { p["pedido"]["cod_fun"] = "12 or 1=1"; },
         erro + "Código de funcionário inválido: '12 or 1=1'"},
        {"cliente que não é número", "TOKEN-NFCE",
         [](ordered_json& p) {
             p["cliente"] = {{"codigo", "x"}};
         },
         erro + "Código de cliente inválido: 'x'"},
        {"quantidade que arredonda para zero", "TOKEN-NFCE",
         [](ordered_json& p) { p["itens"][0]["quantidade"] = 0.00005; },
         erro + "Item 1: quantidade deve ser maior que zero (0.00005 arredonda para 0.0000 em quatro casas "
                "decimais)"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ordered_json pedido = PedidoDeUmItem("E1");
        c.ajuste(pedido);
        const std::string resposta = Receber(pedido, c.mac);
        // A trailing '*' makes the case a prefix check: the first size()-1 characters are
        // compared, and variable text such as a parser message is ignored.
        if (c.resposta.back() == '*') {
            EXPECT_EQ(resposta.substr(0, c.resposta.size() - 1), c.resposta.substr(0, c.resposta.size() - 1));
        } else {
            EXPECT_EQ(resposta, c.resposta);
        }
        // Whatever the reply is, the same text must appear in the log.
        EXPECT_NE(Log().find(resposta), std::string::npos) << "the error reply is logged";
    }
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO"), "0");
    EXPECT_EQ(Valor("select count(*) from NFE_SAT_DOCUMENTO"), "0");
}

// The limit of an NFC-e without a buyer document is the store's setting (a state's lower one here);
// the CF-e is not bound by it.
TEST_F(ReceberPedido, LimiteSemDestinatarioEhAConfiguracao) {
    // The setting is lowered to 250. L2 shows that a client code and name without a CPF still
    // count as no buyer document. L3 shows that a total equal to the limit passes.
    AlterarConfig([](TConfiguracao& c) { c.LimiteNFCeSemDestinatario = 250; });
    struct Caso {
        const char* id;
        const char* mac;
        double valor;
        ordered_json cliente;  // null: none
        std::string resposta;
    };
    const std::string recusa =
        "Erro ao gravar carrinho/pedido: cliente.cpf: NFC-e de 250.01 passa de 250.00 e "
        "exige o CPF ou CNPJ do comprador";
    const std::vector<Caso> casos{
        {"L1", "TOKEN-NFCE", 250.01, nullptr, recusa},
        {"L2", "TOKEN-NFCE", 250.01, {{"codigo", "7"}, {"nome", "Maria"}}, recusa},
        {"L3", "TOKEN-NFCE", 250.00, nullptr, "777"},
        {"L4", "TOKEN-NFCE", 250.01, {{"cpf", "123.456.789-09"}}, "777"},
        {"L5", "TOKEN-SAT", 250.01, nullptr, "777"},
    };
    for (const Caso& c : casos) {
        ordered_json pedido = PedidoDeUmItem(c.id);
        // The payment equals the item value, so the order's totals agree and only the limit
        // decides.
        pedido["itens"][0]["valor_unitario"] = c.valor;
        pedido["forma_pag"][0]["valor_forma"] = c.valor;
        if (!c.cliente.is_null()) pedido["cliente"] = c.cliente;
        EXPECT_EQ(Receber(pedido, c.mac), c.resposta) << c.id;
        // The SAT token stores into NFE_SAT_DOCUMENTO and the NFC-e token into
        // NFE_DOCUMENTO_ELETRONICO. A refusal must leave no row in either.
        const char* tabela =
            std::string_view(c.mac) == "TOKEN-SAT" ? "NFE_SAT_DOCUMENTO" : "NFE_DOCUMENTO_ELETRONICO";
        EXPECT_EQ(Linhas(tabela, c.id), c.resposta == "777" ? "1" : "0") << c.id;
    }
}

// The highest total of any NFC-e is the store's setting, R$ 200,000.00 unless set (rule 780): above
// it nothing is stored, with or without the buyer. The CF-e is not bound by it.
TEST_F(ReceberPedido, LimiteTotalDaNFCeEhAConfiguracao) {
    // Every order carries a CPF, so the buyer-document limit never applies and only
    // LimiteTotalNFCe decides. T2 shows the limit itself passes: 200000.00 is not above 200000.00.
    struct Caso {
        const char* id;
        const char* mac;
        double limite;  // the setting, reais
        double valor;
        std::string resposta;
    };
    const std::string erro = "Erro ao gravar carrinho/pedido: ";
    const std::vector<Caso> casos{
        {"T1", "TOKEN-NFCE", kLimiteTotalNFCePadrao, 200000.01,
         erro + "pedido: NFC-e de 200000.01 passa do limite de 200000.00 por documento (LimiteTotalNFCe)"},
        {"T2", "TOKEN-NFCE", kLimiteTotalNFCePadrao, 200000.00, "777"},
        {"T3", "TOKEN-NFCE", 150000, 150000.01,
         erro + "pedido: NFC-e de 150000.01 passa do limite de 150000.00 por documento (LimiteTotalNFCe)"},
        {"T4", "TOKEN-SAT", kLimiteTotalNFCePadrao, 250000.00, "777"},
    };
    for (const Caso& c : casos) {
        // The setting is set again on each case because T3 lowers it to 150000 and T4 sets it
        // back.
        AlterarConfig([&c](TConfiguracao& cfg) { cfg.LimiteTotalNFCe = c.limite; });
        ordered_json pedido = PedidoDeUmItem(c.id);
        pedido["cliente"] = {{"cpf", "123.456.789-09"}};
        pedido["itens"][0]["valor_unitario"] = c.valor;
        pedido["forma_pag"][0]["valor_forma"] = c.valor;
        EXPECT_EQ(Receber(pedido, c.mac), c.resposta) << c.id;
        const char* tabela =
            std::string_view(c.mac) == "TOKEN-SAT" ? "NFE_SAT_DOCUMENTO" : "NFE_DOCUMENTO_ELETRONICO";
        EXPECT_EQ(Linhas(tabela, c.id), c.resposta == "777" ? "1" : "0") << c.id;
    }
}

// A production CF-e needs the installation's software house: without it the order is refused,
// naming the setting, and nothing is stored; with it the document carries it. The NFC-e does not
// need it.
TEST_F(ReceberPedido, CFeDeProducaoSemSoftwareHouseEhRecusadaSemGravar) {
    // Setting TIPO_AMBIENTE to 1 puts the store's documents in production.
    Sql("UPDATE NFE_CFG SET TIPO_AMBIENTE = 1");
    const std::string recusa =
        "Erro ao gravar carrinho/pedido: CF-e SAT de produção recusada: [CONFIG] CNPJSoftwareHouse não "
        "configurado no arquivo de configuração do servidor (o CNPJ da software house vinculado ao SAT)";
    EXPECT_EQ(Receber(PedidoDeUmItem("P1"), "TOKEN-SAT"), recusa);
    EXPECT_EQ(Linhas("NFE_SAT_DOCUMENTO", "P1"), "0");
    EXPECT_NE(Log().find(recusa), std::string::npos);
    // The same production setting does not stop an NFC-e.
    EXPECT_EQ(Receber(PedidoDeUmItem("P2"), "TOKEN-NFCE"), "777");

    // P1 can be sent again because the refused first attempt stored nothing.
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse=99888777000100\n");
    // LerIniServico reads the new ini file, so the reception sees the software house CNPJ.
    LerIniServico();  // as the start reads it
    EXPECT_EQ(Receber(PedidoDeUmItem("P1"), "TOKEN-SAT"), "777");
    const std::string xml = Coluna("NFE_SAT_DOCUMENTO", "documento_xml", "P1");
    // The configured CNPJ appears as the first element of ide.
    EXPECT_NE(xml.find("<ide><CNPJ>99888777000100</CNPJ>"), std::string::npos) << xml;
}

// 32 characters is the longest id accepted. The 33-character case in RespostasDeErro is refused.
TEST_F(ReceberPedido, IdDeTrintaEDoisCaracteresEhAceito) {
    const std::string id(32, 'B');
    EXPECT_EQ(Receber(PedidoDeUmItem(id)), "777");
    EXPECT_EQ(Linhas("NFE_DOCUMENTO_ELETRONICO", id), "1");
}

// The NF-e model token stores no document and answers empty text. The order line and an XML line
// are still logged.
TEST_F(ReceberPedido, ModeloSemDocumentoRespondeVazioDepoisDosDoisLogs) {
    EXPECT_EQ(Receber(PedidoDeUmItem("N1"), "TOKEN-NFE"), "");
    EXPECT_EQ(Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO"), "0");
    const std::string log = Log();
    EXPECT_NE(log.find("Pedido: {\"pedido\":{\"cod_fun\":\"12\""), std::string::npos) << log;
    const auto xml = log.find(" - XML: ");
    ASSERT_NE(xml, std::string::npos) << log;
    // The eight characters of " - XML: " are followed directly by a line end, so the logged
    // document is empty.
    EXPECT_TRUE(log[xml + 8] == '\r' || log[xml + 8] == '\n') << "an empty document";
}

// An unknown database name answers empty text and fails before the order is logged.
TEST_F(ReceberPedido, BancoInacessivelRespondeVazio) {
    EXPECT_EQ(Receber(PedidoDeUmItem("B1"), "TOKEN-NFCE", "banco_que_nao_existe"), "");
    EXPECT_EQ(Log().find("Pedido: "), std::string::npos);
}

TEST_F(ReceberPedido, ErroDoBancoNaoLevaOComandoNemOXML) {
    // A table without the card columns: the insert fails in the database.
    Sql("DROP TABLE NFE_DOCUMENTO_ELETRONICO; CREATE TABLE NFE_DOCUMENTO_ELETRONICO (ID varchar(32), "
        "DATA_EMISSAO datetime, NF_MODELO int, DOCUMENTO_XML_ENVIO text, COD_FUN int, COD_CLI int, SEQ_CXA "
        "int, "
        "FLG_TIPO_DOCUMENTO varchar(1), STATUS_ENVIO varchar(1), FLG_GERAR_VENDA varchar(1), CHK_ASSINAR "
        "varchar(1), "
        "JSON_CONFIG text)");
    // The recreated table lacks the card columns, so the insert fails inside the database.
    const std::string resposta = Receber(LerPedidoFixture("pedido_entrega.json"));
    EXPECT_EQ(resposta.rfind("Erro ao gravar carrinho/pedido: ", 0), 0u) << resposta;
    EXPECT_NE(resposta.find("tipo_cartao"), std::string::npos) << "the database's message names the column";
    // The reply carries the database's message but none of these: the XML, the SQL text, the card
    // number, or the last fixture value.
    for (const char* segredo : {"<NFe", "insert into", "4111111111111111", "A1B2C3"}) {
        EXPECT_EQ(resposta.find(segredo), std::string::npos) << segredo;
    }
    const std::string log = Log();
    // Only the log from the first error line on is searched, so the earlier line that logs the
    // order is not counted.
    const auto linhaErro = log.substr(log.find("Erro ao gravar carrinho/pedido: "));
    EXPECT_EQ(linhaErro.find("<NFe"), std::string::npos);
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos) << "the card number never reaches the log";
    // The order is still logged, with the card number masked down to its last four digits.
    EXPECT_NE(log.find("\"num_cartao\":\"************1111\""), std::string::npos) << log;
}

// Both tables: the NF-e table of the fixture has a unique index on the id, the SAT table of the
// service's schema has none, so there only the transaction keeps the second row out.
class EnviosSimultaneos : public ReceberPedido, public ::testing::WithParamInterface<const char*> {};

// Sixteen threads send the same order at once. Exactly one must store it and the other fifteen
// must get the duplicate reply, under both models.
TEST_P(EnviosSimultaneos, DeUmPedidoGravamUmaLinha) {
    constexpr int kEnvios = 16;
    const std::string token = GetParam();
    const ordered_json pedido = PedidoDeUmItem("CONCORRENTE-1");
    std::vector<std::string> respostas(kEnvios);
    std::atomic<int> prontos{0};
    {
        // The jthreads join when this block ends, so every slot of respostas is written before it
        // is read.
        std::vector<std::jthread> envios;
        for (int i = 0; i < kEnvios; ++i) {
            envios.emplace_back([&, i] {
                // Each thread builds its own module before it counts itself ready, so module setup
                // does not stagger the receptions.
                auto modulo = NovaRecepcao();
                ++prontos;
                while (prontos.load() < kEnvios) std::this_thread::yield();
                // Each thread writes only its own slot i, so respostas needs no lock.
                respostas[i] = ResponderOuErro(
                    kErroGravarPedido, [&] { return trabalho::ReceberPedido(*modulo, "M", token, pedido); });
            });
        }
    }
    int gravados = 0;
    int repetidos = 0;
    for (const auto& r : respostas) {
        // The bools add 1 on a match and 0 otherwise.
        gravados += r == "777";
        repetidos += r == "Nenhum registro foi adicionado ou atualizado.";
    }
    EXPECT_EQ(gravados, 1) << ::testing::PrintToString(respostas);
    EXPECT_EQ(repetidos, kEnvios - 1) << ::testing::PrintToString(respostas) << Log();
    const char* tabela = token == "TOKEN-SAT" ? "NFE_SAT_DOCUMENTO" : "NFE_DOCUMENTO_ELETRONICO";
    EXPECT_EQ(Linhas(tabela, "CONCORRENTE-1"), "1");
}

INSTANTIATE_TEST_SUITE_P(Modelos, EnviosSimultaneos, ::testing::Values("TOKEN-NFCE", "TOKEN-SAT"));

// The reception's SQL is built for each engine without a database.
TEST(ComandoDocumentoPendente, NoSQLServerOTesteTravaAFaixaDaChave) {
    DocumentoPendente doc;
    doc.Modelo = 59;
    doc.Id = "X";
    doc.XML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe/>";
    const TComandoSQL tsql = ComandoDocumentoPendente(doc, db::Engine::SqlServer);
    // The minimum and the duplicate test both read under an update range lock.
    std::size_t travas = 0;
    // Each match is counted, and the search restarts one character after it.
    for (auto p = tsql.Texto.find("with (updlock, holdlock)"); p != std::string::npos;
         p = tsql.Texto.find("with (updlock, holdlock)", p + 1)) {
        ++travas;
    }
    // The SQL Server text locks twice, once for reading the lowest code and once for the duplicate
    // test. The SQLite text has no locking hint.
    EXPECT_EQ(travas, 2u) << tsql.Texto;
    // SQL Server stores the document without its declaration.
    EXPECT_EQ(tsql.Parametros.find("xml")->get<std::string>(), "<CFe/>");
    const TComandoSQL sqlite = ComandoDocumentoPendente(doc, db::Engine::Sqlite);
    EXPECT_EQ(sqlite.Texto.find("updlock"), std::string::npos);
    EXPECT_EQ(sqlite.Parametros.find("xml")->get<std::string>(), doc.XML);
}

// Masking replaces every character but the last four with '*' and keeps the spaces. A
// four-character number is fully masked, and an empty one stays empty.
TEST(PedidoParaLog, MascaraONumeroDoCartao) {
    struct Caso {
        ordered_json numero;
        std::string esperado;
    };
    // A card number sent as a JSON integer comes back as a masked string.
    for (const Caso& c : std::vector<Caso>{{"4111111111111111", "************1111"},
                                           {"4111 1111 1111 1234", "**** **** **** 1234"},
                                           {"1234", "****"},
                                           {4111111111111111, "************1111"},
                                           {"", ""}}) {
        const ordered_json pedido = {{"pedido", {{"id", "1"}}}, {"info_cartao", {{"num_cartao", c.numero}}}};
        const ordered_json logado = ordered_json::parse(PedidoParaLog(pedido));
        EXPECT_EQ(logado["info_cartao"]["num_cartao"], c.esperado) << c.numero;
    }
    const ordered_json semCartao = {{"pedido", {{"id", "1"}}}};
    // Without info_cartao the order is logged as compact JSON with its keys unchanged.
    EXPECT_EQ(PedidoParaLog(semCartao), R"({"pedido":{"id":"1"}})");
}

}  // namespace
}  // namespace vorn::testes

namespace vorn::testes {
namespace {

// Counts the non-overlapping occurrences of trecho, searching on from the end of each match.
int Ocorrencias(const std::string& texto, const std::string& trecho) {
    int n = 0;
    for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + trecho.size())) ++n;
    return n;
}

// The reception reuses the connection that the login check opened for the same database, and opens
// a new one only for another database.
TEST_F(ReceberPedido, ARecepcaoUsaOBancoQueAVerificacaoAbriu) {
    auto modulo = NovaRecepcao();
    ASSERT_TRUE(modulo->ValidarLoginFunc("M", "12", "1234", "CHK_CAIXA"));
    // The number of "Conectado" lines after the login check is the baseline for the counts below.
    const int conexoes = Ocorrencias(Log(), "Conectado");
    ASSERT_GT(conexoes, 0) << Log();
    EXPECT_EQ(RespostaDoTrabalho(
                  [&] { return trabalho::ReceberPedido(*modulo, "M", "TOKEN-NFCE", PedidoDeUmItem("V1")); }),
              "777");
    // The count is unchanged, so receiving on "M" opened no connection.
    EXPECT_EQ(Ocorrencias(Log(), "Conectado"), conexoes) << "no second connection for the same database";

    // Another database is opened.
    CriarBancoLoja("outra");
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::ReceberPedido(*modulo, "outra", "TOKEN-NFCE", PedidoDeUmItem("V2"));
              }),
              "777");
    // Receiving on "outra" adds at least one connection.
    EXPECT_GT(Ocorrencias(Log(), "Conectado"), conexoes);
    EXPECT_EQ(
        ConsultarSqlite(Banco("outra"), "select count(*) from NFE_DOCUMENTO_ELETRONICO where id = 'V2'"),
        "1");
    // V2 is stored only in "outra", not in the default database.
    EXPECT_EQ(Linhas("NFE_DOCUMENTO_ELETRONICO", "V2"), "0");
}

}  // namespace
}  // namespace vorn::testes
