// The tab operations end to end: the server executable on the demo store (tools/demo: tabs 101 to
// 103, blocked card 113, card 114 on the blocked-card list, dessert department 30 with a 10 %
// surcharge on product 40), called over HTTP as the apps call it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Url.h"
#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// Drives the tab operations of the pre-service and main app classes over HTTP against one shared
// demo server, and checks every effect with direct SQLite reads and writes on the central
// database. Usuario pairs a class with its login, and Chamar builds the path class/operation/rest.
// Escrever posts JSON and returns the reply text, and Ler gets a path and parses the body. Several
// tests create their own tabs straight in the database with NovaComanda and delete them in a local
// Limpeza destructor. The blocked-tab tests take a text snapshot of the rows before the calls and
// compare it after each one, so a partial write shows as a difference.
struct Usuario {
    const char* classe;
    const char* nome;
    const char* senha;
};
// Two users of two classes. Tests loop over both to show an operation behaves the same for either
// class.
const Usuario kPreAtend{"TPreAtend", "admin", "admin"};
const Usuario kPelto{"TPelto", "pelto", "pelto"};

class ComandasFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        loja_ = std::make_unique<LojaDemo>();
        // The result of Iniciar is not checked here; each SetUp reads Falha instead.
        loja_->Iniciar();
    }
    static void TearDownTestSuite() { loja_.reset(); }

    void SetUp() override { ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha(); }

    // A call of an operation of a class; `caminho` after the operation's name.
    static net::HttpResponse Chamar(const Usuario& u, const std::string& metodo, const std::string& operacao,
                                    const std::string& caminho, const std::string& corpo = "") {
        // The path is built as class/operation/caminho with no encoding, so callers percent-encode
        // any condition themselves.
        return loja_->Chamar(metodo, std::string(u.classe) + "/" + operacao + "/" + caminho, corpo, u.nome,
                             u.senha);
    }
    static std::string Escrever(const Usuario& u, const std::string& operacao, const ordered_json& corpo) {
        const auto r = Chamar(u, "POST", operacao, "M", corpo.dump());
        // EXPECT rather than ASSERT, so the reply text still reaches the caller's own check after
        // a non-200.
        EXPECT_EQ(r.status, 200) << r.body;
        return TextoResposta(r);
    }
    static ordered_json Ler(const Usuario& u, const std::string& operacao, const std::string& caminho) {
        const auto r = Chamar(u, "GET", operacao, caminho);
        EXPECT_EQ(r.status, 200) << r.body;
        // Parses with exceptions off: a body that is not JSON gives a discarded value instead of
        // throwing.
        return ordered_json::parse(r.body, nullptr, false);
    }

    // SQL on the central database while the server runs: waits for the server's writes to end.
    static void Sql(const std::string& sql) {
        // Opens a new connection for each call. The 10 s busy timeout makes SQLite retry while the
        // server holds a lock, instead of failing with SQLITE_BUSY.
        const BancoSqlite db = AbrirSqlite(loja_->BancoMatriz(), SQLITE_OPEN_READWRITE);
        sqlite3_busy_timeout(db.get(), 10000);
        char* erro = nullptr;
        // sqlite3_exec runs each ;-separated statement in turn and stops at the first error. The
        // error text is copied and freed before the throw.
        if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
            const std::string mensagem = erro ? erro : "?";
            sqlite3_free(erro);
            throw std::runtime_error("sqlite3_exec: " + mensagem);
        }
    }
    // The first column of the first row ("<null>", "<none>").
    static std::string Valor(const std::string& sql) {
        // Uses a read-only connection; a failed prepare throws with SQLite's message.
        const BancoSqlite db = AbrirSqlite(loja_->BancoMatriz(), SQLITE_OPEN_READONLY);
        sqlite3_busy_timeout(db.get(), 10000);
        sqlite3_stmt* bruta = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &bruta, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(db.get()));
        }
        // The unique_ptr finalizes the statement on every return path.
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(bruta, &sqlite3_finalize);
        // Only the first column of the first row is read; the two texts tell "no row" apart from
        // "NULL value".
        if (sqlite3_step(stmt.get()) != SQLITE_ROW) return "<none>";
        if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) return "<null>";
        // Other values come back in SQLite's text form: a REAL 12 reads as "12.0", as the insert
        // test expects.
        return reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    }
    static std::string Documento(int comanda) {
        // The highest document of the tab, open or closed; "<null>" when the tab has none.
        return Valor("select max(DOCUMENTO) from CMD_NOTA where NUM_COMANDA = " + std::to_string(comanda));
    }
    // The item keys of a tab, in order.
    static std::vector<std::string> Autonums(int comanda) {
        std::vector<std::string> chaves;
        const std::string lista = Valor(
            "select group_concat(AUTONUM, ' ') from (select AUTONUM from CMD_ITEM where "
            "NUM_COMANDA = " +
            std::to_string(comanda) + " order by AUTONUM)");
        // Splits the space-separated list. For "12 13", the first find stops at index 2 and pushes
        // "12", then npos pushes "13" and ends the loop. A tab without items gives "<null>" from
        // group_concat, which becomes one element.
        std::size_t inicio = 0;
        while (inicio < lista.size()) {
            const auto fim = lista.find(' ', inicio);
            chaves.push_back(lista.substr(inicio, fim - inicio));
            inicio = fim == std::string::npos ? lista.size() : fim + 1;
        }
        return chaves;
    }
    // "CHK_CANCELADO/CHK_BAIXA" of an item.
    static std::string Estado(const std::string& autonum) {
        return Valor("select CHK_CANCELADO || '/' || CHK_BAIXA from CMD_ITEM where AUTONUM = " + autonum);
    }
    // A tab of `itens` items (product 2), written straight into the database.
    static void NovaComanda(int comanda, int itens) {
        // Writes an open, uncancelled tab at table 9. DOCUMENTO is left to the database, and
        // Documento reads it back for the items.
        Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA, CHK_CANCELADO, MESA) VALUES (" +
            std::to_string(comanda) + ", 'F', 'F', 9)");
        // Adds items numbered 1 to itens, each product 2 with quantity 1; Documento is read again
        // on every pass.
        for (int i = 1; i <= itens; ++i) {
            Sql("INSERT INTO CMD_ITEM (DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, CHK_BAIXA, "
                "CHK_CANCELADO) VALUES (" +
                Documento(comanda) + ", " + std::to_string(i) + ", " + std::to_string(comanda) +
                ", 2, 1, 'F', 'F')");
        }
    }

    // The body of func_InserirComanda: an array holding the tab rows and the item rows. Product 40
    // is sent at 12, and product 2 is sent with price 0, so its price comes from the server.
    static ordered_json Comanda(int numero) {
        return ordered_json::parse(R"([[{"NUM_COMANDA": ")" + std::to_string(numero) +
                                   R"(", "CHK_BAIXA": "F", "MESA": "4", "DATA": "2024-07-01 00:00:00"}],
            [{"COD_PROD": "40", "VLR_QTDE": "1", "VLR_PRECO": "12", "VLR_TOTAL": "12", "CHK_BAIXA": "F"},
             {"COD_PROD": "2", "VLR_QTDE": "2", "VLR_PRECO": "0", "VLR_TOTAL": "0", "CHK_BAIXA": "F"}]])");
    }

    static inline std::unique_ptr<LojaDemo> loja_;
};

