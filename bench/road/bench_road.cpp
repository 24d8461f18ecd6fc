// Orders per second of the main road: a store app sends an order over HTTP, the server checks the
// employee, builds the NFC-e and stores it as a pending document (SQLite, 8 concurrent clients).
// Next to it, the same number of bare inserts of rows of the same size through the connection
// pool, with the same statement and transaction: the difference is what the road costs above
// the database write.
//
//   bench_road   (data root, registry store and databases go to a temporary folder)
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cart/Recepcao.h"
#include "cart/unDMCarrinhoPedidos_Server.h"
#include "connections/unDMConexao.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "facades/unFacadePelto.h"
#include "platform/db/Conexao.h"
#include "platform/net/HttpClient.h"
#include "server/unServerComandas.h"

namespace {

using namespace vorn;

// Each benchmark runs 8 threads × 250 iterations, that is 2000 orders or inserts per run.
constexpr int kClientes = 8;
constexpr int kPedidosPorCliente = 250;

// Reads in binary mode so the script text reaches the database byte for byte; a file that cannot
// be opened throws with its path.
std::string LerArquivo(const std::filesystem::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) throw std::runtime_error("não foi possível ler " + arquivo.string());
    std::ostringstream texto;
    texto << in.rdbuf();
    return texto.str();
}

// A store database, the process's connection module and a store container with TPelto on
// loopback.
class AmbienteRoad {
  public:
    AmbienteRoad() {
        std::string modelo = (std::filesystem::temp_directory_path() / "vorn-bench-road-XXXXXX").string();
        if (::mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp falhou");
        pasta_ = modelo;
        DefinirDiretorioAplicacao(pasta_.string() + "/");
        std::ofstream(pasta_ / "registry.ini")
            << "[SOFTWARE\\Vorn\\VornServer05]\ninstancia=" << pasta_.string()
            << "\nbanco=matriz\ndriver=SQLite\n";
        // Unlike the pool benchmark, the registry file is pointed at the file just written before
        // the database is built.
        DefinirArquivoRegistro((pasta_ / "registry.ini").string());
        CriarBanco();

        // The connection module is made global before the server is built, and the destructor
        // undoes these steps in reverse order.
        conexao_ = std::make_shared<TDMConexao>();
        DefinirConexao(conexao_);

        TOpcoesServidor opcoes;
        opcoes.Transporte.bindAddress = "127.0.0.1";
        // Port 0 picks a free port; the URL below is built from the port actually bound.
        opcoes.Transporte.port = 0;
        // Enviar logs in with the last two values of this entry as its Basic user and password.
        opcoes.UsuariosIniciais = {{"pelto", "caixa", "segredo"}};
        opcoes.TimerProprio = false;
        servidor_ = std::make_unique<TServerComandas>(std::move(opcoes));
        RegistrarPelto(*servidor_);
        servidor_->ServidorHTTP().Start();
        // cod_fun=12 in the query matches cod_fun in every order body sent by Enviar.
        url_ = "http://127.0.0.1:" + std::to_string(servidor_->ServidorHTTP().Port()) +
               "/datasnap/rest/TPelto/func_ReceberPedido/M/TOKEN-NFCE?cod_fun=12&senha=MTIzNA%3D%3D";

        // A warm-up order must come back as "777", the reply the HTTP benchmark counts as stored;
        // its stored XML then becomes xml_, so direct inserts write rows the same size as the
        // road's.
        if (Enviar("AQUECIMENTO") != "777")
            throw std::runtime_error("o pedido de aquecimento não foi gravado");
        auto slot = conexao_->CreateConexao("");
        conexao_->ConectaBanco_ConexTemp("M", slot);
        xml_ =
            conexao_->ConexaoTemp(slot)
                ->Consultar(
                    "select documento_xml_envio as x from NFE_DOCUMENTO_ELETRONICO where id = 'AQUECIMENTO'")
                .at(0, "x")
                .toText();
        conexao_->FreeConexao(slot, "");
    }

    ~AmbienteRoad() {
        // The server goes first, while the global connection module it may use is still set.
        servidor_.reset();
        DefinirConexao(nullptr);
        DefinirArquivoRegistro("");
        DefinirDiretorioAplicacao("");
        std::error_code erro;
        std::filesystem::remove_all(pasta_, erro);
    }

    // Sends one order; the reply text.
    std::string Enviar(const std::string& id) const {
        // Only pedido.id changes between calls; every order carries the same items, customer and
        // payments.
        nlohmann::ordered_json pedido = nlohmann::ordered_json::parse(R"({
          "pedido": {"cod_fun": "12", "total_itens": 37.00, "valor_desconto": 3.70},
          "cliente": {"codigo": "5", "cpf": "123.456.789-09", "nome": "Maria da Silva"},
          "itens": [{"codigo": "101", "quantidade": 2, "valor_unitario": 15.5, "valor_desconto": 1.00},
                    {"codigo": "202", "quantidade": 1, "valor_unitario": 6.0}],
          "forma_pag": [{"id_forma": 3, "valor_forma": 12.30}, {"id_forma": 1, "valor_forma": 25.00}]})");
        pedido["pedido"]["id"] = id;
        net::HttpRequest requisicao;
        requisicao.method = "POST";
        requisicao.url = url_;
        requisicao.basicAuth = net::BasicAuth{"caixa", "segredo"};
        requisicao.body = pedido.dump();
        const net::HttpResult resultado = net::Perform(requisicao);
        // A transport failure returns the error text, so the caller's unexpected-reply message
        // shows it.
        if (!resultado.ok()) return resultado.error;
        // Parsing without exceptions yields a discarded value for a body that is not JSON; that is
        // not an object, so the raw body is returned instead.
        const auto resposta = nlohmann::json::parse(resultado.response.body, nullptr, false);
        return resposta.is_object() && resposta.contains("result") ? resposta["result"][0].get<std::string>()
                                                                   : resultado.response.body;
    }

