// The commands of tallywise-cli that draw with Qt (pdf render, pdf print) live in a module of their
// own, tallywise-cli-qt.so, loaded only when one of them runs: every other command then starts
// without loading and relocating Qt's libraries. This header is the whole interface between the
// program and the module; both are built together from this tree, so plain C++ types cross it.
// Failures come back as text in the result rather than as exceptions across the boundary.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli::qt {

enum class ImageFormat { Png, Ppm, Pgm };

struct RenderJob {
    std::string file;
    std::string password; // user or owner password of an encrypted document; empty: none given
    int page = 1;         // 1-based
    int dpi = 150;
    int quality = 2;
    ImageFormat format = ImageFormat::Png;
};

struct RenderResult {
    std::string encoded; // the image file's bytes
    int width = 0;
    int height = 0;
    std::vector<std::string> notes; // the renderer's diagnostics
    std::string error;              // non-empty: nothing was drawn
};

struct PrintJob {
    std::string file;
    std::optional<std::string> printer; // a named CUPS printer; neither: the default printer
    std::optional<std::string> output;  // a PDF file to print into
    std::string title;
};

struct PrintResult {
    int pages = 0;
    std::string printedTo; // the printer's name or the output file
    std::string document;  // with an output file: the printed PDF, for the program to write
    std::vector<std::string> notes;
    std::string error;
};

using RenderPageFunction = void (*)(const RenderJob &, RenderResult &);
using PrintFunction = void (*)(const PrintJob &, PrintResult &);

inline constexpr const char *kModuleFileName = "tallywise-cli-qt.so";
inline constexpr const char *kRenderPageSymbol = "tallywise_cli_render_page";
inline constexpr const char *kPrintSymbol = "tallywise_cli_print";

} // namespace cli::qt
