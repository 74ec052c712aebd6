#include "raster/PDFJPEGImage.h"

#include "vintrel/output/OutputError.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared first

#include <jerror.h>
#include <jpeglib.h>

#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo's extended colour spaces are required"
#endif

namespace vintrel {

namespace {

// Cairo's RGB24 pixel in memory order: JCS_EXT_BGRX on little-endian machines, XRGB otherwise,
// so rows go to libjpeg without a conversion pass and it sees the same RGB values.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr J_COLOR_SPACE PixelLayout = JCS_EXT_XRGB;
#else
constexpr J_COLOR_SPACE PixelLayout = JCS_EXT_BGRX;
#endif

struct TJPEGErrorManager
{
    jpeg_error_mgr Public; // first, so libjpeg's pointer converts back
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// libjpeg's default handler calls exit(); this one unwinds to the setjmp in Compress, which
// only crosses libjpeg's own frames.
void ErrorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<TJPEGErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->Message);
    std::longjmp(errors->Jump, 1);
}

void IgnoreMessage(j_common_ptr) {}

// Writes the compressed bytes straight into the output string: [End, out.size()) is the
// buffer libjpeg is filling.
struct TStringDestination
{
    jpeg_destination_mgr Public; // first, so libjpeg's pointer converts back
    std::string* Out;
    std::size_t End;
};

// Grows the string; returns false instead of letting std::bad_alloc into libjpeg's frames.
bool GrowBuffer(TStringDestination& destination)
{
    try {
        std::string& out = *destination.Out;
        out.resize(std::max(out.size() + out.size() / 2, destination.End + 65536));
    } catch (...) {
        return false;
    }
    destination.Public.next_output_byte =
        reinterpret_cast<JOCTET*>(destination.Out->data() + destination.End);
    destination.Public.free_in_buffer = destination.Out->size() - destination.End;
    return true;
}

void FailOutOfMemory(j_compress_ptr info)
{
    info->err->msg_code = JERR_OUT_OF_MEMORY;
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
}

void InitDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<TStringDestination*>(info->dest);
    if (!GrowBuffer(*destination))
        FailOutOfMemory(info);
}

boolean EmptyOutputBuffer(j_compress_ptr info)
{
    // libjpeg calls this with the whole buffer full.
    auto* destination = reinterpret_cast<TStringDestination*>(info->dest);
    destination->End = destination->Out->size();
    if (!GrowBuffer(*destination))
        FailOutOfMemory(info);
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<TStringDestination*>(info->dest);
    destination->End = destination->Out->size() - destination->Public.free_in_buffer;
}

// Every libjpeg call that can fail runs here. No object with a destructor lives in this frame,
// so the longjmp back to it skips nothing; the caller turns false into an exception.
bool Compress(jpeg_compress_struct* info, TJPEGErrorManager* errors,
              TStringDestination* destination, const TBitmapView* bitmap, int quality)
{
    if (setjmp(errors->Jump) != 0)
        return false;
    jpeg_CreateCompress(info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    info->dest = &destination->Public;
    info->image_width = static_cast<JDIMENSION>(bitmap->Width);
    info->image_height = static_cast<JDIMENSION>(bitmap->Height);
    info->input_components = 4;
    info->in_color_space = PixelLayout;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(bitmap->Row(static_cast<int>(info->next_scanline)));
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

} // namespace

TPDFJPEGImage::TPDFJPEGImage(const TBitmapView& bitmap) : FBitmap(bitmap)
{
    CheckBitmapView(FBitmap);
}

void TPDFJPEGImage::SetQuality(int quality)
{
    FQuality = std::clamp(quality, 1, 100);
}

void TPDFJPEGImage::WriteTo(std::string& out) const
{
    const std::size_t start = out.size();
    TJPEGErrorManager errors{};
    jpeg_std_error(&errors.Public);
    errors.Public.error_exit = ErrorExit;
    errors.Public.output_message = IgnoreMessage;

    TStringDestination destination{};
    destination.Public.init_destination = InitDestination;
    destination.Public.empty_output_buffer = EmptyOutputBuffer;
    destination.Public.term_destination = TermDestination;
    destination.Out = &out;
    destination.End = start;

    jpeg_compress_struct info{};
    info.err = &errors.Public;
    const bool ok = Compress(&info, &errors, &destination, &FBitmap, FQuality);
    jpeg_destroy_compress(&info);
    out.resize(ok ? destination.End : start);
    if (!ok)
        throw EOutputError(std::string("JPEG compression failed: ") + errors.Message);
}

} // namespace vintrel
