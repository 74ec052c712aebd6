// Mesh shadings (ISO 32000-1 8.7.4.5.5 to 8.7.4.5.8): free-form and lattice triangles, Coons
// and tensor-product patches, read from the stream's packed data into a Cairo mesh. Triangles
// become patches with one side of no length.
#include "raster/ShadingCommon.h"

#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vintrel {

namespace {

// Triangles and patches a shading may hold. Every one is rasterised by itself, so this bounds
// the work of a page; real meshes hold a few thousand.
constexpr int MaxMeshPatches = 1 << 18;
// Lattice rows are at least two vertices wide; wider rows than this are not drawn by anybody.
constexpr int MaxVerticesPerRow = 1 << 20;

class TBitReader
{
public:
    explicit TBitReader(std::string_view data) noexcept : FData(data) {}
    bool AtEnd(int bits) const noexcept
    {
        return FPosition + static_cast<std::size_t>(bits) > FData.size() * 8;
    }
    // Up to 32 bits, most significant first; 0 past the end.
    std::uint32_t Read(int bits) noexcept
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bits; ++i) {
            const std::size_t byte = FPosition >> 3;
            const unsigned bit = 7u - static_cast<unsigned>(FPosition & 7u);
            const unsigned octet =
                byte < FData.size() ? static_cast<unsigned char>(FData[byte]) : 0u;
            const std::uint64_t b = (octet >> bit) & 1u;
            value = (value << 1) | b;
            ++FPosition;
        }
        return static_cast<std::uint32_t>(value);
    }
    void AlignToByte() noexcept { FPosition = (FPosition + 7) & ~std::size_t{7}; }

private:
    std::string_view FData;
    std::size_t FPosition = 0;
};

struct TVertex
{
    TPDFPoint Point;
    TShadingRGB Color;
};

class TMeshReader
{
public:
    TMeshReader(TPDFDictionary& dict, const TShadingColors& colors, std::string_view data)
        : FColors(colors), FBits(data)
    {
        FCoordBits = dict.GetInteger("BitsPerCoordinate", 0);
        FCompBits = dict.GetInteger("BitsPerComponent", 0);
        FFlagBits = dict.GetInteger("BitsPerFlag", 0);
        FValues = colors.HasFunction() ? 1 : colors.ComponentCount();
        TPDFArray* decode = dict.GetArray("Decode");
        Usable = decode != nullptr && decode->AllNumeric() && decode->Count() >= 4 + 2 * FValues &&
                 FCoordBits >= 1 && FCoordBits <= 32 && FCompBits >= 1 && FCompBits <= 16;
        if (!Usable)
            return;
        for (int i = 0; i < 4 + 2 * FValues; ++i)
            FDecode[static_cast<std::size_t>(i)] = decode->NumberAt(i);
    }

    bool Usable = false;

    bool FlagsUsable() const noexcept { return FFlagBits >= 1 && FFlagBits <= 8; }
    bool AtEnd(int bits) const noexcept { return FBits.AtEnd(bits); }
    int VertexBits(bool withFlag) const noexcept
    {
        return (withFlag ? FFlagBits : 0) + 2 * FCoordBits + FValues * FCompBits;
    }
    int Flag() noexcept { return static_cast<int>(FBits.Read(FFlagBits) & 3u); }
    void Align() noexcept { FBits.AlignToByte(); }

    TPDFPoint Point() noexcept
    {
        const double x = Decoded(FBits.Read(FCoordBits), FCoordBits, 0);
        const double y = Decoded(FBits.Read(FCoordBits), FCoordBits, 2);
        return {x, y};
    }
    TShadingRGB Color() noexcept
    {
        std::array<double, MaxColorComponents> values{};
        for (int i = 0; i < FValues; ++i)
            values[static_cast<std::size_t>(i)] =
                Decoded(FBits.Read(FCompBits), FCompBits, 4 + 2 * i);
        return FColors.Evaluate(
            std::span<const double>(values.data(), static_cast<std::size_t>(FValues)));
    }

private:
    double Decoded(std::uint32_t raw, int bits, int at) const noexcept
    {
        const double lo = FDecode[static_cast<std::size_t>(at)];
        const double hi = FDecode[static_cast<std::size_t>(at) + 1];
        const double max = std::ldexp(1.0, bits) - 1;
        return lo + raw * (hi - lo) / max;
    }

