// A plain text laid out on pages: monospace-style lines printed one below the other from the top
// left corner of A4 pages, as PDF (cairo). The printing module prints its texts through this
// document, either into a PDF file or to a printer (Printers.h).
//
// Layout: A4 (portrait 595.28 x 841.89 pt, landscape the other way round), a margin of 18 pt on
// every side, one line every font height (ascent + descent of the font at its size). A line that
// would fall below the bottom margin starts a new page. The feed lines after the text only move
// down the page: they never start a page of their own.
//
// Thread-safety: the functions keep no state; they may run on several threads at once.
// Errors: std::runtime_error with the reason (an unusable font, a file that cannot be written).
#pragma once

#include <string>
#include <vector>

namespace vorn::print {

struct Font {
    std::string family = "Courier New";  // any fontconfig family; a missing one falls back
    double sizePt = 8;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

enum class Orientation { Portrait, Landscape };

struct TextDocument {
    std::vector<std::string> lines;  // UTF-8; invalid sequences print as U+FFFD
    Font font;
    Orientation orientation = Orientation::Portrait;
    int feedLines = 1;  // blank lines after the text
};

struct PageFormat {
    double widthPt = 0;
    double heightPt = 0;
    double marginPt = 0;
    double lineHeightPt = 0;
    int linesPerPage = 0;  // at least 1
};

// The page format of a font and orientation.
PageFormat PageFormatOf(const Font& font, Orientation orientation);

// The document as PDF bytes; `pages` (when given) receives the page count.
std::string RenderPdf(const TextDocument& document, int* pages = nullptr);

// Writes the PDF to `path` (replacing a file of that name); gives the page count.
int WritePdfFile(const TextDocument& document, const std::string& path);

}  // namespace vorn::print