TEST_F(ComandasFimAFim, InserirComandaDasClassesPrincipalEPreAtendimento) {
    // The same body goes through both classes with different tab numbers, so each insert starts a
    // fresh tab.
    for (const auto& [usuario, numero] : {std::pair{kPelto, 201}, std::pair{kPreAtend, 202}}) {
        SCOPED_TRACE(usuario.classe);
        EXPECT_EQ(Escrever(usuario, "func_InserirComanda", Comanda(numero)), "777");
        // COD_LOJA 1 is filled by the server, since the body has no such field.
        EXPECT_EQ(Valor("select count(*) || '/' || max(COD_LOJA) || '/' || max(MESA) from CMD_NOTA where "
                        "NUM_COMANDA = " +
                        std::to_string(numero)),
                  "1/1/4");
        // Items 1 and 2 of the new document; 10 % of department 30 on the pudding; the soda sent
        // without a price gets its list price.
        EXPECT_EQ(
            Valor(
                "select group_concat(x, ' ') from (select NUM_ITEM || ':' || COD_PROD || ':' || VLR_PRECO || "
                "':' || VLR_TOTAL || ':' || coalesce(round(ACRESCIMO, 2), '-') as x from CMD_ITEM where "
                "DOCUMENTO = " +
                Documento(numero) + " order by AUTONUM)"),
            "1:40:12.0:12.0:1.2 2:2:6.5:13.0:-");
        // Read back through the app. For item 1, the surcharge 1.2 is 10 % of 12. For item 2, the
        // list price 6.5 times quantity 2 gives the 13.0 total, and VLR_PRECO_CMD shows the same
        // 6.5.
        const ordered_json itens = Ler(usuario, "func_MostrarComandasItens", "M/" + std::to_string(numero));
        ASSERT_EQ(itens.size(), 2U) << itens.dump();
        EXPECT_EQ(itens[1]["VLR_PRECO_CMD"], "6.5");
    }
}

