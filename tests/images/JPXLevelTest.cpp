// JPX pictures drawn small are read at a lower resolution level instead of at full size.
#include "ImageDecoder.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageSignals.h"
#include "vintrel/render/ColorManager.h"
#include "vintrel/render/ColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <openjpeg.h>

using namespace vintrel;

namespace {

struct TBuffer
{
    std::string Bytes;
    std::size_t Position = 0;
};

extern "C" OPJ_SIZE_T WriteBuffer(void* data, OPJ_SIZE_T count, void* user)
{
    auto* b = static_cast<TBuffer*>(user);
    if (b->Bytes.size() < b->Position + count)
        b->Bytes.resize(b->Position + count);
    std::memcpy(b->Bytes.data() + b->Position, data, count);
    b->Position += count;
    return count;
}
extern "C" OPJ_OFF_T SkipBuffer(OPJ_OFF_T count, void* user)
{
    auto* b = static_cast<TBuffer*>(user);
    b->Position += static_cast<std::size_t>(count);
    return count;
}
extern "C" OPJ_BOOL SeekBuffer(OPJ_OFF_T position, void* user)
{
    static_cast<TBuffer*>(user)->Position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// An RGB codestream (lossless, six resolution levels) of size × size samples: smooth
// gradients under a dark disc, so a reduced reading has edges as well as flat colour to keep.
std::string EncodeJ2K(int size)
{
    const auto side = static_cast<OPJ_UINT32>(size);
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (opj_image_cmptparm_t& p : parms) {
        p.dx = p.dy = 1;
        p.w = p.h = side;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    image->x1 = image->y1 = side;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x - size / 2.0, dy = y - size / 2.0;
            const bool disc = dx * dx + dy * dy < size * size / 9.0;
            const std::size_t i = static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x);
            image->comps[0].data[i] = disc ? 20 : x * 255 / size;
            image->comps[1].data[i] = disc ? 40 : y * 255 / size;
            image->comps[2].data[i] = disc ? 200 : 128;
        }
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = 6;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &parameters, image);
    TBuffer buffer;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_user_data(stream, &buffer, nullptr);
    opj_stream_set_write_function(stream, WriteBuffer);
    opj_stream_set_skip_function(stream, SkipBuffer);
    opj_stream_set_seek_function(stream, SeekBuffer);
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? buffer.Bytes : std::string();
}

struct TFixture
{
    TPDFStructure Store;
    TPDFSimpleColorManager Manager;
    TPDFColorSpaceCache Spaces{Manager};
    TPDFImageDecoder Decoder{Spaces, Manager};

    TPDFDecodedImage Decode(const std::string& dictionary, std::string data)
    {
        TPDFObject* parsed = Store.ParseObject(dictionary);
        return Decoder.DecodeImage(*Store.NewStream(parsed->AsDictionary(), std::move(data)));
    }
};

int Channel(std::uint32_t pixel, int c)
{
    return static_cast<int>((pixel >> (16 - 8 * c)) & 0xFF);
}

TEST(JPXLevels, PicturesDrawnSmallAreReadAtALowerLevelThatStillKeepsTheTarget)
{
    constexpr int Size = 512;
    const std::string j2k = EncodeJ2K(Size);
    ASSERT_FALSE(j2k.empty());
    const std::string dictionary = "<< /Width 512 /Height 512 /Filter /JPXDecode >>";

    TFixture whole;
    const TPDFDecodedImage full = whole.Decode(dictionary, j2k);
    ASSERT_TRUE(full.Picture) << whole.Decoder.LastError();
    ASSERT_EQ(full.Picture->Width(), Size);
    EXPECT_FALSE(full.Reduced);

    struct TCase
    {
        double Target;
        int Kept; // the picture's side: at least four times the target (ReductionFor's keep)
    };
    // 100: 512 is less than twice the keep of 400, nothing to reduce; 64: one level; 32: two;
    // 8: four; 5: still four, as a fifth level (16) would hold less than four times 5.
    for (const TCase c : {TCase{100, 512}, TCase{64, 256}, TCase{32, 128}, TCase{8, 32},
                          TCase{5, 32}}) {
        TFixture f;
        f.Decoder.SetTargetSize(c.Target, c.Target);
        const TPDFDecodedImage image = f.Decode(dictionary, j2k);
        ASSERT_TRUE(image.Picture) << f.Decoder.LastError();
        const int w = image.Picture->Width();
        EXPECT_EQ(w, c.Kept) << c.Target;
        EXPECT_EQ(image.Picture->Height(), c.Kept) << c.Target;
        EXPECT_GE(w, 4 * c.Target) << c.Target;
        EXPECT_EQ(image.Reduced, c.Kept < Size) << c.Target;
        // Each kept pixel against the full picture: near the average of the block it stands
        // for, and within the colours around it. A level's low pass is centred on the block's
        // first sample, not its middle, and overshoots at the disc's edge by up to about an
        // eighth of the edge's step (235 in red).
        const int block = Size / w;
        double sum = 0;
        int outside = 0;
        for (int y = 0; y < w; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int k = 0; k < 3; ++k) {
                    int total = 0;
                    for (int j = 0; j < block; ++j)
                        for (int i = 0; i < block; ++i)
                            total += Channel(full.Picture->Pixel(x * block + i, y * block + j), k);
                    const int v = Channel(image.Picture->Pixel(x, y), k);
                    sum += std::abs(v - (total + block * block / 2) / (block * block));
                    int lo = 255, hi = 0;
                    for (int j = std::max(0, (y - 1) * block); j < std::min(Size, (y + 2) * block);
                         ++j) {
                        for (int i = std::max(0, (x - 1) * block);
                             i < std::min(Size, (x + 2) * block); ++i) {
                            lo = std::min(lo, Channel(full.Picture->Pixel(i, j), k));
                            hi = std::max(hi, Channel(full.Picture->Pixel(i, j), k));
                        }
                    }
                    outside = std::max(outside, std::max(lo - v, v - hi));
                }
            }
        }
        EXPECT_LT(sum / (3.0 * w * w), 6.0) << c.Target;
        EXPECT_LE(outside, 40) << c.Target;
    }
}

