/*
 * Builds PDF functions of types 0, 2, 3 and 4 from a dictionary or stream, and evaluates them.
 * CreateFunction starts Build with a fresh context that counts nodes and tracks the chain of
 * enclosing functions, so stitching functions recurse through Build under depth, node and cycle
 * limits. Each builder reads and checks its numbers first and returns nullptr on any bad entry. At
 * run time Evaluate is the common entry: it clamps inputs to Domain, calls the subclass's
 * Calculate, then rejects NaN and clamps outputs to Range.
 */
#include "vintrel/render/PDFFunction.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/Color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vintrel {

namespace {

// Stitching functions nest; real files use two or three levels. Deeper chains, and trees with
// more nodes than this, only come from damaged or hostile files (a function array may list the
// same deep function many times, which would otherwise multiply the work at each level).
constexpr int MaxFunctionDepth = 8;
constexpr int MaxFunctionNodes = 256;

// State shared across one whole build: Chain holds the functions being built above the current
// one, and Nodes counts every Build call.
struct TBuildContext
{
    std::vector<const TPDFObject*> Chain;
    int Nodes = 0;
};

// The array's numbers; false when an entry is not a finite number or the array is too long.
bool ReadNumbers(TPDFArray* array, std::vector<double>& out, std::size_t maxCount)
{
    // A missing array is accepted and leaves out empty, so optional keys fall back to their
    // defaults; an over-long array, a non-number or a non-finite value fails.
    out.clear();
    if (array == nullptr)
        return true;
    if (static_cast<std::size_t>(array->Count()) > maxCount)
        return false;
    for (int i = 0; i < array->Count(); ++i) {
        TPDFObject* item = array->ItemResolved(i);
        TPDFNumeric* number = item != nullptr ? item->AsNumeric() : nullptr;
        if (number == nullptr || !std::isfinite(number->Value))
            return false;
        out.push_back(number->Value);
    }
    return true;
}

// Domain and Range come in (lo, hi) pairs with lo <= hi (ISO 32000-1 7.10.1).
bool ValidPairs(const std::vector<double>& values)
{
    // Example: [0 1 -1 1] passes, while [1 0] and [0 1 2] fail; an empty list passes.
    if (values.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        if (values[i] > values[i + 1])
            return false;
    }
    return true;
}

// Resolves like ResolveColorObject: at most eight steps, and a chain still unresolved gives
// nullptr.
TPDFObject* ResolveFully(TPDFObject* object)
{
    // A reference to a reference is damaged data; a few steps are plenty.
    for (int step = 0; step < 8 && object != nullptr && object->Is(TPDFObjectKind::IndRef); ++step)
        object = object->AsIndRef()->Resolve();
    return object != nullptr && object->Is(TPDFObjectKind::IndRef) ? nullptr : object;
}

// Declared ahead because BuildType3 recurses into Build.
std::unique_ptr<TPDFFunction> Build(TPDFObject* object, TBuildContext& context);

// Exponential interpolation needs exactly one Domain pair (default 0 1) and a finite N, which
// defaults to 1; C0 and C1 may be missing and are filled in by the constructor.
std::unique_ptr<TPDFFunction> BuildType2(TPDFDictionary* dict, std::vector<double> domain,
                                         std::vector<double> range)
{
    std::vector<double> c0;
    std::vector<double> c1;
    if (!ReadNumbers(dict->GetArray("C0"), c0, MaxFunctionOutputs) ||
        !ReadNumbers(dict->GetArray("C1"), c1, MaxFunctionOutputs))
        return nullptr;
    if (domain.empty())
        domain = {0.0, 1.0};
    const double exponent = dict->GetNumber("N", 1.0);
    if (!std::isfinite(exponent) || domain.size() != 2)
        return nullptr;
    return std::make_unique<TPDFType2Function>(std::move(domain), std::move(range), std::move(c0),
                                               std::move(c1), exponent);
}

// Stitching needs one Domain pair, 1 to MaxFunctionNodes sub-functions, and Bounds and Encode
// lists of bounded length.
std::unique_ptr<TPDFFunction> BuildType3(TPDFDictionary* dict, std::vector<double> domain,
                                         std::vector<double> range, TBuildContext& context)
{
    if (domain.empty())
        domain = {0.0, 1.0};
    TPDFArray* list = dict->GetArray("Functions");
    std::vector<double> bounds;
    std::vector<double> encode;
    if (list == nullptr || list->Count() == 0 || domain.size() != 2 ||
        list->Count() > MaxFunctionNodes ||
        !ReadNumbers(dict->GetArray("Bounds"), bounds, MaxFunctionNodes) ||
        !ReadNumbers(dict->GetArray("Encode"), encode, 2 * MaxFunctionNodes))
        return nullptr;
    // k sub-functions need k - 1 bounds; surplus entries of either are never reached.
    const std::size_t count = std::min(static_cast<std::size_t>(list->Count()), bounds.size() + 1);
    // Example: three functions with Bounds [0.3 0.7] keep a count of 3, while Bounds [0.5] uses
    // only the first two functions.
    bounds.resize(count - 1);
    // Pads Encode with a 0 1 pair for each sub-function that lacks one and drops an odd trailing
    // entry: Encode [0 1 1] with three functions becomes [0 1 0 1 0 1].
    for (std::size_t i = encode.size() / 2; i < count; ++i) {
        encode.resize(2 * i);
        encode.push_back(0.0);
        encode.push_back(1.0);
    }
    // Also trims Encode pairs beyond count.
    encode.resize(2 * count);
    std::vector<std::unique_ptr<TPDFFunction>> functions;
    // The output count comes from Range when it is given, else from the first sub-function that
    // builds. A sub-function with other than one input is kept as nullptr, and Calculate then
    // fails for its subdomain.
    int outputCount = static_cast<int>(range.size() / 2);
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_ptr<TPDFFunction> function = Build(list->Items(static_cast<int>(i)), context);
        if (function != nullptr && function->InputCount() != 1)
            function.reset();
        if (function != nullptr && outputCount == 0)
            outputCount = function->OutputCount();
        functions.push_back(std::move(function));
    }
    // With no Range and no usable sub-function the output count is unknown, so the function fails.
    if (outputCount == 0)
        return nullptr;
    return std::make_unique<TPDFType3Function>(std::move(domain), std::move(range), outputCount,
                                               std::move(functions), std::move(bounds),
                                               std::move(encode));
}

