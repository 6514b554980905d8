// PNG files decoded by the system's codec (WIC), in the place of the unit
// over libdeflate and libpng on the other systems: the same pictures, and
// no PNG library in the Windows launcher.
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/win32/com.h"
#include "skin/png_codec.h"

namespace vorn {
namespace {

using platform::win32::Com;
using platform::win32::ComForThisCall;

void Check(HRESULT result, const char* step) {
    if (FAILED(result)) throw std::runtime_error(std::string("PNG decoding failed (") + step + ")");
}

// Whether the file's own pixel format carries transparency (an alpha channel
// or a transparent colour).
bool CarriesTransparency(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    WICPixelFormatGUID format{};
    if (FAILED(frame->GetPixelFormat(&format))) return true;
    Com<IWICComponentInfo> info;
    if (FAILED(factory->CreateComponentInfo(format, info.out()))) return true;
    Com<IWICPixelFormatInfo2> pixelInfo;
    BOOL transparency = TRUE;
    if (FAILED(info->QueryInterface(IID_IWICPixelFormatInfo2, pixelInfo.out_void())) ||
        FAILED(pixelInfo->SupportsTransparency(&transparency)))
        return true;
    return transparency != FALSE;
}

}  // namespace

Image DecodePng(std::span<const std::byte> png) {
    constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < sizeof kSignature || std::memcmp(png.data(), kSignature, sizeof kSignature) != 0)
        throw std::runtime_error("not a PNG file");
    if (png.size() > 0x7FFFFFFF) throw std::runtime_error("PNG file too large");
    ComForThisCall com;
    Com<IWICImagingFactory> factory;
    Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                             factory.out_void()),
          "WIC");
    Com<IWICStream> stream;
    Check(factory->CreateStream(stream.out()), "stream");
    Check(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<std::byte*>(png.data())), DWORD(png.size())),
          "stream");
    Com<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out()), "decoder");
    Check(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), "header");
    Com<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.out()), "frame");
    UINT width = 0, height = 0;
    Check(frame->GetSize(&width, &height), "size");
    constexpr UINT kLargest = 16384;  // far beyond any skin; keeps the sizes below from overflowing
    if (width == 0 || height == 0 || width > kLargest || height > kLargest)
        throw std::runtime_error("PNG picture of an unusable size");
    // Straight alpha, blue in the low byte: the skin's own layout.
    Com<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(converter.out()), "converter");
    Check(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeCustom),
          "conversion");
    Image image(int(width), int(height), AlphaKind::Straight);
    Check(converter->CopyPixels(nullptr, UINT(image.BytesPerLine()), UINT(image.BytesPerLine()) * height,
                                reinterpret_cast<BYTE*>(image.Data())),
          "pixels");
    // A palette's transparent colour counts too, which not every codec's
    // format information says.
    const std::uint32_t* p = image.Data();
    const bool seeThrough =
        std::any_of(p, p + std::size_t(width) * height, [](std::uint32_t pixel) { return AlphaOf(pixel) != 255; });
    if (!seeThrough && !CarriesTransparency(factory.get(), frame.get())) image.SetAlpha(AlphaKind::Opaque);
    return image;
}

}  // namespace vorn
