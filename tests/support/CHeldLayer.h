#pragma once
#include <memory>

#include "book/platform/CAnnContainer.h"
#include "view/CAnnotationTool.h"

// The annotation layer of a page on display, held as a page view holds it, for tests that drive
// the annotation automation without a reader view.
struct CHeldLayer final : CLayerSite
{
    std::unique_ptr<CAnnContainer> annotation;
    bool pageShown = false;

    CAnnContainer* Layer() const override { return annotation.get(); }
    CAnnContainer& MakeLayer() override
    {
        if (!annotation)
            annotation = std::make_unique<CAnnContainer>();
        return *annotation;
    }
    bool PageShown() const override { return pageShown; }
};