// A sampled function needs both Domain and Range, one Size per input, a listed BitsPerSample and
// enough decoded data for the whole table.
std::unique_ptr<TPDFFunction> BuildType0(TPDFStream* stream, std::vector<double> domain,
                                         std::vector<double> range)
{
    TPDFDictionary* dict = stream->Dictionary;
    const std::size_t inputs = domain.size() / 2;
    const std::size_t outputs = range.size() / 2;
    std::vector<double> sizeNumbers;
    std::vector<double> encode;
    std::vector<double> decode;
    if (inputs == 0 || outputs == 0 ||
        !ReadNumbers(dict->GetArray("Size"), sizeNumbers, MaxFunctionInputs) ||
        !ReadNumbers(dict->GetArray("Encode"), encode, 2 * MaxFunctionInputs) ||
        !ReadNumbers(dict->GetArray("Decode"), decode, 2 * MaxFunctionOutputs) ||
        sizeNumbers.size() != inputs)
        return nullptr;
    const int bits = dict->GetInteger("BitsPerSample", 0);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 12 && bits != 16 &&
        bits != 24 && bits != 32)
        return nullptr;
    std::string data = stream->GetDecodedData();
    // The table must fit the data: bits needed = product of sizes x outputs x bits per sample,
    // computed with a cap so that file-given sizes cannot overflow.
    const std::uint64_t available = static_cast<std::uint64_t>(data.size()) * 8;
    // Example: three outputs at 8 bits with Size [2 2] need 3 × 8 × 2 × 2 = 96 bits, so at least
    // 12 bytes of data.
    std::uint64_t needed = static_cast<std::uint64_t>(outputs) * static_cast<std::uint64_t>(bits);
    std::vector<int> size;
    for (double value : sizeNumbers) {
        // Sizes must be whole numbers from 1 to 1e9, and needed is compared with available after
        // each multiply, so a table larger than the data fails early.
        if (value < 1 || value > 1e9 || value != std::floor(value))
            return nullptr;
        needed *= static_cast<std::uint64_t>(value);
        if (needed > available)
            return nullptr;
        size.push_back(static_cast<int>(value));
    }
    // A missing or wrong-length Encode defaults to 0 to Size - 1 for each input: Size [2 5] gives
    // [0 1 0 4].
    if (encode.size() != 2 * inputs) {
        encode.clear();
        for (int s : size) {
            encode.push_back(0.0);
            encode.push_back(static_cast<double>(s - 1));
        }
    }
    // A missing or wrong-length Decode falls back to Range.
    if (decode.size() != 2 * outputs)
        decode = range;
    return std::make_unique<TPDFType0Function>(std::move(domain), std::move(range), std::move(size),
                                               bits, std::move(encode), std::move(decode),
                                               std::move(data));
}

