// Fixtures of the EPS tests: one-page files, their EPS through the interpreter, and
// Ghostscript's painting of an EPS read back.
#pragma once

#include "PDFTemplate.h"
#include "eps/EPSExport.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/Renderer.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace pagelight::test {

struct TEPS
{
    std::vector<std::string> Lines;
    std::string Text; // the lines joined with "\n"
    std::string File; // as saved, CR LF
    std::string Error;
};

// The page of the renderer drawn on `eps` as the EPS page writer draws it.
inline void DrawEPSPage(vintrel::TPDFRenderer& renderer, vintrel::TPDFEPSExport& eps)
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    vintrel::TPDFRenderer::PageBox(renderer.PageDictionary, x0, y0, x1, y1);
    int width = 0, height = 0;
    vintrel::TPDFEPSExport::DeviceSize(x0, y0, x1, y1, width, height);
    eps.BeginDocument(x0, y0, x1, y1);
    renderer.RenderPageOn(eps, vintrel::TPDFMatrix(), width, height);
    eps.FinishDocument();
}

inline TEPS RenderEPS(const std::string& file)
{
    vintrel::TPDFDocument doc;
    if (!doc.OpenFromString(file))
        throw std::runtime_error("fixture does not open");
    vintrel::TPDFRenderer renderer;
    renderer.DPI = 72;
    renderer.PageDictionary = doc.PageTree->FindPageDictionary(1);
    vintrel::TPDFEPSExport eps;
    DrawEPSPage(renderer, eps);
    TEPS result;
    result.Lines = eps.Lines;
    for (const std::string& line : result.Lines)
        result.Text += line + "\n";
    eps.SaveToStream(result.File);
    result.Error = renderer.ErrorText();
    return result;
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Object 5: a transparency group drawn at half opacity; object 6 sets a soft mask.
inline const char* const GroupObjects =
    "5 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 40 20] /Group << /S /Transparency >> "
    "/Length {len} >>\nstream\n1 0 0 rg 0 0 40 20 re f\nendstream\nendobj\n"
    "6 0 obj\n<< /SMask << /S /Luminosity /G 7 0 R >> >>\nendobj\n"
    "7 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency "
    "/CS /DeviceGray >> /Length {len} >>\nstream\n1 g 0 0 100 100 re f\nendstream\nendobj\n";

inline bool HaveGhostscript()
{
    return std::system("gs --version > /dev/null 2>&1") == 0;
}

// The file as Ghostscript paints it at 72 dpi, anti-aliasing off: one pixel a point, rows from
// the top of the bounding box; empty when Ghostscript fails.
struct TRaster
{
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> RGB;
    // The pixel whose centre is the page point (x + 0.5, y + 0.5), y up.
    std::array<int, 3> At(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(Height - 1 - y) * Width + x) * 3;
        return {RGB[i], RGB[i + 1], RGB[i + 2]};
    }
};

inline TRaster Rasterise(const std::string& file)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pagelight-eps-raster-" + std::to_string(::getpid())))
                                 .string();
    {
        std::ofstream out(path + ".eps", std::ios::binary);
        out << file;
    }
    const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r72 "
                                "-sOutputFile=" + path + ".ppm " + path + ".eps > /dev/null 2>&1";
    TRaster raster;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path + ".ppm", std::ios::binary);
        std::string magic;
        int maxValue = 0;
        in >> magic >> std::ws;
        // Ghostscript names itself in a comment line after the magic number.
        while (in.peek() == '#')
            in.ignore(1 << 10, '\n');
        in >> raster.Width >> raster.Height >> maxValue;
        in.get();
        raster.RGB.resize(static_cast<std::size_t>(raster.Width) * raster.Height * 3);
        in.read(reinterpret_cast<char*>(raster.RGB.data()),
                static_cast<std::streamsize>(raster.RGB.size()));
        if (magic != "P6" || maxValue != 255 || !in)
            raster = {};
    }
    std::filesystem::remove(path + ".eps");
    std::filesystem::remove(path + ".ppm");
    return raster;
}

} // namespace pagelight::test
