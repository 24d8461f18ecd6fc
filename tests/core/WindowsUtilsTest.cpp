/*
 * Checks the process and folder helpers: the application name of a path, version and machine
 * facts, the data root that overrides the executable folder, directory and text-file writing, and
 * an ini file read as a registry. The data root and registry file are process-wide settings, so
 * PastasUtils clears both before and after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Version.h"
#include "core/unWindowsUtils.h"
#include "support/PastaTemporaria.h"

namespace vorn {
namespace {

using testes::PastaTemporaria;

TEST(ProcessoUtils, ApplicationNameOfAPath) {
    // The name is the last path part minus its last extension, with either separator; "a.b.c"
    // keeps "a.b".
    EXPECT_EQ(NomeAplicacaoDe("C:\\Vorn\\VornServer05.exe"), "VornServer05");
    EXPECT_EQ(NomeAplicacaoDe("/opt/vorn/vornserver05"), "vornserver05");
    EXPECT_EQ(NomeAplicacaoDe("/opt/vorn/a.b.c"), "a.b");
}

TEST(ProcessoUtils, VersionAndMachineFacts) {
    // The file version is the four version numbers joined with no separator.
    const std::string esperado = std::to_string(VORN_VERSION_MAJOR) + std::to_string(VORN_VERSION_MINOR) +
                                 std::to_string(VORN_VERSION_PATCH) + std::to_string(VORN_VERSION_TWEAK);
    EXPECT_EQ(RetornaVersaoArquivo(), esperado);
    EXPECT_EQ(RetornaVersaoTexto(), VORN_VERSION_STRING);
    EXPECT_FALSE(RetornaNomeComputador().empty());
    EXPECT_EQ(RetornaNomeAplicacao(), "core_tests");
    const uint64_t bytes = RetornaMemoriaProcesso("B");
    EXPECT_GT(bytes, 1024u * 1024u);
    // The unit argument scales bytes to kb or MB; the wide tolerance allows for memory changing
    // between calls.
    EXPECT_NEAR(static_cast<double>(RetornaMemoriaProcesso("kb")), static_cast<double>(bytes) / 1024, 4096);
    EXPECT_LE(RetornaMemoriaProcesso("MB"), bytes / (1024 * 1024) + 1);
    LiberarMemoria();
#if defined(__x86_64__) || defined(__i386__)
    // The device token is checked for 16 characters on x86 builds only.
    EXPECT_EQ(RetornaTokenDispositivo().size(), 16u);
#endif
}

class PastasUtils : public ::testing::Test {
  protected:
    void SetUp() override {
        DefinirDiretorioAplicacao("");
        DefinirArquivoRegistro("");
    }
    void TearDown() override {
        DefinirDiretorioAplicacao("");
        DefinirArquivoRegistro("");
    }
    PastaTemporaria pasta;
};

TEST_F(PastasUtils, DataRootOverrideAndDefault) {
    // Without an override the data root is the executable folder ending in "/"; a root given
    // without the final "/" gets one.
    EXPECT_EQ(RetornaDiretorioAplicacao(), RetornaDiretorioExecutavel());
    EXPECT_EQ(RetornaDiretorioAplicacao().back(), '/');
    DefinirDiretorioAplicacao(pasta.Caminho().string());  // without the final "/"
    EXPECT_EQ(RetornaDiretorioAplicacao(), pasta.Texto());
    DefinirDiretorioAplicacao("");
    EXPECT_EQ(RetornaDiretorioAplicacao(), RetornaDiretorioExecutavel());
}

TEST_F(PastasUtils, CriarDiretorioAndTextFile) {
    const std::string funda = pasta.Texto() + "a/b/c";
    EXPECT_TRUE(CriarDiretorio(funda));
    EXPECT_TRUE(std::filesystem::is_directory(funda));
    // An existing directory counts as success, while a file in the path makes creation fail.
    EXPECT_TRUE(CriarDiretorio(funda));  // already there
    pasta.Escrever("arquivo", "x");
    EXPECT_FALSE(CriarDiretorio(pasta.Texto() + "arquivo/sub"));  // a file is in the way

    DefinirDiretorioAplicacao(pasta.Texto());
    // Relative names resolve against the data root and each call appends the text and a newline;
    // an absolute path is used as given, and a missing folder throws rather than being created.
    GravarArquivoTexto("saida.txt", "linha 1");
    GravarArquivoTexto("saida.txt", "linha 2");
    EXPECT_EQ(PastaTemporaria::Ler(pasta.Caminho() / "saida.txt"), "linha 1\nlinha 2\n");
    GravarArquivoTexto(pasta.Texto() + "a/b/outro.txt", "z");
    EXPECT_EQ(PastaTemporaria::Ler(pasta.Caminho() / "a/b/outro.txt"), "z\n");
    EXPECT_THROW(GravarArquivoTexto(pasta.Texto() + "nao/existe/x.txt", "z"), std::runtime_error);
}

TEST_F(PastasUtils, RegistryReadsStoreInDataRoot) {
    DefinirDiretorioAplicacao(pasta.Texto());
    // Registry reads use registry.ini in the data root with the key path as section; a missing
    // file or key gives empty text, and DefinirArquivoRegistro points reads at another file.
    EXPECT_EQ(LerRegistro("SOFTWARE\\Vorn\\VornServer05", "Banco"), "");
    pasta.Escrever("registry.ini", "[SOFTWARE\\Vorn\\VornServer05]\nBanco=bo_loja\n");
    EXPECT_EQ(LerRegistro("SOFTWARE\\Vorn\\VornServer05", "Banco"), "bo_loja");
    EXPECT_EQ(LerRegistro("SOFTWARE\\Vorn\\VornServer05", "Outro"), "");
    pasta.Escrever("outro/reg.ini", "[SOFTWARE\\Vorn\\VornServer05]\nBanco=segundo\n");
    DefinirArquivoRegistro(pasta.Texto() + "outro/reg.ini");
    EXPECT_EQ(LerRegistro("SOFTWARE\\Vorn\\VornServer05", "Banco"), "segundo");
}

}  // namespace
}  // namespace vorn
