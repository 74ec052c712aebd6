#include "raster/ColorQuantizer.h"

#include "raster/FastColorLookup.h"

#include <algorithm>
#include <cstring>

namespace vintrel {

TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : FMaxColors(std::clamp(maxColors, 1, 256)), FColorBits(std::clamp(colorBits, 1, 8))
{
}

void TColorQuantizer::Reset(int width)
{
    FNodes.clear();
    FFreeNodes.clear();
    FReducible.fill(-1);
    FLeafCount = 0;
    FMemo.assign(4096, TLeafMemo{});
    FGeneration = 1;
    // Between rows there are at most FMaxColors leaves and one row adds at most width more,
    // each with at most FColorBits nodes above it: reserving that keeps the pixel loop free
    // of reallocations.
    FNodes.reserve(1 +
                   static_cast<std::size_t>(FColorBits) *
                       (static_cast<std::size_t>(FMaxColors) + static_cast<std::size_t>(width)));
    NewNode(0);
}

std::int32_t TColorQuantizer::NewNode(int level)
{
    std::int32_t index;
    if (!FFreeNodes.empty()) {
        index = FFreeNodes.back();
        FFreeNodes.pop_back();
        FNodes[static_cast<std::size_t>(index)] = TOctreeNode{};
    } else {
        index = static_cast<std::int32_t>(FNodes.size());
        FNodes.emplace_back();
    }
    TOctreeNode& node = FNodes[static_cast<std::size_t>(index)];
    if (level == FColorBits) {
        node.IsLeaf = true;
        ++FLeafCount;
    } else {
        node.Next = FReducible[static_cast<std::size_t>(level)];
        FReducible[static_cast<std::size_t>(level)] = index;
    }
    return index;
}

void TColorQuantizer::FreeNode(std::int32_t node)
{
    FFreeNodes.push_back(node);
}

std::int32_t TColorQuantizer::AddColor(std::uint32_t pixel)
{
    const unsigned red = PixelRed(pixel);
    const unsigned green = PixelGreen(pixel);
    const unsigned blue = PixelBlue(pixel);
    std::int32_t node = 0;
    // The walk stops at the first leaf, also at one that a reduction made of an inner node.
    // Walking on would grow new leaves under a leaf, which the leaf count and the palette
    // walk then disagree about, so the palette could outgrow its 256 slots. Bounded by the
    // tree depth: nodes at level FColorBits are leaves.
    for (int level = 0; !FNodes[static_cast<std::size_t>(node)].IsLeaf; ++level) {
        const int shift = 7 - level;
        const std::size_t child =
            ((red >> shift) & 1u) << 2 | ((green >> shift) & 1u) << 1 | ((blue >> shift) & 1u);
        std::int32_t next = FNodes[static_cast<std::size_t>(node)].Children[child];
        if (next == 0) {
            next = NewNode(level + 1);
            FNodes[static_cast<std::size_t>(node)].Children[child] = next;
        }
        node = next;
    }
    return node;
}

void TColorQuantizer::AddRun(std::uint32_t pixel, std::uint32_t count)
{
    TLeafMemo& memo = FMemo[(pixel * 2654435761u) >> 20];
    if (memo.Generation != FGeneration || memo.Color != pixel) {
        memo.Leaf = AddColor(pixel);
        memo.Color = pixel;
        memo.Generation = FGeneration;
    }
    TOctreeNode& leaf = FNodes[static_cast<std::size_t>(memo.Leaf)];
    leaf.PixelCount += count;
    leaf.RedSum += std::uint64_t{PixelRed(pixel)} * count;
    leaf.GreenSum += std::uint64_t{PixelGreen(pixel)} * count;
    leaf.BlueSum += std::uint64_t{PixelBlue(pixel)} * count;
}

bool TColorQuantizer::Reduce()
{
    int level = FColorBits - 1;
    while (level > 0 && FReducible[static_cast<std::size_t>(level)] < 0)
        --level;
    const std::int32_t index = FReducible[static_cast<std::size_t>(level)];
    if (index < 0)
        return false;
    TOctreeNode& node = FNodes[static_cast<std::size_t>(index)];
    FReducible[static_cast<std::size_t>(level)] = node.Next;
    // The deepest reducible level goes first, so every child here is already a leaf.
    int children = 0;
    for (std::int32_t& child : node.Children) {
        if (child == 0)
            continue;
        const TOctreeNode& leaf = FNodes[static_cast<std::size_t>(child)];
        node.PixelCount += leaf.PixelCount;
        node.RedSum += leaf.RedSum;
        node.GreenSum += leaf.GreenSum;
        node.BlueSum += leaf.BlueSum;
        FreeNode(child);
        child = 0;
        ++children;
    }
    node.IsLeaf = true;
    FLeafCount -= children - 1;
    return true;
}

void TColorQuantizer::BuildPalette(std::int32_t index, TIndexedBitmap& image)
{
    // Recursion depth is the tree depth, at most 9.
    TOctreeNode& node = FNodes[static_cast<std::size_t>(index)];
    if (node.IsLeaf) {
        const std::uint64_t count = std::max<std::uint64_t>(node.PixelCount, 1);
        node.PaletteIndex = static_cast<std::int16_t>(image.ColorCount);
        image.Palette[static_cast<std::size_t>(image.ColorCount)] = {
            static_cast<std::uint8_t>(node.RedSum / count),
            static_cast<std::uint8_t>(node.GreenSum / count),
            static_cast<std::uint8_t>(node.BlueSum / count)};
        ++image.ColorCount;
        return;
    }
    for (const std::int32_t child : node.Children) {
        if (child != 0)
            BuildPalette(child, image);
    }
}

TIndexedBitmap TColorQuantizer::Quantize(const TBitmapView& bitmap)
{
    CheckBitmapView(bitmap);
    Reset(bitmap.Width);
    // The top byte of an RGB24 pixel is undefined, so it is masked off before comparing.
    constexpr std::uint32_t ColorBitsMask = 0x00FFFFFFu;
    for (int y = 0; y < bitmap.Height; ++y) {
        const std::uint8_t* row = bitmap.Row(y);
        // A run of one colour goes to its leaf at once: no reduction happens inside a row.
        for (int x = 0; x < bitmap.Width;) {
            const std::uint32_t pixel = LoadPixel(row, x) & ColorBitsMask;
            const int start = x;
            while (++x < bitmap.Width && (LoadPixel(row, x) & ColorBitsMask) == pixel) {
            }
            AddRun(pixel, static_cast<std::uint32_t>(x - start));
        }
        // Each pass pops one node off a reducible list, so this ends with the lists.
        if (FLeafCount > FMaxColors) {
            while (FLeafCount > FMaxColors && Reduce()) {
            }
            ++FGeneration;
        }
    }

    TIndexedBitmap image;
    image.Width = bitmap.Width;
    image.Height = bitmap.Height;
    BuildPalette(0, image);

    image.Pixels.resize(static_cast<std::size_t>(bitmap.Width) *
                        static_cast<std::size_t>(bitmap.Height));
    TFastColorLookup lookup(image.Palette.data(), image.ColorCount);
    std::uint8_t* to = image.Pixels.data();
    for (int y = 0; y < bitmap.Height; ++y) {
        const std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < bitmap.Width;) {
            const std::uint32_t pixel = LoadPixel(row, x) & ColorBitsMask;
            const int start = x;
            while (++x < bitmap.Width && (LoadPixel(row, x) & ColorBitsMask) == pixel) {
            }
            const std::uint8_t index =
                lookup.Lookup(PixelRed(pixel), PixelGreen(pixel), PixelBlue(pixel));
            std::memset(to, index, static_cast<std::size_t>(x - start));
            to += x - start;
        }
    }
    return image;
}

} // namespace vintrel
