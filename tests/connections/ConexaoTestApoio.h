// Test support of the connection module: a temporary data root with its registry store and day
// log (support/AmbienteDados.h), SQLite databases made from the back-office fixtures, and a
// connection double.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "connections/unDMConexao.h"
#include "connections/unPadraoConexao.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/db/Conexao.h"
#include "platform/sys/DataHora.h"
#include "support/AmbienteDados.h"

namespace vorn::teste {

inline std::string Fixture(const std::string& nome) {
    return LerArquivo(std::filesystem::path(VORN_FIXTURES) / nome);
}

// Creates <pasta>/<banco>.db and runs the given SQL texts in it.
inline void CriarBanco(const std::filesystem::path& pasta, const std::string& banco,
                       const std::vector<std::string>& textos) {
    std::filesystem::create_directories(pasta);
    db::ConnectionParams parametros;
    parametros.server = pasta.string();
    parametros.database = banco;
    parametros.driver = db::DriverId::SQLite;
    db::ConnectionOptions opcoes;
    opcoes.createIfMissing = true;
    db::Conexao conexao;
    conexao.open(parametros, opcoes);
    for (const auto& texto : textos) {
        conexao.executeBatch(texto);
    }
}

// A data root with a registry store, a day log and the back-office databases for one test; the
// process settings go back to their defaults at the end.
class TAmbiente : public TAmbienteDados {
  public:
    TAmbiente() : bancos_(Raiz() / "bancos") {
        std::filesystem::create_directories(bancos_);
        AlterarConfig([&](TConfiguracao& c) {
            c.Config.Instancia = bancos_.string();
            c.UsuarioBanco = "servico";
            c.SenhaBanco = "SenhaSecreta42";
        });
    }

    const std::filesystem::path& Bancos() const { return bancos_; }
    std::string PastaBancos() const { return bancos_.string(); }
    // The connection text of a database of this folder (without account), the central one unless
    // another is named.
    std::string TextoConexao(const std::string& banco = "BancoTarkoMatriz") const {
        return MontarTextoConexao(PastaBancos(), banco, "", "", "SQLite");
    }

    // Writes the registry store (sections by key path, "name=value" lines).
    void Registro(const std::string& texto) const {
        std::ofstream saida(Dados() / "registry.ini", std::ios::trunc);
        saida << texto;
    }

    // The usual registry of the embedded run: every database in the banks folder.
    void RegistroPadrao() const {
        Registro(
            "[SOFTWARE\\Vorn\\VornServer05]\n"
            "instancia=" +
            PastaBancos() +
            "\n"
            "banco=BancoTarkoMatriz\n"
            "instancia_terminal=" +
            PastaBancos() +
            "\n"
            "banco_terminal=BancoTerminal\n"
            "banco_aux=BancoAux\n"
            "instancia_caixa=" +
            PastaBancos() +
            "\n"
            "banco_caixa=BancoCaixa\n"
            "driver=SQLite\n");
    }

    // The central, terminal, auxiliary and cash-register databases and the stores list (copies of
    // files made once per test program).
    void BancosPadrao() const {
        for (const auto& arquivo : std::filesystem::directory_iterator(ModeloBancos())) {
            if (arquivo.path().extension() == ".db") {
                std::filesystem::copy_file(arquivo.path(), bancos_ / arquivo.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
    }

    // The databases and the registry above, with the printing and tab schema that the service's
    // start adds to the central and terminal databases.
    void BancosComEsquemaImpressao() const {
        BancosPadrao();
        RegistroPadrao();
        TDMConexao esquema;
        esquema.VerificarEstruturaImpressao();
    }

  private:
    static const std::filesystem::path& ModeloBancos() {
        static const TPastaTemp modelo;
        static const bool pronto = [] {
            const std::string retaguarda = Fixture("backoffice.sql");
            for (const char* banco : {"BancoTarkoMatriz", "BancoTerminal", "BancoAux", "BancoCaixa"}) {
                CriarBanco(
                    modelo.Caminho(), banco,
                    {retaguarda,
                     std::string("INSERT INTO LOJA (COD_LOJA, RAZAO_SOCIAL) VALUES (1, '") + banco + "')"});
            }
            CriarBanco(modelo.Caminho(), kBancoLojas, {Fixture("storeslist.sql")});
            return true;
        }();
        (void)pronto;
        return modelo.Caminho();
    }

    std::filesystem::path bancos_;
};

// The name of the database a connection is open on (the stem of its SQLite file).
inline std::string BancoAberto(TConexaoBanco& conexao) {
    return conexao.Banco()->params().database;
}

// A connection whose answer to the liveness probe the test decides, and whose opens are counted.
class TConexaoSondada : public TConexaoBanco {
  public:
    using TConexaoBanco::TConexaoBanco;
    bool Ativa() noexcept override { return viva && TConexaoBanco::Ativa(); }
    void Conectar() override {
        ++aberturas;
        TConexaoBanco::Conectar();
    }
    std::atomic<bool> viva{true};
    std::atomic<int> aberturas{0};
};

}  // namespace vorn::teste
