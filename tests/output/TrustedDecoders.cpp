/*
 * Decodes in-memory files with the reference libraries into TDecodedImage, so that tests compare
 * what was written with what a library reads. libpng and libjpeg report errors through a longjmp
 * to a setjmp in a small read function, which then returns false while the caller keeps the error
 * text. PNG and GIF bytes come through TMemoryReader. TIFF bytes are written to a temporary file
 * for TIFFOpen. ListPNGChunks and Inflate let tests inspect PNG structure directly.
 */
#include "TrustedDecoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace vintrel::test {

namespace {

struct TMemoryReader
{
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;

    // Copies at most the bytes left, so a read at the end returns fewer than length and At never
    // passes Size.
    std::size_t Read(void* to, std::size_t length)
    {
        const std::size_t count = std::min(length, Size - At);
        std::memcpy(to, Data + At, count);
        At += count;
        return count;
    }
};

TMemoryReader ReaderOf(std::string_view file)
{
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// libpng

void ReadPNGBytes(png_structp png, png_bytep to, png_size_t length)
{
    auto* reader = static_cast<TMemoryReader*>(png_get_io_ptr(png));
    // A short read becomes png_error, which reaches PNGError and jumps back to the setjmp in
    // ReadPNG.
    if (reader->Read(to, length) != length)
        png_error(png, "truncated file");
}

void PNGError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    error->assign(message);
    // The message goes to the string registered as the error pointer, image.Error, and the
    // function never returns normally.
    png_longjmp(png, 1);
}

void PNGWarning(png_structp, png_const_charp) {}

// The setjmp frame: the buffers live in the caller's frame.
bool ReadPNG(png_structp png, png_infop info, std::vector<std::uint8_t>* raw,
             std::vector<png_bytep>* rows, TDecodedImage* image)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_read_info(png, info);
    image->Width = static_cast<int>(png_get_image_width(png, info));
    image->Height = static_cast<int>(png_get_image_height(png, info));
    image->ColorType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // All rows share one contiguous buffer. raw is resized before the row pointers are taken,
    // because a resize may move it.
    raw->resize(rowBytes * static_cast<std::size_t>(image->Height));
    rows->resize(static_cast<std::size_t>(image->Height));
    for (std::size_t y = 0; y < rows->size(); ++y)
        (*rows)[y] = raw->data() + y * rowBytes;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

// libjpeg

struct TJPEGErrors
{
    // Public is the first member, so the jpeg_error_mgr pointer that libjpeg hands back can be
    // cast to the whole struct.
    jpeg_error_mgr Public;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JPEGErrorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<TJPEGErrors*>(info->err);
    (*info->err->format_message)(info, errors->Message);
    std::longjmp(errors->Jump, 1);
}

bool ReadJPEG(jpeg_decompress_struct* info, TJPEGErrors* errors, std::string_view file,
              std::vector<std::uint8_t>* raw, TDecodedImage* image)
{
    // The setjmp comes before jpeg_CreateDecompress, so an error from any later call lands here.
    if (setjmp(errors->Jump) != 0)
        return false;
    jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(file.data()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(info, TRUE);
    // Asking for RGB after the header and before decompression gives 3 bytes per output pixel,
    // which is what rowBytes assumes.
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    image->Width = static_cast<int>(info->output_width);
    image->Height = static_cast<int>(info->output_height);
    const std::size_t rowBytes = std::size_t{info->output_width} * 3;
    raw->resize(rowBytes * info->output_height);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = raw->data() + rowBytes * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

TDecodedImage DecodeWithLibPNG(std::string_view file)
{
    TDecodedImage image;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &image.Error, PNGError, PNGWarning);
    png_infop info = png_create_info_struct(png);
    TMemoryReader reader = ReaderOf(file);
    png_set_read_fn(png, &reader, ReadPNGBytes);
    std::vector<std::uint8_t> raw;
    std::vector<png_bytep> rows;
    image.Ok = ReadPNG(png, info, &raw, &rows, &image);
    // The read struct is destroyed on both paths; raw and rows belong to this frame and outlive
    // it.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!image.Ok)
        return image;
    // No libpng transforms are set. Colour type RGB_ALPHA is read as 4 bytes per pixel, with the
    // fourth split into Alpha, and every other type as 3 bytes.
    const bool alpha = image.ColorType == PNG_COLOR_TYPE_RGB_ALPHA;
    const std::size_t channels = alpha ? 4 : 3;
    for (std::size_t i = 0; i + channels <= raw.size(); i += channels) {
        image.Pixels.push_back({raw[i], raw[i + 1], raw[i + 2]});
        if (alpha)
            image.Alpha.push_back(raw[i + 3]);
    }
    return image;
}

TDecodedImage DecodeWithGifLib(std::string_view file)
{
    TDecodedImage image;
    TMemoryReader reader = ReaderOf(file);
    int error = 0;
    GifFileType* gif = DGifOpen(
        &reader,
        [](GifFileType* handle, GifByteType* to, int length) {
            return static_cast<int>(static_cast<TMemoryReader*>(handle->UserData)
                                        ->Read(to, static_cast<std::size_t>(length)));
        },
        &error);
    if (gif == nullptr) {
        image.Error = GifErrorString(error);
        return image;
    }
    // Only the first frame is decoded; a file with no frames fails here.
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        image.Error = GifErrorString(gif->Error);
    } else {
        const SavedImage& frame = gif->SavedImages[0];
        // The frame's own colour table is used when it has one, otherwise the global table.
        const ColorMapObject* map =
            frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        image.Width = frame.ImageDesc.Width;
        image.Height = frame.ImageDesc.Height;
        const std::size_t count = static_cast<std::size_t>(image.Width * image.Height);
        image.Indices.assign(frame.RasterBits, frame.RasterBits + count);
        for (int i = 0; map != nullptr && i < map->ColorCount; ++i)
            image.Palette.push_back(
                {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
        // Ok needs a colour table and every index inside it. An index past the table stops the
        // pixel list at that point.
        image.Ok = map != nullptr;
        for (const std::uint8_t index : image.Indices) {
            if (index >= image.Palette.size()) {
                image.Ok = false;
                break;
            }
            image.Pixels.push_back(image.Palette[index]);
        }
    }
    DGifCloseFile(gif, &error);
    return image;
}

TDecodedImage DecodeWithLibJPEG(std::string_view file)
{
    TDecodedImage image;
    TJPEGErrors errors{};
    jpeg_std_error(&errors.Public);
    // Replacing error_exit after jpeg_std_error routes fatal errors to JPEGErrorExit instead of
    // the library's default handler.
    errors.Public.error_exit = JPEGErrorExit;
    jpeg_decompress_struct info{};
    info.err = &errors.Public;
    std::vector<std::uint8_t> raw;
    image.Ok = ReadJPEG(&info, &errors, file, &raw, &image);
    jpeg_destroy_decompress(&info);
    if (!image.Ok) {
        image.Error = errors.Message;
        return image;
    }
    for (std::size_t i = 0; i + 3 <= raw.size(); i += 3)
        image.Pixels.push_back({raw[i], raw[i + 1], raw[i + 2]});
    return image;
}

TDecodedTIFF DecodeWithLibTIFF(std::string_view file)
{
    TDecodedTIFF image;
    // The counter gives each call in the process its own file name.
    static int counter = 0;
    const auto path = std::filesystem::temp_directory_path() /
                      ("vintrel_output_test_" + std::to_string(counter++) + ".tif");
    {
        std::ofstream out(path, std::ios::binary);
        // The stream closes at the end of this block, so the bytes are flushed before TIFFOpen
        // reads them.
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        image.Error = "TIFFOpen failed";
        std::filesystem::remove(path);
        return image;
    }
    std::uint32_t width = 0, height = 0;
    // TIFFGetField leaves a variable untouched when its tag is absent, so a missing tag reads as
    // 0.
    std::uint16_t compression = 0, photometric = 0, bits = 0, samples = 0, unit = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &image.XResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &image.YResolution);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    image.Width = static_cast<int>(width);
    image.Height = static_cast<int>(height);
    image.Compression = compression;
    image.Photometric = photometric;
    image.BitsPerSample = bits;
    image.SamplesPerPixel = samples;
    image.ResolutionUnit = unit;
    // Only 8-bit, 3-sample files are read; the copy below takes each scanline as packed RGB.
    image.Ok = bits == 8 && samples == 3;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (std::uint32_t y = 0; image.Ok && y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) {
            image.Ok = false;
            image.Error = "TIFFReadScanline failed";
            break;
        }
        for (std::size_t x = 0; x < width; ++x)
            image.Pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    }
    TIFFClose(tiff);
    std::filesystem::remove(path);
    return image;
}

std::vector<TPNGChunk> ListPNGChunks(std::string_view file)
{
    std::vector<TPNGChunk> chunks;
    // Reading starts at 8, after the PNG signature. Each chunk has 12 bytes of overhead: 4 for the
    // length, 4 for the type and 4 for the CRC.
    std::size_t at = 8;
    while (file.size() - at >= 12) {
        const auto byte = [&](std::size_t i) {
            return std::uint32_t{static_cast<std::uint8_t>(file[i])};
        };
        const std::uint32_t length =
            byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        // A length running past the end stops the listing instead of reading outside the file.
        if (length > file.size() - at - 12)
            break;
        TPNGChunk chunk;
        chunk.Type = std::string(file.substr(at + 4, 4));
        chunk.Data = std::string(file.substr(at + 8, length));
        const std::size_t crcAt = at + 8 + length;
        const std::uint32_t stored =
            byte(crcAt) << 24 | byte(crcAt + 1) << 16 | byte(crcAt + 2) << 8 | byte(crcAt + 3);
        const auto computed = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4));
        chunk.CRCMatches = stored == computed;
        chunks.push_back(std::move(chunk));
        // An IHDR chunk with a 13-byte length spans 25 bytes, so the next chunk starts 25 bytes
        // later.
        at = crcAt + 4;
    }
    return chunks;
}

std::string Inflate(std::string_view zlibStream)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlibStream.data()));
    stream.avail_in = static_cast<uInt>(zlibStream.size());
    std::string out;
    char buffer[65536];
    int result = Z_OK;
    // Output comes in 64 KiB pieces until inflate returns something other than Z_OK. Only
    // Z_STREAM_END counts as success, so truncated or corrupt input yields the marker text.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string("<inflate failed>");
}

} // namespace vintrel::test