TEST_F(ComandasFimAFim, ComandaBloqueadaNaoGrava) {
    // Both kinds of blocking give the same refusal text and write neither a tab row nor an item
    // row.
    for (const int numero : {113, 114}) {
        EXPECT_EQ(Escrever(kPreAtend, "func_InserirComanda", Comanda(numero)),
                  "Erro ao gravar comandas: A comanda " + std::to_string(numero) + " está bloqueada.");
        EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA = " + std::to_string(numero)), "0");
        EXPECT_EQ(Valor("select count(*) from CMD_ITEM where NUM_COMANDA = " + std::to_string(numero)), "0");
    }
}

// Tab 113 opened before its card was blocked: no writer that reaches its rows by their keys
// changes them, whether or not the call names the tab.
TEST_F(ComandasFimAFim, ComandaBloqueadaComLinhasNaoMuda) {
    // Creates tab 113 directly in the database, past the block, so there are existing rows for
    // writers to reach.
    NovaComanda(113, 2);
    // The destructor runs on every exit from the test, including a failed ASSERT, so the rows
    // never reach later tests.
    struct Limpeza {
        ~Limpeza() {
            Sql("DELETE FROM CMD_ITEM WHERE NUM_COMANDA = 113; DELETE FROM CMD_NOTA WHERE NUM_COMANDA = 113");
        }
    } limpeza;
    const auto a = Autonums(113);
    ASSERT_EQ(a.size(), 2U);
    const std::string doc = Documento(113);
    // The snapshot covers tab 113's header and every CMD_ITEM row, so a write to any item shows as
    // a difference.
    const auto linhas = [] {
        return Valor(
                   "select group_concat(DOCUMENTO || '/' || CHK_BAIXA || '/' || CHK_CANCELADO || '/' || MESA "
                   "|| "
                   "'/' || coalesce(CUPOM, '-'), ' ') from CMD_NOTA where NUM_COMANDA = 113") +
               " " +
               Valor(
                   "select group_concat(x, ' ') from (select AUTONUM || '/' || DOCUMENTO || '/' || VLR_QTDE "
                   "|| "
                   "'/' || coalesce(ACRESCIMO, '-') || '/' || CHK_BAIXA || '/' || CHK_CANCELADO as x from "
                   "CMD_ITEM order by AUTONUM)");
    };
    const std::string antes = linhas();
    const std::string bloqueada = "A comanda 113 está bloqueada.";
    struct Caso {
        Usuario usuario;
        const char* operacao;
        std::string corpo;
        int status;
        std::string resposta;  // the reply text (200) or the error object's body (500)
    };
    // Cancel and settle answer 500 with an error object; update, surcharge and insert answer 200
    // with the error in the reply text.
    const std::string erro = R"({"error":")" + bloqueada + R"("})";
    // Each case reaches tab 113 by its document or an item key. Some also name another tab (101):
    // inserting into 101 an item that carries 113's document, or cancelling by document while
    // naming tab 101.
    const std::vector<Caso> casos{
        {kPreAtend, "func_AtualizarComanda", R"([[{"DOCUMENTO": )" + doc + R"(, "MESA": "8"}], []])", 200,
         "Erro ao atualizar comandas: " + bloqueada},
        {kPelto, "func_AtualizarComanda", R"([[], [{"AUTONUM": ")" + a[0] + R"(", "VLR_QTDE": "5"}]])", 200,
         "Erro ao atualizar comandas: " + bloqueada},
        {kPreAtend, "func_AcrescimoComanda", R"({"documento": )" + doc + R"(, "acrescimo": 10})", 200,
         "Erro ao adicionar acréscimo nas comandas: " + bloqueada},
        {kPreAtend, "func_InserirComanda",
         R"([[{"NUM_COMANDA": "101", "CHK_BAIXA": "F"}], [{"DOCUMENTO": )" + doc +
             R"(, "COD_PROD": "2", "VLR_QTDE": "1", "CHK_BAIXA": "F"}]])",
         200, "Erro ao gravar comandas: " + bloqueada},
        {kPreAtend, "func_CancelarComanda", R"([{"autonum": )" + a[0] + "}]", 500, erro},
        {kPelto, "func_CancelarComanda", R"([{"documento": )" + doc + R"(, "num_comanda": 101}])", 500, erro},
        {kPelto, "func_BaixarComanda", R"([{"autonum": )" + a[1] + "}]", 500, erro},
        {kPreAtend, "func_BaixarComanda", R"([{"documento": )" + doc + R"(, "cod_vnd_nota": 5}])", 500, erro},
    };
    // Every case is compared with the one snapshot taken before the loop, so a partial write by
    // one case also shows in every later case.
    for (const Caso& c : casos) {
        const auto r = Chamar(c.usuario, "POST", c.operacao, "M", c.corpo);
        EXPECT_EQ(r.status, c.status) << c.operacao << " " << c.corpo;
        EXPECT_EQ(r.status == 200 ? TextoResposta(r) : r.body, c.resposta) << c.operacao << " " << c.corpo;
        EXPECT_EQ(linhas(), antes) << c.operacao << " " << c.corpo;
    }
}

