// The server's memory while several apps read the largest catalogue of category pictures at once:
// each read reserves its reply's memory before it reads the pictures, so the reads take turns and
// the process stays well below what all the pictures at once would take.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

// Peak resident memory of a process, in kilobytes (0 when unknown).
long PicoMemoriaKB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string linha;
    while (std::getline(status, linha)) {
        if (linha.rfind("VmHWM:", 0) == 0) return std::stol(linha.substr(6));
    }
    return 0;
}

// The default limits: pictures up to 1 MB, 128 MB for the replies in flight, and a read reserves
// five times each picture's limit: 25 full pictures are the most one read can answer.
constexpr int kImagens = 25;
constexpr int kLeitores = 6;

TEST(CatalogoMemoria, SeisLeiturasDoMaiorCatalogoFicamAbaixoDe256MB) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the resident memory is mostly its shadow and quarantine, and each
    // 25 MB reply takes long enough at -O0 that the six turns outlast the apps' patience: the
    // plain build measures this.
    GTEST_SKIP() << "resident memory is not ours to measure under AddressSanitizer";
#endif
    LojaDemo loja;
    ASSERT_TRUE(loja.Iniciar()) << loja.Falha();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (loja.Valor("select count(*) from sqlite_master where name = 'PRODUTO_CATEGORIA'") != "1" &&
           std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    loja.Sql(
        "DELETE FROM PRODUTO_CATEGORIA; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " +
        std::to_string(kImagens) +
        ") INSERT INTO PRODUTO_CATEGORIA (COD_CATEGORIA, "
        "DESCRICAO, ORDEM, CHK_ATIVO, IMAGEM) SELECT i, 'C' || i, i, 'T', randomblob(1048576) FROM n");
    const std::string caminho = "TPelto/func_GetCategorias/M/";

    // Each app tries again while the server answers busy (or is too slow for its time-out), as
    // the apps do; the count of rows is the count of category codes in the reply.
    const auto lerAteConseguir = [&] {
        const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        while (true) {
            const auto r = loja.Chamar("GET", caminho);
            if (r.status == 200 || std::chrono::steady_clock::now() > ate) {
                std::size_t linhas = 0;
                for (auto at = r.body.find("\"COD_CATEGORIA\""); at != std::string::npos;
                     at = r.body.find("\"COD_CATEGORIA\"", at + 1)) {
                    ++linhas;
                }
                return std::make_pair(r.status, linhas);
            }
        }
    };
    std::vector<std::future<std::pair<int, std::size_t>>> leituras;
    for (int i = 0; i < kLeitores; ++i) leituras.push_back(std::async(std::launch::async, lerAteConseguir));
    for (auto& leitura : leituras) {
        const auto [status, linhas] = leitura.get();
        EXPECT_EQ(status, 200);
        EXPECT_EQ(linhas, static_cast<std::size_t>(kImagens));
    }
    const long pico = PicoMemoriaKB(loja.Servidor().Pid());
    EXPECT_GT(pico, 0);
    EXPECT_LT(pico, 256 * 1024) << "peak resident memory " << pico / 1024 << " MB";

    // One more full picture makes a reply the budget cannot hold: refused, not built.
    loja.Sql("INSERT INTO PRODUTO_CATEGORIA (COD_CATEGORIA, DESCRICAO, ORDEM, CHK_ATIVO, IMAGEM) VALUES (" +
             std::to_string(kImagens + 1) + ", 'X', 99, 'T', randomblob(1048576))");
    EXPECT_EQ(loja.Chamar("GET", caminho).status, 413);
    EXPECT_EQ(loja.Chamar("GET", "TFacadePadrao/EchoString/ONLINE", "", "admin", "admin").body,
              R"({"result":["ONLINE"]})");
}

}  // namespace
}  // namespace vorn::testes
