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

} // namespace

TPDFRenderer::TPDFRenderer() : ColorSpaces(ColorManager)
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
    FPatternBase = CTM;
    TPDFDictionary* savedResources = Resources;
    TPDFGenericCanvas* savedCanvas = Canvas;
    Canvas = &canvas;
    Store = source->Owner();

    if (TPDFDictionary* dict = source->AsDictionary()) {
        if (contentText != nullptr) {
            TPDFDictionary* own = dict->GetDictionary("Resources");
            Resources = own != nullptr ? own : DefaultResources;
        } else {
            TPDFObject* inherited = FindInheritedValue(dict, "Resources");
            Resources = inherited != nullptr ? inherited->AsDictionary() : nullptr;
        }
    } else if (TPDFStream* stream = source->AsStream()) {
        TPDFObject* inherited = FindInheritedValue(stream->Dictionary, "Resources");
        if (inherited != nullptr && inherited->AsDictionary() != nullptr) {
            Resources = inherited->AsDictionary();
        } else {
            const std::string type = stream->Dictionary->GetName("Type");
            Resources = type.empty() || type == "XObject" ? DefaultResources : nullptr;
        }
    }

    std::string own;
    run.Text = ContentText(source, contentText, reference, own);

    const int savedDepth = FStateDepth;
    const int savedFloor = FStateFloor;
    const int savedIgnored = FIgnoredSaves;
    FStateFloor = FStateDepth;
    const bool savedVisible = Visible;
    if (InheritState) {
        InheritState = false;
        State = InheritedState;
    } else {
        State = TPDFGraphicsState();
        State.FillColorSpace = &ColorSpaces.DeviceGray();
        State.StrokeColorSpace = &ColorSpaces.DeviceGray();
    }
    State.TextMatrix = TPDFMatrix();
    State.TextLineMatrix = TPDFMatrix();
    State.CTM = CTM;
    Visible = true;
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
        if (ErrorText.empty())
            ErrorText = std::string("Rendering exception: ") + e.what() + "\r\nToken position " +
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
    Visible = savedVisible;

    if (source->AsDictionary() != nullptr && contentText == nullptr) {
        // Annotations are drawn even when the page content raised.
        try {
            DrawAnnotations(source->AsDictionary());
        } catch (const std::exception& e) {
            NoteIfMemoryExhausted(e);
            if (ErrorText.empty())
                ErrorText = std::string("Rendering exception: ") + e.what();
        }
    }
    Resources = savedResources;
    Canvas = savedCanvas;
    FPatternBase = savedPatternBase;
}

} // namespace vintrel
