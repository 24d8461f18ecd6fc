/*
 * Lays out a TextDocument on A4 pages and renders it to PDF with cairo, collecting the output in a
 * string through a stream callback. Size, SelectFont and Measure are shared by two functions.
 * PageFormatOf measures against a PDF surface whose bytes are dropped. RenderPdf draws each line
 * in the next slot and starts a page when the current one is full. WritePdfFile stores RenderPdf's
 * bytes in a file, and cairo failures become std::runtime_error through Check.
 */
#include "platform/print/TextDocument.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/sys/Encoding.h"

namespace vorn::print {

namespace {

constexpr double kA4ShortPt = 595.2756;  // 210 mm
constexpr double kA4LongPt = 841.8898;   // 297 mm
constexpr double kMarginPt = 18;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Serves as cairo's write callback. Each chunk the PDF surface emits is appended to the
// std::string passed as closure, so the string holds the whole file once the surface is finished.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Accepts and drops the output of the measuring surface, which is needed only to give the font a
// context.
cairo_status_t Discard(void*, const unsigned char*, unsigned int) {
    return CAIRO_STATUS_SUCCESS;
}

// Prefixes the step name so that font, text and pdf failures can be told apart in the message.
void Check(cairo_status_t status, const char* step) {
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string(step) + ": " + cairo_status_to_string(status));
    }
}

void Size(Orientation orientation, double& width, double& height) {
    width = orientation == Orientation::Landscape ? kA4LongPt : kA4ShortPt;
    height = orientation == Orientation::Landscape ? kA4ShortPt : kA4LongPt;
}

void SelectFont(cairo_t* cr, const Font& font) {
    const std::string family = font.family.empty() ? "Courier New" : font.family;
    cairo_select_font_face(cr, family.c_str(),
                           font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // A size of zero or below falls back to 8 pt, the Font default.
    cairo_set_font_size(cr, font.sizePt > 0 ? font.sizePt : 8);
}

PageFormat Measure(cairo_t* cr, Orientation orientation) {
    PageFormat format;
    Size(orientation, format.widthPt, format.heightPt);
    format.marginPt = kMarginPt;
    cairo_font_extents_t extents{};
    cairo_font_extents(cr, &extents);
    Check(cairo_status(cr), "font");
    // The line pitch is ascent plus descent, with no extra leading. The negated test below also
    // rejects NaN.
    format.lineHeightPt = extents.ascent + extents.descent;
    if (!(format.lineHeightPt > 0)) throw std::runtime_error("font: no height");
    const double usable = format.heightPt - 2 * format.marginPt;
    // In portrait the usable height is 841.8898 - 36 = 805.8898 pt, so a font with 10 pt of ascent
    // plus descent gives floor(80.59) = 80 lines. A font taller than the page still gets one line.
    format.linesPerPage = std::max(1, static_cast<int>(std::floor(usable / format.lineHeightPt)));
    return format;
}

void DrawLine(cairo_t* cr, const Font& font, const std::string& text, double x, double top) {
    // An empty line draws nothing but still uses its slot, because RenderPdf counts every line.
    if (text.empty()) return;
    // Text that is not valid UTF-8 is passed through the UTF-16 conversion and back before
    // cairo_show_text sees it.
    const std::string utf8 = sys::IsValidUtf8(text) ? text : sys::Utf16ToUtf8(sys::Utf8ToUtf16(text));
    cairo_font_extents_t font_extents{};
    cairo_font_extents(cr, &font_extents);
    // cairo places text on its baseline, so adding the ascent puts the tops of the glyphs at
    // `top`.
    const double baseline = top + font_extents.ascent;
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, utf8.c_str());
    if (font.underline || font.strikeOut) {
        cairo_text_extents_t extents{};
        cairo_text_extents(cr, utf8.c_str(), &extents);
        // The stroke width grows with the size: 8 pt gives max(0.5, 0.5) = 0.5 and 16 pt gives 1.
        const double thickness = std::max(0.5, font.sizePt / 16);
        cairo_set_line_width(cr, thickness);
        if (font.underline) {
            // The underline sits two stroke widths below the baseline, and the strike-out sits 30%
            // of the ascent above it. Both span the drawn text's advance width and go out in the
            // one stroke below.
            cairo_move_to(cr, x, baseline + thickness * 2);
            cairo_rel_line_to(cr, extents.x_advance, 0);
        }
        if (font.strikeOut) {
            cairo_move_to(cr, x, baseline - font_extents.ascent * 0.3);
            cairo_rel_line_to(cr, extents.x_advance, 0);
        }
        cairo_stroke(cr);
    }
}

}  // namespace

PageFormat PageFormatOf(const Font& font, Orientation orientation) {
    double width = 0, height = 0;
    Size(orientation, width, height);
    const Surface surface(cairo_pdf_surface_create_for_stream(&Discard, nullptr, width, height));
    Check(cairo_surface_status(surface.get()), "pdf");
    const Context cr(cairo_create(surface.get()));
    SelectFont(cr.get(), font);
    const PageFormat format = Measure(cr.get(), orientation);
    cairo_surface_finish(surface.get());
    return format;
}

std::string RenderPdf(const TextDocument& document, int* pages) {
    double width = 0, height = 0;
    Size(document.orientation, width, height);
    std::string bytes;
    // Starts at one, so a document without lines still yields one blank page.
    int count = 1;
    {
        // The surface and context live in this block, so they are destroyed before bytes is
        // returned. cairo_surface_finish flushes the rest of the PDF through Append.
        const Surface surface(cairo_pdf_surface_create_for_stream(&Append, &bytes, width, height));
        Check(cairo_surface_status(surface.get()), "pdf");
        const Context cr(cairo_create(surface.get()));
        SelectFont(cr.get(), document.font);
        const PageFormat format = Measure(cr.get(), document.orientation);
        cairo_set_source_rgb(cr.get(), 0, 0, 0);
        int row = 0;  // line slots used on the current page
        for (const std::string& line : document.lines) {
            if (row == format.linesPerPage) {
                cairo_show_page(cr.get());
                ++count;
                row = 0;
            }
            DrawLine(cr.get(), document.font, line, format.marginPt,
                     format.marginPt + row * format.lineHeightPt);
            ++row;
        }
        // cairo keeps the first error in the context, so one check after the loop covers every
        // drawing call.
        Check(cairo_status(cr.get()), "text");
        cairo_surface_finish(surface.get());
        // Finishing writes the rest of the file, and write failures show up in the surface status
        // rather than the context's.
        Check(cairo_surface_status(surface.get()), "pdf");
    }
    if (pages) *pages = count;
    return bytes;
}

int WritePdfFile(const TextDocument& document, const std::string& path) {
    int pages = 0;
    // Rendering happens before the file is opened, so a render error leaves any existing file
    // untouched.
    const std::string bytes = RenderPdf(document, &pages);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close so that errors while flushing the stream's buffer are reported too.
    if (!out) throw std::runtime_error("cannot write " + path);
    return pages;
}

}  // namespace vorn::print

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, through which cairo finds its fonts, keeps its configuration and font caches for the
// life of the process and never frees them: the leak checker of the sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