    const TShadingColors& FColors;
    TBitReader FBits;
    int FCoordBits = 0;
    int FCompBits = 0;
    int FFlagBits = 0;
    int FValues = 0;
    std::array<double, 4 + 2 * MaxColorComponents> FDecode{};
};

class TMeshBuilder
{
public:
    TMeshBuilder() : Pattern(cairo_pattern_create_mesh()) {}
    ~TMeshBuilder()
    {
        if (Pattern != nullptr)
            cairo_pattern_destroy(Pattern);
    }
    TMeshBuilder(const TMeshBuilder&) = delete;
    TMeshBuilder& operator=(const TMeshBuilder&) = delete;

    void Count()
    {
        if (++FPatches > MaxMeshPatches)
            throw std::runtime_error("shading holds more than " + std::to_string(MaxMeshPatches) +
                                     " patches");
    }

    void Triangle(const TVertex& a, const TVertex& b, const TVertex& c)
    {
        if (!Finite(a.Point) || !Finite(b.Point) || !Finite(c.Point))
            return;
        Count();
        cairo_mesh_pattern_begin_patch(Pattern);
        cairo_mesh_pattern_move_to(Pattern, a.Point.x, a.Point.y);
        cairo_mesh_pattern_line_to(Pattern, b.Point.x, b.Point.y);
        cairo_mesh_pattern_line_to(Pattern, c.Point.x, c.Point.y);
        cairo_mesh_pattern_line_to(Pattern, a.Point.x, a.Point.y);
        Corner(0, a.Color);
        Corner(1, b.Color);
        Corner(2, c.Color);
        Corner(3, a.Color);
        cairo_mesh_pattern_end_patch(Pattern);
    }

