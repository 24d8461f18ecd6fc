// The back office's connection library ("Tarko_Con.dll").
//
// On Windows the back office ships a library that hands out the connection texts of its
// databases. The library does not exist on Linux: the default implementation reports it as not
// available, so the connection module falls back to the registry store. The six exports stay
// behind an interface so that another implementation (or a test double) can provide them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorn {

// File names whose presence in the executable's folder makes the library a candidate source.
inline constexpr const char* kArquivoBibliotecaConexao = "tarko_con.dll";
inline constexpr const char* kArquivoConfigBibliotecaConexao = "tarko_sys.conf";
inline constexpr const char* kNomeBibliotecaConexao = "Tarko_Con.dll";

// Messages of the library calls.
inline constexpr const char* kErroCarregarBiblioteca = "Falha ao carregar \"Tarko_Con.dll\".";
inline constexpr const char* kErroUsarBiblioteca = "Falha ao usar \"Tarko_Con.dll\".";
inline constexpr const char* kPrefixoErroBiblioteca = "ERRO AO CONECTAR: ";

// The exports of the library. Each call loads the library, calls one export and frees it again;
// a failure is thrown as std::runtime_error. Texts come back in the OLE DB form
// ("Initial Catalog=...;User ID=...;Password=...;Data Source=...;").
class IBibliotecaConexao {
  public:
    virtual ~IBibliotecaConexao() = default;

    // True when this platform can load the library at all.
    [[nodiscard]] virtual bool PodeCarregar() const = 0;

    virtual std::string StringConexaoAdm() = 0;                      // central database
    virtual std::string StrConexaoLoja() = 0;                        // stores list
    virtual std::string StringConexaoMultiLoja(int32_t LojaID) = 0;  // one store's database
    virtual std::string StringConexaoPreatendimento() = 0;           // terminal database
    virtual std::string ConexaoTarko(bool Valor) = 0;                // auxiliary database
    virtual bool GetMultiLoja() = 0;                                 // multi-store switch
};

// The Linux default: the library cannot be loaded; every call fails with the load message.
class TBibliotecaConexaoAusente final : public IBibliotecaConexao {
  public:
    [[nodiscard]] bool PodeCarregar() const override { return false; }
    std::string StringConexaoAdm() override;
    std::string StrConexaoLoja() override;
    std::string StringConexaoMultiLoja(int32_t LojaID) override;
    std::string StringConexaoPreatendimento() override;
    std::string ConexaoTarko(bool Valor) override;
    bool GetMultiLoja() override;
};

// True when both the library file and its configuration file lie in `Pasta`
// (names compared ignoring case, as on the library's home platform). Any error gives false.
bool ArquivosBibliotecaPresentes(const std::string& Pasta) noexcept;

// Runs one library call and turns any failure into "ERRO AO CONECTAR: " + message.
template <class Funcao>
auto ChamarBiblioteca(Funcao&& funcao) -> decltype(funcao());

// Converts a library connection text (OLE DB form) into this system's connection text:
// "Database=<Initial Catalog>;User_Name=<User ID>;Password=<Password>;Server=<Data Source>;
// DriverID=MSSQL;MARS=Yes". An empty text gives an empty result. Each value is what lies between
// the first "=" and the first ";" from the key's first occurrence on (the whole text when the key
// is absent); a value not followed by ";" comes out empty.
std::string ConverterTextoConexao(const std::string& TextoBiblioteca);

// Extracts one value by the rule above (exposed for tests).
std::string ValorTextoBiblioteca(const std::string& Texto, const std::string& Chave);

template <class Funcao>
auto ChamarBiblioteca(Funcao&& funcao) -> decltype(funcao()) {
    try {
        return funcao();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(kPrefixoErroBiblioteca) + e.what());
    }
}

}  // namespace vorn