// Tab 113 (blocked, with rows of its own) reached by other spellings of its number, its document or
// its item, from another open tab: each call is refused or blocked, nothing changes and no item is
// left without its document. A mixed list of cancels or settlements changes nothing; a valid one
// is done whole.
TEST_F(ComandasFimAFim, GrafiasDaComandaBloqueada) {
    NovaComanda(113, 2);
    // Tab 611 is an open, unblocked tab that the calls start from.
    NovaComanda(611, 2);
    struct Limpeza {
        ~Limpeza() {
            Sql("DELETE FROM CMD_ITEM WHERE NUM_COMANDA IN (113, 611); DELETE FROM CMD_NOTA WHERE "
                "NUM_COMANDA IN "
                "(113, 611)");
        }
    } limpeza;
    const auto b = Autonums(113);
    const auto a = Autonums(611);
    ASSERT_EQ(a.size(), 2U);
    ASSERT_EQ(b.size(), 2U);
    const std::string docB = Documento(113);
    const std::string docA = Documento(611);
    // Unlike the previous snapshot, this one counts the rows and shows NULL document or tab as
    // '-', so an item moved out of its tab or left without a document makes a difference.
    const auto linhas = [] {
        return Valor(
                   "select count(*) || '/' || group_concat(DOCUMENTO || ':' || NUM_COMANDA || ':' || "
                   "CHK_BAIXA || "
                   "':' || coalesce(MESA, '-'), ' ') from CMD_NOTA") +
               " " +
               Valor(
                   "select count(*) || '/' || group_concat(AUTONUM || ':' || coalesce(DOCUMENTO, '-') || ':' "
                   "|| "
                   "coalesce(NUM_COMANDA, '-') || ':' || VLR_QTDE || ':' || CHK_BAIXA || ':' || "
                   "CHK_CANCELADO, ' ') "
                   "from CMD_ITEM");
    };
    const std::string antes = linhas();
    const std::string bloqueada = "A comanda 113 está bloqueada.";
    const std::string atualizar = "Erro ao atualizar comandas: ";
    const std::string gravar = "Erro ao gravar comandas: ";
    const std::string item = R"({"COD_PROD": "2", "VLR_QTDE": "1", "CHK_BAIXA": "F"})";
    struct Caso {
        const char* operacao;
        std::string corpo;
        int status;
        std::string resposta;  // the reply text (200) or the error object's body (500)
    };
    // The cases fix what counts as tab 113. The texts "113.0", "1.13e2" and " 113" are refused as
    // invalid integers before any lookup. The JSON numbers 113.0 and 1.13e2 and the texts "0113"
    // and "+113" are read as 113 and hit the block. A quoted column name is refused as invalid.
    // Mixed lists of cancels or settlements that include an item or document of 113 are refused
    // whole.
    const std::vector<Caso> casos{
        {"func_AtualizarComanda", R"([[],[{"AUTONUM":)" + a[0] + R"(,"NUM_COMANDA":"113.0"}]])", 200,
         atualizar + R"(NUM_COMANDA inválido no item 1: "113.0" (use um número inteiro).)"},
        {"func_AtualizarComanda", R"([[],[{"AUTONUM":)" + a[0] + R"(,"NUM_COMANDA":"1.13e2"}]])", 200,
         atualizar + R"(NUM_COMANDA inválido no item 1: "1.13e2" (use um número inteiro).)"},
        {"func_AtualizarComanda", R"([[],[{"AUTONUM":)" + a[0] + R"(,"NUM_COMANDA":113.0}]])", 200,
         atualizar + bloqueada},
        {"func_AtualizarComanda", R"([[],[{"AUTONUM":)" + a[0] + R"(,"NUM_COMANDA":1.13e2}]])", 200,
         atualizar + bloqueada},
        {"func_AtualizarComanda", R"([[],[{"AUTONUM":)" + a[0] + R"(,"NUM_\"COMANDA":113}]])", 200,
         atualizar + R"(Nome de coluna inválido no item 1: NUM_"COMANDA)"},
        {"func_AtualizarComanda", R"([[{"DOCUMENTO":)" + docA + R"(,"NUM_COMANDA":" 113"}],[]])", 200,
         atualizar + R"(NUM_COMANDA inválido no documento 1: " 113" (use um número inteiro).)"},
        {"func_AtualizarComanda", R"([[{"DOCUMENTO":)" + docA + R"(,"num_comanda":"0113"}],[]])", 200,
         atualizar + bloqueada},
        {"func_AtualizarComanda", R"([[],[{"AUTONUM":")" + b[0] + R"(.0","VLR_QTDE":"5"}]])", 200,
         atualizar + R"(AUTONUM inválido no item 1: ")" + b[0] + R"(.0" (use um número inteiro).)"},
        {"func_InserirComanda", R"([[{"NUM_COMANDA":"113.0","CHK_BAIXA":"F"}],[)" + item + "]]", 200,
         gravar + R"(NUM_COMANDA inválido no documento 1: "113.0" (use um número inteiro).)"},
        {"func_InserirComanda", R"([[{"NUM_COMANDA":"+113","CHK_BAIXA":"F"}],[)" + item + "]]", 200,
         gravar + bloqueada},
        {"func_InserirComanda",
         R"([[{"NUM_COMANDA":611,"CHK_BAIXA":"F"}],[{"COD_PROD":"2","VLR_QTDE":"1","NUM_COMANDA":113.0}]])",
         200, gravar + bloqueada},
        {"func_AcrescimoComanda", R"({"documento":")" + docB + R"(.0","acrescimo":10})", 200,
         "Erro ao adicionar acréscimo nas comandas: documento inválido: \"" + docB +
             ".0\" (use um número inteiro)."},
        {"func_CancelarComanda", R"([{"autonum":)" + a[0] + R"(},{"autonum":)" + b[0] + "}]", 500,
         R"({"error":")" + bloqueada + R"("})"},
        {"func_CancelarComanda", R"([{"documento":)" + docA + R"(},{"documento":")" + docB + R"("}])", 500,
         R"({"error":")" + bloqueada + R"("})"},
        {"func_BaixarComanda", R"([{"autonum":)" + a[0] + R"(},{"autonum":)" + b[1] + "}]", 500,
         R"({"error":")" + bloqueada + R"("})"},
        {"func_BaixarComanda",
         R"([{"documento":)" + docA + R"(,"cod_vnd_nota":5},{"documento":)" + docB + "}]", 500,
         R"({"error":")" + bloqueada + R"("})"},
        {"func_BaixarComanda", R"([{"documento":)" + docA + R"(},{"autonum":")" + b[1] + R"(.0"}])", 500,
         R"({"error":"Requisição inválida: autonum inválido no pedido 2: \")" + b[1] +
             R"(.0\" (use um número inteiro)."})"},
    };
    for (const Caso& c : casos) {
        const auto r = Chamar(kPreAtend, "POST", c.operacao, "M", c.corpo);
        EXPECT_EQ(r.status, c.status) << c.operacao << " " << c.corpo;
        EXPECT_EQ(r.status == 200 ? TextoResposta(r) : r.body, c.resposta) << c.operacao << " " << c.corpo;
        EXPECT_EQ(linhas(), antes) << c.operacao << " " << c.corpo;
    }
    // No item may end with a NULL document or a zero or NULL tab, so an update that detached an
    // item from its tab would fail here.
    EXPECT_EQ(Valor("select count(*) from CMD_ITEM where DOCUMENTO is null or coalesce(NUM_COMANDA, 0) = 0"),
              "0");

    // A valid list is done whole.
    EXPECT_EQ(Escrever(kPelto, "func_CancelarComanda",
                       ordered_json::parse(R"([{"autonum":)" + a[0] + R"(},{"autonum":")" + a[1] + R"("}])")),
              "777");
    // Both items of 611 are cancelled and settled, one key given as a number and one as text.
    EXPECT_EQ(Estado(a[0]), "T/T");
    EXPECT_EQ(Estado(a[1]), "T/T");
}

