#include "printing/ArquivoSpool.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "core/FormatosBR.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "printing/ArquivoExclusivo.h"

namespace vorn {

namespace {

std::string SemBrancos(const std::string& texto) {
    const auto inicio = texto.find_first_not_of(' ');
    if (inicio == std::string::npos) return {};
    return texto.substr(inicio, texto.find_last_not_of(' ') - inicio + 1);
}

}  // namespace

// The printer name as it goes into a file name: ASCII letters and digits, "-", "_" and "." only
// (shell and control characters are left out; the name itself stays whole in the file).
std::string PortaNoNomeArquivo(const std::string& porta) {
    std::string parte;
    for (const char c : SemBrancos(porta)) {
        const bool letraOuDigito = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (letraOuDigito || c == '-' || c == '_' || c == '.') parte.push_back(c);
    }
    return parte;
}

std::string NomeArquivoSpool(const std::string& porta, TDateTime agora, const std::string& guid) {
    // The name part sits between the date and the GUID, so even a name of dots alone never makes
    // "." or "..".
    return SomenteNumeros(FormatarDataHoraBR(agora)) + "_" + PortaNoNomeArquivo(porta) + "_" + guid + ".tmp";
}

std::string ConteudoArquivoSpool(const std::string& porta, const std::vector<std::string>& linhas) {
    std::string texto = porta + "\r\n";
    for (const std::string& linha : linhas) texto += linha + "\r\n";
    texto += "\r\n";
    return sys::Utf8ToCp1252(texto);
}

bool GerarArquivoTmp(const std::string& PathImp, const std::string& porta,
                     const std::vector<std::string>& linhas, TDateTime agora) {
    try {
        if (!NomeArquivoSeguro(SemBrancos(porta)) && !SemBrancos(porta).empty()) {
            throw std::invalid_argument("nome de impressora inválido para o arquivo: '" + porta + "'");
        }
        const std::string guid = GerarGUID();
        if (guid.size() != 32) throw std::runtime_error("não foi possível gerar o identificador do arquivo");
        std::string pasta = NormalizarSeparadores(PathImp);
        if (!pasta.empty() && pasta.back() != '/') pasta.push_back('/');
        const std::string final = pasta + NomeArquivoSpool(porta, agora, guid);
        const std::string trabalho = final.substr(0, final.size() - 4) + ".temp";
        const std::string conteudo = ConteudoArquivoSpool(porta, linhas);
        // The folder is made (with its parents) when the file cannot be made for want of it: one
        // look at the file system per ticket instead of two.
        const auto gravar = [&] {
            try {
                return GravarArquivoExclusivo(trabalho, final, conteudo);
            } catch (const std::system_error& e) {
                if (pasta.empty() || e.code() != std::errc::no_such_file_or_directory) throw;
            }
            if (!CriarDiretorio(pasta)) throw std::runtime_error("não foi possível criar " + pasta);
            return GravarArquivoExclusivo(trabalho, final, conteudo);
        };
        switch (gravar()) {
            case TGravacaoExclusiva::Gravado:
                return true;
            case TGravacaoExclusiva::TrabalhoExiste:
                return false;
            case TGravacaoExclusiva::FinalExiste:
            case TGravacaoExclusiva::RenomearFalhou:
                GravaLog("Erro ao gerar arquivo \"tmp\".", 0);
                return false;
        }
        return false;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao salvar impressão Folvan: ") + e.what(), 0);
        return false;
    }
}

}  // namespace vorn
