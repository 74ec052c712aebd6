#include <vintrel/render/Picasso.h>

#include "ClipChain.h"

#include <cairo.h>

#include <stdexcept>

namespace vintrel {

// The chain in force mirrors Cairo's save stack: every node is applied inside a save of its
// own. Returning to an ancestor is then a few restores, and only nodes that are not applied
// yet are clipped again, so a page's q/Q nesting costs no more than its clips did.

void TPDFPicasso::SetClipPending(int rule)
{
    SetFillRule(rule);
    FClipPending = true;
}

TPDFClipHandle TPDFPicasso::SaveClip()
{
    return FClip;
}

void TPDFPicasso::RestoreClip(const TPDFClipHandle& handle)
{
    if (handle.get() == FClip.get()) {
        return;
    }
    std::shared_ptr<const TClipNode> target;
    if (handle) {
        target = std::dynamic_pointer_cast<const TClipNode>(handle);
        if (!target) {
            throw std::invalid_argument("Clip handle of another kind of canvas");
        }
    }
    RestoreTo(target);
    CheckCairo();
}

// Called with the clip path as Cairo's current path; Cairo consumes it.
void TPDFPicasso::ApplyPendingClip()
{
    if (FApplied.size() >= MaxClipDepth) {
        return;
    }
    TCairoPathPtr path(cairo_copy_path(FCairo));
    if (!path || path->status != CAIRO_STATUS_SUCCESS) {
        return;
    }
    auto node = std::make_shared<const TClipNode>(FClip, std::move(path), CairoRule(FPathRule));
    cairo_save(FCairo);
    cairo_set_fill_rule(FCairo, node->Rule);
    cairo_clip(FCairo);
    FApplied.push_back(node);
    FClip = std::move(node);
}

void TPDFPicasso::ApplyNode(const TClipNode& node)
{
    cairo_save(FCairo);
    cairo_new_path(FCairo);
    cairo_append_path(FCairo, node.Path.get());
    cairo_set_fill_rule(FCairo, node.Rule);
    cairo_clip(FCairo);
}

void TPDFPicasso::RestoreTo(const std::shared_ptr<const TClipNode>& target)
{
    // Nodes of the target chain that are not applied, leaf first, down to the deepest node
    // the target shares with the applied chain.
    FReapply.clear();
    std::shared_ptr<const TClipNode> node = target;
    while (node && node->Depth > FApplied.size()) {
        FReapply.push_back(node);
        node = node->Parent;
    }
    while (node && FApplied[node->Depth - 1] != node) {
        FReapply.push_back(node);
        node = node->Parent;
    }
    const std::size_t keep = node ? node->Depth : 0;
    if (FApplied.size() > keep) {
        FDashApplied = false;
    }
    while (FApplied.size() > keep) {
        cairo_restore(FCairo);
        FApplied.pop_back();
    }
    if (!FReapply.empty()) {
        // Applying a clip consumes Cairo's path; a path being built (q/Q inside path
        // construction, which only broken content does) is put back afterwards.
        TCairoPathPtr building;
        if (FHasPath && !FGuarded) {
            building.reset(cairo_copy_path(FCairo));
        }
        for (auto it = FReapply.rbegin(); it != FReapply.rend(); ++it) {
            ApplyNode(**it);
            FApplied.push_back(*it);
        }
        cairo_new_path(FCairo);
        if (building && building->status == CAIRO_STATUS_SUCCESS) {
            cairo_append_path(FCairo, building.get());
        }
        FReapply.clear();
    }
    FClip = target;
}

} // namespace vintrel