// A column given twice in one object, in the same spelling or through an escape, is refused with
// its name before any writer runs: nothing is stored, whichever pair would have been read.
TEST_F(ComandasFimAFim, UmaColunaDadaDuasVezesNumObjetoERecusada) {
    // Tab 612 provides one item for the update cases to target. The cleanup also covers tabs 5 and
    // 613, the numbers those cases carry.
    NovaComanda(612, 1);
    struct Limpeza {
        ~Limpeza() {
            Sql("DELETE FROM CMD_ITEM WHERE NUM_COMANDA IN (5, 612, 613); DELETE FROM CMD_NOTA WHERE "
                "NUM_COMANDA IN (5, 612, 613)");
        }
    } limpeza;
    const std::string autonum = Autonums(612).at(0);
    const auto linhas = [] {
        return Valor(
                   "select count(*) || '/' || group_concat(NUM_COMANDA || ':' || VLR_QTDE, ' ') from "
                   "CMD_ITEM") +
               " " + Valor("select count(*) || '/' || group_concat(NUM_COMANDA, ' ') from CMD_NOTA");
    };
    const std::string antes = linhas();
    // The expected 400 body: the JSON error text names the repeated member inside escaped quotes.
    const auto recusa = [](const char* nome) {
        return std::string("{\"error\":\"The request body is not valid JSON (name \\\"") + nome +
               "\\\" given twice in one object)\"}";
    };
    struct Caso {
        Usuario usuario;
        const char* operacao;
        std::string corpo;
        const char* nome;
    };
    const std::vector<Caso> casos{
        {kPreAtend, "func_AtualizarComanda",
         R"([[],[{"AUTONUM":)" + autonum + R"(,"NUM_COMANDA":5,"NUM_COMANDA":113}]])", "NUM_COMANDA"},
        {kPelto, "func_AtualizarComanda",
         R"([[],[{"AUTONUM":)" + autonum + R"(,"NUM_COMANDA":5,"NUM_COMAND\u0041":113}]])", "NUM_COMANDA"},
        {kPreAtend, "func_AtualizarComanda",
         R"([[],[{"AUTONUM":)" + autonum + R"(,"VLR_QTDE":"7","VLR_QTDE":"9"}]])", "VLR_QTDE"},
        {kPreAtend, "func_InserirComanda",
         R"([[{"NUM_COMANDA":"613","CHK_BAIXA":"F","NUM_COMANDA":"113"}],[{"COD_PROD":"2","VLR_QTDE":"1"}]])",
         "NUM_COMANDA"},
        {kPelto, "func_InserirComanda",
         R"([[{"NUM_COMANDA":"613","CHK_BAIXA":"F"}],[{"COD_PROD":"2","VLR_QTDE":"1","\u0043OD_PROD":"40"}]])",
         "COD_PROD"},
    };
    for (const Caso& c : casos) {
        const auto r = Chamar(c.usuario, "POST", c.operacao, "M", c.corpo);
        // Every case gets status 400 and leaves the rows unchanged, whichever class sends it.
        EXPECT_EQ(r.status, 400) << c.operacao << " " << c.corpo;
        EXPECT_EQ(r.body, recusa(c.nome)) << c.operacao << " " << c.corpo;
        EXPECT_EQ(linhas(), antes) << c.operacao << " " << c.corpo;
    }
}

