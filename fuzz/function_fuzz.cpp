// Two entry points in one target, chosen by the first byte:
//  'P' (any even byte): a Type 4 program. The second byte gives the input count (1 + b % 4) and
//      the output count (1 + b / 4 % 4); the rest is the program text.
//  'S' (any odd byte): colour-space objects. The rest is split at "\n%%\n": the first section
//      is the colour space, section i defines object i ("i 0 R"); a section holding
//      "\nstream\n" is a stream with the dictionary before it and the data after it.
// The space is parsed uncached and through the cache, and converted at a few component sets;
// every numbered object that is a function is built and evaluated too.
#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/ColorSpace.h"
#include "vintrel/render/PDFFunction.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace vintrel;

namespace {

void EvaluateAtSamples(const TPDFFunction& function)
{
    std::array<double, MaxFunctionOutputs> outputs{};
    for (double x : {0.0, 0.25, 0.5, 1.0, -3.0, 7.0}) {
        std::vector<double> inputs(static_cast<std::size_t>(function.InputCount()), x);
        function.Evaluate(inputs, outputs);
    }
}

void FuzzProgram(std::string_view data)
{
    if (data.empty())
        return;
    const auto shape = static_cast<unsigned char>(data[0]);
    const int inputs = 1 + shape % 4;
    const int outputs = 1 + shape / 4 % 4;
    std::vector<double> domain;
    std::vector<double> range;
    for (int i = 0; i < inputs; ++i) {
        domain.push_back(-1);
        domain.push_back(1);
    }
    for (int i = 0; i < outputs; ++i) {
        range.push_back(-1e6);
        range.push_back(1e6);
    }
    auto function = TPDFType4Function::FromProgram(data.substr(1), domain, range);
    if (function != nullptr)
        EvaluateAtSamples(*function);
}

void Convert(TPDFColorSpace& space, std::string_view data)
{
    const auto count = static_cast<std::size_t>(space.ComponentCount());
    std::vector<double> components(count);
    for (double value : {0.0, 0.5, 1.0, 300.0}) {
        components.assign(count, value);
        space.ToColor(components);
        space.ToColorValue(components, true);
    }
    for (std::size_t i = 0; i < count; ++i)
        components[i] = i < data.size() ? static_cast<unsigned char>(data[i]) / 255.0 : 0.0;
    space.ToColor(components);
    space.InitialColor(true);
    for (int i = 0; i < static_cast<int>(count); ++i)
        space.DefaultDecode(i, 8);
}

void FuzzSpaces(std::string_view data)
{
    std::vector<std::string_view> sections;
    for (;;) {
        const std::size_t cut = data.find("\n%%\n");
        sections.push_back(data.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        data.remove_prefix(cut + 4);
    }
    TPDFStructure store;
    std::map<std::int32_t, TPDFObject*> numbered;
    store.OnResolveReference = [&numbered](TPDFStructure*, std::int32_t number,
                                           std::int32_t) -> TPDFObject* {
        auto found = numbered.find(number);
        return found != numbered.end() ? found->second : nullptr;
    };
    for (std::size_t i = 1; i < sections.size(); ++i) {
        const std::string_view text = sections[i];
        const std::size_t split = text.find("\nstream\n");
        TPDFObject* object = nullptr;
        if (split != std::string_view::npos) {
            TPDFDictionary* dict = store.ParseObject(text.substr(0, split))->AsDictionary();
            if (dict == nullptr)
                dict = store.NewDictionary();
            object = store.NewStream(dict, std::string(text.substr(split + 8)));
        } else {
            object = store.ParseObject(text);
        }
        numbered[static_cast<std::int32_t>(i)] = object;
    }
    TPDFSimpleColorManager manager;
    TPDFObject* spaceObject = store.ParseObject(sections[0]);
    if (auto space = ParseColorSpace(spaceObject, manager))
        Convert(*space, sections[0]);
    TPDFColorSpaceCache cache(manager, true);
    Convert(cache.FromObject(spaceObject), sections[0]);
    for (const auto& [number, object] : numbered) {
        if (auto function = CreateFunction(object))
            EvaluateAtSamples(*function);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        FuzzProgram(text);
    else
        FuzzSpaces(text);
    return 0;
}