// Resolves the object, applies the limits, reads Domain and Range, then dispatches on
// FunctionType. Types 0 and 4 need a stream, types 2 and 3 take a plain dictionary or a stream's
// dictionary, and an unknown type gives nullptr.
std::unique_ptr<TPDFFunction> Build(TPDFObject* object, TBuildContext& context)
{
    object = ResolveFully(object);
    // Nodes counts every call, even for a function already built elsewhere in the tree, so a
    // function listed many times uses up the budget each time; a function found among its own
    // ancestors in Chain is a cycle and fails.
    if (object == nullptr || ++context.Nodes > MaxFunctionNodes ||
        static_cast<int>(context.Chain.size()) >= MaxFunctionDepth ||
        std::find(context.Chain.begin(), context.Chain.end(), object) != context.Chain.end())
        return nullptr;
    TPDFStream* stream = object->AsStream();
    TPDFDictionary* dict = stream != nullptr ? stream->Dictionary : object->AsDictionary();
    if (dict == nullptr)
        return nullptr;
    std::vector<double> domain;
    std::vector<double> range;
    if (!ReadNumbers(dict->GetArray("Domain"), domain, 2 * MaxFunctionInputs) ||
        !ReadNumbers(dict->GetArray("Range"), range, 2 * MaxFunctionOutputs) ||
        !ValidPairs(domain) || !ValidPairs(range))
        return nullptr;
    // Pushed only after validation and popped after the switch, so Chain holds ancestors only and
    // siblings may share one object.
    context.Chain.push_back(object);
    std::unique_ptr<TPDFFunction> result;
    switch (dict->GetInteger("FunctionType", -1)) {
    case 0:
        if (stream != nullptr)
            result = BuildType0(stream, std::move(domain), std::move(range));
        break;
    case 2:
        result = BuildType2(dict, std::move(domain), std::move(range));
        break;
    case 3:
        result = BuildType3(dict, std::move(domain), std::move(range), context);
        break;
    case 4:
        if (stream != nullptr)
            result = TPDFType4Function::FromProgram(stream->GetDecodedData(), std::move(domain),
                                                    std::move(range));
        break;
    default:
        break;
    }
    context.Chain.pop_back();
    return result;
}

} // namespace

TPDFFunction::TPDFFunction(std::vector<double> domain, std::vector<double> range, int outputCount)
    : FDomain(std::move(domain)), FRange(std::move(range)), FOutputCount(outputCount)
{
}

// Inputs beyond those given read 0, and each is clamped into its Domain pair before Calculate sees
// it.
bool TPDFFunction::Evaluate(std::span<const double> inputs, std::span<double> outputs) const
{
    std::array<double, MaxFunctionInputs> in{};
    std::array<double, MaxFunctionOutputs> out{};
    const std::size_t inputCount = FDomain.size() / 2;
    for (std::size_t i = 0; i < inputCount && i < in.size(); ++i) {
        const double value = i < inputs.size() ? inputs[i] : 0.0;
        in[i] = ClampUnit(value, FDomain[2 * i], FDomain[2 * i + 1]);
    }
    const std::size_t outputCount = static_cast<std::size_t>(FOutputCount);
    // Calculate runs only when both counts fit the fixed arrays.
    bool ok =
        inputCount <= in.size() && outputCount <= out.size() && Calculate(in.data(), out.data());
    for (std::size_t i = 0; ok && i < outputCount; ++i) {
        // NaN always fails; an infinite output is accepted only when a Range pair exists to clamp
        // it, and an output without a Range pair passes through unclamped.
        if (std::isnan(out[i]) || (std::isinf(out[i]) && 2 * i >= FRange.size()))
            ok = false;
        else if (2 * i + 1 < FRange.size())
            out[i] = ClampUnit(out[i], FRange[2 * i], FRange[2 * i + 1]);
    }
    // At most the caller's span is written, and on failure every written output is 0, so callers
    // never see partial results.
    const std::size_t written = std::min(outputs.size(), outputCount);
    for (std::size_t i = 0; i < written; ++i)
        outputs[i] = ok ? out[i] : 0.0;
    return ok;
}

