/*
 * Checks the ini reader and the registry store built on it. Text goes straight to IniFile::Parse,
 * or is written into a PastaTemporaria folder for Load and RegistryStore. The tests cover how
 * sections and keys are found regardless of case, and what the parse records about lines and bytes
 * it could not take. They also cover how a missing or single-byte encoded file loads, and how
 * RegistryStore maps a backslash key path onto ini sections and refuses files it cannot or should
 * not read. Most tests walk a table of cases, so a failing row names itself in the message.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/IniFile.h"
#include "platform/sys/RegistryStore.h"
#include "support/PastaTemporaria.h"

namespace vorn::sys {
namespace {

using PastaTemp = testes::PastaTemporaria;

// The table shows the lookup rules. Section and key names match without regard to case, and keys
// and values lose surrounding spaces while quotes keep the spaces inside them. The first of
// duplicate keys wins even against a later block of the same section, a value may hold further '='
// signs, and a repeated section still adds its new keys.
TEST(IniFile, LookupRules) {
    // The leading bytes and the ';' and '#' lines must not hide the section or its keys, and LF
    // and CR LF endings are mixed on purpose.
    const auto ini = IniFile::Parse(
        "\xEF\xBB\xBF; comment\n"
        "[Config]\r\n"
        "  ConexaoIP = sim  \r\n"
        "Vorn_URL=\r\n"
        "Quoted=\"  a b \"\n"
        "dup=first\n"
        "dup=second\n"
        "# other comment\n"
        "noequals\n"
        "Url=http://x/?a=b\n"
        "[DUNMARIS]\n"
        "Ativo=SIM\n"
        "[config]\n"
        "Late=yes\n"
        "dup=third\n");
    struct Caso {
        const char* secao;
        const char* chave;
        std::optional<std::string> esperado;
    };
    // A key from another section, an unknown section and a line without '=' all give nullopt,
    // never an empty string. A key with nothing after '=' is present and gives "".
    const Caso casos[] = {
        {"CONFIG", "conexaoip", "sim"},     {"config", "Vorn_URL", ""},
        {"Config", "Quoted", "  a b "},     {"CONFIG", "dup", "first"},
        {"CONFIG", "Url", "http://x/?a=b"}, {"CONFIG", "Late", "yes"},  // second block of the same section
        {"dunmaris", "ATIVO", "SIM"},       {"CONFIG", "Ativo", std::nullopt},
        {"OUTRA", "Ativo", std::nullopt},   {"CONFIG", "noequals", std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ini.Read(c.secao, c.chave), c.esperado) << c.secao << "/" << c.chave;
    }
    EXPECT_TRUE(ini.HasSection("dunmaris"));
}

// A missing file gives no value rather than an empty IniFile. The written file holds a single byte
// for the accented letter, and it must read back as the UTF-8 string in the expectation.
TEST(IniFile, LoadMissingAndCp1252File) {
    const PastaTemp pasta;
    EXPECT_FALSE(IniFile::Load(pasta.Caminho() / "nao_existe.ini", 1024).has_value());
    const auto arquivo = pasta.Escrever("w.ini", "[A]\r\nNome=Jo\xE3o\r\n");
    const auto ini = IniFile::Load(arquivo, 1024);
    ASSERT_TRUE(ini.has_value());
    EXPECT_EQ(ini->Read("a", "nome"), "João");
}

// What the parse could not take is kept for the reader that says it: lines that are no section and
// no pair, and a text that is no text.
TEST(IniFile, WhatCouldNotBeRead) {
    // ignoradas lists 1-based line numbers that were neither a section nor a pair. linhaBinaria is
    // the 1-based line of the first rejected byte, or 0 when there is none.
    struct Caso {
        const char* nome;
        std::string texto;
        IniFile::Content tipo;
        std::vector<int> ignoradas;
        int linhaBinaria;
        bool secoes;
    };
    const Caso casos[] = {
        {"bom", "; c\n[A]\nx=1\n\n# c\n", IniFile::Content::Text, {}, 0, true},
        {"vazio", "", IniFile::Content::Text, {}, 0, false},
        {"par fora de seção, linha sem '=', seção sem ']', nome vazio",
         "x=1\n[A]\nsem igual\n[B\n=valor\ny=2\n",
         IniFile::Content::Text,
         {1, 3, 4, 5},
         0,
         true},
        {"UTF-16", std::string("\xFF\xFE[\0A\0]\0", 8), IniFile::Content::Utf16, {}, 0, false},
        {"bytes de controle",
         std::string("[A]\nx=1\ny=\x01\x02\n", 12),
         IniFile::Content::Binary,
         {},
         3,
         false},
        {"NUL", std::string("[A]\0", 4), IniFile::Content::Binary, {}, 1, false},
        {"Ctrl-Z no fim", "[A]\r\nx=1\r\n\x1A", IniFile::Content::Text, {}, 0, true},
        {"quebra de página", "[A]\n\f\nx=1\n", IniFile::Content::Text, {2}, 0, true},
    };
    for (const auto& c : casos) {
        const IniFile ini = IniFile::Parse(c.texto);
        EXPECT_EQ(ini.Kind(), c.tipo) << c.nome;
        EXPECT_EQ(ini.IgnoredLines(), c.ignoradas) << c.nome;
        EXPECT_EQ(ini.FirstBinaryLine(), c.linhaBinaria) << c.nome;
        EXPECT_EQ(ini.HasSections(), c.secoes) << c.nome;
    }
    // A file ending in Ctrl-Z still yields its pairs normally.
    EXPECT_EQ(IniFile::Parse("[A]\r\nx=1\r\n\x1A").Read("A", "x"), "1");
}

// Key paths match section names ignoring case and outer backslashes, with '/' accepted like '\\'.
// Value names ignore case and backslashes inside values stay literal. A parent path of an existing
// section sees none of its values.
TEST(RegistryStore, KeyPathsAndNames) {
    const PastaTemp pasta;
    const auto arquivo = pasta.Escrever("registry.ini",
                                        "[SOFTWARE\\Vorn\\VornServer05]\n"
                                        "Banco=bo_loja\n"
                                        "Servidor=srv\\sql\n"
                                        "[SOFTWARE\\Vorn\\Outro]\n"
                                        "Banco=outro\n");
    const RegistryStore store(arquivo);
    struct Caso {
        const char* chave;
        const char* nome;
        std::optional<std::string> esperado;
    };
    const Caso casos[] = {
        {"SOFTWARE\\Vorn\\VornServer05", "Banco", "bo_loja"},
        {"\\software\\vorn\\vornserver05\\", "BANCO", "bo_loja"},
        {"SOFTWARE/Vorn/VornServer05", "Servidor", "srv\\sql"},
        {"SOFTWARE\\Vorn\\Outro", "Banco", "outro"},
        {"SOFTWARE\\Vorn", "Banco", std::nullopt},
        {"SOFTWARE\\Vorn\\VornServer05", "Senha", std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(store.ReadString(c.chave, c.nome), c.esperado) << c.chave << "/" << c.nome;
    }
    // A store on a file that does not exist simply reads nothing, unlike the unreadable cases in
    // the next test, which throw.
    EXPECT_FALSE(
        RegistryStore(pasta.Caminho() / "none.ini").ReadString("SOFTWARE\\Vorn\\VornServer05", "Banco"));
}

TEST(RegistryStore, UnreadableFileRaises) {
    const PastaTemp pasta;
    // A folder where the file should be cannot be read as one.
    std::filesystem::create_directory(pasta.Caminho() / "registry.ini");
    EXPECT_THROW(RegistryStore(pasta.Caminho() / "registry.ini").ReadString("K", "A"), std::runtime_error);
    // The superuser bypasses permission bits, so the no-permission case runs only for other users.
    if (geteuid() != 0) {
        const auto arquivo = pasta.Escrever("r2.ini", "[K]\nA=1\n");
        std::filesystem::permissions(arquivo, std::filesystem::perms::none);
        EXPECT_THROW(RegistryStore(arquivo).ReadString("K", "A"), std::runtime_error);
    }
}

// The registry file is read as the ini is: a FIFO, a device or a file past its limit is refused at
// once, naming the path and the reason, instead of a start that waits or grows without end.
TEST(RegistryStore, AFileThatIsNoRegularOneOrTooLargeIsRefusedAtOnce) {
    const PastaTemp pasta;
    const std::string fifo = (pasta.Caminho() / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO read-write and non-blocking holds a writer end without waiting for a
    // reader, so anything that opened it for reading would wait for data instead of seeing end of
    // file.
    const int escritor = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a writer that never closes
    ASSERT_GE(escritor, 0);
    const std::string cabecalho = "[K]\nA=1\n";
    // limite is exactly kMaxBytes long (header plus newline padding) and acima is one byte longer.
    // The expected 1025 KB against a 1024 KB limit means a partial kilobyte is counted as a whole
    // one.
    const auto limite = pasta.Escrever(
        "limite.ini", cabecalho + std::string(RegistryStore::kMaxBytes - cabecalho.size(), '\n'));
    const auto acima = pasta.Escrever(
        "acima.ini", cabecalho + std::string(RegistryStore::kMaxBytes - cabecalho.size() + 1, '\n'));
    struct Caso {
        std::string arquivo;
        std::string recusa;  // "" when it is read
    };
    const Caso casos[] = {
        {"/dev/zero",
         "Arquivo de configuração /dev/zero não é um arquivo comum: é um dispositivo de caracteres."},
        {fifo, "Arquivo de configuração " + fifo + " não é um arquivo comum: é um FIFO (pipe nomeado)."},
        {acima.string(), "Arquivo de configuração " + acima.string() + " tem 1025 KB; o limite é 1024 KB."},
        {limite.string(), ""},
    };
    for (const auto& c : casos) {
        // Each row must finish in under a second, which a read blocking on the FIFO or streaming
        // /dev/zero would not.
        const auto inicio = std::chrono::steady_clock::now();
        std::string recusa;
        try {
            // A row with an empty refusal must read A=1 without throwing. A refused row throws
            // before the comparison, so only its message is checked.
            EXPECT_EQ(RegistryStore(c.arquivo).ReadString("K", "A"), "1") << c.arquivo;
        } catch (const std::runtime_error& e) {
            recusa = e.what();
        }
        EXPECT_EQ(recusa, c.recusa) << c.arquivo;
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(1)) << c.arquivo;
    }
    ::close(escritor);
}

}  // namespace
}  // namespace vorn::sys
