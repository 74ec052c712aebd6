/*
 * Decides whether optional content is shown, using the default configuration /D of the catalog's
 * /OCProperties. The constructor reads that configuration's base state and its /ON and /OFF group
 * lists once. IsVisible then resolves the object named by an /OC entry and treats it either as a
 * membership dictionary or as a single group. A membership is decided by its /VE expression,
 * evaluated recursively under a depth bound, or else by its /OCGs and /P policy. The state of each
 * group comes from GroupOn, and groups are matched by dictionary address, so a group counts as
 * listed only when resolution yields the same object.
 */
#include "interp/OptionalContent.h"

#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <string>

namespace vintrel {

namespace {

// Visibility expressions nest a few levels in practice; deeper ones come from damaged or
// hostile files, and a reference cycle would otherwise recurse forever.
constexpr int MaxExpressionDepth = 16;
// /ON and /OFF list each group of the document once; longer arrays are damaged.
constexpr int MaxConfigEntries = 1 << 16;

TPDFDictionary* ResolvedDictionary(TPDFObject* object)
{
    if (object == nullptr)
        return nullptr;
    TPDFObject* resolved = object->Owner()->ResolveObject(object);
    return resolved != nullptr ? resolved->AsDictionary() : nullptr;
}

void CollectGroups(TPDFArray* array, std::unordered_set<const TPDFDictionary*>& into)
{
    if (array == nullptr)
        return;
    // The list is capped at MaxConfigEntries. Entries that are not dictionaries are skipped, and a
    // group listed twice collapses to one entry in the set.
    const int count = std::min(array->Count(), MaxConfigEntries);
    for (int i = 0; i < count; ++i) {
        TPDFObject* item = array->ItemResolved(i);
        if (item != nullptr && item->AsDictionary() != nullptr)
            into.insert(item->AsDictionary());
    }
}

bool IsMembership(const TPDFDictionary& dictionary)
{
    // Any one of the three marks is enough, so a group dictionary that happens to carry /OCGs or
    // /VE is handled as a membership.
    return dictionary.GetName("Type") == "OCMD" || dictionary.IndexOfKey("OCGs") >= 0 ||
           dictionary.IndexOfKey("VE") >= 0;
}

} // namespace

TPDFOptionalContent::TPDFOptionalContent(TPDFDictionary* catalog)
{
    TPDFDictionary* properties = catalog != nullptr ? catalog->GetDictionary("OCProperties") : nullptr;
    TPDFDictionary* config = properties != nullptr ? properties->GetDictionary("D") : nullptr;
    if (config == nullptr)
        return;
    // /Unchanged has no earlier state to keep in a fresh render: groups start on.
    FBaseOn = config->GetName("BaseState") != "OFF";
    // A group on both lists ends up off when the base state is on, and on when it is off, because
    // GroupOn consults only the list opposite the base state.
    CollectGroups(config->GetArray("ON"), FOn);
    CollectGroups(config->GetArray("OFF"), FOff);
}

bool TPDFOptionalContent::GroupOn(const TPDFDictionary& group) const
{
    // A group's own view state decides when it has one; otherwise the default configuration.
    if (TPDFDictionary* usage = group.GetDictionary("Usage")) {
        if (TPDFDictionary* view = usage->GetDictionary("View")) {
            const std::string state = view->GetName("ViewState");
            if (!state.empty())
                return state != "OFF";
        }
    }
    // A missing or empty /ViewState falls through to here. With the base state on, a group is on
    // unless it is listed in /OFF; with the base state off, it is on only when listed in /ON.
    if (FBaseOn)
        return FOff.count(&group) == 0;
    return FOn.count(&group) != 0;
}

bool TPDFOptionalContent::Expression(TPDFObject* expression, int depth) const
{
    // Too deep an expression counts as visible, so content behind a cyclic /VE is shown rather
    // than hidden.
    if (depth > MaxExpressionDepth)
        return true;
    TPDFObject* resolved = expression != nullptr ? expression->Owner()->ResolveObject(expression)
                                                 : nullptr;
    if (resolved == nullptr)
        return true;
    if (TPDFDictionary* group = resolved->AsDictionary())
        return GroupOn(*group);
    TPDFArray* array = resolved->AsArray();
    // A missing operand, an object that is neither a dictionary nor an array, and an array with no
    // operand all read as visible.
    if (array == nullptr || array->Count() < 2)
        return true;
    TPDFObject* op = array->ItemResolved(0);
    const std::string name = op != nullptr && op->AsName() != nullptr ? op->AsName()->Value : "";
    // /Not uses only its first operand; any further operands are ignored.
    if (name == "Not")
        return !Expression(array->Items(1), depth + 1);
    const bool isAnd = name == "And";
    // An unknown or missing operator makes the whole expression visible.
    if (!isAnd && name != "Or")
        return true;
    const int count = std::min(array->Count(), MaxConfigEntries);
    // Operands are evaluated left to right and the loop stops early: /And returns false at the
    // first off operand, and /Or returns true at the first on one. For example, [/And g1 g2] with
    // g2 off gives false without any further work.
    for (int i = 1; i < count; ++i) {
        const bool on = Expression(array->Items(i), depth + 1);
        if (isAnd && !on)
            return false;
        if (!isAnd && on)
            return true;
    }
    return isAnd;
}

bool TPDFOptionalContent::MembershipVisible(const TPDFDictionary& membership) const
{
    // A visibility expression, when there is one, takes precedence over /OCGs and /P
    // (ISO 32000-1 8.11.2.2).
    if (TPDFObject* ve = membership.GetValue("VE", true)) {
        // A /VE that is not an array is ignored, and /OCGs decides instead.
        if (ve->AsArray() != nullptr)
            return Expression(ve, 0);
    }
    int groups = 0;
    int on = 0;
    auto count = [&](TPDFDictionary* group) {
        if (group == nullptr)
            return;
        ++groups;
        if (GroupOn(*group))
            ++on;
    };
    TPDFObject* ocgs = membership.GetValue("OCGs", true);
    if (ocgs != nullptr && ocgs->AsDictionary() != nullptr) {
        count(ocgs->AsDictionary());
    } else if (ocgs != nullptr && ocgs->AsArray() != nullptr) {
        const int n = std::min(ocgs->AsArray()->Count(), MaxConfigEntries);
        // Each array entry is resolved separately; entries that do not resolve to a dictionary are
        // not counted at all.
        for (int i = 0; i < n; ++i)
            count(ResolvedDictionary(ocgs->AsArray()->Items(i)));
    }
    // No usable group: the membership has no effect.
    if (groups == 0)
        return true;
    const std::string policy = membership.GetName("P");
    if (policy == "AllOn")
        return on == groups;
    if (policy == "AnyOff")
        return on < groups;
    if (policy == "AllOff")
        return on == 0;
    // A missing or unknown /P acts as AnyOn. For example, with 3 groups of which 2 are on, AllOn
    // gives false, AnyOff true, AllOff false and AnyOn true.
    return on > 0;
}

bool TPDFOptionalContent::IsVisible(TPDFObject* oc) const
{
    TPDFDictionary* dictionary = ResolvedDictionary(oc);
    if (dictionary == nullptr)
        return true;
    if (IsMembership(*dictionary))
        return MembershipVisible(*dictionary);
    return GroupOn(*dictionary);
}

} // namespace vintrel