TEST_F(ComandasFimAFim, OitoInsercoesSimultaneasNumaComanda) {
    // Eight threads post the same insert for tab 301 at once. One tab row and items numbered 1 to
    // 8 with no gap or repeat are expected.
    constexpr int kInsercoes = 8;
    const std::string corpo =
        R"([[{"NUM_COMANDA": "301", "CHK_BAIXA": "F"}], [{"COD_PROD": "1", "VLR_QTDE": "1", "CHK_BAIXA": "F"}]])";
    // Two database codes of the central database: two pool keys, so calls run side by side.
    const char* const bancos[] = {"M", "0"};
    // One slot per thread, each written only by its own thread, so no lock is needed.
    std::vector<std::string> respostas(kInsercoes);
    {
        // Each thread counts itself in and spins until all eight are ready, so the calls start as
        // close together as possible.
        std::atomic<int> prontas{0};
        // jthread joins in its destructor, so leaving this block waits for every call before
        // respostas is read.
        std::vector<std::jthread> chamadas;
        for (int i = 0; i < kInsercoes; ++i) {
            chamadas.emplace_back([&, i] {
                ++prontas;
                while (prontas.load() < kInsercoes) std::this_thread::yield();
                // Odd threads use pelto on database code 0, and even threads use admin on M.
                respostas[i] = TextoResposta(
                    Chamar(i % 2 ? kPelto : kPreAtend, "POST", "func_InserirComanda", bancos[i % 2], corpo));
            });
        }
    }
    for (const auto& r : respostas) EXPECT_EQ(r, "777");
    EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA = 301"), "1");
    // count 8, eight distinct numbers running from 1 to 8, and min(VLR_TOTAL) 25.9 for product 1
    // at quantity 1.
    EXPECT_EQ(Valor("select count(*) || '/' || count(distinct NUM_ITEM) || '/' || min(NUM_ITEM) || '/' || "
                    "max(NUM_ITEM) "
                    "|| '/' || min(VLR_TOTAL) from CMD_ITEM where NUM_COMANDA = 301"),
              "8/8/1/8/25.9");
}

