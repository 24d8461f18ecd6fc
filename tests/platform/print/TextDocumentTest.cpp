// Text documents as PDF: the files open in a PDF reader (pdfinfo, pdftotext of poppler-utils)
// with the pages and the text the layout promises.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "platform/print/TextDocument.h"

namespace vorn::print {
namespace {

class TempDir {
  public:
    // mkdtemp replaces the XXXXXX in place and creates a directory with a unique name. The
    // string's data() is writable from C++17 on.
    TempDir() {
        std::string model = (std::filesystem::temp_directory_path() / "vorn_print_XXXXXX").string();
        if (mkdtemp(model.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = model;
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string RunCommand(const std::string& command) {
    std::string out;
    // pclose is the deleter, so the pipe is closed and the command reaped on every return path.
    // When popen fails, the output is empty.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

// "Pages" and "Page size" of pdfinfo.
std::pair<int, std::string> Info(const std::filesystem::path& pdf) {
    // The path is quoted for the shell, and stderr is merged so that pdfinfo's own error text
    // shows up in the failure message.
    const std::string text = RunCommand("pdfinfo '" + pdf.string() + "' 2>&1");
    std::smatch pages, size;
    const bool found = std::regex_search(text, pages, std::regex("Pages:\\s+(\\d+)"));
    std::regex_search(text, size, std::regex("Page size:\\s+([^\\n]+)"));
    EXPECT_TRUE(found) << "pdfinfo (poppler-utils, scripts/install-deps) did not read " << pdf << ":\n"
                       << text;
    // When the count is not found the result is -1 pages, which fails any case's comparison. A
    // missing size gives an empty string.
    return {found ? std::stoi(pages[1]) : -1, size.size() > 1 ? std::string(size[1]) : ""};
}

// Lines are numbered from 1: Lines(2) gives "linha 1" and "linha 2".
std::vector<std::string> Lines(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("linha " + std::to_string(i));
    return lines;
}

TEST(TextDocument, PageFormatOfTheFontAndOrientation) {
    const PageFormat portrait = PageFormatOf(Font{}, Orientation::Portrait);
    const PageFormat landscape = PageFormatOf(Font{}, Orientation::Landscape);
    const PageFormat big = PageFormatOf(Font{"Courier New", 16}, Orientation::Portrait);
    EXPECT_GT(portrait.linesPerPage, landscape.linesPerPage);
    EXPECT_GT(portrait.linesPerPage, big.linesPerPage);
    EXPECT_GE(big.linesPerPage, 1);
    // Landscape swaps the sides, so the portrait width equals the landscape height.
    EXPECT_NEAR(portrait.widthPt, landscape.heightPt, 0.01);
    // The lines fit between the margins.
    EXPECT_LE(portrait.linesPerPage * portrait.lineHeightPt, portrait.heightPt - 2 * portrait.marginPt);
    EXPECT_GT((portrait.linesPerPage + 1) * portrait.lineHeightPt, portrait.heightPt - 2 * portrait.marginPt);
}

TEST(TextDocument, PdfFilesOpenWithTheExpectedPageCount) {
    TempDir dir;
    const int perPortrait = PageFormatOf(Font{}, Orientation::Portrait).linesPerPage;
    const int perLandscape = PageFormatOf(Font{}, Orientation::Landscape).linesPerPage;
    // Each case gives the line count, the orientation and the feed lines, then the pages expected
    // both from WritePdfFile and from pdfinfo, and pdfinfo's page size text.
    const struct {
        int lines;
        Orientation orientation;
        int feed;
        int pages;
        const char* size;
    } cases[] = {
        {0, Orientation::Portrait, 1, 1, "595.276 x 841.89 pts (A4)"},
        {1, Orientation::Portrait, 1, 1, "595.276 x 841.89 pts (A4)"},
        {perPortrait, Orientation::Portrait, 5, 1, "595.276 x 841.89 pts (A4)"},  // the feed starts no page
        {perPortrait + 1, Orientation::Portrait, 1, 2, "595.276 x 841.89 pts (A4)"},
        {3 * perPortrait, Orientation::Portrait, 1, 3, "595.276 x 841.89 pts (A4)"},
        {perLandscape + 1, Orientation::Landscape, 1, 2, "841.89 x 595.276 pts (A4)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        TextDocument document;
        document.lines = Lines(c.lines);
        document.orientation = c.orientation;
        document.feedLines = c.feed;
        const auto file = dir.path() / ("doc" + std::to_string(n++) + ".pdf");
        // The returned page count must agree with the count pdfinfo reads from the written file.
        EXPECT_EQ(WritePdfFile(document, file.string()), c.pages) << c.lines;
        const auto [pages, size] = Info(file);
        EXPECT_EQ(pages, c.pages) << c.lines;
        EXPECT_EQ(size, c.size) << c.lines;
    }
}

TEST(TextDocument, TextKeepsItsAccentsAndEveryStylePrints) {
    TempDir dir;
    TextDocument document;
    // The last line carries the byte 0xFF, which is not valid UTF-8. It is expected in the output
    // as the replacement character U+FFFD, whose UTF-8 form is EF BF BD.
    document.lines = {"Olá, coração: 2,000 × R$ 10,50", "", "ÇÃÕ € fim", std::string("in\xFFvalido")};
    // All four flags are set, so a single page exercises every style at once.
    document.font = Font{"Courier New", 10, true, true, true, true};
    const auto file = dir.path() / "texto.pdf";
    ASSERT_EQ(WritePdfFile(document, file.string()), 1);
    // -layout keeps each line's spacing so the whole line can be found as written, and "-" sends
    // the text to stdout.
    const std::string text = RunCommand("pdftotext -layout '" + file.string() + "' - 2>&1");
    EXPECT_NE(text.find("Olá, coração: 2,000 × R$ 10,50"), std::string::npos) << text;
    EXPECT_NE(text.find("ÇÃÕ € fim"), std::string::npos) << text;
    EXPECT_NE(text.find("in\xEF\xBF\xBDvalido"), std::string::npos) << text;
}

TEST(TextDocument, AFileThatCannotBeWrittenRaises) {
    TempDir dir;
    TextDocument document;
    document.lines = {"x"};
    // The folder "falta" does not exist, so the file cannot be created and WritePdfFile must
    // throw.
    EXPECT_THROW(WritePdfFile(document, (dir.path() / "falta" / "x.pdf").string()), std::runtime_error);
}

}  // namespace
}  // namespace vorn::print
