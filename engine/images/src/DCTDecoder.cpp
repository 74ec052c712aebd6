// DCT images through libjpeg (ISO 32000-1 7.4.8). libjpeg reports errors through a callback
// that must not return; it jumps back into DecodeInto, which reports failure, and the error
// becomes a return value only after libjpeg's frames are gone.
#include "ImageInternal.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace vintrel {

namespace {

struct TJPEGErrorManager
{
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

extern "C" void OnJPEGError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<TJPEGErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->Message);
    std::longjmp(manager->Jump, 1);
}

extern "C" void OnJPEGMessage(j_common_ptr /*info*/, int /*level*/) {}

// The output space and scale for the options, after the header is read; false for a
// component count the samples cannot have. Called where libjpeg's errors are caught.
bool SetOutput(jpeg_decompress_struct& info, const TDCTOptions& options)
{
    switch (info.num_components) {
    case 1:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case 3:
        // /ColorTransform overrides what the markers imply (ISO 32000-1 Table 13).
        if (options.ColorTransform == 0)
            info.jpeg_color_space = JCS_RGB;
        else if (options.ColorTransform == 1)
            info.jpeg_color_space = JCS_YCbCr;
        info.out_color_space = JCS_RGB;
        break;
    case 4:
        if (options.ColorTransform == 0)
            info.jpeg_color_space = JCS_CMYK;
        else if (options.ColorTransform == 1)
            info.jpeg_color_space = JCS_YCCK;
        info.out_color_space = JCS_CMYK;
        break;
    default:
        return false;
    }
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(options.ScaleDenominator);
    info.dct_method = JDCT_ISLOW;
    jpeg_calc_output_dimensions(&info);
    return true;
}

// 0: samples; 1: an RGB24 picture (libjpeg packs 0xXXRRGGBB words in memory order B, G, R, X
// on a little-endian host); 2: an A8 picture of greys.
int DirectKind(const jpeg_decompress_struct& info, const TDCTOptions& options)
{
    if constexpr (std::endian::native == std::endian::little) {
        const bool unreduced =
            WithinImageBudget(info.output_width, info.output_height) &&
            !ReductionFor(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                          options.TargetWidth, options.TargetHeight,
                          info.num_components == 1 && options.GrayAsLevels ? 1 : 4)
                 .Any();
        if (unreduced && options.DirectRGB && info.num_components == 3)
            return 1;
        if (unreduced && options.DirectGray && info.num_components == 1)
            return options.GrayAsLevels ? 2 : 1;
    }
    return 0;
}

// Nothing with a destructor lives in this function: a longjmp may leave it at any libjpeg call.
// Returns 0 on success, 1 on a libjpeg error, 2 when the image is beyond the budget.
int DecodeInto(jpeg_decompress_struct& info, TJPEGErrorManager& errors, const unsigned char* data,
               unsigned long size, const TDCTOptions& options, TSampleImage& out,
               bool& adobeInverted)
{
    if (setjmp(errors.Jump) != 0)
        return 1;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    if (!SetOutput(info, options))
        return 1;
    // The samples are held whole at the scale they are decoded at; the picture made of them
    // is reduced further when it would not fit.
    if (!WithinSampleBudget(info.output_width, info.output_height))
        return 2;
    const int direct = DirectKind(info, options);
    if (direct == 1)
        info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    out.Width = static_cast<int>(info.output_width);
    out.Height = static_cast<int>(info.output_height);
    out.Components = direct != 0 ? info.num_components : info.output_components;
    out.Bits = 8;
    if (direct != 0) {
        out.Picture = std::make_unique<TPDFBitmap>(
            out.Width, out.Height, direct == 1 ? TPDFPixelFormat::RGB24 : TPDFPixelFormat::A8);
        std::uint8_t* rows = out.Picture->MutableData();
        const std::ptrdiff_t stride = out.Picture->Stride();
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = rows + stride * static_cast<std::ptrdiff_t>(info.output_scanline);
            if (jpeg_read_scanlines(&info, &row, 1) != 1)
                break;
            // The unused byte comes as 0xFF; pictures made from samples keep it 0.
            for (unsigned x = 0; direct == 1 && x < info.output_width; ++x)
                row[4 * x + 3] = 0;
        }
    } else {
        const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) *
                                     static_cast<std::size_t>(info.output_components);
        out.Owned.resize(rowBytes * info.output_height);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row =
                reinterpret_cast<JSAMPROW>(out.Owned.data()) + rowBytes * info.output_scanline;
            if (jpeg_read_scanlines(&info, &row, 1) != 1)
                break;
        }
    }
    adobeInverted = info.saw_Adobe_marker && info.num_components == 4;
    jpeg_finish_decompress(&info);
    return 0;
}

// The header alone, with the shape the options give. The same rules as DecodeInto.
int HeaderInto(jpeg_decompress_struct& info, TJPEGErrorManager& errors, const unsigned char* data,
               unsigned long size, const TDCTOptions& options, TDCTShape& shape)
{
    if (setjmp(errors.Jump) != 0)
        return 1;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    if (!SetOutput(info, options))
        return 1;
    shape.Width = static_cast<int>(info.output_width);
    shape.Height = static_cast<int>(info.output_height);
    shape.Components = info.output_components;
    shape.Direct = DirectKind(info, options) != 0;
    return 0;
}