// A big-endian 16- or 32-bit value.
void Put(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A width × height RGB codestream in 1024-sample tiles, five decomposition levels and every
// packet empty (a flat mid grey): written by hand, as OpenJPEG's encoder would take long over
// a picture this size. bench/make-jpx-page.py writes the same codestreams.
std::string FlatJ2K(std::uint32_t width, std::uint32_t height)
{
    constexpr std::uint32_t Tile = 1024;
    constexpr int Levels = 5;
    std::string out;
    Put(out, 0xFF4F, 2); // SOC
    Put(out, 0xFF51, 2); // SIZ
    Put(out, 38 + 3 * 3, 2);
    Put(out, 0, 2);
    for (std::uint32_t v : {width, height, 0u, 0u, Tile, Tile, 0u, 0u})
        Put(out, v, 4);
    Put(out, 3, 2);
    for (int c = 0; c < 3; ++c)
        out += std::string("\x07\x01\x01", 3);
    Put(out, 0xFF52, 2); // COD: LRCP, one layer, 64 x 64 code blocks, 5/3 wavelet
    Put(out, 12, 2);
    out += std::string("\x00\x00\x00\x01\x00", 5);
    out.push_back(static_cast<char>(Levels));
    out += std::string("\x04\x04\x00\x01", 4);
    Put(out, 0xFF5C, 2); // QCD: no quantisation, an exponent per sub-band
    Put(out, 3 + 3 * Levels + 1, 2);
    out.push_back(0x40);
    out.push_back(8 << 3);
    for (int l = 0; l < Levels; ++l)
        out += std::string({9 << 3, 9 << 3, 10 << 3});
    const std::uint32_t tiles = ((width + Tile - 1) / Tile) * ((height + Tile - 1) / Tile);
    const std::string packets(3 * (Levels + 1), '\0');
    for (std::uint32_t t = 0; t < tiles; ++t) {
        Put(out, 0xFF90, 2); // SOT
        Put(out, 10, 2);
        Put(out, t, 2);
        Put(out, static_cast<std::uint32_t>(12 + 2 + packets.size()), 4);
        Put(out, 0x0001, 2);
        Put(out, 0xFF93, 2); // SOD
        out += packets;
    }
    Put(out, 0xFFD9, 2); // EOC
    return out;
}

TEST(JPXLevels, PicturesPastTheBudgetAreReadLowerOrFailThePage)
{
    TakePageFailure(); // none left from an earlier test on this thread
    struct TCase
    {
        std::uint32_t Width, Height;
        double Target; // device pixels each way, 0 for full size
        int Kept;      // the picture's width, 0 when the page fails
    };
    // 2^28 samples: four levels down for a small draw (five would keep less than four times
    // the draw's height). 9500 x 9500 samples in three planes are a little more than the
    // decoder may hold at full size: one level down for a draw that would keep them all, at
    // full size or at print resolution (2550 x 3300). Past 2^28 samples the page fails with
    // the reason.
    for (const TCase c : {TCase{16384, 16384, 100, 1024}, TCase{9500, 9500, 0, 4750},
                          TCase{9500, 9500, 2550, 4750}, TCase{16385, 16384, 100, 0}}) {
        TFixture f;
        f.Decoder.SetTargetSize(c.Target, c.Target * 33 / 25.5);
        const TPDFDecodedImage image =
            f.Decode("<< /Width " + std::to_string(c.Width) + " /Height " +
                         std::to_string(c.Height) + " /Filter /JPXDecode >>",
                     FlatJ2K(c.Width, c.Height));
        if (c.Kept == 0) {
            EXPECT_FALSE(image.Picture);
            EXPECT_EQ(TakePageFailure(), "a picture of 16385 x 16384 samples is too large to draw");
            continue;
        }
        ASSERT_TRUE(image.Picture) << c.Target << ": " << f.Decoder.LastError();
        EXPECT_EQ(image.Picture->Width(), c.Kept) << c.Target;
        EXPECT_EQ(image.Picture->Pixel(300, 200) & 0xFFFFFF, 0x808080u) << c.Target;
        EXPECT_TRUE(image.Reduced) << c.Target;
        EXPECT_EQ(TakePageFailure(), "") << c.Target;
    }
}

} // namespace
