/*
 * Writes a bitmap as an LZW-compressed, 8-bit RGB TIFF appended to a string, using a libtiff
 * loaded at run time. TIFFLibrary binds the entry points once. WriteTo opens a handle whose read,
 * write, seek and size callbacks work on a TMemoryFile over the output string, sets the tags,
 * converts and writes each row, then flushes and closes. Any failing step goes through Fail, which
 * refuses further writes, closes the handle, cuts out back to its length before the call and
 * throws with the first message libtiff reported.
 */
#include "raster/TIFFWriter.h"

#include "vintrel/output/OutputError.h"
#include "vintrel/reader/LibraryLoader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vintrel {

namespace {

// The file libtiff writes, kept after whatever out already held: TIFF offsets count from
// Base. The callbacks catch everything, since an exception must not cross libtiff's frames.
struct TMemoryFile
{
    std::string* Out;
    std::size_t Base;
    // Offset of the next read or write, relative to Base; a seek may put it past Length.
    std::uint64_t Position;
    std::uint64_t Length; // out may hold spare room past the file's end
    bool Discard;         // after a failure: the close must not write any more
    char Error[512];
};

TMemoryFile& FileOf(thandle_t handle)
{
    return *static_cast<TMemoryFile*>(handle);
}

// Serves only bytes below Length, so spare room is never read; a read at or past the end returns
// 0.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    TMemoryFile& file = FileOf(handle);
    if (size <= 0 || file.Position >= file.Length)
        return 0;
    const std::uint64_t count =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.Length - file.Position);
    std::memcpy(buffer, file.Out->data() + file.Base + file.Position, count);
    file.Position += count;
    return static_cast<tmsize_t>(count);
}

// Grows out to at least one and a half times its size so that many small writes stay cheap. Length
// is the highest position written, so rewriting earlier bytes after a seek never shrinks the file.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size)
{
    TMemoryFile& file = FileOf(handle);
    if (size < 0 || file.Discard)
        return -1;
    const auto count = static_cast<std::size_t>(size);
    const std::size_t end = file.Base + file.Position + count;
    try {
        if (file.Out->size() < end)
            file.Out->resize(std::max(end, file.Out->size() + file.Out->size() / 2));
    } catch (...) {
        return -1;
    }
    std::memcpy(file.Out->data() + file.Base + file.Position, buffer, count);
    file.Position += count;
    file.Length = std::max(file.Length, file.Position);
    return size;
}

// Moves without bounds checks and returns the new position; an unknown whence gives -1.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    TMemoryFile& file = FileOf(handle);
    switch (whence) {
    case SEEK_SET:
        file.Position = offset;
        break;
    case SEEK_CUR:
        file.Position += offset;
        break;
    case SEEK_END:
        file.Position = file.Length + offset;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    return file.Position;
}

// Nothing to release: the string holds the data, and WriteTo trims it after the close.
int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    return FileOf(handle).Length;
}

int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Per-handle handlers keep libtiff from printing to stderr and from touching process-wide
// handlers that other threads' renders rely on. The first error names the failure.
int ErrorHandler(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    TMemoryFile& file = FileOf(userData);
    // Only the first message is kept. snprintf reports the length it wanted, so the prefix is
    // capped at the buffer's last byte, and a negative result counts as empty.
    if (file.Error[0] == '\0') {
        const int prefix =
            std::snprintf(file.Error, sizeof file.Error, "%s: ", module ? module : "TIFF");
        const std::size_t used =
            prefix > 0
                ? std::min<std::size_t>(static_cast<std::size_t>(prefix), sizeof file.Error - 1)
                : 0;
        std::vsnprintf(file.Error + used, sizeof file.Error - used, format, args);
    }
    // A nonzero return tells libtiff the message was handled, so it is not passed on to the global
    // handler.
    return 1;
}

// Warnings are dropped.
int WarningHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// The library's entry points, looked up once per process on the first TIFF.
struct TTIFFLibrary
{
    decltype(&TIFFOpenOptionsAlloc) OptionsAlloc = nullptr;
    decltype(&TIFFOpenOptionsFree) OptionsFree = nullptr;
    decltype(&TIFFOpenOptionsSetErrorHandlerExtR) SetErrorHandler = nullptr;
    decltype(&TIFFOpenOptionsSetWarningHandlerExtR) SetWarningHandler = nullptr;
    decltype(&TIFFClientOpenExt) ClientOpen = nullptr;
    decltype(&TIFFSetField) SetField = nullptr;
    decltype(&TIFFWriteScanline) WriteScanline = nullptr;
    decltype(&TIFFFlush) Flush = nullptr;
    decltype(&TIFFClose) Close = nullptr;
    bool Loaded = false;
};

const TTIFFLibrary& TIFFLibrary()
{
    // A function-local static is initialised once even when threads race here. Loaded is what
    // Complete reports after all nine binds.
    static const TTIFFLibrary loaded = [] {
        TTIFFLibrary l;
        TLibraryLoader library(VINTREL_TIFF_LIBRARY);
        library.Bind("TIFFOpenOptionsAlloc", l.OptionsAlloc);
        library.Bind("TIFFOpenOptionsFree", l.OptionsFree);
        library.Bind("TIFFOpenOptionsSetErrorHandlerExtR", l.SetErrorHandler);
        library.Bind("TIFFOpenOptionsSetWarningHandlerExtR", l.SetWarningHandler);
        library.Bind("TIFFClientOpenExt", l.ClientOpen);
        library.Bind("TIFFSetField", l.SetField);
        library.Bind("TIFFWriteScanline", l.WriteScanline);
        library.Bind("TIFFFlush", l.Flush);
        library.Bind("TIFFClose", l.Close);
        l.Loaded = library.Complete();
        return l;
    }();
    return loaded;
}

