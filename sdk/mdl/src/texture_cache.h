// The process-wide cache of decoded textures: each file is decoded once per gamma mode and
// shared by every plan that reads it. Safe to use from several threads.
#pragma once

#include <memory>
#include <string>

#include "image_plugin_host.h"

namespace mdlsdk {

// The image of `path` in linear colour for the tex::gamma_mode `gamma`, or null (with a
// warning) when it cannot be decoded; a failure is not remembered.
std::shared_ptr<const DecodedImage> LinearImage(const std::string& path, int gamma);

}  // namespace mdlsdk
