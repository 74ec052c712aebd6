// Optional content visibility of one render (ISO 32000-1 8.11): the default configuration of
// the catalog's /OCProperties, groups and membership dictionaries.
#pragma once

#include <unordered_set>

namespace vintrel {

class TPDFDictionary;
class TPDFObject;

class TPDFOptionalContent
{
public:
    // `catalog` may be null: every group is then on.
    explicit TPDFOptionalContent(TPDFDictionary* catalog);

    // `oc` is an optional content group or membership dictionary (or a reference to one);
    // anything else is visible.
    bool IsVisible(TPDFObject* oc) const;

private:
    bool GroupOn(const TPDFDictionary& group) const;
    bool MembershipVisible(const TPDFDictionary& membership) const;
    bool Expression(TPDFObject* expression, int depth) const;

    bool FBaseOn = true;
    std::unordered_set<const TPDFDictionary*> FOn;
    std::unordered_set<const TPDFDictionary*> FOff;
};

} // namespace vintrel