    // Twelve boundary points from corner 0 round the patch (ISO 32000-1 Figure 46), the colours
    // of corners 0, 3, 6 and 9, and for tensor patches the four inner points.
    void Patch(const std::array<TPDFPoint, 16>& p, const std::array<TShadingRGB, 4>& colors,
               bool tensor)
    {
        for (int i = 0; i < (tensor ? 16 : 12); ++i)
            if (!Finite(p[static_cast<std::size_t>(i)]))
                return;
        Count();
        cairo_mesh_pattern_begin_patch(Pattern);
        cairo_mesh_pattern_move_to(Pattern, p[0].x, p[0].y);
        for (std::size_t side = 0; side < 4; ++side) {
            const TPDFPoint& c1 = p[side * 3 + 1];
            const TPDFPoint& c2 = p[side * 3 + 2];
            const TPDFPoint& end = p[(side * 3 + 3) % 12];
            cairo_mesh_pattern_curve_to(Pattern, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
        }
        if (tensor) {
            // The inner points follow the corners they are next to: p11, p12, p22, p21.
            for (unsigned i = 0; i < 4; ++i)
                cairo_mesh_pattern_set_control_point(Pattern, i, p[12 + i].x, p[12 + i].y);
        }
        for (unsigned i = 0; i < 4; ++i)
            Corner(i, colors[i]);
        cairo_mesh_pattern_end_patch(Pattern);
    }

    int Patches() const noexcept { return FPatches; }

    cairo_pattern_t* Pattern;

private:
    static bool Finite(const TPDFPoint& p) noexcept
    {
        // Far beyond any page; the mesh rasteriser works in fixed point.
        constexpr double Limit = 1e9;
        return std::fabs(p.x) < Limit && std::fabs(p.y) < Limit;
    }
    void Corner(unsigned corner, const TShadingRGB& color)
    {
        cairo_mesh_pattern_set_corner_color_rgb(Pattern, corner, color.r, color.g, color.b);
    }

    int FPatches = 0;
};

void ReadFreeForm(TMeshReader& reader, TMeshBuilder& mesh)
{
    if (!reader.FlagsUsable())
        return;
    const int bits = reader.VertexBits(true);
    TVertex a{}, b{}, c{};
    int have = 0;
    // Each vertex starts at a byte; the data's length bounds the loop.
    while (!reader.AtEnd(bits)) {
        const int flag = reader.Flag();
        TVertex v;
        v.Point = reader.Point();
        v.Color = reader.Color();
        reader.Align();
        if (flag == 0 || have < 3) {
            // A fresh triangle takes three vertices, the flags of the second and third unused.
            if (flag == 0 && have >= 3)
                have = 0;
            if (have == 0)
                a = v;
            else if (have == 1)
                b = v;
            else
                c = v;
            ++have;
            if (have == 3)
                mesh.Triangle(a, b, c);
            continue;
        }
        if (flag == 1)
            a = b; // (b, c, new)
        b = c;     // flag 2: (a, c, new)
        c = v;
        mesh.Triangle(a, b, c);
    }
}

void ReadLattice(TMeshReader& reader, TMeshBuilder& mesh, int perRow)
{
    if (perRow < 2 || perRow > MaxVerticesPerRow)
        return;
    const int bits = reader.VertexBits(false);
    std::vector<TVertex> previous;
    std::vector<TVertex> current;
    previous.reserve(static_cast<std::size_t>(perRow));
    current.reserve(static_cast<std::size_t>(perRow));
    // Rows until the data ends; each is a row of vertices read from the data.
    for (;;) {
        current.clear();
        for (int i = 0; i < perRow; ++i) {
            if (reader.AtEnd(bits))
                return;
            TVertex v;
            v.Point = reader.Point();
            v.Color = reader.Color();
            reader.Align();
            current.push_back(v);
        }
        if (!previous.empty()) {
            for (std::size_t i = 0; i + 1 < current.size(); ++i) {
                mesh.Triangle(previous[i], previous[i + 1], current[i]);
                mesh.Triangle(previous[i + 1], current[i + 1], current[i]);
            }
        }
        std::swap(previous, current);
    }
}

void ReadPatches(TMeshReader& reader, TMeshBuilder& mesh, bool tensor)
{
    if (!reader.FlagsUsable())
        return;
    const int points = tensor ? 16 : 12;
    std::array<TPDFPoint, 16> p{};
    std::array<TShadingRGB, 4> colors{};
    bool havePrevious = false;
    // Patches until the data ends; patches are not aligned to bytes.
    for (;;) {
        // The smallest record: flag, eight points, two colours.
        if (reader.AtEnd(reader.VertexBits(true)))
            return;
        const int flag = reader.Flag();
        std::array<TPDFPoint, 16> q{};
        std::array<TShadingRGB, 4> c{};
        int firstNew = 0;
        int firstNewColor = 0;
        if (flag != 0) {
            // An edge of the previous patch is this patch's first side: points 3f to 3f + 3 of
            // it (wrapping round the twelve boundary points) and colours f and f + 1.
            if (!havePrevious)
                return;
            for (int i = 0; i < 4; ++i)
                q[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>((flag * 3 + i) % 12)];
            c[0] = colors[static_cast<std::size_t>(flag)];
            c[1] = colors[static_cast<std::size_t>((flag + 1) % 4)];
            firstNew = 4;
            firstNewColor = 2;
        }
        for (int i = firstNew; i < points; ++i)
            q[static_cast<std::size_t>(i)] = reader.Point();
        for (int i = firstNewColor; i < 4; ++i)
            c[static_cast<std::size_t>(i)] = reader.Color();
        p = q;
        colors = c;
        havePrevious = true;
        mesh.Patch(p, colors, tensor);
    }
}

} // namespace

std::shared_ptr<TPDFPaint> MakeMeshShading(TPDFStream& shading, int type,
                                           const TShadingColors& colors,
                                           const TPDFMatrix& toDevice)
{
    TPDFDictionary& dict = *shading.Dictionary;
    const std::string data = shading.GetDecodedData();
    TMeshReader reader(dict, colors, data);
    if (!reader.Usable)
        return nullptr;
    TMeshBuilder mesh;
    switch (type) {
    case 4:
        ReadFreeForm(reader, mesh);
        break;
    case 5:
        ReadLattice(reader, mesh, dict.GetInteger("VerticesPerRow", 0));
        break;
    default:
        ReadPatches(reader, mesh, type == 7);
        break;
    }
    if (mesh.Patches() == 0 || cairo_pattern_status(mesh.Pattern) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    auto paint = std::make_shared<TPDFPaint>(mesh.Pattern);
    mesh.Pattern = nullptr;
    if (!PlacePattern(paint->Pattern, toDevice))
        return nullptr;
    return paint;
}

} // namespace vintrel
