// Text showing (ISO 32000-1 9.2-9.4): fonts selected from the state, glyphs laid out along the
// baseline (or down the page in vertical writing) and painted by the text render mode.
#pragma once

#include <vintrel/fonts/FontCollection.h>
#include <vintrel/render/DrawContext.h>
#include <vintrel/render/GenericShape.h>

#include <memory>
#include <string>
#include <vector>

namespace vintrel {

class TPDFFontTextShower final : public TPDFTextShower
{
public:
    explicit TPDFFontTextShower(TPDFFontCollection& fonts);
    ~TPDFFontTextShower() override;

    void SelectStateFont(TPDFDrawContext& context) override;
    void ShowText(TPDFDrawContext& context, std::span<const std::string_view> operands) override;
    // Clipping render modes collect glyph outlines from BT to ET; ET clips to them.
    void BeginText(TPDFDrawContext& context) override;
    void EndText(TPDFDrawContext& context) override;

private:
    class TPathSink;
    // Decoding buffers and the path sink of one nesting level.
    struct TScratch;
    void RunGlyphProcedure(TPDFDrawContext& context, TPDFFontCollectionData& font,
                           std::string_view glyphName, const TPDFMatrix& textMatrix, double penX,
                           double penY);

    TPDFFontCollection& FFonts;
    // One scratch per nesting level: a Type 3 glyph procedure may show text itself.
    std::vector<std::unique_ptr<TScratch>> FScratch;
    int FDepth = 0;
    // Device-space outlines of the text shown in clipping modes since BT.
    TPDFGenericShape FClipShape;
    bool FClipActive = false;
};

} // namespace vintrel