    // Inserts one pending row of the same size through the pool.
    bool InserirDireto(const std::string& id, const std::string& chave) const {
        // Each thread passes its own key, and the slot is freed under the same key after the
        // commit.
        const int slot = conexao_->CreateConexao(chave);
        if (slot < 0 || !conexao_->ConectaBanco_ConexTemp("M", slot)) return false;
        DocumentoPendente documento;
        documento.Modelo = 65;
        documento.Id = id;
        documento.DataEmissao = CodificarData(2024, 5, 10);
        documento.XML = xml_;
        documento.CodFun = 12;
        documento.CodCli = 5;
        documento.SeqCaixa = 3;
        const auto banco = conexao_->ConexaoTemp(slot)->Banco();
        const TComandoSQL comando = ComandoDocumentoPendente(documento, banco->engine());
        // The insert runs inside an explicit transaction committed before the slot is returned;
        // success means exactly one row changed.
        db::Transaction transacao(*banco);
        const auto linhas = banco->execute(comando.Texto, comando.Parametros);
        transacao.commit();
        conexao_->FreeConexao(slot, chave);
        return linhas == 1;
    }

  private:
    // The fixture runs on a plain connection inside its own block, so that connection's lifetime
    // ends before TConexaoBanco opens the same file and adds the cart tables, fields and
    // store-order rows.
    void CriarBanco() const {
        db::ConnectionParams parametros;
        parametros.server = pasta_.string();
        parametros.database = "matriz";
        parametros.driver = db::DriverId::SQLite;
        db::ConnectionOptions opcoes;
        opcoes.createIfMissing = true;
        {
            db::Conexao conexao;
            conexao.open(parametros, opcoes);
            conexao.executeBatch(LerArquivo(std::filesystem::path(VORN_FIXTURES) / "backoffice.sql"));
        }
        TConexaoBanco conexao("bench");
        conexao.DefinirTextoConexao(MontarTextoConexao(pasta_.string(), "matriz", "", "", "SQLite"));
        conexao.Conectar();
        ExecutarPassosEsquema(conexao, TDMCarrinhoPedidos::SQL_CreateTables());
        ExecutarPassosEsquema(conexao, TDMCarrinhoPedidos::SQL_CreateFields());
        conexao.ExecutarLote(LerArquivo(std::filesystem::path(VORN_FIXTURES) / "road/loja_pedidos.sql"));
    }

    std::filesystem::path pasta_;
    std::shared_ptr<TDMConexao> conexao_;
    std::unique_ptr<TServerComandas> servidor_;
    std::string url_;
    std::string xml_;
};

AmbienteRoad& Ambiente() {
    // A function-local static is built once even when eight threads call this together; the others
    // wait until construction ends.
    static AmbienteRoad ambiente;  // built once, before the first timed loop
    return ambiente;
}

// One counter shared by all threads and both benchmarks, so each HTTP- and POOL- id is used only
// once per process.
std::atomic<long> proximoId{0};

void BM_PedidoPorHTTP(benchmark::State& state) {
    const AmbienteRoad& ambiente = Ambiente();
    for (auto _ : state) {
        const std::string resposta = ambiente.Enviar("HTTP-" + std::to_string(proximoId++));
        if (resposta != "777") {
            state.SkipWithError(("resposta inesperada: " + resposta).c_str());
            break;
        }
    }
    // Items processed per thread let the library report orders per second next to the time.
    state.SetItemsProcessed(state.iterations());
}

void BM_InsercaoDiretaPeloPool(benchmark::State& state) {
    const AmbienteRoad& ambiente = Ambiente();
    // thread_index gives each of the 8 threads its own pool key, e.g. "bench/0" to "bench/7".
    const std::string chave = "bench/" + std::to_string(state.thread_index());
    for (auto _ : state) {
        if (!ambiente.InserirDireto("POOL-" + std::to_string(proximoId++), chave)) {
            state.SkipWithError("inserção recusada");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Fixed iteration counts give both benchmarks the same 2000 rows; real time is measured because
// the threads mostly wait on sockets and disk.
BENCHMARK(BM_PedidoPorHTTP)->Threads(kClientes)->Iterations(kPedidosPorCliente)->UseRealTime();
BENCHMARK(BM_InsercaoDiretaPeloPool)->Threads(kClientes)->Iterations(kPedidosPorCliente)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
