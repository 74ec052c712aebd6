#include <vintrel/render/PDFBitmap.h>
#include "raster/CairoAccess.h"
#include <vintrel/render/Picasso.h>

#include "raster/ClipChain.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vintrel {

// The chain in force mirrors Cairo's save stack: every node is applied inside a save of its
// own. Returning to an ancestor is then a few restores, and only nodes that are not applied
// yet are clipped again, so a page's q/Q nesting costs no more than its clips did. Nodes are
// applied only when something is painted under them: pages that set a clip around every
// object and then paint nothing under many of them (or restore at once) skip that work.

namespace {

// Element by element: header entries have padding that memcmp would read.
bool SamePath(const cairo_path_t& a, const cairo_path_t& b) noexcept
{
    if (a.num_data != b.num_data)
        return false;
    for (int i = 0; i < a.num_data;) {
        const cairo_path_data_t* da = &a.data[i];
        const cairo_path_data_t* db = &b.data[i];
        if (da->header.type != db->header.type || da->header.length != db->header.length ||
            da->header.length < 1)
            return false;
        for (int k = 1; k < da->header.length; ++k) {
            if (da[k].point.x != db[k].point.x || da[k].point.y != db[k].point.y)
                return false;
        }
        i += da->header.length;
    }
    return true;
}

// A path of one closed axis-aligned rectangle (as `re` makes it) that holds the whole
// surface: clipping to it changes nothing.
bool CoversSurface(const cairo_path_t& path, int width, int height) noexcept
{
    double xs[4];
    double ys[4];
    int points = 0;
    bool closed = false;
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t* d = &path.data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            // Cairo follows a close with a move to the subpath's start.
            if (closed)
                break;
            if (points != 0)
                return false;
            [[fallthrough]];
        case CAIRO_PATH_LINE_TO:
            if (points == 4 || closed)
                return false;
            xs[points] = d[1].point.x;
            ys[points] = d[1].point.y;
            ++points;
            break;
        case CAIRO_PATH_CLOSE_PATH:
            closed = true;
            break;
        default:
            return false;
        }
    }
    if (points != 4)
        return false;
    // Either edge order of an axis-aligned rectangle.
    const bool hv = ys[0] == ys[1] && xs[1] == xs[2] && ys[2] == ys[3] && xs[3] == xs[0];
    const bool vh = xs[0] == xs[1] && ys[1] == ys[2] && xs[2] == xs[3] && ys[3] == ys[0];
    if (!hv && !vh)
        return false;
    const double x0 = std::min(xs[0], xs[2]);
    const double x1 = std::max(xs[0], xs[2]);
    const double y0 = std::min(ys[0], ys[2]);
    const double y1 = std::max(ys[0], ys[2]);
    return x0 <= 0 && y0 <= 0 && x1 >= width && y1 >= height;
}

} // namespace

std::size_t TPDFPicasso::ClipDepth() const noexcept
{
    return FClip ? FClip->Depth : 0;
}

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
    FClip = std::move(target);
}

// Called with the clip path as Cairo's current path.
void TPDFPicasso::ApplyPendingClip()
{
    if (FClip && FClip->Depth >= MaxClipDepth) {
        return;
    }
    TCairoPathPtr path(cairo_copy_path(FCairo));
    if (!path || path->status != CAIRO_STATUS_SUCCESS) {
        return;
    }
    const cairo_fill_rule_t rule = CairoRule(FPathRule);
    // The page-sized rectangle many producers clip to first, and the same clip set again,
    // leave the clip as it is.
    if (CoversSurface(*path, FTarget->Width(), FTarget->Height())) {
        return;
    }
    if (FClip && FClip->Rule == rule && SamePath(*FClip->Path, *path)) {
        return;
    }
    FClip = std::make_shared<const TClipNode>(FClip, std::move(path), rule);
}

void TPDFPicasso::SyncClip()
{
    const TClipNode* applied = FApplied.empty() ? nullptr : FApplied.back().get();
    if (applied != FClip.get()) {
        RestoreTo(FClip);
        CheckCairo();
    }
}

void TPDFPicasso::ApplyNode(const TClipNode& node)
{
    cairo_save(FCairo);
    cairo_new_path(FCairo);
    cairo_append_path(FCairo, node.Path.get());
    cairo_set_fill_rule(FCairo, node.Rule);
    if (node.Complex && FMaskedClip == nullptr) {
        if (!node.Mask) {
            // The clip's coverage over its bounding box on the surface, drawn once.
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            cairo_path_extents(FCairo, &x0, &y0, &x1, &y1);
            const int left = static_cast<int>(std::clamp(std::floor(x0), 0.0, double(FTarget->Width())));
            const int top = static_cast<int>(std::clamp(std::floor(y0), 0.0, double(FTarget->Height())));
            const int right = static_cast<int>(std::clamp(std::ceil(x1), 0.0, double(FTarget->Width())));
            const int bottom = static_cast<int>(std::clamp(std::ceil(y1), 0.0, double(FTarget->Height())));
            node.MaskX = left;
            node.MaskY = top;
            node.Mask = std::make_unique<TPDFBitmap>(std::max(right - left, 1),
                                                     std::max(bottom - top, 1),
                                                     TPDFPixelFormat::A8);
            if (right > left && bottom > top) {
                cairo_t* cr = cairo_create(CairoSurfaceOf(*node.Mask));
                cairo_set_antialias(cr, FSettings.AntiAlias ? CAIRO_ANTIALIAS_DEFAULT
                                                            : CAIRO_ANTIALIAS_NONE);
                cairo_translate(cr, -left, -top);
                cairo_append_path(cr, node.Path.get());
                cairo_set_fill_rule(cr, node.Rule);
                cairo_fill(cr);
                cairo_destroy(cr);
            }
        }
        // Cairo clips to the box only, which bounds the groups painted through the mask.
        cairo_new_path(FCairo);
        cairo_rectangle(FCairo, node.MaskX, node.MaskY, node.Mask->Width(),
                        node.Mask->Height());
        cairo_clip(FCairo);
        FMaskedClip = &node;
        FMaskedIndex = FApplied.size();
        return;
    }
    cairo_clip(FCairo);
}

void TPDFPicasso::PopApplied()
{
    cairo_restore(FCairo);
    FApplied.pop_back();
    if (FMaskedClip != nullptr && FApplied.size() <= FMaskedIndex) {
        FMaskedClip = nullptr;
    }
}

void TPDFPicasso::RestoreTo(const std::shared_ptr<const TClipNode>& target)
{
    // Nodes applied before the innermost open group stay: its content cannot restore past it.
    const std::size_t floor = FGroups.empty() ? 0 : FGroups.back().Applied;
    // Nodes of the target chain that are not applied, leaf first, down to the deepest node
    // the target shares with the applied chain.
    FReapply.clear();
    std::shared_ptr<const TClipNode> node = target;
    while (node && node->Depth > FApplied.size()) {
        FReapply.push_back(node);
        node = node->Parent;
    }
    while (node && node->Depth > floor && FApplied[node->Depth - 1] != node) {
        FReapply.push_back(node);
        node = node->Parent;
    }
    const std::size_t keep = std::max(node ? node->Depth : 0, floor);
    if (FApplied.size() > keep) {
        FDashApplied = false;
    }
    while (FApplied.size() > keep) {
        PopApplied();
    }
    if (!FReapply.empty()) {
        // Applying a clip consumes Cairo's path; a path being built is put back afterwards.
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
}

} // namespace vintrel
