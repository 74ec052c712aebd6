// PDF objects for the colour and function tests: parsed from text, with numbered objects that
// references resolve to.
#pragma once

#include "vintrel/reader/PDFObject.h"

#include <map>
#include <string>
#include <string_view>

namespace pagelight::test {

class TColorTestObjects
{
public:
    TColorTestObjects()
    {
        Store.OnResolveReference = [this](vintrel::TPDFStructure*, std::int32_t number,
                                          std::int32_t) -> vintrel::TPDFObject* {
            auto found = Numbered.find(number);
            return found != Numbered.end() ? found->second : nullptr;
        };
    }

    vintrel::TPDFObject* Parse(std::string_view text) { return Store.ParseObject(text); }
    vintrel::TPDFArray* Array(std::string_view text) { return Parse(text)->AsArray(); }
    vintrel::TPDFDictionary* Dictionary(std::string_view text)
    {
        return Parse(text)->AsDictionary();
    }
    // A stream with the dictionary text and the bytes as its (unfiltered) data.
    vintrel::TPDFStream* Stream(std::string_view dictionary, std::string data)
    {
        return Store.NewStream(Dictionary(dictionary), std::move(data));
    }
    // Makes "number 0 R" resolve to the object.
    vintrel::TPDFObject* Define(std::int32_t number, vintrel::TPDFObject* object)
    {
        Numbered[number] = object;
        return object;
    }

    vintrel::TPDFStructure Store;
    std::map<std::int32_t, vintrel::TPDFObject*> Numbered;
};

} // namespace pagelight::test
