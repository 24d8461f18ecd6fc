// The temporary connection pool on SQLite.
//
//   bench_pool   (data root, registry store and database files go to a temporary folder)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "connections/unPadraoConexao.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/db/Conexao.h"

namespace {

using namespace vorn;

// A data root with a registry store naming an SQLite central database in the same folder.
class TAmbienteBench {
  public:
    TAmbienteBench() {
        // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder,
        // so each benchmark gets a fresh, empty data root; a failure throws before any global
        // setting is changed.
        std::string modelo = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX").string();
        if (::mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp falhou");
        pasta_ = modelo;
        DefinirDiretorioAplicacao(pasta_.string() + "/");
        // An empty registry file name is set here and again in the destructor, so the global
        // settings left behind after a benchmark do not point at a removed folder.
        DefinirArquivoRegistro("");
        // The registry section names the same folder, database name and SQLite driver as the
        // parameters built below, so the store looked up through it is the file created here.
        std::ofstream(pasta_ / "registry.ini")
            << "[SOFTWARE\\Vorn\\VornServer05]\ninstancia=" << pasta_.string()
            << "\nbanco=BancoTarkoMatriz\ndriver=SQLite\n";
        db::ConnectionParams parametros;
        parametros.server = pasta_.string();
        parametros.database = "BancoTarkoMatriz";
        parametros.driver = db::DriverId::SQLite;
        db::ConnectionOptions opcoes;
        // The folder is empty at this point, so the database file exists only because open is
        // allowed to create it.
        opcoes.createIfMissing = true;
        db::Conexao conexao;
        conexao.open(parametros, opcoes);
        // VORN_FIXTURES is a path given at build time; the whole schema script is read into one
        // string and run as a single batch.
        std::ifstream fixture(std::string(VORN_FIXTURES) + "/backoffice.sql");
        std::ostringstream texto;
        texto << fixture.rdbuf();
        conexao.executeBatch(texto.str());
        // Product 1 is the row that both select benchmarks look up with :cod bound to 1.
        conexao.executeBatch("INSERT INTO PRODUTO (COD_PROD, DESCRICAO, VLR_PRECO) VALUES (1, 'Café', 5.5)");
    }
    // Globals are reset before the folder goes, and the error_code overload of remove_all keeps a
    // failed removal from throwing out of the destructor.
    ~TAmbienteBench() {
        DefinirArquivoRegistro("");
        DefinirDiretorioAplicacao("");
        std::error_code erro;
        std::filesystem::remove_all(pasta_, erro);
    }

  private:
    std::filesystem::path pasta_;
};

// One untimed take, connect and free runs first, so a setup failure skips the benchmark and the
// first connection's cost is not part of the timed loop.
void BM_TomarELiberarSlotComChave(benchmark::State& state) {
    TAmbienteBench ambiente;
    TConexaoPadrao modulo;
    const std::string chave = "10.0.0.5/M";
    int id = modulo.CreateConexao(chave);
    if (id < 0 || !modulo.ConectaBanco_ConexTemp("M", id)) {
        state.SkipWithError("sem conexão");
        return;
    }
    modulo.FreeConexao(id, chave);
    // Each iteration takes a slot under the same key, connects it to store "M" and hands it back
    // with that key, so the time covers one full pool round trip.
    for (auto _ : state) {
        id = modulo.CreateConexao(chave);
        const bool conectado = modulo.ConectaBanco_ConexTemp("M", id);
        benchmark::DoNotOptimize(conectado);
        modulo.FreeConexao(id, chave);
    }
}
BENCHMARK(BM_TomarELiberarSlotComChave);

void BM_SelectDeUmaLinhaPeloPool(benchmark::State& state) {
    TAmbienteBench ambiente;
    TConexaoPadrao modulo;
    const std::string chave = "10.0.0.5/M";
    const TComandoSQL consulta{
        "select COD_PROD as cod, DESCRICAO as descricao, VLR_PRECO as preco from PRODUTO "
        "where COD_PROD = :cod",
        {{"cod", 1}}};
    // Each iteration pays for taking and connecting a slot as well as the query, not the query
    // alone.
    for (auto _ : state) {
        const int id = modulo.CreateConexao(chave);
        if (id < 0 || !modulo.ConectaBanco_ConexTemp("M", id)) {
            state.SkipWithError("sem conexão");
            // SkipWithError only marks the run; break is what leaves the timed loop.
            break;
        }
        // The rows go to DoNotOptimize so the compiler cannot drop the query as unused work.
        auto linhas = modulo.GerarJSONTable(consulta, true, *modulo.ConexaoTemp(id));
        benchmark::DoNotOptimize(linhas);
        modulo.FreeConexao(id, chave);
    }
}
BENCHMARK(BM_SelectDeUmaLinhaPeloPool);

// Differs from the keyed benchmark in two ways, an empty pool key and a single selected column, so
// the gap between the two results mixes both effects.
void BM_SelectDeUmaLinhaSemChave(benchmark::State& state) {
    TAmbienteBench ambiente;
    TConexaoPadrao modulo;
    const TComandoSQL consulta{"select COD_PROD as cod from PRODUTO where COD_PROD = :cod", {{"cod", 1}}};
    for (auto _ : state) {
        const int id = modulo.CreateConexao("");
        if (id < 0 || !modulo.ConectaBanco_ConexTemp("M", id)) {
            state.SkipWithError("sem conexão");
            break;
        }
        auto linhas = modulo.GerarJSONTable(consulta, true, *modulo.ConexaoTemp(id));
        benchmark::DoNotOptimize(linhas);
        modulo.FreeConexao(id, "");
    }
}
BENCHMARK(BM_SelectDeUmaLinhaSemChave);

}  // namespace
