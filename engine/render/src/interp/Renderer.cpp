// Content-stream run: resources, content text, scanner, operand stack and the token loop.
#include "vintrel/render/Renderer.h"

#include "interp/OptionalContent.h"
#include "interp/RendererRun.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageSignals.h"

#include <stdexcept>
#include <unordered_set>

namespace vintrel {

namespace {

// Parent chains of pages and forms are a few levels deep; a cycle must not loop.
constexpr int MaxInheritanceHops = 64;
// Decoded form content kept per render: real pages reuse forms of a few kilobytes to a few
// megabytes; a page of many large forms decodes the rest at each use instead of holding them.
constexpr std::size_t MaxFormContentBytes = std::size_t{64} << 20;

class TNestingGuard
{
public:
    TNestingGuard(int& nesting, std::unordered_set<std::int32_t>& active, std::int32_t number)
        : FNesting(nesting), FActive(active), FNumber(number)
    {
        ++FNesting;
        if (FNumber > 0)
            FInserted = FActive.insert(FNumber).second;
    }
    ~TNestingGuard()
    {
        --FNesting;
        if (FInserted)
            FActive.erase(FNumber);
    }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

private:
    int& FNesting;
    std::unordered_set<std::int32_t>& FActive;
    std::int32_t FNumber;
    bool FInserted = false;
};

// Whether a glyph procedure starts with d1 (its operands come first, then the operator).
bool IsUncolouredGlyph(std::string_view procedure) noexcept
{
    // The six operands of d1 fit well within this many leading bytes.
    const std::string_view head = procedure.substr(0, 256);
    for (std::size_t at = head.find("d1"); at != std::string_view::npos;
         at = head.find("d1", at + 2)) {
        const bool startOk = at == 0 || IsPDFWhiteSpace(static_cast<unsigned char>(head[at - 1]));
        const bool endOk = at + 2 >= head.size() ||
                           IsPDFWhiteSpace(static_cast<unsigned char>(head[at + 2])) ||
                           IsPDFDelimiter(static_cast<unsigned char>(head[at + 2]));
        if (startOk && endOk)
            return true;
    }
    return false;
}

} // namespace

TPDFRenderer::TPDFRenderer() : FColorSpaces(FColorManager)
{
    FStateStack.reserve(100);
}

TPDFRenderer::~TPDFRenderer() = default;

TPDFObject* TPDFRenderer::ResolveObject(TPDFObject* object)
{
    if (object == nullptr)
        return nullptr;
    return object->Owner()->ResolveObject(object);
}

TPDFObject* TPDFRenderer::FindInheritedValue(TPDFDictionary* dictionary, std::string_view key)
{
    for (int hops = 0; dictionary != nullptr && hops < MaxInheritanceHops; ++hops) {
        if (TPDFObject* value = dictionary->GetValue(key, true))
            return value;
        TPDFDictionary* parent = dictionary->GetDictionary("Parent");
        if (parent == dictionary)
            return nullptr;
        dictionary = parent;
    }
    return nullptr;
}

std::string_view TPDFRenderer::ContentText(TPDFObject* source, const std::string* contentText,
                                           const TPDFIndRef* reference, std::string& own)
{
    if (contentText != nullptr)
        return *contentText;
    if (TPDFStream* stream = source->AsStream()) {
        if (reference == nullptr)
            return {};
        const auto cached = FFormContent.find(stream);
        if (cached != FFormContent.end())
            return cached->second;
        own = stream->GetDecodedData();
        if (FFormContentBytes + own.size() > MaxFormContentBytes)
            return own;
        // Map nodes stay put, so views of earlier entries survive the insertion.
        FFormContentBytes += own.size();
        return FFormContent.emplace(stream, std::move(own)).first->second;
    }
    TPDFDictionary* page = source->AsDictionary();
    if (page == nullptr)
        return {};
    TPDFObject* contents = page->GetValue("Contents", true);
    if (contents == nullptr)
        return {};
    if (TPDFStream* stream = contents->AsStream()) {
        own = stream->GetDecodedData();
        return own;
    }
    if (TPDFArray* parts = contents->AsArray()) {
        for (int i = 0; i < parts->Count(); ++i) {
            TPDFObject* part = parts->ItemResolved(i);
            if (part != nullptr && part->AsStream() != nullptr) {
                // Streams join with nothing between them: a token may span two streams.
                own += part->AsStream()->GetDecodedData();
            }
        }
    }
    return own;
}

void TPDFRenderer::RenderContent(TPDFGenericCanvas& canvas, TPDFObject* source,
                                 const std::string* contentText, const TPDFIndRef* reference)
{
    if (source == nullptr)
        return;
    const std::int32_t streamNumber =
        source->AsStream() != nullptr && reference != nullptr ? reference->RefObjectNumber : 0;
    // A stream already being drawn further up (a form that draws itself) or nesting beyond
    // the bound draws nothing; the page goes on.
    if (FNesting >= MaxContentNesting ||
        (streamNumber > 0 && FActiveStreams.count(streamNumber) != 0))
        return;
    TNestingGuard guard(FNesting, FActiveStreams, streamNumber);

    TRun run;
    run.Canvas = &canvas;
    run.ColorLocked = FLockNextRunColors;
    FLockNextRunColors = false;
    const TPDFMatrix savedPatternBase = FPatternBase;
    FPatternBase = FCTM;
    TPDFDictionary* savedResources = FResources;
    TPDFGenericCanvas* savedCanvas = FCanvas;
    FCanvas = &canvas;
    FStore = source->Owner();

    if (TPDFDictionary* dict = source->AsDictionary()) {
        if (contentText != nullptr) {
            TPDFDictionary* own = dict->GetDictionary("Resources");
            FResources = own != nullptr ? own : FDefaultResources;
        } else {
            TPDFObject* inherited = FindInheritedValue(dict, "Resources");
            FResources = inherited != nullptr ? inherited->AsDictionary() : nullptr;
        }
    } else if (TPDFStream* stream = source->AsStream()) {
        TPDFObject* inherited = FindInheritedValue(stream->Dictionary, "Resources");
        if (inherited != nullptr && inherited->AsDictionary() != nullptr) {
            FResources = inherited->AsDictionary();
        } else {
            const std::string type = stream->Dictionary->GetName("Type");
            FResources = type.empty() || type == "XObject" ? FDefaultResources : nullptr;
        }
    }

    std::string own;
    run.Text = ContentText(source, contentText, reference, own);

    const int savedDepth = FStateDepth;
    const int savedFloor = FStateFloor;
    const int savedIgnored = FIgnoredSaves;
    FStateFloor = FStateDepth;
    const bool savedVisible = FVisible;
    if (FInheritState) {
        FInheritState = false;
        FState = FInheritedState;
    } else {
        FState = TPDFGraphicsState();
        FState.FillColorSpace = &FColorSpaces.DeviceGray();
        FState.StrokeColorSpace = &FColorSpaces.DeviceGray();
    }
    FState.TextMatrix = TPDFMatrix();
    FState.TextLineMatrix = TPDFMatrix();
    FState.CTM = FCTM;
    FVisible = true;
    FIgnoredSaves = 0;
    SyncTransparency();

    try {
        SaveState();
        for (;;) {
            const std::string_view token = run.NextToken();
            if (token.empty())
                break;
            if (--OperatorBudget < 0)
                throw std::runtime_error("operator budget of the page exhausted");
            // Every few thousand operators: a stop request, or a vector canvas past its output
            // budget (what is left of the page would only be dropped), ends the page; spending
            // the budget makes every content still to come (forms, patterns, annotations) end
            // too.
            if ((OperatorBudget & 4095) == 0) {
                const char* why = StopRequested()              ? "stopped"
                                  : canvas.OutputBudgetSpent() ? "output budget of the page exhausted"
                                                               : nullptr;
                if (why != nullptr) {
                    OperatorBudget = 0;
                    throw std::runtime_error(why);
                }
            }
            if (IsOperatorToken(token))
                ExecuteOperator(run, token);
            else
                run.Push(token);
        }
    } catch (const std::exception& e) {
        NoteIfMemoryExhausted(e);
        if (FErrorText.empty())
            FErrorText = std::string("Rendering exception: ") + e.what() + "\r\nToken position " +
                         std::to_string(run.Position + 1);
    }
    // The run's own saves end with it; the caller's Q restores the clip the first q recorded.
    // A canvas that writes its levels as it goes closes those the run left open now, so that
    // what it concatenated there does not reach the caller's content.
    if (canvas.ClosesLevelsAtStreamEnd() && FStateDepth > savedDepth)
        canvas.RestoreClip(FStateStack[static_cast<std::size_t>(savedDepth)].ClipState);
    FStateStack.resize(static_cast<std::size_t>(savedDepth));
    FStateDepth = savedDepth;
    FStateFloor = savedFloor;
    FIgnoredSaves = savedIgnored;
    FVisible = savedVisible;

    if (source->AsDictionary() != nullptr && contentText == nullptr) {
        // Annotations are drawn even when the page content raised.
        try {
            DrawAnnotations(source->AsDictionary());
        } catch (const std::exception& e) {
            NoteIfMemoryExhausted(e);
            if (FErrorText.empty())
                FErrorText = std::string("Rendering exception: ") + e.what();
        }
    }
    FResources = savedResources;
    FCanvas = savedCanvas;
    FPatternBase = savedPatternBase;
}

void TPDFRenderer::DrawGlyphProcedure(TPDFDictionary* font, const std::string& procedure,
                                      const TPDFMatrix& glyphToDevice)
{
    if (FCanvas == nullptr)
        return;
    // The glyph is content of its own, drawn from the state of the text that shows it: the
    // resources of that text serve a font without resources, and whatever the glyph changes
    // ends with it.
    TPDFDictionary* savedDefault = FDefaultResources;
    SaveState();
    FDefaultResources = FResources;
    const TPDFMatrix savedCTM = FCTM;
    FCTM = glyphToDevice;
    SyncCanvasMatrix();
    FInheritState = true;
    FInheritedState = FState;
    if (IsUncolouredGlyph(procedure)) {
        // A d1 glyph is a shape painted in the text's colour: strokes and fills inside it take
        // the colour the render mode paints with.
        TPDFGraphicsState& inherited = FInheritedState;
        const int mode = FState.RenderMode;
        if (mode == 1 || mode == 5) {
            inherited.FillColor = inherited.StrokeColor;
            inherited.FillDevice = inherited.StrokeDevice;
            inherited.FillAlpha = inherited.StrokeAlpha;
            inherited.FillSkip = inherited.StrokeSkip;
        } else {
            inherited.StrokeColor = inherited.FillColor;
            inherited.StrokeDevice = inherited.FillDevice;
            inherited.StrokeAlpha = inherited.FillAlpha;
            inherited.StrokeSkip = inherited.FillSkip;
        }
    }
    RenderContent(*FCanvas, font, &procedure, nullptr);
    RestoreState(false);
    FCTM = savedCTM;
    FDefaultResources = savedDefault;
}

} // namespace vintrel