// unique_ptr calls its deleter only for a non-null pointer, and such a pointer exists only once
// the library has loaded.
struct TOptionsDeleter
{
    void operator()(TIFFOpenOptions* options) const { TIFFLibrary().OptionsFree(options); }
};

struct TTIFFDeleter
{
    void operator()(TIFF* tiff) const { TIFFLibrary().Close(tiff); }
};

using TTIFFHandle = std::unique_ptr<TIFF, TTIFFDeleter>;

// Closes the handle with writes refused, drops the partial file and raises.
[[noreturn]] void Fail(TMemoryFile& file, TTIFFHandle& tiff, const char* what)
{
    // Set first, because closing the handle may try to write the directory, and WriteProc now
    // refuses it.
    file.Discard = true;
    tiff.reset();
    // Drops the partial file, leaving what out held before the call.
    file.Out->resize(file.Base);
    throw EOutputError(std::string("TIFF writing failed: ") +
                       (file.Error[0] != '\0' ? file.Error : what));
}

float ResolutionOf(double dpi)
{
    // Zero, negative, NaN (every comparison fails) and values from 1e6 up become 72; 300 stays
    // 300.
    return dpi > 0.0 && dpi < 1.0e6 ? static_cast<float>(dpi) : 72.0f;
}

} // namespace

TTIFFWriter::TTIFFWriter(const TBitmapView& bitmap) : FBitmap(bitmap)
{
    CheckBitmapView(FBitmap);
}

void TTIFFWriter::WriteTo(std::string& out) const
{
    // Base is out's current size, so the TIFF is appended and its offsets start at 0 there.
    TMemoryFile file{&out, out.size(), 0, 0, false, {}};
    TTIFFHandle tiff;
    const TTIFFLibrary& lib = TIFFLibrary();
    // The handle is still empty here, so Fail's reset closes nothing.
    if (!lib.Loaded)
        Fail(file, tiff, "the TIFF library could not be loaded");

    std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(lib.OptionsAlloc());
    if (!options)
        Fail(file, tiff, "no memory for options");
    // &file comes back as userData in ErrorHandler, which fills its Error buffer.
    lib.SetErrorHandler(options.get(), ErrorHandler, &file);
    lib.SetWarningHandler(options.get(), WarningHandler, &file);

    // "m": no memory mapping, the callbacks serve every access.
    tiff.reset(lib.ClientOpen("memory", "wm", &file, ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, MapProc, UnmapProc, options.get()));
    if (!tiff)
        Fail(file, tiff, "cannot open");

    const auto width = static_cast<std::uint32_t>(FBitmap.Width);
    // Three bytes a pixel. Width 1000 gives 3000-byte rows and 21 rows a strip; rows wider than
    // 21845 pixels get one row a strip.
    const std::size_t rowBytes = std::size_t{width} * 3;
    // Strips of about 64 KiB: LZW restarts at every strip, and larger ones compress better.
    const auto rowsPerStrip = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(65536 / rowBytes, 1, static_cast<std::size_t>(FBitmap.Height)));
    TIFF* t = tiff.get();
    // The chain stops at the first tag libtiff rejects.
    const bool tagged =
        lib.SetField(t, TIFFTAG_IMAGEWIDTH, width) == 1 &&
        lib.SetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(FBitmap.Height)) == 1 &&
        lib.SetField(t, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
        lib.SetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) == 1 &&
        lib.SetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
        lib.SetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        lib.SetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
        lib.SetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1 &&
        lib.SetField(t, TIFFTAG_XRESOLUTION, double{ResolutionOf(FBitmap.DpiX)}) == 1 &&
        lib.SetField(t, TIFFTAG_YRESOLUTION, double{ResolutionOf(FBitmap.DpiY)}) == 1 &&
        lib.SetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
    if (!tagged)
        Fail(file, tiff, "cannot set tags");

    // One RGB row buffer, refilled for each scanline.
    std::vector<std::uint8_t> line(rowBytes);
    for (int y = 0; y < FBitmap.Height; ++y) {
        const std::uint8_t* from = FBitmap.Row(y);
        std::uint8_t* to = line.data();
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = LoadPixel(from, static_cast<int>(x));
            to[0] = PixelRed(pixel);
            to[1] = PixelGreen(pixel);
            to[2] = PixelBlue(pixel);
            to += 3;
        }
        // Rows go in order from 0, with sample 0 since the planar configuration is contiguous.
        if (lib.WriteScanline(t, line.data(), static_cast<std::uint32_t>(y), 0) != 1)
            Fail(file, tiff, "cannot write a row");
    }
    // Flushed here because TIFFClose returns nothing, so a failure while writing the directory is
    // only visible now.
    if (lib.Flush(t) != 1)
        Fail(file, tiff, "cannot write the directory");
    tiff.reset();
    // The writes may have left spare room past the file's end.
    out.resize(file.Base + static_cast<std::size_t>(file.Length));
}

} // namespace vintrel
