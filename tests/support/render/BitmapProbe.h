// Pixel checks for surface tests: colours as RGB triples, a tolerance for anti-aliased edges
// and a character picture of a small bitmap for failure messages.
#pragma once

#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

namespace vintrel {

struct TRGB
{
    int R = 0;
    int G = 0;
    int B = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const TRGB& c)
{
    return out << "(" << c.R << ", " << c.G << ", " << c.B << ")";
}

inline constexpr TRGB White{255, 255, 255};
inline constexpr TRGB Black{0, 0, 0};
inline constexpr TRGB Red{255, 0, 0};
inline constexpr TRGB Green{0, 255, 0};
inline constexpr TRGB Blue{0, 0, 255};

// The colour of a pixel of an RGB24 bitmap (or the premultiplied colour of an ARGB32 one).
inline TRGB PixelRGB(const TPDFBitmap& bitmap, int x, int y)
{
    const std::uint32_t p = bitmap.Pixel(x, y);
    return TRGB{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)};
}

inline bool Near(const TRGB& a, const TRGB& b, int tolerance)
{
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
           std::abs(a.B - b.B) <= tolerance;
}

// One character per pixel: '.' white, '#' black, 'r' 'g' 'b' pure red, green, blue, '+' any
// other colour; rows end with a line feed.
inline std::string Picture(const TPDFBitmap& bitmap)
{
    std::string text;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TRGB c = PixelRGB(bitmap, x, y);
            text += c == White   ? '.'
                    : c == Black ? '#'
                    : c == Red   ? 'r'
                    : c == Green ? 'g'
                    : c == Blue  ? 'b'
                                 : '+';
        }
        text += '\n';
    }
    return text;
}

// A white bitmap with a surface drawing on it.
struct TTestSurface
{
    TPDFBitmap Bitmap;
    TPDFPicasso Canvas;

    explicit TTestSurface(int width = 20, int height = 20, bool antiAlias = true,
                          bool smoothImages = false)
        : Bitmap(width, height), Canvas(Bitmap, Settings(antiAlias, smoothImages))
    {
        Bitmap.Fill(PackColor(255, 255, 255));
    }

    static TGDIPlusSettings Settings(bool antiAlias, bool smoothImages)
    {
        TGDIPlusSettings settings;
        settings.AntiAlias = antiAlias;
        settings.SmoothImages = smoothImages;
        return settings;
    }

    TRGB At(int x, int y) const { return PixelRGB(Bitmap, x, y); }
};

// A closed rectangle subpath from (x0, y0) to (x1, y1), in that winding order.
inline void AddRect(TPDFGenericCanvas& canvas, double x0, double y0, double x1, double y1)
{
    canvas.MoveTo(x0, y0);
    canvas.LineTo(x1, y0);
    canvas.LineTo(x1, y1);
    canvas.LineTo(x0, y1);
    canvas.ClosePath();
}

// Fills a rectangle with an opaque colour and the nonzero rule.
inline void FillRect(TPDFGenericCanvas& canvas, double x0, double y0, double x1, double y1,
                     TColor color)
{
    canvas.SetFillColor(color);
    canvas.SetFillAlpha(1.0);
    canvas.SetFillRule(FillRuleNonZero);
    canvas.NewPath();
    AddRect(canvas, x0, y0, x1, y1);
    canvas.FillPath();
}

} // namespace vintrel
