#include "connections/unBibliotecaConexao.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/sys/Encoding.h"

namespace vorn {

namespace {

// [[noreturn]] lets the exports below end without a return statement.
[[noreturn]] void FalhaCarregar() {
    throw std::runtime_error(kErroCarregarBiblioteca);
}

}  // namespace

std::string TBibliotecaConexaoAusente::StringConexaoAdm() {
    FalhaCarregar();
}
std::string TBibliotecaConexaoAusente::StrConexaoLoja() {
    FalhaCarregar();
}
std::string TBibliotecaConexaoAusente::StringConexaoMultiLoja(int32_t) {
    FalhaCarregar();
}
std::string TBibliotecaConexaoAusente::StringConexaoPreatendimento() {
    FalhaCarregar();
}
std::string TBibliotecaConexaoAusente::ConexaoTarko(bool) {
    FalhaCarregar();
}
bool TBibliotecaConexaoAusente::GetMultiLoja() {
    FalhaCarregar();
}

bool ArquivosBibliotecaPresentes(const std::string& Pasta) noexcept {
    try {
        namespace fs = std::filesystem;
        std::error_code erro;
        bool biblioteca = false;
        bool configuracao = false;
        // The error_code overloads keep the walk from throwing; any error stops the loop and makes
        // the result false.
        for (fs::directory_iterator it(Pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
            if (!it->is_regular_file(erro)) {
                continue;
            }
            // Only the file name is lower-cased, so "Tarko_Con.DLL" still matches
            // kArquivoBibliotecaConexao.
            const std::string nome = sys::ToLowerUtf8(it->path().filename().string());
            biblioteca = biblioteca || nome == kArquivoBibliotecaConexao;
            configuracao = configuracao || nome == kArquivoConfigBibliotecaConexao;
        }
        return !erro && biblioteca && configuracao;
    } catch (...) {
        return false;
    }
}

std::string ValorTextoBiblioteca(const std::string& Texto, const std::string& Chave) {
    const std::size_t posChave = Texto.find(Chave);
    const std::string resto = posChave == std::string::npos ? Texto : Texto.substr(posChave);
    const std::size_t igual = resto.find('=');
    const std::size_t pontoVirgula = resto.find(';');
    if (igual == std::string::npos || pontoVirgula == std::string::npos || pontoVirgula <= igual) {
        return {};
    }
    // Example: Texto "Initial Catalog=Loja;User ID=sa;" with Chave "User ID=" gives resto "User
    // ID=sa;", with "=" at 7 and ";" at 10, so the result is "sa".
    return resto.substr(igual + 1, pontoVirgula - igual - 1);
}

std::string ConverterTextoConexao(const std::string& TextoBiblioteca) {
    if (TextoBiblioteca.empty()) {
        return {};
    }
    // Each value is looked up in the whole text; a missing key falls back to the start of the text
    // and so yields the first pair's value.
    return "Database=" + ValorTextoBiblioteca(TextoBiblioteca, "Initial Catalog=") +
           ";User_Name=" + ValorTextoBiblioteca(TextoBiblioteca, "User ID=") +
           ";Password=" + ValorTextoBiblioteca(TextoBiblioteca, "Password=") +
           ";Server=" + ValorTextoBiblioteca(TextoBiblioteca, "Data Source=") + ";DriverID=MSSQL;MARS=Yes";
}

}  // namespace vorn
