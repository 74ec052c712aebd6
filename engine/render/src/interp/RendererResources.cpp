// Operators that reach into the resources: gs, Do, BI and marked content.
#include "vintrel/render/Renderer.h"

#include "interp/RendererRun.h"

#include <cmath>
#include <string>

namespace vintrel {

namespace {

// Only one leading slash is removed, so "//A" becomes "/A"; an empty view is returned as it came.
std::string_view WithoutSlash(std::string_view name) noexcept
{
    if (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    return name;
}

// Returns 0 to 15 for a hex digit of either case and -1 for anything else, which the decoder below
// tests to keep an escape as written.
int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A name operand as the dictionary key it stands for: #xx escapes decoded (ISO 32000-1
// 7.3.5), so "/Im#20X" finds the resource "Im X". A "#" without two hex digits stays as written.
std::string_view DecodeNameOperand(std::string_view name, std::string& buffer)
{
    name = WithoutSlash(name);
    if (name.find('#') == std::string_view::npos)
        return name;
    buffer.clear();
    for (std::size_t k = 0; k < name.size(); ++k) {
        // The bound makes sure both digits exist: in "A#4" (size 3) the "#" at index 1 fails 3 < 3
        // and is copied literally.
        if (name[k] == '#' && k + 2 < name.size()) {
            const int hi = HexDigit(name[k + 1]);
            const int lo = HexDigit(name[k + 2]);
            if (hi >= 0 && lo >= 0) {
                // Each pair becomes one byte: "#20" gives 2 * 16 + 0 = 32, a space.
                buffer += static_cast<char>(hi * 16 + lo);
                k += 2;
                continue;
            }
        }
        buffer += name[k];
    }
    // The result views the caller's buffer, so it is valid only while that buffer lives unchanged.
    return buffer;
}

} // namespace

// The entry is fetched without resolving, so `unresolved` sees it as written, then resolved
// through its owner. When the resources or the category are missing, `unresolved` is left
// untouched, so callers set it to nullptr first.
TPDFObject* LookupResource(TPDFDictionary* resources, std::string_view category,
                           std::string_view name, TPDFObject** unresolved)
{
    if (resources == nullptr)
        return nullptr;
    TPDFDictionary* group = resources->GetDictionary(category);
    if (group == nullptr)
        return nullptr;
    // Holds the decoded key; it must outlive the GetValue call because the decoded view points
    // into it.
    std::string decoded;
    TPDFObject* raw = group->GetValue(DecodeNameOperand(name, decoded), false);
    if (unresolved != nullptr)
        *unresolved = raw;
    return raw != nullptr ? raw->Owner()->ResolveObject(raw) : nullptr;
}

namespace {

// Alpha values are kept to [0, 1]: 1.5 becomes 1 and -0.2 becomes 0, while a non-finite value
// counts as fully opaque (1).
double Unit(double value) noexcept
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
}

} // namespace

void TPDFRenderer::ApplyExtGState(std::string_view name)
{
    TPDFObject* object = LookupResource(FResources, "ExtGState", name);
    TPDFDictionary* gs = object != nullptr ? object->AsDictionary() : nullptr;
    if (gs == nullptr)
        return;
    const std::string type = gs->GetName("Type");
    // A dictionary without /Type is accepted; only a /Type that is present and differs from
    // ExtGState makes the whole dictionary ignored.
    if (gs->IndexOfKey("Type") >= 0 && type != "ExtGState")
        return;
    // Resolves references and accepts only finite numbers, so a missing, non-numeric or infinite
    // entry leaves that state field as it was.
    auto number = [gs](std::string_view key, double& out) {
        TPDFObject* value = gs->GetValue(key, true);
        if (value == nullptr || value->AsNumeric() == nullptr ||
            !std::isfinite(value->AsNumeric()->Value))
            return false;
        out = value->AsNumeric()->Value;
        return true;
    };
    double v = 0;
    // A negative width is stored as its magnitude, so -2 gives 2.
    if (number("LW", v))
        FState.LineWidth = std::fabs(v);
    // Cap and join are rounded and not range-checked here: 1.6 gives 2.
    if (number("LC", v))
        FState.LineCap = RoundToInt32(v);
    if (number("LJ", v))
        FState.LineJoin = RoundToInt32(v);
    if (number("ML", v))
        FState.MiterLimit = v;
    if (number("CA", v))
        FState.StrokeAlpha = Unit(v);
    if (number("ca", v))
        FState.FillAlpha = Unit(v);
    // /AIS (alpha is shape) is not told apart: shape and opacity multiply the same way when
    // every group is composited at once, as here.
    if (TPDFObject* blend = gs->GetValue("BM", true))
        ApplyBlendMode(blend);
    if (TPDFObject* mask = gs->GetValue("SMask", true))
        ApplySoftMask(mask);
    SyncTransparency();
    // Only a [reference size] pair is taken; the font is remembered as the reference written out
    // as text and then reselected when a text shower exists.
    if (TPDFArray* font = gs->GetArray("Font")) {
        if (font->Count() == 2 && font->Items(0)->AsIndRef() != nullptr &&
            font->Items(1)->AsNumeric() != nullptr) {
            FState.FontResourceName = font->Items(0)->SaveToString();
            FState.FontSize = font->Items(1)->AsNumeric()->Value;
            if (TextShower != nullptr)
                TextShower->SelectStateFont(*this);
        }
    }
}

void TPDFRenderer::DrawXObject(TRun& run, std::string_view name)
{
    // Saving first and restoring at the end keeps the form Matrix and BBox clip from reaching
    // later operators; the restore also runs when nothing is drawn.
    SaveState();
    if (FVisible) {
        TPDFObject* unresolved = nullptr;
        TPDFObject* object = LookupResource(FResources, "XObject", name, &unresolved);
        TPDFStream* stream = object != nullptr ? object->AsStream() : nullptr;
        const TPDFIndRef* reference = unresolved != nullptr ? unresolved->AsIndRef() : nullptr;
        // A missing object or a non-stream yields an empty subtype, so neither drawing branch
        // runs.
        const std::string subtype = stream != nullptr ? stream->Dictionary->GetName("Subtype") : "";
        // An XObject in optional content that is off is not drawn (ISO 32000-1 8.11.3.3).
        const bool shown = stream == nullptr || IsOptionalContentVisible(stream->Dictionary->GetValue("OC", false));
        // Hidden content draws nothing, but the save and restore around it still pair up.
        if (!shown) {
        } else if (subtype == "Form") {
            if (TPDFArray* matrix = stream->Dictionary->GetArray("Matrix")) {
                if (matrix->Count() == 6 && matrix->AllNumeric()) {
                    double m[6];
                    for (int i = 0; i < 6; ++i) {
                        // A non-finite entry becomes 0, so the matrix is still applied.
                        m[i] = matrix->NumberAt(i, 0);
                        if (!std::isfinite(m[i]))
                            m[i] = 0;
                    }
                    // The form matrix is premultiplied, mapping form space into the current user
                    // space.
                    FCTM = MatrixMultiply(SetMatrix(m[0], m[1], m[2], m[3], m[4], m[5]), FCTM);
                    SyncCanvasMatrix();
                }
            }
            // Form content outside its bounding box is clipped away (ISO 32000-1 8.10.1).
            if (TPDFArray* bbox = stream->Dictionary->GetArray("BBox")) {
                // The box is clipped after the matrix change, so its numbers are in form space.
                if (bbox->Count() == 4 && bbox->AllNumeric())
                    ClipToRectangle(*run.Canvas, bbox->NumberAt(0), bbox->NumberAt(1),
                                    bbox->NumberAt(2), bbox->NumberAt(3), FillRuleNonZero);
            }
            DrawGroupForm(run, *stream, reference);
        } else if (subtype == "Image" && ImageDrawer != nullptr) {
            ImageDrawer->DrawImageXObject(*this, *stream, reference);
        }
    }
    RestoreState(true);
}

void TPDFRenderer::DrawInlineImage(TRun& run)
{
    if (ImageDrawer != nullptr && ImageDrawer->DrawInlineImage(*this, run.Text, run.Position))
        return;
    // Without a decoder the image data must still be skipped, or its bytes would be read as
    // operators: the data ends at an EI between white space (ISO 32000-1 8.9.7).
    const std::size_t id = run.Text.find("ID", run.Position);
    if (id == std::string_view::npos) {
        run.Position = run.Text.size();
        return;
    }
    std::size_t at = id + 2;
    for (;;) {
        at = run.Text.find("EI", at);
        if (at == std::string_view::npos) {
            run.Position = run.Text.size();
            return;
        }
        // "\nEI " qualifies, "XEIY" does not; an EI at the very end counts because `after` is then
        // true.
        const bool before = at > 0 && IsPDFWhiteSpace(static_cast<unsigned char>(run.Text[at - 1]));
        const bool after = at + 2 >= run.Text.size() ||
                           IsPDFWhiteSpace(static_cast<unsigned char>(run.Text[at + 2]));
        if (before && after) {
            run.Position = at + 2;
            return;
        }
        // Steps past an EI inside the data so the search goes on from the next byte pair.
        at += 2;
    }
}

void TPDFRenderer::BeginMarkedContent(TRun& run, bool withProperties)
{
    std::string_view properties;
    // For BDC the properties operand sits above the tag, so it is popped first.
    if (withProperties)
        properties = run.PopText();
    const std::string_view tag = run.PopText();
    // One entry is pushed for each BMC or BDC, holding the visibility on entry, whatever the tag.
    run.MarkedContent.push_back(FVisible);
    if (!withProperties || tag != "/OC")
        return;
    // A properties operand that is not a named resource yields nullptr and leaves the visibility
    // as it was.
    TPDFObject* object = LookupResource(FResources, "Properties", properties);
    // Content inside hidden content stays hidden, whatever its own group says.
    if (object != nullptr && object->AsDictionary() != nullptr)
        FVisible = FVisible && IsOptionalContentVisible(object);
}

} // namespace vintrel