// Scanlines into the sink through one row of libjpeg's own memory (freed with the
// decompressor); `rows` counts those handed on. The sink may throw: the caller then destroys
// the decompressor.
int StreamInto(jpeg_decompress_struct& info, TJPEGErrorManager& errors, const unsigned char* data,
               unsigned long size, const TDCTOptions& options, TSampleRowSink& sink, int& rows)
{
    if (setjmp(errors.Jump) != 0)
        return 1;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    if (!SetOutput(info, options) || DirectKind(info, options) != 0)
        return 1;
    jpeg_start_decompress(&info);
    const JDIMENSION rowBytes = info.output_width * static_cast<JDIMENSION>(info.output_components);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info),
                                                JPOOL_IMAGE, rowBytes, 1);
    // libjpeg counts scanlines up to the header's height, and each call gives one or fails.
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        sink.Row(row[0]);
        ++rows;
    }
    jpeg_finish_decompress(&info);
    return 0;
}

// A line feed before the start-of-image marker is a common writer slip.
std::string_view SkipLeadingLineFeed(std::string_view data)
{
    if (data.size() >= 3 && data[0] == '\n' && static_cast<unsigned char>(data[1]) == 0xFF &&
        static_cast<unsigned char>(data[2]) == 0xD8)
        data.remove_prefix(1);
    return data;
}

struct TJPEGSession
{
    jpeg_decompress_struct Info;
    TJPEGErrorManager Errors;
    TJPEGSession()
    {
        std::memset(&Info, 0, sizeof Info);
        std::memset(&Errors, 0, sizeof Errors);
        Info.err = jpeg_std_error(&Errors.Base);
        Errors.Base.error_exit = OnJPEGError;
        Errors.Base.emit_message = OnJPEGMessage;
    }
    ~TJPEGSession() { jpeg_destroy_decompress(&Info); }
    TJPEGSession(const TJPEGSession&) = delete;
    TJPEGSession& operator=(const TJPEGSession&) = delete;
};

// The first `rows` rows of a picture, as a picture of that height: a picture holds only the
// rows its data reached.
std::unique_ptr<TPDFBitmap> KeepRows(TPDFBitmap& picture, int rows)
{
    auto kept = std::make_unique<TPDFBitmap>(picture.Width(), rows, picture.Format());
    const std::uint8_t* from = picture.MutableData();
    std::uint8_t* to = kept->MutableData();
    const auto bytes = static_cast<std::size_t>(std::min(picture.Stride(), kept->Stride()));
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + kept->Stride() * y, from + picture.Stride() * y, bytes);
    return kept;
}

} // namespace

bool DecodeDCT(std::string_view data, const TDCTOptions& options, TSampleImage& out,
               std::string& error)
{
    data = SkipLeadingLineFeed(data);
    if (data.empty()) {
        error = "empty DCT data";
        return false;
    }
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    TJPEGErrorManager errors;
    std::memset(&errors, 0, sizeof errors);
    info.err = jpeg_std_error(&errors.Base);
    errors.Base.error_exit = OnJPEGError;
    errors.Base.emit_message = OnJPEGMessage;
    bool adobeInverted = false;
    int status = 0;
    try {
        status = DecodeInto(info, errors, reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<unsigned long>(data.size()), options, out, adobeInverted);
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    // Rows decoded before an error in the middle of the data are kept.
    const bool rowsKept = status == 1 && info.output_scanline > 0;
    const auto rowsDecoded = static_cast<int>(info.output_scanline);
    jpeg_destroy_decompress(&info);
    if (status == 1 && rowsKept && out.Picture)
        out.Picture = KeepRows(*out.Picture, rowsDecoded);
    else if (status == 1 && rowsKept)
        out.Owned.resize(static_cast<std::size_t>(rowsDecoded) *
                         static_cast<std::size_t>(out.Width) *
                         static_cast<std::size_t>(out.Components));
    if (status != 0 && !rowsKept)
        out.Picture.reset();
    if (status == 2) {
        error = "image too large";
        return false;
    }
    if (status == 1 && !rowsKept) {
        error = std::string("DCT data: ") + errors.Message;
        return false;
    }
    // CMYK samples stay as stored, Adobe marker or not: files made from inverted Adobe JPEGs
    // carry /Decode [1 0 1 0 1 0 1 0], which then inverts them once; inverting for the marker
    // as well would turn them into negatives (and files without that Decode store plain ink).
    (void)adobeInverted;
    out.Data = out.Owned;
    return true;
}

bool ReadDCTShape(std::string_view data, const TDCTOptions& options, TDCTShape& shape)
{
    data = SkipLeadingLineFeed(data);
    if (data.empty())
        return false;
    TJPEGSession session;
    return HeaderInto(session.Info, session.Errors,
                      reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<unsigned long>(data.size()), options, shape) == 0 &&
           shape.Width > 0 && shape.Height > 0;
}

bool StreamDCT(std::string_view data, const TDCTOptions& options, TSampleRowSink& sink)
{
    data = SkipLeadingLineFeed(data);
    if (data.empty())
        return false;
    TJPEGSession session;
    int rows = 0;
    const int status =
        StreamInto(session.Info, session.Errors, reinterpret_cast<const unsigned char*>(data.data()),
                   static_cast<unsigned long>(data.size()), options, sink, rows);
    // Rows decoded before an error in the middle of the data are kept, as DecodeDCT keeps them.
    return status == 0 || rows > 0;
}

} // namespace vintrel
