/*
 * Writes print tickets as files for the print driver. DestinoSpool checks the printer name and
 * derives the folder, the final ".tmp" path and the working ".temp" path around a new GUID;
 * ConteudoArquivoSpool makes the bytes; ComPasta runs a write and repeats it once after creating a
 * missing folder. GerarArquivoTmp writes and renames in one step, while TTicketPreparado splits
 * the steps: Preparar writes the working file, then one of Publicar, Descartar or Guardar settles
 * it, and the destructor removes a file still pending. TicketsNaoPublicados lists working files
 * left behind.
 */
#include "printing/ArquivoSpool.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/FormatosBR.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "printing/ArquivoExclusivo.h"

namespace vorn {

namespace {

// Trims spaces only, not tabs: "  COZ 1 " gives "COZ 1", and a text of blanks alone gives an empty
// text.
std::string SemBrancos(const std::string& texto) {
    const auto inicio = texto.find_first_not_of(' ');
    if (inicio == std::string::npos) return {};
    return texto.substr(inicio, texto.find_last_not_of(' ') - inicio + 1);
}

}  // namespace

// The printer name as it goes into a file name: ASCII letters and digits, "-", "_" and "." only
// (shell and control characters are left out; the name itself stays whole in the file).
std::string PortaNoNomeArquivo(const std::string& porta) {
    // Every byte of a multi-byte UTF-8 character falls outside the kept ranges, so " COZ 1/Á "
    // gives "COZ1".
    std::string parte;
    for (const char c : SemBrancos(porta)) {
        const bool letraOuDigito = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (letraOuDigito || c == '-' || c == '_' || c == '.') parte.push_back(c);
    }
    return parte;
}

// For "COZ 1" the name is fourteen date-time digits + "_COZ1_" + the GUID + ".tmp"; an empty
// printer part still leaves both underscores.
std::string NomeArquivoSpool(const std::string& porta, TDateTime agora, const std::string& guid) {
    // The name part sits between the date and the GUID, so even a name of dots alone never makes
    // "." or "..".
    return SomenteNumeros(FormatarDataHoraBR(agora)) + "_" + PortaNoNomeArquivo(porta) + "_" + guid + ".tmp";
}

std::string ConteudoArquivoSpool(const std::string& porta, const std::vector<std::string>& linhas) {
    // The printer name goes in untrimmed; the text is built in UTF-8 and converted once to
    // Windows-1252.
    std::string texto = porta + "\r\n";
    for (const std::string& linha : linhas) texto += linha + "\r\n";
    texto += "\r\n";
    return sys::Utf8ToCp1252(texto);
}

namespace {

// Where a ticket goes: its folder (ending in '/'), its final path and its working path.
struct TDestinoSpool {
    std::string pasta;
    std::string final;
    std::string trabalho;
};

TDestinoSpool DestinoSpool(const std::string& PathImp, const std::string& porta, TDateTime agora) {
    // The check runs before any GUID or file is made; an empty or all-blank name passes and gives
    // an empty printer part in the file name.
    if (!NomeArquivoSeguro(SemBrancos(porta)) && !SemBrancos(porta).empty()) {
        throw std::invalid_argument("nome de impressora inválido para o arquivo: '" + porta + "'");
    }
    const std::string guid = GerarGUID();
    // TicketsNaoPublicados matches exactly 32 hex digits, so a GUID of any other length is refused
    // here and the failure is logged by the caller's catch.
    if (guid.size() != 32) throw std::runtime_error("não foi possível gerar o identificador do arquivo");
    TDestinoSpool destino;
    destino.pasta = NormalizarSeparadores(PathImp);
    // An empty PathImp leaves the folder empty, so the paths are relative to the current directory
    // and ComPasta never tries to create a folder.
    if (!destino.pasta.empty() && destino.pasta.back() != '/') destino.pasta.push_back('/');
    destino.final = destino.pasta + NomeArquivoSpool(porta, agora, guid);
    // Drops the 4 characters of ".tmp": ".../X.tmp" gives ".../X.temp", in the same folder so the
    // later rename stays within it.
    destino.trabalho = destino.final.substr(0, destino.final.size() - 4) + ".temp";
    return destino;
}

// Runs `gravar`; when the file cannot be made for want of the folder, makes the folder (with its
// parents) and runs it again: one look at the file system per ticket instead of two.
template <typename TGravar>
auto ComPasta(const std::string& pasta, const TGravar& gravar) {
    // Only a std::system_error with no_such_file_or_directory, and only with a folder to create,
    // leads to the second try; any other error, or a second failure, propagates.
    try {
        return gravar();
    } catch (const std::system_error& e) {
        if (pasta.empty() || e.code() != std::errc::no_such_file_or_directory) throw;
    }
    if (!CriarDiretorio(pasta)) throw std::runtime_error("não foi possível criar " + pasta);
    return gravar();
}

void LogFalhaSpool(const std::exception& e) {
    GravaLog(std::string("Erro ao salvar impressão Folvan: ") + e.what(), 0);
}

}  // namespace

// Every exception, from the name check to the write, is caught and logged here, so callers only
// see true or false.
bool GerarArquivoTmp(const std::string& PathImp, const std::string& porta,
                     const std::vector<std::string>& linhas, TDateTime agora) {
    try {
        const TDestinoSpool destino = DestinoSpool(PathImp, porta, agora);
        const std::string conteudo = ConteudoArquivoSpool(porta, linhas);
        switch (ComPasta(destino.pasta,
                         [&] { return GravarArquivoExclusivo(destino.trabalho, destino.final, conteudo); })) {
            case TGravacaoExclusiva::Gravado:
                return true;
            // A working file of the same name is answered as false without a log line.
            case TGravacaoExclusiva::TrabalhoExiste:
                return false;
            case TGravacaoExclusiva::FinalExiste:
            case TGravacaoExclusiva::RenomearFalhou:
                GravaLog("Erro ao gerar arquivo \"tmp\".", 0);
                return false;
        }
        // Reached only for a value outside the listed results.
        return false;
    } catch (const std::exception& e) {
        LogFalhaSpool(e);
        return false;
    }
}

std::optional<TTicketPreparado> TTicketPreparado::Preparar(const std::string& PathImp,
                                                           const std::string& porta,
                                                           const std::vector<std::string>& linhas,
                                                           TDateTime agora) {
    try {
        TDestinoSpool destino = DestinoSpool(PathImp, porta, agora);
        const std::string conteudo = ConteudoArquivoSpool(porta, linhas);
        // A false from GravarNomeDeTrabalho gives nullopt without a log line here.
        if (!ComPasta(destino.pasta, [&] { return GravarNomeDeTrabalho(destino.trabalho, conteudo); })) {
            return std::nullopt;
        }
        return TTicketPreparado(std::move(destino.trabalho), std::move(destino.final));
    } catch (const std::exception& e) {
        LogFalhaSpool(e);
        return std::nullopt;
    }
}

TTicketPreparado::TTicketPreparado(std::string trabalho, std::string final)
    : trabalho_(std::move(trabalho)), final_(std::move(final)) {}

// The source stops being pending, so its destructor cannot unlink the file this object now owns.
TTicketPreparado::TTicketPreparado(TTicketPreparado&& outro) noexcept
    : trabalho_(std::move(outro.trabalho_)), final_(std::move(outro.final_)), pendente_(outro.pendente_) {
    outro.pendente_ = false;
}

TTicketPreparado& TTicketPreparado::operator=(TTicketPreparado&& outro) noexcept {
    if (this != &outro) {
        // The target's own pending file is removed before it takes the other's, or nothing would
        // ever remove it.
        Descartar();
        trabalho_ = std::move(outro.trabalho_);
        final_ = std::move(outro.final_);
        pendente_ = outro.pendente_;
        outro.pendente_ = false;
    }
    return *this;
}

TTicketPreparado::~TTicketPreparado() {
    Descartar();
}

bool TTicketPreparado::Publicar() {
    if (!pendente_) return false;
    // Cleared before the rename, so after a failure the destructor does not remove the working
    // file, and a second call answers false.
    pendente_ = false;
    if (DarNomeFinal(trabalho_, final_) == TGravacaoExclusiva::Gravado) return true;
    GravaLog("Erro ao gerar arquivo \"tmp\": o ticket ficou em " + trabalho_ + ".", 0);
    return false;
}

void TTicketPreparado::Descartar() noexcept {
    if (!pendente_) return;
    pendente_ = false;
    ::unlink(trabalho_.c_str());
}

std::string TTicketPreparado::Guardar() {
    if (!pendente_) return {};
    // Clearing the mark is all it takes to keep the file: the destructor then leaves it alone.
    pendente_ = false;
    return std::filesystem::path(trabalho_).filename().string();
}

std::vector<std::string> TicketsNaoPublicados(const std::string& PathImp) {
    // <date-time digits>_<printer part>_<GUID>.temp, as DestinoSpool names a working file.
    static const std::regex kTrabalho("[0-9]+_[A-Za-z0-9._-]*_[0-9A-F]{32}\\.temp");
    std::vector<std::string> nomes;
    const std::string pasta = NormalizarSeparadores(PathImp);
    // An empty folder lists nothing here, although the writers use the current directory for it.
    if (pasta.empty()) return nomes;
    std::error_code erro;
    // An error opening the folder or moving to the next entry ends the loop quietly with the names
    // found so far.
    for (std::filesystem::directory_iterator i(pasta, erro), fim; !erro && i != fim; i.increment(erro)) {
        const std::string nome = i->path().filename().string();
        if (std::regex_match(nome, kTrabalho)) nomes.push_back(nome);
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

}  // namespace vorn
