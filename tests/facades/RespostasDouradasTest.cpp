// The replies of every row of the seven client-app classes, status and body byte for byte, against
// the golden files tests/fixtures/golden/<class>.txt. Each row is called on a fresh copy of the store
// with its canonical request; a write also with a body its worker does not expect, on a database that
// refuses every write, and without a database; a read also without a database; a row with a
// permission column also without credentials. So the error texts, the success replies and the reply
// forms cannot change unnoticed.
//
// Normalised, because they change from run to run: the port of the closed web-service address
// ("127.0.0.1:<porta>", "port <porta>") and the dates of yesterday, today and tomorrow ("<ontem>", "<hoje>",
// "<amanha>") and the times of those days ("<hora>"). VORN_REGRAVAR_DOURADAS=1 writes the files from the
// replies instead of comparing.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "facades/LinhasHttpServidor.h"

namespace vorn::testes {
namespace {

class RespostasDouradas : public LinhasHttp {
  protected:
    // One call, written as it goes on the wire, with its reply.
    std::string Caso(const std::string& rotulo, const TClasse& c, const TLinha& l, const std::string& usuario,
                     const std::string& caminho, const std::string& corpo) const {
        const auto r = ChamarComo(usuario, c, l, caminho, corpo);
        std::string texto =
            "== " + l.Nome + " | " + rotulo + "\n" + (corpo.empty() ? "GET " : "POST ") + caminho + "\n";
        if (!corpo.empty()) texto += corpo + "\n";
        return texto + "-> " + std::to_string(r.status) + " " + r.body + "\n";
    }

    // Every case of one row, each on a fresh copy of the store.
    std::string Casos(const TClasse& c, const TLinha& l) {
        Restaurar();
        if (l.Forma == TFormaEsperada::Reset) return Caso("ok", c, l, "admin", "", "");
        const TPedido& p = PedidoDe(c, l);
        const std::string junta = p.Caminho.find('?') == std::string::npos ? "?" : "&";
        const std::string caminho = l.Permissao.empty() ? p.Caminho : p.Caminho + junta + kAna;
        std::string texto = Caso("ok", c, l, c.Papel, caminho, p.Corpo);
        if (!l.Permissao.empty()) {
            Restaurar();
            texto += Caso("sem credenciais", c, l, c.Papel, p.Caminho, p.Corpo);
        }
        if (Escrita(l.Forma)) {
            if (!p.Corpo.empty()) {
                Restaurar();
                const std::string estranho =
                    p.Corpo[0] == '[' ? R"([{"NAO_EXISTE":"1"}])" : R"({"NAO_EXISTE":"1"})";
                texto += Caso("corpo estranho", c, l, c.Papel, caminho, estranho);
            }
            Restaurar();
            RecusarGravacoes();
            texto += Caso("gravacao recusada", c, l, c.Papel, caminho, p.Corpo);
        }
        if (p.Caminho.rfind("M", 0) == 0 && l.Forma != TFormaEsperada::ModuloImpressao) {
            Restaurar();
            texto += Caso("sem banco", c, l, c.Papel, "nao_existe" + caminho.substr(1), p.Corpo);
        }
        return texto;
    }
};

// What changes from run to run.
std::string Normalizar(std::string texto) {
    texto = std::regex_replace(texto, std::regex(R"(127\.0\.0\.1:[0-9]+)"), "127.0.0.1:<porta>");
    texto = std::regex_replace(texto, std::regex(R"(port [0-9]+)"), "port <porta>");
    // Yesterday, today and tomorrow: the fixtures date rows relative to now.
    const std::time_t agora = std::time(nullptr);
    for (const auto& [desvio, nome] : {std::pair{-1, "<ontem>"}, {0, "<hoje>"}, {1, "<amanha>"}}) {
        const std::time_t momento = agora + desvio * 24 * 60 * 60;
        std::tm dia{};
        localtime_r(&momento, &dia);
        for (const char* formato : {"%Y-%m-%d", "%d/%m/%Y", "%Y%m%d"}) {
            char data[16];
            std::strftime(data, sizeof data, formato, &dia);
            texto = std::regex_replace(texto, std::regex(data), nome);
        }
    }
    return std::regex_replace(
        texto, std::regex(R"(<(ontem|hoje|amanha)>([ T])[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?)"),
        "<$1>$2<hora>");
}

TEST_P(RespostasDouradas, IguaisAosArquivos) {
    const TClasse& c = GetParam();
    std::string obtido;
    for (const TLinha& l : c.Linhas) obtido += Casos(c, l);
    obtido = Normalizar(obtido);

    const auto arquivo = std::filesystem::path(VORN_FIXTURES) / "golden" / (c.Nome + ".txt");
    if (const char* regravar = std::getenv("VORN_REGRAVAR_DOURADAS");
        regravar && std::string(regravar) == "1") {
        std::filesystem::create_directories(arquivo.parent_path());
        std::ofstream(arquivo, std::ios::binary) << obtido;
        GTEST_SKIP() << "rewritten: " << arquivo;
    }
    ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;
    const std::string esperado = LerArquivoTexto(arquivo);
    if (obtido == esperado) return;
    // The first case that differs, whole.
    std::istringstream a(esperado), b(obtido);
    std::string la, lb, caso;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) {
        if (la.rfind("== ", 0) == 0) caso = la;
    }
    ADD_FAILURE() << arquivo.filename() << " differs in " << caso << "\nexpected: " << la
                  << "\nobtained: " << lb;
}

INSTANTIATE_TEST_SUITE_P(Classes, RespostasDouradas, ::testing::ValuesIn(Classes()),
                         [](const ::testing::TestParamInfo<TClasse>& info) { return info.param.Nome; });

}  // namespace
}  // namespace vorn::testes