TEST_F(ComandasFimAFim, Cancelar) {
    NovaComanda(401, 4);
    NovaComanda(402, 2);
    const auto a = Autonums(401);
    ASSERT_EQ(a.size(), 4U);
    const std::string doc401 = Documento(401);
    const std::string doc402 = Documento(402);
    // The trigger aborts any update of the third item of tab 401, so cancelling that item fails
    // inside the database.
    Sql("CREATE TRIGGER recusa_cancelamento BEFORE UPDATE ON CMD_ITEM WHEN old.AUTONUM = " + a[2] +
        " BEGIN SELECT RAISE(ABORT, 'travado'); END");
    struct Caso {
        const char* nome;
        std::string corpo;
        std::string resposta;
    };
    // The cases: an empty list answers an empty text; an item key with its document cancels only
    // the item; a document alone cancels the document and its items; a list that fails on a[2]
    // leaves a[1] unchanged too, so the list is applied as a whole.
    const std::vector<Caso> casos{
        {"lista vazia", "[]", ""},
        {"o item, não o documento",
         R"([{"autonum": )" + a[0] + R"(, "documento": )" + doc401 +
             R"(, "num_comanda": 401, "cod_fun_canc": 1}])",
         "777"},
        {"o documento e seus itens", R"([{"documento": )" + doc402 + "}]", "777"},
        {"para no segundo de três, sem mudar nada",
         R"([{"autonum": )" + a[1] + R"(}, {"autonum": )" + a[2] + R"(}, {"autonum": )" + a[3] + "}]",
         "Erro ao cancelar item " + a[2] + ": Erro ao executar comando! travado"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(Escrever(kPreAtend, "func_CancelarComanda", ordered_json::parse(c.corpo)), c.resposta)
            << c.nome;
    }
    // Cancelling sets both flags to T and stores COD_FUN_CANC, while tab 401's header stays open.
    EXPECT_EQ(Estado(a[0]), "T/T");
    EXPECT_EQ(Valor("select COD_FUN_CANC from CMD_ITEM where AUTONUM = " + a[0]), "1");
    EXPECT_EQ(Valor("select CHK_CANCELADO || '/' || CHK_BAIXA from CMD_NOTA where DOCUMENTO = " + doc401),
              "F/F");
    EXPECT_EQ(Valor("select CHK_CANCELADO || '/' || CHK_BAIXA from CMD_NOTA where DOCUMENTO = " + doc402),
              "T/T");
    EXPECT_EQ(Valor("select group_concat(CHK_CANCELADO, '') from CMD_ITEM where DOCUMENTO = " + doc402),
              "TT");
    EXPECT_EQ(Estado(a[1]), "F/F");
    EXPECT_EQ(Estado(a[2]), "F/F");
    EXPECT_EQ(Estado(a[3]), "F/F");

    // A blocked tab is the call's error.
    const auto r = Chamar(kPreAtend, "POST", "func_CancelarComanda", "M",
                          R"([{"autonum": )" + a[3] + R"(, "num_comanda": 113}])");
    // Naming blocked tab 113 alongside an item of 401 fails the whole call, and the item does not
    // change.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"A comanda 113 está bloqueada."})");
    EXPECT_EQ(Estado(a[3]), "F/F");
}

TEST_F(ComandasFimAFim, Baixar) {
    NovaComanda(501, 4);
    NovaComanda(502, 2);
    const auto a = Autonums(501);
    ASSERT_EQ(a.size(), 4U);
    const std::string doc501 = Documento(501);
    const std::string doc502 = Documento(502);
    // RAISE(IGNORE) skips the update with no SQL error. The expected reply shows that the call
    // still reports the item as not settled.
    Sql("CREATE TRIGGER ignora_baixa BEFORE UPDATE ON CMD_ITEM WHEN old.AUTONUM = " + a[2] +
        " BEGIN SELECT RAISE(IGNORE); END");
    struct Caso {
        const char* nome;
        std::string corpo;
        std::string resposta;
    };
    const std::vector<Caso> casos{
        {"lista vazia", "[]", ""},
        {"o item, não o documento", R"([{"autonum": )" + a[0] + R"(, "documento": )" + doc501 + "}]", "777"},
        {"o documento com a venda", R"([{"documento": )" + doc502 + R"(, "cod_vnd_nota": 778}])", "777"},
        {"para no segundo de três, sem mudar nada",
         R"([{"autonum": )" + a[1] + R"(}, {"autonum": )" + a[2] + R"(}, {"autonum": )" + a[3] + "}]",
         "Erro ao baixar item " + a[2] + ": O item " + a[2] + "não foi baixado."},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(Escrever(kPelto, "func_BaixarComanda", ordered_json::parse(c.corpo)), c.resposta) << c.nome;
    }
    // Settling an item sets CHK_BAIXA to T and leaves CHK_CANCELADO F. The document sent with a
    // sale stores 778 in CUPOM and settles both of its items.
    EXPECT_EQ(Estado(a[0]), "F/T");
    EXPECT_EQ(Valor("select CHK_BAIXA from CMD_NOTA where DOCUMENTO = " + doc501), "F");
    EXPECT_EQ(Valor("select CHK_BAIXA || '/' || CUPOM from CMD_NOTA where DOCUMENTO = " + doc502), "T/778");
    EXPECT_EQ(Valor("select group_concat(CHK_BAIXA, '') from CMD_ITEM where DOCUMENTO = " + doc502), "TT");
    EXPECT_EQ(Estado(a[1]), "F/F");
    EXPECT_EQ(Estado(a[2]), "F/F");
    EXPECT_EQ(Estado(a[3]), "F/F");
}

TEST_F(ComandasFimAFim, LeiturasELogin) {
    const ordered_json abertas = Ler(kPreAtend, "func_MostrarComandasAbertas",
                                     "M/" + net::PercentEncode("CMD_NOTA.NUM_COMANDA IN (101, 102, 103)"));
    // The dump compares the order and every field, including the null contacts and the HORA values
    // dated 01/01/1900.
    EXPECT_EQ(
        abertas.dump(),
        ordered_json::parse(
            R"([{"DOCUMENTO":"2","NUM_COMANDA":"102","DATA":"01/07/2024","MESA":"2","CONTATO":null,"CNPJ_CPF":null,
                       "HORA":"01/01/1900 19:45:00","QtdeItens":"1","Total":"14"},
                      {"DOCUMENTO":"1","NUM_COMANDA":"101","DATA":"01/07/2024","MESA":"1","CONTATO":"Ana","CNPJ_CPF":null,
                       "HORA":"01/01/1900 19:30:00","QtdeItens":"3","Total":"76.8"}])")
            .dump());
    // A refused condition: the empty array and a log line; nothing is run.
    EXPECT_EQ(Chamar(kPelto, "GET", "func_MostrarComandasAbertas",
                     "M/" + net::PercentEncode("1=1; drop table CMD_NOTA"))
                  .body,
              "[]");
    EXPECT_NE(loja_->Log().find("Erro ao retornar comandas abertas: filtro recusado"), std::string::npos);
    // Tab 101 still exists after the refused call.
    EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA = 101"), "1");

    // Three rows for document 1, as many as tab 101 has items.
    EXPECT_EQ(Ler(kPreAtend, "func_ConsultarComanda", "M/1/CMD_NOTA.MESA").size(), 3U);
    const ordered_json bloqueadas = Ler(kPreAtend, "func_MostrarComandasBloqueadas", "M");
    // Two blocked tabs; the second is 114.
    ASSERT_EQ(bloqueadas.size(), 2U);
    EXPECT_EQ(bloqueadas[0]["obs"], "Cartão extraviado");
    EXPECT_EQ(bloqueadas[1]["num_comanda"], "114");

    // Logs in by code and password or by bar code. A quote injected into the password gives an
    // empty array.
    const auto login = [](const Usuario& u, const std::string& banco, const char* corpo) {
        return Chamar(u, "POST", "func_LoginFunc", banco, corpo);
    };
    const ordered_json linhas =
        ordered_json::parse(login(kPelto, "M", R"({"cod_func": "1", "senha": "1234"})").body);
    ASSERT_EQ(linhas.size(), 1U);
    EXPECT_EQ(linhas[0]["nome"], "OPERADOR DEMO");
    EXPECT_EQ(ordered_json::parse(login(kPreAtend, "M", R"({"codigo_barras": "1"})").body).size(), 1U);
    EXPECT_EQ(login(kPreAtend, "M", R"({"cod_func": "1", "senha": "' or '1'='1"})").body, "[]");
    // No database: the envelope with a null result.
    EXPECT_EQ(login(kPreAtend, "NAO_EXISTE", R"({"cod_func": "1", "senha": "1234"})").body,
              R"({"result":[null]})");

    // Every client-app class publishes the login.
    for (const char* classe : {"TPreAtend", "TPelto", "TPeltoFood", "TPeltoCardapio", "TPeltoPreTouch",
                               "TGestorPedidosDelivery", "TPeltoKDS"}) {
        EXPECT_EQ(
            ordered_json::parse(login({classe, "admin", "admin"}, "M", R"({"codigo_barras": "1"})").body)
                .size(),
            1U)
            << classe;
    }

    // The pre-order touch app cannot open tabs.
    EXPECT_EQ(
        Chamar({"TPeltoPreTouch", "admin", "admin"}, "POST", "func_InserirComanda", "M", Comanda(601).dump())
            .status,
        404);
}

}  // namespace
}  // namespace vorn::testes
