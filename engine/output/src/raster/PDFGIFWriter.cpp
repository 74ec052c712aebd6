/*
 * Turns a bitmap into a GIF87a file. Prepare quantises it into an indexed image held by the
 * writer. WriteTo needs a successful Prepare and writes the screen descriptor, one image
 * descriptor with its colour table, the LZW data and the trailer.
 */
#include "raster/PDFGIFWriter.h"

#include "ByteOrder.h"
#include "raster/GIFEncoder.h"
#include "vintrel/output/OutputError.h"

namespace vintrel {

void TPDFGIFWriter::Prepare(const TBitmapView& bitmap)
{
    // Cleared before the checks, so a throw leaves the writer unprepared instead of holding the
    // previous image.
    FImage = TIndexedBitmap{};
    FPrepared = false;
    CheckBitmapView(bitmap);
    if (bitmap.Width > 0xFFFF || bitmap.Height > 0xFFFF)
        throw EOutputError("bitmap too large for GIF");
    TColorQuantizer quantizer(256, 8);
    FImage = quantizer.Quantize(bitmap);
    FPrepared = true;
}

void TPDFGIFWriter::WriteTo(std::string& out) const
{
    if (!FPrepared)
        throw EOutputError("GIF writer has no prepared image");
    // Prepare limited both sides to 0xFFFF, so the 16-bit fields below hold them.
    const auto width = static_cast<std::uint32_t>(FImage.Width);
    const auto height = static_cast<std::uint32_t>(FImage.Height);

    out.append("GIF87a", 6);
    AppendLE16(out, width);
    AppendLE16(out, height);
    AppendByte(out, 0x70); // no global colour table, 8-bit colour resolution
    AppendByte(out, 0);    // background index
    AppendByte(out, 0);    // no aspect ratio

    AppendByte(out, 0x2C);
    AppendLE16(out, 0);
    AppendLE16(out, 0);
    AppendLE16(out, width);
    AppendLE16(out, height);
    AppendByte(out, 0x87); // local colour table of 256 entries, not interlaced
    for (const TPaletteEntry& entry : FImage.Palette) {
        AppendByte(out, entry.Red);
        AppendByte(out, entry.Green);
        AppendByte(out, entry.Blue);
    }

    TGIFEncoder::Encode(FImage.Pixels.data(), FImage.Pixels.size(), out);
    AppendByte(out, 0x3B);
}

} // namespace vintrel
