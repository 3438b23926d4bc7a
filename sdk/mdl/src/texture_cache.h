// The process-wide cache of decoded textures: each file is decoded once per gamma mode and
// shared by every plan that reads it. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "image_plugin_host.h"

namespace mdlsdk {

// The image of `path` in linear colour for the tex::gamma_mode `gamma`, or null (with a
// warning) when it cannot be decoded or does not fit the budget of the plan being made on
// this thread (ImageBudgetScope); a failure is not remembered.
std::shared_ptr<const DecodedImage> LinearImage(const std::string& path, int gamma);

// While one lives on a thread, the distinct images LinearImage hands out there count
// against one budget (budget::kMaxPlanImageBytes): the images one evaluation plan holds.
class ImageBudgetScope {
public:
    ImageBudgetScope();
    ~ImageBudgetScope();
    ImageBudgetScope(const ImageBudgetScope&) = delete;
    ImageBudgetScope& operator=(const ImageBudgetScope&) = delete;

private:
    friend std::shared_ptr<const DecodedImage> LinearImage(const std::string& path, int gamma);
    ImageBudgetScope* m_previous;  // the scope this one interrupts, if any
    std::uint64_t m_bytes = 0;
    std::set<const DecodedImage*> m_images;
};

}  // namespace mdlsdk