TPDFType2Function::TPDFType2Function(std::vector<double> domain, std::vector<double> range,
                                     std::vector<double> c0, std::vector<double> c1,
                                     double exponent)
    // range is copied, not moved: the output count reads it in the same argument list.
    : TPDFFunction(std::move(domain), range,
                   !range.empty() ? static_cast<int>(range.size() / 2)
                   : !c0.empty()  ? static_cast<int>(c0.size())
                   : !c1.empty()  ? static_cast<int>(c1.size())
                                  : 1),
      FC0(std::move(c0)), FC1(std::move(c1)), FExponent(exponent)
{
    // The defaults of ISO 32000-1 Table 40 ([0] and [1]) extended to every output.
    FC0.resize(static_cast<std::size_t>(OutputCount()), 0.0);
    FC1.resize(static_cast<std::size_t>(OutputCount()), 1.0);
}

// Example: C0 [0], C1 [1], N 2 and x 0.5 give 0.25; x is already clamped to Domain by Evaluate.
bool TPDFType2Function::Calculate(const double* inputs, double* outputs) const
{
    const double power = std::pow(inputs[0], FExponent);
    for (std::size_t i = 0; i < FC0.size(); ++i)
        outputs[i] = FC0[i] + power * (FC1[i] - FC0[i]);
    // A non-finite power, such as x 0 with a negative N, reports failure even though outputs were
    // written.
    return std::isfinite(power);
}

TPDFType3Function::TPDFType3Function(std::vector<double> domain, std::vector<double> range,
                                     int outputCount,
                                     std::vector<std::unique_ptr<TPDFFunction>> functions,
                                     std::vector<double> bounds, std::vector<double> encode)
    : TPDFFunction(std::move(domain), std::move(range), outputCount),
      FFunctions(std::move(functions)), FBounds(std::move(bounds)), FEncode(std::move(encode))
{
}

bool TPDFType3Function::Calculate(const double* inputs, double* outputs) const
{
    const double x = inputs[0];
    std::size_t j = 0;
    // An x equal to a bound belongs to the subdomain on its right, so x 0.5 above also takes
    // function 1.
    while (j < FBounds.size() && x >= FBounds[j])
        ++j;
    const TPDFFunction* function = FFunctions[j].get();
    if (function == nullptr)
        return false;
    const double lo = j == 0 ? Domain()[0] : FBounds[j - 1];
    const double hi = j == FBounds.size() ? Domain()[1] : FBounds[j];
    const double e0 = FEncode[2 * j];
    const double e1 = FEncode[2 * j + 1];
    // A subdomain may be a single point (Bounds equal to a Domain end, ISO 32000-1 7.10.4).
    const double encoded = hi > lo ? e0 + (x - lo) * (e1 - e0) / (hi - lo) : e0;
    std::array<double, MaxFunctionOutputs> sub{};
    if (!function->Evaluate(std::span<const double>(&encoded, 1), sub))
        return false;
    // Outputs beyond the sub-function's own count are set to 0.
    const int count = OutputCount();
    for (int i = 0; i < count; ++i)
        outputs[i] = i < function->OutputCount() ? sub[static_cast<std::size_t>(i)] : 0.0;
    return true;
}

// Requires both Domain and Range and checks their pairs and sizes itself, because it can be called
// outside Build; a program that fails to compile gives nullptr.
std::unique_ptr<TPDFType4Function> TPDFType4Function::FromProgram(std::string_view program,
                                                                  std::vector<double> domain,
                                                                  std::vector<double> range)
{
    if (domain.empty() || range.empty() || !ValidPairs(domain) || !ValidPairs(range) ||
        domain.size() > 2 * MaxFunctionInputs || range.size() > 2 * MaxFunctionOutputs)
        return nullptr;
    TPostScriptCalculator calculator;
    if (!calculator.Compile(program))
        return nullptr;
    return std::unique_ptr<TPDFType4Function>(
        new TPDFType4Function(std::move(domain), std::move(range), std::move(calculator)));
}

TPDFType4Function::TPDFType4Function(std::vector<double> domain, std::vector<double> range,
                                     TPostScriptCalculator program)
    : TPDFFunction(std::move(domain), range, static_cast<int>(range.size() / 2)),
      FProgram(std::move(program))
{
}

// The calculator reads InputCount inputs and writes OutputCount outputs, and its failure fails
// Evaluate.
bool TPDFType4Function::Calculate(const double* inputs, double* outputs) const
{
    return FProgram.Execute(std::span<const double>(inputs, static_cast<std::size_t>(InputCount())),
                            std::span<double>(outputs, static_cast<std::size_t>(OutputCount())));
}

// Each call gets its own context, so the depth and node limits apply to each top-level function
// separately.
std::unique_ptr<TPDFFunction> CreateFunction(TPDFObject* object)
{
    TBuildContext context;
    return Build(object, context);
}

} // namespace vintrel
